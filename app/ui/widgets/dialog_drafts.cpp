#include "ui/widgets/dialog_drafts.h"

#include "backend/account_scope.h"
#include "ui/widgets/app_dialog.h"

#include <QHash>
#include <QLineEdit>
#include <QPointer>

namespace kavarin {

namespace {

QHash<QString, QString>& drafts()
{
    static QHash<QString, QString> kept;
    // What one account typed is never offered to the next.
    static const bool held = [] {
        AccountScope::hold({QStringLiteral("对话框草稿"), [] { kept.clear(); }, [] { return kept.isEmpty(); }});
        return true;
    }();
    (void)held;
    return kept;
}

// In the scope from the start, before anything is typed.
[[maybe_unused]] const bool draftsHeld = (drafts(), true);

}  // namespace

void keepDraft(AppDialog* dialog, QLineEdit* input, const QString& key)
{
    // Offered selected: typing anew replaces it with one keystroke.
    if (const auto it = drafts().constFind(key); it != drafts().cend()) {
        input->setText(*it);
        input->selectAll();
    }
    const QPointer<QLineEdit> field(input);
    const quint64 account = AccountScope::changes();
    QObject::connect(dialog, &QDialog::finished, input, [field, key, account](int result) {
        if (!field)
            return;
        // Typed before the account changed: it is the account that was left.
        if (result == QDialog::Accepted || field->text().trimmed().isEmpty() || account != AccountScope::changes())
            drafts().remove(key);
        else
            drafts().insert(key, field->text());
    });
}

void clearDialogDrafts()
{
    drafts().clear();
}

}  // namespace kavarin
