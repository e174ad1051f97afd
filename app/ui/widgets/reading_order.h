#pragma once
// Tab in reading order: a screen's controls are visited as one reads the screen, whatever
// order they were made in (a chip shown later, a tile loaded later, a card moved between
// columns). Side by side areas are read whole one after the other, left first; within an
// area top to bottom, and a row left to right.

#include <vector>

class QWidget;

namespace kavarin {

// The shown and enabled controls inside `root` that Tab may reach, in reading order.
std::vector<QWidget*> tabStopsInReadingOrder(const QWidget* root);

// Moves the focus from the focus widget to the next (or the previous) of root's stops, round
// from the last to the first, and scrolls it into view; false when root has none.
bool focusInReadingOrder(QWidget* root, bool next);

}  // namespace kavarin
