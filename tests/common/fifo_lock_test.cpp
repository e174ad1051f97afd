/*
 * Checks that FifoLock lets one coroutine in at a time, in the order of asking. Each step writes
 * its letter once on entering and once before leaving, so pairs such as "aabb" show that nothing
 * ran in between. Waiting steps go on only from the event loop, which the tests run through
 * qWaitFor.
 */
#include "support/run_task.h"

#include "common/fifo_lock.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

QCoro::Task<void> step(FifoLock& lock, std::string& trace, char name, std::chrono::milliseconds work)
{
    // The guard lives until the coroutine ends, so both letters are written under the lock.
    const FifoLock::Guard held = co_await lock.lock();
    trace += name;
    if (work.count() > 0) {
        QTimer timer;
        timer.start(work);
        co_await timer;
    }
    trace += name;
}

// Passes the guard out to the caller, so the lock stays held after this coroutine has finished.
QCoro::Task<void> hold(FifoLock& lock, std::optional<FifoLock::Guard>* guard)
{
    *guard = co_await lock.lock();
}

}  // namespace

TEST(FifoLock, StepsRunOneAtATimeInTheOrderTheyAsked)
{
    FifoLock lock;
    std::string trace;
    // The first step works longest, so the order seen cannot come from the durations.
    auto a = step(lock, trace, 'a', 20ms);
    auto b = step(lock, trace, 'b', 0ms);
    auto c = step(lock, trace, 'c', 5ms);
    EXPECT_EQ(trace, "a") << "the first runs at once, the others wait";
    ASSERT_TRUE(QTest::qWaitFor([&] { return trace.size() == 6; }, 60000));
    EXPECT_EQ(trace, "aabbcc");
    EXPECT_FALSE(lock.isHeld());

    // Free again: a step runs through without waiting for the event loop.
    auto d = step(lock, trace, 'd', 0ms);
    EXPECT_EQ(trace, "aabbccdd");
}

TEST(FifoLock, ALateComerDoesNotOvertakeTheWaiterItWasHandedTo)
{
    FifoLock lock;
    std::string trace;
    std::optional<FifoLock::Guard> first;
    auto take = hold(lock, &first);
    ASSERT_TRUE(first);
    auto b = step(lock, trace, 'b', 0ms);
    first.reset();  // hands the lock to b, which goes on from the event loop
    auto c = step(lock, trace, 'c', 0ms);
    // The lock is already promised to b, so c queues behind it although neither has run yet.
    EXPECT_EQ(trace, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return trace.size() == 4; }, 60000));
    EXPECT_EQ(trace, "bbcc");
}
