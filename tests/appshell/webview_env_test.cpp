/*
 * Checks how webViewEnvironment creates, shares and retries the one web engine profile, with the
 * built-in creator or a scripted one. Callers that arrive during a creation wait for the same
 * result; a success is kept, while a failure yields nullptr, sets the failed flag and lets the
 * next call try again.
 */
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_profile.h"

#include "common/api_exceptions.h"
#include "appshell/webview_env.h"

#include <QCoroTimer>
#include <QDir>
#include <QTest>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

class WebViewEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override { setWebViewEnvironmentCreator({}); }
    // A scripted creator refers to locals of its test, so it must not stay set once the test has
    // returned.
    void TearDown() override { setWebViewEnvironmentCreator({}); }

    // Chromium will not start as root with its sandbox on; the test machine may run as root.
    ScopedEnv noSandbox{"QTWEBENGINE_DISABLE_SANDBOX", "1"};
    TempProfile profile;
};

// The results go out through pointers because the coroutine may still be waiting after the call
// returns; both targets have to live until done is set.
QCoro::Task<void> noteEnvironment(QWebEngineProfile** out, bool* done)
{
    *out = co_await webViewEnvironment();
    *done = true;
}

}  // namespace

TEST_F(WebViewEnvironmentTest, TheEnvironmentIsMadeOnceWithItsStorageInTheDataFolder)
{
    QWebEngineProfile* first = runTask(webViewEnvironment());
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(webViewEnvironmentFailed());
    EXPECT_FALSE(first->isOffTheRecord());
    // Compared as directories, so a difference such as a trailing slash does not matter.
    EXPECT_EQ(QDir(first->persistentStoragePath()), QDir(profile.dataFile("webview2")));
    EXPECT_TRUE(QDir(profile.dataFile("webview2")).exists());
    EXPECT_EQ(runTask(webViewEnvironment()), first);
}

TEST_F(WebViewEnvironmentTest, CallersShareOneCreationAndAFailureIsTriedAgain)
{
    int creations = 0;
    bool fail = true;
    setWebViewEnvironmentCreator([&](QString folder) -> QCoro::Task<QWebEngineProfile*> {
        ++creations;
        // Keeps the first creation open while the second caller arrives. Without the pause the
        // first would already have failed, and the second would start a creation of its own.
        co_await QCoro::sleepFor(20ms);
        // Read at each creation through the reference, so clearing fail later changes the next
        // attempt.
        if (fail)
            throw AppException("运行时缺失");
        // The application owns the profile, so it outlives the creator that made it.
        auto* made = new QWebEngineProfile(qApp);
        made->setPersistentStoragePath(folder);
        co_return made;
    });
    LogCapture log;
    QWebEngineProfile* a = nullptr;
    QWebEngineProfile* b = nullptr;
    bool aDone = false;
    bool bDone = false;
    // QCoro tasks start at once, so both requests are under way before the event loop runs the
    // wait below.
    auto first = noteEnvironment(&a, &aDone);
    auto second = noteEnvironment(&b, &bDone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return aDone && bDone; }, 60000));
    EXPECT_EQ(creations, 1);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(webViewEnvironmentFailed());
    // Two callers failed together, but the single creation logs a single line.
    EXPECT_EQ(log.lines(), QStringList{"WebView2 环境创建失败（多半是没装运行时）：运行时缺失"});

    fail = false;
    QWebEngineProfile* made = runTask(webViewEnvironment());
    EXPECT_EQ(creations, 2) << "the call after a failure tries again";
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(webViewEnvironmentFailed());
    // A success is kept: the same profile comes back and the count stays at 2.
    EXPECT_EQ(runTask(webViewEnvironment()), made);
    EXPECT_EQ(creations, 2);
}

TEST_F(WebViewEnvironmentTest, ADataFolderThatCannotBeMadeFailsTheCreation)
{
    const auto blocked = profile.blockDataFolder();
    LogCapture log;
    // No creator is set, so the built-in one meets the blocked folder; its failure becomes nullptr
    // and a log line, not an exception.
    EXPECT_EQ(runTask(webViewEnvironment()), nullptr);
    EXPECT_TRUE(webViewEnvironmentFailed());
    EXPECT_EQ(log.linesStartingWith("WebView2 环境创建失败（多半是没装运行时）：").size(), 1);
}
