/*
 * Checks how a Go board is measured, hit-tested, labelled, painted and repainted in part. The
 * geometry test compares against worked numbers; the image tests paint into a QImage and sample
 * pixels at intersections computed from the same BoardGeometry, so they test what is drawn there
 * and leave wrong measurements to the geometry test. The last tests compare whole pictures channel
 * by channel, which ties changedPoints, pointArea and paint together: a mark drawn outside its
 * point's area shows up as a difference. A painter holds a pointer to its board, so the board has
 * to outlive it.
 */
#include "ui/widgets/board_coord.h"
#include "ui/widgets/board_painter.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>

using namespace kavarin;

namespace {

// Wide enough for the expected values, which are written with two or three decimals.
constexpr double kTol = 0.01;

// x and y may be fractions, so a test can probe between the lines. On 19 lines in 600 px, x = 3
// gives 36 + 3 * 29.333 = 124.
QPointF intersection(const BoardGeometry& g, double x, double y)
{
    return g.origin + QPointF(g.pad + x * g.cell, g.pad + y * g.cell);
}

QImage render(const BoardPainter& painter, QSize size, const char* name)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Starts transparent, so the alpha of a pixel later tells whether the painter covered it.
    image.fill(Qt::transparent);
    {
        // Lives in a block of its own so that painting has ended before the image is saved and
        // read.
        QPainter p(&image);
        painter.paint(p, QSizeF(size));
    }
    // Kept for a look by eye.
    const QString dir = QDir::tempPath() + QStringLiteral("/kavarin-board-shots");
    QDir().mkpath(dir);
    // The result of save is not checked, so a folder that cannot be written fails no test. Renders
    // given the same name overwrite each other.
    image.save(dir + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png"));
    return image;
}

// The rounded position must lie inside the image; beyond it pixelColor yields an invalid colour
// and the comparison means nothing.
QColor pixel(const QImage& image, QPointF at)
{
    return image.pixelColor(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())));
}

// Each channel has to be within the tolerance by itself. Alpha is left out, so a transparent pixel
// can pass as black; tests that care read alpha directly.
bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

int brightness(const QColor& c)
{
    return (c.red() + c.green() + c.blue()) / 3;
}

}  // namespace

TEST(BoardGeometry, FollowsTheBoardSizeAndArea)
{
    struct Case {
        QSizeF area;
        int n;
        double pad, cell, span, ox, oy;
    };
    // For 19 lines in 600 px, a pad of 36 on both sides leaves 528 px for 18 gaps, 29.333 each.
    // For 9 lines the cell is 46.933, so the span is 2 * 36 + 8 * 46.933 = 447.47 and the origin
    // (600 - 447.47) / 2 = 76.27. In an area of 800 by 600 the square is 600 wide, which leaves
    // 100 px on the left.
    const Case cases[] = {
        {{600, 600}, 19, 36, 29.333, 600, 0, 0},
        {{600, 600}, 13, 36, 44, 600, 0, 0},
        {{600, 600}, 9, 36, 46.933, 447.47, 76.27, 76.27},
        {{1000, 1000}, 9, 60, 78.222, 745.78, 127.11, 127.11},
        {{800, 600}, 19, 36, 29.333, 600, 100, 0},
    };
    for (const Case& c : cases) {
        const BoardGeometry g = BoardPainter::geometry(c.area, c.n);
        SCOPED_TRACE(::testing::Message() << c.area.width() << "x" << c.area.height() << " n=" << c.n);
        EXPECT_NEAR(g.pad, c.pad, kTol);
        EXPECT_NEAR(g.cell, c.cell, kTol);
        EXPECT_NEAR(g.span, c.span, kTol);
        EXPECT_NEAR(g.origin.x(), c.ox, kTol);
        EXPECT_NEAR(g.origin.y(), c.oy, kTol);
    }
    EXPECT_TRUE(BoardPainter::shrinks(9));
    EXPECT_FALSE(BoardPainter::shrinks(13));
    EXPECT_FALSE(BoardPainter::shrinks(19));
    EXPECT_EQ(BoardPainter::starPoints(19).size(), 9u);
    // Vectors compare in order, so this fixes the sequence too: the corners row by row, then the
    // centre.
    EXPECT_EQ(BoardPainter::starPoints(9), (std::vector<Point>{{2, 2}, {6, 2}, {2, 6}, {6, 6}, {4, 4}}));
    EXPECT_TRUE(BoardPainter::starPoints(7).empty());
}

TEST(BoardHitTest, CornersEdgesAndGapsOnEveryOfferedSize)
{
    for (int n : {9, 13, 19}) {
        for (QSizeF area : {QSizeF(600, 600), QSizeF(800, 600)}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << " area " << area.width());
            const BoardGeometry g = BoardPainter::geometry(area, n);
            const int last = n - 1;
            const Point corners[] = {{0, 0}, {last, 0}, {0, last}, {last, last}};
            for (Point c : corners) {
                EXPECT_EQ(BoardPainter::pointAt(intersection(g, c.x, c.y), area, n), c);
                // 0.45 cell outwards still hits; 0.55 cell outwards is off the board.
                const double ox = c.x == 0 ? -1 : 1;
                const double oy = c.y == 0 ? -1 : 1;
                EXPECT_EQ(BoardPainter::pointAt(intersection(g, c.x + 0.45 * ox, c.y), area, n), c);
                EXPECT_EQ(BoardPainter::pointAt(intersection(g, c.x, c.y + 0.45 * oy), area, n), c);
                EXPECT_EQ(BoardPainter::pointAt(intersection(g, c.x + 0.55 * ox, c.y), area, n), std::nullopt);
                EXPECT_EQ(BoardPainter::pointAt(intersection(g, c.x, c.y + 0.55 * oy), area, n), std::nullopt);
            }
            // A spot on a line is at most half a cell from an intersection, while the centre of a
            // square is about 0.707 cells from its four corners. The checks below want the first
            // to hit and the second to miss.
            const int mid = n / 2;
            EXPECT_EQ(BoardPainter::pointAt(intersection(g, mid, -0.4), area, n), (Point{mid, 0}));
            EXPECT_EQ(BoardPainter::pointAt(intersection(g, last + 0.4, mid), area, n), (Point{last, mid}));
            // Along a line, the middle between two intersections goes to the higher one.
            EXPECT_EQ(BoardPainter::pointAt(intersection(g, mid + 0.5001, 2), area, n), (Point{mid + 1, 2}));
            // The two probes lie just either side of the middle instead of on it, where rounding
            // could tip the result. On 9 lines, 4.4999 gives column 4 and 4.5001 column 5.
            EXPECT_EQ(BoardPainter::pointAt(intersection(g, mid + 0.4999, 2), area, n), (Point{mid, 2}));
            // The centre of a grid square hits nothing.
            EXPECT_EQ(BoardPainter::pointAt(intersection(g, mid + 0.5, mid + 0.5), area, n), std::nullopt);
        }
    }
    // A board without lines has no intersection to return, whatever the position.
    EXPECT_EQ(BoardPainter::pointAt({10, 10}, {600, 600}, 0), std::nullopt);
}

TEST(CoordLabel, SkipsTheLetterI)
{
    // Rows count from the bottom: y = 3 on 19 lines is 19 - 3 = 16. Columns 0 to 7 are A to H, so
    // column 8 is J.
    EXPECT_EQ(coordLabel({3, 3}, 19), QStringLiteral("D16"));
    EXPECT_EQ(coordLabel({0, 0}, 19), QStringLiteral("A19"));
    EXPECT_EQ(coordLabel({8, 18}, 19), QStringLiteral("J1"));
    EXPECT_EQ(coordLabel({2, 6}, 9), QStringLiteral("C3"));
    // No letter beyond the 19th column.
    EXPECT_EQ(coordLabel({19, 0}, 21), QStringLiteral("?21"));
    EXPECT_EQ(columnLabels(25).size(), 19);
}

TEST(BoardPainterImage, StonesMarksAndLabelsLandWhereTheyShould)
{
    GoBoard board(19);
    board.setStone(3, 3, Stone::black);
    board.setStone(15, 15, Stone::white);
    board.setStone(15, 3, Stone::white);
    board.setStone(3, 15, Stone::black);
    // Fields not named here keep their defaults, so a kind of mark is drawn just where the test
    // asks for it.
    BoardPainter painter{.board = &board, .lastMove = Point{3, 15}};
    painter.labels = std::vector<StoneLabel>{{{15, 3}, QStringLiteral("A")}, {{10, 10}, QStringLiteral("X")}};
    painter.crossPoint = Point{15, 15};
    const QSize size(600, 600);
    const QImage image = render(painter, size, "19_marks");
    const BoardGeometry g = BoardPainter::geometry(QSizeF(size), 19);

    // Empty star point: the ink colour; a black stone: dark; a white stone's edge: light.
    EXPECT_TRUE(near(pixel(image, intersection(g, 9, 9)), QColor(0xFF4A3B27), 30));
    EXPECT_LT(brightness(pixel(image, intersection(g, 3, 3) + QPointF(4, 4))), 60);
    EXPECT_GT(brightness(pixel(image, intersection(g, 15, 3) + QPointF(0, 0.35 * 0.46 * g.cell))), 180);
    // The last-move dot on a black stone is white.
    EXPECT_GT(brightness(pixel(image, intersection(g, 3, 15))), 220);
    // The label on the white stone draws dark ink somewhere near its centre.
    int darkest = 255;
    const QPointF c = intersection(g, 15, 3);
    // Scans 11 by 11 pixels for the darkest one, as the shape of the letter depends on the font
    // and a single pixel might fall into a gap in it.
    for (int dy = -5; dy <= 5; ++dy) {
        for (int dx = -5; dx <= 5; ++dx)
            darkest = std::min(darkest, brightness(pixel(image, c + QPointF(dx, dy))));
    }
    EXPECT_LT(darkest, 90);
    // A label on an empty point is skipped: the wood stays.
    EXPECT_TRUE(near(pixel(image, intersection(g, 10, 10) + QPointF(3, 3)), pixel(image, intersection(g, 10, 11) + QPointF(3, 3)), 12));
    // The cross over the white stone is in the accent colour.
    EXPECT_TRUE(near(pixel(image, intersection(g, 15, 15) + QPointF(3, 3)), QColor(0xFFD84315), 50));
}

TEST(BoardPainterImage, TerritoryThresholdAndShadowOfSmallBoards)
{
    GoBoard board(9);
    std::vector<double> ownership(81, 0.0);
    // The index is x + y * 9, so these are 0, 8 and 72. 0.25 is the first value drawn, dark when
    // positive and light when negative; 0.2499 stays just below and must leave the wood as it is.
    ownership[0 + 0 * 9] = 0.25;
    ownership[8 + 0 * 9] = -0.25;
    ownership[0 + 8 * 9] = 0.2499;
    BoardPainter painter{.board = &board, .ownership = ownership};
    // Set after the painter was made and drawn all the same, because the painter reads the board
    // through its pointer.
    board.setStone(4, 4, Stone::white);
    painter.lastMove = Point{4, 4};
    const QSize size(1000, 1000);
    const QImage image = render(painter, size, "9_territory");
    const BoardGeometry g = BoardPainter::geometry(QSizeF(size), 9);

    EXPECT_LT(brightness(pixel(image, intersection(g, 0, 0) + QPointF(5, 5))), 30);
    EXPECT_GT(brightness(pixel(image, intersection(g, 8, 0) + QPointF(5, 5))), 235);
    // The ownership at this empty point is 0.0, so this is bare wood, taken at the same offset
    // from the lines as the other samples.
    const QColor wood = pixel(image, intersection(g, 4, 1) + QPointF(5, 5));
    EXPECT_TRUE(near(pixel(image, intersection(g, 0, 8) + QPointF(5, 5)), wood, 25));
    // The last-move dot on a white stone is in the accent colour.
    EXPECT_TRUE(near(pixel(image, intersection(g, 4, 4)), QColor(0xFFD84315), 40));
    // The board does not fill its area: a shadow lies under its lower edge.
    EXPECT_GT(image.pixelColor(500, static_cast<int>(g.origin.y() + g.span + 4)).alpha(), 20);

    // A list of the wrong length draws no territory at all.
    painter.ownership = std::vector<double>(80, 1.0);
    // 80 values where 81 are needed. Each one is 1.0, so if the list were used at all the corner
    // would turn dark.
    const QImage none = render(painter, size, "9_wrong_length");
    EXPECT_TRUE(near(pixel(none, intersection(g, 0, 0) + QPointF(5, 5)), wood, 25));

    // 19 lines fill the area: nothing outside the square.
    GoBoard big(19);
    const QImage full = render(BoardPainter{.board = &big}, size, "19_empty");
    EXPECT_EQ(full.pixelColor(500, 999).alpha(), 255);
}

TEST(BoardPainterImage, GhostGoesOverTheVariationAndOddSizesDoNotCrash)
{
    GoBoard board(13);
    BoardPainter painter{.board = &board, .ghost = Point{6, 6}, .ghostColor = Stone::black};
    painter.variation = std::vector<VariationStone>{{Stone::white, {6, 6}, 1}, {Stone::black, {7, 6}, 2}};
    painter.pinned = std::vector<PinnedSuggestion>{{0, {2, 2}}};
    painter.suggestions = std::vector<PinnedSuggestion>{{1, {10, 10}}};
    const QImage image = render(painter, {600, 600}, "13_variation_ghost");
    const BoardGeometry g = BoardPainter::geometry(QSizeF(600, 600), 13);
    // The half-transparent black ghost darkens the white variation stone under it.
    const int ghosted = brightness(pixel(image, intersection(g, 6, 6) + QPointF(6, 6)));
    // The upper bound fails if the white stone covers the ghost, the lower one if the ghost is
    // solid and lets no white through.
    EXPECT_LT(ghosted, 200);
    EXPECT_GT(ghosted, 40);
    EXPECT_TRUE(near(pixel(image, intersection(g, 2, 2) + QPointF(9, 0)), QColor(0xFFE08A2E), 40));
    EXPECT_TRUE(near(pixel(image, intersection(g, 10, 10) + QPointF(9, 0)), QColor(0xFF1B6E4F), 40));

    // One line has no gaps to share the space between, and 25 lines go past the 19 column letters.
    // Nothing is compared; the paint just has to return.
    for (int n : {1, 2, 25}) {
        GoBoard odd(n);
        odd.setStone(0, 0, Stone::black);
        render(BoardPainter{.board = &odd, .lastMove = Point{0, 0}, .labels = std::vector<StoneLabel>{{{0, 0}, QStringLiteral("D16")}}}, {300, 300}, "odd");
    }
}

TEST(BoardPainter, RepaintTestComparesByValue)
{
    GoBoard board(9);
    const BoardPainter a{.board = &board, .lastMove = Point{1, 1}};
    BoardPainter b = a;
    EXPECT_FALSE(b.shouldRepaint(a));
    // An empty list is not the same as no list: a never had labels set, and the difference alone
    // calls for a repaint.
    b.labels = std::vector<StoneLabel>{};
    EXPECT_TRUE(b.shouldRepaint(a));
    GoBoard other(9);
    other.setStone(0, 0, Stone::black);
    EXPECT_TRUE((BoardPainter{.board = &other, .lastMove = Point{1, 1}}).shouldRepaint(a));
}

// The first paint at a size draws the board straight onto the device, the later ones its
// kept picture: both give the same board, a small board with its shadow too.
TEST(BoardPainterImage, AFirstPaintAndALaterOneLookTheSame)
{
    for (const int n : {19, 9}) {
        SCOPED_TRACE(n);
        GoBoard board(n);
        board.setStone(2, 2, Stone::black);
        const BoardPainter painter{.board = &board};
        const QSize size(347, 331);  // no other test paints at this size
        const QImage first = render(painter, size, "first_paint");
        const QImage later = render(painter, size, "later_paint");
        // The largest difference in any one channel over the whole picture. Alpha is included, so
        // the shadow beside a small board is compared too.
        int worst = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QColor a = first.pixelColor(x, y);
                const QColor b = later.pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
            }
        }
        EXPECT_LE(worst, 3);
    }
}

namespace {

// The board as a repaint of the changed points alone leaves it: the picture before, those
// points' areas cleared and painted with the new inputs.
QImage repaintChanged(const QImage& before, const BoardPainter& now, const BoardPainter& was, std::vector<Point>& points)
{
    // When changedPoints gives no list, this becomes an empty one: the clip lets nothing through
    // and the picture stays as it was. The caller checks that points is not empty, so that case
    // cannot pass unseen.
    points = now.changedPoints(was).value_or(std::vector<Point>{});
    // toAlignedRect rounds outwards to whole pixels, so the fractional edge of a point's area is
    // repainted as well.
    QRegion area;
    for (const Point p : points)
        area += BoardPainter::pointArea(QSizeF(before.size()), now.board->size(), p).toAlignedRect();
    QImage image = before.copy();
    QPainter p(&image);
    p.setClipRegion(area);
    // Source mode replaces pixels. Filling with transparent in the normal mode would change
    // nothing, and the old marks would show through under the new ones. The mode has to go back
    // before paint, or blended parts such as the ghost would overwrite the board.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(image.rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    now.paint(p, QSizeF(before.size()));
    return image;
}

// Both images must have the same size, as b is read at the coordinates of a.
int worstDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor c = a.pixelColor(x, y);
            const QColor d = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(c.red() - d.red()), std::abs(c.green() - d.green()), std::abs(c.blue() - d.blue()),
                              std::abs(c.alpha() - d.alpha())});
        }
    }
    return worst;
}

}  // namespace

// A change repaints only the points it changes: painted there alone, the board is the one a
// whole paint gives, for every kind of mark, a capture, a moved ring, on a full board and on
// a small one with its shadow.
TEST(BoardPainterImage, APaintOfTheChangedPointsAloneGivesTheWholeNewBoard)
{
    struct Case {
        const char* name;
        std::function<void(GoBoard&, BoardPainter&)> change;
        std::vector<Point> points;  // the points changed, where the case pins them
    };
    const std::vector<Case> cases = {
        {"capture and last move",
         [](GoBoard& b, BoardPainter& p) {
             // White at (0, 0) has black at (0, 1) beside it, so this move takes its last liberty.
             // Three points change: the captured stone, the new stone, and (4, 4), which loses the
             // last-move mark.
             b.play(1, 0, Stone::black);
             p.lastMove = Point{1, 0};
         },
         {{0, 0}, {1, 0}, {4, 4}}},
        {"suggestions", [](GoBoard&, BoardPainter& p) { p.suggestions = std::vector<PinnedSuggestion>{{0, {2, 6}}, {1, {6, 2}}}; }, {}},
        {"suggestions reordered",
         [](GoBoard&, BoardPainter& p) { p.suggestions = std::vector<PinnedSuggestion>{{1, {6, 6}}, {0, {2, 2}}}; },
         {{2, 2}, {6, 6}}},
        {"variation grows", [](GoBoard&, BoardPainter& p) { p.variation->push_back({Stone::black, {7, 7}, 3}); },
         {{6, 7}, {7, 7}}},
        {"ghost", [](GoBoard&, BoardPainter& p) { p.ghost = Point{5, 2}; }, {{5, 2}}},
        {"territory",
         [](GoBoard& b, BoardPainter& p) {
             const int n = b.size();
             // 0.1 is below the threshold of 0.25 and draws nothing, so (3, 3) and (5, 5) are the
             // two points that change, although the list goes from absent to full.
             std::vector<double> ownership(size_t(n * n), 0.1);
             ownership[size_t(3 + 3 * n)] = 0.6;
             ownership[size_t(5 + 5 * n)] = -0.7;
             ownership[0] = 0.9;  // under a stone: nothing drawn
             p.ownership = ownership;
         },
         {{3, 3}, {5, 5}}},
        {"numbers and labels",
         [](GoBoard&, BoardPainter& p) {
             p.numbers = std::vector<NumberedPoint>{{{4, 4}, 123}, {{0, 1}, 7}};
             p.labels = std::vector<StoneLabel>{{{2, 0}, QStringLiteral("D16")}};
         },
         {}},
        {"cross and pinned",
         [](GoBoard&, BoardPainter& p) {
             p.crossPoint = Point{2, 0};
             p.pinned = std::vector<PinnedSuggestion>{{0, {4, 4}}};
         },
         {{2, 0}, {4, 4}}},
    };
    for (const int n : {9, 19}) {
        // 19 lines fill their square; 9 lines leave room for the board's shadow.
        const QSize size = n == 9 ? QSize(347, 347) : QSize(600, 600);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + " on " + std::to_string(n));
            GoBoard was(n);
            was.setStone(0, 0, Stone::white);
            was.setStone(0, 1, Stone::black);
            was.setStone(2, 0, Stone::white);
            was.setStone(4, 4, Stone::black);
            BoardPainter before{.board = &was, .lastMove = Point{4, 4}};
            before.suggestions = std::vector<PinnedSuggestion>{{0, {6, 6}}, {1, {2, 2}}};
            // The case that adds a third stone expects (6, 7) to change along with (7, 7), while
            // (7, 3) stays: the stone that ends the variation looks different once another follows
            // it.
            before.variation = std::vector<VariationStone>{{Stone::white, {7, 3}, 1}, {Stone::black, {6, 7}, 2}};
            GoBoard now = was;
            BoardPainter after = before;
            // The copy still points at the old board. Without this line the case would play on now
            // while after went on painting was, and a capture would not show.
            after.board = &now;
            k.change(now, after);

            const QImage whole = render(after, size, "changed_whole");
            std::vector<Point> points;
            const QImage partial = repaintChanged(render(before, size, "changed_before"), after, before, points);
            EXPECT_LE(worstDifference(whole, partial), 3);
            // An empty list would mean that nothing was repainted, including the case where
            // changedPoints gave no list.
            EXPECT_FALSE(points.empty());
            // Fewer than 20 points on 9 lines and fewer than 90 on 19, by whole-number division.
            // Without this limit, naming the entire board would pass the picture check.
            EXPECT_LT(points.size(), size_t(n * n) / 4) << "a few points, not the board";
            if (!k.points.empty()) {
                std::vector<Point> sorted = points;
                std::vector<Point> expected = k.points;
                // Sorted by row and then column on both sides, so the test does not depend on the
                // order in which changedPoints lists its points.
                const auto order = [](Point a, Point b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); };
                std::sort(sorted.begin(), sorted.end(), order);
                std::sort(expected.begin(), expected.end(), order);
                EXPECT_EQ(sorted, expected);
            }
        }
    }
    // Another size of board is drawn whole.
    GoBoard nine(9);
    GoBoard thirteen(13);
    // No list at all, as opposed to an empty one, tells the caller that a partial repaint will not
    // do.
    EXPECT_FALSE((BoardPainter{.board = &thirteen}).changedPoints(BoardPainter{.board = &nine}));
}
