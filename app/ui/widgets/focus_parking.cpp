/*
 * Moves the focus from a control that is or will be disabled to its holder, then waits in an event
 * filter for that control's EnabledChange to hand it back.
 */
#include "ui/widgets/focus_parking.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace kavarin {

FocusParking::FocusParking(QWidget* holder) : QObject(holder), holder_(holder) {}

bool FocusParking::park()
{
    QWidget* focused = QApplication::focusWidget();
    // An enabled focus widget means an ordinary Tab, so false leaves the move to the caller.
    if (!focused || focused == holder_ || !holder_->isAncestorOf(focused) || focused->isEnabled())
        return false;
    hold(focused);
    return true;
}

void FocusParking::holdFor(QWidget* widget)
{
    if (widget && widget->hasFocus() && holder_->isAncestorOf(widget))
        hold(widget);
}

void FocusParking::hold(QWidget* widget)
{
    // Only one widget is remembered at a time: an earlier one still disabled no longer gets the
    // focus back.
    if (parked_ && parked_ != widget)
        parked_->removeEventFilter(this);
    parked_ = widget;
    widget->installEventFilter(this);
    holder_->setFocus(Qt::OtherFocusReason);
}

bool FocusParking::eventFilter(QObject* watched, QEvent* event)
{
    if (parked_ && watched == parked_ && event->type() == QEvent::EnabledChange && parked_->isEnabled()) {
        QWidget* parked = parked_;
        parked_ = nullptr;
        parked->removeEventFilter(this);
        // If the focus has left the holder meanwhile it stays where it is; the widget is already
        // forgotten either way.
        if (QApplication::focusWidget() == holder_ && holder_->isVisible() && parked->isVisibleTo(holder_))
            parked->setFocus(Qt::OtherFocusReason);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kavarin
