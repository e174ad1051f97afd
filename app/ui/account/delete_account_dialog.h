#pragma once
// Deleting the account for good once the user has typed the confirmation word. A tap
// outside never closes it; 取消 and Escape do, also while the deletion runs (it is then
// aborted, and the user is told that its outcome is not known).

#include "ui/widgets/app_dialog.h"

#include <QCoroTask>

class QLineEdit;
class QPushButton;

namespace kavarin {

class BusyButton;
class ErrorLine;

// True only after the account was deleted (the user is then signed out); "取消" gives false.
QCoro::Task<bool> showDeleteAccountDialog(QWidget* context = nullptr);

class DeleteAccountDialog : public AppDialog {
    Q_OBJECT
public:
    explicit DeleteAccountDialog(QWidget* host = nullptr);

private:
    // Not busy, and the confirmation word typed (blanks around it allowed).
    bool canSubmit() const;
    QCoro::Task<void> submit();
    // The password input follows the account's hasPassword as it is now.
    void refresh();

    bool busy_ = false;

    QLineEdit* password_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    ErrorLine* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    BusyButton* submit_ = nullptr;
};

}  // namespace kavarin
