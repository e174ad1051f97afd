#include "coach/game_timeline.h"
#include "support/fact_fixtures.h"

#include <gtest/gtest.h>

using namespace kavarin;
using kavarin::testing::movesWith;
using kavarin::testing::ownership;

namespace {

void fill(OwnershipMap& map, std::initializer_list<Point> points, double value)
{
    for (Point p : points)
        map[size_t(p.y * 9 + p.x)] = value;
}

}  // namespace

TEST(GameTimeline, BuildTellsZoneAndGroupTurns)
{
    // Black C7-C6 (moves 1 and 3) weakens after white's E5 (move 42) and dies; three zones
    // change hands; an entry past the last move is stale.
    const std::vector<Move> moves = movesWith(50, {{1, {2, 2}}, {3, {2, 3}}, {42, {4, 4}}});
    const std::map<int, double> group = {{20, 0.9}, {41, 0.9}, {42, 0.1}, {43, 0.0}, {48, -0.4}, {50, -0.7}};
    GameTimeline::Timeline timeline;
    for (const auto& [k, mine] : group) {
        OwnershipMap map = ownership(9, {{{2, 2}, mine}, {{2, 3}, mine}});
        // White's E5 looks lost before it is played; those maps must not count for it.
        fill(map, {{4, 4}}, k < 42 ? 1.0 : -0.9);
        if (k >= 41)
            fill(map, {{6, 0}, {7, 0}, {8, 0}, {6, 1}, {7, 1}}, 1.0);  // top right +5 after move 20
        if (k >= 42)
            fill(map, {{3, 0}, {4, 0}, {5, 0}, {3, 1}, {4, 1}, {5, 1}}, 1.0);  // top +6 at move 42
        if (k == 43)
            fill(map, {{6, 6}, {7, 6}, {8, 6}, {6, 7}}, 1.0);  // bottom right: black 4 ...
        if (k >= 48)
            fill(map, {{6, 6}, {7, 6}, {8, 6}, {6, 7}, {7, 7}}, -1.0);  // ... then white 5
        if (k >= 43)
            fill(map, {{0, 6}, {1, 6}, {2, 6}, {0, 7}, {1, 7}, {2, 7}, {0, 8}}, 0.7);  // bottom left 4.9
        timeline[k] = map;
    }
    timeline[60] = ownership(9, {}, -1.0);

    EXPECT_EQ(GameTimeline::build(moves, timeline, 9, {}),
              QStringLiteral("【局势演变】（按每手之后的归属算，已分析到第 50 手）\n"
                             "  右下角：第 44~48 手之间白多了约 9 目（之前黑约 4 目 → 之后白约 5 目）\n"
                             "  上边：第 42 手（白 E5）黑多了约 6 目（之前黑约 0 目 → 之后黑约 6 目）\n"
                             "  黑 C7 一带 2 子：第 20 手时「安定」，第 42 手（白 E5）后转「未定，正在争」，"
                             "第 44~48 手之间后「危险，引擎判归对方」，现在「基本已死」\n"));

    // Exactly 5 is a turn, 4.9 is not; only the first two reach the text.
    const std::vector<QString> zones = GameTimeline::zoneTurns(moves, 9, timeline, {20, 41, 42, 43, 48, 50});
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_EQ(zones[2], QStringLiteral("右上角：第 21~41 手之间黑多了约 5 目（之前黑约 0 目 → 之后黑约 5 目）"));
}

TEST(GameTimeline, NeedsFourAnalysedMovesAndSomethingToTell)
{
    const std::vector<Move> moves = movesWith(10, {{1, {2, 2}}});
    GameTimeline::Timeline timeline;
    for (int k : {0, 4, 6, 8, 11})  // 0 and 11 lie outside the game
        timeline[k] = ownership(9, {{{2, 2}, k < 8 ? 0.9 : -0.9}});
    EXPECT_EQ(GameTimeline::build(moves, timeline, 9, {}), QString());
    timeline[10] = ownership(9, {{{2, 2}, -0.9}});
    EXPECT_NE(GameTimeline::build(moves, timeline, 9, {}), QString());
    // Four keys, but nothing crossed a band and no zone moved by 5.
    for (auto& [k, map] : timeline)
        map = ownership(9, {{{2, 2}, 0.9}});
    EXPECT_EQ(GameTimeline::build(moves, timeline, 9, {}), QString());
}

TEST(GameTimeline, GroupTurnsOrderAndSpans)
{
    // A9 goes from fairly settled straight to danger at white's pass (move 22); J1 falls
    // further, later, and comes first for its larger drop.
    const std::vector<Move> moves = movesWith(30, {{1, {0, 0}}, {3, {8, 8}}});
    const std::map<int, std::pair<double, double>> series = {
        {10, {0.5, 0.9}}, {21, {0.5, 0.9}}, {22, {-0.4, 0.9}}, {30, {-0.4, -0.5}}};
    GameTimeline::Timeline timeline;
    std::vector<int> keys;
    for (const auto& [k, v] : series) {
        timeline[k] = ownership(9, {{{0, 0}, v.first}, {{8, 8}, v.second}});
        keys.push_back(k);
    }
    const std::vector<QString> turns = GameTimeline::groupTurns(moves, 9, timeline, keys, {});
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0], QStringLiteral("黑 J1 一带 1 子：第 10 手时「安定」，第 23~30 手之间后转「危险，引擎判归对方」，"
                                       "现在「危险，引擎判归对方」"));
    EXPECT_EQ(turns[1], QStringLiteral("黑 A9 一带 1 子：第 10 手时「基本安定」，第 22 手（白 停一手）后转「危险，引擎判归对方」，"
                                       "现在「危险，引擎判归对方」"));
}

TEST(GameTimeline, StonesCountFromTheMoveThatPlacedThem)
{
    // Black captures white's A9 at move 3 and fills the point at move 31; the stale white
    // value there must not weigh on the black group before move 31.
    const std::vector<Move> moves = movesWith(40, {{1, {1, 0}}, {2, {0, 0}}, {3, {0, 1}}, {31, {0, 0}}});
    GameTimeline::Timeline timeline;
    for (int k : {10, 20, 30, 40}) {
        const double mine = k == 10 ? 0.9 : 0.2;
        timeline[k] = ownership(9, {{{1, 0}, mine}, {{0, 1}, mine}, {{0, 0}, k < 40 ? -1.0 : mine}});
    }
    EXPECT_EQ(GameTimeline::groupTurns(moves, 9, timeline, {10, 20, 30, 40}, {}),
              std::vector<QString>{QStringLiteral(
                  "黑 A9 一带 3 子：第 10 手时「安定」，第 11~20 手之间后转「未定，正在争」，现在「未定，正在争」")});
}

TEST(GameTimeline, SetUpStonesArePartOfThePosition)
{
    // A study position: the black pair was set up, the moves are all passes.
    const std::vector<SetupStone> setup = {{Stone::black, {4, 4}}, {Stone::black, {4, 5}}, {Stone::white, {0, 0}}};
    const std::vector<Move> moves = movesWith(8, {});
    GameTimeline::Timeline timeline;
    const std::map<int, double> mine = {{2, 0.9}, {4, 0.9}, {6, -0.1}, {8, -0.7}};
    for (const auto& [k, m] : mine)
        timeline[k] = ownership(9, {{{4, 4}, m}, {{4, 5}, m}, {{0, 0}, -1}});
    EXPECT_EQ(GameTimeline::build(moves, timeline, 9, setup),
              QStringLiteral("【局势演变】（按每手之后的归属算，已分析到第 8 手）\n"
                             "  黑 E4 一带 2 子：第 2 手时「安定」，第 5~6 手之间后转「未定，正在争」，"
                             "第 7~8 手之间后「基本已死」，现在「基本已死」\n"));
}

TEST(GameTimeline, AGroupsChangesAreToldInTheOrderTheyHappened)
{
    // Black C7 (move 1) as the analysed moves saw it; each case its own sequence of
    // own-side means, and the sentence that tells it: every step a change from the one told
    // before, in move order, up to the later of its first turn to contested and its first
    // turn into danger (what came after is what "现在" says).
    struct Case {
        const char* name;
        std::map<int, double> mine;
        QString sentence;
    };
    const Case cases[] = {
        {"into danger first, then settled, then contested again",
         {{20, 0.0}, {21, -0.4}, {24, 0.4}, {27, 0.1}, {30, 0.4}},
         "黑 C7 一带 1 子：第 20 手时「未定，正在争」，第 21 手（黑 停一手）后「危险，引擎判归对方」，"
         "第 22~24 手之间后转「基本安定」，第 25~27 手之间后转「未定，正在争」，现在「基本安定」"},
        {"contested, settled for a move, contested again",
         {{20, 0.0}, {21, 0.4}, {22, 0.1}, {24, 0.1}},
         "黑 C7 一带 1 子：第 20 手时「未定，正在争」，第 21 手（黑 停一手）后转「基本安定」，第 22 手（白 停一手）后转「未定，正在争」，"
         "现在「未定，正在争」"},
        {"safe, contested, lost, dead: the steps as they came",
         {{10, 0.9}, {12, 0.1}, {14, -0.4}, {16, -0.8}},
         "黑 C7 一带 1 子：第 10 手时「安定」，第 11~12 手之间后转「未定，正在争」，第 13~14 手之间后「危险，引擎判归对方」，"
         "现在「基本已死」"},
        {"back and forth: the first step, the count between and the last two",
         {{10, 0.9}, {11, 0.1}, {12, 0.9}, {13, 0.1}, {14, 0.9}, {15, 0.1}, {16, -0.4}, {18, -0.4}},
         "黑 C7 一带 1 子：第 10 手时「安定」，第 11 手（黑 停一手）后转「未定，正在争」，其间又变了 3 次，"
         "第 15 手（黑 停一手）后转「未定，正在争」，第 16 手（白 停一手）后「危险，引擎判归对方」，现在「危险，引擎判归对方」"},
    };
    const std::vector<Move> moves = movesWith(30, {{1, {2, 2}}});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameTimeline::Timeline timeline;
        std::vector<int> keys;
        for (const auto& [n, m] : k.mine) {
            timeline[n] = ownership(9, {{{2, 2}, m}});
            keys.push_back(n);
        }
        EXPECT_EQ(GameTimeline::groupTurns(moves, 9, timeline, keys, {}), std::vector<QString>{k.sentence});
    }
}
