/*
 * Tests the update check at three levels. A scripted updater behind the static UpdaterService
 * shows which feed and interval the service sets, how often, and which failures reach the caller.
 * A real AppcastUpdater then reads feeds served by the loopback backend and has to offer the right
 * item or throw. The version order behind that choice is checked last on bare strings. The service
 * holds its updater in static state, so its fixture puts a real one back after each test.
 */
#include "support/backend_test_support.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include "settings/app_config.h"
#include "settings/app_version.h"
#include "appshell/appcast_updater.h"
#include "appshell/updater_service.h"

#include <stdexcept>

using namespace kavarin;
using namespace kavarin::testing;
using Outcome = kavarin::platform::UpdateCheckResult::Outcome;

namespace {

// Records the setup calls that succeed. failSetups is a countdown of setFeedUrl calls that will
// throw, while failChecks makes checks throw for as long as it is set.
struct FakeUpdater : platform::AutoUpdater {
    std::vector<QString> feeds;
    std::vector<int> intervals;
    int failSetups = 0;
    bool failChecks = false;
    int backgroundChecks = 0;

    void setFeedUrl(const QString& url) override
    {
        // The throw comes before the URL is recorded, so a failed setup leaves no entry in feeds:
        // with failSetups at 1, the first call throws and the second is the first one listed.
        if (failSetups > 0) {
            --failSetups;
            throw std::runtime_error("组件没有加载");
        }
        feeds.push_back(url);
    }
    void setCheckInterval(int seconds) override { intervals.push_back(seconds); }
    QCoro::Task<void> checkInBackground() override
    {
        // Counted ahead of the throw, so a failing check counts as well.
        ++backgroundChecks;
        if (failChecks)
            throw std::runtime_error("网络不通");
        // Makes this a coroutine, so the exception above is held by the task and reaches whoever
        // awaits it instead of leaving the call itself.
        co_return;
    }
    QCoro::Task<platform::UpdateCheckResult> checkInteractively() override
    {
        if (failChecks)
            throw std::runtime_error("网络不通");
        // The service test relies on a default result reading as upToDate.
        co_return platform::UpdateCheckResult{};
    }
};

// Wraps the items in a channel that declares the sparkle prefix; without that declaration the
// items' sparkle: names would be unbound in the XML.
QByteArray feedWith(const QByteArray& items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><title>Kavarin</title>)" +
           items + "</channel></rss>";
}

}  // namespace

class UpdaterServiceTest : public BackendTest {
protected:
    void TearDown() override
    {
        // Without this the fake would stay in the service after its test and answer the checks of
        // later ones.
        UpdaterService::setUpdater(std::make_shared<AppcastUpdater>(appVersionText()));
        BackendTest::TearDown();
    }
};

TEST_F(UpdaterServiceTest, TheFeedIsTheBuiltInOnesSetUpOnce)
{
    auto fake = std::make_shared<FakeUpdater>();
    // Only the first setup fails, so the first check below meets the error and the second one sets
    // the updater up.
    fake->failSetups = 1;
    UpdaterService::setUpdater(fake);
    LogCapture log;

    runTask(UpdaterService::checkInBackground());
    EXPECT_EQ(log.linesStartingWith("UpdaterService.init 失败（已忽略）：组件没有加载").size(), 1);
    runTask(UpdaterService::checkInBackground());
    EXPECT_EQ(runTask(UpdaterService::checkManually()).outcome, Outcome::upToDate);
    // A configured backend does not move the feed.
    ASSERT_NE(AppConfig::backendUrl(), AppConfig::builtInBackendUrl());
    // Three checks ran but one feed is listed: the first setup threw, the second was recorded and
    // the manual check did not repeat it.
    EXPECT_EQ(fake->feeds, (std::vector<QString>{AppConfig::builtInBackendUrl() +
                                                 "/api/kavarin/version/appcast.xml?platform=" + appPlatform()}));
    // The fake accepts an interval even while the feed setup fails, so a single entry also shows
    // that the interval is set only once the feed has been accepted.
    EXPECT_EQ(fake->intervals, (std::vector<int>{0}));
    // One for each background call, so the check whose setup failed was still passed on to the
    // updater.
    EXPECT_EQ(fake->backgroundChecks, 2);

    // The same failure has two outcomes: the background check logs it and ends normally, the
    // manual one throws it to the caller.
    fake->failChecks = true;
    runTask(UpdaterService::checkInBackground());
    EXPECT_EQ(log.linesStartingWith("UpdaterService.checkInBackground 失败（已忽略）：网络不通").size(), 1);
    EXPECT_THROW(runTask(UpdaterService::checkManually()), std::runtime_error);
}

class AppcastUpdaterTest : public BackendTest {
protected:
    platform::UpdateCheckResult check(const QByteArray& feed, const char* current = "1.2.2+132")
    {
        // A path of its own for each check: a path's last scripted reply repeats.
        const QByteArray path = "/feed" + QByteArray::number(++checks_) + ".xml";
        // The reply is scripted for the path alone; the query added below is found separately in
        // the recorded request.
        backend.on("GET", path, {.headers = {{"Content-Type", "application/xml"}}, .body = feed});
        AppcastUpdater updater(current);
        updater.setFeedUrl(backend.origin() + path + "?platform=linux");
        return runTask(updater.checkInteractively());
    }

private:
    int checks_ = 0;
};

TEST_F(AppcastUpdaterTest, OffersTheNewestItemAboveThisVersion)
{
    // Gives the test a token that could be sent, without which the missing header below would
    // prove nothing.
    token = "tok-1";
    // Against 1.2.2+132, the first item is older, 9.0.0 is the highest but has no address, and
    // 1.2.3+133 is newer yet below 1.3.0+140 although it comes last. The items also carry the
    // version as an attribute or an element, and the address as an enclosure or a link.
    const QByteArray items = R"(
<item><title>1.2.1</title><enclosure url="https://dl.kavarin.cn/1.2.1.exe" sparkle:version="1.2.1+120"/></item>
<item><title>1.3.0</title><sparkle:version>1.3.0+140</sparkle:version><sparkle:shortVersionString>1.3.0</sparkle:shortVersionString>
  <link>https://kavarin.cn/download</link></item>
<item><title>no address</title><sparkle:version>9.0.0</sparkle:version></item>
<item><title>1.2.3</title><enclosure url="https://dl.kavarin.cn/1.2.3.exe" sparkle:version="1.2.3+133" length="1" type="application/octet-stream"/></item>)";
    const platform::UpdateCheckResult result = check(feedWith(items));
    EXPECT_EQ(result.outcome, Outcome::newerAvailable);
    ASSERT_TRUE(result.offer);
    // The offer shows the short version string, not the 1.3.0+140 used for comparing.
    EXPECT_EQ(result.offer->version, "1.3.0");
    EXPECT_EQ(result.offer->downloadUrl, "https://kavarin.cn/download");
    ASSERT_EQ(backend.requests().size(), 1u);
    EXPECT_EQ(backend.requests()[0].query, "platform=linux");
    EXPECT_FALSE(backend.requests()[0].header("X-Auth-Token")) << "the feed's origin is not the signed-in backend";

    // An equal version is not newer, and 9.0.0 without an address still does not count.
    EXPECT_EQ(check(feedWith(items), "1.3.0+140").outcome, Outcome::upToDate);
    EXPECT_EQ(check(feedWith("")).outcome, Outcome::upToDate);
}

TEST_F(AppcastUpdaterTest, AFeedThatCannotBeReadFailsTheCheck)
{
    EXPECT_THROW(check("<rss><channel><item>"), std::runtime_error);
    backend.on("GET", "/missing.xml", LoopbackReply::json(404, "{}"));
    AppcastUpdater updater("1.2.2+132");
    EXPECT_THROW(runTask(updater.checkInteractively()), std::runtime_error) << "no feed set";
    // The scheme is refused when the feed is set, before a check is made.
    EXPECT_THROW(updater.setFeedUrl("file:///etc/feed.xml"), std::runtime_error);
    updater.setFeedUrl(backend.origin() + "/missing.xml");
    // Caught by hand because EXPECT_THROW would check the type but not the text with its status
    // code.
    try {
        runTask(updater.checkInteractively());
        ADD_FAILURE() << "a 404 is a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "检查更新失败（HTTP 404）");
    }
}

TEST(AppcastVersionTest, ProgramVersionsCompareByVersionThenBuild)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // The dotted version decides first, part by part as numbers, so 1.10.0 beats 1.9.9+999. The
    // build breaks a tie, and a missing build ranks below 132. A bare number is compared with the
    // other side's build alone: 133 is above 1.2.2+132 and 132 equals it.
    for (const Case& c : std::vector<Case>{{"1.2.3+133", "1.2.2+132", 1},
                                           {"1.2.2+133", "1.2.2+132", 1},
                                           {"1.2.2", "1.2.2+132", -1},
                                           {"1.10.0", "1.9.9+999", 1},
                                           {"133", "1.2.2+132", 1},
                                           {"132", "1.2.2+132", 0}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(AppcastUpdater::compareAppVersions(c.a, c.b), c.order);
        // Swapping the sides has to flip the sign, which also holds the equal case to 0 both ways.
        EXPECT_EQ(AppcastUpdater::compareAppVersions(c.b, c.a), -c.order);
    }
}
