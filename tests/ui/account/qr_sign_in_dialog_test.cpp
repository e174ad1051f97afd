/*
 * Drives the login dialog's QR sign-in through its widgets, against HTTP replies scripted on a
 * loopback backend. A test scripts the session start and the polls, opens the dialog, clicks a
 * provider, then waits for a visible state or a request count. Replies to one path are used in
 * turn and the last one repeats, so the order of scripting decides what each poll sees. Checks
 * that something does not happen wait for several shortened poll intervals and compare counts.
 */
#include "ui/account/login_dialog.h"

#include "qr_decode.h"
#include "support/dialog_test_support.h"

#include "common/api_exceptions.h"

#include "appshell/url_opener.h"
#include "appshell/webview_env.h"
#include "ui/account/bind_account_dialog.h"
#include "ui/account/login_qr_sign_in.h"
#include "ui/account/qr_login_view.h"

#include <QGuiApplication>
#include <QStackedWidget>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

const QByteArray kStart = "/api/kavarin/c/auth/qr";
// Ends in the state value that startSession() hands out; the two must change together, or the
// scripted polls are not the ones requested.
const QByteArray kPoll = "/api/kavarin/c/auth/qr/s-1";
const QByteArray kAuthorised = R"({"status":"authorized","token":"tok-9","userId":9,"nickname":"扫码用户"})";

LoopbackReply delayed(QByteArray data, std::chrono::milliseconds delay)
{
    LoopbackReply reply = LoopbackReply::ok(std::move(data));
    reply.delay = delay;
    return reply;
}

}  // namespace

class QrSignInDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // The fixed waits in the tests are multiples of this interval, so raising it weakens their
        // checks that no further poll was sent.
        dialogIntervals().qrPoll = 40ms;
        // Records the address instead of launching a browser, and reports success to the caller.
        setUrlOpener([this](const QUrl& url) {
            opened.push_back(url.toString());
            return true;
        });
        // This default profile has no phone, which is what makes a sign-in end in the offer to
        // bind one.
        backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"id":9,"nickname":"扫码用户"})"));
    }
    void TearDown() override
    {
        // The opener captures this fixture, so it is removed before the fixture goes; a later call
        // would write to a destroyed list.
        setUrlOpener({});
        setWebViewEnvironmentCreator({});
        DialogTest::TearDown();
    }
    LoginDialog* open(std::optional<bool>** result = nullptr)
    {
        // The slot stays empty until the dialog's task finishes, so has_value() tells a caller
        // that the sign-in has been answered.
        std::optional<bool>& slot = start(showLoginDialog());
        if (result)
            *result = &slot;
        return topDialog<LoginDialog>();
    }
    void startSession(const QByteArray& content = "https://qr.alipay.example/s-1?x=1&y=二")
    {
        // The content is pasted into the JSON without escaping, so it must not hold a quote or a
        // backslash.
        backend.on("POST", kStart, LoopbackReply::ok(R"({"state":"s-1","qrContent":")" + content + R"("})"));
    }
    static bool qrShown(LoginDialog* dialog) { return dialog->views()->currentWidget()->objectName() == "qrLoginBody"; }
    std::size_t events(const QByteArray& name) const
    {
        // Matches by substring and counts a request once, however often the name occurs in its
        // body.
        std::size_t count = 0;
        for (const LoopbackRequest& r : backend.requestsTo("/api/kavarin/stat/event"))
            count += r.body.contains(name) ? 1 : 0;
        return count;
    }
    std::vector<QString> opened;
};

TEST_F(QrSignInDialogTest, AlipayCodeDecodesToThePayloadAndSignInEndsInTheBindDialog)
{
    startSession();
    // Pending until the test has looked at the code.
    backend.on("GET", kPoll, LoopbackReply::ok(R"({"status":"pending"})"));
    std::optional<bool>* result = nullptr;
    LoginDialog* dialog = open(&result);
    EXPECT_EQ(child<QLabel>(dialog, "providerDividerText")->text(), QStringLiteral("或使用以下方式登录"));
    EXPECT_EQ(child<QWidget>(dialog, "wechatLogin")->toolTip(), QStringLiteral("微信登录"));
    EXPECT_EQ(child<QWidget>(dialog, "alipayLogin")->toolTip(), QStringLiteral("支付宝登录"));
    shoot("login-provider-row");

    QPointer<LoginDialog> guard(dialog);
    dialog = open();
    click(dialog, "alipayLogin");
    ASSERT_TRUE(eventually([&] { return qrShown(dialog); }));
    EXPECT_EQ(backend.requestsTo(kStart).back().json().value("provider").toString(), QStringLiteral("alipay"));
    EXPECT_FALSE(child<QWidget>(dialog, "loginTabs")->isVisible());
    EXPECT_EQ(child<QLabel>(dialog, "qrCaption")->text(), QStringLiteral("请用手机支付宝扫码授权\n授权后自动登录，未注册会自动创建账号"));
    shoot("login-qr-alipay");
    auto* view = child<QrPollView>(dialog, "qrPollView");
    // Decodes the widget as painted, so scaling and margins are tested along with the payload; the
    // non-ASCII character in the address checks that the text is encoded as UTF-8.
    EXPECT_EQ(decodeQrCodes(view->grab().toImage()), QStringList{QStringLiteral("https://qr.alipay.example/s-1?x=1&y=二")});
    // 228 is three times the 76 asked for, a whole factor, and scaled() does not smooth by
    // default, so module edges stay sharp.
    EXPECT_EQ(decodeQrCodes(qrCodeImage(QStringLiteral("https://kavarin.cn/n/1"), 76).scaled(228, 228)),
              QStringList{QStringLiteral("https://kavarin.cn/n/1")});

    // Takes over from the pending reply, which has been repeating until now, so the next poll
    // finds the sign-in authorised.
    backend.on("GET", kPoll, LoopbackReply::ok(kAuthorised));
    ASSERT_TRUE(eventually([&] { return topDialog<BindAccountDialog>() != nullptr; }));
    const std::size_t polled = sentTo(kPoll);
    EXPECT_EQ(toastText(), QStringLiteral("欢迎，扫码用户"));
    EXPECT_TRUE(AuthService::instance().isLoggedIn());
    EXPECT_TRUE(eventually([&] { return events("login_success") == 1u; }));
    // 25 poll intervals (40 ms): a poll still running would have been sent by now.
    QTest::qWait(1000);
    // Checked again after the wait: the first check shows that the event arrived, this one that no
    // duplicate followed.
    EXPECT_EQ(events("login_success"), 1u);
    EXPECT_EQ(sentTo(kPoll), polled) << "no poll after the sign-in";
    shoot("login-qr-bind");
    topDialog<BindAccountDialog>()->reject();
    drainEvents();
    // The second dialog's answer; the first was closed by hand above (not awaited here).
    (void)result;
}

TEST_F(QrSignInDialogTest, SlowOverlappingPollsCloseOnceWithOneEventAndOneBindDialog)
{
    startSession();
    // Each poll takes far longer than the interval.
    backend.on("GET", kPoll, delayed(R"({"status":"pending"})", 200ms));
    // Follows the pending reply, so the two polls take about 500 ms together. A timer that ignored
    // the request in flight would send about five polls during the first 200 ms alone.
    backend.on("GET", kPoll, delayed(kAuthorised, 300ms));
    std::optional<bool>* result = nullptr;
    LoginDialog* dialog = open(&result);
    click(dialog, "alipayLogin");
    ASSERT_TRUE(eventually([&] { return topDialog<BindAccountDialog>() != nullptr; }));
    // 20 poll intervals (40 ms): a second poll beside the slow one would have been sent.
    QTest::qWait(800);
    EXPECT_EQ(sentTo(kPoll), 2u) << "never two polls at once";
    EXPECT_EQ(events("login_success"), 1u);
    EXPECT_EQ(openDialogs(root).size(), 1u) << "the sign-in closed, one bind dialog over the window";
    // Read while the bind dialog is still open: the caller gets its answer without waiting for
    // that dialog.
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE(**result);
    topDialog<BindAccountDialog>()->reject();
}

// Authorised, then left (Escape) while the login is stored or the profile is read: the
// sign-in still reaches the caller with its welcome, and the offer to bind goes by the
// profile, read after the leave when the dialog had not read it.
TEST_F(QrSignInDialogTest, ASignInLeftDuringItsLastStepsReachesTheCaller)
{
    struct Case {
        const char* name;
        bool leftWhileStoring;  // else while the profile is read
        QByteArray me;          // the profile after the leave
        bool offered;
    };
    const Case cases[] = {
        {"storing, no phone", true, R"({"id":9,"nickname":"扫码用户"})", true},
        {"storing, a phone", true, R"({"id":9,"nickname":"扫码用户","phone":"13900000009"})", false},
        {"reading, no phone", false, R"({"id":9,"nickname":"扫码用户"})", true},
        {"reading, a phone", false, R"({"id":9,"nickname":"扫码用户","phone":"13900000009"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new service, so the login of the case before cannot satisfy the
        // checks. Its vault is built on the fixture's, which keeps the delay and the sealing flag
        // below within reach.
        AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
        startSession();
        // Replaces what the previous case scripted; adding to it would leave old replies ahead of
        // the new ones. startSession() does add, which does no harm as its reply is the same in
        // each case.
        backend.replace("GET", kPoll, LoopbackReply::ok(kAuthorised));
        backend.replace("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(c.me));
        if (!c.leftWhileStoring) {
            // The dialog's own read gets no answer, which holds it at that step until Escape; the
            // read after the leave takes the next reply.
            backend.replace("GET", "/api/kavarin/c/auth/me", LoopbackReply::silent());
            backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(c.me));
        }
        // Three seconds keep the storing step open long enough to press Escape in it. Without a
        // delay the sign-in moves straight on to the profile.
        vault->sealDelay = c.leftWhileStoring ? 3000ms : 0ms;
        // Request counts run on across the cases, so each case measures from here: one more read
        // when left while storing, two when left while reading, the unanswered one and its repeat.
        const std::size_t reads = sentTo("/api/kavarin/c/auth/me");
        std::optional<bool>* result = nullptr;
        LoginDialog* dialog = open(&result);
        click(dialog, "alipayLogin");
        if (c.leftWhileStoring)
            ASSERT_TRUE(eventually([&] { return vault->sealing; }));
        else
            ASSERT_TRUE(eventually([&] { return sentTo("/api/kavarin/c/auth/me") == reads + 1; }));
        // The login must already hold before Escape is pressed, otherwise the case would test an
        // ordinary cancel.
        ASSERT_TRUE(AuthService::instance().isLoggedIn());
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(eventually([&] { return result->has_value(); }));
        EXPECT_TRUE(**result) << "a sign-in that succeeded reaches its caller";
        EXPECT_EQ(toastText(), QStringLiteral("欢迎，扫码用户"));
        ASSERT_TRUE(eventually([&] { return sentTo("/api/kavarin/c/auth/me") == reads + (c.leftWhileStoring ? 1 : 2); }))
            << "the profile the dialog did not read is read";
        if (c.offered) {
            ASSERT_TRUE(eventually([&] { return topDialog<BindAccountDialog>() != nullptr; }));
            topDialog<BindAccountDialog>()->reject();
        } else {
            // Waits for the phone to be known first; before that, a missing bind dialog could just
            // mean that the profile had not arrived.
            ASSERT_TRUE(eventually([&] { return AuthService::instance().phone().has_value(); }));
            drainEvents();
            EXPECT_EQ(topDialog<BindAccountDialog>(), nullptr) << "an account with a phone is not asked to bind one";
        }
        drainEvents();
        // The delayed store may still be running after the leave. It has to end before the logout,
        // and before the next case waits for the same flag to rise.
        ASSERT_TRUE(eventually([&] { return !vault->sealing; }));
        runTask(AuthService::instance().logout());
    }
}

TEST_F(QrSignInDialogTest, ExpiredStopsPollingEvenOnResumeAndRefreshStartsAgain)
{
    startSession();
    backend.on("GET", kPoll, LoopbackReply::ok(R"({"status":"expired"})"));
    LoginDialog* dialog = open();
    click(dialog, "alipayLogin");
    ASSERT_TRUE(eventually([&] { return qrShown(dialog); }));
    ASSERT_TRUE(eventually([&] { return child<QrPollView>(dialog, "qrPollView")->isExpired(); }));
    EXPECT_EQ(child<QLabel>(dialog, "qrExpiredText")->text(), QStringLiteral("二维码已过期"));
    shoot("login-qr-expired");
    // Five poll intervals (40 ms) each side of the resume: a poll would have been sent.
    QTest::qWait(200);
    // Imitates the application coming back to the foreground, which must not restart the polling
    // of an expired code.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QTest::qWait(200);
    EXPECT_EQ(sentTo(kPoll), 1u);

    // Scripted before the refresh, or the new session's first poll would get the repeating expired
    // reply.
    backend.on("GET", kPoll, LoopbackReply::ok(R"({"status":"pending"})"));
    click(dialog, "qrRefresh");
    (void)eventually([&] { return sentTo(kStart) == 2u; });
    // The result of the wait is dropped so that, on a timeout, this assertion prints the actual
    // count.
    ASSERT_EQ(sentTo(kStart), 2u);
    EXPECT_EQ(backend.requestsTo(kStart).back().json().value("provider").toString(), QStringLiteral("alipay"));
    ASSERT_TRUE(eventually([&] { return qrShown(dialog); }));
    // Both sessions share one poll path, so the count goes on from the single expired poll, and a
    // second request belongs to the refreshed code.
    ASSERT_TRUE(eventually([&] { return sentTo(kPoll) >= 2u; }));

    // Back to the form: polling stops, the tabs and the provider row return.
    click(dialog, "qrBack");
    EXPECT_FALSE(qrShown(dialog));
    EXPECT_TRUE(child<QWidget>(dialog, "loginTabs")->isVisible());
    EXPECT_TRUE(child<QWidget>(dialog, "providerRow")->isVisible());
    // A poll already on its way lands first; then five poll intervals (40 ms) bring none.
    QTest::qWait(300);
    const std::size_t polled = sentTo(kPoll);
    QTest::qWait(200);
    EXPECT_EQ(sentTo(kPoll), polled);
    dialog->reject();
}

TEST_F(QrSignInDialogTest, FailuresComeBackToTheForm)
{
    // The first start is refused, the second starts a session (the last reply repeats, so
    // both are scripted before the first).
    backend.on("POST", kStart, LoopbackReply::json(500, R"({"status":500,"message":"服务繁忙"})"));
    startSession();
    LoginDialog* dialog = open();
    click(dialog, "wechatLogin");
    ASSERT_TRUE(eventually([&] { return errorLine(dialog).has_value(); }));
    EXPECT_EQ(errorLine(dialog), QStringLiteral("服务繁忙"));
    EXPECT_FALSE(qrShown(dialog));
    // The button has to be usable again after a refused start, or the user could not retry.
    EXPECT_TRUE(child<QWidget>(dialog, "wechatLogin")->isEnabled());

    backend.on("GET", kPoll, LoopbackReply::ok(R"({"status":"failed"})"));
    click(dialog, "alipayLogin");
    (void)eventually([&] { return errorLine(dialog) == std::optional<QString>(QStringLiteral("授权失败，请重试")); });
    // The wait compares the whole text, since the line left by the first failure would satisfy a
    // check for mere presence.
    ASSERT_EQ(errorLine(dialog), std::optional<QString>(QStringLiteral("授权失败，请重试")));
    EXPECT_FALSE(qrShown(dialog));
    EXPECT_TRUE(child<QWidget>(dialog, "loginTabs")->isVisible());
    dialog->reject();
}

TEST_F(QrSignInDialogTest, WechatWithoutRuntimeKeepsPollingAndTheBrowserWay)
{
    setWebViewEnvironmentCreator([](QString) -> QCoro::Task<QWebEngineProfile*> {
        throw AppException(QStringLiteral("no runtime"));
        // Never reached, but it makes the lambda a coroutine, so the exception comes out where the
        // task is awaited and not at the call.
        co_return nullptr;
    });
    startSession("https://open.weixin.qq.com/connect/qrconnect?appid=wx1#wechat_redirect");
    backend.on("GET", kPoll, LoopbackReply::ok(R"({"status":"pending"})"));
    LoginDialog* dialog = open();
    click(dialog, "wechatLogin");
    ASSERT_TRUE(eventually([&] { return qrShown(dialog); }));
    ASSERT_TRUE(eventually([&] {
        // Looked up anew on each try, as findChild gives null until the label exists.
        const auto* failure = dialog->findChild<QLabel*>("wechatFailureText");
        return failure && failure->text().startsWith(QStringLiteral("此功能需要"));
    }));
    EXPECT_EQ(child<QLabel>(dialog, "qrCaption")->text(),
              QStringLiteral("用手机微信扫码，或在已登录的微信里确认\n授权后自动登录，未注册会自动创建账号"));
    shoot("login-qr-wechat-no-runtime");
    click(dialog, "wechatBrowserLink");
    // Comparing the whole list shows that the link opened one address, with its query and fragment
    // intact.
    EXPECT_EQ(opened, std::vector<QString>{"https://open.weixin.qq.com/connect/qrconnect?appid=wx1#wechat_redirect"});
    // A second poll shows that polling goes on without the web view, so a confirmation in the
    // browser can still be noticed.
    ASSERT_TRUE(eventually([&] { return sentTo(kPoll) >= 2u; }));

    backend.on("GET", kPoll, LoopbackReply::ok(R"({"status":"expired"})"));
    ASSERT_TRUE(eventually([&] { return dialog->findChild<QLabel*>("wechatExpiredText") != nullptr; }));
    EXPECT_EQ(child<QLabel>(dialog, "wechatExpiredText")->text(), QStringLiteral("登录已过期，请重新获取"));
    dialog->reject();
}
