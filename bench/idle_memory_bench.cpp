// The program's resident memory while it sits idle with the game screen shown and no
// engine started (there is none in its folders), a few seconds after its first frame.
#include "support/program_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

// VmRSS of /proc/<pid>/status in MiB; 0 when it cannot be read.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

void BM_IdleResidentMemory(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "idle_memory_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QProcessEnvironment env = kavarin::testing::programEnvironment(home.path());
    env.remove(QStringLiteral("KAVARIN_EXIT_AFTER_FIRST_FRAME"));
    // A backend on a closed port: every request fails at once, none waits on the network.
    QDir().mkpath(home.path() + QStringLiteral("/.kavarin"));
    QFile config(home.path() + QStringLiteral("/.kavarin/config.json"));
    if (config.open(QIODevice::WriteOnly))
        config.write(R"({"backend_url":"http://127.0.0.1:9"})");
    config.close();
    double mib = 0;
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(KAVARIN_EXE), {});
        if (!program.waitForStarted(10000)) {
            state.SkipWithError("the program did not start");
            break;
        }
        QThread::sleep(4);
        mib = residentMiB(program.processId());
        program.terminate();
        if (!program.waitForFinished(10000))
            program.kill();
        program.waitForFinished(5000);
    }
    state.counters["resident_MiB"] = mib;
}
BENCHMARK(BM_IdleResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
