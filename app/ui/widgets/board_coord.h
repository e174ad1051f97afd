#pragma once
// Coordinates of intersections as players write them: the column letter (no I) and the
// row counted from the bottom, such as "D16".

#include "core/go_board.h"

#include <QString>

namespace kavarin {

// The first n column letters of "ABCDEFGHJKLMNOPQRST"; beyond the 19th there is none,
// so a larger board gets only 19.
QString columnLabels(int n);

// The column letter of point.x followed by size - point.y; "?" stands in for a column
// that has no letter (off the board or beyond the 19th).
QString coordLabel(Point point, int size);

}  // namespace kavarin
