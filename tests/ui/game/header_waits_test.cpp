// The header's entries that wait for the network before anything can show: the account
// entries that read the profile afresh show their wait and can be left, and "检查更新" says
// what it found (this version is the newest, a newer one with its download page, a failure)
// in the update component's own dialog, while the check after start-up stays silent.
#include "game_page_fixture.h"

#include "support/run_task.h"
#include "support/text_check.h"

#include "appshell/appcast_updater.h"
#include "appshell/updater_service.h"
#include "appshell/url_opener.h"
#include "settings/app_version.h"
#include "ui/account/change_password_dialog.h"
#include "ui/account/delete_account_dialog.h"
#include "ui/game/update_dialog.h"
#include "ui/widgets/dialog_intervals.h"
#include "ui/widgets/wait_card.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// The update check of the program, reading its feed from the loopback backend (the real
// one reads the built-in origin only).
class LoopbackFeedUpdater : public AppcastUpdater {
public:
    LoopbackFeedUpdater(const QString& feed) : AppcastUpdater(appVersionText()) { AppcastUpdater::setFeedUrl(feed); }
    void setFeedUrl(const QString&) override {}
};

QByteArray feedOf(const QByteArray& version, const QByteArray& address)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><title>Kavarin</title>
<item><title>)" + version + "</title><sparkle:version>" + version + "</sparkle:version><link>" + address +
           "</link></item></channel></rss>";
}

LoopbackReply feedReply(const QByteArray& feed, milliseconds delay = milliseconds{0})
{
    LoopbackReply reply{.headers = {{"Content-Type", "application/xml"}}, .body = feed};
    reply.delay = delay;
    return reply;
}

}  // namespace

class HeaderWaitsTest : public GamePageFixture {
protected:
    void TearDown() override
    {
        UpdaterService::setUpdater(std::make_shared<AppcastUpdater>(appVersionText()));
        AppcastUpdater::setPresenter({});
        setUrlOpener({});
        resetDialogIntervals();
        rootNavigatorKey().install(nullptr);
        GamePageFixture::TearDown();
    }

    // The page as the root view: the update component's dialog goes over its window.
    GamePage& makePage()
    {
        showPage(pageOptions(), {1400, 800});
        rootNavigatorKey().install(page.get());
        settle();
        return *page;
    }
    template <typename D>
    D* top() const
    {
        const std::vector<AppDialog*> open = openDialogs();
        return open.empty() ? nullptr : qobject_cast<D*>(open.back());
    }
    // Opens the menu under the button and runs its entry.
    void choose(const char* button, const QString& entry)
    {
        QTest::mouseClick(page->findChild<QAbstractButton*>(button), Qt::LeftButton);
        ASSERT_NE(header()->openMenu(), nullptr);
        for (QAction* action : header()->openMenu()->actions())
            if (action->data() == entry) {
                action->trigger();
                if (QMenu* menu = header()->openMenu())
                    menu->close();
                return;
            }
        ADD_FAILURE() << "no entry " << entry.toStdString();
    }
    void shoot(const QString& name) const
    {
        drainEvents();
        page->window()->grab().save("/tmp/header_" + name + ".png");
    }
};

TEST_F(HeaderWaitsTest, CheckForUpdatesSaysWhatItFound)
{
    installUpdateDialogs();
    std::vector<QString> opened;
    setUrlOpener([&](const QUrl& url) {
        opened.push_back(url.toString());
        return true;
    });
    const QByteArray feed = "/feed.xml";
    // Used in this order: slow and current, newer, newer at an address that is no web page,
    // a failure.
    backend.on("GET", feed, feedReply(feedOf("1.2.2+132", "https://kavarin.cn/download"), 5000ms));
    backend.on("GET", feed, feedReply(feedOf("1.3.0+140", "https://kavarin.cn/download")));
    backend.on("GET", feed, feedReply(feedOf("1.3.1+141", "file:///etc/passwd")));
    backend.on("GET", feed, LoopbackReply::json(500, "{}"));
    UpdaterService::setUpdater(std::make_shared<LoopbackFeedUpdater>(backend.origin() + feed));
    makePage();

    choose("headerAbout", "update");
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<UpdateDialog>() != nullptr; }, 30000));
    UpdateDialog* dialog = top<UpdateDialog>();
    EXPECT_EQ(dialog->phase(), UpdateDialog::Phase::checking);
    EXPECT_EQ(dialog->headline(), "正在检查更新…");
    shoot("update_checking");
    EXPECT_TRUE(textsFit(dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->phase() == UpdateDialog::Phase::upToDate; }, 30000));
    EXPECT_EQ(dialog->headline(), "已是最新版本");
    EXPECT_EQ(dialog->detail(), "当前版本 1.2.2 已是最新版本。");
    shoot("update_current");
    EXPECT_TRUE(textsFit(dialog));
    QTest::keyClick(dialog, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<UpdateDialog>() == nullptr; }, 30000)) << "Enter closes it";

    choose("headerAbout", "update");
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<UpdateDialog>() && top<UpdateDialog>()->phase() == UpdateDialog::Phase::newer; }, 30000));
    dialog = top<UpdateDialog>();
    EXPECT_EQ(dialog->headline(), "发现新版本 1.3.0");
    shoot("update_newer");
    EXPECT_TRUE(textsFit(dialog));
    QTest::mouseClick(dialog->findChild<QPushButton*>("updatePrimary"), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<QString>{"https://kavarin.cn/download"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<UpdateDialog>() == nullptr; }, 30000));

    // A download address that is no web page is never handed to the system.
    choose("headerAbout", "update");
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<UpdateDialog>() && top<UpdateDialog>()->phase() == UpdateDialog::Phase::newer; }, 30000));
    dialog = top<UpdateDialog>();
    QTest::mouseClick(dialog->findChild<QPushButton*>("updatePrimary"), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(dialog->phase(), UpdateDialog::Phase::failed);
    EXPECT_EQ(dialog->headline(), "下载页面打不开");
    drainEvents();
    EXPECT_TRUE(textsFit(dialog));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<UpdateDialog>() == nullptr; }, 30000));

    // From the overflow menu of a narrower header, the same check: this time it fails.
    page->resize(800, 800);
    settle();
    choose("headerMore", "检查更新");
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<UpdateDialog>() && top<UpdateDialog>()->phase() == UpdateDialog::Phase::failed; }, 30000));
    dialog = top<UpdateDialog>();
    EXPECT_EQ(dialog->headline(), "暂时无法检查更新");
    EXPECT_EQ(dialog->detail(), "检查更新失败（HTTP 500）");
    shoot("update_failed");
    EXPECT_TRUE(textsFit(dialog));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<UpdateDialog>() == nullptr; }, 30000));

    // The check after start-up shows nothing, whatever it finds.
    const std::size_t asked = backend.requestsTo(feed).size();
    runTask(UpdaterService::checkInBackground(), 10000);
    EXPECT_EQ(backend.requestsTo(feed).size(), asked + 1);
    drainEvents();
    EXPECT_EQ(top<UpdateDialog>(), nullptr);
}

TEST_F(HeaderWaitsTest, LeavingTheCheckForUpdatesEndsItsRead)
{
    installUpdateDialogs();
    const QByteArray feed = "/feed.xml";
    // Answered well within the read's own limits, long after the user has left.
    backend.on("GET", feed, feedReply(feedOf("1.3.0+140", "https://kavarin.cn/download"), 10000ms));
    UpdaterService::setUpdater(std::make_shared<LoopbackFeedUpdater>(backend.origin() + feed));
    makePage();

    choose("headerAbout", "update");
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<UpdateDialog>() != nullptr && !backend.requestsTo(feed).empty(); }, 30000));
    QTest::mouseClick(top<UpdateDialog>()->findChild<QPushButton*>("updateLater"), Qt::LeftButton);
    EXPECT_EQ(top<UpdateDialog>(), nullptr) << "gone at the click";
    std::size_t read = 0;
    for (std::size_t i = 0; i < backend.requests().size(); ++i)
        if (backend.requests()[i].path == feed)
            read = i;
    EXPECT_TRUE(backend.waitForClosedByClient(read)) << "the server sees the check end";
    drainEvents();
    EXPECT_TRUE(openDialogs().empty());
}

TEST_F(HeaderWaitsTest, AccountEntriesThatReadTheProfileShowTheirWait)
{
    dialogIntervals().waitShown = std::chrono::milliseconds(50);
    LoopbackReply slow = LoopbackReply::ok(R"({"userId":12,"nickname":"甲","hasPassword":true})");
    // Long after the wait has shown and been looked at (or left).
    slow.delay = 5000ms;
    LoopbackReply slower = LoopbackReply::ok(R"({"userId":12,"nickname":"乙","hasPassword":true})");
    slower.delay = 20000ms;
    // The page's own refresh at start, then the two entries'.
    backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"userId":12})"));
    backend.on("GET", "/api/kavarin/c/auth/me", slow);
    backend.on("GET", "/api/kavarin/c/auth/me", slower);
    storeLogin("tok-1", "12");
    AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AuthService::instance().isLoggedIn(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requestsTo("/api/kavarin/c/auth/me").size() == 1; }, 30000));
    settle();

    // The wait shows, then the dialog with what the refresh brought.
    choose("headerAccount", "password");
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<WaitCard>() != nullptr; }, 30000));
    EXPECT_EQ(top<WaitCard>()->findChild<QLabel*>("waitText")->text(), "正在读取账号资料…");
    EXPECT_TRUE(textsFit(top<WaitCard>()));
    shoot("account_wait");
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<ChangePasswordDialog>() != nullptr; }, 30000));
    EXPECT_EQ(AuthService::instance().nickname(), QStringLiteral("甲"));
    top<ChangePasswordDialog>()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs().empty(); }, 30000));

    // Left: the read it waited for ends (the server sees the close), and nothing opens.
    choose("headerAccount", "delete_account");
    ASSERT_TRUE(QTest::qWaitFor([&] { return top<WaitCard>() != nullptr; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requestsTo("/api/kavarin/c/auth/me").size() == 3; }, 30000));
    QTest::mouseClick(top<WaitCard>()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs().empty(); }, 30000));
    std::size_t leftRead = 0;
    for (std::size_t i = 0; i < backend.requests().size(); ++i)
        if (backend.requests()[i].path == "/api/kavarin/c/auth/me")
            leftRead = i;
    EXPECT_TRUE(backend.waitForClosedByClient(leftRead)) << "the read of the wait that was left is aborted";
    drainEvents();
    EXPECT_EQ(top<DeleteAccountDialog>(), nullptr);
    EXPECT_EQ(AuthService::instance().nickname(), QStringLiteral("甲")) << "the left read changes nothing";
}
