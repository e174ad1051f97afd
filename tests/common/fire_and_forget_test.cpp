/*
 * Checks that a task handed to fireAndForget runs on after its caller drops it, and that an
 * exception ends up as one log line. One task fails after a pause, the other succeeds silently.
 * Both write to the test's locals, so the test waits for them to end.
 */
#include "support/log_capture.h"

#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> failLater(bool& started)
{
    started = true;
    QTimer timer;
    timer.start(5ms);
    co_await timer;
    throw AuthException("后端不可用");
}

QCoro::Task<void> finishLater(bool& finished)
{
    QTimer timer;
    timer.start(5ms);
    co_await timer;
    finished = true;
}

}  // namespace

TEST(FireAndForget, DroppedTaskRunsToItsEndAndItsFailureIsOnlyLogged)
{
    LogCapture log;
    bool started = false;
    bool finished = false;
    fireAndForget(failLater(started), "DeviceService.reportEvent ");
    fireAndForget(finishLater(finished), "静默任务");
    EXPECT_TRUE(started) << "the task starts at once";
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished && !log.lines().isEmpty(); }, 60000));
    // The label's trailing space does not double the space before 失败.
    EXPECT_EQ(log.lines(), QStringList{"DeviceService.reportEvent 失败：后端不可用"});
}
