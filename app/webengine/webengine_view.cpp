#include "webengine_view.h"

namespace kavarin {

WebEngineViewHandle::WebEngineViewHandle(WebEngineView* view) : WebView(view), view_(view)
{
    connect(view, &QWebEngineView::loadStarted, this, &WebView::loadStarted);
    connect(view, &QWebEngineView::loadFinished, this, &WebView::loadFinished);
    connect(view, &QWebEngineView::urlChanged, this, &WebView::urlChanged);
}

QWidget* WebEngineViewHandle::widget() const
{
    return view_;
}

void WebEngineViewHandle::load(const QUrl& url)
{
    view_->load(url);
}

QUrl WebEngineViewHandle::url() const
{
    return view_->url();
}

WebEngineView::WebEngineView(QWebEngineProfile* profile, QWidget* parent)
    : QWebEngineView(parent), handle_(new WebEngineViewHandle(this))
{
    setPage(new Page(profile, this));
}

bool WebEngineView::Page::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    return view_->handle()->allows(url, isMainFrame);
}

}  // namespace kavarin
