// A 19 x 19 game on the whole game screen in a real window (a private Xvfb with openbox)
// against the real KataGo shared beside the clone (../shared/katago: the program and its
// small network), with background analysis on, quiet and with one busy process per core.
// Counted over the game:
// - the event loop's delay of a tiny request posted every 10 ms: p50, p99, worst, and of
//   the delays at or over p99 the share the UI thread spent waiting for a processor (near 1:
//   the machine's delay, not the program's work); the UI thread's processor time and its
//   wait for one, per second of the game;
// - click to stone: from the click on the board to the board's first paint after it;
// - the AI move's overhead: from the click to the paint of the AI's stone, less the time
//   KataGo took over its genmove (its reply's time less the command's in the play log);
// - a foreground job's first command: a judgement asked while a background search runs,
//   from the ask to its first command in the analysis log (the search's stop comes first).
// Skipped, with a line saying so, when the shared KataGo or Xvfb and openbox are absent.
#include "controller/controller_test_access.h"
#include "controller/game_controller.h"
#include "engine/engine_bootstrap.h"
#include "engine/engine_sandbox.h"
#include "main.h"
#include "platform/platform_paths.h"
#include "ui/game/board_column.h"
#include "ui/game/board_view.h"
#include "ui/game/game_page.h"

#include "common/fire_and_forget.h"
#include "game_bench_support.h"
#include "qt_bench_main.h"
#include "support/recording_messenger.h"
#include "support/run_task.h"
#include "support/temp_profile.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTime>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

using namespace kavarin;
using namespace kavarin::testing;
using namespace kavarin::bench;

namespace {

constexpr int kHumanMoves = 24;
constexpr int kThinkMs = 1500;
// Every this many human moves a judgement is asked while a background search runs.
constexpr int kJudgeEvery = 4;

QString sharedKataGo()
{
    return QStringLiteral(KAVARIN_SHARED_KATAGO);
}

bool kataGoPresent()
{
    return QFileInfo(sharedKataGo() + QStringLiteral("/katago")).isExecutable() &&
           QFileInfo::exists(sharedKataGo() + QStringLiteral("/g170-b6c96.bin.gz"));
}

// A channel log's lines as (milliseconds of the day, text). Read on as the log grows: the
// benchmark looks at the logs on the UI thread while it waits, and a whole log read and
// parsed again every turn would be its own delay in what it measures.
struct LogLine {
    int ms = 0;
    QString text;
};
const std::vector<LogLine>& readLog(const QString& path)
{
    struct Kept {
        qint64 offset = 0;
        QByteArray partial;
        std::vector<LogLine> lines;
    };
    static std::map<QString, Kept> kept;
    Kept& k = kept[path];
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return k.lines;
    if (f.size() < k.offset)
        k = Kept{};  // another log under the same name
    f.seek(k.offset);
    QByteArray more = f.readAll();
    k.offset += more.size();
    more.prepend(k.partial);
    const qsizetype end = more.lastIndexOf('\n');
    k.partial = more.mid(end + 1);
    more.truncate(end + 1);
    const auto digits = [](const QByteArray& line, int at, int count) {
        int v = 0;
        for (int i = at; i < at + count; ++i) {
            if (line[i] < '0' || line[i] > '9')
                return -1;
            v = v * 10 + (line[i] - '0');
        }
        return v;
    };
    for (const QByteArray& line : more.split('\n')) {
        // "HH:mm:ss.zzz text"
        if (line.size() < 13 || line[2] != ':' || line[5] != ':' || line[8] != '.')
            continue;
        const int h = digits(line, 0, 2), m = digits(line, 3, 2), sec = digits(line, 6, 2), ms = digits(line, 9, 3);
        if (h < 0 || m < 0 || sec < 0 || ms < 0)
            continue;
        k.lines.push_back({((h * 60 + m) * 60 + sec) * 1000 + ms, QString::fromUtf8(line.mid(13))});
    }
    return k.lines;
}

int msOfDay()
{
    return QTime::currentTime().msecsSinceStartOfDay();
}

// KataGo's own time over the newest genmove: from the command to its reply.
std::optional<int> lastGenmoveMs(const QString& playLog)
{
    const std::vector<LogLine>& lines = readLog(playLog);
    for (size_t i = lines.size(); i-- > 0;) {
        if (!lines[i].text.startsWith(QStringLiteral(">> genmove ")))
            continue;
        for (size_t j = i + 1; j < lines.size(); ++j) {
            if (lines[j].text.startsWith(QStringLiteral("<< ")))
                return lines[j].ms - lines[i].ms;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Paints of the board, by the steady clock.
class PaintClock : public QObject {
public:
    explicit PaintClock(QWidget* board) { board->installEventFilter(this); }
    // The first paint at or after `from`.
    std::optional<Clock::time_point> firstFrom(Clock::time_point from) const
    {
        for (const Clock::time_point t : paints_) {
            if (t >= from)
                return t;
        }
        return std::nullopt;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            paints_.push_back(Clock::now());
        return false;
    }

private:
    std::vector<Clock::time_point> paints_;
};

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double quantile(double q) const
    {
        if (values.empty())
            return -1;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
    }
    double max() const { return values.empty() ? -1 : *std::max_element(values.begin(), values.end()); }
};

QCoro::Task<std::shared_ptr<GoEngine>> programEngine(EngineSite site)
{
    co_return co_await createBundledEngineFor(std::move(site), EngineTimings{});
}

void BM_GameAgainstTheRealKataGo(benchmark::State& state)
{
    const bool loaded = state.range(0) == 1;
    const TempProfile profile;
    profile.useBackend(QStringLiteral("http://127.0.0.1:9"));
    EngineSandbox sandbox(false);
    sandbox.site.processorCount = QThread::idealThreadCount();
    const QString runtime = sandbox.runtime();
    QDir().mkpath(runtime + QStringLiteral("/models"));
    // The shared folder may be read-only; links are enough, KataGo writes beside its config.
    QFile::link(sharedKataGo() + QStringLiteral("/katago"), runtime + u'/' + platform::engineProgramName());
    for (const char* name : {"normal", "human"})
        QFile::link(sharedKataGo() + QStringLiteral("/g170-b6c96.bin.gz"),
                    runtime + QStringLiteral("/models/%1.bin.gz").arg(QString::fromLatin1(name)));
    const QString playLog = sandbox.support(QStringLiteral("gtp_play.log"));
    const QString analysisLog = sandbox.support(QStringLiteral("gtp_analysis.log"));

    std::unique_ptr<kavarin::testing::BusyProcesses> busy;
    if (loaded)
        busy = spinningBeside(QThread::idealThreadCount());

    RecordingMessenger host;
    LagProbe probe;
    Figures clickToStone;
    Figures aiOverhead;
    Figures firstCommand;
    int played = 0;
    ThreadTimes uiFrom;
    Clock::time_point gameFrom;
    for (auto _ : state) {
        GamePageOptions options;
        options.engineFactory = [site = sandbox.site] { return programEngine(site); };
        options.messenger = &host;
        options.toast = [](const QString&, AppToastKind) {};
        options.updateCheck = [] {};
        auto page = std::make_unique<GamePage>(std::move(options));
        page->resize(1400, 860);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get(), 30000)) {
            state.SkipWithError("the window was not shown");
            return;
        }
        GameController& c = page->controller();
        runTask(c.warmUpEngine());
        if (!c.engineReady()) {
            state.SkipWithError("the engine did not start");
            return;
        }
        runFor(1000);
        BoardView* board = page->boardColumn()->boardView();
        const PaintClock paints(board);
        // The window is on the screen once the board paints.
        const Clock::time_point shownFrom = Clock::now();
        board->update();
        if (!runUntil([&] { return paints.firstFrom(shownFrom).has_value(); }, 30000)) {
            state.SkipWithError("the board was never painted");
            return;
        }
        probe.start();
        uiFrom = threadTimes();
        gameFrom = Clock::now();
        for (int k = 0; k < kHumanMoves; ++k) {
            runFor(kThinkMs);
            if (k % kJudgeEvery == kJudgeEvery - 1) {
                // A judgement while a background search runs: the search's stop comes
                // first, then the judgement's own commands.
                const bool searching = runUntil(
                    [&] {
                        const std::vector<LogLine>& lines = readLog(analysisLog);
                        for (size_t i = lines.size(); i-- > 0;) {
                            if (lines[i].text.startsWith(QStringLiteral(">> ")))
                                return GameControllerTestAccess::backgroundJobActive(c) &&
                                       lines[i].text.startsWith(QStringLiteral(">> kata-analyze")) &&
                                       lines[i].text.contains(QStringLiteral(" maxmoves "));
                        }
                        return false;
                    },
                    15000);
                if (searching) {
                    const int asked = msOfDay();
                    fireAndForget(c.requestJudge(), QStringLiteral("判胜负"));
                    runUntil([&] { return !c.analysing(); }, 60000);
                    c.dismissJudge();
                    for (const LogLine& line : readLog(analysisLog)) {
                        if (line.ms >= asked && line.text.startsWith(QStringLiteral(">> ")) &&
                            line.text != QStringLiteral(">> protocol_version")) {
                            firstCommand.add(line.ms - asked);
                            break;
                        }
                    }
                }
            }
            const std::optional<Point> p = nextHumanPoint(c.game().board());
            if (!p)
                break;
            const size_t before = c.game().moves().size();
            std::optional<Clock::time_point> aiInModel;
            const QMetaObject::Connection watch = QObject::connect(&c, &GameController::changed, [&] {
                if (!aiInModel && c.game().moves().size() >= before + 2)
                    aiInModel = Clock::now();
            });
            const Clock::time_point clicked = Clock::now();
            QTest::mouseClick(board, Qt::LeftButton, {}, board->pointPosition(*p).toPoint());
            const Clock::time_point after = Clock::now();
            const bool answered = runUntil(
                [&] {
                    return c.isOver() || (c.game().moves().size() >= before + 2 && !c.aiThinking() && aiInModel);
                },
                60000);
            QObject::disconnect(watch);
            if (c.isOver())
                break;  // the AI resigned or passed the game to its end
            if (!answered) {
                probe.stop();
                const QString why = QStringLiteral("the AI did not answer (move %1, %2 moves, thinking %3): %4")
                                        .arg(k + 1)
                                        .arg(c.game().moves().size())
                                        .arg(c.aiThinking())
                                        .arg(c.errorText().value_or(QStringLiteral("no error")));
                state.SkipWithError(qPrintable(why));
                return;
            }
            // The AI's stone painted (the turn may end before its paint).
            runUntil([&] { return paints.firstFrom(*aiInModel).has_value(); }, 5000);
            if (const std::optional<Clock::time_point> shown = paints.firstFrom(after))
                clickToStone.add(msBetween(clicked, *shown));
            const std::optional<Clock::time_point> aiShown = paints.firstFrom(*aiInModel);
            if (const std::optional<int> think = lastGenmoveMs(playLog); think && aiShown)
                aiOverhead.add(msBetween(clicked, *aiShown) - *think);
            ++played;
        }
        probe.stop();
        const ThreadTimes uiTo = threadTimes();
        const double seconds = std::chrono::duration<double>(Clock::now() - gameFrom).count();
        state.counters["ui_cpu_ms_per_s"] = (uiTo.runningMs - uiFrom.runningMs) / seconds;
        state.counters["ui_cpu_wait_ms_per_s"] = (uiTo.waitingMs - uiFrom.waitingMs) / seconds;
        page.reset();
        runFor(2000);  // the engine's processes end
    }
    state.counters["p50_ms"] = probe.quantileMs(0.50);
    state.counters["p99_ms"] = probe.quantileMs(0.99);
    state.counters["max_ms"] = probe.maxMs();
    state.counters["p99_cpu_wait_share"] = probe.waitShareAbove(0.99);
    state.counters["click_stone_p50_ms"] = clickToStone.quantile(0.5);
    state.counters["click_stone_max_ms"] = clickToStone.max();
    state.counters["ai_overhead_p50_ms"] = aiOverhead.quantile(0.5);
    state.counters["ai_overhead_max_ms"] = aiOverhead.max();
    state.counters["judge_first_cmd_p50_ms"] = firstCommand.quantile(0.5);
    state.counters["judge_first_cmd_max_ms"] = firstCommand.max();
    state.counters["judgements"] = double(firstCommand.values.size());
    state.counters["human_moves"] = played;
}
BENCHMARK(BM_GameAgainstTheRealKataGo)->ArgName("busy_per_core")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--spin") == 0) {
        volatile unsigned long long x = 1;
        for (;;)
            x = x * 6364136223846793005ULL + 1;
    }
    if (!kataGoPresent()) {
        std::printf("real_katago_game_bench: no KataGo in %s: the game against the real engine is skipped\n",
                    qPrintable(sharedKataGo()));
        return 0;
    }
    Desktop desktop;
    if (!desktop.start()) {
        std::printf("real_katago_game_bench: %s: the game in a real window is skipped\n", qPrintable(desktop.reason()));
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // No desktop bus of the machine: one that fails at once, so that nothing waits for one
    // started through X.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavarin-no-bus");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    kavarin::limitPaintThreads();
    return kavarin::bench::runBenchmarks<TracingApplication>(argc, argv);
}
