#include "ui/widgets/focus_keeper.h"

#include "ui/widgets/reading_order.h"
#include "ui/widgets/tab_leaves_inputs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QVariant>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <map>

namespace kavarin {

namespace {

// Where the keyboard of `w` goes round: its dialog, else its window.
QWidget* scopeOf(const QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<QDialog*>(p) || p->isWindow())
            return p;
    }
    return const_cast<QWidget*>(w);
}

// (Not one that a closed drawer cuts away: the keyboard would be where nobody sees.)
bool available(const QWidget* w)
{
    return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !outOfView(scopeOf(w), w);
}

void give(QWidget* w)
{
    // Not a Tab: a line input keeps its text unselected; the ring follows the last input.
    w->setFocus(Qt::OtherFocusReason);
    scrollIntoView(scopeOf(w), w);
}

class FocusKeeper : public QObject {
public:
    explicit FocusKeeper(QObject* parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, &FocusKeeper::changed);
    }

    QWidget* originOf(QWidget* w) const
    {
        return w && w == standIn_ && origin_ ? origin_.data() : w;
    }

    // Whom the keyboard of a control that went is for: what it stood in for, else its
    // counterpart (fold and unfold) when it has one, else itself. (A stand-in the user left
    // alone claims nothing for itself: the rail's unfold button, shown for a moment while the
    // AI column moves out of the drawer, hands on the review's control, not the fold button.)
    QWidget* heirOf(QWidget* w) const
    {
        if (QWidget* origin = originOf(w); origin != w)
            return origin;
        if (const auto it = counterparts_.find(w); it != counterparts_.end() && it->second)
            return it->second;
        return w;
    }

    void pair(QWidget* a, QWidget* b)
    {
        if (const auto it = counterparts_.find(a); it != counterparts_.end() && it->second == b)
            return;
        for (QWidget* w : {a, b}) {
            connect(w, &QObject::destroyed, this, [this, w] { counterparts_.erase(w); });
        }
        counterparts_[a] = b;
        counterparts_[b] = a;
    }

    // `standIn` has the keyboard for `origin` until that can take it back.
    void link(QWidget* standIn, QWidget* origin)
    {
        for (QWidget* w : {origin_.data(), standIn_.data()})
            if (w)
                w->removeEventFilter(this);
        origin_ = origin;
        standIn_ = standIn;
        for (QWidget* w : {origin, standIn})
            if (w)
                w->installEventFilter(this);
    }

    void unlink() { link(nullptr, nullptr); }

    bool returnTo(QWidget* origin, QWidget* standIn)
    {
        if (available(origin)) {
            unlink();
            give(origin);
            return true;
        }
        if (available(standIn)) {
            give(standIn);
            link(standIn, origin);
            return true;
        }
        if (!origin || !origin->window()->isVisible())
            return false;
        QWidget* next = stopFrom(scopeOf(origin), origin);
        if (!next)
            return false;
        give(next);
        link(next, origin);
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == origin_ && (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show))
            QTimer::singleShot(0, this, &FocusKeeper::backToOrigin);
        // A key or a click on the stand-in makes it the user's own choice.
        if (watched == standIn_ && standIn_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress))
            unlink();
        return QObject::eventFilter(watched, event);
    }

private:
    void changed(QWidget* old, QWidget* now)
    {
        if (!old)
            return;
        QWidget* origin = heirOf(old);
        const bool lost = !old->isVisible() || !old->isEnabled();
        if (!lost) {
            // The user (or the program) moved the keyboard on: nothing stands in for anything.
            if (old == standIn_)
                unlink();
            // (To nothing, or to a container: a page of a stack shown in place of the one
            // with the focus takes it itself.)
            // A dialog or window taking the keyboard for itself is no loss.
            if (!now || (isFocusContainer(now) && !now->isWindow() && !qobject_cast<QDialog*>(now) && scopeOf(now) == scopeOf(old)))
                lostLater(old, origin, false);
            return;
        }
        const QWidget* scope = scopeOf(old);
        // A closing dialog gives the keyboard back itself.
        if (scope != old && !scope->isVisible())
            return;
        if (now && !isFocusContainer(now) && scopeOf(now) == scope) {
            // Qt moved on already (in reading order, see focusInReadingOrder); a counterpart
            // that shows already takes it at once.
            link(now, origin);
            QTimer::singleShot(0, this, &FocusKeeper::backToOrigin);
            return;
        }
        lostLater(old, origin, true);
    }

    // The focus went to nothing or to a container: once the change is over, on to the
    // control the rule names (unless the program put it somewhere itself meanwhile).
    void lostLater(QWidget* old, QWidget* origin, bool wentAway)
    {
        QPointer<QWidget> from(old), originGuard(origin);
        QPointer<QWidget> window(old->window());
        // What follows it now, for a control on its way out.
        QPointer<QWidget> next(stopFrom(scopeOf(old), old));
        QTimer::singleShot(0, this, [this, from, originGuard, window, next, wentAway] {
            QWidget* focus = QApplication::focusWidget();
            if (focus && !isFocusContainer(focus))
                return;
            if (!window || !window->isVisible() || QApplication::activePopupWidget() ||
                (QApplication::activeWindow() && QApplication::activeWindow() != window))
                return;
            // A focus cleared on purpose: a text input drops its typing (the keyboard goes on
            // from it), any other control simply keeps it.
            if (!wentAway && from && available(from) && !isTextInput(from)) {
                give(from);
                return;
            }
            if (originGuard && originGuard != from && available(originGuard)) {
                unlink();
                give(originGuard);
                return;
            }
            // Back already: it only moved (the AI column into the drawer and out), and keeps
            // the keyboard rather than passing it to its neighbour.
            if (wentAway && from && available(from)) {
                give(from);
                return;
            }
            QWidget* target = from ? stopFrom(scopeOf(from), from) : next.data();
            if (!available(target))
                return;
            give(target);
            link(target, originGuard ? originGuard.data() : from.data());
        });
    }

    void backToOrigin()
    {
        if (origin_ && standIn_ && QApplication::focusWidget() == standIn_ && available(origin_)) {
            QWidget* origin = origin_;
            unlink();
            give(origin);
        }
    }

    QPointer<QWidget> origin_;
    QPointer<QWidget> standIn_;
    std::map<const QObject*, QPointer<QWidget>> counterparts_;
};

FocusKeeper* keeper = nullptr;

const char* kAtRest = "atRest";

// Holds a control at rest: it keeps the keyboard and takes no input until enabled again or
// left, when it is disabled for good.
class AtRest : public QObject {
public:
    explicit AtRest(QWidget* control) : QObject(control), control_(control)
    {
        setObjectName(QLatin1String(kAtRest));
        control->setProperty(kAtRest, true);
        repolish();
        control->installEventFilter(this);
    }

    void end(bool enabled)
    {
        control_->removeEventFilter(this);
        control_->setProperty(kAtRest, QVariant());
        repolish();
        control_->setEnabled(enabled);
        deleteLater();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusOut: {
            // A dialog or a menu that takes the keyboard for a while (whether to read the
            // answer aloud) has not moved it off the control: it comes back here.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const QWidget* now = QApplication::focusWidget();
            const bool toDialog = now && scopeOf(now) != scopeOf(control_) && qobject_cast<QDialog*>(scopeOf(now));
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !toDialog)
                end(false);
            return false;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
                // Only what would press it: Tab, Escape and the screen's keys go on.
                const int key = static_cast<QKeyEvent*>(event)->key();
                // (A drop-down chooses by its arrows too.)
                const bool chooses = qobject_cast<QComboBox*>(control_) &&
                                     (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End ||
                                      key == Qt::Key_PageUp || key == Qt::Key_PageDown);
                if (!chooses && key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Select)
                    return false;
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    void repolish()
    {
        control_->style()->unpolish(control_);
        control_->style()->polish(control_);
        control_->update();
    }

    QWidget* control_;
};

}  // namespace

void installFocusKeeper()
{
    if (keeper || !qApp)
        return;
    keeper = new FocusKeeper(qApp);
}

QWidget* focusOriginOf(QWidget* widget)
{
    return keeper ? keeper->originOf(widget) : widget;
}

bool returnFocusTo(QWidget* origin, QWidget* standIn)
{
    installFocusKeeper();
    return keeper->returnTo(origin, standIn);
}

void setFocusCounterparts(QWidget* a, QWidget* b)
{
    installFocusKeeper();
    keeper->pair(a, b);
}

void setEnabledKeepingFocus(QWidget* control, bool enabled)
{
    auto* rest = static_cast<AtRest*>(control->findChild<QObject*>(QLatin1String(kAtRest), Qt::FindDirectChildrenOnly));
    if (rest) {
        // Held already: a refresh that says "disabled" again keeps it held.
        if (enabled)
            rest->end(true);
        return;
    }
    if (!enabled && control->hasFocus() && control->isEnabled()) {
        new AtRest(control);
        return;
    }
    control->setEnabled(enabled);
}

bool isAtRest(const QWidget* control)
{
    return control->property(kAtRest).toBool();
}

void setFocusContainer(QWidget* widget)
{
    widget->setProperty("focusContainer", true);
}

bool isFocusContainer(const QWidget* w)
{
    if (!w || w->isWindow() || qobject_cast<const QDialog*>(w) || qobject_cast<const QScrollArea*>(w))
        return true;
    return !(w->focusPolicy() & Qt::TabFocus) || w->property("focusContainer").toBool();
}

}  // namespace kavarin
