#pragma once
// The send-code action of a dialog's code row, shared by the sign-in and the binding.

#include <QCoroTask>
#include <QString>

class QLineEdit;

namespace kavarin {

class AppDialog;
class CodeCountdownButton;
class ErrorLine;

// Ignored while the button cannot send (a countdown, a code on its way, the dialog busy).
// An empty trimmed account shows emptyAccountMessage. Otherwise asks the account service
// for a code; on success starts the 60 s countdown and shows the toast "验证码已发送", on
// failure shows its text in the error line. Nothing of the dialog is touched once it has
// finished or gone.
QCoro::Task<void> sendVerificationCode(AppDialog* dialog, QLineEdit* account, CodeCountdownButton* button, ErrorLine* error,
                                       QString emptyAccountMessage);

}  // namespace kavarin
