/*
 * Drives GoGame through its public calls and checks the turn, the record, the board, the ko point
 * and the position epoch after them. Where a test needs a ready position, setupStone places stones
 * and commitSetup then takes off dead ones and names the side to move. Scripted games pin exact
 * results, while the last test plays seeded random moves and compares undone positions with a
 * fresh game that replays the same record.
 */
#include "core/go_game.h"

#include <gtest/gtest.h>

using namespace kavarin;

namespace {

// Plays "x,y" points in turn; "pass" passes.
void play(GoGame& game, std::initializer_list<std::pair<int, int>> points)
{
    // A failed ASSERT_TRUE returns from this helper only, so the calling test runs on with fewer
    // moves played than it listed.
    for (auto [x, y] : points) {
        if (x < 0)
            game.pass();
        else
            ASSERT_TRUE(game.playMove(x, y).ok) << x << "," << y;
    }
}

constexpr std::pair<int, int> kPass{-1, -1};

}  // namespace

TEST(GoGame, MovesAlternateAndHistoryIsACopy)
{
    GoGame game(19, 7.5);
    EXPECT_EQ(game.toPlay(), Stone::black);
    ASSERT_TRUE(game.playMove(3, 3).ok);
    EXPECT_EQ(game.toPlay(), Stone::white);
    std::vector<Move> history = game.history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].stone, Stone::black);
    EXPECT_EQ(history[0].point, (Point{3, 3}));
    history.clear();
    EXPECT_EQ(game.moves().size(), 1u);
    EXPECT_EQ(game.komi(), 7.5);
}

TEST(GoGame, RefusedMoveLeavesNoSnapshot)
{
    GoGame game(9, 7.5);
    play(game, {{4, 4}});
    EXPECT_EQ(game.playMove(4, 4).message.value_or(QString()), QStringLiteral("该点已有子"));
    EXPECT_EQ(game.toPlay(), Stone::white);
    // Black's (4,4) is the sole accepted move. A snapshot pushed for the refused one would let the
    // second undo succeed.
    ASSERT_TRUE(game.undo());
    EXPECT_FALSE(game.undo());
}

TEST(GoGame, TwoPassesEndTheGameAndUndoReopensIt)
{
    GoGame game(9, 7.5);
    play(game, {{2, 2}, kPass, kPass});
    EXPECT_TRUE(game.isOver());
    EXPECT_EQ(game.playMove(5, 5).message.value_or(QString()), QStringLiteral("对局已结束"));
    // A pass after the end is ignored: the record stays at 3 and the count at 2.
    game.pass();
    EXPECT_EQ(game.moves().size(), 3u);
    EXPECT_EQ(game.consecutivePasses(), 2);
    ASSERT_TRUE(game.undo());
    EXPECT_EQ(game.consecutivePasses(), 1);
    EXPECT_FALSE(game.isOver());
    EXPECT_TRUE(game.playMove(5, 5).ok);
    EXPECT_EQ(game.consecutivePasses(), 0);
}

TEST(GoGame, PassClearsKoAndUndoRestoresCapturesAndKo)
{
    // Build a ko: black takes at (2,1), white is then barred from (1,1).
    GoGame game(5, 0.5);
    // White's (1,1) has black on three sides and (2,1) as its last liberty, so black's stone there
    // takes it. White also holds (2,0), (3,1) and (2,2), which leaves the new stone one liberty,
    // the point just emptied, and that makes the ko.
    game.setupStone(1, 0, Stone::black);
    game.setupStone(0, 1, Stone::black);
    game.setupStone(1, 2, Stone::black);
    game.setupStone(2, 0, Stone::white);
    game.setupStone(1, 1, Stone::white);
    game.setupStone(3, 1, Stone::white);
    game.setupStone(2, 2, Stone::white);
    game.commitSetup(Stone::black);
    const MoveResult take = game.playMove(2, 1);
    ASSERT_TRUE(take.ok);
    EXPECT_EQ(game.moves().back().captured, (std::vector<Point>{{1, 1}}));
    const std::optional<Point> ko = game.board().koPoint();
    ASSERT_EQ(ko, (Point{1, 1}));

    game.pass();
    EXPECT_FALSE(game.board().koPoint().has_value());
    ASSERT_TRUE(game.undo());
    EXPECT_EQ(game.board().koPoint(), ko);
    ASSERT_TRUE(game.undo());
    EXPECT_EQ(game.board().stoneAt(1, 1), Stone::white);
    EXPECT_EQ(game.board().stoneAt(2, 1), Stone::empty);
    EXPECT_FALSE(game.board().koPoint().has_value());
    EXPECT_EQ(game.toPlay(), Stone::black);
    EXPECT_FALSE(game.undo());  // nothing before the commit
}

TEST(GoGame, SetupEditsBumpTheEpochAndCommitRemovesDeadStones)
{
    GoGame game(9, 7.5);
    game.setupStone(0, 0, Stone::white);
    game.setupStone(1, 0, Stone::black);
    game.setupStone(0, 1, Stone::black);
    game.setupStone(4, 4, Stone::black);
    game.setupStone(20, 20, Stone::black);  // off the board: ignored, epoch still moves
    // Five setupStone calls give five steps, whether or not a stone landed.
    EXPECT_EQ(game.positionEpoch(), 5);
    EXPECT_EQ(game.moves().size(), 0u);

    // The corner stone has two neighbours, (1,0) and (0,1), both black. It has no liberty, yet it
    // stays on the board until the commit takes it off and returns it.
    const std::vector<Point> removed = game.commitSetup(Stone::white);
    EXPECT_EQ(removed, (std::vector<Point>{{0, 0}}));
    const std::vector<SetupStone> expected = {
        {Stone::black, {1, 0}}, {Stone::black, {0, 1}}, {Stone::black, {4, 4}}};
    EXPECT_EQ(game.setupStones(), expected);
    EXPECT_TRUE(game.hasSetup());
    EXPECT_EQ(game.toPlay(), Stone::white);
    EXPECT_EQ(game.positionEpoch(), 6);
    EXPECT_FALSE(game.undo());

    game.clearBoardForSetup();
    EXPECT_EQ(game.board().stoneCount(), 0);
    EXPECT_EQ(game.positionEpoch(), 7);
    game.bumpPositionEpoch();
    EXPECT_EQ(game.positionEpoch(), 8);
}

TEST(GoGame, ResetToSetupKeepsTheSideToMove)
{
    GoGame game(9, 7.5);
    game.setupStone(2, 2, Stone::black);
    game.setupStone(6, 6, Stone::white);
    game.commitSetup(Stone::white);
    play(game, {{3, 3}, {4, 4}, {5, 5}});
    // White opened, so after three moves it is black's turn. The reset below leaves it with black
    // although the commit named white.
    EXPECT_EQ(game.toPlay(), Stone::black);
    const int epoch = game.positionEpoch();

    game.resetToSetup();
    EXPECT_TRUE(game.moves().empty());
    EXPECT_FALSE(game.canUndo());
    EXPECT_EQ(game.board().stoneCount(), 2);
    EXPECT_EQ(game.board().stoneAt(2, 2), Stone::black);
    EXPECT_EQ(game.toPlay(), Stone::black);
    EXPECT_EQ(game.positionEpoch(), epoch + 1);

    GoGame plain(9, 7.5);
    play(plain, {{3, 3}});
    plain.resetToSetup();  // no set-up: nothing happens
    EXPECT_EQ(plain.moves().size(), 1u);
}

TEST(GoGame, ReplaceBoardTakesStonesAndKoButKeepsTheRecord)
{
    // A board with a ko point, taken from a game where black has just captured.
    GoGame source(5, 0.5);
    for (const auto& [x, y] : {std::pair{1, 0}, {0, 1}, {1, 2}})
        source.setupStone(x, y, Stone::black);
    for (const auto& [x, y] : {std::pair{2, 0}, {1, 1}, {3, 1}, {2, 2}})
        source.setupStone(x, y, Stone::white);
    source.commitSetup(Stone::black);
    ASSERT_TRUE(source.playMove(2, 1).ok);
    ASSERT_TRUE(source.board().koPoint());

    GoGame game(5, 0.5);
    play(game, {{4, 4}, {0, 4}});
    const int epoch = game.positionEpoch();
    game.replaceBoard(source.board());
    EXPECT_EQ(game.board(), source.board()) << "stones and ko point";
    EXPECT_EQ(game.positionEpoch(), epoch + 1);
    EXPECT_EQ(game.moves().size(), 2u);
    EXPECT_EQ(game.toPlay(), Stone::black);
    // The copy plays by the rules of its stones: white may not retake the ko at once.
    game.setToPlay(Stone::white);
    EXPECT_FALSE(game.playMove(1, 1).ok);
    // The snapshot was taken before white's (0,4), and so before replaceBoard: it holds black's
    // (4,4), not the copied ko.
    ASSERT_TRUE(game.undo());
    EXPECT_EQ(game.board().stoneAt(4, 4), Stone::black) << "the undo snapshots are the game's own";
}

TEST(GoGame, AreaScore)
{
    struct Case {
        const char* name;
        // Rows run from y = 0 down, X is black and O is white. Their count becomes the board size,
        // so each must be as long as there are rows.
        std::vector<std::string> rows;
        // Stones plus the empty regions that touch one colour only; komi is checked apart. In the
        // third case black has 5 wall stones, 5 points to their left and the lone X, 11 in all.
        // The 9 empty points on the right touch both colours and count for nobody.
        double black, white;
    };
    const std::vector<Case> cases = {
        {"empty board", {"....", "....", "....", "...."}, 0, 0},
        {"two walls", {".XO.", ".XO.", ".XO.", ".XO."}, 8, 8},
        // The white stone counts for white; the region around it touches both colours.
        {"stone inside the other's area", {".XO..", ".XO..", ".XO..", ".XO.X", ".XO.."}, 11, 5},
        {"region touching both", {"X...O", ".....", ".....", ".....", "....."}, 1, 1},
    };
    for (const Case& c : cases) {
        GoGame game(int(c.rows.size()), 6.5);
        for (int y = 0; y < int(c.rows.size()); ++y)
            for (int x = 0; x < int(c.rows[y].size()); ++x)
                if (c.rows[y][x] != '.')
                    game.setupStone(x, y, c.rows[y][x] == 'X' ? Stone::black : Stone::white);
        const ScoreResult s = game.score();
        EXPECT_EQ(s.black, c.black) << c.name;
        EXPECT_EQ(s.white, c.white) << c.name;
        EXPECT_EQ(s.komi, 6.5) << c.name;
    }
}

// Undo must give back exactly the position that replaying the shorter record gives, on a
// board whose point count is not a multiple of the snapshot's packing and on a full one.
TEST(GoGame, UndoMatchesAReplayOfTheShorterRecord)
{
    for (const int size : {7, 19}) {
        SCOPED_TRACE(size);
        std::uint32_t seed = 99;
        // The product wraps modulo 2^32, and the shift drops the low 8 bits, the least random ones
        // in such a generator. The fixed seed repeats the same draws on each run.
        auto rnd = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
        GoGame game(size, 7.5);
        for (int step = 0; step < 3000; ++step) {
            if (step % 13 == 12 && game.canUndo()) {
                const int back = int(rnd() % 4) + 1;
                for (int k = 0; k < back && game.undo(); ++k) {
                }
                GoGame replay(size, 7.5);
                // The record left after the undos must also be legal from an empty board: a move
                // refused here fails the test.
                for (const Move& m : game.moves()) {
                    if (m.point)
                        ASSERT_TRUE(replay.playMove(m.point->x, m.point->y).ok);
                    else
                        replay.pass();
                }
                ASSERT_EQ(game.board(), replay.board()) << "step " << step;
                ASSERT_EQ(game.toPlay(), replay.toPlay());
                ASSERT_EQ(game.consecutivePasses(), replay.consecutivePasses());
                continue;
            }
            // A finished game ignores passes, so one undo reopens it. Otherwise about one step in
            // 40 passes and the rest try a random point; the result is not read, so a refused
            // point just uses up the step.
            if (game.isOver() || rnd() % 40 == 0)
                game.isOver() ? (void)game.undo() : game.pass();
            else
                game.playMove(int(rnd() % unsigned(size)), int(rnd() % unsigned(size)));
        }
    }
}
