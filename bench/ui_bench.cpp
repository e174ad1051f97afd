// The program's start to its first painted frame, and one full repaint of a crowded board.
#include "ui/widgets/board_coord.h"
#include "ui/widgets/board_painter.h"

#include "support/program_env.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kavarin;

namespace {

void ensureApp()
{
    static int argc = 1;
    static char name[] = "ui_bench";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication app(argc, argv);
    }
}

// From starting the process to the line it prints after its first frame.
void BM_ProcessStartToFirstFrame(benchmark::State& state)
{
    ensureApp();
    QTemporaryDir home;
    const QProcessEnvironment env = kavarin::testing::programEnvironment(home.path());
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        program.start(QStringLiteral(KAVARIN_EXE), {});
        QByteArray out;
        while (!out.contains("kavarin: first frame") && program.waitForReadyRead(10000))
            out += program.readAllStandardOutput();
        const double seconds = clock.nsecsElapsed() / 1e9;
        program.waitForFinished(10000);
        if (!out.contains("kavarin: first frame")) {
            state.SkipWithError("no first frame");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ProcessStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Every intersection taken, a coordinate label on each stone, the territory estimate on.
void BM_FullRepaint19(benchmark::State& state)
{
    ensureApp();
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

}  // namespace
