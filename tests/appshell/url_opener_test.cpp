/*
 * Checks which addresses openExternalUrl hands to the system, using an opener that records each
 * URL and answers with systemOpens. A test can so tell an address refused beforehand, which is not
 * recorded, from one the system failed to open, which is.
 */
#include "support/log_capture.h"

#include "appshell/url_opener.h"
#include "appshell/version_service.h"

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

class UrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setUrlOpener([this](const QUrl& url) {
            opened.push_back(url.toString());
            return systemOpens;
        });
    }
    // The opener captures the fixture, so it has to be taken out before the fixture is destroyed.
    void TearDown() override { setUrlOpener({}); }

    std::vector<QString> opened;
    bool systemOpens = true;
};

}  // namespace

TEST_F(UrlOpenerTest, OnlyWebAndWeixinAddressesReachTheSystem)
{
    struct Case {
        const char* address;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"https://open.weixin.qq.com/connect/qrconnect?appid=1#wechat_redirect", true},
        {"HTTP://kavarin.cn/g/abc", true},
        {"weixin://dl/business/?t=abc", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"/home/user/evil.sh", false},
        {"C:\\Windows\\system32\\calc.exe", false},
        {"javascript:alert(1)", false},
        {"ms-settings:privacy", false},
        {"https:///no-host", false},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::size_t before = opened.size();
        EXPECT_EQ(openExternalUrl(c.address), c.opens);
        // The return value alone would not show that a refused address stayed away from the
        // opener.
        EXPECT_EQ(opened.size(), before + (c.opens ? 1 : 0));
    }
    EXPECT_EQ(opened.front(), "https://open.weixin.qq.com/connect/qrconnect?appid=1#wechat_redirect");
    EXPECT_EQ(log.linesStartingWith("openExternalUrl 失败（已忽略）：").size(), 6) << "every refusal but the empty address";
}

TEST_F(UrlOpenerTest, AFailedHandOverGivesFalseAndTheDownloadLinkGoesThroughTheSameGate)
{
    // The opener now records the URL but reports failure, so this address still appears in the
    // list at the end.
    systemOpens = false;
    LogCapture log;
    EXPECT_FALSE(openExternalUrl("https://kavarin.cn"));
    EXPECT_EQ(log.linesStartingWith("openExternalUrl 失败（已忽略）：").size(), 1);

    systemOpens = true;
    VersionService::instance().openDownload("file:///tmp/setup.exe");
    VersionService::instance().openDownload("https://kavarin.cn/download");
    EXPECT_EQ(opened, (std::vector<QString>{"https://kavarin.cn", "https://kavarin.cn/download"}));
}
