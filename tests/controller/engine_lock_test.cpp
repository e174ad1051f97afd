// The engine lock: first come, first served; background work behind every foreground
// waiter and asked to give way; hand-over from the event loop; abandonment.
#include "controller/engine_lock.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

using namespace kavarin;
using namespace kavarin::testing;
using Priority = EngineLock::Priority;

namespace {

QCoro::Task<EngineLock::Guard> take(EngineLock& lock, Priority priority = Priority::foreground)
{
    co_return co_await lock.acquire(priority);
}

// Takes the lock, notes who got it (or that it was abandoned) and lets it go.
QCoro::Task<void> visit(EngineLock& lock, Priority priority, QStringList& order, QString name)
{
    const EngineLock::Guard guard = co_await lock.acquire(priority);
    order << (guard ? name : name + " abandoned");
}

}  // namespace

TEST(EngineLock, ForegroundWaitersInArrivalOrderThenBackground)
{
    EngineLock lock;
    int yields = 0;
    lock.setOnYield([&yields] { ++yields; });
    QStringList order;

    EngineLock::Guard held = runTask(take(lock));
    ASSERT_TRUE(held);
    QCoro::Task<void> background = visit(lock, Priority::background, order, "bg");
    QCoro::Task<void> first = visit(lock, Priority::foreground, order, "fg1");
    QCoro::Task<void> second = visit(lock, Priority::foreground, order, "fg2");
    EXPECT_EQ(lock.foregroundWaiting(), 2);
    EXPECT_EQ(yields, 0) << "a foreground holder is not asked to give way";

    held.release();
    EXPECT_TRUE(order.isEmpty()) << "the next holder resumes from the event loop, not inside the release";
    EXPECT_TRUE(lock.isHeld()) << "handed over, so nobody can slip in before the waiter resumes";
    runTask(std::move(background));
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(order, QStringList({"fg1", "fg2", "bg"}));
    EXPECT_FALSE(lock.isHeld());

    // Background work holding the lock is told once per foreground waiter, never for
    // another background waiter.
    EngineLock::Guard backgroundHeld = runTask(take(lock, Priority::background));
    QCoro::Task<void> later = visit(lock, Priority::background, order, "bg2");
    EXPECT_EQ(yields, 0);
    QCoro::Task<void> urgent = visit(lock, Priority::foreground, order, "fg3");
    EXPECT_EQ(yields, 1);
    backgroundHeld.release();
    runTask(std::move(later));
    runTask(std::move(urgent));
    EXPECT_EQ(order.mid(3), QStringList({"fg3", "bg2"}));
}

TEST(EngineLock, AbandonedLockWakesEveryWaiterEmptyHanded)
{
    std::optional<EngineLock> lock(std::in_place);
    QStringList order;
    EngineLock::Guard held = runTask(take(*lock));
    QCoro::Task<void> waiting = visit(*lock, Priority::foreground, order, "a");
    QCoro::Task<void> background = visit(*lock, Priority::background, order, "b");

    lock->abandon();
    QCoro::Task<void> afterwards = visit(*lock, Priority::foreground, order, "c");
    lock.reset();  // the owner goes; its waiters still resume
    runTask(std::move(waiting));
    runTask(std::move(background));
    runTask(std::move(afterwards));
    EXPECT_EQ(order, QStringList({"c abandoned", "a abandoned", "b abandoned"}));
    held.release();  // outlives the lock harmlessly
}
