#pragma once
// Setting a first password for an account that has none, or changing the password. Whether
// the account has one is taken once, when the dialog opens.

#include "ui/widgets/app_dialog.h"

#include <QCoroTask>

class QLineEdit;

namespace kavarin {

class BusyButton;
class DialogTitleRow;
class ErrorLine;

// True only when the dialog closed after the password was saved; its close button, Escape
// and a tap outside give false, also while the change is sent (which they abort).
QCoro::Task<bool> showChangePasswordDialog(QWidget* context = nullptr);

class ChangePasswordDialog : public AppDialog {
    Q_OBJECT
public:
    explicit ChangePasswordDialog(QWidget* host = nullptr);

private:
    QCoro::Task<void> submit();
    void refresh();

    const bool hasPassword_;
    bool busy_ = false;

    DialogTitleRow* title_ = nullptr;
    QLineEdit* oldPassword_ = nullptr;  // null when the account has no password
    QLineEdit* newPassword_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    ErrorLine* error_ = nullptr;
    BusyButton* submit_ = nullptr;
};

}  // namespace kavarin
