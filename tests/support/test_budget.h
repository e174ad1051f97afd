#pragma once
// The time a test has under ctest, and what it does as that time runs out. ctest kills a test
// that passes its limit, and with it everything the test would have said: its buffered
// output, the report of its failure. So each test knows its suite's limit: its waits end
// early enough for a failure to explain itself (waits for conditions are cut to what is left,
// and a cut wait says so), and a watchdog thread, shortly before ctest's kill, prints where
// the test and the programs it started stand (a test held in a blocking call never reaches
// its own report). Run outside ctest with several tests in one process, a test has no limit.

#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace kavarin::testing {

namespace budget_detail {

struct State {
    QElapsedTimer clock;  // since the current test began
    int limitMs = 0;      // 0: no limit
    bool cutSaid = false;
};

inline State& state()
{
    static State s;
    return s;
}

}  // namespace budget_detail

// Time kept back from a test's limit for its failure report (the program's stacks through
// gdb, the X server's windows, a screenshot) and, after that, for the watchdog.
inline int reportReserveMs(int limitMs)
{
    return std::clamp(limitMs / 4, 20000, 60000);
}

// What is left before the test's waits must give up; INT_MAX when the test has no limit.
inline int remainingBudgetMs()
{
    const budget_detail::State& s = budget_detail::state();
    if (s.limitMs <= 0 || !s.clock.isValid())
        return INT_MAX;
    return int(std::max<qint64>(0, s.limitMs - reportReserveMs(s.limitMs) - s.clock.elapsed()));
}

// What is left before the watchdog speaks: the failure report's own ceiling.
inline int remainingReportMs()
{
    const budget_detail::State& s = budget_detail::state();
    if (s.limitMs <= 0 || !s.clock.isValid())
        return INT_MAX;
    return int(std::max<qint64>(0, s.limitMs - reportReserveMs(s.limitMs) / 2 - s.clock.elapsed()));
}

// `limitMs`, cut to what is left of the test's time.
inline int withinBudget(int limitMs)
{
    return std::min(limitMs, remainingBudgetMs());
}

// Said by a wait that gave up because the test's time, not its own limit, ran out: once.
inline void sayWaitCut()
{
    budget_detail::State& s = budget_detail::state();
    if (s.cutSaid)
        return;
    s.cutSaid = true;
    std::fprintf(stdout,
                 "[test time] %lld of this test's %d s under ctest are used: its waits end now, "
                 "so that it can say why before it is killed\n",
                 static_cast<long long>(s.clock.elapsed() / 1000), s.limitMs / 1000);
    std::fflush(stdout);
}

// A condition wait within the test's time: true once `done` holds; false after `limitMs`,
// or sooner when the test's time runs out (which it says).
template <typename Done, typename Step>
bool waitWithinBudget(Done&& done, int limitMs, Step&& step)
{
    const int limit = withinBudget(limitMs);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(limit)) {
            if (limit < limitMs)
                sayWaitCut();
            return false;
        }
        step();
    }
    return true;
}

// Called by the test main before the tests run: `limitSeconds` is the suite's limit under
// ctest. It holds only where one test runs in the process, as ctest runs them.
void startTestBudget(int limitSeconds);

}  // namespace kavarin::testing
