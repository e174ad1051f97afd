#pragma once
// Shows where the keyboard is. The program's controls draw themselves without the style's
// focus frame (their style sheets remove it), so the focused control gets a ring of its own
// whenever the last input was a key (Tab, Shift+Tab, a shortcut, a key that opened or closed
// a dialog or made a control go away), as desktops do; a click shows none. The ring is two-toned, green outside and white inside, so that it reads on the
// white cards as on the green header. Text inputs show their focus themselves (the caret
// and their accent border) and get no ring.

class QWidget;

namespace kavarin {

// Watches the focus of the whole program from now on; once per process, later calls do
// nothing.
void installFocusRing();

// The ring now drawn around `widget`, or null (tests).
QWidget* focusRingOf(const QWidget* widget);

// A field the user types into (a line or text input not set read-only).
bool isTextInput(const QWidget* widget);

}  // namespace kavarin
