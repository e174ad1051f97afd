#include "ui/widgets/app_dialog.h"

#include "backend/backend_client.h"

#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/reading_order.h"
#include "ui/widgets/root_navigator.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoroSignal>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kavarin {


namespace {

constexpr int kInsetAcross = 40;
constexpr int kInsetDown = 24;
const QColor kBarrier(0, 0, 0, 138);

// The overlays now shown, oldest first.
std::vector<QPointer<AppDialog>>& shownOverlays()
{
    static std::vector<QPointer<AppDialog>> shown;
    return shown;
}

AppDialog* topOverlayOf(const QWidget* window)
{
    auto& shown = shownOverlays();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (*it && (*it)->window() == window)
            return it->data();
    }
    return nullptr;
}

// The last press that landed outside a pop-up (a combo box's list, a menu) and so closed
// it. Where the platform hands such a press on to the widget beneath (Windows does), the
// barrier must not take it for a tap beside the card.
struct PopupPress {
    quint64 timestamp = 0;
    QPointF globalPosition;
    bool valid = false;
};

PopupPress& lastPopupPress()
{
    static PopupPress press;
    return press;
}

}  // namespace

namespace detail {

// Keeps keyboard input and shortcuts of a window with an open dialog inside its top
// dialog; mouse input cannot reach what lies beneath, the barrier covers it. Notes the
// dialogs the user works in.
class ModalGuard : public QObject {
public:
    static void ensureInstalled()
    {
        static ModalGuard* guard = nullptr;
        if (!guard) {
            guard = new ModalGuard(qApp);
            qApp->installEventFilter(guard);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (shownOverlays().empty())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget)
                return false;
            if (isBeneathTop(widget))
                return true;
            if (event->type() == QEvent::KeyPress)
                noteWorkIn(widget);
            return false;
        }
        case QEvent::FocusIn: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && isBeneathTop(widget)) {
                QPointer<AppDialog> top = topOverlayOf(widget->window());
                QTimer::singleShot(0, top, [top] {
                    if (top)
                        top->takeKeyboardFocus();
                });
            }
            return false;
        }
        case QEvent::Shortcut:
            return shortcutBeneathTop(watched);
        case QEvent::MouseButtonPress: {
            auto* widget = qobject_cast<QWidget*>(watched);
            auto* press = static_cast<QMouseEvent*>(event);
            if (widget && widget->windowType() == Qt::Popup && !widget->rect().contains(press->position().toPoint()))
                lastPopupPress() = PopupPress{press->timestamp(), press->globalPosition(), true};
            if (widget)
                noteWorkIn(widget);
            return false;
        }
        default:
            return false;
        }
    }

private:
    using QObject::QObject;

    // Input inside a dialog's card.
    static void noteWorkIn(QWidget* widget)
    {
        for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
            if (auto* dialog = qobject_cast<AppDialog*>(w)) {
                if (dialog->card()->isAncestorOf(widget))
                    dialog->workedIn_ = true;
                return;
            }
        }
    }

    // In a window with an open dialog, and not inside its top one.
    static bool isBeneathTop(const QWidget* widget)
    {
        const AppDialog* top = topOverlayOf(widget->window());
        return top && widget != top && !top->isAncestorOf(widget);
    }

    static bool shortcutBeneathTop(QObject* receiver)
    {
        std::vector<QWidget*> owners;
        if (auto* shortcut = qobject_cast<QShortcut*>(receiver)) {
            if (auto* owner = qobject_cast<QWidget*>(shortcut->parent()))
                owners.push_back(owner);
        } else if (auto* action = qobject_cast<QAction*>(receiver)) {
            for (QObject* object : action->associatedObjects()) {
                if (auto* owner = qobject_cast<QWidget*>(object))
                    owners.push_back(owner);
            }
        }
        if (owners.empty())
            return false;
        return std::all_of(owners.begin(), owners.end(), [](const QWidget* owner) { return isBeneathTop(owner); });
    }
};

}  // namespace detail

QWidget* dialogHost()
{
    return rootNavigatorKey().currentWindow();
}

AppDialog::AppDialog(QWidget* host) : QDialog(host ? host->window() : dialogHost())
{
    setObjectName(QStringLiteral("appDialog"));
    requests_ = std::make_shared<BackendAbort>();
    installFocusRing();
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("dialogCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet(QStringLiteral("QFrame#dialogCard { background: white; border-radius: 16px; }"));
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(12);

    if (parentWidget()) {
        setWindowFlags(Qt::Widget);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        parentWidget()->installEventFilter(this);
        card_->installEventFilter(this);
        setGeometry(parentWidget()->rect());
    } else {
        auto* own = new QVBoxLayout(this);
        own->setContentsMargins(0, 0, 0, 0);
        own->addWidget(card_);
        setFixedWidth(cardMaxWidth_);
    }
}

AppDialog::~AppDialog()
{
    // Destroyed while shown (its window went): no hideEvent will come, and from here on
    // the list must not hand this half-destroyed dialog out as an AppDialog.
    auto& shown = shownOverlays();
    shown.erase(std::remove(shown.begin(), shown.end(), this), shown.end());
    if (watch_)
        watch_->finish(std::nullopt);
    // An aborted request may resume its waiter at once: it must find the dialog finished.
    finished_ = true;
    requests_->abort();
}

void AppDialog::setCardMaxWidth(int width)
{
    cardMaxWidth_ = width;
    if (overlaysWindow())
        placeCard();
    else
        setFixedWidth(width);
}

void AppDialog::setDismissible(bool dismissible)
{
    dismissible_ = dismissible;
}

void AppDialog::setPrimaryButton(QAbstractButton* button)
{
    if (primary_)
        primary_->removeEventFilter(this);
    primary_ = button;
    if (button)
        button->installEventFilter(this);
    QTimer::singleShot(0, this, &AppDialog::primaryMayTakeFocus);
}

void AppDialog::primaryMayTakeFocus()
{
    // The keyboard waiting on the close mark goes to the button Enter presses, once it shows.
    QWidget* mark = closeMark();
    if (primary_ && primary_ != mark && mark && mark->hasFocus() && primary_->isVisible() && primary_->isEnabled() &&
        (primary_->focusPolicy() & Qt::TabFocus))
        primary_->setFocus(Qt::OtherFocusReason);
}

void AppDialog::setCloseMark(QAbstractButton* button)
{
    closeMark_ = button;
}

QAbstractButton* AppDialog::closeMark() const
{
    if (closeMark_)
        return closeMark_;
    return card_->findChild<QAbstractButton*>(QStringLiteral("dialogClose"));
}

QWidget* AppDialog::firstInput() const
{
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && isTextInput(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return nullptr;
}

void AppDialog::takeKeyboardFocus()
{
    // Back to where the user was in this dialog, else its first input, else the button
    // Enter would press (so that it shows), else its first control but the close mark.
    QWidget* last = focusWidget();
    if (last && last != this && isAncestorOf(last) && last->isVisibleTo(this) && last->isEnabled()) {
        last->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (QWidget* input = firstInput()) {
        input->setFocus(Qt::OtherFocusReason);
        return;
    }
    // (A close mark standing for the primary button is no answer: Enter presses it anyway.)
    if (primary_ && primary_ != closeMark() && primary_->isVisibleTo(this) && primary_->isEnabled() &&
        (primary_->focusPolicy() & Qt::TabFocus)) {
        primary_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (isVisible()) {
        const std::vector<QWidget*> stops = tabStopsInReadingOrder(this);
        for (QWidget* w : stops) {
            if (w != closeMark()) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        // Its close mark alone: on it, until a button comes that Enter would press.
        if (!stops.empty()) {
            stops.front()->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    setFocus(Qt::OtherFocusReason);
}

QVBoxLayout* AppDialog::cardLayout() const
{
    return static_cast<QVBoxLayout*>(card_->layout());
}

void AppDialog::done(int result)
{
    if (finished_)
        return;
    finished_ = true;
    // Whatever the dialog still waits for goes with it.
    requests_->abort();
    if (watch_) {
        std::optional<std::any> answer;
        if (result == QDialog::Accepted)
            answer = answer_;
        watch_->finish(std::move(answer));
    }
    QDialog::done(result);
}

bool AppDialog::event(QEvent* event)
{
    if (event->type() == QEvent::Resize && overlaysWindow())
        placeCard();
    return QDialog::event(event);
}

bool AppDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == primary_ && event->type() == QEvent::Show)
        QTimer::singleShot(0, this, &AppDialog::primaryMayTakeFocus);
    if (watched == resting_ && event->type() == QEvent::EnabledChange && resting_->isEnabled()) {
        resting_->removeEventFilter(this);
        resting_ = nullptr;
    }
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == card_ && event->type() == QEvent::LayoutRequest)
        placeCard();
    return QDialog::eventFilter(watched, event);
}

void AppDialog::fitCard()
{
    // The card's layout keeps the height it worked out for a width until it is told.
    card_->layout()->invalidate();
    placeCard();
    // And its rows take their places now, not on a later turn.
    card_->layout()->activate();
}

void AppDialog::placeCard()
{
    if (!overlaysWindow())
        return;
    const int width = std::max(1, std::min(cardMaxWidth_, this->width() - 2 * kInsetAcross));
    QLayout* layout = card_->layout();
    const int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    const int height = std::max(1, std::min(wanted, this->height() - 2 * kInsetDown));
    int top = (this->height() - height) / 2;
    if (workedIn_ && placedIn_ == size() && card_->isVisible())
        top = std::max(kInsetDown, std::min(card_->y(), this->height() - kInsetDown - height));
    placedIn_ = size();
    card_->setGeometry((this->width() - width) / 2, top, width, height);
}

void AppDialog::paintEvent(QPaintEvent* event)
{
    if (!overlaysWindow()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter(this).fillRect(rect(), kBarrier);
}

void AppDialog::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const PopupPress& closing = lastPopupPress();
    if (closing.valid && closing.timestamp == event->timestamp() && closing.globalPosition == event->globalPosition())
        return;
    if (overlaysWindow() && !card_->geometry().contains(event->position().toPoint()) && closesOnOutsideTap())
        reject();
}

void AppDialog::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier)
        pressEscape();
    else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier)
        pressEnter();
    else
        QDialog::keyPressEvent(event);
    // Nothing a dialog leaves unhandled may reach the screen beneath it.
    event->accept();
}

void AppDialog::pressEnter()
{
    // A focused push button takes the Enter itself, as on any desktop; a check box or a
    // switch does not (Space toggles it), so Enter there confirms the dialog.
    QWidget* focus = window()->focusWidget();
    if (auto* button = qobject_cast<QAbstractButton*>(focus); button && isAncestorOf(button) && !button->isCheckable()) {
        if (button->isEnabled())
            button->click();
        return;
    }
    if (primary_ && primary_->isVisibleTo(this) && primary_->isEnabled())
        primary_->click();
}

void AppDialog::pressEscape()
{
    if (closesOnOutsideTap()) {
        reject();
        return;
    }
    QAbstractButton* mark = closeMark();
    if (mark && mark->isVisibleTo(this) && mark->isEnabled())
        mark->click();
}

void AppDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!overlaysWindow()) {
        takeKeyboardFocus();
        return;
    }
    detail::ModalGuard::ensureInstalled();
    auto& shown = shownOverlays();
    shown.erase(std::remove(shown.begin(), shown.end(), this), shown.end());
    shown.emplace_back(this);
    setGeometry(parentWidget()->rect());
    raise();
    placeCard();
    if (QWidget* focus = QApplication::focusWidget(); !isAncestorOf(focus)) {
        if (!opener_ && focus != this) {
            // The control the focus stands in for, when it does (a chip at work).
            opener_ = focus;
            openerOrigin_ = focusOriginOf(focus);
        }
        takeKeyboardFocus();
    }
}

void AppDialog::hideEvent(QHideEvent* event)
{
    auto& shown = shownOverlays();
    shown.erase(std::remove_if(shown.begin(), shown.end(), [this](const QPointer<AppDialog>& d) { return !d || d == this; }),
                shown.end());
    // The control that opened the dialog takes the keyboard back, else the dialog beneath.
    if (parentWidget()) {
        AppDialog* below = topOverlayOf(window());
        if (!returnFocusToOpener(below) && below)
            below->takeKeyboardFocus();
    }
    QDialog::hideEvent(event);
}

bool AppDialog::returnFocusToOpener(const AppDialog* below)
{
    QWidget* opener = opener_;
    QWidget* origin = openerOrigin_ ? openerOrigin_.data() : opener;
    opener_ = nullptr;
    openerOrigin_ = nullptr;
    if (!origin || origin->window() != window())
        return false;
    // Only into the dialog now on top, or onto the screen when none is left.
    if (below && !below->isAncestorOf(origin))
        return false;
    // The opener, else what stands in for it, else what follows where it stood.
    return returnFocusTo(origin, opener);
}

bool AppDialog::focusNextPrevChild(bool next)
{
    // An input or button disabled while the dialog works keeps the keyboard (Qt asks here when
    // it would move it on): the next Enter presses nothing else, Escape still leaves, and the
    // control has it again once enabled. Tab from it goes on in reading order.
    QWidget* focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus) && focus->isVisible() && !focus->isEnabled() && focus != resting_) {
        if (resting_)
            resting_->removeEventFilter(this);
        resting_ = focus;
        focus->installEventFilter(this);
        return true;
    }
    if (!overlaysWindow())
        return QDialog::focusNextPrevChild(next);
    // Tab cycles within the dialog, in reading order.
    focusInReadingOrder(this, next);
    return true;
}

QCoro::Task<std::optional<std::any>> runDialog(AppDialog* dialog)
{
    if (!dialog)
        co_return std::nullopt;
    detail::DialogWatch watch;
    dialog->watch_ = &watch;
    QPointer<AppDialog> guard(dialog);
    dialog->open();
    if (!watch.ended())
        co_await qCoro(&watch, &detail::DialogWatch::endedLater);
    if (guard)
        guard->deleteLater();
    std::optional<std::any> answer = watch.answer();
    co_return answer;
}

QCoro::Task<bool> showModalAccepted(AppDialog* dialog)
{
    const std::optional<std::any> answer = co_await runDialog(dialog);
    co_return answer.has_value();
}

std::vector<AppDialog*> openDialogs(const QWidget* widget)
{
    const QWidget* window = widget ? widget->window() : dialogHost();
    std::vector<AppDialog*> open;
    for (const QPointer<AppDialog>& dialog : shownOverlays()) {
        if (dialog && dialog->isOpen() && (!window || dialog->window() == window))
            open.push_back(dialog.data());
    }
    return open;
}

}  // namespace kavarin
