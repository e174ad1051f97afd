#pragma once
// The QR sign-in of the sign-in dialog: the provider row under the form (WeChat, Alipay),
// and while a QR sign-in runs the QR view in place of the form (Alipay's code, or WeChat's
// authorisation page), polled every 2 s until the backend says authorised, expired or
// failed. One poll at a time, and a late result of a session that was left or replaced is
// dropped (QrPoller), so one sign-in closes the dialog once, with one welcome and at most
// one bind dialog.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QPushButton;
class QStackedWidget;
class QWidget;

namespace kavarin {

class AppDialog;
class QrPoller;
struct QrPollResult;
struct QrSession;

// "微信", "支付宝", or the provider's own name.
QString qrProviderName(const QString& provider);

// What a sign-in dialog achieved, kept beyond the dialog: a sign-in that succeeded reaches
// the caller however the dialog closes (a tap outside while the profile is read, say).
struct SignInOutcome {
    bool signedIn = false;
    bool viaQr = false;  // the QR sign-in: the caller then offers to bind a phone or e-mail
    // The dialog's read of the profile after the sign-in ended by itself (a dialog left
    // before that leaves the caller's offer to bind to read it).
    bool profileRead = false;
    // Left while a sign-in was on its way (and so aborted): what the user is told of it.
    std::optional<QString> leftUndone;
};

// What the QR sign-in asks of the sign-in dialog that holds it: where its provider row and
// its page go, whether the dialog's own request is running, and where a sign-in is noted.
// The dialog tells it of every refresh (refreshButtons).
class QrSignInHost {
public:
    virtual QWidget* providerRow() const = 0;
    virtual QStackedWidget* views() const = 0;
    virtual bool isBusy() const = 0;
    virtual const std::shared_ptr<SignInOutcome>& outcome() const = 0;

protected:
    ~QrSignInHost() = default;
};

class LoginQrSignIn : public QObject {
    Q_OBJECT
public:
    // Adds the provider row and the QR page to the dialog; lives as long as the dialog.
    LoginQrSignIn(AppDialog* dialog, const QrSignInHost& host);
    ~LoginQrSignIn() override;

    // Brings the provider buttons in line with the dialog's state.
    void refreshButtons();

    bool isStarting() const { return starting_; }
    bool isShown() const { return session_.has_value(); }
    // A QR sign-in is under way: its code is being fetched or is shown for scanning.
    bool isUnderWay() const { return starting_ || (session_.has_value() && !expired_); }
    bool isExpired() const { return expired_; }

private:
    QCoro::Task<void> startQrLogin(QString provider);
    void handleResult(const QrPollResult& result);
    void exitQrView();
    void restart();
    void showSession();
    void dropContent();
    void setError(const std::optional<QString>& error);

    AppDialog* dialog_;
    const QrSignInHost& host_;
    QrPoller* poller_ = nullptr;
    std::optional<QString> sessionState_;
    std::optional<QString> session_;  // the QR content while a sign-in runs
    std::optional<QString> provider_;
    bool expired_ = false;
    bool starting_ = false;
    bool completing_ = false;

    QPushButton* wechat_ = nullptr;
    QPushButton* alipay_ = nullptr;
    QWidget* page_ = nullptr;
    QPointer<QWidget> content_;
};

}  // namespace kavarin
