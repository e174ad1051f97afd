#pragma once
// Tab in reading order: a screen's controls are visited as one reads the screen, whatever
// order they were made in (a chip shown later, a tile loaded later, a card moved between
// columns). Side by side areas are read whole one after the other, left first; within an
// area top to bottom, and a row left to right.

#include <vector>

class QWidget;

namespace kavarin {

// The shown and enabled controls inside `root` that Tab may reach (none its parents cut
// away, see outOfView), in reading order.
std::vector<QWidget*> tabStopsInReadingOrder(const QWidget* root);

// The control of root's stops that the keyboard goes on to from `place`, a control just
// hidden, disabled or on its way out: one now standing where it stood (what took its
// place), else the next stop after it in reading order (the previous when !next), else the
// nearest the other way. Null when root has none.
QWidget* stopFrom(const QWidget* root, const QWidget* place, bool next = true);

// Moves the focus from the focus widget to the next (or the previous) of root's stops, round
// from the last to the first, and scrolls it into view; false when root has none. A focus
// widget that is no stop any more (hidden or disabled this moment) goes on from where it stood.
bool focusInReadingOrder(QWidget* root, bool next);

// Whether the control's parents inside root cut away its middle, so that it shows too little
// to be seen, even once Tab scrolled it as far into the part of its frames that shows as they
// scroll. False for root itself and for what root does not hold.
bool outOfView(const QWidget* root, const QWidget* control);

// Scrolls the frames between root and the control so that the control stands in the part of
// each that shows.
void scrollIntoView(const QWidget* root, QWidget* control);

}  // namespace kavarin
