#pragma once
// Waits for conditions, with a ceiling no loaded machine comes near: a wait ends as soon as
// its condition holds, so the ceiling costs nothing when the program does its part, and a
// condition that never holds fails the test (QTRY_* inside a GoogleTest only returns from
// the test function). The journeys under X have their own, longer waitUntil
// (desktop_session.h).

#include "support/test_budget.h"

#include <QTest>

#include <functional>

namespace kavarin::testing {

// Ceiling of a condition wait: far beyond a busy two-core machine's slowest step.
inline constexpr int kPatienceMs = 30000;

// True once `condition` holds; false when it still fails after `ceilingMs`, or once the
// test's time under ctest is nearly up (so that its failure is reported, not killed).
[[nodiscard]] inline bool eventually(const std::function<bool()>& condition, int ceilingMs = kPatienceMs)
{
    const int ceiling = withinBudget(ceilingMs);
    if (QTest::qWaitFor(condition, ceiling))
        return true;
    if (ceiling < ceilingMs)
        sayWaitCut();
    return false;
}

}  // namespace kavarin::testing
