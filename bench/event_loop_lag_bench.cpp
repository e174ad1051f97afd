// How long the UI thread keeps the user waiting while a 19 x 19 game is played on the whole
// game screen against the fake KataGo (a real child process whose searches load the
// processor as KataGo's search threads do), with background analysis on: a tiny request
// is posted to the event loop every 10 ms from a thread of its own, and the delay until the
// loop runs it is recorded. The counters are the distribution of one game: p50, p99 and the
// worst, on a quiet machine and with one busy process per core beside the program, with the
// engine at its lower priority as the program starts it and, for comparison, at the
// program's own.
#include "controller/game_controller.h"
#include "engine/engine_bootstrap.h"
#include "engine/engine_sandbox.h"
#include "main.h"
#include "ui/game/board_column.h"
#include "ui/game/board_view.h"
#include "ui/game/game_page.h"

#include "qt_bench_main.h"
#include "support/recording_messenger.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_profile.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QPaintEvent>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

using Clock = std::chrono::steady_clock;

// The moves the human plays, the time the human thinks before each, and the probe's period.
constexpr int kHumanMoves = 24;
constexpr int kThinkMs = 1500;
constexpr auto kProbePeriod = std::chrono::milliseconds(10);

// Posts a request to the UI thread every period and keeps, on the UI thread, how long
// each one waited there.
class LagProbe : public QObject {
public:
    ~LagProbe() override { stop(); }

    void start()
    {
        delaysNs_.clear();
        stopping_ = false;
        thread_ = std::thread([this] {
            Clock::time_point next = Clock::now();
            while (!stopping_) {
                next += kProbePeriod;
                std::this_thread::sleep_until(next);
                // A probe thread held up itself starts its period again instead of posting
                // a burst.
                if (Clock::now() - next > kProbePeriod)
                    next = Clock::now();
                QCoreApplication::postEvent(this, new Request(Clock::now()));
            }
        });
    }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        // The requests still on their way are not counted.
        QCoreApplication::removePostedEvents(this, requestType());
    }

    // Milliseconds at the quantile (0..1) of the delays so far.
    double quantileMs(double q) const
    {
        if (delaysNs_.empty())
            return 0;
        std::vector<qint64> sorted = delaysNs_;
        std::sort(sorted.begin(), sorted.end());
        const size_t at = std::min(sorted.size() - 1, size_t(q * double(sorted.size())));
        return double(sorted[at]) / 1e6;
    }
    double maxMs() const
    {
        return delaysNs_.empty() ? 0 : double(*std::max_element(delaysNs_.begin(), delaysNs_.end())) / 1e6;
    }
    size_t count() const { return delaysNs_.size(); }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != requestType())
            return QObject::event(event);
        const auto* request = static_cast<Request*>(event);
        delaysNs_.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - request->posted).count());
        return true;
    }

private:
    static QEvent::Type requestType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    struct Request : QEvent {
        explicit Request(Clock::time_point at) : QEvent(requestType()), posted(at) {}
        Clock::time_point posted;
    };

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::vector<qint64> delaysNs_;
};

// The UI thread's time on a processor and its time waiting for one, in ms, as the
// scheduler counts them (/proc/thread-self/schedstat); zeros where it is not there.
struct ThreadTimes {
    double runningMs = 0;
    double waitingMs = 0;
};
ThreadTimes threadTimes()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    return {fields.value(0).toDouble() / 1e6, fields.value(1).toDouble() / 1e6};
}

// Runs the event loop until the condition holds (looked at every 20 ms) or the limit passes;
// false at the limit. Unlike QTest::qWait, it never sleeps between turns of the loop.
bool runUntil(const std::function<bool()>& done, int limitMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(limitMs, &loop, [&loop] { loop.quit(); });
    loop.exec();
    return done();
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, [&loop] { loop.quit(); });
    loop.exec();
}

// One process per core spinning beside the program: this program started again with
// "--spin"; they end with the object.
class BusyProcesses {
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--spin")});
            process->waitForStarted(10000);
            processes_.push_back(std::move(process));
        }
    }
    ~BusyProcesses()
    {
        for (const std::unique_ptr<QProcess>& p : processes_) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// The human's next point: the first empty point of a fixed order that black may play.
std::optional<Point> nextHumanPoint(const GoBoard& board)
{
    const int n = board.size();
    for (int i = 0; i < n * n; ++i) {
        // A walk over the board that visits every point once, spread out.
        const int k = (i * 97) % (n * n);
        const Point p{k % n, k / n};
        if (board.stoneAt(p) != Stone::empty)
            continue;
        GoBoard trial = board;
        if (trial.play(p.x, p.y, Stone::black).ok)
            return p;
    }
    return std::nullopt;
}

QCoro::Task<std::shared_ptr<GoEngine>> programEngine(EngineSite site)
{
    // The program's own clocks: 100 ms slices, 4 s deep analyses, 2.5 s evaluations.
    co_return co_await createBundledEngineFor(std::move(site), EngineTimings{});
}

void BM_EventLoopLagDuringAGame(benchmark::State& state)
{
    const bool loaded = state.range(0) == 1;
    const bool engineBelow = state.range(1) == 1;
    const TempProfile profile;
    // No backend answers: the services fail at once and the game goes on without them.
    profile.useBackend(QStringLiteral("http://127.0.0.1:9"));
    EngineSandbox sandbox;
    sandbox.site.processorCount = QThread::idealThreadCount();
    // The program's engine runs below it; the other arm runs it at the program's priority.
    sandbox.site.engineNiceness = engineBelow ? kEngineNiceness : 0;
    const ScopedEnv noLog("FAKE_KATAGO_LOG", "");
    const ScopedEnv noTimedLog("FAKE_KATAGO_TIMED_LOG", "");
    // As many spinning threads as the engine's configs give KataGo on this machine.
    const ScopedEnv burn("FAKE_KATAGO_BURN_THREADS",
                         QByteArray::number(eigenThreadCount(sandbox.site.processorCount)));

    std::optional<BusyProcesses> busy;
    if (loaded)
        busy.emplace(QThread::idealThreadCount());

    // The host's channels, answering at once.
    RecordingMessenger host;
    LagProbe probe;
    int played = 0;
    double uiRunningMs = 0;
    double uiWaitingMs = 0;
    for (auto _ : state) {
        GamePageOptions options;
        options.engineFactory = [site = sandbox.site] { return programEngine(site); };
        options.messenger = &host;
        options.toast = [](const QString&, AppToastKind) {};
        options.updateCheck = [] {};
        auto page = std::make_unique<GamePage>(std::move(options));
        page->resize(1400, 860);
        page->show();
        GameController& c = page->controller();
        runTask(c.warmUpEngine());
        if (!c.engineReady()) {
            state.SkipWithError("the engine did not start");
            return;
        }
        runFor(1000);  // the screen's own start-up work is over
        BoardView* board = page->boardColumn()->boardView();
        probe.start();
        const ThreadTimes from = threadTimes();
        for (int k = 0; k < kHumanMoves; ++k) {
            runFor(kThinkMs);
            const std::optional<Point> p = nextHumanPoint(c.game().board());
            if (!p)
                break;
            const size_t before = c.game().moves().size();
            QTest::mouseClick(board, Qt::LeftButton, {}, board->pointPosition(*p).toPoint());
            if (!runUntil([&] { return c.game().moves().size() >= before + 2 && !c.aiThinking(); }, 30000)) {
                probe.stop();
                state.SkipWithError("the AI did not answer");
                return;
            }
            ++played;
        }
        probe.stop();
        const ThreadTimes to = threadTimes();
        uiRunningMs += to.runningMs - from.runningMs;
        uiWaitingMs += to.waitingMs - from.waitingMs;
        page.reset();
        runFor(500);
    }
    state.counters["p50_ms"] = probe.quantileMs(0.50);
    state.counters["p99_ms"] = probe.quantileMs(0.99);
    state.counters["max_ms"] = probe.maxMs();
    state.counters["requests"] = double(probe.count());
    state.counters["human_moves"] = played;
    // Time the UI thread ran, and time it was ready to run but waited for a processor.
    state.counters["ui_run_ms"] = uiRunningMs;
    state.counters["ui_wait_ms"] = uiWaitingMs;
}
BENCHMARK(BM_EventLoopLagDuringAGame)
    ->ArgNames({"busy_per_core", "engine_niced"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

// A profile of the UI thread by timestamps. With KAVARIN_LAG_TRACE set, every outermost
// event delivery over 2 ms is printed with its receiver, its event type, its wall time and
// the UI thread's processor time and wait for a processor within it; with
// KAVARIN_LAG_TRACE=paint, every paint of a widget too.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!tracing_)
            return QApplication::notify(receiver, event);
        const bool paint = event->type() == QEvent::Paint && paints_;
        if (depth_ > 0 && !paint)
            return QApplication::notify(receiver, event);
        const QRect area = paint ? static_cast<QPaintEvent*>(event)->rect() : QRect();
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) + u' ' + receiver->objectName();
        const int type = event->type();
        ++depth_;
        const Clock::time_point from = Clock::now();
        const ThreadTimes before = threadTimes();
        const bool result = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        --depth_;
        if (paint) {
            std::fprintf(stderr, "paint %7.2f ms %dx%d %s\n", ms, area.width(), area.height(), qPrintable(what));
        } else if (ms > 2) {
            const ThreadTimes after = threadTimes();
            std::fprintf(stderr, "slow %7.1f ms (cpu %6.1f, wait %6.1f) type %d %s\n", ms, after.runningMs - before.runningMs,
                         after.waitingMs - before.waitingMs, type, qPrintable(what));
        }
        return result;
    }

private:
    bool tracing_ = qEnvironmentVariableIsSet("KAVARIN_LAG_TRACE");
    bool paints_ = qEnvironmentVariable("KAVARIN_LAG_TRACE") == QLatin1String("paint");
    int depth_ = 0;
};

int main(int argc, char** argv)
{
    // A busy process of the loaded runs.
    if (argc == 2 && std::strcmp(argv[1], "--spin") == 0) {
        volatile unsigned long long x = 1;
        for (;;)
            x = x * 6364136223846793005ULL + 1;
    }
    // The whole game screen needs fonts and widgets, not a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's log lines (a failed upload to the absent backend, the background
    // analysis's notes) would drown the results.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // The screen paints as the program's does.
    kavarin::limitPaintThreads();
    return kavarin::bench::runBenchmarks<TracingApplication>(argc, argv);
}
