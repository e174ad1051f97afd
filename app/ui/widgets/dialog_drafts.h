#pragma once
// What the user typed into a dialog that was left (Escape, ×, 取消, a tap outside, also
// while it waited for the backend) is there again when the dialog next opens in this run;
// once the dialog has done its work (accepted), the draft is gone. Secrets (passwords,
// codes) are never kept, and a change of account forgets every draft (account_scope.h).

#include <QString>

class QLineEdit;

namespace kavarin {

class AppDialog;

// Fills `input` with the draft kept under `key` (when there is one, selected) and keeps its
// text there whenever `dialog` is left without being accepted.
void keepDraft(AppDialog* dialog, QLineEdit* input, const QString& key);
// Forgets every draft (tests; a change of account does it through the account scope).
void clearDialogDrafts();

}  // namespace kavarin
