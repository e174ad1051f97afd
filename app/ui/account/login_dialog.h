#pragma once
// The sign-in dialog: sign-in by password or by verification code, and registration, all
// through the account service. The one entry to signing in: the game screen, the coach,
// the review panel and the gated dialogs (cloud history, growth report) open it, each with
// a hint line that says why.
//
// The QR and WeChat sign-in live in the same dialog: their provider row goes into
// providerRow() (shown in sign-in mode only) and their views into views() as further pages
// beside the form (page 0); while one of them is shown the tabs hide.

#include "ui/account/login_qr_sign_in.h"
#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QLineEdit;
class QStackedWidget;
class QTabBar;
class QPushButton;

namespace kavarin {

class BusyButton;
class CodeCountdownButton;
class DialogTitleRow;
class ErrorLine;

// Opens the sign-in dialog over the window of `context` (the main window when null) with
// an optional hint line. True when the dialog signed someone in, however it closed
// afterwards (a tap outside while the profile was read); its close button, Escape and a
// tap outside end it at any time, and one that ends it while a sign-in's reply is on its
// way aborts that sign-in, which then signs in nobody. A sign-in is welcomed here (and
// after a QR sign-in of an account without phone or e-mail the binding is offered).
// Reports no usage event on opening ("login_open" is the caller's).
QCoro::Task<bool> showLoginDialog(QWidget* context = nullptr, std::optional<QString> hint = std::nullopt);

class LoginDialog : public AppDialog, public QrSignInHost {
    Q_OBJECT
public:
    enum class Mode { login, registration };

    explicit LoginDialog(std::optional<QString> hint, QWidget* host = nullptr);

    Mode mode() const { return mode_; }
    bool isBusy() const override { return busy_; }
    const std::shared_ptr<SignInOutcome>& outcome() const override { return outcome_; }

    // Where the QR and WeChat sign-in add their pieces (see the file's comment).
    QWidget* providerRow() const override { return providerRow_; }
    QStackedWidget* views() const override { return views_; }

    void done(int result) override;

signals:
    // The state was pushed into the widgets (busy, mode or page changed).
    void refreshed();

private:
    QCoro::Task<void> submit();
    void switchMode();
    // Brings every widget in line with the state.
    void refresh();

    Mode mode_ = Mode::login;
    bool busy_ = false;
    std::shared_ptr<SignInOutcome> outcome_ = std::make_shared<SignInOutcome>();

    DialogTitleRow* title_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* views_ = nullptr;
    QLineEdit* account_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QWidget* codeRow_ = nullptr;
    CodeCountdownButton* sendCode_ = nullptr;
    QWidget* passwordNote_ = nullptr;
    QWidget* codeNote_ = nullptr;
    ErrorLine* error_ = nullptr;
    BusyButton* submit_ = nullptr;
    QPushButton* modeLink_ = nullptr;
    QWidget* providerRow_ = nullptr;
    LoginQrSignIn* qr_ = nullptr;
};

}  // namespace kavarin
