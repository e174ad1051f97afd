#include "ui/widgets/dialog_drafts.h"

#include "ui/widgets/app_dialog.h"

#include <QHash>
#include <QLineEdit>
#include <QPointer>

namespace kavarin {

namespace {

QHash<QString, QString>& drafts()
{
    static QHash<QString, QString> kept;
    return kept;
}

}  // namespace

void keepDraft(AppDialog* dialog, QLineEdit* input, const QString& key)
{
    // Offered selected: typing anew replaces it with one keystroke.
    if (const auto it = drafts().constFind(key); it != drafts().cend()) {
        input->setText(*it);
        input->selectAll();
    }
    const QPointer<QLineEdit> field(input);
    QObject::connect(dialog, &QDialog::finished, input, [field, key](int result) {
        if (!field)
            return;
        if (result == QDialog::Accepted || field->text().trimmed().isEmpty())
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
