// The board view over a real controller and the fake KataGo: taps routed by the board's
// state (set-up, variation, play, review trial, plain review, a miss, a running whole-game
// analysis), the confirmation button, the veil over a computing recommended line, and what
// the painter is given (review board, marks, stone labels and the points they leave out).
#include "board_screen_fixture.h"

#include "support/test_shots.h"

#include "ui/widgets/action_button.h"
#include "ui/widgets/board_painter.h"

#include <QPaintEvent>
#include <QScreen>
#include <QRegion>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

Point at(const char* vertex, int size = 9)
{
    return parseVertex(QString::fromLatin1(vertex), size);
}

class BoardViewTest : public BoardScreenTest {
protected:
    // Free play (no AI turns) on a game of these moves.
    GameController& freeGame(const std::vector<const char*>& moves, const QString& script = {})
    {
        GameController& c = screen(script);
        Access::setMode(c, GameMode::freePlay);
        Access::setGame(c, gameOf(moves));
        emit c.changed();
        settle();
        return c;
    }

    // How far the window on the screen is from the board painted whole, in the worst pixel's
    // worst channel (the screen is kept for looking at).
    int screenAgainstAWholePaint(const char* name)
    {
        const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
        const QImage whole = board()->grab().toImage();
        const qreal dpr = whole.devicePixelRatio();
        const QPoint origin = board()->mapTo(window.get(), QPoint(0, 0)) * dpr;
        int worst = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                const QColor a = whole.pixelColor(x, y);
                const QColor b = screen.pixelColor(origin + QPoint(x, y));
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            }
        }
        screen.save(testShotDir(QStringLiteral("board-view")) + u'/' + QLatin1String(name) + QStringLiteral(".png"));
        return worst;
    }
};

}  // namespace

TEST_F(BoardViewTest, TapsGoToTheOperationOfTheBoardsState)
{
    GameController& c = freeGame({"C3", "G7"});

    // Plain play; a tap between intersections is nothing.
    click(at("E5"));
    EXPECT_EQ(c.game().board().stoneAt(at("E5")), Stone::black);
    clickBetween(at("E5"));
    EXPECT_EQ(c.game().moves().size(), 3u);

    // A variation ends on any tap, even in the margin, and nothing is played.
    c.startVariation({at("D4"), at("F6")}, Stone::white, {}, false);
    settle();
    clickAt(QPointF(2, 2));
    EXPECT_FALSE(c.showingVariation());
    EXPECT_EQ(c.game().moves().size(), 3u);
    click(at("D4"));
    EXPECT_EQ(c.game().board().stoneAt(at("D4")), Stone::white) << "the next tap plays again";

    // Set-up with the black brush: empty to black, black erased, white turned black.
    c.enterSetup();
    settle();
    EXPECT_FALSE(key("setupUndo")->isEnabled()) << "nothing to take back yet";
    click(at("B2"));
    EXPECT_EQ(c.game().board().stoneAt(at("B2")), Stone::black);
    EXPECT_TRUE(key("setupUndo")->isEnabled());
    click(at("B2"));
    EXPECT_EQ(c.game().board().stoneAt(at("B2")), Stone::empty);
    click(at("G7"));
    EXPECT_EQ(c.game().board().stoneAt(at("G7")), Stone::black);
    clickBetween(at("B2"));
    EXPECT_EQ(c.setupUndo().size(), 3u) << "a miss changes nothing";
    c.cancelSetup();
    settle();
    EXPECT_EQ(c.game().board().stoneAt(at("G7")), Stone::white);
}

// A stone goes where the button was pressed and released: a press that slides to another
// intersection before its release puts nothing down, one that stays on its point plays it.
TEST_F(BoardViewTest, ATapPlaysWhereItWasPressedAndReleased)
{
    GameController& c = freeGame({"C3", "G7"});
    const auto press = [&](const char* vertex, QPointF by = {}) {
        QTest::mousePress(board(), Qt::LeftButton, {}, (board()->pointPosition(at(vertex)) + by).toPoint());
    };
    const auto release = [&](const char* vertex, QPointF by = {}) {
        QTest::mouseRelease(board(), Qt::LeftButton, {}, (board()->pointPosition(at(vertex)) + by).toPoint());
        settle();
    };
    const double nudge = board()->boardGeometry().cell / 4;
    press("D4");
    release("E5");
    EXPECT_EQ(c.game().moves().size(), 2u) << "slid to another point";
    EXPECT_EQ(c.game().board().stoneAt(at("E5")), Stone::empty);
    EXPECT_EQ(c.game().board().stoneAt(at("D4")), Stone::empty);
    press("D4", {-nudge, 0});
    release("D4", {nudge, nudge});
    EXPECT_EQ(c.game().board().stoneAt(at("D4")), Stone::black) << "moved within its point";
    EXPECT_EQ(c.game().moves().size(), 3u);

    // The right button clicked while the left one is held leaves the left one's tap whole.
    press("F4");
    QTest::mouseClick(board(), Qt::RightButton, {}, board()->pointPosition(at("F4")).toPoint());
    release("F4");
    EXPECT_EQ(c.game().board().stoneAt(at("F4")), Stone::white) << "a right click in between";

    // With 落子需确认 a slide leaves no ghost, nor does a press taken off the board.
    c.setConfirmMove(true);
    settle();
    press("B8");
    release("C8");
    EXPECT_FALSE(c.pendingPoint());
    const QPoint beyond(board()->width() + 20, 10);
    press("B8");
    QTest::mouseMove(board(), beyond);
    QTest::mouseRelease(board(), Qt::LeftButton, {}, beyond);
    settle();
    EXPECT_FALSE(c.pendingPoint()) << "released off the board";
    EXPECT_EQ(c.game().moves().size(), 4u);
}

TEST_F(BoardViewTest, ReviewTakesTapsOnlyInItsTrial)
{
    GameController& c = freeGame({"C3", "G7", "C7", "G3"});
    await(c.enterReview());
    ASSERT_TRUE(c.reviewing());
    settle();
    const std::vector<Stone> before = c.reviewGame()->board().cells();
    click(at("E5"));
    EXPECT_EQ(c.reviewGame()->board().cells(), before) << "plain review";
    EXPECT_EQ(c.game().moves().size(), 4u);

    await(c.reviewStartTrial());
    settle();
    click(at("E5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.reviewBusy() && c.reviewGame()->moves().size() == 6; }, 20000));
    EXPECT_EQ(c.reviewGame()->board().stoneAt(at("E5")), Stone::black);
    EXPECT_EQ(c.game().moves().size(), 4u) << "the live game stays";
    settle();
    const BoardPicture& shown = board()->picture();
    EXPECT_EQ(shown.board, c.reviewGame()->board()) << "the review board is drawn";
    EXPECT_EQ(shown.marks.lastMove, c.reviewGame()->moves().back().point);
    ASSERT_TRUE(shown.marks.numbers);
    EXPECT_EQ(*shown.marks.numbers, (std::vector<NumberedPoint>{{at("E5"), 1}})) << "the last move carries the dot";
    EXPECT_TRUE(key("reviewTrialUndo")->isEnabled());
    EXPECT_EQ(info->text(), QStringLiteral("轮到黑棋 · 第 5 手")) << "the info line tells the live game";
    shoot("review-trial");
}

TEST_F(BoardViewTest, NoMoveWhileTheWholeGameIsAnalysed)
{
    GameController& c = freeGame({"C3", "G7", "C7", "G3"}, "analysis: delay 150 kata-raw-nn\n");
    QCoro::Task<void> entering = c.enterReview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.analysingGame(); }, 20000));
    settle();
    click(at("E5"));
    EXPECT_EQ(c.game().moves().size(), 4u);
    EXPECT_EQ(info->text(), QStringLiteral("轮到黑棋 · 第 5 手"));
    await(std::move(entering));
    EXPECT_TRUE(c.reviewing());
}

TEST_F(BoardViewTest, ConfirmationGhostButtonAndCommit)
{
    GameController& c = screen("play: delay 300 genmove\n");
    c.setConfirmMove(true);
    settle();
    ActionButton* confirm = board()->confirmButton();
    EXPECT_FALSE(confirm->isVisible());

    click(at("D16", 19));
    EXPECT_EQ(c.pendingPoint(), at("D16", 19));
    EXPECT_EQ(board()->picture().marks.ghost, at("D16", 19));
    EXPECT_EQ(c.game().moves().size(), 0u);
    ASSERT_TRUE(confirm->isVisible());
    EXPECT_EQ(confirm->text(), QStringLiteral("确认落子"));
    // Centred, its bottom edge 1.2 % of the side above the square's bottom.
    const double side = board()->width();
    EXPECT_NEAR(confirm->geometry().center().x(), side / 2, 1.5);
    EXPECT_NEAR(confirm->geometry().bottom() + 1, side - 0.012 * side, 1.5);
    shoot("confirm");

    click(at("Q4", 19));
    EXPECT_EQ(board()->picture().marks.ghost, at("Q4", 19)) << "another tap moves the ghost";
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.aiThinking(); }, 20000));
    settle();
    EXPECT_EQ(c.game().board().stoneAt(at("Q4", 19)), Stone::black);
    EXPECT_FALSE(confirm->isVisible());
    click(at("D4", 19));
    EXPECT_FALSE(c.pendingPoint()) << "no ghost while the AI thinks";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.aiThinking(); }, 20000));
    settle();
    click(at("D4", 19));
    click(at("D4", 19));
    EXPECT_EQ(c.game().board().stoneAt(at("D4", 19)), Stone::black) << "a second tap on the ghost plays it";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.aiThinking(); }, 20000));
}

TEST_F(BoardViewTest, TheVeilTakesEveryTapWhileALineIsComputed)
{
    // Each search's first reading comes 2 s after it starts (the engine waits that long for
    // it): the line is still being computed while the test looks, however slow the machine.
    engineTimings.analysis.graceMs = 30000;
    GameController& c = freeGame({"C3", "G7", "C7", "G3"}, "analysis: interval 2000\n");
    await(c.enterReview());
    settle();
    QCoro::Task<void> line = c.reviewShowRecommendedBefore(3);
    ASSERT_TRUE(c.reviewLoadingMove().has_value());
    settle();
    QWidget* veil = board()->veil();
    ASSERT_TRUE(veil->isVisible());
    EXPECT_EQ(veil->geometry(), board()->rect());
    EXPECT_EQ(board()->children().last(), veil) << "above the confirmation button";
    for (const QPointF p : {board()->pointPosition(at("E5")), QPointF(board()->confirmButton()->geometry().center())})
        EXPECT_EQ(board()->childAt(p.toPoint()), veil);
    ASSERT_TRUE(c.reviewLoadingMove().has_value()) << "the line was computed before the test had looked";
    shoot("veil", board());
    await(std::move(line));
    settle();
    EXPECT_FALSE(veil->isVisible());
    ASSERT_TRUE(c.showingVariation());
    EXPECT_EQ(c.variationOffset(), 2);
    const BoardPicture& shown = board()->picture();
    ASSERT_TRUE(shown.marks.variation);
    EXPECT_EQ(shown.marks.variation->front().step, 3) << "numbered with the game's move numbers";
    EXPECT_EQ(shown.marks.crossPoint, at("C7"));
    EXPECT_FALSE(shown.marks.suggestions);
}

TEST_F(BoardViewTest, StoneLabelsLeaveOutMarkedPoints)
{
    GameController& c = freeGame({"C3", "G7", "C7", "G3"});
    click(at("E5"));
    await(c.setStoneLabelMode(StoneLabelMode::coordinate));
    settle();
    auto labelled = [this] {
        QSet<Point> points;
        for (const StoneLabel& l : board()->picture().marks.labels.value_or(std::vector<StoneLabel>{}))
            points.insert(l.point);
        return points;
    };
    EXPECT_EQ(labelled(), (QSet<Point>{at("C3"), at("G7"), at("C7"), at("G3")})) << "the last move keeps its dot";

    c.startVariation({at("D4"), at("F6")}, Stone::white, {}, false, 2);
    settle();
    EXPECT_FALSE(labelled().contains(at("D4")));
    EXPECT_EQ(labelled().size(), 4);
    c.stopVariation();

    Access::startTrial(c);
    click(at("B8"));
    click(at("H2"));
    click(at("J9"));
    ASSERT_EQ(c.trialMoves().size(), 2u);
    EXPECT_FALSE(labelled().contains(at("B8"))) << "a numbered trial move";
    EXPECT_FALSE(labelled().contains(at("H2")));
    EXPECT_FALSE(labelled().contains(at("J9"))) << "the last move";
    EXPECT_TRUE(labelled().contains(at("E5")));

    await(c.setStoneLabelMode(StoneLabelMode::none));
    settle();
    EXPECT_FALSE(board()->picture().marks.labels);
}

TEST_F(BoardViewTest, OwnershipOnlyOutsideReviewWithTheOverlayOn)
{
    GameController& c = freeGame({"C3", "G7"});
    Access::setPositionEval(c, BoardEval{.ownership = std::vector<double>(81, 0.5), .size = 9});
    c.toggleTerritory();  // off
    settle();
    EXPECT_FALSE(board()->picture().marks.ownership);
    c.toggleTerritory();
    settle();
    EXPECT_TRUE(board()->picture().marks.ownership);
    c.pinSuggestions(7, {{0, at("E5")}});
    settle();
    EXPECT_EQ(board()->picture().marks.pinned, (std::vector<PinnedSuggestion>{{0, at("E5")}}));
}

// The controller changes often during a game without a change to the board's picture (a
// background analysis done, the AI's turn beginning): the board is painted again only for
// a picture that differs.
TEST_F(BoardViewTest, OnlyAChangedPictureIsPaintedAgain)
{
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } count;
    GameController& c = freeGame({"C3", "G7"});
    board()->installEventFilter(&count);
    emit c.changed();
    settle();
    EXPECT_EQ(count.paints, 0);
    click(at("E5"));
    EXPECT_GE(count.paints, 1);
    const int afterStone = count.paints;
    Access::setPositionEval(c, BoardEval{.ownership = std::vector<double>(81, 0.5), .size = 9});
    emit c.changed();
    settle();
    ASSERT_TRUE(board()->picture().marks.ownership);
    EXPECT_GT(count.paints, afterStone) << "a mark is a change of the picture too";
}

// A move repaints the squares it changes (the stone, the last-move mark it takes from the
// stone before), not the board: on a busy machine a whole board sent to the screen on every
// move holds the window up.
TEST_F(BoardViewTest, AMoveRepaintsOnlyTheSquaresItChanges)
{
    struct PaintArea : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } area;
    freeGame({"C3", "G7"});
    click(at("E5"));
    ASSERT_EQ(board()->picture().marks.lastMove, at("E5"));
    board()->installEventFilter(&area);
    click(at("D4"));
    const auto square = [&](const char* vertex) {
        return BoardPainter::pointArea(QSizeF(board()->size()), 9, at(vertex)).toAlignedRect();
    };
    ASSERT_FALSE(area.painted.isEmpty());
    EXPECT_TRUE(area.painted.contains(board()->pointPosition(at("D4")).toPoint()));
    EXPECT_TRUE(area.painted.contains(board()->pointPosition(at("E5")).toPoint())) << "the old last-move mark goes";
    EXPECT_TRUE((area.painted - (QRegion(square("D4")) | square("E5"))).isEmpty()) << "nothing beyond the two squares";
    EXPECT_FALSE(area.painted.contains(board()->pointPosition(at("C3")).toPoint()));

    // On the screen, what the paints in parts left is the board a whole paint draws.
    click(at("F6"));
    EXPECT_LE(screenAgainstAWholePaint("painted_in_parts"), 3);
}

// A paint of one square reads a change not yet read; the squares it changed elsewhere are
// painted too, not left as they were.
TEST_F(BoardViewTest, APaintOfOneSquareLeavesNoChangeUndrawn)
{
    GameController& c = freeGame({"C3", "G7"});
    QTest::mouseClick(board(), Qt::LeftButton, {}, board()->pointPosition(at("E5")).toPoint());
    ASSERT_EQ(c.game().board().stoneAt(at("E5")), Stone::black);
    board()->repaint(BoardPainter::pointArea(QSizeF(board()->size()), 9, at("C3")).toAlignedRect());
    settle();
    EXPECT_LE(screenAgainstAWholePaint("one_square_painted"), 3) << "the new stone and the old last-move mark";
}

TEST_F(BoardViewTest, ABoardBeyondTheLettersDrawsAndTakesTaps)
{
    GameController& c = screen();
    Access::setMode(c, GameMode::freePlay);
    Access::setGame(c, std::make_shared<GoGame>(25, 7.5));
    await(c.setStoneLabelMode(StoneLabelMode::coordinate));
    emit c.changed();
    settle();
    click({22, 3});
    click({2, 20});
    EXPECT_EQ(c.game().board().stoneAt(22, 3), Stone::black);
    ASSERT_TRUE(board()->picture().marks.labels);
    EXPECT_EQ(board()->picture().marks.labels->front().text, QStringLiteral("?22")) << "no letter past the 19th";
    EXPECT_EQ(info->text(), QStringLiteral("轮到黑棋 · 第 3 手"));
    shoot("board-25");
}

// A board that fills its square stands on its dark backing, rounded as the board is: the
// corners of the square show the column, not a dark square corner; a board repaint leaves
// them so. At scale 1 and 2 (the screen's own).
TEST_F(BoardViewTest, TheBackingIsRoundedAtTheBoardsCorners)
{
    GameController& c = screen();
    std::optional<int> filling;
    for (int n : {19, 13, 9})
        if (!BoardPainter::shrinks(n))
            filling = n;
    ASSERT_TRUE(filling) << "some board size fills its square";
    Access::setMode(c, GameMode::freePlay);
    Access::setGame(c, std::make_shared<GoGame>(*filling, 7.5));
    emit c.changed();
    settle();
    ASSERT_EQ(board()->width(), board()->height());

    const auto look = [&](const char* name) {
        const QImage image = window->grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        const QRect square(board()->mapTo(window.get(), QPoint(0, 0)), board()->size());
        const auto pixel = [&](QPoint p) { return image.pixelColor(QPointF(p * dpr).toPoint()); };
        const QColor backing(0x3A, 0x2C, 0x1C);
        const auto far = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        // Each corner pixel of the square is like the column just beside it, far from the backing.
        const struct {
            QPoint corner, beside;
        } corners[] = {
            {square.topLeft(), square.topLeft() + QPoint(-2, 0)},
            {square.topRight(), square.topRight() + QPoint(2, 0)},
            {square.bottomLeft(), square.bottomLeft() + QPoint(-2, 0)},
            {square.bottomRight(), square.bottomRight() + QPoint(2, 0)},
        };
        for (const auto& k : corners) {
            SCOPED_TRACE(name);
            EXPECT_GT(far(pixel(k.corner), backing), 150) << "a dark corner at " << k.corner.x() << "," << k.corner.y();
            EXPECT_LT(far(pixel(k.corner), pixel(k.beside)), 60);
        }
        shoot(name);
    };
    look("backing_corners");
    // A repaint of the board alone.
    c.startVariation({Point{2, 2}, Point{3, 3}}, Stone::black, QStringLiteral("变化"), false);
    settle();
    board()->repaint();
    look("backing_corners_repainted");
    c.stopVariation();
}

