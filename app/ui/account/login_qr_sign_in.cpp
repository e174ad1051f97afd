/*
 * Adds WeChat and Alipay sign-in to a dialog that already has a form. A click on a provider button
 * fetches a session, the page with the code replaces the form in the stacked views, and the poller
 * reports back until the session ends. An authorised result reads the profile and accepts the
 * dialog, an expired one redraws the page with a way to renew, and a failed one returns to the
 * form with a message. The session and the flags beside it decide which clicks and results still
 * count, while the shared outcome carries a success past the dialog's life.
 */
#include "ui/account/login_qr_sign_in.h"

#include "appshell/url_opener.h"
#include "backend/auth_service.h"
#include "backend/device_service.h"
#include "backend/qr_poller.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/account/bind_account_dialog.h"
#include "ui/account/qr_login_view.h"
#include "ui/account/wechat_auth_web_view.h"
#include "ui/widgets/app_dialog.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/dialog_intervals.h"
#include "ui/widgets/dialog_widgets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavarin {

namespace {

// One round provider button: a white mark on the provider's colour.
class ProviderButton : public QPushButton {
public:
    ProviderButton(QColor fill, bool wechat, QWidget* parent) : QPushButton(parent), fill_(fill), wechat_(wechat)
    {
        // The shapes in paintEvent are placed by fixed coordinates for this size, so a change here
        // means changing them too.
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }

protected:
    // The base class is not called, so nothing of the usual button is drawn; a disabled button is
    // the same picture at 40 % opacity.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.4);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawEllipse(rect());
        p.setBrush(Qt::white);
        if (wechat_) {
            // Two speech bubbles, the larger behind and to the left, each with two eyes.
            p.drawEllipse(QRectF(8, 11, 17, 14));
            p.drawEllipse(QRectF(17, 17, 15, 12));
            p.setBrush(fill_);
            p.drawEllipse(QRectF(12.5, 15, 2.6, 2.6));
            p.drawEllipse(QRectF(18, 15, 2.6, 2.6));
            // The smaller bubble is drawn a second time with an outline in the button's colour.
            // The larger one spans x 8 to 25 and the smaller 17 to 32, and without the outline the
            // two white shapes would run together there.
            p.setPen(QPen(fill_, 1.2));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(17, 17, 15, 12));
            p.setPen(Qt::NoPen);
            p.setBrush(fill_);
            p.drawEllipse(QRectF(21, 21, 2.2, 2.2));
            p.drawEllipse(QRectF(26, 21, 2.2, 2.2));
        } else {
            QFont font = this->font();
            font.setPixelSize(19);
            font.setBold(true);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("支"));
        }
    }

private:
    QColor fill_;
    bool wechat_;
};

QFrame* dividerLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E2E1DC; border: none;"));
    return line;
}

QString secondCaptionLine()
{
    return QStringLiteral("授权后自动登录，未注册会自动创建账号");
}

// The end of an authorised sign-in: the profile is read while the dialog still shows its
// wait; leaving the dialog aborts that read, and the sign-in stands all the same (the
// caller of the dialog welcomes the user and offers the binding).
QCoro::Task<void> completeSignIn(QPointer<AppDialog> dialog, AppDialog::Liveness alive,
                                 std::shared_ptr<SignInOutcome> outcome)
{
    if (!dialog)
        co_return;
    // Held by shared pointer, like the outcome, so that both can still be read after the wait when
    // the dialog is gone.
    const std::shared_ptr<BackendAbort> abort = dialog->requestAbort();
    try {
        co_await AuthService::instance().refreshMe(abort);
    } catch (const std::exception&) {
        // The sign-in stands without a fresh profile.
    }
    // Ended by itself, well or not; left meanwhile, the caller's offer to bind reads it.
    outcome->profileRead = !abort->aborted();
    // The outcome is complete before accept() lets the dialog's caller go on. A read that failed
    // by itself counts as done too; one that was aborted does not.
    if (alive && dialog)
        dialog->accept();
}

}  // namespace

// Keys are compared exactly, case included. An unknown key comes back unchanged, so a caption
// never has a gap where the name belongs.
QString qrProviderName(const QString& provider)
{
    if (provider == QLatin1String("wechat"))
        return QStringLiteral("微信");
    if (provider == QLatin1String("alipay"))
        return QStringLiteral("支付宝");
    return provider;
}

// The host is kept by reference and is asked for its widgets right here, so they must exist before
// this object is made, and the host must stay valid for as long as this object acts.
LoginQrSignIn::LoginQrSignIn(AppDialog* dialog, const QrSignInHost& host) : QObject(dialog), dialog_(dialog), host_(host)
{
    setObjectName(QStringLiteral("loginQrSignIn"));
    // The provider row: "或使用以下方式登录" between two lines, then the two buttons.
    QWidget* row = host.providerRow();
    // The cast is unchecked: the host's row has to come with a QVBoxLayout already set.
    auto* rows = static_cast<QVBoxLayout*>(row->layout());
    rows->setSpacing(12);
    rows->setContentsMargins(0, 6, 0, 0);
    auto* divider = new QWidget(row);
    auto* dividers = new QHBoxLayout(divider);
    dividers->setContentsMargins(0, 0, 0, 0);
    dividers->setSpacing(10);
    // Both lines have the same stretch, which keeps the label between them in the middle.
    dividers->addWidget(dividerLine(divider), 1);
    auto* label = new QLabel(QStringLiteral("或使用以下方式登录"), divider);
    label->setObjectName(QStringLiteral("providerDividerText"));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(dialogColors::muted.name()));
    dividers->addWidget(label);
    dividers->addWidget(dividerLine(divider), 1);
    rows->addWidget(divider);

    auto* buttons = new QWidget(row);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(18);
    buttonRow->addStretch(1);
    wechat_ = new ProviderButton(QColor(0x07C160), true, buttons);
    wechat_->setObjectName(QStringLiteral("wechatLogin"));
    wechat_->setToolTip(QStringLiteral("微信登录"));
    alipay_ = new ProviderButton(QColor(0x1677FF), false, buttons);
    alipay_->setObjectName(QStringLiteral("alipayLogin"));
    alipay_->setToolTip(QStringLiteral("支付宝登录"));
    buttonRow->addWidget(wechat_);
    buttonRow->addWidget(alipay_);
    buttonRow->addStretch(1);
    rows->addWidget(buttons);
    connect(wechat_, &QPushButton::clicked, this,
            [this] { fireAndForget(startQrLogin(QStringLiteral("wechat")), QStringLiteral("LoginDialog.qr ")); });
    connect(alipay_, &QPushButton::clicked, this,
            [this] { fireAndForget(startQrLogin(QStringLiteral("alipay")), QStringLiteral("LoginDialog.qr ")); });

    // The QR page beside the form: the session's view, then the way back.
    page_ = new QWidget;
    page_->setObjectName(QStringLiteral("qrLoginBody"));
    auto* pageLayout = new QVBoxLayout(page_);
    pageLayout->setContentsMargins(0, 4, 0, 0);
    pageLayout->setSpacing(10);
    QPushButton* back = makeLinkButton(QStringLiteral("返回其他登录方式"), page_);
    back->setObjectName(QStringLiteral("qrBack"));
    connect(back, &QPushButton::clicked, this, &LoginQrSignIn::exitQrView);
    // showSession() inserts its view at index 0, before this stretch, so the view stands at the
    // top and the way back at the bottom.
    pageLayout->addStretch(1);
    pageLayout->addWidget(back, 0, Qt::AlignHCenter);
    // The stacked widget takes ownership of the page. The host must have added its form before
    // this, because exitQrView() returns to index 0.
    host.views()->addWidget(page_);

    // Noted the moment the account is set: a dialog left while the login is written still
    // reports the sign-in that stands.
    const std::shared_ptr<SignInOutcome> outcome = host.outcome();
    // The callback holds the shared outcome and not this object, so it can note the sign-in even
    // after the dialog has been destroyed.
    const SignInStored stored = [outcome] {
        outcome->signedIn = true;
        outcome->viaQr = true;
    };
    poller_ = new QrPoller(QrPoller::signInPoll(stored), dialogIntervals().qrPoll, this);
    connect(poller_, &QrPoller::result, this, &LoginQrSignIn::handleResult);
    // The dialog's end, however it comes, ends the poll that is out: its late "authorized"
    // signs in nobody.
    connect(dialog, &QDialog::finished, poller_, &QrPoller::stop);
    // Back in the foreground: ask at once rather than at the next tick.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // With no session, or with an expired one, coming to the foreground asks nothing.
        if (state == Qt::ApplicationActive && session_ && !expired_)
            poller_->pollNow();
    });
    refreshButtons();
}

LoginQrSignIn::~LoginQrSignIn() = default;

// Nothing here watches isBusy(), so the host has to call this whenever its own request starts or
// ends.
void LoginQrSignIn::refreshButtons()
{
    const bool allowed = !host_.isBusy() && !starting_;
    wechat_->setEnabled(allowed);
    alipay_->setEnabled(allowed);
}

// The line is looked up by its object name at each call; in a dialog without one the message is
// dropped.
void LoginQrSignIn::setError(const std::optional<QString>& error)
{
    if (auto* line = dialog_->findChild<ErrorLine*>(QStringLiteral("dialogError")))
        line->setError(error);
}

// Fetches one session and shows it. The provider is taken by value because the coroutine goes on
// after the caller's string is gone. While starting_ is set a second click ends at the guard.
QCoro::Task<void> LoginQrSignIn::startQrLogin(QString provider)
{
    if (host_.isBusy() || starting_)
        co_return;
    // Taken before the wait and tested after it: once the dialog is gone, no member may be
    // touched.
    const auto alive = dialog_->liveness();
    starting_ = true;
    setError(std::nullopt);
    refreshButtons();
    // After the try block exactly one of these two is set, and that decides between the page and
    // the error line.
    std::optional<QrSession> started;
    std::optional<QString> failure;
    try {
        started = co_await AuthService::instance().createQrLogin(provider, dialog_->requestAbort());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!alive)
        co_return;
    starting_ = false;
    if (started) {
        // The state is set in full before showSession(), which reads it to choose its view, and
        // before the poller starts, since handleResult() drops what arrives without a session or
        // while completing_ is set.
        sessionState_ = started->state;
        session_ = started->qrContent;
        provider_ = provider;
        expired_ = false;
        completing_ = false;
        showSession();
        poller_->start(started->state);
    } else {
        setError(failure);
    }
    refreshButtons();
}

// Acts on the three end states; any other status leaves the page as it is. The guard drops results
// that come after the user went back or after a sign-in was authorised.
void LoginQrSignIn::handleResult(const QrPollResult& result)
{
    if (!session_ || completing_)
        return;
    if (result.isAuthorized()) {
        // The poller has stopped; nothing of this session acts again.
        completing_ = true;
        fireAndForget(completeSignIn(QPointer<AppDialog>(dialog_), dialog_->liveness(), host_.outcome()),
                      QStringLiteral("LoginDialog.qr "));
    } else if (result.status == QLatin1String("expired")) {
        // The session stays set, so the page keeps its place and isShown() stays true, while
        // isUnderWay() turns false.
        expired_ = true;
        showSession();
    } else if (result.status == QLatin1String("failed")) {
        // A missing message and an empty one both end in the general text. The error is set after
        // the return to the form.
        const QString message = result.message.value_or(QString());
        exitQrView();
        setError(message.isEmpty() ? QStringLiteral("授权失败，请重试") : message);
    }
}

// Stops the poller before the session is dropped, so that no further question goes out for it.
// provider_ and completing_ stay as they are; the next successful startQrLogin() sets both.
void LoginQrSignIn::exitQrView()
{
    poller_->stop();
    session_.reset();
    sessionState_.reset();
    expired_ = false;
    dropContent();
    host_.views()->setCurrentIndex(0);
}

void LoginQrSignIn::dropContent()
{
    // Later: the click that got here may come from a button inside it.
    if (QWidget* old = content_.data()) {
        // Hiding and detaching take the old view out of the page at once; otherwise it would share
        // the space with the new one until the event loop deletes it.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    content_ = nullptr;
}

// Renews by way of the form: the page is left first, and the new one appears when its session has
// arrived. A failure then shows on the form.
void LoginQrSignIn::restart()
{
    const std::optional<QString> provider = provider_;
    exitQrView();
    if (provider)
        fireAndForget(startQrLogin(*provider), QStringLiteral("LoginDialog.qr "));
}

// Builds the view from provider_, session_ and expired_, so these must be set before the call. It
// runs when a session arrives and again when it expires.
void LoginQrSignIn::showSession()
{
    // A new view for each session and for its expiry: a WeChat page starts afresh.
    dropContent();
    auto* content = new QWidget(page_);
    content_ = content;
    content->setObjectName(QStringLiteral("qrSessionView"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const QString provider = provider_.value_or(QString());
    const QString qrContent = session_.value_or(QString());
    if (provider == QLatin1String("wechat")) {
        if (expired_) {
            // The faded code is made from the plain word and not from the session's address, so
            // scanning it does not lead back to the old session.
            auto* icon = new QrCodeLabel(QStringLiteral("expired"), 56, content);
            icon->setOpacity(0.25);
            layout->addWidget(icon, 0, Qt::AlignHCenter);
            QLabel* text = makeNote(QStringLiteral("登录已过期，请重新获取"), content);
            text->setObjectName(QStringLiteral("wechatExpiredText"));
            text->setAlignment(Qt::AlignCenter);
            layout->addWidget(text);
            QPushButton* again = makeLinkButton(QStringLiteral("重新获取"), content);
            again->setObjectName(QStringLiteral("wechatRestart"));
            connect(again, &QPushButton::clicked, this, &LoginQrSignIn::restart);
            layout->addWidget(again, 0, Qt::AlignHCenter);
        } else {
            layout->addWidget(new WechatAuthWebView(qrContent, content), 0, Qt::AlignHCenter);
            QLabel* caption = makeNote(QStringLiteral("用手机微信扫码，或在已登录的微信里确认\n") + secondCaptionLine(), content);
            caption->setObjectName(QStringLiteral("qrCaption"));
            caption->setAlignment(Qt::AlignCenter);
            layout->addWidget(caption);
            QPushButton* browser = makeLinkButton(QStringLiteral("扫码没反应？在浏览器中打开"), content);
            browser->setObjectName(QStringLiteral("wechatBrowserLink"));
            // The address is captured by value, so the link keeps opening the session this view
            // was built for.
            connect(browser, &QPushButton::clicked, this, [qrContent] { (void)openWebAddress(qrContent); });
            layout->addWidget(browser, 0, Qt::AlignHCenter);
        }
    } else {
        const QString caption = QStringLiteral("请用手机") + qrProviderName(provider) + QStringLiteral("扫码授权\n") + secondCaptionLine();
        // One view serves both the running and the expired code, told apart by expired_, and
        // renews through restart().
        layout->addWidget(new QrPollView(qrContent, caption, expired_, [this] { restart(); }, content));
    }
    static_cast<QVBoxLayout*>(page_->layout())->insertWidget(0, content);
    host_.views()->setCurrentWidget(page_);
}

}  // namespace kavarin
