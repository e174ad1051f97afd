// The SGF dialogs on Linux: Qt's own QFileDialog, window-modal over the main window and
// awaited through its finished signal (no nested event loop). Qt's own dialog, not the
// desktop's: it adds the default suffix before it asks about overwriting, so typing "x"
// over an existing "x.sgf" is asked about too. A dialog opens in the folder of the file
// last chosen, else in the home folder (never the folder the program was started from).
#include "host_platform.h"

#include "ui/widgets/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

namespace kavarin::host {

namespace {

// Each type as the user reads it, then the patterns it filters by: the dialog hides that
// last part (HideNameFilterDetails), so the texts show as they stand while "所有文件"
// filters by "*" (Qt reads "*.*" as a name with a dot, which would hide the many Linux
// files without an extension).
const QStringList kFilters = {QStringLiteral("SGF 棋谱 (*.sgf) (*.sgf)"), QStringLiteral("所有文件 (*.*) (*)")};

class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(std::function<void*()> owner) : owner_(std::move(owner)) {}

    void save(const std::string& suggestedName, PathCallback done) override
    {
        QFileDialog* dialog = makeDialog();
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // Saving only: an opened name is the file's whole name, one without an extension too.
        dialog->setDefaultSuffix(QStringLiteral("sgf"));
        if (!suggestedName.empty())
            dialog->selectFile(QString::fromStdString(suggestedName));
        run(dialog, std::move(done));
    }

    void open(PathCallback done) override
    {
        QFileDialog* dialog = makeDialog();
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        run(dialog, std::move(done));
    }

private:
    QFileDialog* makeDialog()
    {
        auto* dialog = new QFileDialog(static_cast<QWidget*>(owner_ ? owner_() : nullptr));
        dialog->setObjectName(QStringLiteral("sgfFileDialog"));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setOption(QFileDialog::HideNameFilterDetails);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setNameFilters(kFilters);
        dialog->selectNameFilter(kFilters.first());
        dialog->setDirectory(startFolder());
        fitFileDialog(dialog);
        return dialog;
    }

    QString startFolder() const
    {
        if (!lastFolder_->isEmpty() && QFileInfo(*lastFolder_).isDir())
            return *lastFolder_;
        return QDir::homePath();
    }

    void run(QFileDialog* dialog, PathCallback done)
    {
        // Answered once: by the choice, or by the dialog's end when it dies unanswered.
        auto answer = std::make_shared<PathCallback>(std::move(done));
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer, last = lastFolder_](int result) {
            const QStringList files = dialog->selectedFiles();
            std::optional<std::string> path;
            if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()) {
                path = files.first().toStdString();
                *last = QFileInfo(files.first()).absolutePath();
            }
            if (auto call = std::exchange(*answer, nullptr))
                call(std::move(path));
        });
        QObject::connect(dialog, &QObject::destroyed, [answer] {
            if (auto call = std::exchange(*answer, nullptr))
                call(std::nullopt);
        });
        dialog->open();
    }

    std::function<void*()> owner_;
    // Shared with the dialogs still open, which may outlive this object.
    std::shared_ptr<QString> lastFolder_ = std::make_shared<QString>();
};

}  // namespace

std::unique_ptr<FileDialogs> makeFileDialogs(std::function<void*()> ownerWindow)
{
    return std::make_unique<QtFileDialogs>(std::move(ownerWindow));
}

}  // namespace kavarin::host
