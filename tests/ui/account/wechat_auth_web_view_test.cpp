/*
 * Checks the WeChat sign-in view on three levels: plain functions compared with tables, the widget
 * offscreen with a replaced web environment, and a real page in a web engine. The widget tests
 * share a fixture that swaps two global hooks, the URL opener and the environment creator, and
 * collects in `opened` the addresses that would have gone to the system. The real page takes a
 * pair of tests: one starts Xvfb and runs this same binary again with KAVARIN_WEBVIEW_X_CHILD set,
 * the other skips itself unless that variable is there. The child's exit code and printed text
 * carry its result back.
 */
#include "ui/account/wechat_auth_web_view.h"

#include "support/dialog_test_support.h"

#include "common/api_exceptions.h"
#include "support/scoped_env.h"

#include "appshell/url_opener.h"
#include "appshell/webview_env.h"

#include <QCoroTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <dlfcn.h>
#include <unistd.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// The style addresses as a browser's encodeURIComponent writes them, worked out apart from
// the program (base64 of the style text, then the URI component encoding).
const QString kCompactHref = QStringLiteral("data%3Atext%2Fcss%3Bbase64%2CLmltcG93ZXJCb3ggLnFyY29kZXt3aWR0aDoxODBweDttYXJnaW4tdG9wOjEwcHh9LmltcG93ZXJCb3ggLnRpdGxle2ZvbnQtc2l6ZToxNHB4O3BhZGRpbmctdG9wOjEycHh9LmltcG93ZXJCb3ggLmluZm97d2lkdGg6MTAwJX0uaW1wb3dlckJveCAuc3RhdHVzX2Jyb3dzZXIgcHttYXJnaW46MnB4IDB9LmltcG93ZXJCb3ggLnN0YXR1c3t0ZXh0LWFsaWduOmNlbnRlcjtwYWRkaW5nOjZweCA0cHh9LmltcG93ZXJCb3ggLnN0YXR1c190eHQgaDR7Zm9udC1zaXplOjEzcHg7bWFyZ2luOjB9LmltcG93ZXJCb3ggLnN0YXR1c190eHQgcHtmb250LXNpemU6MTFweDttYXJnaW46MH0uaW1wb3dlckJveCAuc3RhdHVzX3R4dHt0ZXh0LWFsaWduOmxlZnR9LmltcG93ZXJCb3ggLnN0YXR1c19pY29ue3dpZHRoOjI4cHg7aGVpZ2h0OjI4cHg7YmFja2dyb3VuZC1zaXplOjI4cHggMjhweH0uanNfcXVpY2tfbG9naW57cGFkZGluZy10b3A6NTVweH0%3D");
// Expected where the table passes narrow = true; kCompactHref belongs to narrow = false.
const QString kLargeHref = QStringLiteral("data%3Atext%2Fcss%3Bbase64%2CLmltcG93ZXJCb3ggLnFyY29kZXt3aWR0aDoyNDBweDttYXJnaW4tdG9wOjE0cHh9LmltcG93ZXJCb3ggLnRpdGxle2ZvbnQtc2l6ZToxNXB4O3BhZGRpbmctdG9wOjE0cHh9LmltcG93ZXJCb3ggLmluZm97d2lkdGg6MTAwJX0uaW1wb3dlckJveCAuc3RhdHVzX2Jyb3dzZXIgcHttYXJnaW46M3B4IDB9LmltcG93ZXJCb3ggLnN0YXR1c3t0ZXh0LWFsaWduOmNlbnRlcjtwYWRkaW5nOjhweCA2cHh9LmltcG93ZXJCb3ggLnN0YXR1c190eHQgaDR7Zm9udC1zaXplOjE0cHg7bWFyZ2luOjB9LmltcG93ZXJCb3ggLnN0YXR1c190eHQgcHtmb250LXNpemU6MTJweDttYXJnaW46MH0uaW1wb3dlckJveCAuc3RhdHVzX3R4dHt0ZXh0LWFsaWduOmxlZnR9LmltcG93ZXJCb3ggLnN0YXR1c19pY29ue3dpZHRoOjMycHg7aGVpZ2h0OjMycHg7YmFja2dyb3VuZC1zaXplOjMycHggMzJweH0uanNfcXVpY2tfbG9naW57cGFkZGluZy10b3A6NzBweH0%3D");

// An environment that answers (with no runtime) only once *release is set: the page's own
// time runs out first, however slow the machine.
QCoro::Task<QWebEngineProfile*> environmentHeldUntil(std::shared_ptr<bool> release)
{
    // The flag is polled every 10 ms with a suspension between, so the event loop keeps running
    // and the view's own timer can fire. The shared_ptr is taken by value: the coroutine frame
    // holds its own reference and may outlive the caller's.
    while (!*release)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    // Release leads to a failure, not a profile, so no web engine is needed for the late answer.
    throw AppException(QStringLiteral("no runtime"));
}

}  // namespace

TEST(WechatAuthPageTest, AddressRewriteTable)
{
    struct Case {
        QString address;
        bool narrow;
        QString expected;
    };
    // The suffix "#wechat_redirect" is cut first, then the parameters are joined with "&" if the
    // address already has a "?". So "qr?a=1" goes on with "&login_type=jssdk", while an address
    // without a query gets "?login_type=jssdk". Cutting has to come first, or the parameters would
    // land inside the fragment and never reach the server.
    const std::vector<Case> cases = {
        {"https://open.weixin.qq.com/connect/qrconnect?appid=wx1&state=s#wechat_redirect", false,
         "https://open.weixin.qq.com/connect/qrconnect?appid=wx1&state=s&login_type=jssdk&self_redirect=true&href=" + kCompactHref},
        // Only the first suffix goes; no "?" gives "?".
        {"https://auth.example/qr#wechat_redirect#wechat_redirect", true,
         "https://auth.example/qr#wechat_redirect?login_type=jssdk&self_redirect=true&href=" + kLargeHref},
        {"https://auth.example/qr?a=1", true, "https://auth.example/qr?a=1&login_type=jssdk&self_redirect=true&href=" + kLargeHref},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iframeWechatAuthUrl(c.address, c.narrow), c.expected) << c.address.toStdString();
    // Checks the constant itself: the table compares against it, so a literal cut short at its end
    // would otherwise show up only as a puzzling mismatch.
    EXPECT_TRUE(kCompactHref.endsWith(QLatin1String("A6NTVweH0%3D")));
}

TEST(WechatAuthPageTest, WrapperFramesTheEscapedAddress)
{
    // The address tries to close the src attribute and open a script element, so it holds each of
    // the characters & \" < > that matter there.
    const QString html = wrapperHtml(QStringLiteral("https://a.example/q?x=1&y=\"><script>alert(1)</script>"));
    EXPECT_TRUE(html.startsWith(QLatin1String("<!DOCTYPE html>")));
    EXPECT_TRUE(html.contains(QLatin1String("<meta charset=\"utf-8\">")));
    // Compared character for character, line break included: a change to the wrapper's style has
    // to be made here as well.
    EXPECT_TRUE(html.contains(QLatin1String("<style>html,body{height:100%;margin:0;padding:0;overflow:hidden;background:#fff}\n"
                                            "iframe{display:block;border:0;width:100%;height:100%}</style>")));
    // With the quote turned into &quot; the whole address stays inside src; the browser turns the
    // entities back when it loads the frame.
    EXPECT_TRUE(html.contains(QLatin1String("<body><iframe src=\"https://a.example/q?x=1&amp;y=&quot;&gt;&lt;script&gt;"
                                            "alert(1)&lt;/script&gt;\" scrolling=\"no\"></iframe></body>")));
    EXPECT_FALSE(html.contains(QLatin1String("<script>")));
}

// The page tells the reason the web component gave; only one that did not load at all is
// told to install it.
TEST(WechatAuthPageTest, AFailedStartShowsItsOwnReason)
{
    // An empty reason and a reason that starts with the load failure text both give the install
    // text. In the second case the loader's own detail is dropped.
    EXPECT_EQ(webRuntimeFailureText(QString()), missingWebRuntimeText());
    EXPECT_EQ(webRuntimeFailureText(QStringLiteral("网页组件加载失败：cannot open shared object")), missingWebRuntimeText());
    const QString root = webRuntimeFailureText(QStringLiteral("网页组件不能以 root 身份运行"));
    // Only the end is compared, which leaves the wording in front of the reason free.
    EXPECT_TRUE(root.endsWith(QStringLiteral("网页组件不能以 root 身份运行"))) << root.toStdString();
    EXPECT_FALSE(root.contains(QStringLiteral("安装"))) << "no install hint for a component that is there";
}

TEST(WechatAuthPageTest, SizeAndNavigationTables)
{
    struct SizeCase {
        std::optional<double> width;
        QSize size;
        bool narrow;
    };
    // The border lies between 479 and 480: 480 is still the small fixed size, 479 is narrow. No
    // width at all counts as wide. Among narrow widths 479 and 400 both give 320, but 350 gives
    // 278, so the view shrinks once the space gets tight while its height stays 400.
    for (const SizeCase& c : std::vector<SizeCase>{{480, {220, 300}, false},
                                                   {1200, {220, 300}, false},
                                                   {std::nullopt, {220, 300}, false},
                                                   {479, {320, 400}, true},
                                                   {400, {320, 400}, true},
                                                   {350, {278, 400}, true}}) {
        const WechatAuthViewSize got = wechatAuthViewSize(c.width);
        // An absent width is printed as -1 in a failure message.
        EXPECT_EQ(got.size, c.size) << c.width.value_or(-1);
        EXPECT_EQ(got.narrow, c.narrow) << c.width.value_or(-1);
    }
    EXPECT_EQ(wechatNavigation("weixin://dl/x"), WechatNavigation::handOff);
    // A loopback host with a port is recognised as the callback, with its query attached.
    EXPECT_EQ(wechatNavigation("http://127.0.0.1:9/kavarin/auth/oauth/callback/wechat?code=1"), WechatNavigation::completing);
    EXPECT_EQ(wechatNavigation("https://open.weixin.qq.com/connect/qrconnect"), WechatNavigation::allow);
    // An empty address is let through like an ordinary page.
    EXPECT_EQ(wechatNavigation(""), WechatNavigation::allow);
}

// The view without a working web runtime, offscreen: its failure texts and the browser.
class WechatAuthWebViewTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // The opener answers true, so the view takes the address as opened although nothing left
        // the process.
        setUrlOpener([this](const QUrl& url) {
            opened.push_back(url.toString());
            return true;
        });
    }
    void TearDown() override
    {
        // The opener captures this fixture, so it must be gone before the fixture is; the creator
        // is cleared too, or the next test would inherit it.
        setUrlOpener({});
        setWebViewEnvironmentCreator({});
        DialogTest::TearDown();
    }
    std::vector<QString> opened;
};

TEST_F(WechatAuthWebViewTest, WithoutRuntimeTheMissingTextAndTheBrowserRemain)
{
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the call itself instead of arriving when the task is awaited.
    setWebViewEnvironmentCreator([](QString) -> QCoro::Task<QWebEngineProfile*> {
        throw AppException(QStringLiteral("网页组件加载失败：no runtime"));
        co_return nullptr;
    });
    const QString address = QStringLiteral("https://open.weixin.qq.com/connect/qrconnect?appid=wx1#wechat_redirect");
    auto* view = new WechatAuthWebView(address, root);
    view->show();
    // environmentReady() turns true after a failed start as well: it says that the attempt is
    // over, and page() tells whether it gave anything.
    ASSERT_TRUE(eventually([&] { return view->environmentReady(); }));
    EXPECT_EQ(view->page(), nullptr);
    const QString text = view->findChild<QLabel*>("wechatFailureText")->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("此功能需要 Qt WebEngine 网页组件"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n请到 packages.debian.org/")));
    EXPECT_FALSE(text.contains(QLatin1String("WebView2")));
    QWidget* button = view->findChild<QWidget*>("wechatOpenInBrowser");
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(static_cast<QAbstractButton*>(button), Qt::LeftButton);
    // The browser gets the address with its "#wechat_redirect" and without the jssdk parameters,
    // which are meant for the frame alone.
    EXPECT_EQ(opened, std::vector<QString>{address}) << "the address as the backend gave it";
    delete view;
}

TEST_F(WechatAuthWebViewTest, PageThatNeverLoadsTimesOutAndOnlyWebAddressesOpen)
{
    // An environment that answers only after the page's time is up.
    const auto release = std::make_shared<bool>(false);
    // A plain lambda that hands its copy of the flag to a free coroutine: the coroutine then
    // depends on its own parameter and not on the lambda's captures.
    setWebViewEnvironmentCreator([release](QString) { return environmentHeldUntil(release); });
    dialogIntervals().pageLoad = std::chrono::milliseconds(60);
    auto* view = new WechatAuthWebView(QStringLiteral("https://auth.example/qr"), root);
    view->show();
    EXPECT_EQ(view->findChild<QLabel*>("wechatOverlayText")->text(), QStringLiteral("正在加载…"));
    ASSERT_TRUE(eventually([&] { return view->error().has_value(); }));
    EXPECT_EQ(view->error(), QStringLiteral("授权页加载超时"));
    // Shows that the error came from the page's time limit, since the environment has not answered
    // yet.
    EXPECT_FALSE(view->environmentReady());
    *release = true;
    EXPECT_TRUE(view->findChild<QWidget*>("wechatOpenInBrowser")->isVisible());
    // The late failure is awaited while the view still exists, so the answer after a timeout is
    // covered too and no held coroutine is left for the next part.
    ASSERT_TRUE(eventually([&] { return view->environmentReady(); }));
    delete view;

    setWebViewEnvironmentCreator([](QString) -> QCoro::Task<QWebEngineProfile*> {
        throw AppException(QStringLiteral("no runtime"));
        co_return nullptr;
    });
    auto* local = new WechatAuthWebView(QStringLiteral("file:///etc/passwd"), root);
    local->show();
    ASSERT_TRUE(eventually([&] { return local->environmentReady(); }));
    QTest::mouseClick(local->findChild<QAbstractButton*>("wechatOpenInBrowser"), Qt::LeftButton);
    // Nothing was clicked in the first half of this test, so the list must be empty as a whole.
    EXPECT_TRUE(opened.empty()) << "a local file never leaves the program";
    delete local;
}

// --- Under a real X server --------------------------------------------------------------------
// QtWebEngine draws only on a real display, so the test runs this binary again on a private
// Xvfb with xcb; the child does the checks and prints its memory figures.

namespace {

// Resident memory of this process in kB, or -1 when the status file cannot be opened or has no
// such line.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as \"VmRSS:   123456 kB\" loses its six-character label, is trimmed to \"123456
    // kB\", and its first field gives 123456.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

}  // namespace

TEST_F(WechatAuthWebViewTest, InXChildFrameNavigationsReachTheHook)
{
    if (qEnvironmentVariableIsEmpty("KAVARIN_WEBVIEW_X_CHILD"))
        GTEST_SKIP() << "run by WechatAuthWebViewTest.RealPageUnderXvfb";
    // Mesa's software driver, where the machine has one, leaks a little at exit and is
    // unloaded before the leak check: kept loaded, the check can name it and pass it over.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
        dlopen(driver, RTLD_NOW | RTLD_NODELETE);
    const QByteArray origin = backend.origin().toLatin1();
    // WeChat's page in the frame: a tap asks for the app (Chromium lets a frame open an
    // outside scheme only on a user's gesture), then the page goes on to the backend's callback.
    backend.on("GET", "/connect/qrconnect",
               LoopbackReply{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                             .body = "<html><body style='margin:0'><a id='app' href='weixin://x' style='display:block;"
                                     "width:100%;height:300px;background:#07C160' onclick=\"setTimeout(function(){"
                                     "location.href='" + origin + "/kavarin/auth/oauth/callback/wechat?code=1';},600)\">"
                                     "扫码</a></body></html>"});
    backend.on("GET", "/kavarin/auth/oauth/callback/wechat",
               LoopbackReply{.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = "<html>ok</html>"});
    // Lets start-up work settle, so that the first memory figure is taken at rest.
    QTest::qWait(1500);
    const qint64 before = residentKb();
    {
        auto* view = new WechatAuthWebView(QString::fromLatin1(origin) + "/connect/qrconnect?appid=wx1#wechat_redirect", root);
        view->show();
        ASSERT_TRUE(eventually([&] { return view->isLoaded(); }));
        EXPECT_FALSE(view->error().has_value());
        EXPECT_FALSE(view->findChild<QWidget*>("wechatOverlay")->isVisible());
        (void)eventually([&] { return backend.requestsTo("/connect/qrconnect").size() == std::size_t(1); });
        ASSERT_EQ(backend.requestsTo("/connect/qrconnect").size(), std::size_t(1));
        // Tapped until the frame has been laid out and takes the tap.
        QWidget* surface = view->page()->widget()->focusProxy() ? view->page()->widget()->focusProxy() : view->page()->widget();
        // At most 60 taps half a second apart, about 30 seconds, ending with the first address the
        // opener receives. The link fills the width and is 300 px high, so a point 60 px down at
        // the centre hits it.
        for (int i = 0; i < 60 && opened.empty(); ++i) {
            QTest::qWait(500);
            QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(surface->width() / 2, 60));
        }
        // The link's click handler moves on to the callback 600 ms after the tap, which is what
        // sets this state.
        ASSERT_TRUE(eventually([&] { return view->isCompleting(); }));
        EXPECT_TRUE(view->findChild<QWidget*>("wechatOverlay")->isVisible());
        EXPECT_EQ(view->findChild<QLabel*>("wechatOverlayText")->text(), QStringLiteral("正在完成登录…"));
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.front(), QStringLiteral("weixin://x")) << "handed to the system";
        EXPECT_TRUE(view->isLoaded()) << "the page kept";
        const std::vector<LoopbackRequest> frames = backend.requestsTo("/connect/qrconnect");
        // Still one request: neither the app link nor the callback made the frame load its first
        // page again.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].query.contains("login_type=jssdk&self_redirect=true&href=data%3Atext%2Fcss"));
        // The callback request really arrives at the backend, so the view shows its overlay
        // without holding the navigation back.
        ASSERT_TRUE(eventually([&] { return !backend.requestsTo("/kavarin/auth/oauth/callback/wechat").empty(); }));
        root->grab().save(QStringLiteral("/tmp/kavarin-dialogs/wechat-web-view.png"));
        delete view;
    }
    // Time for the engine to wind down after the view is deleted, before the second figure.
    QTest::qWait(3000);
    const qint64 after = residentKb();
    // The parent test looks for lines with this prefix and prints them again, so the two must
    // agree.
    std::printf("KAVARIN_RSS idle_before_kb=%lld idle_after_kb=%lld\n", (long long)before, (long long)after);
    std::fflush(stdout);
}

TEST(WechatAuthWebViewX, RealPageUnderXvfb)
{
    // The child runs the same binary, and this keeps it from starting a server and a child of its
    // own.
    if (!qEnvironmentVariableIsEmpty("KAVARIN_WEBVIEW_X_CHILD"))
        GTEST_SKIP();
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is needed (apt-get install xvfb)";
    QProcess server;
    // With -displayfd 1 the server picks a free display itself and writes its number to standard
    // output, so runs side by side do not collide over a fixed one.
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    QByteArray number;
    // The number may come in pieces, so reading goes on until its newline. The loop also ends when
    // the server exits or stays silent for 10 seconds.
    while (!number.contains('\n') && server.waitForReadyRead(10000))
        number += server.readAllStandardOutput();
    ASSERT_FALSE(number.trimmed().isEmpty()) << "Xvfb did not start";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("KAVARIN_WEBVIEW_X_CHILD", "1");
    // Chromium's sandbox cannot start as root (CI): only then is it switched off.
    if (geteuid() == 0)
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QProcess child;
    child.setProcessEnvironment(env);
    // Merged, so a failure below shows the test's messages and the engine's error output together.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=WechatAuthWebViewTest.InXChildFrameNavigationsReachTheHook"});
    // When this fails the test returns at once, and the QProcess destructors kill both the child
    // and the server.
    ASSERT_TRUE(child.waitForFinished(90000)) << "the web view child hung";
    const QByteArray out = child.readAll();
    server.terminate();
    server.waitForFinished(5000);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code is not enough: a skipped test also exits with 0, but then the summary counts 0
    // passed tests.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("KAVARIN_RSS"))
            std::printf("%s\n", line.constData());
    }
}
