#pragma once
// The main of a benchmark that needs a Qt application: the application lives on main's
// stack and goes before the program's static objects do (a static one is destroyed after
// Qt's own statics, and the program crashes on its way out).

#include <benchmark/benchmark.h>

namespace kavarin::bench {

template <typename Application>
int runBenchmarks(int argc, char** argv)
{
    Application app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

}  // namespace kavarin::bench
