/*
 * Checks the rules of the Go board, first on small drawn positions and then against a second,
 * simpler implementation. In the drawings X is black, O is white and a dot is empty; each test
 * builds its own boards, so none depends on another. The small tests play or set stones and
 * compare the result, the cells and the ko point with values worked out by hand. The last test
 * feeds the same pseudo-random moves and edits to both implementations and stops at the first
 * difference.
 */
#include "core/go_board.h"
#include "support/board_diagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

using namespace kavarin;
using kavarin::testing::boardFromRows;
using kavarin::testing::rowsOf;

namespace {

// The order in which captured stones are listed is not part of what is tested, so both sides are
// sorted before comparing. The key is distinct for different points of these boards, as 3004 for
// (3, 4) shows, so equal sets sort alike.
std::vector<Point> sorted(std::vector<Point> pts)
{
    std::sort(pts.begin(), pts.end(), [](Point a, Point b) { return a.hashCode() < b.hashCode(); });
    return pts;
}

}  // namespace

TEST(GoBoard, PointValueSemantics)
{
    EXPECT_EQ((Point{3, 4}), (Point{3, 4}));
    EXPECT_NE((Point{3, 4}), (Point{4, 3}));
    EXPECT_EQ((Point{3, 4}).hashCode(), 3004);
    EXPECT_EQ((Point{3, 4}).toString(), QStringLiteral("(3,4)"));
    // Equal points must collapse to one, which takes a hash and an equality that agree.
    std::unordered_set<Point> set{{3, 4}, {3, 4}, {0, 0}};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(toString(Stone::black), QStringLiteral("Stone.black"));
    EXPECT_EQ(opposite(Stone::black), Stone::white);
    EXPECT_EQ(opposite(Stone::white), Stone::black);
    EXPECT_EQ(opposite(Stone::empty), Stone::empty);
}

TEST(GoBoard, StoneAtReadsEmptyOffTheBoard)
{
    GoBoard board(19);
    const MoveResult r = board.play(3, 15, Stone::black);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.message.has_value());
    EXPECT_TRUE(r.captured.empty());
    EXPECT_EQ(board.stoneAt(3, 15), Stone::black);
    // A point outside reads as empty instead of failing, so an empty reading alone does not show
    // that a stone can go there.
    EXPECT_EQ(board.stoneAt(-1, 0), Stone::empty);
    EXPECT_EQ(board.stoneAt(19, 0), Stone::empty);
    EXPECT_EQ(board.stoneCount(), 1);
}

// Each refusal leaves the board and the ko point exactly as they were.
TEST(GoBoard, RefusalsInCheckOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int x, y;
        Stone stone;
        const char* message;
    };
    // Several rows break two rules at once to pin the order: bounds first, then an occupied point,
    // then the colour. An empty colour off the top therefore reports 越界, and an empty colour on a
    // stone reports 该点已有子.
    const std::vector<Case> cases = {
        {"off the right edge", {"...", "...", "..."}, 3, 0, Stone::black, "越界"},
        {"off the top", {"...", "...", "..."}, 0, -1, Stone::empty, "越界"},
        {"occupied", {"X..", "...", "..."}, 0, 0, Stone::white, "该点已有子"},
        {"occupied before colour check", {"X..", "...", "..."}, 0, 0, Stone::empty, "该点已有子"},
        {"empty colour", {"...", "...", "..."}, 1, 1, Stone::empty, "落子颜色不能为空"},
        {"suicide in the corner", {".O.", "O..", "..."}, 0, 0, Stone::black, "禁止自杀"},
        {"suicide of a group", {"XO.", ".O.", "O.."}, 0, 1, Stone::black, "禁止自杀"},
    };
    for (const Case& c : cases) {
        GoBoard board = boardFromRows(c.rows);
        const GoBoard before = board;
        const MoveResult r = board.play(c.x, c.y, c.stone);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message.value_or(QString()), QString::fromUtf8(c.message)) << c.name;
        EXPECT_TRUE(r.captured.empty()) << c.name;
        EXPECT_EQ(board, before) << c.name;
    }
}

TEST(GoBoard, MoveWithoutLibertiesIsLegalWhenItCaptures)
{
    // Both black stones are single groups whose last liberty is (0, 0). Captures have to be taken
    // off before the new stone's liberties are judged, or this move would count as suicide.
    GoBoard board = boardFromRows({".XO..", "XO...", "O....", ".....", "....."});
    // White at (0,0) has no liberty of its own but takes the black stones at (1,0) and (0,1).
    const MoveResult r = board.play(0, 0, Stone::white);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(sorted(r.captured), sorted({Point{1, 0}, Point{0, 1}}));
    EXPECT_EQ(board.stoneAt(1, 0), Stone::empty);
    EXPECT_EQ(board.stoneAt(0, 1), Stone::empty);
}

TEST(GoBoard, SuicideKeepsTheKoPoint)
{
    GoBoard board = boardFromRows({".XO.", "XO.O", ".XO.", "...."});
    ASSERT_TRUE(board.play(2, 1, Stone::black).ok);  // takes (1,1): a ko
    ASSERT_EQ(board.koPoint(), (Point{1, 1}));
    // A suicide elsewhere must not clear the ko.
    const GoBoard before = board;
    // Both neighbours of the corner are black and still have liberties, so white takes nothing and
    // has none itself.
    EXPECT_EQ(board.play(0, 0, Stone::white).message.value_or(QString()), QStringLiteral("禁止自杀"));
    EXPECT_EQ(board, before);
    EXPECT_EQ(board.koPoint(), (Point{1, 1}));
}

TEST(GoBoard, KoIsSetRefusedForBothColoursAndLiftedByAnotherMove)
{
    //  . X O .
    //  X O . O
    //  . X O .
    GoBoard board = boardFromRows({".XO..", "XO.O.", ".XO..", ".....", "....."});
    const MoveResult take = board.play(2, 1, Stone::black);
    ASSERT_TRUE(take.ok);
    EXPECT_EQ(take.captured, (std::vector<Point>{{1, 1}}));
    ASSERT_EQ(board.koPoint(), (Point{1, 1}));
    EXPECT_EQ(board.play(1, 1, Stone::white).message.value_or(QString()), QStringLiteral("打劫禁着点"));
    // The ban has no colour: black, who has just taken, may not fill the point at once either.
    EXPECT_EQ(board.play(1, 1, Stone::black).message.value_or(QString()), QStringLiteral("打劫禁着点"));

    // A legal move elsewhere lifts the ban; black's move after it only keeps the turns in order.
    ASSERT_TRUE(board.play(4, 4, Stone::white).ok);
    EXPECT_FALSE(board.koPoint().has_value());
    ASSERT_TRUE(board.play(4, 0, Stone::black).ok);
    const MoveResult retake = board.play(1, 1, Stone::white);
    EXPECT_TRUE(retake.ok);
    // White now takes back the single stone that made the ko.
    EXPECT_EQ(retake.captured, (std::vector<Point>{{2, 1}}));
}

TEST(GoBoard, NoKoWithoutTheSingleStoneShape)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int x, y;
        size_t captured;
    };
    // A ko needs all three at once: one stone captured, a capturing stone that stands alone, and a
    // single liberty left to it. In the second row the capturer is alone with one liberty, so the
    // count of two captured stones is what rules the ko out.
    const std::vector<Case> cases = {
        // The capturing stone keeps two liberties.
        {"capturer keeps two liberties", {".XO..", "XO...", ".XO..", ".....", "....."}, 2, 1, 1},
        // Two stones captured at once.
        {"two stones captured", {".XXO.", "XOO.O", ".XXO.", ".....", "....."}, 3, 1, 2},
        // The capturing stone joins a group.
        {"capturer joins a group", {".XO..", "XO.X.", ".XO..", ".....", "....."}, 2, 1, 1},
    };
    for (const Case& c : cases) {
        GoBoard board = boardFromRows(c.rows);
        const MoveResult r = board.play(c.x, c.y, Stone::black);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.captured.size(), c.captured) << c.name;
        EXPECT_FALSE(board.koPoint().has_value()) << c.name;
    }
}

TEST(GoBoard, OneMoveTakesTwoGroups)
{
    // The point (2, 0) is the last liberty of the white stone at (1, 0) and of the white pair at
    // (3, 0) and (3, 1).
    GoBoard board = boardFromRows({"XO.OX", "XXXOX", "..XXX", ".....", "....."});
    const MoveResult r = board.play(2, 0, Stone::black);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(sorted(r.captured), sorted({Point{1, 0}, Point{3, 0}, Point{3, 1}}));
    EXPECT_EQ(rowsOf(board), "X.X.X\nXXX.X\n..XXX\n.....\n.....\n");
}

TEST(GoBoard, RemoveDeadStonesJudgesBeforeRemoving)
{
    // A black group and the white group around it, both without a liberty.
    GoBoard board = boardFromRows({"XXO", "XXO", "OOO"});
    const std::vector<Point> dead = board.removeDeadStones();
    EXPECT_EQ(dead.size(), 9u);
    EXPECT_EQ(dead.front(), (Point{0, 0}));  // found in scan order
    EXPECT_EQ(board.stoneCount(), 0);

    // One empty point is enough for both colours, as it touches a group of each.
    GoBoard alive = boardFromRows({"XX.", "XXO", "OOO"});
    EXPECT_TRUE(alive.removeDeadStones().empty());
}

TEST(GoBoard, SetStoneClearsKoOnlyOnTheBoard)
{
    GoBoard board = boardFromRows({".XO..", "XO.O.", ".XO..", ".....", "....."});
    ASSERT_TRUE(board.play(2, 1, Stone::black).ok);
    ASSERT_TRUE(board.koPoint().has_value());
    // A point off the 5-line board is ignored, so the ko survives.
    board.setStone(9, 9, Stone::black);
    EXPECT_TRUE(board.koPoint().has_value());
    // The point is empty already, but any edit on the board lifts the ko.
    board.setStone(4, 4, Stone::empty);
    EXPECT_FALSE(board.koPoint().has_value());
}

TEST(GoBoard, AllStonesCloneAndCopy)
{
    GoBoard board = boardFromRows({".O.", "X..", "..X"});
    const std::vector<SetupStone> stones = board.allStones();
    // Stones are listed row by row from the top, left to right within a row.
    const std::vector<SetupStone> expected = {
        {Stone::white, {1, 0}}, {Stone::black, {0, 1}}, {Stone::black, {2, 2}}};
    EXPECT_EQ(stones, expected);

    GoBoard copy = board.clone();
    copy.setStone(1, 1, Stone::white);
    EXPECT_EQ(board.stoneAt(1, 1), Stone::empty);  // deep copy

    GoBoard target(3);
    target.copyFrom(copy);
    EXPECT_EQ(target, copy);

    // Asked of the original board: in the copy the white stone at (1, 1) would leave this stone
    // two liberties instead of three.
    const GroupScan g = board.groupAt(0, 1);
    EXPECT_EQ(g.stones, (std::vector<Point>{{0, 1}}));
    EXPECT_EQ(g.liberties, 3);
}

namespace {

// A plain flood-fill implementation of the same rules, as an oracle for the board's
// incremental chain bookkeeping.
struct ReferenceBoard {
    int n;
    // Row by row, so (x, y) is at x + y * n.
    std::vector<Stone> cells;
    std::optional<Point> ko;

    explicit ReferenceBoard(int size) : n(size), cells(size_t(size * size), Stone::empty) {}

    // Returns the number of liberties and leaves the chain's cells in group. Nothing is kept
    // between calls, so the answer cannot go stale after an edit.
    int liberties(int start, std::vector<int>& group) const
    {
        std::vector<char> seen(cells.size(), 0);
        std::vector<int> stack{start};
        seen[start] = 1;
        group.clear();
        int libs = 0;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            group.push_back(c);
            const int x = c % n, y = c / n;
            // The edge tests stop a chain from wrapping round: on 5 lines, cell 5 is (0, 1), and
            // without them its left neighbour would be cell 4, the end of the row above.
            const int nbs[4] = {x > 0 ? c - 1 : -1, x + 1 < n ? c + 1 : -1, y > 0 ? c - n : -1, y + 1 < n ? c + n : -1};
            for (int nb : nbs) {
                if (nb < 0 || seen[nb])
                    continue;
                if (cells[nb] == Stone::empty) {
                    // Marked when counted, so an empty point touching the chain on two sides is
                    // one liberty.
                    seen[nb] = 1;
                    ++libs;
                } else if (cells[nb] == cells[start]) {
                    seen[nb] = 1;
                    stack.push_back(nb);
                }
            }
        }
        return libs;
    }

    // Expects a point on the board and a real colour, as neither is checked. capturedCount is
    // written only when the move is legal.
    bool play(int x, int y, Stone s, size_t& capturedCount)
    {
        const int i = x + y * n;
        if (cells[i] != Stone::empty || (ko && *ko == Point{x, y}))
            return false;
        // The stone goes down first, so that the neighbours' liberties are counted with this point
        // filled.
        cells[i] = s;
        std::vector<int> group;
        std::vector<int> captured;
        const int nbs[4] = {x > 0 ? i - 1 : -1, x + 1 < n ? i + 1 : -1, y > 0 ? i - n : -1, y + 1 < n ? i + n : -1};
        for (int nb : nbs) {
            // A chain that touches the new stone on two sides is taken once: after its removal the
            // second neighbour reads as empty and fails the colour test.
            if (nb >= 0 && cells[nb] == opposite(s) && liberties(nb, group) == 0) {
                for (int g : group)
                    cells[g] = Stone::empty;
                captured.insert(captured.end(), group.begin(), group.end());
            }
        }
        // Counted after the captures, which may have opened liberties. It also refills group with
        // the mover's own chain, whose size the ko test below needs.
        const int ownLibs = liberties(i, group);
        if (captured.empty() && ownLibs == 0) {
            // Nothing was captured, so lifting this one stone restores the position; the ko has
            // not been touched yet.
            cells[i] = Stone::empty;
            return false;
        }
        ko.reset();
        if (captured.size() == 1 && group.size() == 1 && ownLibs == 1)
            ko = Point{captured[0] % n, captured[0] / n};
        capturedCount = captured.size();
        return true;
    }
};

}  // namespace

// Long random games on several sizes, with set-up edits, copies and undo-like restores in
// between, must agree move for move with the plain implementation.
TEST(GoBoard, AgreesWithAPlainImplementationOverRandomGames)
{
    std::uint32_t seed = 12345;
    // The fixed seed gives the same games on every run, so a reported size and step can be reached
    // again. The low bits of such a generator repeat quickly, hence the shift by 8.
    auto rnd = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int size : {2, 3, 5, 9, 13, 19}) {
        GoBoard board(size);
        ReferenceBoard ref(size);
        Stone toPlay = Stone::black;
        for (int step = 0; step < 4000; ++step) {
            const int x = int(rnd() % unsigned(size)), y = int(rnd() % unsigned(size));
            // Step 0 falls here too, so each size starts with an edit. The turn does not pass, and
            // an edit may leave a chain without liberties, which both boards must then treat
            // alike.
            if (step % 97 == 0) {
                // A set-up edit invalidates the chains.
                const Stone s = Stone(rnd() % 3);
                board.setStone(x, y, s);
                ref.cells[x + y * size] = s;
                ref.ko.reset();
                continue;
            }
            if (step % 211 == 0) {
                // The reference is left alone, so anything the copy lost would show in the moves
                // that follow.
                board = GoBoard(board);  // a copy carries the stones and the ko only
                continue;
            }
            size_t refCaptured = 0;
            const bool refOk = ref.play(x, y, toPlay, refCaptured);
            const MoveResult r = board.play(x, y, toPlay);
            // Stops at the first disagreement, since every later step would start from different
            // positions.
            ASSERT_EQ(r.ok, refOk) << "size " << size << " step " << step;
            if (r.ok) {
                ASSERT_EQ(r.captured.size(), refCaptured) << "size " << size << " step " << step;
                // A refused point leaves the turn where it is, and the same colour tries the next
                // random point.
                toPlay = opposite(toPlay);
            }
            // Compared after refused moves as well, so a refusal that changed the cells or the ko
            // would be caught.
            ASSERT_EQ(board.cells(), ref.cells) << "size " << size << " step " << step;
            ASSERT_EQ(board.koPoint(), ref.ko) << "size " << size << " step " << step;
        }
    }
}
