#pragma once
// The one rule of where the keyboard goes when its control goes away. When the focused
// control is hidden, disabled or destroyed (a chip at work, a column folded, a mode left),
// the focus goes on to what now stands in its place, else to the next control in reading
// order, within its dialog or window: never to nothing, never to a container (a panel, the
// screen). The control it stands in for is remembered: once that is shown and enabled again
// while the keyboard is still where it was put, the keyboard goes back to it. A dialog gives
// the keyboard back to its opener through the same memory (returnFocusTo).

class QWidget;

namespace kavarin {

// Watches the focus of the whole program from now on; once per process.
void installFocusKeeper();

// The control the focus on `widget` stands in for (one that went away and will come back),
// or `widget` itself.
QWidget* focusOriginOf(QWidget* widget);

// Gives the keyboard back to `origin` when it is shown and enabled, else to `standIn`
// (which then stands in for it), else to what follows origin's place in reading order.
// False when none of them can take it.
bool returnFocusTo(QWidget* origin, QWidget* standIn);

// Two controls of which one shows as the other goes (fold and unfold, enter and leave a
// mode): the keyboard on the one that goes goes to the other once it shows.
void setFocusCounterparts(QWidget* a, QWidget* b);

// Enables or disables a control. One disabled while it has the keyboard (the control that
// just started the work that disables it) keeps the keyboard and its place instead: it takes
// no input and looks disabled (its property "atRest" is true, for its style sheet) until it
// is enabled again, or until the keyboard leaves it, when it is disabled for good.
void setEnabledKeepingFocus(QWidget* control, bool enabled);
// Whether the control is so held (disabled but for the keyboard).
bool isAtRest(const QWidget* control);

// A widget that holds controls rather than being one (a window, a dialog, a frame that
// scrolls, a widget that takes no Tab, one marked so): the focus never rests on one after its
// control went away, nor shows a ring there.
bool isFocusContainer(const QWidget* widget);
// Marks a widget that takes the keyboard for the keys of its own (the screen's shortcuts) but
// holds controls rather than being one.
void setFocusContainer(QWidget* widget);

}  // namespace kavarin
