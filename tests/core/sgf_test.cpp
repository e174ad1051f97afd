/*
 * Checks SGF writing and reading, komi normalisation and the decoding of raw bytes. Writer tests
 * compare whole texts or fragments, and some parse the text again to see that moves, set-up or
 * result survive. Reader tests feed literal texts, some of which must end in an SgfException with
 * a known message, and generated trees that carry their own expected main line.
 */
#include "core/sgf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace kavarin;

namespace {

std::vector<Move> movesOf(std::initializer_list<std::pair<Stone, std::optional<Point>>> list)
{
    std::vector<Move> out;
    for (auto [stone, point] : list)
        out.push_back(Move{stone, point, {}});
    return out;
}

// Drops what the text does not carry, so that moves given to the writer can be compared with those
// read back.
std::vector<SgfMove> sgfMovesOf(const std::vector<Move>& moves)
{
    std::vector<SgfMove> out;
    for (const Move& m : moves)
        out.push_back(SgfMove{m.stone, m.point});
    return out;
}

}  // namespace

TEST(SgfWriter, ExactText)
{
    // Coordinates are written x first, as letters from a: (15,3) becomes pd, (3,15) becomes dp,
    // and the missing point an empty value.
    const std::vector<Move> moves =
        movesOf({{Stone::black, Point{15, 3}}, {Stone::white, Point{3, 15}}, {Stone::black, std::nullopt}});
    const std::vector<SetupStone> setup = {{Stone::black, {3, 3}}};
    EXPECT_EQ(toSgf(QStringLiteral("黑方"), QStringLiteral("白方"), 19, 7.5, setup, moves),
              QStringLiteral("(;GM[1]FF[4]CA[UTF-8]AP[Kavarin]RU[Chinese]SZ[19]KM[7.5]PB[黑方]PW[白方]"
                             "AB[dd];B[pd];W[dp];B[])"));

    // White is given first, yet AB comes out before AW, so the stones are grouped by colour. The
    // time of day is left out; at 23:59, even a small shift forward would show as the next date.
    const QString withAll = toSgf(QStringLiteral("a"), QStringLiteral("b"), 9, 6, {{Stone::white, {0, 0}}, {Stone::black, {8, 8}}}, {},
                                  {.date = QDateTime(QDate(2026, 3, 9), QTime(23, 59)), .result = QStringLiteral("W+R")});
    EXPECT_EQ(withAll, QStringLiteral("(;GM[1]FF[4]CA[UTF-8]AP[Kavarin]RU[Chinese]SZ[9]KM[6.0]PB[a]PW[b]"
                                      "RE[W+R]DT[2026-03-09]AB[ii]AW[aa])"));
    // An empty result is not written.
    EXPECT_FALSE(toSgf("a", "b", 9, 7.5, {}, {}, {.result = QString()}).contains(u"RE["));
}

TEST(SgfWriter, KomiIsTheShortestDecimalWithAFraction)
{
    const std::vector<std::pair<double, const char*>> cases = {
        {7.5, "KM[7.5]"}, {6, "KM[6.0]"}, {0, "KM[0.0]"}, {-3.5, "KM[-3.5]"}, {150, "KM[150.0]"}, {0.1, "KM[0.1]"}};
    for (auto [komi, text] : cases)
        EXPECT_TRUE(toSgf("a", "b", 19, komi, {}, {}).contains(QString::fromLatin1(text))) << komi;
}

TEST(SgfWriter, NamesWithBracketsAndBackslashesRoundTrip)
{
    const std::vector<Move> moves =
        movesOf({{Stone::black, Point{2, 2}}, {Stone::white, Point{6, 6}}, {Stone::black, Point{2, 6}}});
    const QString text = toSgf(QStringLiteral("a]b\\c"), QStringLiteral("棋友]"), 9, 7.5, {}, moves,
                               {.result = QStringLiteral("B+]")});
    EXPECT_TRUE(text.contains(QStringLiteral("PB[a\\]b\\\\c]")));
    EXPECT_TRUE(text.contains(QStringLiteral("PW[棋友\\]]")));
    // The names put escaped brackets in front of the moves. A reader that ended a value at one of
    // them would lose its place, so the move list tests the escaping too.
    const SgfGame game = parseSgf(text);
    EXPECT_EQ(game.size, 9);
    EXPECT_EQ(game.moves, sgfMovesOf(moves));
    EXPECT_EQ(game.result, QStringLiteral("B+]"));
}

TEST(SgfWriter, SideToMoveOfASetupRoundTrips)
{
    const std::vector<SetupStone> setup = {{Stone::black, {2, 2}}, {Stone::white, {6, 6}}};
    const QString white = toSgf("a", "b", 9, 7.5, setup, {}, {.firstToPlay = Stone::white});
    EXPECT_TRUE(white.endsWith(QStringLiteral("AB[cc]AW[gg]PL[W])")));
    EXPECT_EQ(parseSgf(white).playerToMove, Stone::white);
    EXPECT_EQ(parseSgf(white).setupStones, setup);

    // Black to move, or no set-up: the text stays exactly as without the option.
    EXPECT_EQ(toSgf("a", "b", 9, 7.5, setup, {}, {.firstToPlay = Stone::black}), toSgf("a", "b", 9, 7.5, setup, {}));
    EXPECT_EQ(toSgf("a", "b", 9, 7.5, {}, {}, {.firstToPlay = Stone::white}), toSgf("a", "b", 9, 7.5, {}, {}));
    EXPECT_FALSE(parseSgf(toSgf("a", "b", 9, 7.5, {}, {})).playerToMove.has_value());
    EXPECT_EQ(parseSgf(u"(;SZ[9]PL[b])").playerToMove, Stone::black);
}

TEST(SgfReader, MainLineOnly)
{
    // The first variation is followed at the fork, so white's dp is dropped. Its comment holds an
    // escaped bracket and bare parentheses, which must not count as structure, and the second
    // game, with SZ[9], leaves the size at 13.
    const SgfGame game = parseSgf(u"(;SZ[13]KM[6.5];B[dd](;W[pp];B[aa])(;W[dp]C[a\\])(]))(;SZ[9];B[aa])");
    EXPECT_EQ(game.size, 13);
    EXPECT_EQ(game.komi, 6.5);
    const std::vector<SgfMove> expected = {{Stone::black, Point{3, 3}}, {Stone::white, std::nullopt}, {Stone::black, Point{0, 0}}};
    // pp is off a 13-line board, so it reads as a pass.
    EXPECT_EQ(game.moves, expected);

    const SgfGame nineteen = parseSgf(u"(;SZ[19]KM[6.5];B[dd](;W[pp])(;W[dp]))");
    const std::vector<SgfMove> expected19 = {{Stone::black, Point{3, 3}}, {Stone::white, Point{15, 15}}};
    EXPECT_EQ(nineteen.moves, expected19);

    // A ")" in a value of a side variation does not close it: what follows is no main line.
    const SgfGame smiley = parseSgf(u"(;SZ[9];B[aa](;W[bb])(;W[cc]C[:)];B[dd]))");
    EXPECT_EQ(smiley.moves, (std::vector<SgfMove>{{Stone::black, Point{0, 0}}, {Stone::white, Point{1, 1}}}));
}

namespace {

// A random game tree, written as SGF with comments full of brackets, parentheses and
// escapes, and its main line: the first variation at every fork.
struct RandomTree {
    explicit RandomTree(unsigned seed) : rng(seed) { text = QStringLiteral("(;SZ[9]") + sequence(0) + u')'; }

    // Writes one to three nodes and then up to three variations in parentheses, each by a
    // recursive call. Moves go into mainLine as their nodes are written, so that list has the
    // order of the text.
    QString sequence(int depth)
    {
        QString out;
        const int nodes = pick(1, 3);
        for (int i = 0; i < nodes; ++i) {
            const Stone stone = pick(0, 1) ? Stone::black : Stone::white;
            const Point point{pick(0, 8), pick(0, 8)};
            if (collecting)
                mainLine.push_back({stone, point});
            out += u';';
            if (pick(0, 1))
                out += QStringLiteral("C[") + comment() + u']';
            out += stone == Stone::black ? u'B' : u'W';
            out += u'[';
            out += QChar(u'a' + point.x);
            out += QChar(u'a' + point.y);
            out += u']';
            if (pick(0, 2) == 0)
                out += QStringLiteral("C[") + comment() + u']';
        }
        const int variations = depth < 3 ? pick(0, 3) : 0;
        const bool wasCollecting = collecting;
        for (int v = 0; v < variations; ++v) {
            // A branch is on the main line only if it comes first and its parent is on it as well.
            // The first child of a second variation sees wasCollecting false and adds nothing.
            collecting = wasCollecting && v == 0;
            out += u'(';
            out += sequence(depth + 1);
            out += u')';
        }
        collecting = wasCollecting;
        return out;
    }

    QString comment()
    {
        // Closing brackets are escaped here and other backslashes come in pairs, so the pieces can
        // be joined in any order without ending the value early. An opening bracket needs no
        // escape inside a value.
        static const QString pieces[] = {QStringLiteral("("),     QStringLiteral(")"),    QStringLiteral("\\]"),
                                         QStringLiteral("\\\\"),  QStringLiteral(";"),    QStringLiteral("B[aa\\]"),
                                         QStringLiteral("好棋"),  QStringLiteral(" ("), QStringLiteral("(;W[bb\\]")};
        QString out;
        for (int n = pick(0, 5); n > 0; --n)
            out += pieces[pick(0, int(std::size(pieces)) - 1)];
        return out;
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

    std::mt19937 rng;
    bool collecting = true;
    std::vector<SgfMove> mainLine;
    QString text;
};

}  // namespace

TEST(SgfReader, MainLineOfRandomTrees)
{
    // A failure prints the tree's text, since the seed alone may not bring it back elsewhere: the
    // standard fixes the output of mt19937 but not that of uniform_int_distribution.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const RandomTree tree(seed);
        const SgfGame game = parseSgf(tree.text);
        ASSERT_EQ(game.moves, tree.mainLine) << tree.text.toStdString();
    }
}

TEST(SgfReader, PropertiesAndValues)
{
    struct Case {
        const char* name;
        const char16_t* text;
        int size;
        double komi;
        std::vector<SgfMove> moves;
        std::vector<SetupStone> setup;
        std::optional<QString> result;
    };
    // Without SZ and KM, 19 and 7.5 are expected. A 9-line board has the letters a to i, so jj is
    // a pass, like tt, the empty value and the upper-case DD. Of 13:19 the first number counts. In
    // a third node AB[cc] is ignored but B[dd] is played. Within one node a repeated B keeps the
    // last value, and black goes before white whatever the order in the text.
    const std::vector<Case> cases = {
        {"junk and BOM before the tree", u"\uFEFFjunk(;SZ[9];B[aa])", 9, 7.5, {{Stone::black, Point{0, 0}}}, {}, std::nullopt},
        {"passes", u"(;SZ[9];B[tt];W[];B[DD];W[jj])", 9, 7.5,
         {{Stone::black, std::nullopt}, {Stone::white, std::nullopt}, {Stone::black, std::nullopt}, {Stone::white, std::nullopt}},
         {}, std::nullopt},
        {"long property names", u"(;SZ[9]AddBlack[dd]AddWhite[ee])", 9, 7.5, {}, {{Stone::black, {3, 3}}, {Stone::white, {4, 4}}}, std::nullopt},
        {"compressed lists skipped", u"(;AB[aa:cc][dd]AW[ee])", 19, 7.5, {}, {{Stone::black, {3, 3}}, {Stone::white, {4, 4}}}, std::nullopt},
        {"set-up from the first two nodes", u"(;AB[aa];AW[bb];AB[cc]B[dd])", 19, 7.5, {{Stone::black, Point{3, 3}}},
         {{Stone::black, {0, 0}}, {Stone::white, {1, 1}}}, std::nullopt},
        {"whitespace between values", u"(;SZ [ 13 ]\n AB [aa]\n[bb];B [cc])", 13, 7.5, {{Stone::black, Point{2, 2}}},
         {{Stone::black, {0, 0}}, {Stone::black, {1, 1}}}, std::nullopt},
        {"rectangular size and unreadable komi", u"(;SZ[13:19]KM[abc]RE[  B+3.5 ])", 13, 7.5, {}, {}, QStringLiteral("B+3.5")},
        {"empty result", u"(;RE[  ]KM[375])", 19, 7.5, {}, {}, std::nullopt},
        {"unreadable size", u"(;SZ[big])", 19, 7.5, {}, {}, std::nullopt},
        {"B before W in one node, a repeat replaces", u"(;W[bb]B[aa]B[cc])", 19, 7.5,
         {{Stone::black, Point{2, 2}}, {Stone::white, Point{1, 1}}}, {}, std::nullopt},
        {"property before any node", u"(SZ[9]B[aa])", 9, 7.5, {{Stone::black, Point{0, 0}}}, {}, std::nullopt},
        {"escaped characters", u"(;C[x\\]y]RE[W\\+R])", 19, 7.5, {}, {}, QStringLiteral("W+R")},
    };
    for (const Case& c : cases) {
        const SgfGame game = parseSgf(QStringView(c.text));
        EXPECT_EQ(game.size, c.size) << c.name;
        EXPECT_EQ(game.komi, c.komi) << c.name;
        EXPECT_EQ(game.moves, c.moves) << c.name;
        EXPECT_EQ(game.setupStones, c.setup) << c.name;
        EXPECT_EQ(game.result, c.result) << c.name;
    }
}

// A truncated record is read as far as it goes: an open value takes the rest of the text.
TEST(SgfReader, UnterminatedValuesNeverReadPastTheEnd)
{
    struct Case {
        const char16_t* text;
        std::vector<SgfMove> moves;
        std::optional<QString> result;
    };
    // The lone backslash that ends the second text spoils the point, so white's move reads as a
    // pass. In the fifth the cut falls in a side variation and the main line is unaffected.
    const std::vector<Case> cases = {
        {u"(;B[dd", {{Stone::black, Point{3, 3}}}, std::nullopt},
        {u"(;B[aa];W[bb\\", {{Stone::black, Point{0, 0}}, {Stone::white, std::nullopt}}, std::nullopt},
        {u"(;RE[B+R", {}, QStringLiteral("B+R")},
        {u"(;B[aa](;W[bb", {{Stone::black, Point{0, 0}}, {Stone::white, Point{1, 1}}}, std::nullopt},
        {u"(;B[aa](;W[bb])(;C[x", {{Stone::black, Point{0, 0}}, {Stone::white, Point{1, 1}}}, std::nullopt},
        {u"(;", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const SgfGame game = parseSgf(QStringView(c.text));
        EXPECT_EQ(game.moves, c.moves) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(game.result, c.result) << QString::fromUtf16(c.text).toStdString();
    }
    // Cut right after a "[": nothing says what the value held, so the read fails.
    for (const char16_t* text : {u"(;GM[1]SZ[9];B[", u"(;B[aa]C[", u"(;B[aa](;W[bb])(;C[", u"(;SZ[9]AB[aa]["}) {
        try {
            parseSgf(QStringView(text));
            ADD_FAILURE() << "read " << QString::fromUtf16(text).toStdString();
        } catch (const SgfException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("棋谱不完整：文本在“[”之后就结束了"));
        }
    }
}

// A text with no game in it is refused, never read as an empty game that would replace the
// one on the board; the smallest tree is still a game.
TEST(SgfReader, TextWithoutAGameTreeIsRefused)
{
    for (const char16_t* text : {u"", u"hello world", u"no parenthesis", u"(", u"hello (world)", u"  ( \n ) ;B[aa]"}) {
        // A parenthesis is not enough, and a node after the closing one does not count. A missing
        // ";" alone is no ground for refusal: (SZ[9]B[aa]) is read in the property test above.
        try {
            parseSgf(QStringView(text));
            ADD_FAILURE() << "read " << QString::fromUtf16(text).toStdString();
        } catch (const SgfException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("内容不是棋谱（没有找到以“(;”开头的对局）"));
        }
    }
    EXPECT_TRUE(parseSgf(u"(;)").moves.empty());
    EXPECT_EQ(parseSgf(u"x (\n;B[aa])").moves.size(), 1u);
}

TEST(SgfReader, BoardSizesThatCannotBePlayedAreRefused)
{
    for (const char16_t* text : {u"(;SZ[0])", u"(;SZ[1])", u"(;SZ[-3])", u"(;SZ[20])", u"(;SZ[500])", u"(;SZ[99999999999])"}) {
        // Numbers outside 2 to 19 are refused, even one too large for a 32-bit int, whereas
        // SZ[big], which is no number, falls back to 19.
        try {
            parseSgf(QStringView(text));
            ADD_FAILURE() << "accepted " << QString::fromUtf16(text).toStdString();
        } catch (const SgfException& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("棋盘大小"))) << e.message().toStdString();
        }
    }
    EXPECT_EQ(parseSgf(u"(;SZ[2])").size, 2);
    EXPECT_EQ(parseSgf(u"(;SZ[19])").size, 19);
}

TEST(SgfReader, NormalizeKomi)
{
    // The pairs fit these steps: large values are divided by 100, quarters are doubled, the rest
    // goes to the nearest half, and the size is capped at 150. So 375 gives 3.75 and then 7.5, 7.2
    // gives 7.0, and 200000 gives 2000 and then 150, while -99 stays as it is. Halves are exact in
    // binary, so EXPECT_EQ can compare them.
    const std::vector<std::pair<double, double>> cases = {
        {375, 7.5}, {6, 6}, {0.25, 0.5}, {1000, 10}, {3.75, 7.5}, {-0.25, -0.5}, {7.5, 7.5}, {7.3, 7.5},
        {7.2, 7.0}, {-6.75, -13.5}, {0.75, 1.5}, {200000, 150}, {-99, -99}, {-15000, -150}, {5.25, 10.5},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(normalizeKomi(in), out) << in;
    // Neither is a usable number, so both give the default; infinity is not capped at 150.
    EXPECT_EQ(normalizeKomi(std::numeric_limits<double>::quiet_NaN()), 7.5);
    EXPECT_EQ(normalizeKomi(std::numeric_limits<double>::infinity()), 7.5);
    EXPECT_EQ(parseSgf(u"(;KM[nan])").komi, 7.5);
    EXPECT_EQ(parseSgf(u"(;KM[inf])").komi, 7.5);
    EXPECT_EQ(parseSgf(u"(;KM[375])").komi, 7.5);
}

TEST(SgfReader, DecodeBytes)
{
    const QByteArray utf8 = QStringLiteral("(;PB[黑方])").toUtf8();
    EXPECT_EQ(decodeSgfBytes(utf8), QStringLiteral("(;PB[黑方])"));
    // "黑方" in GBK is not UTF-8: the moves survive, the name becomes replacement characters.
    const QByteArray gbk = QByteArray("(;PB[\xba\xda\xb7\xbd];B[aa])");
    // Undecodable bytes must not swallow the ASCII bracket after them, or the name would run on
    // and the move be lost.
    const QString text = decodeSgfBytes(gbk);
    EXPECT_TRUE(text.contains(QChar(0xFFFD)));
    EXPECT_EQ(parseSgf(text).moves.size(), 1u);
    // The length is given because the last byte is zero, where a C string would end. Three
    // characters out mean that ff fe was not taken as a UTF-16 byte order mark.
    EXPECT_EQ(decodeSgfBytes(QByteArray("\xff\xfe\x00", 3)).size(), 3);
}
