// The controller's results and tools: the result line by resignation, count, judgement
// and record, the AI's judgement accepted and dismissed, the final count, the position
// judgement and the suggestions against the fake engine, flags that fall on every path,
// answers that arrive for a position the game has left, the deep-analysis cache and the
// suggestion marks.
#include "controller_fixture.h"
#include "core/sgf.h"
#include "support/board_diagram.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

constexpr Point kC17{2, 2};
constexpr Point kR3{16, 16};
constexpr Point kC3{2, 16};

// A game whose board holds these stones (no set-up record, no moves), black to move.
std::shared_ptr<GoGame> gameOf(const std::vector<std::string>& rows, double komi, Stone toPlay = Stone::black)
{
    const GoBoard board = boardFromRows(rows);
    // The board size comes from the rows, so a caller chooses 9 or 19 lines by the diagram alone.
    auto game = std::make_shared<GoGame>(board.size(), komi);
    for (const SetupStone& s : board.allStones())
        game->setupStone(s.point.x, s.point.y, s.stone);
    // The side to move matters beyond the next stone: in free play resign() takes no colour, and
    // the tests here expect the side to move to be the one that resigns.
    game->setToPlay(toPlay);
    return game;
}

// 19 lines: black's area 180, white's 174, 7 neutral points.
std::vector<std::string> rows180to174()
{
    // Nine full rows give black 171 points and the tenth row 9 more, 180 in all. White has 3 there
    // and 171 below, 174. The 7 empty points between them touch both colours and count for nobody.
    std::vector<std::string> rows(9, std::string(19, 'X'));
    rows.push_back("XXXXXXXXX.......OOO");
    for (int i = 0; i < 9; ++i)
        rows.push_back(std::string(19, 'O'));
    return rows;
}

// A local problem: a few stones in a corner, made the set-up position.
std::shared_ptr<GoGame> cornerProblem()
{
    // Black's four stones wall off the four empty points of the top left corner, and white's five
    // stand outside them. The stones go down first and commitSetup comes last, so that it takes
    // them all into the starting position with black to move.
    auto game = std::make_shared<GoGame>(19, 7.5);
    for (const Point p : {Point{0, 2}, Point{1, 2}, Point{2, 1}, Point{2, 0}})
        game->setupStone(p.x, p.y, Stone::black);
    for (const Point p : {Point{0, 3}, Point{1, 3}, Point{2, 3}, Point{3, 2}, Point{3, 1}})
        game->setupStone(p.x, p.y, Stone::white);
    game->commitSetup(Stone::black);
    return game;
}

}  // namespace

TEST_F(ControllerTest, ResultTexts)
{
    struct Case {
        const char* name;
        double komi;
        std::optional<Stone> resigns;
        QString expected;
    };
    // The count is black's area less white's less the komi. With 7.5 that is 180 - 174 - 7.5 =
    // -1.5, white by 1.5; with 5.5 it is +0.5, black by half a point; with 6 it is 0, a draw. The
    // first row would also be a white win by count, so it shows that a resignation outranks the
    // stones.
    const Case cases[] = {
        {"white resigned, whatever the count", 7.5, Stone::white, "白棋 认输，黑棋 胜"},
        {"black resigned", 0.5, Stone::black, "黑棋 认输，白棋 胜"},
        {"white wins the count", 7.5, std::nullopt, "白棋胜 1.5 目"},
        {"black wins the count", 5.5, std::nullopt, "黑棋胜 0.5 目"},
        {"a whole-number komi draws", 6, std::nullopt, "和棋"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = make();
        Access::setMode(c, GameMode::freePlay);
        // The side that is to resign is put on move, since resign() is called without naming it.
        // Cases without a resignation take black, which does not change the count.
        Access::setGame(c, gameOf(rows180to174(), k.komi, k.resigns.value_or(Stone::black)));
        if (k.resigns)
            c.resign();
        EXPECT_EQ(c.resignedSide(), k.resigns);
        EXPECT_EQ(c.resultText(), k.expected);
        EXPECT_EQ(c.reviewResultText(), k.resigns ? std::optional(k.expected) : std::nullopt)
            << "a game that goes on has no result to show";
    }
}

TEST_F(ControllerTest, RecordedResults)
{
    struct Case {
        std::optional<QString> recorded;
        std::optional<QString> shown;
    };
    // The letters are read in either case, and both the long and the short form of a resignation
    // are known. A margin may have spaces round it and is shown with one decimal, so "B+ 12 "
    // becomes 12.0. Whatever is not a resignation or a finite margin is shown as it was written;
    // "W+inf" must not pass for a number. No recorded result shows nothing.
    const Case cases[] = {
        {"b+resign", "黑棋中盘胜"}, {"W+R", "白棋中盘胜"},   {"W+3.5", "白棋胜 3.5 目"}, {"B+ 12 ", "黑棋胜 12.0 目"},
        {"B+T", "B+T"},            {"Draw", "Draw"},       {"Void", "Void"},          {"W+inf", "W+inf"},
        {std::nullopt, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.recorded.value_or("<none>").toStdString());
        GameController& c = make();
        Access::setRecord(c, k.recorded);
        EXPECT_EQ(c.reviewResultText(), k.shown);
    }
}

TEST_F(ControllerTest, JudgementAcceptedOrDismissed)
{
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "dismissed");
        GameController& c = make();
        Access::setMode(c, GameMode::freePlay);
        // Accepting without a judgement has to leave the game as it is; the rest of the round then
        // plays on from there.
        c.acceptJudge();
        EXPECT_FALSE(c.judgeAccepted()) << "nothing to accept yet";
        await(c.tapPoint(kC17));
        // The territory overlay is on at this point, so it is switched off first. Otherwise the
        // later check that the judgement switches it on would pass without the judgement doing
        // anything.
        c.toggleTerritory();
        ASSERT_FALSE(c.showTerritory());

        await(c.requestJudge());
        ASSERT_TRUE(c.judgeEval());
        EXPECT_TRUE(c.judgeEval()->ownership);
        EXPECT_TRUE(c.positionEval());
        EXPECT_TRUE(c.showTerritory());
        EXPECT_FALSE(c.analysing());
        EXPECT_FALSE(c.errorText());
        EXPECT_FALSE(c.isOver()) << "only an accepted judgement ends the game";
        if (accept) {
            c.acceptJudge();
            EXPECT_TRUE(c.isOver());
            EXPECT_TRUE(c.resultText().endsWith(" 目（AI 判定）")) << c.resultText().toStdString();
            // Once accepted, the judgement is the game's result, so a late dismissal must change
            // neither the evaluation nor the overlay.
            c.dismissJudge();
            EXPECT_TRUE(c.judgeEval()) << "an accepted judgement stays";
            EXPECT_TRUE(c.showTerritory());
            // The searches so far are counted first, because the log already holds the one behind
            // the accepted judgement; only a rise would mean that the finished game was judged
            // again.
            const qsizetype asked = receivedStarting("analysis", "kata-analyze");
            await(c.requestJudge());
            EXPECT_EQ(receivedStarting("analysis", "kata-analyze"), asked) << "no judgement of a game that is over";
        } else {
            // Dismissing takes away all that the judgement brought: its result, the position
            // evaluation and the overlay. The game goes on.
            c.dismissJudge();
            EXPECT_FALSE(c.judgeEval());
            EXPECT_FALSE(c.positionEval());
            EXPECT_FALSE(c.showTerritory());
            EXPECT_FALSE(c.isOver());
        }
        expectEngineAtGame();
    }
}

TEST_F(ControllerTest, FinalCountAfterTwoPasses)
{
    struct Case {
        QString finalScore;
        QString result;
    };
    const Case cases[] = {
        {"W+2.5", "白棋胜 2.5 目（AI 判定）"},
        {"B+0.5", "黑棋胜 0.5 目（AI 判定）"},
        {"0", "和棋（AI 判定）"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.finalScore.toStdString());
        // The counter runs on from one case to the next, so it is reset here; the check below that
        // no engine was started needs it at zero.
        factoryCalls = 0;
        GameController& c = make("analysis: reply final_score = " + k.finalScore + "\n");
        Access::setMode(c, GameMode::freePlay);
        await(c.tapPoint(kC17));
        // Asked too early, the final count returns without a judgement and without starting an
        // engine. The same call after the two passes gives one.
        await(c.ensureFinalScore());
        EXPECT_FALSE(c.judgeEval()) << "the game has not ended by passing";
        EXPECT_EQ(factoryCalls, 0);
        await(c.pass());
        await(c.pass());
        ASSERT_TRUE(c.isOver());
        await(c.ensureFinalScore());
        ASSERT_TRUE(c.judgeEval());
        // The visits are zero because the number comes from the engine's final_score answer and
        // not from a search, while the ownership map is taken from an evaluation.
        EXPECT_EQ(c.judgeEval()->visits, 0);
        EXPECT_TRUE(c.judgeEval()->ownership) << "the evaluation's map stays with the count";
        EXPECT_EQ(c.resultText(), k.result);
        expectEngineAtGame();
    }
}

// A count that no game on the board can have (beyond the whole board and the komi, as
// KataGo once gave W+92.5 on 9 x 9) is not shown: the program's own area count stands.
TEST_F(ControllerTest, AnImpossibleFinalCountGivesWayToTheAreaCount)
{
    struct Case {
        QString finalScore;
        bool stands;
    };
    // The limits differ by colour because the komi counts for white. On 81 points white can win by
    // at most 81 + 7.5 = 88.5 and black by at most 81 - 7.5 = 73.5. Both limits themselves still
    // stand, and B+74 is refused for being half a point over.
    const Case cases[] = {
        {"W+92.5", false},  // 81 + 7.5 at most
        {"W+88.5", true},   // white owns the whole board
        {"B+73.5", true},   // black owns it
        {"B+74", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.finalScore.toStdString());
        GameController& c = make("analysis: reply final_score = " + k.finalScore + "\n");
        Access::setMode(c, GameMode::freePlay);
        // The limit depends on the board size: on 19 lines all four scores would be possible, so
        // the 9-line game has to be in place before the count.
        await(c.newGame(9));
        await(c.tapPoint(kC17));
        await(c.pass());
        await(c.pass());
        ASSERT_TRUE(c.isOver());
        // The capture starts just before the count, so the lines checked below belong to the count
        // and not to the moves before it.
        LogCapture log;
        await(c.ensureFinalScore());
        // The engine is asked in all four cases. A refused answer is dropped after it arrives and
        // leaves one log line; an accepted one leaves none.
        EXPECT_TRUE(received("analysis", "final_score"));
        EXPECT_EQ(log.linesStartingWith("引擎的终局数子").size(), k.stands ? 0 : 1);
        if (k.stands) {
            ASSERT_TRUE(c.judgeEval());
            EXPECT_TRUE(c.resultText().endsWith("目（AI 判定）")) << c.resultText().toStdString();
        } else {
            EXPECT_FALSE(c.judgeEval()) << "no count of the AI's";
            // One black stone on an empty board: black's area is the whole board.
            EXPECT_EQ(c.resultText(), "黑棋胜 73.5 目");
            // The exported record must carry the same fallback as the text on screen: 81 - 7.5 =
            // 73.5 for black, not the engine's refused score.
            EXPECT_EQ(parseSgf(c.exportSgf()).result, "B+73.5");
        }
        // The fixture is torn down within the loop so that the next case starts afresh. The test
        // framework calls TearDown again after the body, so it has to bear running twice in a row.
        TearDown();
    }
}

TEST_F(ControllerTest, SuggestionsInTheEnginesOrder)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    // A mark is pinned beforehand so that its disappearance below can be seen.
    c.pinSuggestions(7, {{0, kC3}});
    await(c.requestSuggestions());
    EXPECT_FALSE(c.suggesting());
    EXPECT_FALSE(c.errorText());
    ASSERT_EQ(c.suggestions()->size(), 3u);
    std::vector<int> orders;
    for (const MoveSuggestion& s : *c.suggestions())
        orders.push_back(s.order);
    EXPECT_EQ(orders, std::vector<int>({0, 1, 2}));
    EXPECT_TRUE(c.pinnedSuggestions()->empty()) << "new suggestions replace the pinned marks";
    EXPECT_FALSE(c.pinnedKey());
    EXPECT_FALSE(c.showTerritory());
    // The fake engine's first choices on an empty board are the star points in reading order.
    ASSERT_EQ(c.events().size(), 1u);
    EXPECT_EQ(c.events().back().text, "点了 AI 支招，推荐 ① D16 ② Q16 ③ K10");
    // moveAt is the number of moves played when the event happened: 0 on this empty board, 1 in
    // the position judgement test, which plays one stone first.
    EXPECT_EQ(c.events().back().moveAt, 0);
    ASSERT_TRUE(c.deepAnalysis()) << "the analysis behind the suggestions is kept for the coach";
    EXPECT_EQ(c.deepAnalysis()->suggestions.size(), 3u);
    EXPECT_TRUE(received("analysis", "kata-set-param maxVisits 1500"));
    // This has to be checked before the local problem is loaded, because the same log is searched
    // again afterwards and must then hold the larger limit.
    EXPECT_FALSE(received("analysis", "kata-set-param maxVisits 6000"));

    // A local problem is searched more thoroughly.
    Access::setGame(c, cornerProblem());
    ASSERT_TRUE(c.isLocalProblem());
    await(c.requestSuggestions());
    EXPECT_EQ(c.suggestions()->size(), 3u);
    EXPECT_TRUE(received("analysis", "kata-set-param maxVisits 6000"));
    expectEngineAtGame();
}

TEST_F(ControllerTest, NoSuggestionsOutOfTurnOrAfterTheEnd)
{
    GameController& c = make();
    // Black moves first on the empty board, so giving the human white makes it the AI's turn.
    Access::setHumanColor(c, Stone::white);
    await(c.requestSuggestions());
    EXPECT_FALSE(c.suggesting());
    // The human gets the turn back before resigning, so that the second request is refused because
    // the game is over and not because of the turn.
    Access::setHumanColor(c, Stone::black);
    c.resign();
    await(c.requestSuggestions());
    EXPECT_TRUE(c.suggestions()->empty());
    EXPECT_EQ(factoryCalls, 0) << "the engine was never asked";
    EXPECT_TRUE(c.events().empty());
}

TEST_F(ControllerTest, ToolsEndTheirFlagsWhenTheEngineCannotStart)
{
    // The factory fails from its first call on, so no tool ever gets an engine.
    failFactoryFrom = 1;
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    await(c.requestSuggestions());
    EXPECT_FALSE(c.suggesting());
    await(c.requestAnalysis());
    await(c.requestJudge());
    EXPECT_FALSE(c.analysing());
    EXPECT_EQ(c.errorText(), "GoEngineException: 未找到 AI 引擎程序") << "the start's own text, no tool's prefix";
    EXPECT_FALSE(await(c.quietDeepAnalyze()));
    EXPECT_FALSE(await(c.quietEvaluate()));
    // Five requests make five attempts to start: a failed start is not remembered as final, and
    // the next tool tries again, the silent ones included.
    EXPECT_EQ(factoryCalls, 5);
}

TEST_F(ControllerTest, ToolFailures)
{
    struct Case {
        const char* name;
        // The tools return different task types, so those with a result are wrapped in a coroutine
        // that awaits and drops it. The wrappers capture nothing, because a coroutine does not
        // keep its lambda's captures alive; they take the controller by reference, which must
        // outlive the task.
        std::function<QCoro::Task<void>(GameController&)> tool;
        std::optional<QString> error;
        // Empty for the tools that tell the user about a failure; their rows then skip the log
        // check.
        QString logged;
    };
    // Whether the coach's own analyses answered: the log line tells.
    const auto quietDeep = [](GameController& c) -> QCoro::Task<void> { (void)co_await c.quietDeepAnalyze(); };
    const auto quietEval = [](GameController& c) -> QCoro::Task<void> { (void)co_await c.quietEvaluate(); };
    const QString exited = "GoEngineException: AI 引擎进程已退出（退出码 1）";
    const Case cases[] = {
        {"judgement", [](GameController& c) { return c.requestJudge(); }, "判定失败：" + exited, {}},
        {"position judgement", [](GameController& c) -> QCoro::Task<void> { co_await c.requestAnalysis(); },
         "形势判断失败：" + exited, {}},
        {"suggestions", [](GameController& c) -> QCoro::Task<void> { co_await c.requestSuggestions(); },
         "支招失败：" + exited, {}},
        // The coach's own analyses are silent: no error for the user, a log line.
        {"quiet deep analysis", quietDeep, std::nullopt, "quietDeepAnalyze 失败：" + exited},
        {"quiet evaluation", quietEval, std::nullopt, "quietEvaluate 失败：" + exited},
    };
    // The analysis process ends a third of a second into the tool's search (whose budget
    // only its end can cut short): a search cut short is no answer. Or it ends as the game
    // is sent: the tool waits for it to come back and answers.
    for (const char* script : {"analysis: exit 1 clear_board\n", "analysis: exit-after 300 1 kata-analyze\n"}) {
        // The expected outcome follows from the script's text: an exit at clear_board comes before
        // the search and can be made good, an exit during kata-analyze cannot.
        const bool answers = QString::fromLatin1(script).contains(QStringLiteral("clear_board"));
        // Set again for each script and before make(), so that the long budgets of one round do
        // not carry over into another.
        engineTimings = EngineSandbox::fastTimings();
        if (!answers) {
            // The process ends after 300 ms. With a budget of a minute, the search cannot have
            // finished by itself before that, so an answer could only come from a search that was
            // cut short.
            engineTimings.analyzeBudgetMs = 60000;
            engineTimings.evaluateBudgetMs = 60000;
        }
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + ", " + script);
            GameController& c = make(QLatin1String(script));
            Access::setMode(c, GameMode::freePlay);
            // The engine must be running before the script is cleared: this process has read the
            // exit line, and the one that replaces it finds an empty script and does not exit
            // again.
            ASSERT_TRUE(await(Access::startEngineAgain(c)));
            sandbox.fake.setScript({});  // read by the process started again
            // Both log lengths are taken after the first start. A "name" line beyond them
            // therefore means a process started since: one is expected for the analysis and none
            // for play.
            const qsizetype from = sandbox.fake.received("analysis").size();
            const qsizetype playFrom = play().size();
            LogCapture log;
            await(k.tool(c));
            // The tool's task may be done while the controller still has work under way, such as
            // the restart, so the log is counted only once it is quiet.
            ASSERT_TRUE(QTest::qWaitFor([&] { return Access::quiet(c); }, 30000));
            EXPECT_EQ(sandbox.fake.received("analysis").mid(from).filter("name").size(), 1) << "started again";
            EXPECT_EQ(play().mid(playFrom).filter("name").size(), 0) << "the play process lives on";
            if (answers) {
                EXPECT_FALSE(c.errorText()) << c.errorText()->toStdString();
                EXPECT_FALSE(log.lines().contains(k.logged)) << log.lines().join('\n').toStdString();
                sandbox.fake.setScript({});
                expectEngineAtGame();
                continue;
            }
            EXPECT_EQ(c.errorText(), k.error);
            EXPECT_FALSE(c.analysing());
            EXPECT_FALSE(c.suggesting());
            EXPECT_TRUE(c.suggestions()->empty());
            EXPECT_FALSE(c.judgeEval());
            EXPECT_FALSE(c.positionEval());
            if (!k.logged.isEmpty()) {
                EXPECT_TRUE(log.lines().contains(k.logged)) << log.lines().join('\n').toStdString();
            }
            sandbox.fake.setScript({});
            expectEngineAtGame();
        }
    }
}

TEST_F(ControllerTest, PositionJudgementAndTheDeepCache)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    await(c.tapPoint(kC17));
    c.pinSuggestions(3, {{0, kC3}});
    await(c.requestAnalysis());
    EXPECT_FALSE(c.analysing());
    ASSERT_TRUE(c.positionEval());
    EXPECT_TRUE(c.positionEval()->ownership);
    EXPECT_TRUE(c.showTerritory());
    EXPECT_TRUE(c.suggestions()->empty()) << "the judged position's candidates are not shown";
    EXPECT_FALSE(c.pinnedKey());
    ASSERT_EQ(c.events().size(), 1u);
    EXPECT_TRUE(c.events().back().text.startsWith("点了形势判断：黑胜率 ")) << c.events().back().text.toStdString();
    EXPECT_EQ(c.events().back().moveAt, 1);
    ASSERT_TRUE(c.deepAnalysis());

    // The cache belongs to its position alone: gone with a new stone, back with the position.
    await(c.tapPoint(kR3));
    EXPECT_FALSE(c.deepAnalysis());
    EXPECT_FALSE(c.positionEval());
    await(c.undo());
    ASSERT_TRUE(c.deepAnalysis());
    const qsizetype asked = receivedStarting("analysis", "kata-analyze");
    EXPECT_TRUE(await(c.quietDeepAnalyze())) << "the coach gets the cached analysis";
    EXPECT_EQ(receivedStarting("analysis", "kata-analyze"), asked) << "without asking the engine again";
    expectEngineAtGame();
}

TEST_F(ControllerTest, QuietAnalysesForTheCoach)
{
    // No start hint: on a loaded machine the start may outlast it and tell one more change.
    GameController& c = make({}, {.startingHintMs = 600000});
    Access::setMode(c, GameMode::freePlay);
    await(c.tapPoint(kC17));
    // Taken after the stone is played, so that only changes told by the two silent analyses count.
    const int before = notifications;
    const std::optional<BoardEval> eval = await(c.quietEvaluate());
    ASSERT_TRUE(eval);
    EXPECT_TRUE(eval->ownership);
    EXPECT_FALSE(c.positionEval()) << "a silent evaluation is not shown";
    // The result goes into the cache, where deepAnalysis() finds it, but not into the suggestions
    // shown on the board.
    const std::optional<PositionAnalysis> deep = await(c.quietDeepAnalyze());
    ASSERT_TRUE(deep);
    EXPECT_FALSE(deep->suggestions.empty());
    EXPECT_TRUE(c.deepAnalysis());
    EXPECT_TRUE(c.suggestions()->empty());
    EXPECT_FALSE(c.errorText());
    EXPECT_LE(notifications - before, 1) << "only the engine's start is told";
    expectEngineAtGame();
}

TEST_F(ControllerTest, TheShownJudgementServesTheCoachAndStaysWhole)
{
    GameController& c = make();
    // The map has one value for each point, 19 x 19 = 361, and none of it comes from an engine, so
    // an equal map in the answer can only be this one.
    const BoardEval shown{.winrate = 0.6, .scoreLead = 2.5, .ownership = std::vector<double>(361, 0.25), .size = 19};
    Access::setPositionEval(c, shown);
    // Asking twice shows that the coach gets a copy. If the map were moved out for the first
    // answer, the overlay would lose it and the second answer would come back without one.
    for (int ask = 1; ask <= 2; ++ask) {
        SCOPED_TRACE(ask);
        const std::optional<BoardEval> eval = await(c.quietEvaluate());
        ASSERT_TRUE(eval);
        EXPECT_EQ(eval->ownership, shown.ownership);
        ASSERT_TRUE(c.positionEval());
        EXPECT_EQ(c.positionEval()->ownership, shown.ownership) << "the overlay keeps its map";
    }
    EXPECT_EQ(factoryCalls, 0) << "the engine is not asked";
}

TEST_F(ControllerTest, AnswersForAPositionTheGameLeftAreNotShown)
{
    // The engine answers late but within its time.
    engineTimings.analysis.graceMs = 5000;
    // An undo while the judgement runs (moves are refused meanwhile, undo is not).
    {
        GameController& c = make("analysis: delay 300 kata-analyze\n");
        Access::setMode(c, GameMode::freePlay);
        await(c.tapPoint(kC17));
        await(c.tapPoint(kR3));
        // The task is kept instead of awaited at once, so that the test can act while it runs. The
        // wait that follows makes sure the search has reached the engine; an undo before that
        // would test something else.
        QCoro::Task<void> judge = c.requestJudge();
        ASSERT_TRUE(QTest::qWaitFor([this] { return receivedStarting("analysis", "kata-analyze") > 0; }, 20000));
        await(c.undo());
        await(std::move(judge));
        EXPECT_FALSE(c.judgeEval()) << "a judgement of the position before the undo";
        EXPECT_FALSE(c.positionEval());
        EXPECT_FALSE(c.analysing());
        EXPECT_FALSE(c.errorText());
        expectEngineAtGame();
    }
    // A move while the suggestions are computed.
    {
        GameController& c = make("analysis: delay 300 kata-analyze\n");
        Access::setMode(c, GameMode::freePlay);
        await(c.tapPoint(kC17));
        // The command log may already hold searches from the first part, so the wait looks for one
        // more than this count instead of for more than zero.
        const qsizetype asked = receivedStarting("analysis", "kata-analyze");
        auto suggest = c.requestSuggestions();
        ASSERT_TRUE(QTest::qWaitFor([&] { return receivedStarting("analysis", "kata-analyze") > asked; }, 20000));
        // Unlike during a judgement, a move is accepted while suggestions are computed. The answer
        // then arrives for a board one stone behind, and neither marks nor an event may come of
        // it.
        await(c.tapPoint(kR3));
        await(std::move(suggest));
        EXPECT_FALSE(c.suggesting());
        EXPECT_TRUE(c.suggestions()->empty()) << "no marks of the earlier position on the new one";
        EXPECT_TRUE(c.events().empty());
        EXPECT_FALSE(c.deepAnalysis());
        // The late answer was not thrown away: it was stored under the position that was searched,
        // so it turns up once the undo brings that position back.
        await(c.undo());
        ASSERT_TRUE(c.deepAnalysis()) << "the analysis is kept for the position it was made for";
        EXPECT_EQ(c.deepAnalysis()->suggestions.size(), 3u);
        sandbox.fake.setScript({});
        expectEngineAtGame();
    }
}

TEST_F(ControllerTest, BoardKeyOfAFullBoardWrapsAround)
{
    GameController& c = make();
    Access::setGame(c, gameOf(std::vector<std::string>(19, std::string(19, 'X')), 7.5));
    // Keys use the whole signed 64-bit range and may be negative, as here. The exact values are
    // fixed, so a change to the key's arithmetic or its integer type fails this test.
    EXPECT_EQ(c.boardKey(), -8860334416953080160LL);
    Access::setGame(c, gameOf(std::vector<std::string>(19, std::string(19, '.')), 7.5, Stone::white));
    EXPECT_EQ(c.boardKey(), 6058159801854442046LL);
}

TEST_F(ControllerTest, SuggestionMarks)
{
    GameController& c = make();
    // The restored list keeps the order it is given in, so the suggestion numbered 1 stays in
    // front of the one numbered 0. Only number, point and line of play are restored; win rate and
    // visits read zero and there is no ownership.
    c.restoreSuggestions({{1, kC3, {kC3, kR3}}, {0, kC17, {}}});
    ASSERT_EQ(c.suggestions()->size(), 2u);
    const MoveSuggestion& first = c.suggestions()->front();
    EXPECT_EQ(first.point, kC3);
    EXPECT_EQ(first.order, 1);
    EXPECT_EQ(first.pv, std::vector<Point>({kC3, kR3}));
    EXPECT_EQ(first.winrate, 0);
    EXPECT_EQ(first.visits, 0);
    EXPECT_FALSE(first.movesOwnership);

    // This list is held across all the pinning below. Pinning has to put a new list in place
    // instead of changing the shared one, or this one would fill up.
    const SharedList<PinnedSuggestion> empty = c.pinnedSuggestions();
    c.pinSuggestions(4, {{0, kC3}});
    EXPECT_EQ(c.pinnedKey(), 4);
    c.pinSuggestions(5, {{0, kR3}, {1, kC17}});
    EXPECT_EQ(c.pinnedKey(), 5) << "another card's marks replace them";
    EXPECT_EQ(c.pinnedSuggestions()->size(), 2u);
    // The key decides: a different key replaces the marks, while the key already pinned works as a
    // switch and removes them.
    c.pinSuggestions(5, {{0, kR3}, {1, kC17}});
    EXPECT_FALSE(c.pinnedKey()) << "the same card again takes its marks off";
    EXPECT_TRUE(c.pinnedSuggestions()->empty());
    EXPECT_TRUE(empty->empty()) << "a list handed out earlier is never changed";

    c.pinSuggestions(6, {{0, kR3}});
    // Of the two clears that follow only the first has marks to remove, so listeners are told once
    // and not twice.
    const int before = notifications;
    c.clearPinnedSuggestions();
    c.clearPinnedSuggestions();
    EXPECT_FALSE(c.pinnedKey());
    EXPECT_EQ(notifications, before + 1) << "nothing to clear the second time";
    const bool shown = c.showTerritory();
    c.toggleTerritory();
    EXPECT_NE(c.showTerritory(), shown);
}

TEST_F(ControllerTest, AJudgedResultReadsAsTheRecordWritesIt)
{
    struct Case {
        double blackLead;
        QString text;
        QString re;
    };
    // The lead is rounded to one decimal before a winner is named. 0.04 and -0.04 both round to 0
    // and are draws, not a win by 0.0; -0.06 rounds to 0.1 for white and 2.46 to 2.5 for black.
    const Case cases[] = {
        {0.04, "和棋（AI 判定）", "0"},
        {-0.04, "和棋（AI 判定）", "0"},
        {-0.06, "白棋胜 0.1 目（AI 判定）", "W+0.1"},
        {2.46, "黑棋胜 2.5 目（AI 判定）", "B+2.5"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.blackLead);
        GameController& c = make();
        Access::setMode(c, GameMode::freePlay);
        ASSERT_TRUE(await(c.humanPlay(kC17)));
        // The lead is put in directly, without an engine, so the exact values near the rounding
        // limit can be tested. Text and exported record must then name the same winner and margin.
        Access::acceptJudgement(c, k.blackLead);
        EXPECT_EQ(c.resultText(), k.text);
        EXPECT_EQ(parseSgf(c.exportSgf()).result, k.re);
    }
}
