// The engine channel to the fake KataGo (a command's round trip, the end of a cancelled
// analysis run) and the reading of a real 19x19 analysis line.
#include "engine/katago_output.h"
#include "engine/katago_process.h"
#include "support/fake_katago.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "qt_bench_main.h"

using namespace kavarin;
using namespace kavarin::testing;

namespace {

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A round trip of a command the engine answers at once, with the channel's log written.
void BM_ChannelRoundTrip(benchmark::State& state)
{
    FakeKatago fake;
    const ScopedEnv noFakeLog("FAKE_KATAGO_LOG", "");  // the fake's own bookkeeping is not the channel's
    detail::KataGoProcess channel(fake.path("gtp.log"));
    await(channel.start(FakeKatago::program(), {}));
    for (auto _ : state)
        benchmark::DoNotOptimize(await(channel.send(QStringLiteral("protocol_version"))));
    await(channel.stop());
    drainEvents();
}
BENCHMARK(BM_ChannelRoundTrip)->Unit(benchmark::kMicrosecond);

// From the cancel to the run's answer, with the stop command's reply taken.
void BM_CancelToEndOfRun(benchmark::State& state)
{
    FakeKatago fake(QStringLiteral("interval 20\n"));
    detail::KataGoProcess channel(fake.path("gtp.log"));
    await(channel.start(FakeKatago::program(), {}));
    for (auto _ : state) {
        channel.setCancelled(false);
        QCoro::Task<std::optional<QString>> run =
            channel.runAnalyze(QStringLiteral("kata-analyze black interval 20 ownership true"), 60000);
        runEventLoopFor(70);  // the run is searching and has its lines
        QElapsedTimer clock;
        clock.start();
        channel.setCancelled(true);
        benchmark::DoNotOptimize(await(std::move(run)));
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    await(channel.stop());
    drainEvents();
}
BENCHMARK(BM_CancelToEndOfRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// One deep-analysis line of 19x19 with five candidates' ownership, rootInfo and ownership.
void BM_ReadDeepAnalysisLine(benchmark::State& state)
{
    QFile f(QStringLiteral(KATAGO_FIXTURES "/deep_analysis_line.txt"));
    if (!f.open(QIODevice::ReadOnly)) {
        state.SkipWithError("missing fixture");
        return;
    }
    const QString line = QString::fromUtf8(f.readAll()).trimmed();
    for (auto _ : state)
        benchmark::DoNotOptimize(readAnalysisLine(line, 19));
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_ReadDeepAnalysisLine)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return kavarin::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
