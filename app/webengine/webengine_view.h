/*
 * Splits the web view into the widget, its page and a handle that hides both from callers. For
 * each navigation the page fetches the handle from the view at that moment, and the handle asks
 * its hook.
 */
#pragma once
// A QWebEngineView whose page asks the handle's navigation hook before every navigation,
// and the WebView handle the app library sees.

#include "appshell/webview_module.h"

#include <QWebEnginePage>
#include <QWebEngineView>

namespace kavarin {

class WebEngineView;

class WebEngineViewHandle : public WebView {
    Q_OBJECT
public:
    explicit WebEngineViewHandle(WebEngineView* view);

    QWidget* widget() const override;
    void load(const QUrl& url) override;
    void setHtml(const QString& html, const QUrl& baseUrl) override;
    QUrl url() const override;
    void setNavigationHook(WebNavigationHook hook) override { hook_ = std::move(hook); }

    // Without a hook everything is allowed; setting an empty one lifts an earlier restriction.
    bool allows(const QUrl& url, bool isMainFrame) const { return !hook_ || hook_(url, isMainFrame); }

private:
    WebEngineView* view_;
    WebNavigationHook hook_;
};

class WebEngineView : public QWebEngineView {
    Q_OBJECT
public:
    WebEngineView(QWebEngineProfile* profile, QWidget* parent);

    WebEngineViewHandle* handle() const { return handle_; }

private:
    class Page : public QWebEnginePage {
    public:
        // The view becomes the page's QObject parent, so the page is deleted with it.
        Page(QWebEngineProfile* profile, WebEngineView* view) : QWebEnginePage(profile, view), view_(view) {}

    protected:
        bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

    private:
        WebEngineView* view_;
    };

    // Stays null while the constructor sets the page; acceptNavigationRequest tests for that.
    WebEngineViewHandle* handle_ = nullptr;
};

}  // namespace kavarin
