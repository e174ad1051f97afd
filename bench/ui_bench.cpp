// The program's start to its first painted frame, one full repaint of a crowded board, and
// the board column's whole refresh path during a variation step: from the controller's
// notification to the repainted board (the painter alone is the baseline of the same run).
#include "controller/controller_test_access.h"
#include "controller/game_controller.h"
#include "ui/game/board_column.h"
#include "ui/game/board_view.h"
#include "ui/widgets/board_coord.h"
#include "ui/widgets/board_painter.h"

#include "support/program_env.h"
#include "support/run_task.h"
#include "support/temp_profile.h"

#include <QApplication>
#include <QElapsedTimer>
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
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(argc, argv);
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
    ensureApp();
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
