// Against a real KataGo, opt-in: KAVARIN_REAL_KATAGO names the program,
// KAVARIN_REAL_KATAGO_MODEL the normal network and KAVARIN_REAL_KATAGO_HUMAN_MODEL the
// human-imitation network (the normal one stands in when unset; the strength command is
// then refused, which the engine notes and ignores). Skipped when they are not set.
#include "engine/local_katago_engine.h"
#include "engine_sandbox.h"
#include "real_katago.h"

#include "controller/controller_test_access.h"
#include "controller/engine_position.h"
#include "controller/game_controller.h"
#include "support/watched_engine.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

constexpr int kLimitMs = 600000;  // a first start may tune or load for minutes

QCoro::Task<std::shared_ptr<GoEngine>> watchedRealEngine(EngineSite site, std::function<void(const char*)> onCall)
{
    // The program's own clocks: searches of seconds.
    std::shared_ptr<GoEngine> inner = co_await createBundledEngineFor(std::move(site), EngineTimings{});
    co_return std::make_shared<WatchedEngine>(inner, std::move(onCall));
}

// The texts of a channel log's lines, without their times.
QStringList loggedTexts(const QString& path)
{
    QStringList texts;
    for (const QString& line : readFile(path).split(u'\n', Qt::SkipEmptyParts))
        texts.append(line.mid(13));
    return texts;
}

}  // namespace

TEST(RealKataGo, ConfigsLoadAndEveryOperationAnswers)
{
    const RealKataGo real;
    if (!real.present())
        GTEST_SKIP() << kHowToRun;
    EngineSandbox sandbox(false);
    ASSERT_NO_FATAL_FAILURE(real.install(sandbox));
    auto engine = sandbox.create(EngineTimings{});

    // Every config written here loads: a key set twice would end KataGo at once.
    await(engine->start(), kLimitMs);
    ASSERT_EQ(engine->status(), EngineStatus::ready);
    EXPECT_EQ(engine->moveVisits(), 8);

    await(engine->newGame(9, 7), kLimitMs);
    await(engine->playMove(Stone::black, Point{4, 4}), kLimitMs);
    const EngineMove reply = await(engine->genMove(Stone::white), kLimitMs);
    EXPECT_FALSE(reply.resign);

    const std::optional<BoardEval> quick = await(engine->evaluate(), kLimitMs);
    ASSERT_TRUE(quick.has_value());
    EXPECT_GE(quick->winrate, 0);
    EXPECT_LE(quick->winrate, 1);
    const std::optional<BoardEval> deep = await(engine->evaluate({.withOwnership = true}), kLimitMs);
    ASSERT_TRUE(deep.has_value());
    ASSERT_TRUE(deep->ownership.has_value());
    EXPECT_EQ(deep->ownership->size(), 81u);

    const std::optional<PositionAnalysis> analysis = await(engine->analyzeDeep(3, Stone::black), kLimitMs);
    ASSERT_TRUE(analysis.has_value());
    EXPECT_FALSE(analysis->suggestions.empty());
    EXPECT_LE(analysis->suggestions.size(), 3u);
    EXPECT_EQ(analysis->eval.ownership->size(), 81u);
    for (const MoveSuggestion& s : analysis->suggestions)
        EXPECT_EQ(s.movesOwnership->size(), 81u);
    EXPECT_LE(await(engine->suggestMoves(3, Stone::black), kLimitMs).size(), 3u);
    // The searches named the side to move, so KataGo kept its history.
    await(engine->undo(1), kLimitMs);
    await(engine->playMove(Stone::white, reply.point), kLimitMs);

    await(engine->playMove(Stone::black, std::nullopt), kLimitMs);
    await(engine->playMove(Stone::white, std::nullopt), kLimitMs);
    EXPECT_TRUE(await(engine->finalScore(), kLimitMs).has_value());

    // A set-up with white to move is judged with white to move, also after moves taken back
    // to it: KataGo's undo leaves black to move there (about 0.04 for white instead of 0.58
    // on this position when the side is not named).
    await(engine->setPosition({{Stone::black, {2, 6}}, {Stone::black, {6, 2}}, {Stone::white, {4, 4}}}, Stone::white),
          kLimitMs);
    const std::optional<BoardEval> atStart = await(engine->evaluate(), kLimitMs);
    ASSERT_TRUE(atStart.has_value());
    EXPECT_TRUE(await(engine->evaluate(), kLimitMs).has_value());
    await(engine->playMove(Stone::white, Point{3, 5}), kLimitMs);
    EXPECT_TRUE(await(engine->evaluate(), kLimitMs).has_value());
    await(engine->playMove(Stone::black, Point{5, 3}), kLimitMs);
    await(engine->undo(2), kLimitMs);
    const std::optional<BoardEval> backAtStart = await(engine->evaluate(), kLimitMs);
    ASSERT_TRUE(backAtStart.has_value());
    EXPECT_NEAR(backAtStart->winrate, atStart->winrate, 0.2);
    EXPECT_NEAR(backAtStart->scoreLead, atStart->scoreLead, 4.0);

    await(engine->stop(), kLimitMs);
    EXPECT_EQ(engine->status(), EngineStatus::stopped);
    drainEvents();
}

// The configs made from KataGo's own examples load too, in a data folder whose name holds a
// "#" (KataGo would cut an unquoted path there and write into a stray folder).
TEST(RealKataGo, ConfigsFromKataGosExamplesLoadInAFolderWithAHash)
{
    const RealKataGo real;
    if (!real.present())
        GTEST_SKIP() << kHowToRun;
    EngineSandbox sandbox(false);
    ASSERT_NO_FATAL_FAILURE(real.install(sandbox));
    writeFile(sandbox.runtime() + "/gtp_human5k_example.cfg",
              readFile(QStringLiteral(KATAGO_FIXTURES "/gtp_human5k_example.cfg")).toUtf8());
    writeFile(sandbox.runtime() + "/default_gtp.cfg", readFile(QStringLiteral(KATAGO_FIXTURES "/gtp_example.cfg")).toUtf8());
    const QString root = QFileInfo(sandbox.site.executableDir).path();
    sandbox.site.applicationSupportDir = root + "/data#2";
    auto engine = sandbox.create(EngineTimings{});

    await(engine->start(), kLimitMs);
    ASSERT_EQ(engine->status(), EngineStatus::ready);
    EXPECT_FALSE(readFile(sandbox.support("kavarin_gtp.cfg")).contains("logAllGTPCommunication = true"));
    await(engine->newGame(9, 7), kLimitMs);
    EXPECT_FALSE(await(engine->genMove(Stone::black), kLimitMs).resign);
    EXPECT_TRUE(await(engine->evaluate(), kLimitMs).has_value());
    await(engine->stop(), kLimitMs);
    EXPECT_FALSE(QFileInfo::exists(root + "/data")) << "a path was cut at its \"#\"";
    drainEvents();
}

// A hint asked while the background analysis searches: the search is stopped by the hint's
// call (not by its budget), nothing more of the background job's goes to KataGo, the hint's
// first command comes next, and the hint answers with its candidates.
TEST(RealKataGo, AHintDuringBackgroundAnalysisStopsItAndComesFirst)
{
    using Access = GameControllerTestAccess;
    const RealKataGo real;
    if (!real.present())
        GTEST_SKIP() << kHowToRun;
    EngineSandbox sandbox(false);
    ASSERT_NO_FATAL_FAILURE(real.install(sandbox));
    const QString analysisLog = sandbox.support("gtp_analysis.log");
    const QString playLog = sandbox.support("gtp_play.log");

    struct Call {
        bool fromBackground = false;
        qsizetype analysisLines = 0;
        qsizetype playLines = 0;
    };
    std::vector<Call> calls;
    bool watching = false;
    GameController* controller = nullptr;
    std::weak_ptr<GoEngine> engine;
    const auto onCall = [&](const char*) {
        if (!watching)
            return;
        const bool fromBackground = Access::backgroundJobActive(*controller);
        calls.push_back({fromBackground, loggedTexts(analysisLog).size(), loggedTexts(playLog).size()});
        watching = fromBackground;  // up to the hint's first call
    };
    {
        GameController c([site = sandbox.site, onCall] { return watchedRealEngine(site, onCall); });
        controller = &c;
        Access::setMode(c, GameMode::freePlay);
        ASSERT_TRUE(await(Access::sync(c), kLimitMs));
        for (const Point p : {Point{15, 3}, Point{3, 15}, Point{15, 15}})
            await(c.tapPoint(p), kLimitMs);
        c.setBackgroundEnabled(true);
        await(c.tapPoint(Point{3, 3}), kLimitMs);  // the background queue starts

        // A background search under way: its command is the channel's last.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList commands = loggedTexts(analysisLog).filter(QRegularExpression("^>> "));
                return Access::backgroundJobActive(c) && !commands.isEmpty() &&
                       commands.back().startsWith(">> kata-analyze") && commands.back().contains(" maxmoves ");
            },
            kLimitMs));
        const qsizetype analysisBefore = loggedTexts(analysisLog).size();
        const qsizetype playBefore = loggedTexts(playLog).size();
        watching = true;
        const ToolOutcome<std::vector<MoveSuggestion>> hint = await(c.requestSuggestions(), kLimitMs);
        watching = false;
        EXPECT_FALSE(hint.error) << hint.error.value_or(QString()).toStdString();
        ASSERT_TRUE(hint.result);
        EXPECT_FALSE(hint.result->empty());
        EXPECT_LE(hint.result->size(), 3u);

        ASSERT_FALSE(calls.empty());
        ASSERT_FALSE(calls.back().fromBackground) << "the hint called the engine";
        for (const Call& call : calls)
            EXPECT_FALSE(call.fromBackground) << "the background job went on after the hint's call";
        const QStringList analysis = loggedTexts(analysisLog);
        QStringList beforeHint = analysis.mid(analysisBefore, calls.back().analysisLines - analysisBefore);
        beforeHint.removeIf([](const QString& line) { return line.startsWith(u"!! "); });  // KataGo's own messages
        // The hint does not wait for the stop's reply: its first call may come before it.
        ASSERT_GE(beforeHint.size(), 2) << beforeHint.join('\n').toStdString();
        ASSERT_LE(beforeHint.size(), 3) << beforeHint.join('\n').toStdString();
        EXPECT_TRUE(QRegularExpression(R"(^   analyze 被叫停（\d+ms）$)").match(beforeHint[0]).hasMatch())
            << "stopped by the call, not by its budget: " << beforeHint[0].toStdString();
        EXPECT_EQ(beforeHint.mid(1), QStringList({">> protocol_version", "<< = 2"}).mid(0, beforeHint.size() - 1));
        EXPECT_EQ(loggedTexts(playLog).mid(playBefore, calls.back().playLines - playBefore), QStringList());

        c.setBackgroundEnabled(false);
        await(c.withEngine([](const GameController::EngineGuard&) -> QCoro::Task<void> { co_return; }), kLimitMs);
        engine = c.engine();
    }
    // The controller's end asks the engine to quit; the program's host waits for that end
    // before it exits, and so does the test (a process still quitting holds its engine).
    EXPECT_TRUE(QTest::qWaitFor([&engine] { return engine.expired(); }, kLimitMs)) << "the engine ends";
    drainEvents();
}

namespace {

// The engine processes this test started, by role.
std::optional<pid_t> childProcess(bool play)
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        const QString stat = readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        const QStringList fields = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
        if (fields.size() < 2 || fields[1].toInt() != int(getpid()))
            continue;
        const QString cmdline = readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (cmdline.contains(QStringLiteral("gtp")) && cmdline.contains(QStringLiteral("-human-model")) == play)
            return pid;
    }
    return std::nullopt;
}

}  // namespace

TEST(RealKataGo, AKilledProcessIsStartedAgainAndTheSearchesGoOn)
{
    using Access = GameControllerTestAccess;
    const RealKataGo real;
    if (!real.present())
        GTEST_SKIP() << kHowToRun;
    for (const bool play : {true, false}) {
        SCOPED_TRACE(play ? "the play process, idle" : "the analysis process, in a background search");
        EngineSandbox sandbox(false);
        ASSERT_NO_FATAL_FAILURE(real.install(sandbox));
        const QString analysisLog = sandbox.support("gtp_analysis.log");
        std::weak_ptr<GoEngine> first;
        {
            GameController c([site = sandbox.site] { return watchedRealEngine(site, [](const char*) {}); });
            Access::setMode(c, GameMode::freePlay);
            c.setBackgroundEnabled(true);
            ASSERT_TRUE(await(Access::sync(c), kLimitMs));
            for (const Point p : {Point{15, 3}, Point{3, 15}})
                await(c.tapPoint(p), kLimitMs);
            if (play)
                ASSERT_TRUE(QTest::qWaitFor([&] { return c.liveFactsAt(1) && c.liveFactsAt(2) && !Access::backgroundRunning(c); }, kLimitMs));
            else
                ASSERT_TRUE(QTest::qWaitFor([&] { return Access::backgroundJobActive(c); }, kLimitMs));
            first = c.engine();
            const std::optional<pid_t> victim = childProcess(play);
            const std::optional<pid_t> survivor = childProcess(!play);
            ASSERT_TRUE(victim && survivor);
            ASSERT_EQ(::kill(*victim, SIGKILL), 0);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const std::optional<pid_t> now = childProcess(play);
                    return now && *now != *victim && !c.engine()->hasLostProcess() && !c.engineRestarting();
                },
                kLimitMs))
                << "started again without a tap";
            EXPECT_EQ(c.engine(), first.lock()) << "the engine is kept";
            EXPECT_EQ(childProcess(!play), survivor) << "the living process is not started again";
            await(c.tapPoint(Point{15, 15}), kLimitMs);
            EXPECT_TRUE(QTest::qWaitFor([&] { return c.liveFactsAt(1) && c.liveFactsAt(2) && c.liveFactsAt(3); }, kLimitMs))
                << "every move searched";
            EXPECT_FALSE(c.errorText()) << c.errorText().value_or(QString()).toStdString();
            c.setBackgroundEnabled(false);
            await(c.withEngine([](const GameController::EngineGuard&) -> QCoro::Task<void> { co_return; }), kLimitMs);
            first = c.engine();
        }
        EXPECT_TRUE(QTest::qWaitFor([&first] { return first.expired(); }, kLimitMs));
        drainEvents();
    }
}

TEST(RealKataGo, AProcessKilledWhileTheOtherComesBack)
{
    // The play process is killed, and as its successor loads its network the other one is
    // killed (both come back and the game goes on), or the successor itself (the revival
    // fails and says so; the next move starts a fresh engine, and the game goes on).
    using Access = GameControllerTestAccess;
    const RealKataGo real;
    if (!real.present())
        GTEST_SKIP() << kHowToRun;
    for (const bool successor : {false, true}) {
        SCOPED_TRACE(successor ? "the play process's successor killed" : "the analysis process killed");
        EngineSandbox sandbox(false);
        ASSERT_NO_FATAL_FAILURE(real.install(sandbox));
        std::weak_ptr<GoEngine> last;
        {
            GameController c([site = sandbox.site] { return watchedRealEngine(site, [](const char*) {}); });
            c.setBackgroundEnabled(true);
            await(c.warmUpEngine(), kLimitMs);
            ASSERT_TRUE(c.engineReady());
            await(c.tapPoint(Point{15, 3}), kLimitMs);
            ASSERT_EQ(c.game().moves().size(), 2u);
            const std::weak_ptr<GoEngine> first = c.engine();
            const std::optional<pid_t> victim = childProcess(true);
            const std::optional<pid_t> analysis = childProcess(false);
            ASSERT_TRUE(victim && analysis);
            ASSERT_EQ(::kill(*victim, SIGKILL), 0);
            std::optional<pid_t> next;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    next = childProcess(true);
                    return next && *next != *victim;
                },
                kLimitMs));
            ASSERT_EQ(::kill(successor ? *next : *analysis, SIGKILL), 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return Access::quiet(c); }, kLimitMs));
            if (successor) {
                // Killed as it loads, or (on a machine that loads faster than this test looks)
                // soon after it came back: the engine is stopped either way, and says why.
                const QString error = c.errorText().value_or(QString());
                EXPECT_TRUE(error == QStringLiteral("AI 引擎意外退出，自动重启也没成功。请到「意见反馈」提交一次并附带诊断日志，我们来查。") ||
                            error == QStringLiteral("AI 引擎连续两次意外退出。请到「意见反馈」提交一次并附带诊断日志，我们来查。"))
                    << error.toStdString();
                EXPECT_FALSE(c.engineReady());
                EXPECT_FALSE(childProcess(true) || childProcess(false)) << "half an engine is not kept";
            } else {
                EXPECT_FALSE(c.errorText()) << c.errorText()->toStdString();
                EXPECT_EQ(c.engine(), first.lock()) << "the engine is kept";
                const std::optional<pid_t> play = childProcess(true);
                const std::optional<pid_t> nextAnalysis = childProcess(false);
                EXPECT_TRUE(play && nextAnalysis && *nextAnalysis != *analysis) << "both came back";
            }
            // A point the AI's stone does not take.
            const Point open = c.game().board().stoneAt(Point{3, 15}) == Stone::empty ? Point{3, 15} : Point{15, 15};
            await(c.tapPoint(open), kLimitMs);
            ASSERT_TRUE(QTest::qWaitFor([&] { return c.game().moves().size() == 4u && Access::quiet(c); }, kLimitMs))
                << c.errorText().value_or(QString()).toStdString();
            EXPECT_FALSE(c.errorText()) << c.errorText()->toStdString();
            // Each process holds the game, as its channel log tells.
            ASSERT_TRUE(await(Access::sync(c), kLimitMs));
            for (const QString log : {"gtp_play.log", "gtp_analysis.log"}) {
                const EnginePosition pos = replayChannelLog(sandbox.support(log));
                EXPECT_TRUE(pos.problems.isEmpty()) << log.toStdString() << ": " << pos.problems.join(' ').toStdString();
                EXPECT_EQ(pos.history.size(), c.game().moves().size()) << log.toStdString();
                EXPECT_EQ(pos.board.cells(), c.game().board().cells()) << log.toStdString();
            }
            c.setBackgroundEnabled(false);
            await(c.withEngine([](const GameController::EngineGuard&) -> QCoro::Task<void> { co_return; }), kLimitMs);
            last = c.engine();
        }
        EXPECT_TRUE(QTest::qWaitFor([&last] { return last.expired(); }, kLimitMs));
        EXPECT_FALSE(childProcess(true) || childProcess(false)) << "no process is left";
        drainEvents();
    }
}
