/*
 * Joins a QWebEngineView to the WebView interface: calls on the handle go down to the view, and
 * the signals of the view and its page come back out as the handle's. Navigation runs the other
 * way, from the page through the view to the handle's hook.
 */
#include "webengine_view.h"

#include <QWebEngineLoadingInfo>

namespace kavarin {

WebEngineViewHandle::WebEngineViewHandle(WebEngineView* view) : WebView(view), view_(view)
{
    connect(view, &QWebEngineView::loadStarted, this, &WebView::loadStarted);
    connect(view, &QWebEngineView::loadFinished, this, &WebView::loadFinished);
    connect(view, &QWebEngineView::urlChanged, this, &WebView::urlChanged);
    connect(view->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
            return;
        // The code is passed on for the two HTTP domains only, since other domains number their
        // errors differently: 404 there arrives as 404, a failed name lookup as 0.
        const bool http = info.errorDomain() == QWebEngineLoadingInfo::HttpErrorDomain ||
                          info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
        emit loadFailed(info.errorString(), http ? info.errorCode() : 0);
    });
}

QWidget* WebEngineViewHandle::widget() const
{
    return view_;
}

void WebEngineViewHandle::load(const QUrl& url)
{
    view_->load(url);
}

void WebEngineViewHandle::setHtml(const QString& html, const QUrl& baseUrl)
{
    view_->setHtml(html, baseUrl);
}

QUrl WebEngineViewHandle::url() const
{
    return view_->url();
}

WebEngineView::WebEngineView(QWebEngineProfile* profile, QWidget* parent)
    : QWebEngineView(parent)
{
    // The page first: the handle listens to it.
    setPage(new Page(profile, this));
    handle_ = new WebEngineViewHandle(this);
}

bool WebEngineView::Page::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    // The page exists before the handle, so until the handle is set a navigation is allowed.
    return !view_->handle() || view_->handle()->allows(url, isMainFrame);
}

}  // namespace kavarin
