#include "webengine_module.h"

#include "webengine_view.h"

#include "common/api_exceptions.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QWebEngineProfile>

// Qt's own setter of the context that every GL context shares with (what
// Qt::AA_ShareOpenGLContexts makes at the application's start).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace kavarin {

namespace {

// QtWebEngine came after the application, so Qt made no GL context for it to share, and
// on a platform with OpenGL (xcb) QtWebEngine reaches for that context as it starts and
// crashes without one. It gets one now, when the first web view opens, so the program's
// start still makes none. Its pages are drawn by Qt Quick's software renderer.
void provideShareContext()
{
    static bool done = false;
    if (done || QOpenGLContext::globalShareContext())
        return;
    done = true;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create()) {
        qWarning("No GL context for the web view");
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}

}  // namespace

QWebEngineProfile* WebEngineModuleImpl::createProfile(const QString& userDataDir, QObject* owner)
{
    provideShareContext();
    auto* profile = new QWebEngineProfile(QStringLiteral("webview2"), owner);
    profile->setPersistentStoragePath(userDataDir);
    profile->setCachePath(userDataDir + QStringLiteral("/Cache"));
    return profile;
}

WebView* WebEngineModuleImpl::createView(QWebEngineProfile* profile, QWidget* parent)
{
    if (!profile)
        throw AppException(QStringLiteral("没有网页环境"));
    return (new WebEngineView(profile, parent))->handle();
}

}  // namespace kavarin
