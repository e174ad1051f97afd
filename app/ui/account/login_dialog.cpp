#include "ui/account/login_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "backend/auth_service.h"
#include "backend/device_service.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/account/bind_account_dialog.h"
#include "ui/account/verification_code.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/dialog_drafts.h"
#include "ui/widgets/dialog_widgets.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace kavarin {

namespace {

// After a QR sign-in: the offer to bind a phone or e-mail, to an account that has neither.
// A dialog left before it had read the profile leaves that unknown: it is read first.
QCoro::Task<void> offerBinding(QPointer<QWidget> host, bool hadHost, bool readProfile)
{
    AuthService& auth = AuthService::instance();
    const std::optional<QString> signedInAs = auth.token();
    if (readProfile) {
        try {
            co_await auth.refreshMe();
        } catch (const std::exception&) {
            // Unknown still: offered, as after a failed read in the dialog.
        }
    }
    // The window gone, or another account by now: nothing to offer.
    if ((hadHost && !host) || !auth.isLoggedIn() || auth.token() != signedInAs)
        co_return;
    if (!auth.phone().value_or(QString()).isEmpty() || !auth.email().value_or(QString()).isEmpty())
        co_return;
    (void)co_await showBindAccountDialog(host.data());
}

}  // namespace

QCoro::Task<bool> showLoginDialog(QWidget* context, std::optional<QString> hint)
{
    const QPointer<QWidget> host(context);
    auto* dialog = new LoginDialog(std::move(hint), context);
    const std::shared_ptr<SignInOutcome> outcome = dialog->outcome();
    (void)co_await showModalAccepted(dialog);
    if (!outcome->signedIn) {
        if (outcome->leftUndone)
            showAppToast(*outcome->leftUndone, AppToastKind::info);
        co_return false;
    }
    DeviceService::instance().reportEvent(QStringLiteral("login_success"));
    AuthService& auth = AuthService::instance();
    showAppToast(QStringLiteral("欢迎，") + auth.nickname().value_or(QString()), AppToastKind::success);
    // The caller goes on at once; the offer to bind stands over the window meanwhile.
    if (outcome->viaQr && auth.isLoggedIn())
        fireAndForget(offerBinding(host, context != nullptr, !outcome->profileRead), QStringLiteral("BindAccountDialog "));
    co_return true;
}

LoginDialog::LoginDialog(std::optional<QString> hint, QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("loginDialog"));
    setCardMaxWidth(360);
    QVBoxLayout* card = cardLayout();

    title_ = addTitleRow(this, DialogIcon::account, QStringLiteral("登录"));

    tabs_ = new QTabBar(this->card());
    tabs_->setObjectName(QStringLiteral("loginTabs"));
    tabs_->addTab(QStringLiteral("密码登录"));
    tabs_->addTab(QStringLiteral("验证码登录"));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(false);
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 8px 12px; font-size: 14px; color: #5F645F;"
                                        " border: none; border-bottom: 2px solid transparent; background: transparent; }"
                                        "QTabBar::tab:selected { color: %1; border-bottom: 2px solid %1; font-weight: 600; }")
                             .arg(dialogColors::accent.name()));
    connect(tabs_, &QTabBar::currentChanged, this, [this] {
        if (error_->error())
            error_->setError(std::nullopt);
        refresh();
    });
    card->addWidget(tabs_);

    // The form. Its inputs stand in one fixed order; each mode and tab shows its own:
    // password tab: password + its note; code tab: code row + its note; registration:
    // code row, password, repeat. The inputs that two of them share are one widget.
    auto* form = new QWidget;
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(0, 4, 0, 0);
    fields->setSpacing(12);
    if (hint) {
        QLabel* hintLine = makeNote(*hint, form);
        hintLine->setObjectName(QStringLiteral("loginHint"));
        fields->addWidget(hintLine);
    }
    account_ = makeInput(QStringLiteral("手机号 / 邮箱"), InputKind::email, false, form);
    account_->setObjectName(QStringLiteral("loginAccount"));
    keepDraft(this, account_, QStringLiteral("loginAccount"));
    fields->addWidget(account_);

    // The error line stands below the notes; the code row sends its failures there.
    error_ = new ErrorLine(form);
    const CodeRow codeRow = makeSendCodeRow(this, account_, error_, QStringLiteral("loginCode"), QStringLiteral("%1s 后重发"),
                                            QStringLiteral("请输入手机号或邮箱"), form);
    code_ = codeRow.code;
    sendCode_ = codeRow.send;
    codeRow_ = codeRow.row;
    fields->addWidget(codeRow_);

    password_ = makeInput(QStringLiteral("密码"), InputKind::text, true, form);
    password_->setObjectName(QStringLiteral("loginPassword"));
    fields->addWidget(password_);
    confirm_ = makeInput(QStringLiteral("再次输入密码"), InputKind::text, true, form);
    confirm_->setObjectName(QStringLiteral("loginConfirm"));
    fields->addWidget(confirm_);

    passwordNote_ = makeNote(QStringLiteral("忘记密码？可切换到「验证码登录」"), form);
    passwordNote_->setObjectName(QStringLiteral("loginPasswordNote"));
    fields->addWidget(passwordNote_);
    codeNote_ = makeNote(QStringLiteral("未注册的手机号 / 邮箱将自动创建账号"), form);
    codeNote_->setObjectName(QStringLiteral("loginCodeNote"));
    fields->addWidget(codeNote_);

    fields->addWidget(error_);

    submit_ = new BusyButton(QStringLiteral("登录"), form);
    submit_->setObjectName(QStringLiteral("loginSubmit"));
    connect(submit_, &QPushButton::clicked, this, [this] { fireAndForget(submit(), QStringLiteral("LoginDialog.submit ")); });
    setPrimaryButton(submit_);
    fields->addWidget(submit_);

    modeLink_ = makeLinkButton(QString(), form);
    modeLink_->setObjectName(QStringLiteral("loginModeLink"));
    connect(modeLink_, &QPushButton::clicked, this, &LoginDialog::switchMode);
    fields->addWidget(modeLink_, 0, Qt::AlignHCenter);

    // The QR and WeChat sign-in put their divider and provider buttons here.
    providerRow_ = new QWidget(form);
    providerRow_->setObjectName(QStringLiteral("providerRow"));
    auto* providers = new QVBoxLayout(providerRow_);
    providers->setContentsMargins(0, 0, 0, 0);
    fields->addWidget(providerRow_);

    views_ = new QStackedWidget(this->card());
    views_->setObjectName(QStringLiteral("loginViews"));
    views_->addWidget(new ScrollBody(form));
    card->addWidget(views_, 1);
    connect(views_, &QStackedWidget::currentChanged, this, &LoginDialog::refresh);

    // The QR and WeChat sign-in: the provider row and the QR page.
    qr_ = new LoginQrSignIn(this, *this);
    connect(this, &LoginDialog::refreshed, qr_, &LoginQrSignIn::refreshButtons);

    refresh();
}

void LoginDialog::refresh()
{
    const bool registration = mode_ == Mode::registration;
    const bool formShown = views_->currentIndex() == 0;
    const bool codeTab = tabs_->currentIndex() == 1;
    const QString title = registration ? QStringLiteral("注册") : QStringLiteral("登录");
    title_->setTitle(title);
    tabs_->setVisible(!registration && formShown);
    tabs_->setEnabled(!busy_);

    codeRow_->setVisible(registration || codeTab);
    password_->setVisible(registration || !codeTab);
    password_->setPlaceholderText(registration ? QStringLiteral("设置密码（至少 6 位）") : QStringLiteral("密码"));
    confirm_->setVisible(registration);
    passwordNote_->setVisible(!registration && !codeTab);
    codeNote_->setVisible(!registration && codeTab);
    providerRow_->setVisible(!registration && providerRow_->layout()->count() > 0);

    for (QLineEdit* input : {account_, password_, code_, confirm_})
        input->setEnabled(!busy_);
    sendCode_->setBusy(busy_);
    submit_->setLabel(title);
    submit_->setBusy(busy_);
    modeLink_->setText(registration ? QStringLiteral("已有账号？去登录") : QStringLiteral("还没有账号？去注册"));
    modeLink_->setEnabled(!busy_);
    emit refreshed();
}

void LoginDialog::done(int result)
{
    // Left with a sign-in on its way: it was aborted and nobody is signed in, except for
    // one that had already set its account (that one stands and is welcomed). A
    // registration may have made the account on the server all the same.
    if (isOpen() && !outcome_->signedIn && (busy_ || qr_->isUnderWay())) {
        if (busy_ && mode_ == Mode::registration)
            outcome_->leftUndone = QStringLiteral("注册已取消，账号可能已经建好：可用验证码登录试试");
        else
            outcome_->leftUndone = QStringLiteral("登录已取消");
    }
    AppDialog::done(result);
}

void LoginDialog::switchMode()
{
    if (busy_)
        return;
    mode_ = mode_ == Mode::login ? Mode::registration : Mode::login;
    error_->setError(std::nullopt);
    password_->clear();
    confirm_->clear();
    code_->clear();
    refresh();
}

QCoro::Task<void> LoginDialog::submit()
{
    if (busy_)
        co_return;
    const auto alive = liveness();
    busy_ = true;
    error_->setError(std::nullopt);
    refresh();

    std::optional<QString> failure;
    bool signedIn = false;
    // Leaving the dialog aborts these requests: a sign-in whose reply was on its way then
    // stores no account.
    const std::shared_ptr<BackendAbort> abort = requestAbort();
    const std::shared_ptr<SignInOutcome> outcome = outcome_;
    // Noted the moment the account is set, before the login is written: leaving from then
    // on leaves a sign-in that stands.
    const SignInStored stored = [outcome] { outcome->signedIn = true; };
    try {
        AuthService& auth = AuthService::instance();
        const QString account = account_->text().trimmed();
        if (mode_ == Mode::registration) {
            const QString code = code_->text().trimmed();
            const QString password = password_->text();
            if (account.isEmpty() || code.isEmpty())
                throw AppException(QStringLiteral("请填写账号和验证码"));
            if (password.length() < 6)
                throw AppException(QStringLiteral("密码至少 6 位"));
            if (confirm_->text() != password)
                throw AppException(QStringLiteral("两次输入的密码不一致"));
            co_await auth.registerAccount(account, code, password, abort, stored);
        } else if (tabs_->currentIndex() == 1) {
            const QString code = code_->text().trimmed();
            if (account.isEmpty() || code.isEmpty())
                throw AppException(QStringLiteral("请填写账号和验证码"));
            co_await auth.loginByCode(account, code, abort, stored);
        } else {
            const QString password = password_->text();
            if (account.isEmpty() || password.isEmpty())
                throw AppException(QStringLiteral("请填写账号和密码"));
            co_await auth.login(account, password, abort, stored);
        }
        signedIn = true;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }

    if (signedIn) {
        try {
            co_await AuthService::instance().refreshMe(abort);
        } catch (const std::exception&) {
            // The sign-in stands without a fresh profile.
        }
        if (!alive)
            co_return;
        busy_ = false;
        accept();
        co_return;
    }
    if (!alive)
        co_return;
    error_->setError(failure);
    busy_ = false;
    refresh();
}


KAVARIN_DIALOG(LoginDialog, {{"POST", "/api/kavarin/c/auth/login"},
                             {"POST", "/api/kavarin/c/auth/login-code"},
                             {"POST", "/api/kavarin/c/auth/register"},
                             {"POST", "/api/kavarin/c/auth/send-code"},
                             {"GET", "/api/kavarin/c/auth/me"},
                             {"POST", "/api/kavarin/c/auth/qr"},
                             {"GET", "/api/kavarin/c/auth/qr/{state}"}})

}  // namespace kavarin
