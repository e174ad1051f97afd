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

#include "game_bench_support.h"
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
using namespace kavarin::bench;

namespace {

// The moves the human plays and the time the human thinks before each.
constexpr int kHumanMoves = 24;
constexpr int kThinkMs = 1500;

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

    std::unique_ptr<kavarin::testing::BusyProcesses> busy;
    if (loaded)
        busy = spinningBeside(QThread::idealThreadCount());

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
