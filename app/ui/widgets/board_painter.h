#pragma once
// Draws one Go board with everything the game screen shows on it: wood, grid, star
// points, coordinates, the territory estimate, stones, the last-move mark, suggestions,
// pinned suggestions, a variation, labels and move numbers, the cross on a replaced
// move and the ghost of a move waiting for confirmation. Its static functions fix the
// geometry, so that drawing and the hit test agree.

#include "core/board_marks.h"
#include "core/go_board.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QPainter;

namespace kavarin {

// In logical pixels.
struct BoardGeometry {
    double cell = 0;  // distance between adjacent lines
    double pad = 0;   // from the edge of the drawn square to the outermost lines
    QPointF origin;   // top-left corner of the drawn square inside the area
    double span = 0;  // side of the drawn square
};

// The inputs are set once and read by paint(); board must outlive the painter.
struct BoardPainter {
    const GoBoard* board = nullptr;
    std::optional<Point> lastMove;
    std::optional<Point> ghost;
    Stone ghostColor = Stone::black;
    std::optional<std::vector<double>> ownership;  // x + y * n, positive for black
    std::optional<std::vector<PinnedSuggestion>> suggestions;
    std::optional<std::vector<PinnedSuggestion>> pinned;
    std::optional<std::vector<VariationStone>> variation;
    std::optional<std::vector<NumberedPoint>> numbers;
    std::optional<std::vector<StoneLabel>> labels;
    std::optional<Point> crossPoint;

    static BoardGeometry geometry(QSizeF size, int n);
    static std::vector<Point> starPoints(int n);
    // A board of n lines that does not fill its square (the painter then draws a shadow).
    static bool shrinks(int n);
    // The intersection within half a cell of pos (in the area's coordinates), or none.
    static std::optional<Point> pointAt(QPointF pos, QSizeF size, int n);

    void paint(QPainter& painter, QSizeF size) const;
    // Compares the inputs by value. The game changes its board in place, so the same
    // board object may hold other stones than before: the board widget compares pictures
    // that hold boards of their own.
    bool shouldRepaint(const BoardPainter& previous) const;
    // The intersections whose drawing differs from previous's (a stone, a mark on or by
    // it), each once; none when the whole board must be drawn again (another size, no
    // board). A change that draws nothing otherwise (a territory value on the same side of
    // its threshold) is left out.
    std::optional<std::vector<Point>> changedPoints(const BoardPainter& previous) const;
    // What the drawing at p may cover in an area of this size: the stone with its shadow,
    // a ring around it, its text; a repaint of it paints its neighbours' parts again.
    static QRectF pointArea(QSizeF size, int n, Point p);
};

}  // namespace kavarin
