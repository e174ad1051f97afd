#pragma once
// The program's QtWebEngine side, seen from the app library. QtWebEngine and Qt Quick are
// large and make a GL context when they load, so they live in a module of their own
// ("kavarin_webengine", built beside the app library) that is loaded the first time a web
// view is needed: start-up and idle memory never pay for them. Nothing here includes a
// QtWebEngine or widget header. UI thread only.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtPlugin>

#include <functional>

class QWebEngineProfile;
class QWidget;

namespace kavarin {

// Decides whether the view may go to an address; false stops the navigation there.
// isMainFrame is false for a frame inside the page.
using WebNavigationHook = std::function<bool(const QUrl& url, bool isMainFrame)>;

// One web page shown in a widget. The handle is a child of its widget, so it goes when
// the widget goes (a parent deleting the widget ends both).
class WebView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The widget to place in a layout; owned by the parent given at creation.
    virtual QWidget* widget() const = 0;
    virtual void load(const QUrl& url) = 0;
    // Shows a document given as text (UTF-8 HTML); its relative addresses resolve against
    // baseUrl.
    virtual void setHtml(const QString& html, const QUrl& baseUrl) = 0;
    virtual QUrl url() const = 0;
    // Asked before every navigation the page starts (links, scripts, redirects, load()).
    virtual void setNavigationHook(WebNavigationHook hook) = 0;

signals:
    void loadStarted();
    void loadFinished(bool ok);
    // The page did not load: the error's description, and the HTTP status when the server
    // answered with an error (0 otherwise).
    void loadFailed(const QString& description, int httpStatus);
    void urlChanged(const QUrl& url);
};

// What the module gives. Its failures are AppExceptions with a message for the user.
class WebEngineModule {
public:
    virtual ~WebEngineModule() = default;

    // A persistent profile named "webview2" with its storage and cache in userDataDir
    // (which exists), owned by owner.
    virtual QWebEngineProfile* createProfile(const QString& userDataDir, QObject* owner) = 0;
    // A view of a new page in the profile, its widget a child of parent (may be none).
    virtual WebView* createView(QWebEngineProfile* profile, QWidget* parent) = 0;
};

// The module, loaded on the first call and kept until the process ends; throws an
// AppException when it cannot be found or loaded.
WebEngineModule& webEngineModule();

}  // namespace kavarin

#define KAVARIN_WEBENGINE_MODULE_IID "cn.kavarin.WebEngineModule/1"
Q_DECLARE_INTERFACE(kavarin::WebEngineModule, KAVARIN_WEBENGINE_MODULE_IID)
