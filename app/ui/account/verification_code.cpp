/*
 * Sends a verification code for the account typed in a dialog and builds the input row whose
 * button triggers it. A click starts a detached coroutine that locks the button, waits for the
 * account service and then reports through the error line or a toast. The dialog can close during
 * that wait, so its widgets are used afterwards only if the liveness token still holds.
 */
#include "ui/account/verification_code.h"

#include "backend/auth_service.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/widgets/app_dialog.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/dialog_widgets.h"

#include <QLineEdit>

namespace kavarin {

QCoro::Task<void> sendVerificationCode(AppDialog* dialog, QLineEdit* account, CodeCountdownButton* button, ErrorLine* error,
                                       QString emptyAccountMessage)
{
    if (!button->canSend())
        co_return;
    const QString trimmed = account->text().trimmed();
    if (trimmed.isEmpty()) {
        error->setError(emptyAccountMessage);
        co_return;
    }
    // Taken before the wait and kept in the coroutine's frame, so it can be tested even when the
    // dialog is gone.
    const auto alive = dialog->liveness();
    button->setSending(true);
    error->setError(std::nullopt);

    std::optional<QString> failure;
    try {
        co_await AuthService::instance().sendCode(trimmed, dialog->requestAbort());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // The inputs and buttons are the dialog's: alive as long as it is.
    if (!alive)
        co_return;
    if (failure) {
        error->setError(failure);
    } else {
        // The countdown starts before the sending state ends, so the button has no moment between
        // the two in which it could send again. A failure starts none, which allows an immediate
        // retry.
        button->startCountdown(60);
        showAppToast(QStringLiteral("验证码已发送"), AppToastKind::success);
    }
    button->setSending(false);
}

CodeRow makeSendCodeRow(AppDialog* dialog, QLineEdit* account, ErrorLine* error, const QString& codeName,
                        const QString& countdownFormat, const QString& emptyAccountMessage, QWidget* parent)
{
    CodeRow made;
    made.code = makeInput(QStringLiteral("验证码"), InputKind::number, false);
    made.code->setObjectName(codeName);
    made.send = new CodeCountdownButton(countdownFormat);
    // The class name without its namespace: kavarin::BindQrDialog gives "BindQrDialog.sendCode ".
    const QString logName = QString::fromLatin1(dialog->metaObject()->className()).section(QStringLiteral("::"), -1) +
                            QStringLiteral(".sendCode ");
    CodeCountdownButton* send = made.send;
    // With the dialog as context, the connection ends with it and the captured pointers are not
    // used by a later click.
    QObject::connect(send, &QPushButton::clicked, dialog, [dialog, account, send, error, emptyAccountMessage, logName] {
        fireAndForget(sendVerificationCode(dialog, account, send, error, emptyAccountMessage), logName);
    });
    made.row = makeCodeRow(made.code, made.send, parent);
    return made;
}

}  // namespace kavarin
