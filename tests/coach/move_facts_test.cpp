/*
 * Checks the Chinese sentences and figures that MoveFacts produces for a move. The first tests
 * take the parts one at a time: continuation text, point names, zone differences, group changes
 * and the purpose of a move. The later ones check the full texts of describeMove and describeGap
 * on a shared two-stone position. The ownership maps are written by hand, positive for black and
 * negative for white, so each expected number can be worked out from the listed points.
 */
#include "engine/go_engine.h"
#include "coach/move_facts.h"
#include "support/board_diagram.h"
#include "support/fact_fixtures.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kavarin;
using kavarin::testing::boardFromRows;
using kavarin::testing::ownership;

namespace {

// Vertices are written as players read them, so inputs and expected texts use the same names. The
// column letters skip I: on 9 lines J9 is the point {8, 0}.
Point at(const char* vertex, int size) { return parseVertex(QString::fromLatin1(vertex), size); }

// A black stone at C7 and a white one at G3, before black plays F3.
GoBoard twoStones()
{
    return boardFromRows({".........", ".........", "..X......", ".........", ".........", ".........",
                          "......O..", ".........", "........."});
}

OwnershipMap twoStonesBefore()
{
    // Both groups stand at 0.9 for their own side; white's is written as -0.9. Points not listed
    // are 0.
    return ownership(9, {{{2, 2}, 0.9}, {{6, 6}, -0.9}});
}

}  // namespace

TEST(MoveFacts, PrincipalVariationText)
{
    // Seven moves, one more than the text shows, so the same list serves for the full length and
    // for the cut.
    const std::vector<Point> seven = {at("D4", 19), at("Q16", 19), at("C3", 19), at("R4", 19),
                                      at("D16", 19), at("Q3", 19), at("K10", 19)};
    // An empty continuation gives empty text, not a bare count of moves.
    EXPECT_EQ(MoveFacts::pvText({}, Stone::black, 19), QString());
    EXPECT_EQ(MoveFacts::pvText({at("D4", 19), at("Q16", 19)}, Stone::black, 19),
              QStringLiteral("黑 D4、白 Q16（前 2 手）"));
    // Exactly six moves are still a complete continuation, so the suffix carries no note of a cut.
    // The colours alternate from the one passed in, here white.
    EXPECT_EQ(MoveFacts::pvText({seven.begin(), seven.begin() + 6}, Stone::white, 19),
              QStringLiteral("白 D4、黑 Q16、白 C3、黑 R4、白 D16、黑 Q3（前 6 手）"));
    // The seventh move, K10, is dropped and the suffix says that more follows.
    EXPECT_EQ(MoveFacts::pvText(seven, Stone::black, 19),
              QStringLiteral("黑 D4、白 Q16、黑 C3、白 R4、黑 D16、白 Q3（前 6 手，后续略）"));
}

TEST(MoveFacts, PointDescriptions)
{
    // The line is the shorter distance to an edge, counted from 1. C16 is third from the left and
    // fourth from the top, so it lies on the third line. E15 is fifth both ways and still gets its
    // line; F14 is sixth both ways and gets only the zone.
    const struct {
        const char* vertex;
        const char16_t* text;
    } cases[] = {
        {"C16", u"左上角三线 C16"}, {"K10", u"中腹 K10"}, {"T1", u"右下角一线 T1"},
        {"E15", u"左上角五线 E15"}, {"F14", u"左上角 F14"}, {"K1", u"下边一线 K1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MoveFacts::describePoint(at(c.vertex, 19), 19), QString::fromUtf16(c.text)) << c.vertex;
}

TEST(MoveFacts, ZoneDeltasFromTheMoversSide)
{
    // The first map is neutral everywhere, so the values in the second are themselves the
    // differences.
    const OwnershipMap first = ownership(9, {});
    const OwnershipMap second = ownership(9, {
                                                 {{0, 0}, 0.5}, {{1, 0}, 0.5}, {{0, 1}, 0.5}, {{1, 1}, 0.5},  // +2
                                                 {{6, 0}, 1}, {{7, 0}, 1}, {{8, 0}, 1},                       // +3
                                                 {{3, 3}, -1}, {{4, 4}, -1}, {{5, 5}, -1},                   // -3
                                                 {{7, 7}, -1}, {{8, 8}, -0.99},                              // -1.99
                                             });
    const auto summary = [](const std::vector<ZoneDelta>& deltas) {
        // Zone index, name and value go into one string, so a single comparison covers the choice
        // of zones, their order and their sign.
        QStringList out;
        for (const ZoneDelta& d : deltas)
            out << QStringLiteral("%1 %2 %3").arg(d.zone).arg(d.name).arg(d.value);
        return out.join(u'|');
    };
    // Equal magnitudes keep zone order; exactly 2 counts, 1.99 does not.
    EXPECT_EQ(summary(MoveFacts::zoneDeltas(first, second, Stone::black, 9)),
              QStringLiteral("2 右上角 3|4 中腹 -3|0 左上角 2"));
    // For white only the signs turn. The order stays because zones are ranked by magnitude, not by
    // gain.
    EXPECT_EQ(summary(MoveFacts::zoneDeltas(first, second, Stone::white, 9)),
              QStringLiteral("2 右上角 -3|4 中腹 3|0 左上角 -2"));
    // Points past the end of either map are left out.
    const OwnershipMap topRowsOnly(second.begin(), second.begin() + 9);
    // Nine entries cover just the top row. The top right keeps its +3, which lies wholly in that
    // row; the top left keeps two of its four halves, +1, and falls below the limit of 2.
    EXPECT_EQ(summary(MoveFacts::zoneDeltas(first, topRowsOnly, Stone::black, 9)),
              QStringLiteral("2 右上角 3"));
}

TEST(MoveFacts, GroupChangesNeedABandChangeOrAThirdOfAPoint)
{
    const GoBoard board = boardFromRows({"X...X...X", ".........", ".........", ".........", "....O....",
                                         ".........", ".........", ".........", "........."});
    const OwnershipMap first = ownership(9, {{{0, 0}, 0.9}, {{4, 0}, 0.9}, {{8, 0}, 0.31}, {{4, 4}, -0.9}});
    // Top left: same band, 0.29 less; top: same band, 0.3 less; right corner: a band
    // lower by a hair; white centre: from settled to lost.
    const OwnershipMap second = ownership(9, {{{0, 0}, 0.61}, {{4, 0}, 0.6}, {{8, 0}, 0.29}, {{4, 4}, 0.7}});
    // The largest change comes first whatever its sign: 1.6 for E5, 0.3 for E9, 0.02 for J9. A9
    // changed by 0.29 within its band and is left out.
    const std::vector<GroupChange> changes = MoveFacts::groupChanges(board, 9, first, second);
    // An assertion, because the lines below index the list and must not run on a shorter one.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].group.label(), QStringLiteral("白 E5 一带"));
    EXPECT_EQ(changes[0].before, QStringLiteral("安定"));
    EXPECT_EQ(changes[0].after, QStringLiteral("基本已死"));
    // The delta is from the group's own side. The map at E5 goes from -0.9 to 0.7, which for white
    // is 0.9 down to -0.7.
    EXPECT_DOUBLE_EQ(changes[0].delta, -1.6);
    EXPECT_EQ(changes[1].group.anchor, QStringLiteral("E9"));
    EXPECT_EQ(changes[2].group.anchor, QStringLiteral("J9"));
    // A fall from 0.31 to 0.29 is tiny but crosses the edge of a band, and that alone is enough to
    // be listed.
    EXPECT_EQ(changes[2].before, QStringLiteral("基本安定"));
    EXPECT_EQ(changes[2].after, QStringLiteral("未定，正在争"));
}

TEST(MoveFacts, PurposeTakesTheFirstRuleThatApplies)
{
    // A white group at E5 and a black one at C7 on 9 lines; the before map sets each
    // group's own-side mean.
    const auto group = [](Stone colour, Point p) {
        GroupInfo g;
        g.color = colour;
        g.size = 1;
        g.liberties = 4;
        g.anchor = BoardBrief::gtpCoord(p, 9);
        g.stones = {p};
        return g;
    };
    const GroupInfo white = group(Stone::white, {4, 4});
    const GroupInfo black = group(Stone::black, {2, 2});
    const auto change = [](const GroupInfo& g, const char16_t* after, double delta) {
        // The earlier band stays empty in every case, so what a group was before can only come
        // from the before map.
        return GroupChange{g, QString(), QString::fromUtf16(after), delta};
    };
    const auto zone = [](int z, double v) { return ZoneDelta{z, BoardBrief::zoneNames[size_t(z)], v}; };
    const Point centre{4, 4};  // zone 4
    // Builds the map from each group's own-side value. centreRest fills the centre zone around E5
    // and so decides whose zone it was.
    const auto before = [](double whiteOwn, double blackOwn, double centreRest = 0) {
        OwnershipMap map = ownership(9, {{{2, 2}, blackOwn}}, 0);
        for (int y = 3; y <= 5; ++y)
            for (int x = 3; x <= 5; ++x)
                map[size_t(y * 9 + x)] = centreRest;
        // Must follow the loop, which also writes this point. The sign turns because the map is
        // positive for black.
        map[4 * 9 + 4] = -whiteOwn;
        return map;
    };

    // The rows sit close to the limits. A loss begins at -3.0 and wins over the capture in the
    // same row; -2.9 passes on to the attack. White at -0.5 before is captured, at -0.7 it was
    // already dead and is only attacked. An own group needs a gain of 0.15, as 0.14 falls through
    // to the zones. A zone gain of 3 counts, 2.9 does not. Move 150 is still opening or shape, 151
    // endgame.
    const struct {
        const char* name;
        OwnershipMap before;
        std::vector<GroupChange> changes;
        // Without a score the loss rule cannot apply, but the rules about groups still do.
        std::optional<double> delta;
        int moveNo;
        Stone colour;
        std::vector<ZoneDelta> zones;
        const char16_t* purpose;
    } cases[] = {
        {"loss names the first lowest zone", before(0, 0), {change(white, u"基本已死", -1)}, -3.0, 40, Stone::black,
         {zone(8, -2.5), zone(0, -4), zone(2, -4), zone(4, 5)}, u"这手亏了约 3 目，主要丢在左上角"},
        {"loss without a losing zone, half rounds up", before(0, 0), {}, -3.5, 40, Stone::black, {zone(4, 5)},
         u"这手亏了约 4 目"},
        {"just short of a loss", before(0.5, 0), {change(white, u"未定，正在争", -0.15)}, -2.9, 40, Stone::black, {},
         u"攻击白 E5 一带"},
        {"captured", before(-0.5, 0), {change(white, u"基本已死", -0.4)}, std::nullopt, 40, Stone::black, {},
         u"吃掉白 E5 一带"},
        {"already dead is attacked", before(-0.7, 0), {change(white, u"基本已死", -0.2)}, std::nullopt, 40,
         Stone::black, {}, u"攻击白 E5 一带"},
        {"own group gains little, own zone gains", before(0, 0), {change(black, u"安定", 0.14)}, 1.0, 40,
         Stone::black, {zone(4, 3)}, u"围住中腹的实地"},
        {"own group strengthened", before(0, 0), {change(white, u"安定", 0.5), change(black, u"安定", 0.15)}, 1.0,
         40, Stone::black, {}, u"补强黑 C7 一带"},
        {"own group brought to life", before(0, -0.5), {change(black, u"未定，正在争", 0.4)}, 1.0, 40,
         Stone::black, {}, u"做活黑 C7 一带"},
        {"into the opponent's zone", before(0, 0, -0.2), {}, 1.0, 40, Stone::black, {zone(4, 3)},
         u"打入或侵消对方的中腹"},
        {"white's view of the same zone", before(0, 0, -0.2), {}, 1.0, 40, Stone::white, {zone(4, 3)},
         u"围住中腹的实地"},
        {"a big point elsewhere", before(0, 0), {}, 1.0, 40, Stone::black, {zone(2, 3.5), zone(4, 2.5)},
         u"抢右上角的大场"},
        {"white attacks black", before(0, 0.9), {change(black, u"基本安定", -0.3)}, 1.0, 40, Stone::white, {},
         u"攻击黑 C7 一带"},
        {"quiet opening move", before(0, 0), {}, 0.2, 150, Stone::black, {zone(2, 2.9)}, u"布局或整形，归属变化不大"},
        {"quiet late move", before(0, 0), {}, 0.2, 151, Stone::black, {}, u"官子"},
    };
    for (const auto& c : cases) {
        // The move is at the centre in every row, so a gain in zone 4 is in the move's own zone
        // and one in zone 2 is elsewhere.
        EXPECT_EQ(MoveFacts::purposeOf(c.before, c.changes, c.delta, centre, c.moveNo, c.colour, 9, c.zones),
                  QString::fromUtf16(c.purpose))
            << c.name;
    }
}

TEST(MoveFacts, DescribeMoveWritesEveryNotableChange)
{
    // G3 rises from -0.9 to -0.2, which adds 0.7 to the two full points of the bottom right: 2.7,
    // written as 3. The top right ties with the top left at 2 but comes later in zone order, and
    // only three zones are told.
    const OwnershipMap after = ownership(9, {
                                                {{2, 2}, 0.9}, {{6, 6}, -0.2},              // G3 now contested
                                                {{5, 6}, 1}, {{4, 7}, 1}, {{5, 7}, 1},      // bottom +3
                                                {{7, 7}, 1}, {{8, 8}, 1},                   // bottom right +2.7
                                                {{0, 0}, 1}, {{1, 0}, 1},                   // top left +2
                                                {{7, 0}, 1}, {{8, 0}, 1},                   // top right +2, fourth
                                            });
    const Point move{5, 6};
    // The score of 4.6 is written as +5. White's group falls from 0.9 to 0.2 on its own side,
    // which gives both the change of band and the attack as purpose.
    EXPECT_EQ(MoveFacts::describeMove(after, twoStonesBefore(), twoStones(), 4.6, move, 30, Stone::black,
                                      9, QStringLiteral("候选 1：F3"), {move, {6, 5}}),
              QStringLiteral("【候选 1：F3】\n"
                             "落点：下边三线 F3\n"
                             "后续变化：黑 F3、白 G4（前 2 手）\n"
                             "这手之后：整体约 +5 目；下边己方约 +3 目；右下角己方约 +3 目；左上角己方约 +2 目；"
                             "白 G3 一带 1 子：安定 → 未定，正在争\n"
                             "作用：攻击白 G3 一带\n"));
}

TEST(MoveFacts, DescribeMoveWithMissingOrQuietMaps)
{
    const Point move{5, 6};
    // Without both maps only the header, the point and the continuation are known.
    EXPECT_EQ(MoveFacts::describeMove(std::nullopt, twoStonesBefore(), twoStones(), -5.0, move, 30,
                                      Stone::white, 9, QStringLiteral("实际这手：第 30 手 白 F3"), {move}),
              QStringLiteral("【实际这手：第 30 手 白 F3】\n落点：下边三线 F3\n后续变化：白 F3（前 1 手）\n"));
    // Now the other map is missing. An empty title and an empty continuation each drop their line
    // instead of leaving an empty one.
    EXPECT_EQ(MoveFacts::describeMove(twoStonesBefore(), std::nullopt, twoStones(), std::nullopt, move, 30,
                                      Stone::white, 9, QString()),
              QStringLiteral("落点：下边三线 F3\n"));
    // Nothing notable: no "这手之后" line, still a purpose.
    EXPECT_EQ(MoveFacts::describeMove(twoStonesBefore(), twoStonesBefore(), twoStones(), 0.4, move, 150,
                                      Stone::black, 9, QString()),
              QStringLiteral("落点：下边三线 F3\n作用：布局或整形，归属变化不大\n"));
    // Half a point rounds away from zero to 1 and is told, while the 0.4 above is not. The maps
    // are equal, so no zone or group joins the line.
    EXPECT_EQ(MoveFacts::describeMove(twoStonesBefore(), twoStonesBefore(), twoStones(), -0.5, move, 151,
                                      Stone::black, 9, QString()),
              QStringLiteral("落点：下边三线 F3\n这手之后：整体约 −1 目\n作用：官子\n"));
}

TEST(MoveFacts, DescribeGap)
{
    // Differences are the actual map minus the best one, seen by black. Bottom right: -0.7 at G3
    // and two points missing, -2.7, told as 3 fewer. Top: E9 and E8, 2 more.
    const OwnershipMap actual = ownership(9, {{{2, 2}, 0.9}, {{6, 6}, -0.9}, {{4, 0}, 1}, {{4, 1}, 1}});
    const OwnershipMap best = ownership(9, {{{2, 2}, 0.9}, {{6, 6}, -0.2}, {{7, 7}, 1}, {{8, 8}, 1}});
    // Shared by both calls below, which differ only in the clause about the score.
    const QString shortfall = QStringLiteral(
        "右下角少了约 3 目；上边反而多约 2 目；白 G3 一带 1 子：实际走后是「安定」，首选走后是「未定，正在争」\n");
    EXPECT_EQ(MoveFacts::describeGap(best, twoStones(), Stone::black, 9, actual, 3.5),
              QStringLiteral("实际这手比 AI 首选亏在：整体差约 4 目；") + shortfall);
    // A played move that scored better than the first choice is not told as a loss in points.
    EXPECT_EQ(MoveFacts::describeGap(best, twoStones(), Stone::black, 9, actual, -3.5),
              QStringLiteral("实际这手比 AI 首选亏在：") + shortfall);
    const QString same = QStringLiteral("实际这手与 AI 首选差别很小，可以算同样的选择。\n");
    // A gap of 0.4 with equal maps leaves nothing to tell, so one fixed sentence replaces the
    // list.
    EXPECT_EQ(MoveFacts::describeGap(actual, twoStones(), Stone::black, 9, actual, 0.4), same);
    // A better score for the played move adds no clause either, so the same sentence results.
    EXPECT_EQ(MoveFacts::describeGap(actual, twoStones(), Stone::black, 9, actual, -3.5), same);
}
