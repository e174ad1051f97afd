// The controller's background analysis and live review against the fake KataGo as a real
// process, read off the lines each engine process received: the newest move analysed
// first, a job that gives way to the human's move or a tool and is analysed again first,
// queued moves that the game no longer has, facts kept for the moves and the start they
// belong to, and the live review following undos, other moves and its budget. Every
// scenario ends with the engine holding the game's position.
#include "controller_fixture.h"
#include "common/fire_and_forget.h"
#include "support/log_capture.h"
#include "support/watched_engine.h"

#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Points away from the star points, where the fake engine plays first.
constexpr Point kC17{2, 2};
constexpr Point kR3{16, 16};
constexpr Point kC3{2, 16};
constexpr Point kR17{16, 2};
constexpr Point kK10{9, 9};
constexpr Point kE5{4, 14};

std::shared_ptr<GoGame> gameOf(int size, double komi, const std::vector<Point>& moves,
                               const std::vector<SetupStone>& setup = {})
{
    auto game = std::make_shared<GoGame>(size, komi);
    for (const SetupStone& s : setup)
        game->setupStone(s.point.x, s.point.y, s.stone);
    if (!setup.empty())
        game->commitSetup(Stone::black);
    for (const Point p : moves)
        EXPECT_TRUE(game->playMove(p.x, p.y).ok);
    return game;
}

bool sameMoves(const std::vector<MoveAnalysis>& list, const std::vector<Move>& moves)
{
    if (list.size() != moves.size() + 1)
        return false;
    for (size_t k = 1; k < list.size(); ++k) {
        if (list[k].moveNumber != int(k) || list[k].stone != moves[k - 1].stone || list[k].point != moves[k - 1].point)
            return false;
    }
    return true;
}

}  // namespace

class BackgroundTest : public ControllerTest {
protected:
    // The searches before a move that background jobs make, in the order received.
    QStringList deepAnalyses() const
    {
        return sandbox.fake.received("analysis").filter(QRegularExpression("^kata-analyze \\w+ interval 20 maxmoves"));
    }
    qsizetype quickEvaluations() const { return receivedStarting("analysis", "kata-raw-nn"); }
    // Until no background loop is scheduled or running (a foreground job's end kicks it
    // from the event loop).
    bool waitIdle(const GameController& c) const
    {
        QCoreApplication::processEvents();
        return QTest::qWaitFor([&c] { return !Access::backgroundRunning(c); }, 30000);
    }
    GameController& freePlay(const QString& script = {}, ControllerTimings timings = fakeTimings())
    {
        GameController& c = make(script, timings);
        Access::setMode(c, GameMode::freePlay);
        c.setBackgroundEnabled(true);
        // A running engine, so that each move is queued.
        EXPECT_TRUE(await(Access::sync(c)));
        return c;
    }
    QString aiMove(const GameController& c, size_t index) const
    {
        return toVertex(*c.game().moves()[index].point, c.boardSize());
    }
};

TEST_F(BackgroundTest, TheNewestMoveFirstAndNeverAPass)
{
    GameController& c = make();
    c.setBackgroundEnabled(true);
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    ASSERT_TRUE(waitIdle(c));
    ASSERT_TRUE(c.liveFactsAt(1) && c.liveFactsAt(2));
    const QString ai = aiMove(c, 1);
    EXPECT_TRUE(c.liveFactsAt(2)->text.startsWith("【实际这手：第 2 手 白 " + ai + "】\n落点：")) << c.liveFactsAt(2)->text.toStdString();
    EXPECT_TRUE(c.liveFactsAt(1)->text.startsWith("【实际这手：第 1 手 黑 C17】\n落点："));
    EXPECT_TRUE(c.liveFactsAt(2)->ownershipBefore && c.liveFactsAt(2)->ownershipAfter);
    EXPECT_EQ(Access::worstFacts(c, 2), "【失误详情】\n" + c.liveFactsAt(2)->text);
    const QStringList deep = deepAnalyses();
    ASSERT_EQ(deep.size(), 2);
    EXPECT_TRUE(deep[0].startsWith("kata-analyze white")) << "the AI's move before the human's";
    EXPECT_TRUE(deep[1].startsWith("kata-analyze black"));
    expectEngineAtGame();

    // The human passes; the AI's answer is analysed, the pass is not.
    await(c.pass());
    ASSERT_EQ(c.game().moves().size(), 4u);
    ASSERT_TRUE(waitIdle(c));
    EXPECT_FALSE(c.liveFactsAt(3));
    EXPECT_TRUE(c.liveFactsAt(4));
    EXPECT_EQ(deepAnalyses().size(), 3);
    expectEngineAtGame();
}

TEST_F(BackgroundTest, AJobGivesWayToTheHumansNextMove)
{
    engineTimings.analyzeBudgetMs = 60000;  // only a cancel ends a search early
    GameController& c = make();
    c.setBackgroundEnabled(true);
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return deepAnalyses().size() == 1; }, 20000));
    const QString ai = aiMove(c, 1);
    LogCapture log;
    ASSERT_TRUE(await(c.humanPlay(kR3)));
    ASSERT_EQ(c.game().moves().size(), 4u);
    EXPECT_FALSE(c.liveFactsAt(2)) << "a job called off keeps nothing";
    EXPECT_EQ(log.linesStartingWith("后台算第 2 手被叫停（").size(), 1);

    // Between the called-off search and the human's move only the search's stop and the
    // AI's move, which the AI's turn plays again (the job left the engine before it): no
    // evaluation, no setting, nothing of another job.
    const QStringList analysis = sandbox.fake.received("analysis");
    const qsizetype searched = analysis.indexOf(deepAnalyses().front());
    const qsizetype human = analysis.indexOf("play black R3");
    ASSERT_LT(searched, human);
    EXPECT_EQ(analysis.mid(searched + 1, human - searched - 1), QStringList({"protocol_version", "play white " + ai}));
    const QStringList play = positionCommands(this->play());
    const qsizetype humanOnPlay = play.indexOf("play black R3");
    ASSERT_GE(humanOnPlay, 2);
    EXPECT_EQ(play.mid(humanOnPlay - 2, 4), QStringList({"undo", "play white " + ai, "play black R3", "genmove white"}));

    // Move 2 went back last; the moves of the AI's turn came after it and run first.
    c.setBackgroundEnabled(false);
    expectEngineAtGame();
    EXPECT_EQ(Access::backgroundQueue(c), std::vector<int>({1, 2, 3, 4}));
}

TEST_F(BackgroundTest, MovesNobodySearchedAreSearchedAfterTheNewOnes)
{
    // A game restored at start: three moves, none of them searched (searches live only as
    // long as the program). The next move is searched first, then the three, newest first.
    GameController& c = freePlay();
    Access::setGame(c, gameOf(19, 7.5, {kC17, kR3, kC3}));
    ASSERT_TRUE(await(Access::sync(c)));
    await(c.tapPoint(kR17));
    ASSERT_TRUE(waitIdle(c));
    for (int k = 1; k <= 4; ++k)
        EXPECT_TRUE(c.liveFactsAt(k)) << "move " << k;
    QStringList sides;
    for (const QString& search : deepAnalyses())
        sides << search.section(' ', 1, 1);
    EXPECT_EQ(sides, QStringList({"white", "black", "white", "black"}));
    // The timeline begins at the first move.
    const GameTimeline::Timeline timeline = c.ownershipTimeline();
    ASSERT_EQ(timeline.size(), 4u);
    EXPECT_EQ(timeline.begin()->first, 1);
    EXPECT_TRUE(Access::backgroundQueue(c).empty());
    expectEngineAtGame();
}

TEST_F(BackgroundTest, AJobCalledOffByAToolRunsFirstAfterIt)
{
    engineTimings.analyzeBudgetMs = 60000;
    GameController& c = freePlay();
    await(c.tapPoint(kC17));
    ASSERT_TRUE(QTest::qWaitFor([this] { return deepAnalyses().size() == 1; }, 20000));
    await(c.tapPoint(kR3));  // queued behind the running job
    LogCapture log;
    await(Access::evaluate(c));
    EXPECT_EQ(log.linesStartingWith("后台算第 1 手被叫停（").size(), 1);
    // The tool's first command follows the search's stop: it plays the two moves the
    // called-off job left the engine without (no whole game sent again), then searches.
    const QStringList analysis = sandbox.fake.received("analysis");
    const qsizetype searched = analysis.indexOf(deepAnalyses().front());
    EXPECT_EQ(analysis.mid(searched + 1, 4),
              QStringList({"protocol_version", "play black C17", "play white R3", "kata-set-param maxVisits 600"}));

    ASSERT_TRUE(QTest::qWaitFor([this] { return deepAnalyses().size() == 2; }, 20000));
    EXPECT_TRUE(deepAnalyses()[1].startsWith("kata-analyze black")) << "move 1 again, before move 2";
    c.setBackgroundEnabled(false);
    expectEngineAtGame();
    EXPECT_EQ(Access::backgroundQueue(c), std::vector<int>({2, 1}));
}

TEST_F(BackgroundTest, WorkGoesOnAfterAToolWithItsOwnBusyFlag)
{
    // The tools keep background work idle with a flag of their own until they end: work
    // must go on once that flag is down, not wait for the next move.
    struct Case {
        const char* name;
        QCoro::Task<void> (GameController::*tool)();
    };
    for (const Case& k : {Case{"judgement", &GameController::requestJudge},
                          Case{"whole-game analysis", &GameController::analyzeGame}}) {
        SCOPED_TRACE(k.name);
        engineTimings.analyzeBudgetMs = 60000;
        GameController& c = freePlay();
        await(c.tapPoint(kC17));
        const qsizetype searches = deepAnalyses().size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return deepAnalyses().size() == searches + 1; }, 20000));
        await((c.*k.tool)());
        EXPECT_FALSE(c.analysing() || c.analysingGame());
        EXPECT_TRUE(QTest::qWaitFor([&] { return deepAnalyses().size() == searches + 2; }, 20000))
            << "the job called off runs again after the tool";
        c.setBackgroundEnabled(false);
        expectEngineAtGame();
    }
}

TEST_F(BackgroundTest, AnEngineThatDiesUnderAHintIsStartedAgainAndWorkGoesOn)
{
    // The hint's search (white to move) kills the analysis process 0.2 s in; the job it
    // called off (move 1, searched for black) waits for an engine.
    engineTimings.analyzeBudgetMs = 60000;
    GameController& c = freePlay("analysis: crash-after 200 9 kata-analyze white interval 20 maxmoves\n");
    sandbox.fake.setScript({});  // read by the processes started again
    await(c.tapPoint(kC17));
    ASSERT_TRUE(QTest::qWaitFor([this] { return deepAnalyses().size() == 1; }, 20000));
    LogCapture log;
    const ToolOutcome<std::vector<MoveSuggestion>> hint = await(c.requestSuggestions());
    ASSERT_TRUE(hint.error);
    EXPECT_TRUE(hint.error->contains("进程已退出")) << hint.error->toStdString();
    EXPECT_EQ(log.linesStartingWith("gtp_analysis AI 引擎进程意外退出（信号 9），正在执行：kata-analyze white interval 20 maxmoves")
                  .size(),
              1)
        << log.lines().join('\n').toStdString();
    const QStringList analysisLog = readFile(sandbox.support("gtp_analysis.log")).split('\n');
    EXPECT_EQ(analysisLog.filter("==== AI 引擎进程意外退出（信号 9），正在执行：kata-analyze white").size(), 1);

    // Without another tap: the analysis process is started again (the play process lives
    // on), and the job called off runs on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return startsOf("analysis") == 2 && Access::quiet(c); }, 30000));
    EXPECT_EQ(factoryCalls, 1);
    EXPECT_EQ(startsOf("play"), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return !sinceLastStart(sandbox.fake.received("analysis"))
                        .filter(QRegularExpression("^kata-analyze black interval 20 maxmoves"))
                        .isEmpty();
        },
        30000));
    EXPECT_EQ(c.errorText(), hint.error) << "the failure still shows";
    c.setBackgroundEnabled(false);
    expectEngineAtGame();
}

TEST_F(BackgroundTest, AnEngineThatDiesOutsideTheToolsIsStartedAgainAtOnce)
{
    // A process that ends while nobody waits for it, or under the background search or the
    // coach's quiet analysis: a fresh engine without another tap, and every move that has
    // no search (the one whose search died included) is searched on it.
    struct Case {
        const char* name;
        const char* script;
        bool quietAnalysis;
        int playStarts;  // of the play process, the first included
        int analysisStarts;
    };
    const Case cases[] = {
        {"the play process, idle", "play: crash-after 300 9 play black C17\n", false, 2, 1},
        {"the analysis process, idle", "analysis: crash-after 300 9 play white R3\n", false, 1, 2},
        {"both processes at once, idle", "crash-after 300 9 play white R3\n", false, 2, 2},
        {"the analysis process, in the background search",
         "analysis: crash-after 200 9 kata-analyze black interval 20 maxmoves\n", false, 1, 2},
        {"the analysis process, in the quiet deep analysis",
         "analysis: crash-after 200 9 kata-analyze black interval 20 maxmoves 5\n", true, 1, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        factoryCalls = 0;
        engineTimings.analyzeBudgetMs = 400;
        const qsizetype playFrom = startsOf("play");
        const qsizetype analysisFrom = startsOf("analysis");
        GameController& c = freePlay(k.script);
        sandbox.fake.setScript({});  // read by the processes started again
        await(c.tapPoint(kC17));
        await(c.tapPoint(kR3));
        if (k.quietAnalysis) {
            // Black to move after two moves: the coach's analysis of the position.
            await(c.tapPoint(kC3));
            await(c.tapPoint(kR17));
            EXPECT_FALSE(await(c.quietDeepAnalyze()));
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return startsOf("play") - playFrom == k.playStarts && startsOf("analysis") - analysisFrom == k.analysisStarts &&
                       Access::quiet(c);
            },
            30000))
            << "started again without a tap, the living process not";
        EXPECT_EQ(factoryCalls, 1) << "the engine is kept";
        const int moves = int(c.game().moves().size());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (int n = 1; n <= moves; ++n) {
                    if (!c.liveFactsAt(n))
                        return false;
                }
                return true;
            },
            30000))
            << "every move searched, the one whose search died included";
        EXPECT_FALSE(c.errorText()) << c.errorText().value_or(QString()).toStdString();
        c.setBackgroundEnabled(false);
        expectEngineAtGame();
    }
}

TEST_F(BackgroundTest, AnEngineThatDiesAgainSoonAfterItsRestartIsNotStartedOverAndOver)
{
    // Every play process dies 0.3 s after it is told of the first move (free play) or of
    // its strength (against the AI), the one started again too (soon, however slow the
    // machine): one start after the first death, none after the second, and the engine
    // stops. The user's next move is the next try (a fresh engine), in free play too, where
    // nothing asks the engine for an answer.
    struct Case {
        const char* name;
        GameMode mode;
        const char* script;
    };
    const Case cases[] = {
        {"free play", GameMode::freePlay, "play: crash-after 300 9 play black C17\n"},
        {"against the AI", GameMode::vsAI, "play: crash-after 300 9 kata-set-param humanSLProfile\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        factoryCalls = 0;
        const qsizetype playFrom = startsOf("play");
        ControllerTimings timings = fakeTimings();
        timings.quickDeathMs = 600000;
        GameController& c = make(k.script, timings);
        Access::setMode(c, k.mode);
        c.setBackgroundEnabled(true);
        if (k.mode == GameMode::freePlay) {
            ASSERT_TRUE(await(Access::sync(c)));
            await(c.tapPoint(kC17));
        } else {
            await(c.warmUpEngine());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.errorText().has_value(); }, 30000));
        EXPECT_TRUE(c.errorText()->contains("连续两次意外退出")) << c.errorText()->toStdString();
        drainEvents();
        EXPECT_EQ(startsOf("play") - playFrom, 2) << "one start after the first death, none after the second";
        EXPECT_EQ(factoryCalls, 1);
        EXPECT_FALSE(c.engineReady());

        sandbox.fake.setScript({});
        await(c.tapPoint(k.mode == GameMode::freePlay ? kR3 : kC17));
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.engineReady() && c.game().moves().size() == 2 && !c.aiThinking(); },
                                    30000))
            << "the next move started the engine again";
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.liveFactsAt(1) && c.liveFactsAt(2); }, 30000));
        EXPECT_FALSE(c.errorText()) << c.errorText().value_or(QString()).toStdString();
        c.setBackgroundEnabled(false);
        expectEngineAtGame();
    }
}

TEST_F(BackgroundTest, TheSearchesGoOnWhileThePlayProcessComesBack)
{
    // The play process dies and takes its time to come back (longer than the test waits):
    // meanwhile the moves are searched on the analysis process, which is never started again.
    GameController& c = freePlay("play: crash-after 300 9 play black C17\n");
    sandbox.fake.setScript("play: delay 600000 name\n");  // read by the play process started again
    await(c.tapPoint(kC17));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.engineRestarting(); }, 30000));
    await(c.tapPoint(kR3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.liveFactsAt(1) && c.liveFactsAt(2); }, 30000));
    EXPECT_TRUE(c.engineRestarting()) << "the play process is still on its way back";
    EXPECT_EQ(startsOf("analysis"), 1);
    EXPECT_EQ(c.game().moves().size(), 2u);
    EXPECT_FALSE(c.errorText()) << c.errorText().value_or(QString()).toStdString();
}

TEST_F(BackgroundTest, TheAisMoveGoesOnWhileTheAnalysisProcessComesBack)
{
    // The analysis process dies as it is told of the human's move and takes its time to
    // come back (longer than the test waits): the AI answers from the play process
    // meanwhile, its turn's warm-up of the live review (within 2 s by rule) not waiting
    // for the analysis process.
    GameController& c = make("analysis: exit 1 play black C17\n");
    c.setBackgroundEnabled(true);
    await(c.warmUpEngine());
    sandbox.fake.setScript("analysis: delay 600000 name\n");  // read by the analysis process started again
    QCoro::Task<bool> move = c.humanPlay(kC17);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.game().moves().size() == 2 && !c.aiThinking(); }, 30000));
    EXPECT_TRUE(await(std::move(move)));
    EXPECT_TRUE(c.engineRestarting()) << "the analysis process is still on its way back";
    EXPECT_EQ(startsOf("play"), 1);
    EXPECT_FALSE(c.errorText()) << c.errorText().value_or(QString()).toStdString();
}

TEST_F(BackgroundTest, WorkAskedWhileAProcessComesBackWaitsForItAndIsAnswered)
{
    // A process dies as it is told of the first move and takes a while to come back; what
    // the user asks of that process meanwhile (the AI's answer to that move included) waits
    // for it, the banner showing the restart, and is answered, without an error and without
    // a fresh engine.
    struct Case {
        const char* name;
        const char* role;  // of the process that dies
        GameMode mode;
        std::function<std::optional<QString>(GameController&)> ask;  // the error, if any
    };
    const Case cases[] = {
        {"a hint", "analysis", GameMode::freePlay,
         [](GameController& c) {
             const ToolOutcome<std::vector<MoveSuggestion>> hint = await(c.requestSuggestions());
             return hint.error ? hint.error : hint.result && !hint.result->empty() ? std::nullopt : std::optional<QString>("no hint");
         }},
        {"a judgement", "analysis", GameMode::freePlay,
         [](GameController& c) {
             await(c.requestJudge());
             return c.judgeEval() ? std::nullopt : std::optional<QString>("no judgement");
         }},
        {"a whole-game analysis", "analysis", GameMode::freePlay,
         [](GameController& c) {
             await(c.analyzeGame());
             return c.gameAnalysis()->size() == 2 ? std::nullopt : std::optional<QString>("no analysis");
         }},
        {"the AI's move", "play", GameMode::vsAI,
         [](GameController& c) {
             (void)await(c.humanPlay(kC17));
             return c.game().moves().size() == 2 ? std::nullopt : std::optional<QString>("no move");
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        factoryCalls = 0;
        seen = {};
        const QString role = QLatin1String(k.role);
        const qsizetype startsBefore = startsOf(role);
        GameController& c = make(role + ": exit 1 play black C17\n");
        Access::setMode(c, k.mode);
        c.setBackgroundEnabled(true);
        ASSERT_TRUE(await(Access::sync(c)));
        sandbox.fake.setScript(role + ": delay 800 name\n");  // read by the process started again
        if (k.mode == GameMode::freePlay) {
            // The background search of the move tells the analysis process of it.
            await(c.tapPoint(kC17));
            ASSERT_TRUE(QTest::qWaitFor([&] { return c.engineRestarting(); }, 20000));
        }
        EXPECT_EQ(k.ask(c), std::nullopt);
        EXPECT_TRUE(seen.restarting);
        EXPECT_FALSE(c.errorText()) << c.errorText()->toStdString();
        EXPECT_EQ(factoryCalls, 1) << "the engine is kept";
        EXPECT_EQ(startsOf(role) - startsBefore, 2);
        sandbox.fake.setScript({});
        c.setBackgroundEnabled(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Access::quiet(c); }, 20000));
        expectEngineAtGame();
    }
}

TEST_F(BackgroundTest, TheAisAnswerFromTheLivingProcessIsKeptWhenTheOtherDies)
{
    // The analysis process dies while the play process works out the AI's move: the move
    // is played as answered (not asked for again), and the analysis process comes back alone.
    GameController& c = make("play: delay 800 genmove\nanalysis: crash-after 200 9 kata-raw-nn\n");
    c.setBackgroundEnabled(true);
    await(c.warmUpEngine());
    sandbox.fake.setScript({});
    await(c.tapPoint(kC17));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.game().moves().size() == 2 && !c.aiThinking(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return startsOf("analysis") == 2 && Access::quiet(c); }, 30000));
    EXPECT_EQ(factoryCalls, 1);
    EXPECT_EQ(startsOf("play"), 1) << "the play process lives on";
    EXPECT_EQ(receivedStarting("play", "genmove"), 1) << "the answer was kept";
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.liveFactsAt(1) && c.liveFactsAt(2); }, 30000));
    c.setBackgroundEnabled(false);
    expectEngineAtGame();
}

TEST_F(BackgroundTest, OldMovesTakeTurnsWithNewOnes)
{
    // Ten moves nobody searched, then three new moves in a row: the newest goes first, and
    // after each new move that got through an old one runs, so the old ones are reached
    // however fast new moves come.
    GameController& c = freePlay();
    const std::vector<Point> opening = {{2, 2}, {16, 16}, {2, 16}, {16, 2}, {9, 9}, {4, 14}, {14, 4}, {4, 4}, {14, 14}, {9, 3}};
    Access::setGame(c, gameOf(19, 7.5, opening));
    c.setBackgroundEnabled(false);
    ASSERT_TRUE(await(Access::sync(c)));
    c.setBackgroundEnabled(true);
    LogCapture log;
    for (const Point p : {Point{3, 9}, Point{15, 9}, Point{9, 15}})
        await(c.tapPoint(p));
    ASSERT_TRUE(waitIdle(c));
    QStringList numbers;
    for (const QString& line : log.linesStartingWith("后台算完第 "))
        numbers << line.section(' ', 1, 1);
    EXPECT_EQ(numbers.mid(0, 6), QStringList({"13", "10", "12", "9", "11", "8"})) << numbers.join(',').toStdString();
    for (int n = 1; n <= 13; ++n)
        EXPECT_TRUE(c.liveFactsAt(n)) << "move " << n;
    c.setBackgroundEnabled(false);
    expectEngineAtGame();
}

TEST_F(BackgroundTest, QueuedMovesTheGameNoLongerHasAreDropped)
{
    GameController& c = freePlay();
    Access::setLiveReviewBusy(c, true);  // background work waits
    for (const Point p : {kC17, kR3, kC3, kR17})
        await(c.tapPoint(p));
    EXPECT_EQ(Access::backgroundQueue(c), std::vector<int>({1, 2, 3, 4}));
    // Move 4 is gone and move 3 is a pass now.
    await(c.undo());
    await(c.undo());
    await(c.pass());
    Access::setLiveReviewBusy(c, false);
    ASSERT_TRUE(await(Access::sync(c)));  // its end starts the queue
    ASSERT_TRUE(waitIdle(c));
    EXPECT_TRUE(Access::backgroundQueue(c).empty());
    EXPECT_TRUE(c.liveFactsAt(1) && c.liveFactsAt(2));
    EXPECT_FALSE(c.liveFactsAt(3));
    const QStringList deep = deepAnalyses();
    ASSERT_EQ(deep.size(), 2);
    EXPECT_TRUE(deep[0].startsWith("kata-analyze white")) << "move 2, then move 1";
    expectEngineAtGame();
}

TEST_F(BackgroundTest, TheSameMovesAgainAreNotAnalysedAgain)
{
    GameController& c = freePlay();
    await(c.tapPoint(kC17));
    await(c.tapPoint(kR3));
    ASSERT_TRUE(waitIdle(c));
    ASSERT_EQ(deepAnalyses().size(), 2);
    await(c.undo());
    await(c.undo());
    await(c.tapPoint(kC17));
    await(c.tapPoint(kR3));
    EXPECT_FALSE(Access::backgroundRunning(c)) << "nothing queued: the facts are kept for these moves";
    EXPECT_TRUE(c.liveFactsAt(1) && c.liveFactsAt(2));

    await(c.undo());
    await(c.tapPoint(kR17));
    ASSERT_TRUE(waitIdle(c));
    EXPECT_EQ(deepAnalyses().size(), 3) << "another second move is analysed";
    expectEngineAtGame();
}

TEST_F(BackgroundTest, UndoDuringAJob)
{
    engineTimings.analyzeBudgetMs = 60000;
    GameController& c = make();
    c.setBackgroundEnabled(true);
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return deepAnalyses().size() == 1; }, 20000));
    await(c.undo());
    EXPECT_TRUE(c.game().moves().empty());
    EXPECT_FALSE(Access::worstFacts(c, 2));
    expectEngineAtGame();
    ASSERT_TRUE(waitIdle(c));
    EXPECT_TRUE(Access::backgroundQueue(c).empty()) << "both moves were taken back: their jobs are dropped";
    EXPECT_EQ(deepAnalyses().size(), 1);
    expectEngineAtGame();
}

TEST_F(BackgroundTest, AGameReplacedDuringAJob)
{
    // Switching to free play takes up another game without calling the job off: the job
    // ends on the moves it began with, and then the engine takes up the game on the board.
    engineTimings.analyzeBudgetMs = 1000;
    GameController& c = make();
    c.setBackgroundEnabled(true);
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return deepAnalyses().size() == 1; }, 20000));
    await(c.setMode(GameMode::freePlay));
    ASSERT_TRUE(c.game().moves().empty());
    ASSERT_TRUE(waitIdle(c));
    EXPECT_EQ(deepAnalyses().size(), 1) << "the old game's other move is dropped";
    const QStringList play = positionCommands(this->play());
    EXPECT_EQ(play.mid(play.size() - 3), QStringList({"boardsize 19", "komi 7.5", "clear_board"}));
    const qsizetype sent = positionCommands(this->play()).size();
    expectEngineAtGame();
    EXPECT_EQ(positionCommands(this->play()).size(), sent) << "nothing was left to send";
}

TEST_F(BackgroundTest, AFailingJobIsLoggedAndTheGameSentAgain)
{
    GameController& c = freePlay("analysis: refuse undo = cannot undo\n");
    LogCapture log;
    await(c.tapPoint(kC17));
    ASSERT_TRUE(waitIdle(c));
    EXPECT_EQ(log.linesStartingWith("后台分析第 "), QStringList({"后台分析第 1 手失败：GoEngineException: cannot undo"}));
    EXPECT_FALSE(c.liveFactsAt(1));
    EXPECT_TRUE(Access::backgroundQueue(c).empty()) << "a failed move is not queued again";
    EXPECT_FALSE(c.errorText());
    expectEngineAtGame();
}

TEST_F(BackgroundTest, KeysNameTheMovesAndTheStart)
{
    const Move black{Stone::black, Point{3, 15}, {}};
    const Move whitePass{Stone::white, std::nullopt, {}};
    EXPECT_EQ(Access::moveSig({black, whitePass}), "13,15;2-1,-1");

    GameController& c = make();
    const auto keyOf = [&c](std::shared_ptr<GoGame> game) {
        Access::setGame(c, std::move(game));
        return Access::prefixKey(c, 2);
    };
    const std::vector<Point> moves = {{3, 10}, kC17};
    const QString key = keyOf(gameOf(19, 7.5, moves));
    EXPECT_TRUE(key.startsWith("2:13,10;22,2")) << key.toStdString();
    EXPECT_EQ(keyOf(gameOf(19, 7.5, moves)), key) << "the same moves from the same start";
    const QString others[] = {
        keyOf(gameOf(13, 7.5, moves)),
        keyOf(gameOf(19, 6.5, moves)),
        keyOf(gameOf(19, 7.5, moves, {{Stone::white, kK10}})),
        keyOf(gameOf(19, 7.5, moves, {{Stone::black, kK10}})),
        keyOf(gameOf(19, 7.5, {{3, 10}, kR3})),
    };
    for (const QString& other : others)
        EXPECT_NE(other, key) << other.toStdString();
    EXPECT_EQ(std::set<QString>(std::begin(others), std::end(others)).size(), std::size(others));
}

TEST_F(BackgroundTest, LossesOfALiveReviewEntry)
{
    struct Case {
        const char* name;
        Stone mover;
        std::optional<double> winrate;
        std::optional<double> lead;
        double winrateLoss;
        double scoreLoss;
    };
    const MoveAnalysis before{.moveNumber = 4, .winrate = 0.5, .scoreLead = 1.0};
    const Case cases[] = {
        {"black loses", Stone::black, 0.4, -2.0, 0.1, 3.0},
        {"white loses", Stone::white, 0.55, 3.5, 0.05, 2.5},
        {"black gains", Stone::black, 0.6, 2.0, 0, 0},
        {"white gains", Stone::white, 0.3, -4.0, 0, 0},
        {"no evaluation keeps the previous values", Stone::white, std::nullopt, std::nullopt, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const MoveAnalysis e = nextAnalysisEntry(before, 5, k.mover, kC17, k.winrate, k.lead);
        EXPECT_EQ(e.moveNumber, 5);
        EXPECT_EQ(e.stone, k.mover);
        EXPECT_EQ(e.winrate, k.winrate.value_or(0.5));
        EXPECT_EQ(e.scoreLead, k.lead.value_or(1.0));
        EXPECT_NEAR(e.winrateLoss, k.winrateLoss, 1e-9);
        EXPECT_NEAR(e.scoreLoss, k.scoreLoss, 1e-9);
    }
}

TEST_F(BackgroundTest, LiveReviewWithoutTheEngine)
{
    GameController& c = make();
    EXPECT_EQ(await(c.ensureLiveReview()), std::vector<MoveAnalysis>{}) << "no moves, an empty list";

    Access::setGame(c, gameOf(19, 7.5, {kC17, kR3, kC3}));
    std::vector<MoveAnalysis> whole = {{}};
    for (const Move& m : c.game().moves())
        whole.push_back(nextAnalysisEntry(whole.back(), int(whole.size()), m.stone, m.point, 0.5, 0.0));
    Access::setGameAnalysis(c, whole);
    EXPECT_EQ(await(c.ensureLiveReview()), whole) << "the whole-game analysis of these moves";

    // The same number of moves, the last one another: the whole-game analysis is not these
    // moves'; the live review covers only the first two.
    Access::setGame(c, gameOf(19, 7.5, {kC17, kR3, kR17}));
    Access::setLiveReview(c, {whole.begin(), whole.begin() + 3}, {c.game().moves().begin(), c.game().moves().begin() + 2});
    Access::setLiveReviewBusy(c, true);
    EXPECT_FALSE(await(c.ensureLiveReview())) << "busy extending: none, not the other moves' analysis";
    Access::setLiveReviewBusy(c, false);
    Access::setGame(c, gameOf(19, 7.5, {kC17, kR3}));
    EXPECT_EQ(await(c.ensureLiveReview()), std::vector<MoveAnalysis>(whole.begin(), whole.begin() + 3))
        << "moves taken back: one entry more than moves";
    EXPECT_EQ(factoryCalls, 0);
}

TEST_F(BackgroundTest, TheAisTurnKeepsTheLiveReviewWarm)
{
    GameController& c = make("play: delay 700 genmove\n");
    QCoro::Task<bool> move = c.humanPlay(kC17);
    ASSERT_TRUE(c.aiThinking());
    EXPECT_FALSE(await(c.ensureLiveReview())) << "not while the AI thinks";
    ASSERT_TRUE(await(std::move(move)));
    const qsizetype received = sandbox.fake.received("analysis").size();
    const std::optional<std::vector<MoveAnalysis>> list = await(c.ensureLiveReview());
    ASSERT_TRUE(list);
    EXPECT_TRUE(sameMoves(*list, c.game().moves()));
    EXPECT_EQ(sandbox.fake.received("analysis").size(), received) << "the AI's turn had evaluated both moves";
    expectEngineAtGame();
}

TEST_F(BackgroundTest, LiveReviewFollowsUndosAndOtherMoves)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    for (const Point p : {kC17, kR3, kC3, kR17})
        await(c.tapPoint(p));
    std::optional<std::vector<MoveAnalysis>> list = await(c.ensureLiveReview());
    ASSERT_TRUE(list);
    EXPECT_TRUE(sameMoves(*list, c.game().moves()));
    EXPECT_EQ(quickEvaluations(), 5) << "the start and every move";
    expectEngineAtGame();

    await(c.undo());
    await(c.undo());
    const qsizetype received = sandbox.fake.received("analysis").size();
    list = await(c.ensureLiveReview());
    ASSERT_TRUE(list);
    EXPECT_TRUE(sameMoves(*list, c.game().moves()));
    EXPECT_EQ(sandbox.fake.received("analysis").size(), received) << "the two moves left were reviewed";

    // Two other moves: the engine gets the game, goes back to the last agreeing move and
    // evaluates only the new ones.
    await(c.tapPoint(kK10));
    await(c.tapPoint(kE5));
    list = await(c.ensureLiveReview());
    ASSERT_TRUE(list);
    EXPECT_TRUE(sameMoves(*list, c.game().moves()));
    const QStringList analysis = sandbox.fake.received("analysis");
    EXPECT_EQ(analysis.mid(analysis.lastIndexOf("clear_board") + 1),
              QStringList({"play black C17", "play white R3", "play black K10", "play white E5", "undo", "undo",
                           "play black K10", "kata-raw-nn 0", "play white E5", "kata-raw-nn 0"}));
    expectEngineAtGame();

    // The same moves on another board: reviewed from its start.
    Access::setGame(c, gameOf(13, 7.5, {kC17, {10, 10}}));
    const qsizetype evaluations = quickEvaluations();
    list = await(c.ensureLiveReview());
    ASSERT_TRUE(list);
    EXPECT_TRUE(sameMoves(*list, c.game().moves()));
    EXPECT_EQ(quickEvaluations() - evaluations, 3);
    expectEngineAtGame();
}

TEST_F(BackgroundTest, LiveReviewWithinItsBudget)
{
    GameController& c = make("analysis: delay 200 kata-raw-nn\n");
    Access::setMode(c, GameMode::freePlay);
    for (int i = 0; i < 8; ++i)
        await(c.tapPoint(Point{2 + i, 2}));
    const std::optional<std::vector<MoveAnalysis>> part = await(c.ensureLiveReview(std::chrono::milliseconds(300)));
    ASSERT_TRUE(part);
    EXPECT_GE(part->size(), 1u);
    EXPECT_LT(part->size(), 9u) << "eight evaluations of 200 ms do not fit in 300 ms";
    expectEngineAtGame();

    const qsizetype evaluations = quickEvaluations();
    const std::optional<std::vector<MoveAnalysis>> whole = await(c.ensureLiveReview(std::chrono::minutes(1)));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(sameMoves(*whole, c.game().moves()));
    EXPECT_EQ(std::vector<MoveAnalysis>(whole->begin(), whole->begin() + qsizetype(part->size())), *part);
    // Continued from where the first call ended (from the start when it got no move done).
    EXPECT_EQ(quickEvaluations() - evaluations, part->size() >= 2 ? qsizetype(9 - part->size()) : 9);
    expectEngineAtGame();
}

// A foreground job called while a background job is deep in a search that only a stop can
// end in time (its budget is 30 s): the search ends by the stop command at once, and the
// job's first command is the next thing either engine process receives; the background job
// sends nothing more and no other background job begins. Every road of the user's to the
// engine, in free play and against the AI.
class ForegroundRoadTest : public BackgroundTest {
protected:
    struct Call {
        QString name;
        bool fromBackground = false;
        qsizetype analysisLines = 0;  // what each process had received when it was made
        qsizetype playLines = 0;
    };

    GameController& watched(GameMode mode)
    {
        engineTimings.analyzeBudgetMs = 30000;
        engineTimings.evaluateBudgetMs = 30000;
        sandbox.fake.setScript("pass-after-pass\n");
        controller = std::make_unique<GameController>([this]() -> QCoro::Task<std::shared_ptr<GoEngine>> {
            return watchedEngine(this);
        });
        GameController& c = *controller;
        Access::setMode(c, mode);
        c.setBackgroundEnabled(true);
        return c;
    }

    static QCoro::Task<std::shared_ptr<GoEngine>> watchedEngine(ForegroundRoadTest* test)
    {
        std::shared_ptr<GoEngine> inner = co_await test->makeEngine();
        // Every call from the road's call up to the job's first one.
        co_return std::make_shared<WatchedEngine>(inner, [test](const char* name) {
            if (!test->watching_)
                return;
            const bool fromBackground = Access::backgroundJobActive(*test->controller);
            test->calls_.push_back({QString::fromLatin1(name), fromBackground,
                                    qsizetype(test->sandbox.fake.received("analysis").size()),
                                    qsizetype(test->sandbox.fake.received("play").size())});
            test->watching_ = fromBackground;
        });
    }

    // Until a background job is searching before a move.
    bool backgroundSearching() const
    {
        return QTest::qWaitFor(
            [this] {
                const QStringList lines = sandbox.fake.received("analysis");
                return Access::backgroundJobActive(*controller) && !lines.isEmpty() &&
                       lines.back().startsWith("kata-analyze") && lines.back().contains(" maxmoves ");
            },
            30000);
    }

    void expectForegroundFirst(const std::function<QCoro::Task<void>(GameController&)>& road)
    {
        GameController& c = *controller;
        ASSERT_TRUE(backgroundSearching());
        const qsizetype analysisBefore = sandbox.fake.received("analysis").size();
        const qsizetype playBefore = sandbox.fake.received("play").size();
        calls_.clear();
        watching_ = true;
        fireAndForget(road(c), QStringLiteral("前台任务"));
        const auto foregroundCall = [this]() -> const Call* {
            for (const Call& call : calls_) {
                if (!call.fromBackground)
                    return &call;
            }
            return nullptr;
        };
        // Far sooner than the 30 s budget would end the background search.
        ASSERT_TRUE(QTest::qWaitFor([&] { return foregroundCall() != nullptr; }, 20000)) << "the job never began";
        const Call first = *foregroundCall();
        for (const Call& call : calls_)
            EXPECT_FALSE(call.fromBackground) << "the background job called " << call.name.toStdString();
        // The search's stop is written ahead of the job's first command without waiting for its
        // answer, so the engine may read it only after the job has begun.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sandbox.fake.received("analysis").size() > analysisBefore; }, 20000))
            << "the search was never stopped";
        const QStringList analysis = sandbox.fake.received("analysis");
        const QStringList play = sandbox.fake.received("play");
        EXPECT_EQ(analysis.value(analysisBefore), QStringLiteral("protocol_version"))
            << "the search's stop first, before the job's " << first.name.toStdString();
        EXPECT_LE(first.analysisLines - analysisBefore, 1)
            << "only the search's stop before the job's " << first.name.toStdString();
        EXPECT_EQ(play.mid(playBefore, first.playLines - playBefore), QStringList())
            << "nothing of the background's before the job's " << first.name.toStdString();
        controller.reset();
    }

    std::vector<Call> calls_;
    bool watching_ = false;
};

TEST_F(ForegroundRoadTest, EveryRoadInFreePlayStopsTheSearchAndGoesFirst)
{
    struct Road {
        const char* name;
        std::function<QCoro::Task<void>(GameController&)> call;
    };
    const auto ignore = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
    const Road roads[] = {
        {"hint", [&](GameController& c) { return ignore(c.requestSuggestions()); }},
        {"position judgement", [&](GameController& c) { return ignore(c.requestAnalysis()); }},
        {"judgement", [](GameController& c) { return c.requestJudge(); }},
        {"review", [](GameController& c) { return c.enterReview(); }},
        {"coach brief", [&](GameController& c) { return ignore(c.quietDeepAnalyze()); }},
        {"coach evaluation", [&](GameController& c) { return ignore(c.quietEvaluate()); }},
        {"live review", [&](GameController& c) { return ignore(c.ensureLiveReview()); }},
        {"what-if", [&](GameController& c) {
             return ignore(c.whatIfFacts(kK10, kE5, {}, std::nullopt, QStringLiteral("当前局面")));
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        GameController& c = watched(GameMode::freePlay);
        ASSERT_TRUE(await(Access::sync(c)));
        for (const Point p : {kC17, kR3, kC3})
            await(c.tapPoint(p));
        expectForegroundFirst(road.call);
        ASSERT_TRUE(QTest::qWaitFor([this] { return enginesGone(); }, 60000));
    }
}

TEST_F(ForegroundRoadTest, EveryRoadAgainstTheAiStopsTheSearchAndGoesFirst)
{
    struct Road {
        const char* name;
        std::function<QCoro::Task<void>(GameController&)> call;
    };
    const auto ignore = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
    const Road roads[] = {
        {"the human's move and the AI's", [&](GameController& c) { return ignore(c.humanPlay(kR3)); }},
        {"undo", [](GameController& c) { return c.undo(); }},
        {"trial", [](GameController& c) { return c.startTrial(kR3); }},
        {"pass", [](GameController& c) { return c.pass(); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        GameController& c = watched(GameMode::vsAI);
        ASSERT_TRUE(await(c.humanPlay(kC17)));
        expectForegroundFirst(road.call);
        ASSERT_TRUE(QTest::qWaitFor([this] { return enginesGone(); }, 60000));
    }
}
