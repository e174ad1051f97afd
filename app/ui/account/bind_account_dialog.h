#pragma once
// Binding a phone number or an e-mail address to the signed-in account by verification
// code, so that the account can be signed in by code and found again on another device.
// When the number or address belonged to another account, the backend merges the two and
// the dialog says so.

#include "ui/widgets/app_dialog.h"

#include <QCoroTask>

#include <optional>

class QLineEdit;

namespace kavarin {

class BusyButton;
class CodeCountdownButton;
class DialogTitleRow;
class ErrorLine;

// isEmail: none lets the user bind either kind, false a phone number, true an e-mail
// address. True only when the dialog closed after a successful binding; its close button,
// Escape and a tap outside give false, also while the binding is sent (which they abort).
QCoro::Task<bool> showBindAccountDialog(QWidget* context = nullptr, std::optional<bool> isEmail = std::nullopt);
// The same, telling more: none when nothing was bound, otherwise whether the backend
// merged another account into this one.
QCoro::Task<std::optional<bool>> showBindAccountDialogMerged(QWidget* context, std::optional<bool> isEmail);

class BindAccountDialog : public AppDialog {
    Q_OBJECT
public:
    explicit BindAccountDialog(std::optional<bool> isEmail, QWidget* host = nullptr);

private:
    // "邮箱", "手机号" or "手机号或邮箱".
    QString label() const;
    QCoro::Task<void> submit();
    void refresh();

    std::optional<bool> isEmail_;
    bool busy_ = false;

    DialogTitleRow* title_ = nullptr;
    QLineEdit* account_ = nullptr;
    QLineEdit* code_ = nullptr;
    CodeCountdownButton* sendCode_ = nullptr;
    ErrorLine* error_ = nullptr;
    BusyButton* submit_ = nullptr;
};

}  // namespace kavarin
