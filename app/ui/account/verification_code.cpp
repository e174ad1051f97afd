#include "ui/account/verification_code.h"

#include "backend/auth_service.h"
#include "common/api_exceptions.h"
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
    const auto alive = dialog->liveness();
    button->setSending(true);
    error->setError(std::nullopt);

    std::optional<QString> failure;
    try {
        co_await AuthService::instance().sendCode(trimmed);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // The inputs and buttons are the dialog's: alive as long as it is.
    if (!alive)
        co_return;
    if (failure) {
        error->setError(failure);
    } else {
        button->startCountdown(60);
        showAppToast(QStringLiteral("验证码已发送"), AppToastKind::success);
    }
    button->setSending(false);
}

}  // namespace kavarin
