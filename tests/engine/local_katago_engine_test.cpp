// The engine on two fake KataGo processes installed as a real "katago_runtime": start-up,
// the command texts of every operation, the visit adaptation and the side to move.
#include "engine/local_katago_engine.h"
#include "engine_sandbox.h"

#include <QRegularExpression>
#include <QTest>
#include <QTime>

#include <deque>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

HumanRank preset(const char* profile)
{
    return *humanRankForProfile(QString::fromLatin1(profile));
}

class EngineTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (engine)
            await(engine->stop());
        engine.reset();
        drainEvents();
    }

    // The fake prints an analysis line every 20 ms, to suit the short budgets.
    LocalKataGoEngine& started(const QString& script = {}, EngineTimings timings = EngineSandbox::fastTimings())
    {
        sandbox.fake.setScript("interval 20\n" + script);
        engine = sandbox.create(std::move(timings));
        await(engine->start());
        return *engine;
    }

    QStringList play() const { return sandbox.fake.received("play"); }
    QStringList analysis() const { return sandbox.fake.received("analysis"); }

    // The time of the last line of a channel log whose text is `text`.
    QTime lastLogged(const QString& log, const QString& text) const
    {
        QTime found;
        for (const QString& line : readFile(sandbox.support(log)).split(u'\n')) {
            if (line.mid(13) == text)
                found = QTime::fromString(line.left(12), QStringLiteral("HH:mm:ss.zzz"));
        }
        EXPECT_TRUE(found.isValid()) << text.toStdString();
        return found;
    }

    EngineSandbox sandbox;
    std::shared_ptr<LocalKataGoEngine> engine;
};

const QStringList kStartCommands = {"name", "kata-set-param maxVisits 8", "kata-set-param humanSLProfile rank_3d"};

}  // namespace

TEST_F(EngineTest, FirstStartRunsTheProcessesOneAfterTheOtherLaterStartsTogether)
{
    const QString marker = sandbox.support("katago_home/.engine_ready");
    LocalKataGoEngine& first = started("play: delay 300 name\n");
    EXPECT_EQ(first.status(), EngineStatus::ready);
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_EQ(play(), kStartCommands);
    EXPECT_EQ(analysis(), QStringList{"name"});
    EXPECT_EQ(first.moveVisits(), 8);
    // The analysis process was spawned only after the play process had answered.
    EXPECT_GE(lastLogged("gtp_analysis.log", "==== engine start ===="), lastLogged("gtp_play.log", "<< = KataGo"));
    // Both configs were written, with the machine's thread count.
    EXPECT_TRUE(readFile(sandbox.support("kavarin_gtp.cfg")).endsWith("numEigenThreadsPerModel = 8\n"));
    EXPECT_TRUE(readFile(sandbox.support("kavarin_analysis.cfg")).contains("reportAnalysisWinratesAs = BLACK\n"));

    await(first.stop());
    EXPECT_EQ(first.status(), EngineStatus::stopped);
    started("play: delay 300 name\n");
    EXPECT_LT(lastLogged("gtp_analysis.log", "==== engine start ===="), lastLogged("gtp_play.log", "<< = KataGo"));
}

TEST_F(EngineTest, StartAndStrength)
{
    LocalKataGoEngine& e = started();
    await(e.start());  // already ready: nothing happens
    EXPECT_EQ(play(), kStartCommands);
    EXPECT_EQ(analysis(), QStringList{"name"});

    await(e.setRank(preset("rank_5d")));
    EXPECT_EQ(play().back(), "kata-set-param humanSLProfile rank_5d");

    await(e.stop());
    await(e.setRank(preset("rank_1d")));  // remembered only
    EXPECT_EQ(play().mid(play().size() - 2), QStringList({"kata-set-param humanSLProfile rank_5d", "quit"}))
        << "the stop asks the process to quit";
    EXPECT_EQ(analysis().back(), "quit");
    await(e.start());
    EXPECT_EQ(play().mid(play().lastIndexOf("name")), QStringList({"name", "kata-set-param maxVisits 8",
                                                                   "kata-set-param humanSLProfile rank_1d"}));
    EXPECT_EQ(e.rank().label, "业余1段");
}

TEST_F(EngineTest, RefusedStrengthIsNotedAndTheStartGoesOn)
{
    // As a real KataGo whose human network does not know ranks: two empty lines after it.
    LocalKataGoEngine& e = started("play: refuse kata-set-param humanSLProfile = Could not set params: WARNING\n"
                                   "play: extra-empty-line-after-refusal\n");
    EXPECT_EQ(e.status(), EngineStatus::ready);
    EXPECT_EQ(e.playProcess().stderrTail().back(), "设置段位失败(可忽略): GoEngineException: Could not set params: WARNING");
    await(e.newGame(9, 7));
    EXPECT_EQ(analysis().mid(1), QStringList({"boardsize 9", "komi 7.0", "clear_board"}));
}

TEST_F(EngineTest, PartnerFailureStopsTheStartedProcess)
{
    sandbox.fake.setScript("analysis: exit 3 name\n");
    engine = sandbox.create();
    EXPECT_EQ(failureOf(engine->start()), "AI 引擎进程已退出（退出码 3）");
    EXPECT_EQ(engine->playProcess().status(), EngineStatus::stopped);
    EXPECT_EQ(engine->status(), EngineStatus::stopped);
    EXPECT_FALSE(QFile::exists(sandbox.support("katago_home/.engine_ready")));
}

TEST_F(EngineTest, PositionCommandTexts)
{
    LocalKataGoEngine& e = started();
    await(e.newGame(9, 6));
    await(e.setPosition({}));
    await(e.setPosition({{Stone::black, {3, 5}}, {Stone::white, {5, 3}}}));
    await(e.playMove(Stone::white, std::nullopt));
    await(e.playMove(Stone::black, Point{2, 6}));
    await(e.undo(2));
    const QStringList both = {"clear_board", "set_position black D4 white F6", "play white pass", "play black C3",
                              "undo", "undo"};
    EXPECT_EQ(play().mid(3), QStringList({"boardsize 9", "komi 6.0", "clear_board",
                                          "kata-set-param humanSLProfile rank_3d"}) + both);
    EXPECT_EQ(analysis().mid(1), QStringList({"boardsize 9", "komi 6.0", "clear_board"}) + both);
    // A refused command fails the operation with the engine's text.
    EXPECT_EQ(failureOf(e.undo(1)), "cannot undo");
}

TEST_F(EngineTest, GenMoveReplies)
{
    struct Case {
        const char* script;
        std::optional<EngineMove> move;   // none: the move is the fake's own choice
        const char* analysisHears;        // "" for nothing
        const char* failure;
    };
    for (const Case& c : std::vector<Case>{
             {"", std::nullopt, "play black ", nullptr},
             {"play: reply genmove = PASS\n", EngineMove::pass(), "play black pass", nullptr},
             {"play: reply genmove = RESIGN\n", EngineMove::resignation(), "", nullptr},
             {"play: reply genmove = Z99\n", std::nullopt, "", "无法解析 GTP 坐标：Z99"},
             {"play: exit 4 genmove\n", std::nullopt, "", "AI 引擎进程已退出（退出码 4）"},
         }) {
        SCOPED_TRACE(c.script);
        LocalKataGoEngine& e = started(QString::fromLatin1(c.script));
        await(e.newGame(9, 7));
        const qsizetype heardBefore = analysis().size();
        if (c.failure) {
            EXPECT_EQ(failureOf(e.genMove(Stone::black)), QString::fromUtf8(c.failure));
            EXPECT_NE(e.status(), EngineStatus::thinking);
        } else {
            const EngineMove move = await(e.genMove(Stone::black));
            if (c.move) {
                EXPECT_EQ(move, *c.move);
            } else {
                ASSERT_TRUE(move.point.has_value());
                EXPECT_EQ(analysis().back(), "play black " + toVertex(*move.point, 9));
            }
            EXPECT_EQ(e.status(), EngineStatus::ready);
        }
        if (QString::fromLatin1(c.analysisHears).isEmpty()) {
            EXPECT_EQ(analysis().size(), heardBefore);
        } else {
            EXPECT_TRUE(analysis().back().startsWith(QString::fromLatin1(c.analysisHears)));
        }
        await(e.stop());
    }
}

TEST_F(EngineTest, MoveVisitsAdaptToTheMachinesSpeed)
{
    // Each move reads the clock before and after: 1000 ms, 8000 ms, 5000 ms, 5000 ms.
    auto times = std::make_shared<std::deque<qint64>>(std::deque<qint64>{0, 1000, 1000, 9000, 9000, 14000, 14000, 19000});
    EngineTimings timings = EngineSandbox::fastTimings();
    timings.clock = [times] {
        const qint64 t = times->front();
        times->pop_front();
        return t;
    };
    LocalKataGoEngine& e = started({}, timings);
    await(e.newGame(19, 7.5));
    std::vector<std::optional<int>> visits;
    Stone side = Stone::black;
    for (int move = 0; move < 4; ++move) {
        await(e.genMove(side));
        visits.push_back(e.moveVisits());
        side = opposite(side);
    }
    EXPECT_EQ(visits, (std::vector<std::optional<int>>{8, 40, 33, 33}));
    EXPECT_EQ(play().filter(QRegularExpression("^kata-set-param maxVisits")),
              QStringList({"kata-set-param maxVisits 8", "kata-set-param maxVisits 40", "kata-set-param maxVisits 33"}));
}

TEST_F(EngineTest, EvaluationsAndAnalyses)
{
    LocalKataGoEngine& e = started();
    await(e.newGame(19, 7.5));
    await(e.playMove(Stone::black, Point{15, 3}));
    const qsizetype from = analysis().size();

    const std::optional<BoardEval> quick = await(e.evaluate());
    ASSERT_TRUE(quick.has_value());
    EXPECT_GT(quick->winrate, 0);
    EXPECT_LT(quick->winrate, 1);
    EXPECT_EQ(quick->visits, 0);
    EXPECT_FALSE(quick->ownership.has_value());

    // White is to move, and every search says so.
    const std::optional<BoardEval> deep = await(e.evaluate({.withOwnership = true}));
    ASSERT_TRUE(deep.has_value());
    ASSERT_TRUE(deep->ownership.has_value());
    EXPECT_EQ(deep->ownership->size(), 361u);
    EXPECT_GT(deep->visits, 0);

    const std::optional<PositionAnalysis> analysed = await(e.analyzeDeep(3, Stone::white));
    ASSERT_TRUE(analysed.has_value());
    ASSERT_EQ(analysed->suggestions.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(analysed->suggestions[size_t(i)].order, i);
        EXPECT_FALSE(analysed->suggestions[size_t(i)].pv.empty());
        ASSERT_TRUE(analysed->suggestions[size_t(i)].movesOwnership.has_value());
    }
    EXPECT_EQ(analysed->eval.ownership->size(), 361u);
    EXPECT_EQ(await(e.suggestMoves(3, Stone::white, {.thorough = true})).size(), 3u);
    EXPECT_TRUE(await(e.finalScore()).has_value());
    await(e.undo(1));  // the history survived the searches

    EXPECT_EQ(analysis().mid(from),
              QStringList({"kata-raw-nn 0",
                           "kata-set-param maxVisits 600", "kata-analyze white interval 20 ownership true",
                           "protocol_version", "kata-set-param maxVisits 50",
                           "kata-set-param maxVisits 1500",
                           "kata-analyze white interval 20 maxmoves 5 ownership true movesOwnership true rootInfo true",
                           "protocol_version", "kata-set-param maxVisits 50",
                           "kata-set-param maxVisits 6000", "kata-analyze white interval 20", "protocol_version",
                           "kata-set-param maxVisits 50",
                           "final_score", "undo"}));
    const QString log = readFile(sandbox.support("gtp_analysis.log"));
    EXPECT_TRUE(log.contains(">> kata-analyze white interval 20 ownership true  [analyze 120ms +60000ms 宽限]"));
    EXPECT_TRUE(log.contains(">> kata-analyze white interval 20  [analyze 200ms +60000ms 宽限]"));

    // Called off: the searches write nothing and answer nothing until analyses resume.
    e.cancelAnalysis();
    const qsizetype cancelledFrom = analysis().size();
    EXPECT_FALSE(await(e.analyzeDeep(3, Stone::black)).has_value());
    EXPECT_TRUE(analysis().mid(cancelledFrom).filter("kata-analyze").isEmpty());
    e.resumeAnalysis();
    EXPECT_EQ(await(e.suggestMoves(3, Stone::black)).size(), 3u);
}

TEST_F(EngineTest, SetUpWithWhiteToMove)
{
    LocalKataGoEngine& e = started();
    await(e.newGame(9, 7));
    await(e.setPosition({{Stone::black, {3, 5}}, {Stone::white, {5, 3}}}, Stone::white));
    EXPECT_EQ(e.sideToMove(), Stone::white);
    qsizetype from = analysis().size();
    // KataGo has black to move after set_position: the first evaluation names white.
    ASSERT_TRUE(await(e.evaluate()).has_value());
    ASSERT_TRUE(await(e.evaluate()).has_value());
    ASSERT_TRUE(await(e.evaluate({.withOwnership = true})).has_value());
    EXPECT_EQ(analysis().mid(from),
              QStringList({"kata-analyze white interval 20", "protocol_version", "kata-raw-nn 0",
                           "kata-set-param maxVisits 600", "kata-analyze white interval 20 ownership true",
                           "protocol_version", "kata-set-param maxVisits 50"}));

    // After white's move both agree on black.
    await(e.playMove(Stone::white, Point{2, 6}));
    await(e.undo(1));
    await(e.playMove(Stone::white, Point{2, 6}));
    from = analysis().size();
    ASSERT_TRUE(await(e.evaluate()).has_value());
    EXPECT_EQ(analysis().mid(from), QStringList{"kata-raw-nn 0"});

    await(e.setPosition({{Stone::black, {3, 5}}}, Stone::black));
    from = analysis().size();
    ASSERT_TRUE(await(e.evaluate()).has_value());
    EXPECT_EQ(analysis().mid(from), QStringList{"kata-raw-nn 0"});
}

TEST_F(EngineTest, UndoBackToAWhiteFirstSetUpIsStillJudgedForWhite)
{
    // The fake's numbers favour the side to move, as a real network's do.
    LocalKataGoEngine& e = started("tempo 3\n");
    await(e.newGame(9, 7));
    await(e.setPosition({{Stone::black, {2, 6}}, {Stone::black, {6, 2}}, {Stone::white, {4, 4}}}, Stone::white));
    const std::optional<BoardEval> atStart = await(e.evaluate());
    await(e.playMove(Stone::white, Point{3, 5}));
    const std::optional<BoardEval> afterWhite = await(e.evaluate());
    await(e.playMove(Stone::black, Point{5, 3}));
    ASSERT_TRUE(await(e.evaluate()).has_value());
    ASSERT_TRUE(atStart && afterWhite);

    // KataGo plays its list again from the set-up, where black is to move.
    await(e.undo(1));
    EXPECT_EQ(e.sideToMove(), Stone::black);
    const std::optional<BoardEval> backAfterWhite = await(e.evaluate());
    await(e.undo(1));
    EXPECT_EQ(e.sideToMove(), Stone::white);
    qsizetype from = analysis().size();
    const std::optional<BoardEval> backAtStart = await(e.evaluate());
    ASSERT_TRUE(backAfterWhite && backAtStart);
    EXPECT_DOUBLE_EQ(backAfterWhite->scoreLead, afterWhite->scoreLead);
    EXPECT_DOUBLE_EQ(backAtStart->scoreLead, atStart->scoreLead);
    EXPECT_DOUBLE_EQ(backAtStart->winrate, atStart->winrate);
    // A search's answer comes once its stop is written; the fake reads the stop a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return analysis().size() >= from + 2; }));
    EXPECT_EQ(analysis().mid(from), QStringList({"kata-analyze white interval 20", "protocol_version"}));
    // The search put KataGo's side right: the network evaluation serves again.
    from = analysis().size();
    ASSERT_TRUE(await(e.evaluate()).has_value());
    EXPECT_EQ(analysis().mid(from), QStringList{"kata-raw-nn 0"});

    // A search for the side that is not to move keeps KataGo's move list, and undo still
    // goes back to the set-up's black to move.
    await(e.playMove(Stone::white, Point{3, 5}));
    ASSERT_TRUE(await(e.analyzeDeep(3, Stone::white)).has_value());
    await(e.undo(1));
    const std::optional<BoardEval> againAtStart = await(e.evaluate());
    ASSERT_TRUE(againAtStart.has_value());
    EXPECT_DOUBLE_EQ(againAtStart->scoreLead, atStart->scoreLead);

    // The count at the game's end is KataGo's too: it is told the side first when in doubt.
    await(e.playMove(Stone::white, std::nullopt));
    await(e.playMove(Stone::black, std::nullopt));
    await(e.undo(2));
    from = analysis().size();
    EXPECT_TRUE(await(e.finalScore()).has_value());
    EXPECT_EQ(analysis().mid(from), QStringList({"kata-analyze white interval 20", "protocol_version", "final_score"}));
}

TEST_F(EngineTest, AFailedPositionCommandLeavesTheSideInDoubt)
{
    // The play process takes the move, the analysis process refuses it: which side KataGo
    // has is no longer known, so the next evaluation names the game's.
    LocalKataGoEngine& e = started("analysis: refuse play black C3 = illegal move\n");
    await(e.newGame(9, 7));
    EXPECT_EQ(failureOf(e.playMove(Stone::black, Point{2, 6})), "illegal move");
    const qsizetype from = analysis().size();
    ASSERT_TRUE(await(e.evaluate()).has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return analysis().size() >= from + 2; }));
    EXPECT_EQ(analysis().mid(from), QStringList({"kata-analyze black interval 20", "protocol_version"}));
}

TEST_F(EngineTest, JudgementsWithoutAReadyAnalysisProcess)
{
    sandbox.fake.setScript("analysis: delay 400 name\n");
    engine = sandbox.create();
    EXPECT_FALSE(await(engine->evaluate()).has_value());
    EXPECT_FALSE(await(engine->finalScore()).has_value());
    QCoro::Task<void> starting = engine->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine->analysisProcess().status() == EngineStatus::starting; }));
    EXPECT_EQ(engine->status(), EngineStatus::starting);
    EXPECT_FALSE(await(engine->evaluate({.withOwnership = true})).has_value());
    EXPECT_FALSE(await(engine->analyzeDeep(3, Stone::black)).has_value());
    EXPECT_TRUE(await(engine->suggestMoves(3, Stone::black)).empty());
    await(std::move(starting));
    EXPECT_EQ(analysis(), QStringList{"name"});

    await(engine->stop());
    EXPECT_EQ(engine->status(), EngineStatus::stopped);
    EXPECT_EQ(failureOf(engine->playMove(Stone::black, Point{3, 3})), "引擎未启动");
    EXPECT_FALSE(await(engine->evaluate()).has_value());
    EXPECT_FALSE(await(engine->finalScore()).has_value());
}

TEST_F(EngineTest, ACalledOffSearchSendsNothingMore)
{
    // Whoever called the searches off is next: after the stop of the search under way the
    // engine sends no setting, and a search asked while they are called off sends nothing.
    EngineTimings timings = EngineSandbox::fastTimings();
    timings.analyzeBudgetMs = 60000;  // only the cancel ends it
    LocalKataGoEngine& e = started({}, timings);
    const qsizetype before = analysis().size();
    QCoro::Task<std::optional<PositionAnalysis>> deep = e.analyzeDeep(3, Stone::black);
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysis().size() == before + 2; }, 20000));
    e.cancelAnalysis();
    (void)await(std::move(deep));  // with the lines it had, if any
    EXPECT_FALSE(await(e.evaluate({.withOwnership = true})).has_value());
    EXPECT_TRUE(await(e.suggestMoves(3, Stone::white)).empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return analysis().size() >= before + 3; }));
    EXPECT_EQ(analysis().mid(before),
              QStringList({"kata-set-param maxVisits 1500",
                           "kata-analyze black interval 20 maxmoves 5 ownership true movesOwnership true rootInfo true",
                           "protocol_version"}));

    // Resumed: the next search sets its own limit and puts the usual one back after it.
    e.resumeAnalysis();
    EXPECT_TRUE(await(e.evaluate({.withOwnership = true})).has_value());
    EXPECT_EQ(analysis().mid(before + 3),
              QStringList({"kata-set-param maxVisits 600", "kata-analyze black interval 20 ownership true",
                           "protocol_version", "kata-set-param maxVisits 50"}));
}

TEST_F(EngineTest, AnAnalysisProcessThatDiesMidSearchFailsTheJudgement)
{
    // A third of a second of search is no answer: each judgement that searches fails with
    // the process's end; the final count answers none, as it always does.
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(LocalKataGoEngine&)> ask;
    };
    const auto ignore = [](auto task) -> QCoro::Task<void> { (void)co_await std::move(task); };
    const Case cases[] = {
        {"deep analysis", [&](LocalKataGoEngine& e) { return ignore(e.analyzeDeep(3, Stone::black)); }},
        {"suggestions", [&](LocalKataGoEngine& e) { return ignore(e.suggestMoves(3, Stone::black)); }},
        {"evaluation with ownership", [&](LocalKataGoEngine& e) { return ignore(e.evaluate({.withOwnership = true})); }},
    };
    EngineTimings timings = EngineSandbox::fastTimings();
    timings.analyzeBudgetMs = 60000;  // only the process's end ends them
    timings.evaluateBudgetMs = 60000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LocalKataGoEngine& e = started("analysis: exit-after 300 9 kata-analyze\n", timings);
        EXPECT_EQ(failureOf(k.ask(e)), "AI 引擎进程已退出（退出码 9）");
        EXPECT_TRUE(e.hasLostProcess());
        EXPECT_FALSE(e.searchesServed());
        await(e.stop());
    }
    // The side-naming search before a count, cut short the same way (before its first line).
    LocalKataGoEngine& e = started("analysis: no-info\nanalysis: exit-after 300 9 kata-analyze\n", timings);
    await(e.setPosition({{Stone::black, {2, 2}}}, Stone::white));
    EXPECT_EQ(await(e.finalScore()), std::nullopt);
}

TEST_F(EngineTest, ALostProcessComesBackAloneWithThePositionWhileTheOtherWorksOn)
{
    // Either process dies as it is told of a move. The other is not started again and goes
    // on working; the position commands of the meantime reach it alone, and the lost
    // process, once back, holds the game: size, komi and the moves as they stand (a move
    // taken back is not replayed), those sent during its replay included.
    const auto positionsSinceStart = [](const QStringList& received) {
        static const QRegularExpression kinds(QStringLiteral("^(boardsize|komi|clear_board|set_position|play|undo|genmove)\\b"));
        return received.mid(received.lastIndexOf("name")).filter(kinds);
    };
    for (const QString role : {"play", "analysis"}) {
        SCOPED_TRACE(role.toStdString());
        const QString other = role == u"play" ? QStringLiteral("analysis") : QStringLiteral("play");
        const qsizetype roleFrom = sandbox.fake.received(role).size();
        const qsizetype otherFrom = sandbox.fake.received(other).size();
        const auto heard = [&](const QString& who) {
            return sandbox.fake.received(who).mid(who == role ? roleFrom : otherFrom);
        };
        LocalKataGoEngine& e = started(role + ": crash-after 0 9 play white D4\n");
        // The process that comes back lingers over its first move, so that more come meanwhile.
        sandbox.fake.setScript("interval 20\n" + role + ": delay 300 play black C3\n");
        await(e.newGame(9, 7));
        await(e.playMove(Stone::black, Point{2, 6}));   // C3
        await(e.playMove(Stone::white, Point{5, 5}));   // F4, taken back
        await(e.undo(1));
        await(e.playMove(Stone::white, Point{3, 5}));   // D4: the process dies with it
        ASSERT_TRUE(QTest::qWaitFor([&] { return e.hasLostProcess(); }));
        EXPECT_EQ(e.status(), EngineStatus::ready) << "the engine serves on";
        EXPECT_EQ(e.searchesServed(), role == u"play");

        // The living process works meanwhile.
        QStringList played = {"play black C3", "play white D4"};
        if (role == u"play") {
            EXPECT_FALSE(await(e.suggestMoves(3, Stone::black)).empty());
        } else {
            const EngineMove answer = await(e.genMove(Stone::black));
            ASSERT_TRUE(answer.point);
            played << "play black " + toVertex(*answer.point, 9);
        }
        QCoro::Task<bool> back = e.reviveLost();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return heard(role).filter("name").size() == 2 && heard(role).endsWith("play black C3");
        })) << heard(role).join(", ").toStdString();
        await(e.playMove(Stone::white, Point{6, 2}));  // G7, sent while the replay runs
        ASSERT_TRUE(await(std::move(back)));
        EXPECT_FALSE(e.hasLostProcess());
        EXPECT_EQ(heard(other).filter("name").size(), 1) << "the living process was not started again";
        played << "play white G7";
        EXPECT_EQ(positionsSinceStart(heard(role)), QStringList({"boardsize 9", "komi 7.0", "clear_board"}) + played);
        // And it serves again: a move from the play process, a search from the analysis one.
        if (role == u"play")
            EXPECT_TRUE(await(e.genMove(Stone::black)).point);
        else
            EXPECT_FALSE(await(e.suggestMoves(3, Stone::black)).empty());
        await(e.stop());
        engine.reset();
    }
}

TEST_F(EngineTest, BackendFromThePlayProcessBanner)
{
    const QString banner =
        "Using OpenCL Device 0: NVIDIA GeForce RTX 3060 (NVIDIA Corporation) OpenCL 3.0 CUDA (Extensions: x)";
    LocalKataGoEngine& e = started("analysis: stderr Metal backend 0: Apple M2, Model version 11\n"
                                   "play: stderr KataGo v1.17.2\nplay: stderr " + banner + "\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.backendInfo().has_value(); }));
    EXPECT_EQ(e.backendInfo(), (EngineBackendInfo{"OpenCL", "NVIDIA GeForce RTX 3060"}));
}
