// The controller's play and engine life against the fake KataGo as a real process: the
// AI's replies and the commands that bring the engine in step, the start hints, one start
// for concurrent callers, the restart after a crash, refusals while the AI thinks, undo,
// endings and disposal. Every scenario ends with the engine's position checked against
// the game's, as the engine's own channel logs record it.
#include "controller_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

const QString kDiedTwice = "AI 引擎连续两次意外退出。请到「意见反馈」提交一次并附带诊断日志，我们来查。";
const QString kRestartFailed = "AI 引擎意外退出，自动重启也没成功。请到「意见反馈」提交一次并附带诊断日志，我们来查。";

// Points away from the star points, where the fake engine plays first.
constexpr Point kC17{2, 2};
constexpr Point kR3{16, 16};
constexpr Point kC3{2, 16};

}  // namespace

TEST_F(ControllerTest, AiAnswersEachMoveAfterOnlyTheMissingMoves)
{
    GameController& c = make();
    int stoneSounds = 0;
    c.setOnStone([&stoneSounds] { ++stoneSounds; });
    const std::vector<Point> human = {kC17, kR3, kC3};
    for (size_t i = 0; i < human.size(); ++i) {
        ASSERT_TRUE(await(c.humanPlay(human[i])));
        EXPECT_FALSE(c.aiThinking());
        ASSERT_EQ(c.game().moves().size(), 2 * (i + 1));
        EXPECT_EQ(c.game().moves().back().stone, Stone::white);
        EXPECT_EQ(c.lastMove(), c.game().moves().back().point) << "the AI's stone carries the last-move mark";
        EXPECT_FALSE(c.errorText());
    }
    EXPECT_EQ(stoneSounds, 6);
    EXPECT_EQ(factoryCalls, 1);
    // The first move sends the empty game and the move, later ones only the human's move:
    // the engine played its own during genmove. Only the first turn winds the engine back,
    // for the live review's start position.
    EXPECT_EQ(positionCommands(play()),
              QStringList({"boardsize 19", "komi 7.5", "clear_board", "play black C17", "undo", "play black C17",
                           "genmove white", "play black R3", "genmove white", "play black C3", "genmove white"}));
    expectEngineAtGame();
}

TEST_F(ControllerTest, GameEndings)
{
    struct Case {
        const char* name;
        QString script;
        bool humanResigns;
        std::optional<Stone> resigned;
        size_t moves;
    };
    const Case cases[] = {
        {"the AI resigns", "play: reply genmove = resign\n", false, Stone::white, 1},
        {"the human resigns", "", true, Stone::black, 2},
        {"the AI passes, then the human", "play: reply genmove = pass\n", false, std::nullopt, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = make(k.script);
        ASSERT_TRUE(await(c.humanPlay(kC17)));
        if (k.humanResigns) {
            c.resign();
        } else if (!k.resigned) {
            EXPECT_TRUE(c.aiPassedNotice()) << "the AI's pass is shown and the game goes on";
            EXPECT_FALSE(c.lastMove());
            EXPECT_FALSE(c.isOver());
            await(c.pass());
        }
        EXPECT_TRUE(c.isOver());
        EXPECT_EQ(c.resignedSide(), k.resigned);
        EXPECT_EQ(c.game().moves().size(), k.moves);
        EXPECT_FALSE(await(c.humanPlay(kR3))) << "no move after the end";
        await(c.pass());
        EXPECT_EQ(c.game().moves().size(), k.moves);
        expectEngineAtGame();
    }
}

TEST_F(ControllerTest, StartHints)
{
    struct Case {
        const char* name;
        QString script;
        bool silent;
        bool hints;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"a slow visible start", "play: delay 900 name\n", false, true, std::nullopt},
        {"a slow start that fails", "play: delay 900 name\nanalysis: exit 3 name\n", false, true,
         "GoEngineException: AI 引擎进程已退出（退出码 3）"},
        {"a slow silent warm-up", "play: delay 900 name\n", true, false, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        seen = {};
        GameController& c = make(k.script, {.startingHintMs = 100, .slowHintMs = 400});
        if (k.silent)
            await(c.warmUpEngine());
        else
            await(c.humanPlay(kC17));
        EXPECT_EQ(seen.starting, k.hints);
        EXPECT_EQ(seen.slow, k.hints);
        EXPECT_FALSE(c.engineStartingShown()) << "both hints end with the start, either way";
        EXPECT_FALSE(c.engineSlowShown());
        EXPECT_EQ(c.errorText(), k.error);
        EXPECT_EQ(c.engineReady(), !k.error);
        if (k.error) {
            EXPECT_EQ(c.game().moves().size(), 1u) << "the human's stone stays; the AI has not moved";
            EXPECT_FALSE(c.aiThinking());
        }
    }
}

TEST_F(ControllerTest, ConcurrentCallersShareOneStart)
{
    GameController& c = make("play: delay 300 name\n");
    QCoro::Task<void> warmUp = c.warmUpEngine();
    QCoro::Task<bool> tool = Access::sync(c);
    QCoro::Task<bool> move = c.humanPlay(kC17);
    await(std::move(warmUp));
    EXPECT_TRUE(await(std::move(tool)));
    EXPECT_TRUE(await(std::move(move)));
    EXPECT_EQ(factoryCalls, 1);
    EXPECT_EQ(c.game().moves().size(), 2u);
    expectEngineAtGame();
}

TEST_F(ControllerTest, EngineExitDuringTheAisMove)
{
    // The play process dies as it is asked for the move; the analysis process lives on and
    // is never started again.
    struct Case {
        const char* name;
        const char* nextScript;  // read by the play process started again
        std::optional<QString> error;
        bool aiMoved;
    };
    const Case cases[] = {
        {"restarted and replayed", "", std::nullopt, true},
        {"the retry exits too", "play: exit 1 genmove\n", kDiedTwice, false},
        {"the restart fails", "play: exit 1 name\n", kRestartFailed, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        seen = {};
        factoryCalls = 0;
        GameController& c = make("play: exit 1 genmove\n");
        await(c.warmUpEngine());
        ASSERT_TRUE(c.engineReady());
        const qsizetype analysisFrom = sandbox.fake.received("analysis").size();
        sandbox.fake.setScript(QLatin1String(k.nextScript));
        await(c.humanPlay(kC17));
        EXPECT_EQ(c.errorText(), k.error);
        EXPECT_EQ(factoryCalls, 1) << "the engine is kept";
        EXPECT_EQ(sandbox.fake.received("analysis").mid(analysisFrom).filter("name"), QStringList())
            << "the analysis process was not started again";
        EXPECT_TRUE(seen.restarting) << "the banner showed the restart";
        EXPECT_FALSE(c.engineRestarting());
        EXPECT_FALSE(c.aiThinking());
        EXPECT_EQ(c.game().moves().size(), k.aiMoved ? 2u : 1u);
        if (k.aiMoved) {
            EXPECT_EQ(positionCommands(sinceLastStart(play())),
                      QStringList({"boardsize 19", "komi 7.5", "clear_board", "play black C17", "genmove white"}))
                << "the play process started again gets the game replayed, then the question again";
        }
        sandbox.fake.setScript({});
        expectEngineAtGame();
    }
}

TEST_F(ControllerTest, AStartAskedForDuringTheRestartJoinsIt)
{
    GameController& c = make("play: exit 1 genmove\n");
    await(c.warmUpEngine());
    sandbox.fake.setScript("play: delay 500 name\n");
    QCoro::Task<bool> move = c.humanPlay(kC17);
    ASSERT_TRUE(QTest::qWaitFor([&c] { return c.engineRestarting(); }, 20000));
    await(c.warmUpEngine());
    EXPECT_TRUE(await(std::move(move)));
    EXPECT_EQ(factoryCalls, 1) << "the engine is kept";
    EXPECT_EQ(play().filter("name").size(), 2) << "one start of the play process for the restart and the other caller";
    EXPECT_EQ(sandbox.fake.received("analysis").filter("name").size(), 1);
    EXPECT_FALSE(c.errorText());
    EXPECT_EQ(c.game().moves().size(), 2u);
    expectEngineAtGame();
}

TEST_F(ControllerTest, AnEngineStartedAfterTheAisTurnFailedAsksTheAiAgain)
{
    // The AI's turn ends without a move (the play process dies, and dies again on the
    // retry); a judgement asked meanwhile then starts a fresh engine, and its start clears
    // the reason the turn gave. The AI is asked again, or the game would stand with the AI
    // to move, nothing asking it and nothing saying why.
    GameController& c = make("play: exit 1 genmove\n");
    await(c.warmUpEngine());
    sandbox.fake.setScript("play: exit 1 genmove\n");  // read by the play process started again
    SharedFuture<bool> gate;
    factoryGate = gate;
    QCoro::Task<bool> move = c.humanPlay(kC17);
    QCoro::Task<void> judge = c.requestJudge();
    ASSERT_TRUE(QTest::qWaitFor([&] { return factoryCalls == 2; }, 20000)) << "the judgement starts a fresh engine";
    EXPECT_EQ(startsOf("play"), 2) << "the turn brought the play process back once";
    sandbox.fake.setScript({});
    gate.complete(true);
    await(std::move(judge));
    (void)await(std::move(move));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.game().moves().size() == 2 && Access::quiet(c); }, 20000))
        << "moves " << c.game().moves().size() << ", " << c.errorText().value_or("no error").toStdString();
    EXPECT_FALSE(c.errorText()) << c.errorText()->toStdString();
    EXPECT_TRUE(c.judgeEval());
    expectEngineAtGame();
}

TEST_F(ControllerTest, OtherEngineFailuresDuringTheAisMove)
{
    GameController& c = make("play: refuse genmove = boom\n");
    EXPECT_TRUE(await(c.humanPlay(kC17)));
    EXPECT_EQ(c.errorText(), "AI 走子失败：GoEngineException: boom");
    EXPECT_EQ(factoryCalls, 1) << "no restart for an engine that answered";
    EXPECT_FALSE(seen.restarting);
    EXPECT_EQ(c.game().moves().size(), 1u);
    // Undo goes back to the human's turn: only the human's move is taken back.
    await(c.undo());
    EXPECT_EQ(c.game().moves().size(), 0u);
    EXPECT_TRUE(c.isHumanTurn());
    expectEngineAtGame();
}

TEST_F(ControllerTest, AProcessLostBetweenMovesComesBackAloneWithTheGame)
{
    GameController& c = make("analysis: exit 1 kata-analyze\n");
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    sandbox.fake.setScript({});  // read by the process started again
    // The process ends with the search: the evaluation fails with that end, and the
    // process is started again at once, without a move.
    EXPECT_EQ(failureOf(Access::evaluate(c)), "AI 引擎进程已退出（退出码 1）");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sandbox.fake.received("analysis").filter("name").size() == 2 && Access::quiet(c); }, 30000));
    EXPECT_TRUE(c.engineReady());
    const QString aiFirst = toVertex(*c.game().moves()[1].point, 19);
    EXPECT_EQ(positionCommands(sinceLastStart(sandbox.fake.received("analysis"))),
              QStringList({"boardsize 19", "komi 7.5", "clear_board", "play black C17", "play white " + aiFirst}))
        << "the process started again holds the game";

    ASSERT_TRUE(await(c.humanPlay(kR3)));
    EXPECT_FALSE(c.errorText());
    EXPECT_EQ(factoryCalls, 1);
    EXPECT_EQ(play().filter("name").size(), 1) << "the play process was not started again";
    EXPECT_EQ(c.game().moves().size(), 4u);
    expectEngineAtGame();
}

TEST_F(ControllerTest, NothingElseWhileTheAiThinks)
{
    GameController& c = make("play: delay 700 genmove\n");
    QCoro::Task<bool> move = c.humanPlay(kC17);
    ASSERT_TRUE(c.aiThinking());
    EXPECT_FALSE(await(c.humanPlay(kR3)));
    await(c.tapPoint(kR3));
    await(c.pass());
    EXPECT_FALSE(c.canUndo());
    await(c.undo());
    Access::setConfirmMove(c, true);
    await(c.tapPoint(kR3));
    EXPECT_FALSE(c.pendingPoint()) << "taps during the AI's turn do nothing";
    EXPECT_FALSE(c.toastText());
    EXPECT_EQ(c.game().moves().size(), 1u);

    EXPECT_TRUE(await(std::move(move)));
    EXPECT_FALSE(c.aiThinking());
    EXPECT_EQ(c.game().moves().size(), 2u);
    expectEngineAtGame();
}

TEST_F(ControllerTest, ATapAfterTheAisStoneWaitsForTheEndOfItsTurn)
{
    // The AI's stone is on the board and the human's turn shows while the turn still
    // evaluates the position after it: a tap then is played once the turn is over, never
    // dropped. With confirmation, the tap that marks and the one that plays both wait.
    struct Case {
        const char* name;
        bool confirm;
        int taps;
    };
    for (const Case& k : {Case{"one tap", false, 1}, Case{"a tap to mark and one to play", true, 2}}) {
        SCOPED_TRACE(k.name);
        GameController& c = make("analysis: delay 1000 kata-raw-nn\n");
        Access::setConfirmMove(c, k.confirm);
        QCoro::Task<void> first = c.tapPoint(kC17);
        if (k.confirm) {
            await(std::move(first));
            ASSERT_EQ(c.pendingPoint(), kC17);
            first = c.commitPending();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.game().moves().size() == 2; }, 30000));
        ASSERT_TRUE(c.aiThinking()) << "the turn still evaluates after the AI's stone";
        for (int i = 0; i < k.taps; ++i)
            await(c.tapPoint(kR3));
        EXPECT_EQ(c.heldTaps(), k.taps);
        EXPECT_EQ(c.game().moves().size(), 2u) << "not yet played";
        EXPECT_FALSE(c.toastText());
        await(std::move(first));
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.game().moves().size() == 4 && !c.aiThinking(); }, 30000));
        EXPECT_EQ(c.game().moves()[2].point, kR3);
        EXPECT_EQ(c.heldTaps(), 0);
        expectEngineAtGame();
        controller.reset();
    }
}

TEST_F(ControllerTest, LateReplyForAnEndedGameIsDropped)
{
    GameController& c = make("play: delay 700 genmove\n");
    QCoro::Task<bool> move = c.humanPlay(kC17);
    ASSERT_TRUE(QTest::qWaitFor([this] { return received("play", "genmove white"); }, 20000));
    c.resign();
    EXPECT_TRUE(await(std::move(move)));
    EXPECT_EQ(c.game().moves().size(), 1u) << "the engine's move does not reach the game";
    EXPECT_EQ(c.lastMove(), kC17);
    EXPECT_EQ(c.resignedSide(), Stone::black);
    EXPECT_FALSE(c.aiThinking());
    // The engine was taken back to the game at once, not only at its next use.
    const QStringList afterGenmove = play().mid(play().lastIndexOf("genmove white") + 1);
    EXPECT_EQ(positionCommands(afterGenmove), QStringList({"boardsize 19", "komi 7.5", "clear_board", "play black C17"}));
    expectEngineAtGame();
}

TEST_F(ControllerTest, TapsRefusalsAndConfirmation)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    await(c.tapPoint(kC17));
    await(c.tapPoint(kC17));
    EXPECT_EQ(c.toastText(), "该点已有子");
    const int before = notifications;
    await(c.tapPoint(kC17));
    EXPECT_EQ(notifications, before + 1) << "the repeated refusal notifies once, with the same text";
    await(c.tapPoint(kR3));
    EXPECT_FALSE(c.toastText()) << "the next tap clears the refusal";
    EXPECT_EQ(c.game().moves().size(), 2u);

    Access::setConfirmMove(c, true);
    await(c.tapPoint(kC3));
    EXPECT_EQ(c.pendingPoint(), kC3);
    await(c.tapPoint(Point{9, 2}));
    EXPECT_EQ(c.pendingPoint(), (Point{9, 2})) << "a tap elsewhere moves the mark";
    EXPECT_EQ(c.game().moves().size(), 2u);
    await(c.tapPoint(Point{9, 2}));
    EXPECT_FALSE(c.pendingPoint());
    EXPECT_EQ(c.lastMove(), (Point{9, 2}));
    EXPECT_EQ(c.game().moves().size(), 3u);

    Access::setAnalysing(c, true);
    EXPECT_FALSE(await(c.humanPlay(kC3)));
    EXPECT_EQ(c.toastText(), "AI 正在分析局面，稍等几秒再落子");
    Access::setAnalysing(c, false);

    c.resign();
    EXPECT_EQ(c.resignedSide(), Stone::white) << "in free play the side to move resigns";
    EXPECT_EQ(factoryCalls, 0) << "free play needs no engine";
}

TEST_F(ControllerTest, UndoInPlayAgainstTheAi)
{
    GameController& c = make();
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    ASSERT_TRUE(await(c.humanPlay(kR3)));
    ASSERT_EQ(c.game().moves().size(), 4u);
    const qsizetype sent = play().size();
    await(c.undo());
    EXPECT_EQ(c.game().moves().size(), 2u) << "the AI's reply and the human's move";
    EXPECT_TRUE(c.isHumanTurn());
    EXPECT_FALSE(c.lastMove());
    const QString aiFirst = toVertex(*c.game().moves()[1].point, 19);
    EXPECT_EQ(positionCommands(play().mid(sent)),
              QStringList({"boardsize 19", "komi 7.5", "clear_board", "play black C17", "play white " + aiFirst}))
        << "the engine is sent the shorter game";
    expectEngineAtGame();
}

TEST_F(ControllerTest, UndoInFreePlayAndAnotherMoveOfTheSameCount)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    await(c.tapPoint(kC17));
    await(c.tapPoint(kR3));
    ASSERT_TRUE(await(Access::sync(c)));
    await(c.undo());
    EXPECT_EQ(c.game().moves().size(), 1u) << "one move in free play";
    await(c.tapPoint(kC3));
    EXPECT_EQ(c.game().moves().size(), 2u);
    // As many moves as the engine was given, but not the same ones: a resend.
    expectEngineAtGame();
}

TEST_F(ControllerTest, DisposeEndsTheEngineWhateverIsPending)
{
    struct Case {
        const char* name;
        QString script;
        QString pending;
    };
    const Case cases[] = {
        {"during the AI's move", "play: delay 3000 genmove\n", "genmove white"},
        {"during the engine's start", "play: delay 3000 name\n", "name"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = make(k.script);
        QCoro::Task<bool> move = c.humanPlay(kC17);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received("play", k.pending); }, 20000));
        controller.reset();  // disposes
        EXPECT_TRUE(await(std::move(move))) << "the human's move was played; the rest ends quietly";
        EXPECT_TRUE(QTest::qWaitFor([this] { return enginesGone(); }, 60000));
    }
}

TEST_F(ControllerTest, AFinishedGameKeepsItsMoves)
{
    struct Case {
        const char* name;
        std::function<void(GameController&)> end;
        QString re;
    };
    const Case cases[] = {
        {"a resignation", [](GameController& c) { c.resign(); }, "W+R"},
        {"an accepted judgement", [](GameController& c) { Access::acceptJudgement(c, -3.5); }, "W+3.5"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = make();
        ASSERT_TRUE(await(c.humanPlay(kC17)));
        ASSERT_EQ(c.game().moves().size(), 2u);
        k.end(c);
        EXPECT_FALSE(c.canUndo());
        await(c.undo());
        EXPECT_EQ(c.game().moves().size(), 2u);
        const QString exported = c.exportSgf();
        EXPECT_TRUE(exported.contains("RE[" + k.re + "]")) << exported.toStdString();
        EXPECT_TRUE(exported.contains(";W[")) << "the record keeps the moves that led to its result";
        TearDown();
    }
}
