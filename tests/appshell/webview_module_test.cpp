#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_profile.h"

#include "appshell/webview_env.h"
#include "appshell/webview_module.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kavarin;
using namespace kavarin::testing;

// The module is loaded from beside the app library; its view runs a real page in the
// environment's profile and asks the hook before every navigation.
TEST(WebEngineModule, MakesAViewWhoseHookDecidesEveryNavigation)
{
    ScopedEnv noSandbox{"QTWEBENGINE_DISABLE_SANDBOX", "1"};
    TempProfile profile;
    setWebViewEnvironmentCreator({});
    QWebEngineProfile* environment = runTask(webViewEnvironment());
    ASSERT_NE(environment, nullptr);

    // A page that sends itself elsewhere just after it has loaded.
    QTemporaryDir pages;
    QFile page(pages.filePath("start.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body onload=\"setTimeout(() => location.href = 'https://blocked.invalid/next', 50)\">扫码登录</body></html>");
    page.close();

    auto parent = std::make_unique<QWidget>();
    WebView* view = webEngineModule().createView(environment, parent.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->widget()->parentWidget(), parent.get());
    std::vector<QUrl> asked;
    view->setNavigationHook([&](const QUrl& url, bool isMainFrame) {
        asked.push_back(url);
        EXPECT_TRUE(isMainFrame);
        return url.scheme() == QLatin1String("file");
    });
    QSignalSpy finished(view, &WebView::loadFinished);
    const QUrl start = QUrl::fromLocalFile(pages.filePath("start.html"));
    view->load(start);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() >= 2; }, 60000)) << asked.size();
    EXPECT_EQ(asked[0], start);
    EXPECT_EQ(asked[1], QUrl("https://blocked.invalid/next"));
    ASSERT_FALSE(finished.isEmpty());
    EXPECT_TRUE(finished.first().value(0).toBool()) << "the page itself loaded";
    EXPECT_EQ(view->url(), start) << "the refused navigation left the page where it was";

    // The handle goes with its widget.
    QPointer<WebView> handle = view;
    parent.reset();
    EXPECT_TRUE(handle.isNull());
}
