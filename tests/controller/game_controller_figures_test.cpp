// The coach's facts agree with each other and with the search: a move the engine searched
// is told by the figures its facts state (the game summary, the worst move, the review list),
// every position by one evaluation (the brief, the last move's facts and the timeline), and
// only the candidates a search really weighed are recommended. The engine's numbers are
// those a real KataGo printed (tests/engine/data) wherever a recording holds them.
#include "controller_fixture.h"

#include "coach/board_brief.h"
#include "coach/fact_format.h"
#include "controller/analysis_rules.h"
#include "engine/katago_output.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

QString fixture(const char* name)
{
    QFile f(QStringLiteral(KATAGO_FIXTURES "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return QString::fromUtf8(f.readAll()).trimmed();
}

// The recorded analysis session's position: black Q16, white D4, black Q4 on 19 lines
// (komi 7.5), white to move. Its recordings: the network's quick evaluation, a 600-visit
// evaluation with ownership and a 1,500-visit deep analysis.
constexpr Point kQ16{15, 3};
constexpr Point kD4{3, 15};
constexpr Point kQ4{15, 15};

BoardEval quickOfSession()
{
    const std::optional<BoardEval> eval = parseRawNnReply(fixture("raw_nn_reply.txt").mid(1).trimmed(), 19);
    EXPECT_TRUE(eval);
    return eval.value_or(BoardEval{});
}

PositionAnalysis searchOf(const char* name)
{
    const AnalysisReading reading = readAnalysisLine(fixture(name), 19);
    EXPECT_TRUE(reading.eval && reading.eval->ownership) << name;
    return PositionAnalysis{reading.eval.value_or(BoardEval{}), bestByOrder(reading.candidates, 3)};
}

std::shared_ptr<GoGame> gameOf(int size, const std::vector<Point>& moves)
{
    auto game = std::make_shared<GoGame>(size, 7.5);
    for (const Point p : moves)
        EXPECT_TRUE(game->playMove(p.x, p.y).ok);
    return game;
}

// A map of size x size, 0 everywhere except the listed points.
std::vector<double> ownership(int size, const std::vector<std::pair<Point, double>>& values)
{
    std::vector<double> map(size_t(size) * size_t(size), 0);
    for (const auto& [p, v] : values)
        map[size_t(p.y) * size_t(size) + size_t(p.x)] = v;
    return map;
}

MoveAnalysis quickEntry(int k, const GoGame& game, double winrate, double lead, const MoveAnalysis* previous)
{
    if (k == 0)
        return MoveAnalysis{.winrate = winrate, .scoreLead = lead};
    const Move& move = game.moves()[size_t(k) - 1];
    return nextAnalysisEntry(*previous, k, move.stone, move.point, winrate, lead);
}

// Black's Q4 after Q16 and D4 on the board, with the quick evaluation of every position as
// the live review and the game's analysis (the last one as the network gave it: it sees
// nothing wrong with Q4).
std::vector<MoveAnalysis> quickReviewOfQ4(GameController& c)
{
    auto game = gameOf(19, {kQ16, kD4, kQ4});
    Access::setGame(c, game);
    const BoardEval quick = quickOfSession();
    std::vector<MoveAnalysis> entries;
    entries.push_back(quickEntry(0, *game, 0.5, 0, nullptr));
    entries.push_back(quickEntry(1, *game, 0.52, 0.4, &entries.back()));
    entries.push_back(quickEntry(2, *game, 0.51, 0.0, &entries.back()));
    entries.push_back(quickEntry(3, *game, quick.winrate, quick.scoreLead, &entries.back()));
    Access::setLiveReview(c, entries, game->moves());
    Access::setGameAnalysis(c, entries);
    return entries;
}

// The summary's words for a move lost by these figures (as the summary writes them).
QString lossWords(const MoveAnalysis& e)
{
    return QStringLiteral("胜率 ") + QChar(kMinusSign) + QString::number(wholeNumber(e.winrateLoss * 100)) +
           QStringLiteral("%、约 ") + QChar(kMinusSign) + QString::number(wholeNumber(e.scoreLoss)) +
           QStringLiteral(" 目");
}

}  // namespace

// ---- Which candidates are recommendations ----

TEST(WeighedCandidates, AShareOfTheFirstChoicesVisits)
{
    struct Case {
        const char* name;
        std::vector<int> visits;   // by order
        std::vector<int> kept;     // the visits of those kept, renumbered 0, 1, …
    };
    const Case cases[] = {
        {"5 % is weighed, less is not", {100, 5, 4}, {100, 5}},
        {"a single visit never counts", {20, 1, 2}, {20, 2}},
        {"an order the search preferred less, kept after a dropped one", {400, 3, 50}, {400, 50}},
        {"no visits to measure by: all kept", {0, 0, 0}, {0, 0, 0}},
        {"the first choice alone", {1}, {1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<MoveSuggestion> candidates;
        for (size_t i = 0; i < k.visits.size(); ++i)
            candidates.push_back({.point = {int(i), 0}, .order = int(i), .visits = k.visits[i]});
        const std::vector<MoveSuggestion> weighed = weighedCandidates(candidates);
        std::vector<int> visits;
        for (size_t i = 0; i < weighed.size(); ++i) {
            visits.push_back(weighed[i].visits);
            EXPECT_EQ(weighed[i].order, int(i));
        }
        EXPECT_EQ(visits, k.kept);
    }
}

TEST_F(ControllerTest, OnlyWhatTheSearchWeighedIsRecommended)
{
    // A real search: R12 with 4,334 visits; C4, D3, S15 and S12 with one each, 12 to 25
    // points worse (the network's first guess, never searched).
    const AnalysisReading reading = readAnalysisLine(fixture("low_visit_line.txt"), 19);
    ASSERT_EQ(reading.candidates.size(), 5u);
    const Point r12 = parseVertex(QStringLiteral("R12"), 19);

    // The engine's suggestions (the first three by order), as the hint button, the review's
    // lines and the fallback of the suggestion tool get them.
    const std::vector<MoveSuggestion> suggested = weighedCandidates(bestByOrder(reading.candidates, 3));
    ASSERT_EQ(suggested.size(), 1u);
    EXPECT_EQ(suggested[0].point, r12);

    // Kept as the position's deep analysis (as the tools and the coach's brief keep it): the
    // brief's 【引擎当前推荐】 and the suggestion card's facts hold R12 alone.
    GameController& c = make();
    Access::setGame(c, std::make_shared<GoGame>(19, 7.5));
    Access::setDeepAnalysis(c, PositionAnalysis{*reading.eval, bestByOrder(reading.candidates, 5)});
    ASSERT_TRUE(c.deepAnalysis());
    EXPECT_EQ(c.deepAnalysis()->suggestions.size(), 1u);
    const std::vector<QString> brief =
        GameController::candidateFacts(PositionAnalysis{*reading.eval, bestByOrder(reading.candidates, 5)},
                                       c.game().board(), 19, Stone::black, 33);
    ASSERT_EQ(brief.size(), 1u);
    EXPECT_TRUE(brief[0].startsWith("【候选 1：R12】\n")) << brief[0].toStdString();
    EXPECT_EQ(c.suggestionFacts(), brief);
    EXPECT_EQ(factoryCalls, 0);
}

TEST_F(ControllerTest, CandidatesAreWeighedBeforeTheyAreCut)
{
    // A real search (tests/engine/data/weighed_after_order_line.txt): K13 with 1,115 visits,
    // then by the engine's order L12 182, T12 44, M4 66 and H4 44. The engine put T12 before
    // M4; M4 holds 5 % of the first choice's visits, T12 does not.
    const QString line = fixture("weighed_after_order_line.txt");
    const std::vector<MoveSuggestion> listed = readAnalysisLine(line, 19).candidates;
    ASSERT_EQ(listed.size(), 5u);
    // The points by their new order: "K13 L12 M4" when they are numbered 0, 1, 2.
    const auto coords = [](const std::vector<MoveSuggestion>& list) {
        QStringList out;
        for (size_t i = 0; i < list.size(); ++i)
            out << (list[i].order == int(i) ? BoardBrief::gtpCoord(list[i].point, 19) : QStringLiteral("?"));
        return out.join(u' ');
    };
    EXPECT_EQ(coords(weighedCandidates(listed, 3)), "K13 L12 M4");
    EXPECT_EQ(coords(weighedCandidates(listed, 2)), "K13 L12");

    // The suggestion tool over an engine that prints this line: three recommendations.
    GameController& c = make(QStringLiteral("analysis: info-line " KATAGO_FIXTURES "/weighed_after_order_line.txt"));
    Access::setMode(c, GameMode::freePlay);
    await(c.requestSuggestions());
    ASSERT_TRUE(c.suggestions());
    EXPECT_EQ(coords(*c.suggestions()), "K13 L12 M4");
    ASSERT_FALSE(c.events().empty());
    EXPECT_EQ(c.events().back().text, "点了 AI 支招，推荐 ① K13 ② L12 ③ M4");
    ASSERT_TRUE(c.deepAnalysis());
    EXPECT_EQ(coords(c.deepAnalysis()->suggestions), "K13 L12 M4");
}

// ---- A searched move is told by its search ----

TEST_F(ControllerTest, ASearchedMoveIsToldByItsSearch)
{
    GameController& c = make();
    const std::vector<MoveAnalysis> entries = quickReviewOfQ4(c);
    ASSERT_LT(entries[3].winrateLoss, 0.03);

    // The background searched Q4: before it (figures made up: no recording holds that
    // position) and after it (the recorded 600-visit evaluation).
    const PositionAnalysis evaluated = searchOf("evaluation_line.txt");
    MoveFactsResult facts;
    facts.text = "第 3 手的事实\n";
    facts.ownershipBefore = evaluated.eval.ownership;
    facts.searchedBefore = SearchedFigures{0.56, 1.9};
    facts.ownershipAfter = evaluated.eval.ownership;
    facts.searchedAfter = SearchedFigures{evaluated.eval.winrate, evaluated.eval.scoreLead};
    Access::cacheFacts(c, 3, facts);

    // The summary tells Q4 by the search: it cost black 7 % and 2 points, a mistake.
    const std::optional<std::vector<MoveAnalysis>> review = await(c.ensureLiveReview());
    ASSERT_TRUE(review && review->size() == 4u);
    const MoveAnalysis& q4 = (*review)[3];
    EXPECT_NEAR(q4.winrate, evaluated.eval.winrate, 1e-9);
    EXPECT_NEAR(q4.scoreLead, evaluated.eval.scoreLead, 1e-9);
    EXPECT_TRUE(isMistake(q4));
    QString summary = c.liveReviewFacts(*review);
    EXPECT_TRUE(summary.contains("第 3 手 黑 Q4：" + lossWords(q4) + "（失误）")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("现在 49%")) << summary.toStdString();
    EXPECT_EQ(c.liveReviewFacts(entries), summary) << "the quick list is told the same way";

    // The position judgement's deep analysis of the same position (recorded): the last move's
    // facts, the summary, the review list and the timeline now tell it by that analysis.
    const PositionAnalysis deep = searchOf("deep_analysis_line.txt");
    Access::setDeepAnalysis(c, deep);
    const MoveAnalysis shown = (*c.gameAnalysis())[3];
    EXPECT_NEAR(shown.winrate, deep.eval.winrate, 1e-9) << "the review panel says what the judgement says";
    EXPECT_NEAR(shown.scoreLead, deep.eval.scoreLead, 1e-9);
    EXPECT_EQ(shown.winrateBefore, 0.56);
    const std::optional<MoveFactsResult> told = c.liveFactsAt(3);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->ownershipAfter, deep.eval.ownership);
    EXPECT_EQ(c.ownershipTimeline().at(3), *deep.eval.ownership);
    // Its text states the loss that the summary states: "整体约 −2 目" for "约 −2 目".
    EXPECT_TRUE(told->text.startsWith("【实际这手：第 3 手 黑 Q4】\n落点：")) << told->text.toStdString();
    EXPECT_TRUE(told->text.contains(QStringLiteral("整体约 ") + signedPoints(-shown.scoreLoss) + " 目"))
        << told->text.toStdString();
    EXPECT_EQ(Access::worstFacts(c, 3), "【失误详情】\n" + told->text);
    summary = c.liveReviewFacts(*await(c.ensureLiveReview()));
    EXPECT_TRUE(summary.contains("第 3 手 黑 Q4：" + lossWords(shown) + "（失误）")) << summary.toStdString();
    EXPECT_EQ(factoryCalls, 0);
}

TEST_F(ControllerTest, ASearchCutBelowTheFloorGivesNoGrade)
{
    // Q4's search before it stopped at 433 visits of a floor of 800: its loss of 7 % and 2
    // points is no firmer than the quick estimate, so neither the summary nor the review
    // grades it; from 800 visits on it is a mistake.
    for (const int visits : {433, 800}) {
        SCOPED_TRACE(visits);
        ControllerTimings floors = fakeTimings();
        floors.factsVisitFloor = 800;
        GameController& c = make({}, floors);
        quickReviewOfQ4(c);
        const PositionAnalysis evaluated = searchOf("evaluation_line.txt");
        MoveFactsResult facts;
        facts.text = "第 3 手的事实\n";
        facts.searchedBefore = SearchedFigures{0.56, 1.9};
        facts.searchedAfter = SearchedFigures{evaluated.eval.winrate, evaluated.eval.scoreLead};
        facts.visitsBefore = visits;
        Access::cacheFacts(c, 3, facts);

        const bool deep = visits >= 800;
        const std::optional<std::vector<MoveAnalysis>> review = await(c.ensureLiveReview());
        ASSERT_TRUE(review && review->size() == 4u);
        EXPECT_EQ(isSearched((*review)[3]), deep);
        EXPECT_EQ(c.liveReviewFacts(*review).contains("（失误）"), deep) << c.liveReviewFacts(*review).toStdString();
    }
}

TEST_F(ControllerTest, TheWorstMoveIsTheWorstBySearch)
{
    // The quick evaluation took black's C7 for the worst move; its search found it sound,
    // and black's G7 lost more.
    GameController& c = make();
    auto game = gameOf(9, {{2, 2}, {6, 6}, {6, 2}, {2, 6}});
    Access::setGame(c, game);
    std::vector<MoveAnalysis> entries;
    entries.push_back(quickEntry(0, *game, 0.5, 0, nullptr));
    entries.push_back(quickEntry(1, *game, 0.3, -5, &entries.back()));
    entries.push_back(quickEntry(2, *game, 0.3, -5, &entries.back()));
    entries.push_back(quickEntry(3, *game, 0.25, -7, &entries.back()));
    entries.push_back(quickEntry(4, *game, 0.25, -7, &entries.back()));
    const auto searched = [&c](int n, SearchedFigures before, SearchedFigures after) {
        MoveFactsResult facts{QStringLiteral("第 %1 手的事实\n").arg(n), {}, {}, before, after, {}};
        Access::cacheFacts(c, n, facts);
        Access::cacheWorstFacts(c, n, "【失误详情】\n" + facts.text);
    };
    searched(1, {0.5, 0}, {0.49, -0.5});
    searched(3, {0.6, 3}, {0.45, -2});

    EXPECT_EQ(await(c.worstMoveFacts(entries)), "【失误详情】\n第 3 手的事实\n");
    const QString summary = c.liveReviewFacts(entries);
    EXPECT_TRUE(summary.contains("听讲的人损失最大的几手：第 3 手 黑 G7：胜率 −15%、约 −5 目（恶手）")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("第 1 手 黑 C7：胜率 −20%")) << summary.toStdString();
    EXPECT_EQ(factoryCalls, 0);
}

TEST_F(ControllerTest, TheSummaryTellsSearchedMovesAsTheirFacts)
{
    // The quick evaluation is the recorded network reply at every position (it sees no
    // move lose); the fake's searches give the side to move 4 points, so every move costs
    // its mover some 10 points by search.
    QString reply = fixture("raw_nn_reply.txt").mid(1).trimmed();
    reply.replace('\n', QStringLiteral("\\n"));
    GameController& c = make("tempo 4\nanalysis: reply kata-raw-nn = " + reply + "\n");
    c.setBackgroundEnabled(true);
    ASSERT_TRUE(await(c.humanPlay({2, 2})));
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&c] { return !Access::backgroundRunning(c) && c.liveFactsAt(1) && c.liveFactsAt(2); },
                                30000));
    const MoveFactsResult first = *c.liveFactsAt(1);
    const MoveFactsResult second = *c.liveFactsAt(2);
    ASSERT_TRUE(first.searchedAfter && second.searchedBefore);
    EXPECT_EQ(first.searchedAfter, second.searchedBefore) << "the position between the moves, searched once";
    EXPECT_EQ(first.ownershipAfter, second.ownershipBefore);

    const std::optional<std::vector<MoveAnalysis>> review = await(c.ensureLiveReview());
    ASSERT_TRUE(review && review->size() == 3u);
    const QString summary = c.liveReviewFacts(*review);
    const QString ai = BoardBrief::gtpCoord(*c.game().moves()[1].point, 19);
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const MoveAnalysis& e = (*review)[size_t(k)];
        ASSERT_TRUE(e.winrateBefore);
        ASSERT_GE(e.scoreLoss, 1) << "the search's loss";
        const QString text = c.liveFactsAt(k)->text;
        EXPECT_TRUE(text.contains(QStringLiteral("整体约 ") + signedPoints(-e.scoreLoss) + " 目")) << text.toStdString();
        const QString move = k == 1 ? QStringLiteral("第 1 手 黑 C17：") : "第 2 手 白 " + ai + "：";
        EXPECT_TRUE(summary.contains(move + lossWords(e))) << summary.toStdString();
    }
    EXPECT_TRUE(summary.contains("现在 " + QString::number(wholeNumber(second.searchedAfter->winrate * 100)) + "%"))
        << summary.toStdString();

    // The review list and its chart: the same figures.
    await(c.analyzeGame());
    ASSERT_EQ(c.gameAnalysis()->size(), 3u);
    EXPECT_EQ((*c.gameAnalysis())[1], (*review)[1]);
    EXPECT_EQ((*c.gameAnalysis())[2], (*review)[2]);
    expectEngineAtGame();
}

// ---- One evaluation per position ----

TEST_F(ControllerTest, OneGroupOneStatusInAPrompt)
{
    // Black's C7 fell from safe to contested at move 3; after white's C3 (move 4) the
    // evaluation kept with that move's facts has it fairly settled (0.35), the deep analysis
    // of the same position the brief is made from has it contested (0.25).
    GameController& c = make();
    auto game = gameOf(9, {{2, 2}, {6, 6}, {6, 2}, {2, 6}});
    Access::setGame(c, game);
    const auto map = [](double c7) { return ownership(9, {{{2, 2}, c7}, {{6, 6}, -0.9}, {{6, 2}, 0.9}, {{2, 6}, -0.9}}); };
    const std::vector<double> after = {0.9, 0.9, 0.1, 0.35};
    for (int n = 1; n <= 4; ++n) {
        MoveFactsResult facts{QStringLiteral("第 %1 手\n").arg(n), map(n == 1 ? 0 : after[size_t(n) - 2]),
                              map(after[size_t(n) - 1]), SearchedFigures{0.5, 0}, SearchedFigures{0.5, 0}, {}};
        Access::cacheFacts(c, n, facts);
    }
    ASSERT_TRUE(c.timelineFacts().contains("现在「基本安定」"));

    BoardEval deep{.winrate = 0.5, .scoreLead = 0, .ownership = map(0.25), .size = 9};
    Access::setDeepAnalysis(c, PositionAnalysis{deep, {}});
    const QString brief = BoardBrief::build(c.game().board(), 9, *c.deepAnalysis()->eval.ownership);
    ASSERT_TRUE(brief.contains("黑 C7 一带 1 子，4 口气，未定，正在争")) << brief.toStdString();
    const QString timeline = c.timelineFacts();
    EXPECT_TRUE(timeline.contains("黑 C7 一带 1 子：第 1 手时「安定」，第 3 手（黑 G7）后转「未定，正在争」，现在「未定，正在争」"))
        << timeline.toStdString();
    EXPECT_EQ(c.liveFactsAt(4)->ownershipAfter, deep.ownership) << "the last move is told from the brief's analysis";
}
