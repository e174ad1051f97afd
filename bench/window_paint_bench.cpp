// What the window's way to the X server costs on a quiet machine: a paint of the whole game
// screen (1400 x 860) sent through shared memory (MIT-SHM), Qt's own way and the program's,
// beside the same paint sent through the X socket (QT_XCB_NO_MITSHM set). Each way runs in a
// program of its own (Qt chooses it when it connects), in the same private Xvfb with
// openbox, taking turns; the figure is the milliseconds per paint, and their ratio.
// Skipped, with a line saying so, when Xvfb or openbox is absent.
#include "common/api_exceptions.h"
#include "engine/go_engine.h"
#include "main.h"
#include "ui/game/game_page.h"

#include "game_bench_support.h"
#include "qt_bench_main.h"
#include "support/recording_messenger.h"
#include "support/temp_profile.h"

#include <QProcess>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

using namespace kavarin;
using namespace kavarin::testing;
using namespace kavarin::bench;

namespace {

constexpr int kPaints = 60;
constexpr int kRounds = 3;

// The child: the game screen shown (no engine: its banner says so), then painted whole
// again and again; prints the milliseconds per paint.
int paintWindow()
{
    const TempProfile profile;
    profile.useBackend(QStringLiteral("http://127.0.0.1:9"));
    RecordingMessenger host;
    GamePageOptions options;
    options.engineFactory = []() -> QCoro::Task<std::shared_ptr<GoEngine>> {
        throw AppException(QStringLiteral("未找到 KataGo"));
        co_return std::shared_ptr<GoEngine>();
    };
    options.messenger = &host;
    options.toast = [](const QString&, AppToastKind) {};
    options.updateCheck = [] {};
    GamePage page(std::move(options));
    page.resize(1400, 860);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page, 30000))
        return 1;
    runFor(1500);  // the first frames, the fonts, the engine's missing banner
    for (int i = 0; i < 5; ++i)
        page.repaint();
    const Clock::time_point from = Clock::now();
    for (int i = 0; i < kPaints; ++i)
        page.repaint();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count() / kPaints;
    std::printf("%.4f\n", ms);
    return 0;
}

double childPaintMs(bool sharedMemory, int scale)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVARIN_PAINT_SHM"), sharedMemory ? QStringLiteral("1") : QStringLiteral("0"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--paint-window")});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toDouble();
}

// The argument is the scale the window is drawn at (2: a high-density screen).
void BM_FullWindowPaint(benchmark::State& state)
{
    const int scale = int(state.range(0));
    std::vector<double> socket;
    std::vector<double> shared;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            socket.push_back(childPaintMs(false, scale));
            shared.push_back(childPaintMs(true, scale));
        }
    }
    for (const double ms : socket)
        if (ms < 0)
            return state.SkipWithError("a painting program failed");
    for (const double ms : shared)
        if (ms < 0)
            return state.SkipWithError("a painting program failed");
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["x_socket_ms"] = median(socket);
    state.counters["mit_shm_ms"] = median(shared);
    state.counters["socket_vs_shm"] = median(socket) / median(shared);
}
BENCHMARK(BM_FullWindowPaint)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--paint-window") == 0) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kavarin-no-bus");
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        kavarin::limitPaintThreads();
        // Qt's own way, the program's (shared memory where the server offers it), or the socket.
        if (qgetenv("KAVARIN_PAINT_SHM") == "1")
            qunsetenv("QT_XCB_NO_MITSHM");
        else
            qputenv("QT_XCB_NO_MITSHM", "1");
        QApplication app(argc, argv);
        return paintWindow();
    }
    Desktop desktop;
    if (!desktop.start()) {
        std::printf("window_paint_bench: %s: the window's paints are not measured\n", qPrintable(desktop.reason()));
        return 0;
    }
    return kavarin::bench::runBenchmarks<QApplication>(argc, argv);
}
