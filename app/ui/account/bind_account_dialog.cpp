/*
 * Runs the binding form from input to result: the constructor lays out the account, code and error
 * rows, and submit() checks the entries, sends the binding and then either closes the dialog or
 * displays the failure. The shared state is busy_, which is set before the request goes out and
 * which refresh() copies to the inputs and buttons. The dialog finishes with one bool, whether
 * accounts were merged, so one entry function reports mere acceptance while the other passes that
 * bool on.
 */
#include "ui/account/bind_account_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "backend/auth_service.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/account/verification_code.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/unknown_if_left.h"
#include "ui/widgets/dialog_drafts.h"
#include "ui/widgets/dialog_widgets.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace kavarin {

QCoro::Task<bool> showBindAccountDialog(QWidget* context, std::optional<bool> isEmail)
{
    co_return co_await showModalAccepted(new BindAccountDialog(isEmail, context));
}

QCoro::Task<std::optional<bool>> showBindAccountDialogMerged(QWidget* context, std::optional<bool> isEmail)
{
    co_return co_await showModal<bool>(new BindAccountDialog(isEmail, context));
}

BindAccountDialog::BindAccountDialog(std::optional<bool> isEmail, QWidget* host) : AppDialog(host), isEmail_(isEmail)
{
    setObjectName(QStringLiteral("bindAccountDialog"));
    setCardMaxWidth(340);
    QVBoxLayout* card = cardLayout();

    const QString title = isEmail_ ? QStringLiteral("绑定") + label() : QStringLiteral("绑定手机号 / 邮箱");
    title_ = addTitleRow(this, DialogIcon::none, title);

    auto* form = new QWidget;
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    const QString explanation = isEmail_
                                    ? QStringLiteral("绑定后可用") + label() + QStringLiteral("验证码登录本账号，换设备也能找回。")
                                    : QStringLiteral("建议绑定手机号或邮箱：孩子的棋谱") + QStringLiteral("都跟着账号走，换设备或更换微信也能找回来。");
    QLabel* note = makeNote(explanation, form);
    note->setObjectName(QStringLiteral("bindExplanation"));
    fields->addWidget(note);

    // An unset isEmail_ does not compare equal to false, so a dialog open to both kinds gets the
    // e-mail input kind; only an explicit false gives the phone kind.
    const InputKind kind = isEmail_ == false ? InputKind::phone : InputKind::email;
    account_ = makeInput(QStringLiteral("请输入") + label(), kind, false, form);
    account_->setObjectName(QStringLiteral("bindAccount"));
    keepDraft(this, account_, QStringLiteral("bindAccount"));
    fields->addWidget(account_);

    // Created before the code row because makeSendCodeRow() takes it as an argument, although it
    // is laid out below that row.
    error_ = new ErrorLine(form);
    const CodeRow codeRow = makeSendCodeRow(this, account_, error_, QStringLiteral("bindCode"), QStringLiteral("%1 s 后重发"),
                                            QStringLiteral("请输入") + label(), form);
    code_ = codeRow.code;
    sendCode_ = codeRow.send;
    fields->addWidget(codeRow.row);
    fields->addWidget(error_);

    submit_ = new BusyButton(QStringLiteral("确认绑定"), form);
    submit_->setObjectName(QStringLiteral("bindSubmit"));
    connect(submit_, &QPushButton::clicked, this, [this] { fireAndForget(submit(), QStringLiteral("BindAccountDialog.submit ")); });
    setPrimaryButton(submit_);
    fields->addWidget(submit_);

    card->addWidget(new ScrollBody(form, this->card()), 1);
    // Must come last, since refresh() dereferences both inputs and both buttons made above.
    refresh();
}

QString BindAccountDialog::label() const
{
    if (!isEmail_)
        return QStringLiteral("手机号或邮箱");
    return *isEmail_ ? QStringLiteral("邮箱") : QStringLiteral("手机号");
}

void BindAccountDialog::refresh()
{
    account_->setEnabled(!busy_);
    code_->setEnabled(!busy_);
    sendCode_->setBusy(busy_);
    submit_->setBusy(busy_);
}


QCoro::Task<void> BindAccountDialog::submit()
{
    // A second trigger while a binding is running ends here, before it can send another request.
    if (busy_)
        co_return;
    const QString account = account_->text().trimmed();
    const QString code = code_->text().trimmed();
    // Both texts are trimmed first, so input of blanks alone counts as missing and sends nothing.
    if (account.isEmpty() || code.isEmpty()) {
        error_->setError(QStringLiteral("请填写") + label() + QStringLiteral("和验证码"));
        co_return;
    }
    // Taken before the await because the dialog may be destroyed while the request runs. Until the
    // token has been tested afterwards, only locals of the coroutine are touched.
    const auto alive = liveness();
    busy_ = true;
    error_->setError(std::nullopt);
    refresh();

    std::optional<QString> failure;
    bool merged = false;
    try {
        // Lives only inside the try block, so it covers the wait for the binding and nothing after
        // it.
        const UnknownIfLeft unknown(this, QStringLiteral("绑定结果未知：可能已经绑定，也可能没有。在个人资料里即可查看"));
        merged = co_await AuthService::instance().bindAccount(account, code, requestAbort());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!alive)
        co_return;
    if (!failure) {
        QString message = QStringLiteral("绑定成功");
        if (merged) {
            message = QStringLiteral("该账号已注册过，已合并到原账号");
            if (const auto& nickname = AuthService::instance().nickname(); nickname && !nickname->isEmpty())
                message += QStringLiteral("「") + *nickname + QStringLiteral("」");
        }
        showAppToast(message, AppToastKind::success);
        busy_ = false;
        // A false value still means a successful binding, just one without a merge.
        finishWith(merged);
        co_return;
    }
    // The dialog stays open with what was typed, and refresh() unlocks the fields for another try.
    error_->setError(failure);
    busy_ = false;
    refresh();
}

// The profile read after a merge is the binding's own (AuthService::bindAccount).
KAVARIN_DIALOG(BindAccountDialog, {{"POST", "/api/kavarin/c/auth/send-code"}, {"POST", "/api/kavarin/c/auth/bind-account"}})

}  // namespace kavarin
