/*
 * Shows a modal form that sets or changes the account's password and sends the request for it. The
 * constructor lays out the inputs by hasPassword_; a click on the button starts submit(), which
 * checks the input locally, awaits the account service and then accepts the dialog or puts the
 * failure into the error line. busy_ ties these together: submit() sets it, refresh() carries it
 * into the widgets, and a second submit() returns while it is set.
 */
#include "ui/account/change_password_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "backend/auth_service.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/unknown_if_left.h"
#include "ui/widgets/dialog_widgets.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace kavarin {

QCoro::Task<bool> showChangePasswordDialog(QWidget* context)
{
    co_return co_await showModalAccepted(new ChangePasswordDialog(context));
}

// hasPassword_ is const, so the title, the existence of oldPassword_ and the check in submit()
// agree for the dialog's whole life, even if the account's state changes meanwhile.
ChangePasswordDialog::ChangePasswordDialog(QWidget* host)
    : AppDialog(host), hasPassword_(AuthService::instance().hasPassword())
{
    setObjectName(QStringLiteral("changePasswordDialog"));
    setCardMaxWidth(360);
    QVBoxLayout* card = cardLayout();

    const QString title = hasPassword_ ? QStringLiteral("修改密码") : QStringLiteral("设置密码");
    title_ = addTitleRow(this, DialogIcon::lock, title);

    auto* form = new QWidget;
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    if (hasPassword_) {
        oldPassword_ = makeInput(QStringLiteral("原密码"), InputKind::text, true, form);
        oldPassword_->setObjectName(QStringLiteral("oldPassword"));
        fields->addWidget(oldPassword_);
    } else {
        QLabel* note = makeNote(QStringLiteral("你的账号还没有设置密码，设置后可用密码登录。"), form);
        note->setObjectName(QStringLiteral("noPasswordNote"));
        fields->addWidget(note);
    }
    newPassword_ = makeInput(QStringLiteral("新密码（至少 6 位）"), InputKind::text, true, form);
    newPassword_->setObjectName(QStringLiteral("newPassword"));
    fields->addWidget(newPassword_);
    confirm_ = makeInput(QStringLiteral("再次输入新密码"), InputKind::text, true, form);
    confirm_->setObjectName(QStringLiteral("confirmPassword"));
    fields->addWidget(confirm_);

    error_ = new ErrorLine(form);
    fields->addWidget(error_);

    submit_ = new BusyButton(title, form);
    submit_->setObjectName(QStringLiteral("changePasswordSubmit"));
    connect(submit_, &QPushButton::clicked, this,
            [this] { fireAndForget(submit(), QStringLiteral("ChangePasswordDialog.submit ")); });
    setPrimaryButton(submit_);
    fields->addWidget(submit_);

    card->addWidget(new ScrollBody(form, this->card()), 1);
    refresh();
}

void ChangePasswordDialog::refresh()
{
    // The list can hold a null oldPassword_, so each pointer is tested before use.
    for (QLineEdit* input : {oldPassword_, newPassword_, confirm_}) {
        if (input)
            input->setEnabled(!busy_);
    }
    submit_->setBusy(busy_);
}

QCoro::Task<void> ChangePasswordDialog::submit()
{
    if (busy_)
        co_return;
    // Taken before the await, because the dialog can be gone when the request returns; after that,
    // members may be touched only if this still holds.
    const auto alive = liveness();
    busy_ = true;
    error_->setError(std::nullopt);
    refresh();

    std::optional<QString> failure;
    try {
        // As typed: blanks are part of a password.
        const QString newPassword = newPassword_->text();
        std::optional<QString> oldPassword;
        if (hasPassword_) {
            oldPassword = oldPassword_->text();
            if (oldPassword->isEmpty())
                throw AppException(QStringLiteral("请输入原密码"));
        }
        // The local checks throw into the same catch as a failed request, so both kinds of failure
        // end in the error line, and a refused input sends nothing: "abc12" (5) stops here,
        // "abc123" (6) goes on.
        if (newPassword.length() < 6)
            throw AppException(QStringLiteral("新密码至少 6 位"));
        if (confirm_->text() != newPassword)
            throw AppException(QStringLiteral("两次输入的新密码不一致"));
        // Created after the local checks, so its scope covers only the request itself.
        const UnknownIfLeft unknown(this, QStringLiteral("修改结果未知：新密码可能已经生效，也可能没有"));
        co_await AuthService::instance().changePassword(newPassword, oldPassword, requestAbort());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!alive)
        co_return;
    if (!failure) {
        busy_ = false;
        accept();
        showAppToast(QStringLiteral("密码已更新"), AppToastKind::success);
        co_return;
    }
    error_->setError(failure);
    busy_ = false;
    refresh();
}

KAVARIN_DIALOG(ChangePasswordDialog, {{"POST", "/api/kavarin/c/auth/change-password"}})

}  // namespace kavarin
