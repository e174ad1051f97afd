// Readers of KataGo's output, on lines that a real KataGo printed (data/) and on small
// hand-made lines for the edge cases.
#include "engine/katago_output.h"
#include "core/sgf.h"
#include "support/qt_printers.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kavarin;

namespace {

QString fixture(const char* name)
{
    QFile f(QStringLiteral(KATAGO_FIXTURES "/") + QLatin1String(name));
    // The failure is only recorded; the function goes on and returns an empty string, as nothing
    // can be read from an unopened file.
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return QString::fromUtf8(f.readAll()).trimmed();
}

// Makes a list of equal values parted by single spaces; 25 of them cover a board of 5 by 5, and 24
// are one short.
QString values(int count, const QString& value)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(value);
    return parts.join(u' ');
}

}  // namespace

TEST(KataGoOutput, RealDeepAnalysisLine)
{
    // "kata-analyze white interval 20 maxmoves 5 ownership true movesOwnership true rootInfo true"
    const QString line = fixture("deep_analysis_line.txt");
    const AnalysisReading reading = readAnalysisLine(line, 19);
    ASSERT_EQ(reading.candidates.size(), 5u);
    const MoveSuggestion& best = reading.candidates[0];
    EXPECT_EQ(best.point, parseVertex("D17", 19));
    EXPECT_EQ(best.order, 0);
    EXPECT_DOUBLE_EQ(best.winrate, 0.488245);
    EXPECT_DOUBLE_EQ(best.scoreLead, -0.208148);
    // The variation stops where the per-move ownership begins.
    EXPECT_EQ(best.pv.size(), 10u);
    EXPECT_EQ(best.pv.back(), parseVertex("R4", 19));
    for (const MoveSuggestion& s : reading.candidates) {
        ASSERT_TRUE(s.movesOwnership.has_value());
        EXPECT_EQ(s.movesOwnership->size(), 361u);
    }

    ASSERT_TRUE(reading.eval.has_value());
    EXPECT_EQ(reading.eval->visits, 2667);  // from rootInfo, not the sum of the candidates
    EXPECT_DOUBLE_EQ(reading.eval->winrate, 0.488245);
    EXPECT_EQ(reading.eval->size, 19);
    ASSERT_TRUE(reading.eval->ownership.has_value());
    EXPECT_EQ(reading.eval->ownership->size(), 361u);
    EXPECT_EQ(rootVisits(line), 2667);

    const std::vector<MoveSuggestion> three = bestByOrder(reading.candidates, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[2].order, 2);
}

TEST(KataGoOutput, RealEvaluationAndSuggestionLines)
{
    // "kata-analyze white interval 20 ownership true": no rootInfo, ownership at the end.
    const QString evaluation = fixture("evaluation_line.txt");
    const std::optional<BoardEval> eval = parseAnalysisLine(evaluation, 19);
    ASSERT_TRUE(eval.has_value());
    // Without rootInfo there are no root visits to read, so the evaluation takes the sum over the
    // candidates instead.
    EXPECT_EQ(rootVisits(evaluation), std::nullopt);
    EXPECT_EQ(eval->visits, sumAnalysisVisits(evaluation));
    EXPECT_GE(eval->visits, 491);
    ASSERT_TRUE(eval->ownership.has_value());
    EXPECT_EQ(eval->ownership->size(), 361u);
    EXPECT_NEAR(eval->ownership->back(), 0.127657, 1e-9);

    // "kata-analyze white interval 20": many candidates, no ownership.
    const AnalysisReading suggestions = readAnalysisLine(fixture("suggestion_line.txt"), 19);
    EXPECT_EQ(suggestions.candidates.size(), 16u);
    ASSERT_TRUE(suggestions.eval.has_value());
    EXPECT_FALSE(suggestions.eval->ownership.has_value());
    EXPECT_FALSE(suggestions.candidates[0].movesOwnership.has_value());
    EXPECT_EQ(bestByOrder(suggestions.candidates, 3).size(), 3u);
}

TEST(KataGoOutput, SegmentEdgeCases)
{
    struct Case {
        const char* segment;
        bool gives;
        int pvLength;
    };
    // A segment gives a suggestion only with a readable point and a winrate; visits may be
    // missing. The variation ends at the first word that is no vertex: "D4 Q16 pass D16" keeps two
    // moves, and so does "D4 Q16 isSymmetryOf D16", where D16 belongs to the next key.
    for (const Case& c : std::vector<Case>{
             {"info move D4 visits 10 winrate 0.6 scoreLead 1.5 order 0 pv D4 Q16", true, 2},
             {"info move D4 visits 10 scoreLead 1.5 order 0 pv D4", false, 0},  // no winrate
             {"info move pass visits 10 winrate 0.6 order 0 pv pass", false, 0},
             {"info move PASS visits 10 winrate 0.6 order 0", false, 0},
             {"info move Z9 visits 10 winrate 0.6 order 0", false, 0},
             {"info move D4 visits 10 winrate 0.6 order 1 pv D4 Q16 pass D16", true, 2},
             {"info move D4 visits 10 winrate 0.6 order 1 pv D4 Q16 PASS", true, 2},
             {"info move D4 winrate 6e-01 order 0 pv D4 Q16 isSymmetryOf D16", true, 2},
             {"info move D4 visits 10 winrate 0.6 pv", true, 0},  // a key without a value is not read
         }) {
        const std::optional<MoveSuggestion> s = parseSuggestionSegment(QString::fromLatin1(c.segment), 19);
        EXPECT_EQ(s.has_value(), c.gives) << c.segment;
        if (s) {
            EXPECT_EQ(int(s->pv.size()), c.pvLength) << c.segment;
        }
    }
    // Unreadable visits and order, and a scoreLead that is not there, become 0; they do not reject
    // the segment as a missing winrate does.
    const MoveSuggestion s = *parseSuggestionSegment(u"info move D4 visits x winrate 0.6 order y", 19);
    EXPECT_EQ(s.scoreLead, 0);
    EXPECT_EQ(s.visits, 0);
    EXPECT_EQ(s.order, 0);

    // movesOwnership is kept only when it covers the whole board; the walk goes on after it.
    const QString full = "info move C3 visits 4 movesOwnership " + values(25, "-3.2e-05") + " winrate 0.4 order 2";
    const std::optional<MoveSuggestion> small = parseSuggestionSegment(full, 5);
    ASSERT_TRUE(small.has_value());
    ASSERT_TRUE(small->movesOwnership.has_value());
    EXPECT_DOUBLE_EQ(small->movesOwnership->front(), -3.2e-05);
    EXPECT_EQ(small->order, 2);
    const QString shortList = "info move C3 visits 4 movesOwnership " + values(24, "0.1") + " winrate 0.4";
    // With 24 values the list is dropped but the suggestion stays, its winrate being read from
    // behind the short list.
    EXPECT_FALSE(parseSuggestionSegment(shortList, 5)->movesOwnership.has_value());
}

TEST(KataGoOutput, LineEvaluationEdgeCases)
{
    // No segment with order 0: the first readable segment gives the evaluation.
    const QString noBest = "info move pass visits 9 winrate 0.9 order 0 info move C3 visits 3 winrate 0.3 scoreLead -2 "
                           "order 1 info move B2 visits 2 winrate 0.2 order 2 ownership " + values(25, "0.5");
    // The pass has order 0 but gives no suggestion, so the evaluation comes from C3 with 0.3. The
    // visits still count every segment, the pass too: 9 + 3 + 2 = 14.
    const std::optional<BoardEval> eval = parseAnalysisLine(noBest, 5);
    ASSERT_TRUE(eval.has_value());
    EXPECT_DOUBLE_EQ(eval->winrate, 0.3);
    EXPECT_DOUBLE_EQ(eval->scoreLead, -2);
    EXPECT_EQ(eval->visits, 9 + 3 + 2);
    ASSERT_TRUE(eval->ownership.has_value());

    // One ownership value short: no ownership, but still an evaluation.
    const QString shortOwnership = "info move C3 visits 3 winrate 0.3 order 0 ownership " + values(24, "0.5");
    const std::optional<BoardEval> partial = parseAnalysisLine(shortOwnership, 5);
    ASSERT_TRUE(partial.has_value());
    EXPECT_FALSE(partial->ownership.has_value());

    // A lone pass leaves no readable segment, so there is no evaluation even though it has a
    // winrate.
    EXPECT_FALSE(parseAnalysisLine(u"info move pass visits 3 winrate 0.3 order 0", 5).has_value());
    EXPECT_FALSE(parseAnalysisLine(u"", 5).has_value());

    // Root visits: the first "visits" after rootInfo, unless ownership comes first.
    EXPECT_EQ(rootVisits(u"info move C3 visits 3 winrate 0.3 rootInfo visits 77 winrate 0.3"), 77);
    EXPECT_EQ(rootVisits(u"info move C3 visits 3 rootInfo winrate 0.3 ownership 0.1 visits 5"), std::nullopt);
    EXPECT_EQ(rootVisits(u"info move C3 visits 3 rootInfo visits many"), std::nullopt);
}

TEST(KataGoOutput, RawNetworkEvaluation)
{
    // mid(1) takes off the mark in front of a GTP reply, leaving the text alone for the parser.
    // The network speaks for white and the evaluation for black, so the winrate is 1 - 0.498895 =
    // 0.501105 and the lead changes its sign. No search ran, hence 0 visits.
    const std::optional<BoardEval> real = parseRawNnReply(fixture("raw_nn_reply.txt").mid(1).trimmed(), 19);
    ASSERT_TRUE(real.has_value());
    EXPECT_DOUBLE_EQ(real->winrate, 1 - 0.498895);
    EXPECT_DOUBLE_EQ(real->scoreLead, -0.455);
    EXPECT_EQ(real->visits, 0);
    EXPECT_FALSE(real->ownership.has_value());

    const QString made = "symmetry 0\nwhiteWin 0.300000\nwhiteLoss 0.700000\nnoResult 0.000000\nwhiteLead 2.500\n";
    const std::optional<BoardEval> eval = parseRawNnReply(made, 9);
    ASSERT_TRUE(eval.has_value());
    EXPECT_DOUBLE_EQ(eval->winrate, 0.7);
    EXPECT_DOUBLE_EQ(eval->scoreLead, -2.5);
    EXPECT_EQ(eval->size, 9);
    // Without whiteLead the reply is incomplete and gives no evaluation.
    EXPECT_FALSE(parseRawNnReply(u"symmetry 0\nwhiteWin 0.3\nwhiteLoss 0.7", 9).has_value());
}

TEST(KataGoOutput, FinalScoreBannerAndKomi)
{
    // The sign is black's: B+12.5 gives 12.5, W+3.5 gives -3.5, and a drawn "0" gives 0. Spaces
    // around the reply are allowed, while a missing or malformed number gives no value, which
    // differs from a draw.
    const std::vector<std::pair<const char*, std::optional<double>>> scores = {
        {"0", 0.0}, {"B+12.5", 12.5}, {"W+3.5", -3.5}, {" W+1.0 ", -1.0}, {"W+", std::nullopt},
        {"B+1.2.3", std::nullopt}, {"Draw", std::nullopt}, {"", std::nullopt}};
    for (const auto& [reply, expected] : scores)
        EXPECT_EQ(parseFinalScore(QString::fromLatin1(reply)), expected) << reply;

    // The OpenCL line stands before the Metal one and wins. The device name ends before its first
    // bracket.
    const std::deque<QString> openCl = {
        "KataGo v1.17.2", "Using OpenCL Device 0: NVIDIA GeForce RTX 3060 (NVIDIA Corporation) OpenCL 3.0 CUDA (Extensions: x)",
        "Metal backend 0: Apple M2, Model version 11"};
    EXPECT_EQ(parseBackendBanner(openCl), (EngineBackendInfo{"OpenCL", "NVIDIA GeForce RTX 3060"}));
    // The name ends at the comma, and the space before it is cut off.
    EXPECT_EQ(parseBackendBanner({"Metal backend 1: Apple M2 Pro , Model version 15"}),
              (EngineBackendInfo{"Metal", "Apple M2 Pro"}));
    EXPECT_EQ(parseBackendBanner({"KataGo v1.17.2", "GTP ready, beginning main protocol loop"}), std::nullopt);

    for (const auto& [komi, text] : std::vector<std::pair<double, const char*>>{
             {7.5, "7.5"}, {6, "6.0"}, {0, "0.0"}, {-3.5, "-3.5"}, {0.5, "0.5"}})
        EXPECT_EQ(komiText(komi), QLatin1String(text));
}

TEST(KataGoOutput, MoveVisitAdaptation)
{
    struct Case {
        int current;
        qint64 elapsed;
        bool first;
        std::optional<int> next;
    };
    // The target is the number of visits that would take 5 s at the measured speed: 40 visits in 8
    // s give 40 * 5 / 8 = 25. A first reading takes the target itself, a later one the mean of the
    // current number and the target. The limits of 8 and 40 apply to the result, not to the target
    // before the mean: 40 visits in 100 s give a target of 2 and a mean of 21, where a target
    // raised to 8 would give 24. No visits or no elapsed time gives no change.
    for (const Case& c : std::vector<Case>{
             {8, 1000, true, 40},    // 125 ms a visit: 40 visits make 5 s
             {40, 8000, false, 33},  // target 25, the mean 32.5 rounded up
             {33, 5000, false, std::nullopt},  // on target
             {33, 5200, false, std::nullopt},  // target 31.7: inside the dead band of 2
             {8, 100, true, 40},      // clamped
             {40, 100000, false, 21},  // target 2, mean 21
             {20, 100000, true, 8},
             {0, 1000, true, std::nullopt},
             {8, 0, true, std::nullopt},
             {-1, 1000, false, std::nullopt},
         })
        EXPECT_EQ(nextMoveVisits(c.current, c.elapsed, c.first), c.next) << c.current << " " << c.elapsed;
}
