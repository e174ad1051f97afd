#pragma once
// The code row of a dialog and its send-code action, shared by the sign-in and the binding.

#include <QCoroTask>
#include <QString>

class QLineEdit;
class QWidget;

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

// The row of a code input (object name `codeName`) and the button that sends a code, as
// above, to the account typed in `account`. countdownFormat: the button's label while
// counting down ("%1" the seconds left). The dialog places the row and the error line.
struct CodeRow {
    QWidget* row = nullptr;
    QLineEdit* code = nullptr;
    CodeCountdownButton* send = nullptr;
};
CodeRow makeSendCodeRow(AppDialog* dialog, QLineEdit* account, ErrorLine* error, const QString& codeName,
                        const QString& countdownFormat, const QString& emptyAccountMessage, QWidget* parent);

}  // namespace kavarin
