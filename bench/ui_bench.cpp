// The program's start to its first painted frame (with the page faults of each run) and its
// memory while idle, each beside a bare Qt window with one line of Chinese text measured in
// the same run, under a real X server (Xvfb) and offscreen; one full repaint of a crowded board; and the board column's
// whole refresh path during a variation step, from the controller's notification to the
// repainted board (the painter alone is the baseline of the same run).
#include "controller/controller_test_access.h"
#include "controller/game_controller.h"
#include "ui/game/board_column.h"
#include "ui/game/board_view.h"
#include "ui/widgets/board_coord.h"
#include "ui/widgets/board_painter.h"

#include "qt_bench_main.h"
#include "support/program_env.h"
#include "support/run_task.h"
#include "support/temp_profile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace kavarin;

namespace {

// A private Xvfb on a display it picks itself; ends with the object.
class XServer {
public:
    XServer()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return;
        server_.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
        QByteArray out;
        while (!out.contains('\n') && server_.waitForReadyRead(10000))
            out += server_.readAllStandardOutput();
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok)
            display_ = QStringLiteral(":%1").arg(number);
    }
    ~XServer()
    {
        server_.terminate();
        if (!server_.waitForFinished(5000))
            server_.kill();
    }
    // Empty when Xvfb is missing or did not start.
    QString display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

struct Platform {
    QProcessEnvironment env;
    QString error;  // why it cannot run here
};

// offscreen, or xcb on a fresh Xvfb (kept in `x`).
Platform platformFor(bool realX, const QString& home, std::unique_ptr<XServer>& x)
{
    Platform out{kavarin::testing::programEnvironment(home), {}};
    if (!realX)
        return out;
    x = std::make_unique<XServer>();
    if (x->display().isEmpty()) {
        out.error = QStringLiteral("Xvfb missing or not started (install xvfb)");
        return out;
    }
    out.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    out.env.insert(QStringLiteral("DISPLAY"), x->display());
    out.env.remove(QStringLiteral("XAUTHORITY"));
    out.env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return out;
}

// The minor page faults of every child ended so far. A fault is the first touch of a page
// (a library's, the heap's, an image's); on a virtual machine each costs far more than on
// the bare machine, so the count tells how much of a first frame is memory touched.
long childFaults()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_minflt;
}

// From starting the process to the line it prints after its first frame; none on failure.
// `faults` gets the process's page faults, its closing included.
std::optional<double> secondsToFirstFrame(const QString& program, const QProcessEnvironment& env, long* faults = nullptr)
{
    const long faultsBefore = childFaults();
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    QByteArray out;
    while (!out.contains("first frame") && process.waitForReadyRead(20000))
        out += process.readAllStandardOutput();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (faults)
        *faults = childFaults() - faultsBefore;
    if (!out.contains("first frame"))
        return std::nullopt;
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the program and the bare window in turns; the iteration time is the program's, and
// the counters give both medians and their ratio.
void BM_FirstFrame(benchmark::State& state)
{
    const bool realX = state.range(0) == 1;
    QTemporaryDir home;
    std::unique_ptr<XServer> x;
    const Platform platform = platformFor(realX, home.path(), x);
    if (!platform.error.isEmpty()) {
        state.SkipWithError(platform.error.toStdString().c_str());
        return;
    }
    const QString program = QStringLiteral(KAVARIN_EXE);
    const QString minimal = QStringLiteral(MINIMAL_WINDOW_EXE);
    // Once each before measuring, so both find their files in the page cache.
    if (!secondsToFirstFrame(minimal, platform.env) || !secondsToFirstFrame(program, platform.env)) {
        state.SkipWithError("no first frame");
        return;
    }
    std::vector<double> programTimes;
    std::vector<double> minimalTimes;
    std::vector<double> programFaults;
    std::vector<double> minimalFaults;
    for (auto _ : state) {
        long bareFaults = 0;
        long ourFaults = 0;
        const std::optional<double> bare = secondsToFirstFrame(minimal, platform.env, &bareFaults);
        const std::optional<double> ours = secondsToFirstFrame(program, platform.env, &ourFaults);
        minimalFaults.push_back(double(bareFaults));
        programFaults.push_back(double(ourFaults));
        if (!bare || !ours) {
            state.SkipWithError("no first frame");
            return;
        }
        minimalTimes.push_back(*bare);
        programTimes.push_back(*ours);
        state.SetIterationTime(*ours);
    }
    const double ours = median(programTimes);
    const double bare = median(minimalTimes);
    state.counters["kavarin_ms"] = ours * 1000;
    state.counters["minimal_ms"] = bare * 1000;
    state.counters["ratio"] = ours / bare;
    state.counters["kavarin_faults"] = median(programFaults);
    state.counters["minimal_faults"] = median(minimalFaults);
}
BENCHMARK(BM_FirstFrame)->ArgName("xvfb")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// Resident memory from /proc, in MB; none once the process is gone.
std::optional<double> residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return std::nullopt;
}

// The resident memory of a program left alone for a while after its start.
std::optional<double> idleResidentMb(const QString& program, const QStringList& args, QProcessEnvironment env)
{
    env.remove(QStringLiteral("KAVARIN_EXIT_AFTER_FIRST_FRAME"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    // Past the first frame and the work that follows it (the sound players get ready).
    QThread::sleep(4);
    const std::optional<double> mb = process.state() == QProcess::Running ? residentMb(process.processId()) : std::nullopt;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
    return mb;
}

// Idle memory of the program without an engine, under a real X server, beside the bare
// window's. The target is an absolute one: under 120 MB.
void BM_IdleResidentMemory(benchmark::State& state)
{
    QTemporaryDir home;
    std::unique_ptr<XServer> x;
    const Platform platform = platformFor(true, home.path(), x);
    if (!platform.error.isEmpty()) {
        state.SkipWithError(platform.error.toStdString().c_str());
        return;
    }
    std::vector<double> ours;
    std::vector<double> bare;
    for (auto _ : state) {
        const std::optional<double> program = idleResidentMb(QStringLiteral(KAVARIN_EXE), {}, platform.env);
        const std::optional<double> minimal =
            idleResidentMb(QStringLiteral(MINIMAL_WINDOW_EXE), {QStringLiteral("--stay")}, platform.env);
        if (!program || !minimal) {
            state.SkipWithError("the program did not stay up");
            return;
        }
        ours.push_back(*program);
        bare.push_back(*minimal);
        state.SetIterationTime(1);
    }
    state.counters["kavarin_MB"] = median(ours);
    state.counters["minimal_MB"] = median(bare);
}
BENCHMARK(BM_IdleResidentMemory)->UseManualTime()->Iterations(3);

// Every intersection taken, a coordinate label on each stone, the territory estimate on.
void BM_FullRepaint19(benchmark::State& state)
{
    GoBoard board(19);
    std::vector<StoneLabel> labels;
    std::vector<double> ownership;
    for (int y = 0; y < 19; ++y) {
        for (int x = 0; x < 19; ++x) {
            board.setStone(x, y, (x + y) % 2 ? Stone::black : Stone::white);
            labels.push_back({{x, y}, coordLabel({x, y}, 19)});
            ownership.push_back((x + y) % 2 ? 0.8 : -0.8);
        }
    }
    const BoardPainter painter{.board = &board, .lastMove = Point{3, 3}, .ownership = ownership, .labels = labels};
    QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        painter.paint(p, QSizeF(1000, 1000));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FullRepaint19)->Unit(benchmark::kMillisecond);

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A full 19 x 19 board (set-up stones everywhere but a few points), coordinates on every
// stone, an eight-stone variation shown with its bar above the board, the board 1000 x 1000.
// One iteration: a variation step (the controller notifies), then the event loop until the
// board has repainted.
void BM_VariationStepRefresh19(benchmark::State& state)
{
    const kavarin::testing::TempProfile profile;
    GameController c;
    auto game = std::make_shared<GoGame>(19, 7.5);
    std::vector<Point> open;
    for (int y = 0; y < 19; ++y) {
        for (int x = 0; x < 19; ++x) {
            if ((x + 2 * y) % 7 == 0)
                open.push_back({x, y});
            else
                game->setupStone(x, y, (x + y) % 2 ? Stone::black : Stone::white);
        }
    }
    game->commitSetup(Stone::black);
    GameControllerTestAccess::setMode(c, GameMode::freePlay);
    GameControllerTestAccess::setGame(c, game);
    kavarin::testing::runTask(c.setStoneLabelMode(StoneLabelMode::coordinate));
    open.resize(8);
    c.startVariation(open, Stone::black, QStringLiteral("变化"), false);

    BoardColumn column(c);
    column.resize(1016, 1100);
    column.show();
    QCoreApplication::processEvents();
    BoardView* board = column.boardView();
    column.resize(1016, 1016 + (column.boardView()->geometry().top() - 8));
    QCoreApplication::processEvents();
    if (board->size() != QSize(1000, 1000)) {
        state.SkipWithError("the board is not 1000 x 1000");
        return;
    }
    PaintCounter counter;
    board->installEventFilter(&counter);
    for (auto _ : state) {
        const int before = counter.paints;
        if (c.variationStep() < int(c.variationPoints().size()))
            c.variationNext();
        else
            c.variationFirst();
        while (counter.paints == before)
            QCoreApplication::processEvents();
    }
    c.dispose();
}
BENCHMARK(BM_VariationStepRefresh19)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The board painting and the board column need fonts and widgets, not a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return kavarin::bench::runBenchmarks<QApplication>(argc, argv);
}
