#include "appshell/webview_env.h"

#include "appshell/webview_module.h"
#include "common/api_exceptions.h"
#include "settings/app_paths.h"
#include "common/shared_task.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace kavarin {

namespace {

struct EnvironmentState {
    // Owned by the application (see createProfile), so it lives as long as any caller.
    QWebEngineProfile* environment = nullptr;
    SharedTask<QWebEngineProfile*> creation;
    bool failed = false;
    QString failure;
    WebViewEnvironmentCreator creator;
};

EnvironmentState& state()
{
    static EnvironmentState s;
    return s;
}

#ifdef Q_OS_LINUX
// Chromium refuses to run as root with its sandbox on, and ends the whole process when it
// finds out; the web view then fails here instead.
bool sandboxRefusesToStart()
{
    if (geteuid() != 0)
        return false;
    const bool disabled = !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") ||
                          qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
    return !disabled;
}
#endif

QCoro::Task<QWebEngineProfile*> createProfile(QString userDataDir)
{
#ifdef Q_OS_LINUX
    if (sandboxRefusesToStart())
        throw AppException(QStringLiteral("网页组件不能以 root 身份运行"));
#endif
    // Owned by the application: the profile must outlive every page that uses it.
    co_return webEngineModule().createProfile(userDataDir, QCoreApplication::instance());
}

QCoro::Task<QWebEngineProfile*> create()
{
    EnvironmentState& s = state();
    try {
        const QString folder = AppPaths::dataDir() + QStringLiteral("/webview2");
        if (!QDir().mkpath(folder))
            throw AppException(QStringLiteral("无法创建文件夹 ") + folder);
        const WebViewEnvironmentCreator creator = s.creator ? s.creator : WebViewEnvironmentCreator(createProfile);
        QWebEngineProfile* profile = co_await creator(folder);
        if (!profile)
            throw AppException(QStringLiteral("没有得到网页环境"));
        s.environment = profile;
        s.failed = false;
        s.failure.clear();
        co_return profile;
    } catch (const std::exception& e) {
        s.failure = errorText(e);
        qDebug().noquote() << QStringLiteral("WebView2 环境创建失败（多半是没装运行时）：") + s.failure;
    }
    s.failed = true;
    co_return nullptr;
}

}  // namespace

QCoro::Task<QWebEngineProfile*> webViewEnvironment()
{
    EnvironmentState& s = state();
    if (s.environment)
        co_return s.environment;
    co_return co_await s.creation.join(create);
}

bool webViewEnvironmentFailed()
{
    return state().failed;
}

QString webViewEnvironmentFailure()
{
    return state().failed ? state().failure : QString();
}

void setWebViewEnvironmentCreator(WebViewEnvironmentCreator creator)
{
    EnvironmentState& s = state();
    s.creator = std::move(creator);
    s.environment = nullptr;
    s.failed = false;
    s.failure.clear();
}

}  // namespace kavarin
