#include "ui/widgets/app_dialog.h"

#include "app_globals.h"

#include <QAction>
#include <QCoroSignal>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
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

bool canTakeTabFocus(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible() && !w->focusProxy();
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

// Keeps keyboard input and shortcuts of a window with an open dialog inside its top
// dialog; mouse input cannot reach what lies beneath, the barrier covers it.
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
            return widget && isBeneathTop(widget);
        }
        case QEvent::FocusIn: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && isBeneathTop(widget)) {
                QPointer<AppDialog> top = topOverlayOf(widget->window());
                QTimer::singleShot(0, top, [top] {
                    if (top)
                        top->setFocus(Qt::OtherFocusReason);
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
            return false;
        }
        default:
            return false;
        }
    }

private:
    using QObject::QObject;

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

}  // namespace

QWidget* dialogHost()
{
    return rootNavigatorKey().currentWindow();
}

AppDialog::AppDialog(QWidget* host) : QDialog(host ? host->window() : dialogHost())
{
    setObjectName(QStringLiteral("appDialog"));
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

QVBoxLayout* AppDialog::cardLayout() const
{
    return static_cast<QVBoxLayout*>(card_->layout());
}

void AppDialog::done(int result)
{
    if (finished_)
        return;
    finished_ = true;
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
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == card_ && event->type() == QEvent::LayoutRequest)
        placeCard();
    return QDialog::eventFilter(watched, event);
}

void AppDialog::placeCard()
{
    if (!overlaysWindow())
        return;
    const int width = std::max(1, std::min(cardMaxWidth_, this->width() - 2 * kInsetAcross));
    QLayout* layout = card_->layout();
    const int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    const int height = std::max(1, std::min(wanted, this->height() - 2 * kInsetDown));
    card_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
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
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (closesOnOutsideTap())
            reject();
    } else {
        QDialog::keyPressEvent(event);
    }
    // Nothing a dialog leaves unhandled may reach the screen beneath it.
    event->accept();
}

void AppDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!overlaysWindow())
        return;
    ModalGuard::ensureInstalled();
    auto& shown = shownOverlays();
    shown.erase(std::remove(shown.begin(), shown.end(), this), shown.end());
    shown.emplace_back(this);
    setGeometry(parentWidget()->rect());
    raise();
    placeCard();
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

void AppDialog::hideEvent(QHideEvent* event)
{
    auto& shown = shownOverlays();
    shown.erase(std::remove_if(shown.begin(), shown.end(), [this](const QPointer<AppDialog>& d) { return !d || d == this; }),
                shown.end());
    // The dialog beneath, if any, takes the keyboard back.
    if (parentWidget()) {
        if (AppDialog* below = topOverlayOf(window()))
            below->setFocus(Qt::OtherFocusReason);
    }
    QDialog::hideEvent(event);
}

bool AppDialog::focusNextPrevChild(bool next)
{
    if (!overlaysWindow())
        return QDialog::focusNextPrevChild(next);
    // Tab cycles within the dialog.
    QWidget* start = QApplication::focusWidget();
    if (!start || (start != this && !isAncestorOf(start)))
        start = this;
    QWidget* w = start;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w != this && isAncestorOf(w) && canTakeTabFocus(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (w != start);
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
