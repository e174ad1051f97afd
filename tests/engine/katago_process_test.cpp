// The process channel against the fake KataGo running as a real child process.
#include "engine/katago_process.h"
#include "support/fake_katago.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>

using namespace kavarin;
using namespace kavarin::testing;
using detail::KataGoProcess;

namespace {

// The grace for a first line ends when the line comes; a test of a search that prints none
// uses kNoLine's short one.
constexpr detail::AnalysisTimings kFast{.sliceMs = 20, .graceMs = 60000, .stopReplyLimitMs = 60000};
constexpr detail::AnalysisTimings kNoLine{.sliceMs = 20, .graceMs = 300, .stopReplyLimitMs = 60000};

class ChannelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (channel)
            await(channel->stop());
        channel.reset();
        drainEvents();
    }

    KataGoProcess& start(const QString& script, detail::AnalysisTimings timings = kFast)
    {
        fake.setScript(script);
        channel = std::make_unique<KataGoProcess>(fake.path("gtp.log"), timings);
        await(channel->start(FakeKatago::program(), {}));
        return *channel;
    }

    // The channel's log without the time stamps, after checking that every line has one.
    QStringList logTexts() const
    {
        QFile f(fake.path("gtp.log"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        static const QRegularExpression stamped(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d{3} (.*)$)"));
        QStringList texts;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = stamped.match(line);
            EXPECT_TRUE(m.hasMatch()) << line.toStdString();
            texts.append(m.captured(1));
        }
        return texts;
    }

    bool logHas(const QString& pattern) const
    {
        return !logTexts().filter(QRegularExpression(pattern)).isEmpty();
    }

    FakeKatago fake;
    std::unique_ptr<KataGoProcess> channel;
};

}  // namespace

TEST(LineBuffer, CutsLinesAcrossPieces)
{
    detail::LineBuffer buffer;
    buffer.append("= D4\r");
    EXPECT_FALSE(buffer.takeLine());
    buffer.append("\n\nin");
    EXPECT_EQ(*buffer.takeLine(), "= D4");
    EXPECT_EQ(*buffer.takeLine(), "");
    EXPECT_FALSE(buffer.takeLine());
    const QByteArray longLine(40000, 'x');
    buffer.append("fo " + longLine.left(20000));
    EXPECT_FALSE(buffer.takeLine());
    buffer.append(longLine.mid(20000) + "\nrest");
    EXPECT_EQ(*buffer.takeLine(), "info " + longLine);
    EXPECT_FALSE(buffer.takeLine());
}

TEST_F(ChannelTest, RepliesAreFramedAndWrittenOneAtATime)
{
    KataGoProcess& ch = start(QStringLiteral("reply one = D4\n"
                                             "reply two = a\\nb\n"
                                             "reply three =\n"
                                             "refuse four = illegal move\n"));
    EXPECT_EQ(ch.status(), EngineStatus::ready);
    // All sent at once: each must wait for the previous reply's empty line.
    auto one = ch.send("one");
    auto two = ch.send("two");
    auto three = ch.send("three");
    auto four = ch.send("four");
    auto five = ch.send("name");
    EXPECT_EQ(await(std::move(one)), "D4");
    EXPECT_EQ(await(std::move(two)), "a\nb");
    EXPECT_EQ(await(std::move(three)), "");
    EXPECT_EQ(failureOf(std::move(four)), "illegal move");
    EXPECT_EQ(await(std::move(five)), "KataGo");

    EXPECT_EQ(logTexts(), QStringList({"==== engine start ====", ">> name", "<< = KataGo", ">> one", "<< = D4", ">> two",
                                       "<< = a", "<< b", ">> three", "<< = ", ">> four", "<< ? illegal move", ">> name",
                                       "<< = KataGo"}));
    EXPECT_EQ(fake.received(), QStringList({"name", "one", "two", "three", "four", "name"}));
}

TEST_F(ChannelTest, SecondEmptyLineAfterARefusalAnswersNothing)
{
    // Real KataGo ends some refusals with two empty lines.
    KataGoProcess& ch = start(QStringLiteral("extra-empty-line-after-refusal\n"
                                             "refuse kata-set-param humanSLProfile = Could not set params\n"
                                             "reply next = its own\n"));
    auto refused = ch.send("kata-set-param humanSLProfile rank_3d");
    auto next = ch.send("next");
    auto last = ch.send("version");
    EXPECT_EQ(failureOf(std::move(refused)), "Could not set params");
    EXPECT_EQ(await(std::move(next)), "its own");
    EXPECT_EQ(await(std::move(last)), "1.17.2-fake");
}

TEST_F(ChannelTest, ExitFailsEveryWaitingCommand)
{
    KataGoProcess& ch = start(QStringLiteral("exit 3 one\n"));
    auto one = ch.send("one");
    auto two = ch.send("two");
    auto three = ch.send("three");
    for (auto* task : {&one, &two, &three})
        EXPECT_EQ(failureOf(std::move(*task)), "AI 引擎进程已退出（退出码 3）");
    EXPECT_EQ(ch.status(), EngineStatus::stopped);
    EXPECT_EQ(failureOf(ch.send("four")), "引擎未启动");
    EXPECT_EQ(fake.received(), QStringList({"name", "one"}));
}

TEST_F(ChannelTest, StartFailures)
{
    KataGoProcess missing(fake.path("missing.log"), kFast);
    EXPECT_TRUE(failureOf(missing.start(fake.path("no-such-katago"), {})).startsWith("启动 AI 引擎失败："));
    EXPECT_EQ(missing.status(), EngineStatus::error);

    fake.setScript("exit 7 name\n");
    KataGoProcess early(fake.path("early.log"), kFast);
    EXPECT_EQ(failureOf(early.start(FakeKatago::program(), {})), "AI 引擎进程已退出（退出码 7）");
    EXPECT_EQ(early.status(), EngineStatus::stopped);
}

TEST_F(ChannelTest, AStartThatFailsLateFailsWhatWaitedOnIt)
{
    // A file that cannot be run fails its start only once the event loop turns; a command
    // sent or a stop asked for meanwhile must not wait for an exit that never comes.
    const QString notRunnable = fake.path("not-runnable");
    QFile file(notRunnable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    KataGoProcess ch(fake.path("late.log"), kFast);
    for (const bool stopToo : {false, true}) {
        auto starting = ch.start(notRunnable, {});
        auto sent = ch.send("name");
        std::optional<QCoro::Task<void>> stopping;
        if (stopToo)
            stopping.emplace(ch.stop());
        EXPECT_TRUE(failureOf(std::move(starting)).startsWith("启动 AI 引擎失败：")) << stopToo;
        EXPECT_TRUE(failureOf(std::move(sent)).startsWith("启动 AI 引擎失败：")) << stopToo;
        if (stopping)
            await(std::move(*stopping), 10000);
        EXPECT_EQ(failureOf(ch.send("name")), "引擎未启动");
    }
}

TEST_F(ChannelTest, StopFailsWhatWaitsAndTheChannelStartsAgain)
{
    KataGoProcess& ch = start(QStringLiteral("delay 20000 slow\n"));
    auto slow = ch.send("slow");
    await(ch.stop());
    EXPECT_TRUE(failureOf(std::move(slow)).startsWith("AI 引擎进程已退出（"));
    EXPECT_EQ(ch.status(), EngineStatus::stopped);
    EXPECT_EQ(failureOf(ch.send("name")), "引擎未启动");
    EXPECT_EQ(await(ch.runAnalyze("kata-analyze black interval 20", 100)), std::nullopt);

    await(ch.start(FakeKatago::program(), {}));
    EXPECT_EQ(await(ch.send("version")), "1.17.2-fake");
    EXPECT_EQ(logTexts().count("==== engine start ===="), 2);
}

TEST_F(ChannelTest, AnalysisRunKeepsTheNewestLineAndLaterRepliesStayTheirOwn)
{
    KataGoProcess& ch = start(QStringLiteral("interval 15\n"));
    const QString command = "kata-analyze white interval 20 maxmoves 3 ownership true movesOwnership true rootInfo true";
    auto before = ch.send("version");
    auto run = ch.runAnalyze(command, 200);
    auto after = ch.send("name");
    auto last = ch.send("kata-set-param maxVisits 50");
    EXPECT_EQ(await(std::move(before)), "1.17.2-fake");
    const std::optional<QString> line = await(std::move(run));
    EXPECT_EQ(await(std::move(after)), "KataGo");
    EXPECT_EQ(await(std::move(last)), "");

    // A 19x19 line with three candidates' ownership: tens of kilobytes, read whole.
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->startsWith("info move "));
    const QStringList parts = line->split(u' ');
    const qsizetype ownership = parts.indexOf("ownership");
    ASSERT_GT(ownership, 0);
    EXPECT_EQ(parts.size() - ownership - 1, 361);
    EXPECT_EQ(parts.count("movesOwnership"), 3);
    EXPECT_GT(line->size(), 10000);

    EXPECT_EQ(fake.received(), QStringList({"name", "version", command, "protocol_version", "name",
                                            "kata-set-param maxVisits 50"}));
    const QStringList log = logTexts();
    EXPECT_TRUE(log.contains(">> " + command + "  [analyze 200ms +60000ms 宽限]"));
    EXPECT_TRUE(log.filter(QRegularExpression("^<< info")).isEmpty());
    // GTP answers in order: what waited behind the search goes out right behind its stop.
    EXPECT_EQ(log.mid(log.indexOf(">> protocol_version")),
              QStringList({">> protocol_version", ">> name", ">> kata-set-param maxVisits 50", "<< = 2", "<< = KataGo",
                           "<< = "}));
}

TEST_F(ChannelTest, CancelledRuns)
{
    KataGoProcess& ch = start(QStringLiteral("interval 15\n"));
    ch.setCancelled(true);
    EXPECT_EQ(await(ch.runAnalyze("kata-analyze black interval 20", 5000)), std::nullopt);
    EXPECT_TRUE(logHas(QRegularExpression::escape(">> kata-analyze black interval 20  [analyze 已被叫停，不发]")));
    EXPECT_EQ(await(ch.send("name")), "KataGo");
    EXPECT_EQ(fake.received(), QStringList({"name", "name"}));

    // Called off while it runs (once the search has printed for a while: a line every 15 ms
    // for a second): it ends soon, with the line it has, long before its budget.
    ch.setCancelled(false);
    QElapsedTimer clock;
    auto run = ch.runAnalyze("kata-analyze black interval 20", 90000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.received().contains("kata-analyze black interval 20"); }, 60000));
    QTimer::singleShot(1000, channel.get(), [&ch, &clock] {
        clock.start();
        ch.setCancelled(true);
    });
    const std::optional<QString> line = await(std::move(run));
    EXPECT_LT(clock.elapsed(), 30000);
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->startsWith("info move "));
    EXPECT_TRUE(logHas(R"(^   analyze 被叫停（\d+ms）$)"));
    // The run ends once the stop is written; the fake reads it a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fake.received().size() >= 4; }));
    EXPECT_EQ(fake.received().mid(2), QStringList({"kata-analyze black interval 20", "protocol_version"}));
}

TEST_F(ChannelTest, ACancelWritesTheStopCommandAtOnce)
{
    // The stop goes to the engine in the very step that calls the search off, not when the
    // run next looks at its flag (a slice later, after a turn of a busy event loop).
    KataGoProcess& ch = start(QStringLiteral("interval 15\n"));
    auto run = ch.runAnalyze("kata-analyze black interval 20 ownership true", 60000);
    auto next = ch.send("name");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.received().contains("kata-analyze black interval 20 ownership true"); }));
    ch.setCancelled(true);
    const QStringList log = logTexts();
    ASSERT_GE(log.size(), 3);
    EXPECT_TRUE(QRegularExpression(R"(^   analyze 被叫停（\d+ms）$)").match(log[log.size() - 3]).hasMatch()) << log.join('\n').toStdString();
    // The command waiting behind the search goes out with the stop, not after its reply.
    EXPECT_EQ(log.mid(log.size() - 2), QStringList({">> protocol_version", ">> name"}));
    (void)await(std::move(run));  // with the lines it had, if any
    EXPECT_EQ(await(std::move(next)), "KataGo");
    EXPECT_EQ(fake.received().mid(1),
              QStringList({"kata-analyze black interval 20 ownership true", "protocol_version", "name"}));
    EXPECT_EQ(logTexts().filter(">> protocol_version").size(), 1) << "one stop";
}

TEST_F(ChannelTest, RunWithoutInfoLinesWaitsOutItsGrace)
{
    KataGoProcess& ch = start(QStringLiteral("no-info\n"), kNoLine);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(await(ch.runAnalyze("kata-analyze black interval 20", 50)), std::nullopt);
    EXPECT_GE(clock.elapsed(), 50 + 300);
    EXPECT_TRUE(logHas(R"(^   analyze 宽限 \d+ms 后仍无结果$)"));
    EXPECT_EQ(await(ch.send("name")), "KataGo");
}

TEST_F(ChannelTest, RefusedRunEndsAtOnce)
{
    KataGoProcess& ch = start(QStringLiteral("extra-empty-line-after-refusal\n"
                                             "refuse kata-analyze = Could not parse analyze arguments\n"));
    QElapsedTimer clock;
    clock.start();
    auto run = ch.runAnalyze("kata-analyze black interval 20 rootInfo true", 90000);
    auto next = ch.send("name");
    EXPECT_EQ(await(std::move(run)), std::nullopt);
    EXPECT_EQ(await(std::move(next)), "KataGo");
    EXPECT_LT(clock.elapsed(), 30000) << "long before the budget";
    EXPECT_FALSE(fake.received().contains("protocol_version"));
}

TEST_F(ChannelTest, ExitDuringARunOrItsStopEndsTheRunAtOnce)
{
    // The process ends as the search begins, or when a fraction of it has been printed: the
    // run fails with that end (the lines of a search cut short are no answer), at once, and
    // so does what waited behind it.
    QElapsedTimer clock;
    clock.start();
    for (const char* script : {"exit 5 kata-analyze\n", "interval 10\nexit-after 300 5 kata-analyze\n"}) {
        SCOPED_TRACE(script);
        KataGoProcess& ch = start(QLatin1String(script));
        auto run = ch.runAnalyze("kata-analyze black interval 20", 90000);
        auto queued = ch.send("name");
        auto behind = ch.runAnalyze("kata-analyze white interval 20", 90000);
        EXPECT_EQ(failureOf(std::move(run)), "AI 引擎进程已退出（退出码 5）");
        EXPECT_EQ(failureOf(std::move(queued)), "AI 引擎进程已退出（退出码 5）");
        EXPECT_EQ(failureOf(std::move(behind)), "AI 引擎进程已退出（退出码 5）");
        EXPECT_EQ(ch.status(), EngineStatus::stopped);
        EXPECT_EQ(await(ch.runAnalyze("kata-analyze black interval 20", 90000)), std::nullopt) << "no process: none";
    }

    // The process ends on the stop command, once the search had its budget: its line stands.
    KataGoProcess& ch = *channel;
    fake.setScript("interval 10\nexit 6 protocol_version\n");
    await(ch.start(FakeKatago::program(), {}));
    const std::optional<QString> line = await(ch.runAnalyze("kata-analyze black interval 20", 100));
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->startsWith("info move "));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ch.status() == EngineStatus::stopped; }, 30000));
    EXPECT_LT(clock.elapsed(), 30000) << "each end long before its budget";
}

TEST_F(ChannelTest, AnEndNobodyAskedForIsLoggedWithHowAndInWhat)
{
    struct Case {
        const char* script;
        bool search;  // the command is a search, else "genmove black"
        QString death;
        QString failure;  // what the command fails with, as the user reads it
    };
    const Case cases[] = {
        {"exit 5 genmove\n", false, "AI 引擎进程意外退出（退出码 5），正在执行：genmove black", "AI 引擎进程已退出（退出码 5）"},
        // Held up, so that the crash comes before any reply.
        {"crash-after 0 9 genmove\ndelay 20000 genmove\n", false, "AI 引擎进程意外退出（信号 9），正在执行：genmove black",
         "AI 引擎进程已退出（信号 9）"},
        {"interval 10\ncrash-after 300 6 kata-analyze\n", true,
         "AI 引擎进程意外退出（信号 6），正在执行：kata-analyze black interval 20", "AI 引擎进程已退出（信号 6）"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        const LogCapture programLog;
        KataGoProcess& ch = start(QLatin1String(k.script));
        if (k.search)
            EXPECT_EQ(failureOf(ch.runAnalyze("kata-analyze black interval 20", 90000)), k.failure);
        else
            EXPECT_EQ(failureOf(ch.send("genmove black")), k.failure);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ch.status() == EngineStatus::stopped; }, 30000));
        EXPECT_EQ(logTexts().back(), "==== " + k.death + " ====");
        EXPECT_EQ(programLog.linesStartingWith("gtp "), QStringList({"gtp " + k.death}));
    }
    // An end that was asked for is no death.
    const LogCapture programLog;
    start({});
    await(channel->stop());
    EXPECT_TRUE(logTexts().filter("意外退出").size() == 3);
    EXPECT_TRUE(programLog.linesStartingWith("gtp ").isEmpty());
}

// A crash on Windows reports the system's status as its code, not a signal.
TEST(ProcessEndText, NamesTheCodeOrTheSignalAsTheSystemReportsIt)
{
    struct Case {
        int code;
        bool crashed;
        detail::ProcessSystem system;
        const char* text;
    };
    const Case cases[] = {
        {1, false, detail::ProcessSystem::posix, "退出码 1"},
        {0, false, detail::ProcessSystem::posix, "退出码 0"},
        {9, true, detail::ProcessSystem::posix, "信号 9"},
        {3, false, detail::ProcessSystem::windows, "退出码 3"},
        {int(0xC0000005u), true, detail::ProcessSystem::windows, "退出码 0xC0000005"},
        {0xF291, true, detail::ProcessSystem::windows, "退出码 0x0000F291"},  // ended by QProcess::kill
    };
    for (const Case& k : cases)
        EXPECT_EQ(detail::processEndText(k.code, k.crashed, k.system), QString::fromUtf8(k.text)) << k.code;
}

TEST_F(ChannelTest, StderrTailKeepsTheNewest200Lines)
{
    KataGoProcess& ch = start(QStringLiteral("stderr-count 250\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ch.stderrTail().empty() && ch.stderrTail().back() == "fake stderr line 250"; }));
    ASSERT_EQ(ch.stderrTail().size(), 200u);
    EXPECT_EQ(ch.stderrTail().front(), "fake stderr line 51");
    EXPECT_TRUE(logTexts().contains("!! fake stderr line 1"));
}

TEST_F(ChannelTest, RealTimeRunWithTheProgramsTimings)
{
    // The engine's own interval (200 ms) against the default slices and grace.
    KataGoProcess& ch = start(QString(), detail::AnalysisTimings{});
    const std::optional<QString> line = await(ch.runAnalyze("kata-analyze black interval 20", 500));
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->startsWith("info move "));
    EXPECT_TRUE(logTexts().contains(">> kata-analyze black interval 20  [analyze 500ms +8000ms 宽限]"));
}

// The fake against the framing of a real KataGo session (see data/README.md): every search
// is ended by the next command, whichever it is and however soon it comes, with an empty
// line before that command's own reply; the other replies are framed as KataGo's.
TEST(FakeKataGo, FramesSearchesAndTheirStopsAsTheRealKataGo)
{
    QFile file(QStringLiteral(KATAGO_FIXTURES "/analysis_session_frames.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList real = QString::fromUtf8(file.readAll()).split(u'\n');

    FakeKatago fake;
    QProcess process;
    process.start(FakeKatago::program(), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    QByteArray output;
    const auto readUntil = [&](const std::function<bool()>& done) {
        return QTest::qWaitFor([&] {
            output += process.readAllStandardOutput();
            return done();
        }, 20000);
    };
    const auto send = [&](const QByteArray& lines) { process.write(lines); };
    const auto replies = [&] { return output.count("\n\n"); };
    int expected = 0;
    const auto command = [&](const QByteArray& line) {
        send(line + '\n');
        ++expected;
        ASSERT_TRUE(readUntil([&] { return replies() >= expected; })) << line.toStdString();
    };
    std::vector<qint64> stopsSent;
    const auto searchThenStop = [&](const QByteArray& search) {
        const qsizetype from = output.size();
        send(search + '\n');
        ASSERT_TRUE(readUntil([&] { return output.indexOf("\ninfo ", from) >= 0; })) << "a line of the search";
        stopsSent.push_back(steadyNowMs());
        command("protocol_version");
        ++expected;  // the search's own empty line
    };
    for (const char* line : {"name", "version", "boardsize 19", "komi 7.5", "clear_board", "play black Q16", "play white D4",
                             "play black Q4", "kata-raw-nn 0", "kata-set-param maxVisits 600"})
        ASSERT_NO_FATAL_FAILURE(command(line));
    ASSERT_NO_FATAL_FAILURE(searchThenStop("kata-analyze white interval 20 ownership true"));
    ASSERT_NO_FATAL_FAILURE(command("kata-set-param maxVisits 1500"));
    ASSERT_NO_FATAL_FAILURE(
        searchThenStop("kata-analyze white interval 20 maxmoves 5 ownership true movesOwnership true rootInfo true"));
    ASSERT_NO_FATAL_FAILURE(searchThenStop("kata-analyze white interval 20"));
    for (const char* line : {"final_score", "play white pass", "undo", "set_position black D4 white Q16 black Q4"})
        ASSERT_NO_FATAL_FAILURE(command(line));
    // Stopped before their first line: the stop comes with the search.
    for (const char* search : {"kata-analyze white interval 20", "kata-analyze black interval 20 ownership true"}) {
        ++expected;
        ASSERT_NO_FATAL_FAILURE(command(QByteArray(search) + "\nprotocol_version"));
    }
    for (const char* line : {"foo_bar", "play black Z99"})
        ASSERT_NO_FATAL_FAILURE(command(line));
    send("quit\n");
    ASSERT_TRUE(process.waitForFinished(10000));
    output += process.readAllStandardOutput();

    static const QRegularExpression number(QStringLiteral(R"(^\s*(-?[0-9.]+(e[-+]?[0-9]+)?|NAN)(\s|$))"));
    static const QRegularExpression keyed(QStringLiteral(R"(^([A-Za-z]+) (-?[0-9.]+(e[-+]?[0-9]+)?)\s*$)"));
    static const QRegularExpression score(QStringLiteral(R"(^= ([BW]\+.*|0)$)"));
    QStringList frames;
    for (const QString& line : QString::fromUtf8(output).split(u'\n')) {
        QString frame = line;
        if (line.startsWith(u"info "))
            frame = QStringLiteral("info …");
        else if (number.match(line).hasMatch())
            frame = QStringLiteral("…");
        else if (const QRegularExpressionMatch m = keyed.match(line); m.hasMatch())
            frame = m.captured(1) + QStringLiteral(" …");
        else if (line.startsWith(u"= 1.17.2"))
            frame = QStringLiteral("= <version>");
        else if (score.match(line).hasMatch())
            frame = QStringLiteral("= <score>");
        if (!frames.isEmpty() && frames.back() == frame && (frame == u"info …" || frame == u"…"))
            continue;
        frames.append(frame);
    }
    EXPECT_EQ(frames, real);

    // Every line is logged with the moment it arrived, the stops that came during a search too.
    const std::vector<TimedLine> arrived = fake.receivedAt();
    EXPECT_EQ(qsizetype(arrived.size()), fake.received().size());
    std::vector<qint64> stops;
    for (size_t i = 0; i < arrived.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(arrived[i].ms, arrived[i - 1].ms);
        }
        if (arrived[i].line == u"protocol_version" && stops.size() < stopsSent.size())
            stops.push_back(arrived[i].ms);
    }
    ASSERT_EQ(stops.size(), stopsSent.size());
    for (size_t i = 0; i < stops.size(); ++i) {
        EXPECT_GE(stops[i], stopsSent[i]);
        EXPECT_LE(stops[i], steadyNowMs());
    }
}

// The fake against the transcript of a real KataGo: an analysis that names white makes
// white the side to move but keeps the move list, and undo plays the list again from the
// set-up, where black is to move.
TEST_F(ChannelTest, FakeKeepsTheSideToMoveAsTheRealKataGo)
{
    QFile file(QStringLiteral(KATAGO_FIXTURES "/undo_side_session.out"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString transcript = QString::fromUtf8(file.readAll());
    const auto all = [](const QString& text, const char* pattern) {
        QStringList found;
        QRegularExpressionMatchIterator it =
            QRegularExpression(QLatin1String(pattern), QRegularExpression::MultilineOption).globalMatch(text);
        while (it.hasNext())
            found.append(it.next().captured(1));
        return found;
    };
    const QStringList realPlayers = all(transcript, "^Next player: (\\w+)$");
    const QStringList realWins = all(transcript, "^whiteWin (\\S+)$");
    ASSERT_EQ(realPlayers, QStringList({"Black", "White", "Black"}));
    ASSERT_EQ(realWins.size(), 3);
    ASSERT_EQ(realWins[0], realWins[1]);  // black to move again after the undos
    ASSERT_NE(realWins[2], realWins[0]);  // naming white judges white to move

    KataGoProcess& ch = start(QStringLiteral("interval 10\ntempo 3\n"));
    QString board;
    for (const char* command : {"boardsize 9", "komi 7", "clear_board", "set_position black C3 black G7 white E5"})
        await(ch.send(QLatin1String(command)));
    board += await(ch.send("showboard")) + u'\n';
    QString nets = await(ch.send("kata-raw-nn 0")) + u'\n';
    ASSERT_TRUE(await(ch.runAnalyze("kata-analyze white interval 20", 0)).has_value());  // stopped by protocol_version
    board += await(ch.send("showboard")) + u'\n';
    for (const char* command : {"play white D4", "play black F6", "undo", "undo"})
        EXPECT_EQ(await(ch.send(QLatin1String(command))), "") << command;
    board += await(ch.send("showboard")) + u'\n';
    nets += await(ch.send("kata-raw-nn 0")) + u'\n';
    nets += await(ch.send("kata-raw-nn white 0")) + u'\n';

    EXPECT_EQ(all(board, "^Next player: (\\w+)$"), realPlayers);
    const QStringList wins = all(nets, "^whiteWin (\\S+)$");
    ASSERT_EQ(wins.size(), 3);
    EXPECT_EQ(wins[0], wins[1]);
    EXPECT_NE(wins[2], wins[0]);
    EXPECT_EQ(failureOf(ch.send("undo")), "cannot undo");
}

// Told to, the fake loads the processor while it searches, as KataGo's search threads do:
// its spinning threads are there from the search's start to its end, which comes with the
// next line, and they use processor time meanwhile.
TEST(FakeKataGo, BurnsProcessorTimeWhileItSearches)
{
    const ScopedEnv burn("FAKE_KATAGO_BURN_THREADS", "3");
    QProcess process;
    process.start(FakeKatago::program(), {});
    ASSERT_TRUE(process.waitForStarted(10000));
    const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
    const auto threads = [&] {
        QFile status(proc + "status");
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Threads:"))
                return line.mid(8).trimmed().toInt();
        }
        return -1;
    };
    // User and system time in clock ticks.
    const auto processorTicks = [&] {
        QFile stat(proc + "stat");
        if (!stat.open(QIODevice::ReadOnly))
            return qint64(-1);
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.value(11).toLongLong() + fields.value(12).toLongLong();
    };
    QByteArray output;
    const auto readUntil = [&](const QByteArray& text) {
        return QTest::qWaitFor([&] {
            output += process.readAllStandardOutput();
            return output.contains(text);
        }, 20000);
    };
    process.write("name\n");
    ASSERT_TRUE(readUntil("= KataGo\n\n"));
    const int idle = threads();
    ASSERT_GT(idle, 0);
    const qint64 before = processorTicks();

    process.write("kata-analyze black interval 10\n");
    ASSERT_TRUE(readUntil("\ninfo "));
    EXPECT_EQ(threads(), idle + 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return processorTicks() - before >= 30; }, 20000)) << "no processor time used";

    process.write("protocol_version\n");
    ASSERT_TRUE(readUntil("= 2\n\n"));
    EXPECT_EQ(threads(), idle);
    process.write("quit\n");
    EXPECT_TRUE(process.waitForFinished(10000));
}

namespace {

// The nice values of this process's children that run the fake (from /proc).
std::vector<int> fakeChildNiceness()
{
    std::vector<int> found;
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0 || !text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1).startsWith("fake_katago"))
            continue;
        // After the name: state, ppid, ... and the nice value as the 17th field.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.value(1) == self.toLatin1())
            found.push_back(fields.value(16).toInt());
    }
    return found;
}

}  // namespace

// The engine runs below the program, so that its search threads leave the screen's thread
// a processor; told so, at the program's own priority.
TEST_F(ChannelTest, TheEngineRunsBelowTheProgram)
{
    errno = 0;
    const int ours = getpriority(PRIO_PROCESS, 0);
    start({});
    EXPECT_EQ(fakeChildNiceness(), std::vector<int>{std::min(19, ours + kEngineNiceness)});
    await(channel->stop());

    channel->setNiceness(0);
    await(channel->start(FakeKatago::program(), {}));
    EXPECT_EQ(fakeChildNiceness(), std::vector<int>{ours});
}
