#pragma once
// WeChat's web authorisation page inside the sign-in dialog: the page (its QR code) runs
// in an embedded web view, framed by a small wrapper document so that WeChat redirects the
// frame itself to the backend's callback once the user has confirmed. The view gives
// nothing back: the sign-in completes through the dialog's polling, and the view only
// shows that it is being completed. QtWebEngine is loaded when the first such view opens.

#include "appshell/webview_module.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QWebEngineProfile;

namespace kavarin {



// The authorisation address as the frame loads it: the first "#wechat_redirect" removed,
// then login_type=jssdk, self_redirect=true and the page's style (compact or, when narrow,
// large) as a base64 data address.
QString iframeWechatAuthUrl(const QString& address, bool narrow);

// The wrapper document: one full-size frame without scrolling on `frameAddress` (escaped
// for the attribute).
QString wrapperHtml(const QString& frameAddress);

struct WechatAuthViewSize {
    QSize size;
    bool narrow = false;  // the page's large style
};
// The view's size for a window of the given logical width (none: not known).
WechatAuthViewSize wechatAuthViewSize(std::optional<double> windowWidth);

// What the view does with a navigation it is asked about.
enum class WechatNavigation {
    allow,
    handOff,     // a "weixin:" link: to the system, and the page stays
    completing,  // the backend's callback: allowed, and the sign-in is being completed
};
WechatNavigation wechatNavigation(const QString& address);

// The text shown where the embedded web view cannot run on this machine.
QString missingWebRuntimeText();
// What the page says when the web component did not start for `reason` (the failure's own
// text; "" when unknown): the reason itself, or the missing-component text when it did not
// load at all.
QString webRuntimeFailureText(const QString& reason);

class WechatAuthWebView : public QWidget {
    Q_OBJECT
public:
    // authUrl: the address as the backend gave it; only an http or https one is shown.
    explicit WechatAuthWebView(QString authUrl, QWidget* parent = nullptr);
    ~WechatAuthWebView() override;

    const QString& authUrl() const { return authUrl_; }
    bool isLoaded() const { return loaded_; }
    bool isCompleting() const { return completing_; }
    const std::optional<QString>& error() const { return error_; }
    bool environmentReady() const { return environmentReady_; }
    // The page's view, once placed (null before and when the environment failed).
    WebView* page() const { return page_; }

private:
    void start();
    void placePage(QWebEngineProfile* profile);
    void onLoaded();
    void onFailed(const QString& message);
    void refresh();

    QString authUrl_;
    bool narrow_ = false;
    bool environmentReady_ = false;
    bool loaded_ = false;
    bool completing_ = false;
    std::optional<QString> error_;
    QTimer loadTimer_;

    QStackedLayout* stack_ = nullptr;
    QPointer<WebView> page_;
    QWidget* overlay_ = nullptr;
    QWidget* busyPart_ = nullptr;
    QLabel* busyText_ = nullptr;
    QWidget* failedPart_ = nullptr;
    QLabel* failedText_ = nullptr;
};

}  // namespace kavarin
