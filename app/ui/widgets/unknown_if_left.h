#pragma once
// For a change a dialog has asked the server for: held (on the coroutine's frame) while the
// request is under way. Leaving the dialog meanwhile (Escape, ×, 取消, a tap outside)
// aborts the request, and the server may have made the change before the abort reached
// it, so the user is told that it is not known. Told as the guard goes: the abort may end
// the request, and the guard with it, within the dialog's own close.

#include "ui/widgets/app_dialog.h"

#include <QString>

namespace kavarin {

class UnknownIfLeft {
public:
    UnknownIfLeft(const AppDialog* dialog, QString text) : alive_(dialog->liveness()), text_(std::move(text)) {}
    ~UnknownIfLeft();
    UnknownIfLeft(const UnknownIfLeft&) = delete;
    UnknownIfLeft& operator=(const UnknownIfLeft&) = delete;

private:
    AppDialog::Liveness alive_;
    QString text_;
};

}  // namespace kavarin
