/*
 * Embeds WeChat's authorisation page in a small web view and covers it with an overlay while it
 * loads, fails or completes the sign-in. Construction builds the overlay, starts the load timer
 * and looks up the web environment; placePage then creates the page and loads a local wrapper
 * whose iframe holds the adapted address. Page signals, the navigation hook and the timer only
 * change loaded_, error_ and completing_, and refresh derives what is visible from these three.
 * After a first successful load, later load failures are ignored.
 */
#include "ui/account/wechat_auth_web_view.h"

#include "appshell/url_opener.h"
#include "appshell/version_service.h"
#include "appshell/webview_env.h"
#include "appshell/webview_module.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/dialog_intervals.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/spinner.h"

#include <QCoroTask>
#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavarin {

namespace {

const QString compactStyle = QStringLiteral(
    ".impowerBox .qrcode{width:180px;margin-top:10px}.impowerBox .title{font-size:14px;padding-top:12px}"
    ".impowerBox .info{width:100%}.impowerBox .status_browser p{margin:2px 0}"
    ".impowerBox .status{text-align:center;padding:6px 4px}.impowerBox .status_txt h4{font-size:13px;margin:0}"
    ".impowerBox .status_txt p{font-size:11px;margin:0}.impowerBox .status_txt{text-align:left}"
    ".impowerBox .status_icon{width:28px;height:28px;background-size:28px 28px}.js_quick_login{padding-top:55px}");
// Used for narrow windows, where the view itself is larger: the code is 240 pixels wide here
// against 180 in the compact style.
const QString largeStyle = QStringLiteral(
    ".impowerBox .qrcode{width:240px;margin-top:14px}.impowerBox .title{font-size:15px;padding-top:14px}"
    ".impowerBox .info{width:100%}.impowerBox .status_browser p{margin:3px 0}"
    ".impowerBox .status{text-align:center;padding:8px 6px}.impowerBox .status_txt h4{font-size:14px;margin:0}"
    ".impowerBox .status_txt p{font-size:12px;margin:0}.impowerBox .status_txt{text-align:left}"
    ".impowerBox .status_icon{width:32px;height:32px;background-size:32px 32px}.js_quick_login{padding-top:70px}");

QLabel* overlayText(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(dialogColors::muted.name()));
    return label;
}

}  // namespace

// Adapts the authorisation address for the iframe and attaches the style sheet as a data address
// in href. An address ending in "?a=1#wechat_redirect" becomes "?a=1&login_type=jssdk" and so on.
QString iframeWechatAuthUrl(const QString& address, bool narrow)
{
    QString base = address;
    const qsizetype suffix = base.indexOf(QLatin1String("#wechat_redirect"));
    // The fragment has to go first: parameters appended behind a # would belong to it and not
    // reach the server. The -1 leaves out the literal's closing null character.
    if (suffix >= 0)
        base.remove(suffix, qsizetype(sizeof("#wechat_redirect") - 1));
    const QString& style = narrow ? largeStyle : compactStyle;
    const QByteArray styleAddress = "data:text/css;base64," + style.toUtf8().toBase64();
    // A URI component: everything but letters, digits and - _ . ! ~ * ' ( ) is encoded.
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromLatin1(styleAddress), "!*'()");
    return base + (base.contains(QLatin1Char('?')) ? QLatin1String("&") : QLatin1String("?")) +
           QStringLiteral("login_type=jssdk&self_redirect=true&href=") + QString::fromLatin1(encoded);
}

// Escaping turns each & of the address into &amp; and each double quote into &quot;, so the
// address cannot end the src attribute early; the browser decodes it again.
QString wrapperHtml(const QString& frameAddress)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                          "<style>html,body{height:100%;margin:0;padding:0;overflow:hidden;background:#fff}\n"
                          "iframe{display:block;border:0;width:100%;height:100%}</style></head>"
                          "<body><iframe src=\"") +
           frameAddress.toHtmlEscaped() + QStringLiteral("\" scrolling=\"no\"></iframe></body></html>");
}

WechatAuthViewSize wechatAuthViewSize(std::optional<double> windowWidth)
{
    // The finite check also keeps NaN away from the conversion to int below, since NaN would pass
    // the comparison with 480.
    if (!windowWidth || !std::isfinite(*windowWidth) || *windowWidth >= 480)
        return {QSize(220, 300), false};
    // A window of 360 gives a width of 288 and one of 400 is capped at 320. Below 72 the
    // difference is negative, and the next line raises it to 0.
    const int width = int(std::min(*windowWidth - 72, 320.0));
    return {QSize(std::max(width, 0), 400), true};
}

// The scheme is tested first, so a weixin: address is handed off whatever it contains. The
// callback path must appear with plain slashes: an address that merely carries it percent-encoded
// in a parameter, with %2F, does not match.
WechatNavigation wechatNavigation(const QString& address)
{
    if (address.startsWith(QLatin1String("weixin:"), Qt::CaseInsensitive))
        return WechatNavigation::handOff;
    if (address.contains(QLatin1String("/kavarin/auth/oauth/callback/")))
        return WechatNavigation::completing;
    return WechatNavigation::allow;
}

// The prefix test depends on the wording of the module's load error. If that text changes, such
// failures fall through to the general message and lose the installation hint.
QString webRuntimeFailureText(const QString& reason)
{
    // A module that did not load is missing or broken: installing it is the way. Any other
    // reason (refusing to run as root, say) is told as it is.
    if (reason.isEmpty() || reason.startsWith(QStringLiteral("网页组件加载失败")))
        return missingWebRuntimeText();
    return QStringLiteral("此功能需要 Qt WebEngine 网页组件，它在这台电脑上无法启动：") + reason;
}

QString missingWebRuntimeText()
{
    return QStringLiteral("此功能需要 Qt WebEngine 网页组件，这台电脑上没有找到或无法启动。\n"
                          "请到 packages.debian.org/bookworm/libqt6webenginecore6 安装后重启应用。");
}

WechatAuthWebView::WechatAuthWebView(QString authUrl, QWidget* parent) : QWidget(parent), authUrl_(std::move(authUrl))
{
    setObjectName(QStringLiteral("wechatAuthWebView"));
    // The window's width is read once, here. The size stays fixed afterwards, and narrow_ is kept
    // so that placePage picks the style that fits it. Without a parent the compact size applies.
    const QWidget* window = parent ? parent->window() : nullptr;
    const WechatAuthViewSize size = wechatAuthViewSize(window ? std::optional<double>(window->width()) : std::nullopt);
    narrow_ = size.narrow;
    setFixedSize(size.size);
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#wechatAuthWebView { background: white; }"));

    stack_ = new QStackedLayout(this);
    stack_->setStackingMode(QStackedLayout::StackAll);
    stack_->setContentsMargins(0, 0, 0, 0);

    overlay_ = new QWidget(this);
    overlay_->setObjectName(QStringLiteral("wechatOverlay"));
    overlay_->setAttribute(Qt::WA_StyledBackground);
    overlay_->setStyleSheet(QStringLiteral("#wechatOverlay { background: white; }"));
    auto* overlay = new QVBoxLayout(overlay_);
    overlay->setContentsMargins(12, 12, 12, 12);
    // Centred by stretches, so that the texts take the whole width to wrap in.
    overlay->addStretch(1);

    busyPart_ = new QWidget(overlay_);
    auto* busy = new QVBoxLayout(busyPart_);
    busy->setSpacing(10);
    busy->addWidget(new Spinner(22, dialogColors::accent, busyPart_), 0, Qt::AlignHCenter);
    busyText_ = overlayText(QStringLiteral("wechatOverlayText"), busyPart_);
    busy->addWidget(busyText_);
    overlay->addWidget(busyPart_);

    failedPart_ = new QWidget(overlay_);
    auto* failed = new QVBoxLayout(failedPart_);
    failed->setSpacing(12);
    failedText_ = overlayText(QStringLiteral("wechatFailureText"), failedPart_);
    failed->addWidget(failedText_);
    auto* openButton = new BusyButton(QStringLiteral("在浏览器中打开"), failedPart_);
    openButton->setObjectName(QStringLiteral("wechatOpenInBrowser"));
    openButton->setIcon(glyphIcon(Glyph::openInNew, Qt::white));
    openButton->setIconSize(QSize(16, 16));
    // Opens the address as it was given, without the iframe parameters and the style.
    connect(openButton, &QPushButton::clicked, this, [this] { (void)openWebAddress(authUrl_); });
    failed->addWidget(openButton, 0, Qt::AlignHCenter);
    overlay->addWidget(failedPart_);
    overlay->addStretch(1);

    stack_->addWidget(overlay_);

    loadTimer_.setSingleShot(true);
    loadTimer_.setInterval(dialogIntervals().pageLoad);
    // The time limit covers the environment lookup and the page load together. Running out does
    // not cancel the load: a page that arrives later still clears this error in onLoaded.
    connect(&loadTimer_, &QTimer::timeout, this, [this] {
        if (!loaded_) {
            error_ = QStringLiteral("授权页加载超时");
            refresh();
        }
    });
    // The order matters: refresh needs the finished overlay, and start may fail at once, in which
    // case onFailed must find the timer already running to stop it.
    loadTimer_.start();
    refresh();
    start();
}

WechatAuthWebView::~WechatAuthWebView() = default;

void WechatAuthWebView::start()
{
    // The lookup may outlive the view: it finds the view gone and does nothing.
    auto lookup = [](QPointer<WechatAuthWebView> view) -> QCoro::Task<void> {
        QWebEngineProfile* profile = co_await webViewEnvironment();
        if (!view)
            co_return;
        view->environmentReady_ = true;
        view->placePage(webViewEnvironmentFailed() ? nullptr : profile);
    };
    // The view is passed as an argument because a coroutine keeps its parameters in its own frame,
    // while a lambda's captures would die with the lambda when start returns.
    fireAndForget(lookup(QPointer<WechatAuthWebView>(this)), QStringLiteral("WechatAuthWebView "));
}

void WechatAuthWebView::placePage(QWebEngineProfile* profile)
{
    if (!profile) {
        onFailed(webRuntimeFailureText(webViewEnvironmentFailure()));
        return;
    }
    if (!isWebAddress(authUrl_)) {
        onFailed(QStringLiteral("授权页加载失败：地址不是网页地址"));
        return;
    }
    try {
        page_ = webEngineModule().createView(profile, this);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("网页组件不可用：") + errorText(e);
        onFailed(webRuntimeFailureText(errorText(e)));
        return;
    }
    // The hook holds a guarded pointer, so a navigation reported after the view has gone is still
    // answered without touching it.
    const QPointer<WechatAuthWebView> self(this);
    page_->setNavigationHook([self](const QUrl& url, bool) {
        const QString address = url.toString(QUrl::FullyEncoded);
        switch (wechatNavigation(address)) {
        case WechatNavigation::handOff:
            // Returning false keeps the web view from following the weixin: address, which is
            // opened outside it instead.
            VersionService::instance().openDownload(address);
            return false;
        case WechatNavigation::completing:
            // The callback navigation itself goes ahead, since loading it is what completes the
            // sign-in; the overlay merely covers it. The flag limits the change to the first such
            // navigation.
            if (self && !self->completing_) {
                self->completing_ = true;
                self->refresh();
            }
            return true;
        case WechatNavigation::allow:
            break;
        }
        return true;
    });
    connect(page_, &WebView::loadFinished, this, [this](bool ok) {
        // An unsuccessful finish is passed over here; the message comes from loadFailed.
        if (ok)
            onLoaded();
    });
    connect(page_, &WebView::loadFailed, this, [this](const QString& description, int httpStatus) {
        onFailed(httpStatus > 0 ? QStringLiteral("授权页加载失败：HTTP %1").arg(httpStatus)
                                : QStringLiteral("授权页加载失败：") + description);
    });
    // Index 0 puts the page below the overlay. The hook and the signals are already connected, so
    // nothing of the load that follows is missed.
    stack_->insertWidget(0, page_->widget());
    page_->setHtml(wrapperHtml(iframeWechatAuthUrl(authUrl_, narrow_)), QUrl());
    refresh();
}

void WechatAuthWebView::onLoaded()
{
    loadTimer_.stop();
    if (loaded_)
        return;
    loaded_ = true;
    // Drops an earlier timeout message, so a slow page replaces the failure text.
    error_.reset();
    refresh();
}

void WechatAuthWebView::onFailed(const QString& message)
{
    loadTimer_.stop();
    // A page that has once loaded stays visible, even if a later navigation fails.
    if (loaded_)
        return;
    error_ = message;
    refresh();
}

void WechatAuthWebView::refresh()
{
    // Completing outranks both other states: it brings the overlay back over a loaded page and
    // shows the spinner even when error_ is set. After a timeout, loaded_ is false and error_ is
    // set, so the failure text and the browser button appear.
    const bool showOverlay = !loaded_ || completing_;
    overlay_->setVisible(showOverlay);
    if (showOverlay)
        overlay_->raise();
    const bool busy = !error_ || completing_;
    busyPart_->setVisible(busy);
    failedPart_->setVisible(!busy);
    busyText_->setText(completing_ ? QStringLiteral("正在完成登录…") : QStringLiteral("正在加载…"));
    failedText_->setText(error_.value_or(QString()));
}

}  // namespace kavarin
