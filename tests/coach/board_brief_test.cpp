/*
 * Pins the wording and the numbers of the brief that BoardBrief makes from a board and an
 * ownership map. Map values run from the black side, so a positive value favours Black and a white
 * group's own mean is the negated one. The first tests fix the pieces the brief rests on: zones,
 * coordinates, status bands and the collecting of groups. The later ones compare finished texts,
 * where a changed band, order or rounding shows up as a different sentence. One mixed position and
 * its map serve several tests, so a stone or value changed there moves the expectations of all of
 * them.
 */
#include "coach/board_brief.h"
#include "support/board_diagram.h"
#include "support/fact_fixtures.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kavarin;
using kavarin::testing::boardFromRows;
using kavarin::testing::ownership;

namespace {

// Seven groups of every urgency on 9 lines, with the map that gives them their status.
const std::vector<std::string> kMixedRows = {
    "XX.....OO",  //
    "X.......O",  //
    ".........",  //
    ".........",  //
    "OX..X....",  //
    "OX.......",  //
    ".........",  //
    "...OOO...",  //
    "...XXX...",  //
};

// The values suit the stones of kMixedRows and are keyed by column, then row from the top. They
// carry the sign of the side that gets the point: white stones at -0.8 are settled, while the
// black stone at -0.7 is dead.
OwnershipMap mixedMap()
{
    return ownership(9, {
                            {{0, 0}, 0.9}, {{1, 0}, 0.9}, {{0, 1}, 0.9},     // black, settled, 3 liberties
                            {{7, 0}, -0.4}, {{8, 0}, -0.4}, {{8, 1}, -0.4},  // white, fairly settled
                            {{4, 4}, -0.7},                                  // black, dead
                            {{0, 4}, -0.8}, {{0, 5}, -0.8},                  // white, settled, 2 liberties
                            {{1, 4}, 0.1}, {{1, 5}, 0.1},                    // black, contested
                            {{3, 7}, 0.0}, {{4, 7}, 0.0}, {{5, 7}, 0.0},     // white, contested
                            {{3, 8}, -0.5}, {{4, 8}, -0.5}, {{5, 8}, -0.5},  // black, in danger
                        });
}

}  // namespace

// A zone index is three times the row band plus the column band, so (5, 6) on 9 lines is column
// band 1 and row band 2, hence 7. The corner bands are 3 wide on 9 lines, 5 on 13 and on 18, and 7
// on 19, with the middle taking what is left. The cases sit on both sides of these borders.
TEST(BoardBrief, ZoneBandsFollowTheBoardSize)
{
    const struct {
        int x, y, size, zone;
    } cases[] = {
        {2, 2, 9, 0},   {3, 3, 9, 4},   {5, 6, 9, 7},    {6, 6, 9, 8},   {8, 0, 9, 2},
        {4, 4, 13, 0},  {5, 5, 13, 4},  {7, 7, 13, 4},   {8, 8, 13, 8},  {12, 0, 13, 2},
        {4, 0, 18, 0},  {5, 0, 18, 1},  {12, 0, 18, 1},  {13, 0, 18, 2},
        {6, 6, 19, 0},  {7, 7, 19, 4},  {11, 11, 19, 4}, {12, 12, 19, 8}, {12, 0, 19, 2}, {0, 12, 19, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoardBrief::zoneIndex(c.x, c.y, c.size), c.zone) << c.x << "," << c.y << " on " << c.size;
    // The names are looked up by the same index, so their order must stay row by row from the top
    // left.
    EXPECT_EQ(BoardBrief::zoneNames[0], QStringLiteral("左上角"));
    EXPECT_EQ(BoardBrief::zoneNames[4], QStringLiteral("中腹"));
    EXPECT_EQ(BoardBrief::zoneNames[8], QStringLiteral("右下角"));
}

TEST(BoardBrief, LinesAndCoordinates)
{
    // A line is counted from the nearest edge, starting at 1: (3, 15) on 19 lines is 3 steps from
    // the left and from the bottom, which makes it the 4th line.
    EXPECT_EQ(BoardBrief::lineOf(0, 0, 19), 1);
    EXPECT_EQ(BoardBrief::lineOf(18, 18, 19), 1);
    EXPECT_EQ(BoardBrief::lineOf(3, 15, 19), 4);
    EXPECT_EQ(BoardBrief::lineOf(9, 9, 19), 10);
    // Column letters skip I, so x = 8 is J. Rows count from the bottom while y counts from the
    // top, so y = 5 on 9 lines gives 9 - 5 = 4.
    EXPECT_EQ(BoardBrief::gtpCoord(8, 0, 19), QStringLiteral("J19"));
    EXPECT_EQ(BoardBrief::gtpCoord(0, 18, 19), QStringLiteral("A1"));
    EXPECT_EQ(BoardBrief::gtpCoord(3, 5, 9), QStringLiteral("D4"));
    EXPECT_EQ(BoardBrief::gtpCoord(19, 0, 21), QStringLiteral("?21"));
}

// Each edge belongs to the better band: 0.6 is still settled, 0.3 fairly settled, -0.3 contested
// and -0.6 in danger. The values are means from the owner's side, and a higher rank means a worse
// state.
TEST(BoardBrief, StatusBandsAtTheirEdges)
{
    const struct {
        double mine;
        int rank;
        const char16_t* status;
    } cases[] = {
        {1.0, 0, u"安定"},   {0.6, 0, u"安定"},           {0.59, 1, u"基本安定"},
        {0.3, 1, u"基本安定"}, {0.29, 2, u"未定，正在争"}, {-0.3, 2, u"未定，正在争"},
        {-0.31, 3, u"危险，引擎判归对方"}, {-0.6, 3, u"危险，引擎判归对方"}, {-0.61, 4, u"基本已死"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GroupInfo::rankOf(c.mine), c.rank) << c.mine;
        EXPECT_EQ(GroupInfo::statusOf(c.mine), QString::fromUtf16(c.status)) << c.mine;
    }
}

TEST(BoardBrief, CollectsGroupsInReadingOrderWithOwnersMeans)
{
    const GoBoard board = boardFromRows(kMixedRows);
    const std::vector<GroupInfo> groups = BoardBrief::collectGroups(board, 9, mixedMap());
    // Groups come in the order in which a scan by rows from the top meets their first stone; the
    // indices used below depend on that.
    ASSERT_EQ(groups.size(), 7u);
    EXPECT_EQ(groups[0].color, Stone::black);
    EXPECT_EQ(groups[0].size, 3);
    EXPECT_EQ(groups[0].liberties, 3);
    EXPECT_EQ(groups[0].anchor, QStringLiteral("A9"));
    EXPECT_EQ(groups[0].stones.front(), (Point{0, 0}));
    // The anchor need not be the first stone met: this group starts at H9 but is named after J9.
    EXPECT_EQ(groups[1].label(), QStringLiteral("白 J9 一带"));
    ASSERT_TRUE(groups[1].meanOwnership.has_value());
    // The stored mean keeps Black's sign; only status() and meanMine() turn it to the owner's
    // side.
    EXPECT_DOUBLE_EQ(*groups[1].meanOwnership, -0.4);
    EXPECT_EQ(groups[1].status(), QStringLiteral("基本安定"));  // white's own side: +0.4
    EXPECT_DOUBLE_EQ(groups[1].meanMine(mixedMap(), 9), 0.4);

    // A map that stops before a group's stones leaves it without a mean.
    const OwnershipMap shortMap(size_t(7 * 9), 0.0);
    // 7 * 9 values cover rows 0 to 6, and the last two groups stand on rows 7 and 8. Without a
    // mean the status falls back on liberties, so 2 of them still give a warning and 5 give no
    // text, while meanMine() answers 0.
    const std::vector<GroupInfo> partial = BoardBrief::collectGroups(board, 9, shortMap);
    const GroupInfo& roomy = partial[5];   // white on the 2nd line, 5 liberties
    const GroupInfo& cramped = partial[6];  // black on the edge, 2 liberties
    EXPECT_FALSE(roomy.meanOwnership.has_value());
    EXPECT_EQ(roomy.status(), QString());
    EXPECT_EQ(cramped.status(), QStringLiteral("气紧"));
    EXPECT_DOUBLE_EQ(cramped.meanMine(shortMap, 9), 0.0);
}

TEST(BoardBrief, BuildListsUrgentGroupsFirst)
{
    // Two liberties lift the settled white group at A4 above the contested ones. Of those, D2 with
    // 3 stones comes before B4 with 2. The closing count is what remains of the 7 groups after the
    // 5 listed.
    const GoBoard board = boardFromRows(kMixedRows);
    // Urgency order, then size; a settled group with 2 liberties is listed, settled groups
    // with 3 are not.
    EXPECT_EQ(BoardBrief::build(board, 9, mixedMap()),
              QStringLiteral("【需要留意的棋块】\n"
                             "  黑 E5 一带 1 子，4 口气，基本已死\n"
                             "  黑 D1 一带 3 子，2 口气，危险，引擎判归对方\n"
                             "  白 A4 一带 2 子，2 口气，安定\n"
                             "  白 D2 一带 3 子，5 口气，未定，正在争\n"
                             "  黑 B4 一带 2 子，4 口气，未定，正在争\n"
                             "  其余 2 块态势平稳，无需特别关注。\n"));
    // Without values only the liberties speak.
    EXPECT_EQ(BoardBrief::build(board, 9, {}),
              QStringLiteral("【需要留意的棋块】\n"
                             "  黑 D1 一带 3 子，2 口气，气紧\n"
                             "  白 A4 一带 2 子，2 口气，气紧\n"
                             "  其余 5 块态势平稳，无需特别关注。\n"));
}

TEST(BoardBrief, BuildOfCalmAndEmptyBoards)
{
    const GoBoard calm = boardFromRows({"XX.....OO", "X.......O", ".........", ".........", ".........",
                                        ".........", ".........", ".........", "........."});
    // With no group to list, the heading itself changes and the total is given instead of a
    // remainder. An empty board has a sentence of its own, apart from the calm one.
    EXPECT_EQ(BoardBrief::build(calm, 9, mixedMap()),
              QStringLiteral("【棋块状况】盘上 2 块棋都还算安稳，没有明显告急的。\n"));
    EXPECT_EQ(BoardBrief::build(GoBoard(9), 9, {}), QStringLiteral("盘面还是空的。\n"));
}

TEST(BoardBrief, BuildListsAtMostTenGroups)
{
    // 15 lone stones: 12 dead, 3 settled in open space.
    GoBoard board(9);
    std::vector<std::pair<Point, double>> values;
    int placed = 0;
    // Stones on every second point never touch, so each one is a group by itself.
    for (int y = 0; y < 9; y += 2) {
        for (int x = 0; x < 9 && placed < 15; x += 2, ++placed) {
            board.setStone(x, y, Stone::black);
            const bool calm = (x == 2 && y == 2) || (x == 4 && y == 4) || (x == 6 && y == 6);
            values.push_back({{x, y}, calm ? 0.9 : -0.7});
        }
    }
    const QStringList lines = BoardBrief::build(board, 9, ownership(9, values)).split(u'\n');
    ASSERT_EQ(lines.size(), 13);  // heading, 10 groups, the rest, and the empty tail
    EXPECT_EQ(lines[0], QStringLiteral("【需要留意的棋块】"));
    EXPECT_TRUE(lines[10].endsWith(QStringLiteral("基本已死")));
    // The remainder is taken from all the groups, 15 - 10 = 5, so it also covers groups that only
    // the limit of ten kept out.
    EXPECT_EQ(lines[11], QStringLiteral("  其余 5 块态势平稳，无需特别关注。"));
}

// A zone's figure is the sum of its values; it is named from a size of 2 upwards and rounded
// afterwards. Halves round away from zero on both sides, so 2.5 reads as 3 for Black and -2.5 as 3
// for White. Values of 0.5 and 1 add up exactly in binary, which keeps the cases at 2 and 2.5 on
// their edge.
TEST(BoardBrief, ZoneOverview)
{
    const OwnershipMap map = ownership(9, {
                                              // top left: 9 points of black
                                              {{0, 0}, 1}, {{1, 0}, 1}, {{2, 0}, 1}, {{0, 1}, 1}, {{1, 1}, 1},
                                              {{2, 1}, 1}, {{0, 2}, 1}, {{1, 2}, 1}, {{2, 2}, 1},
                                              // top: 2.5, a half that rounds up
                                              {{3, 0}, 1}, {{4, 0}, 1}, {{5, 0}, 0.5},
                                              // top right: exactly 2
                                              {{6, 0}, 0.5}, {{7, 0}, 0.5}, {{8, 0}, 0.5}, {{6, 1}, 0.5},
                                              // centre: 1.99, too little
                                              {{3, 3}, 1}, {{4, 4}, 0.99},
                                              // bottom right: -2.5
                                              {{6, 6}, -0.5}, {{7, 6}, -0.5}, {{8, 6}, -0.5}, {{6, 7}, -0.5},
                                              {{7, 7}, -0.5},
                                          });
    EXPECT_EQ(BoardBrief::zoneOverview(map, 9),
              QStringLiteral("【分区形势】左上角黑约 9 目，上边黑约 3 目，右上角黑约 2 目，右下角白约 3 目。"));
    EXPECT_EQ(BoardBrief::zoneOverview(ownership(9, {{{4, 4}, 1.99}}), 9),
              QStringLiteral("【分区形势】各处都还没分出明显的实地。"));
    // An empty map is accepted and reads like a board without clear territory.
    EXPECT_EQ(BoardBrief::zoneOverview({}, 9), QStringLiteral("【分区形势】各处都还没分出明显的实地。"));
}
