#include "ui/widgets/file_dialogs.h"

#include "ui/widgets/focus_keeper.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>

namespace kavarin {

namespace {

constexpr int kDialogWidth = 820;
constexpr int kDialogHeight = 520;

QString& lastImageFolder()
{
    static QString folder;
    return folder;
}

}  // namespace

QStringList fileDialogFilters(const std::vector<FileFilter>& filters)
{
    // The dialog hides the last parenthesised part (HideNameFilterDetails): each name shows
    // as it stands while it filters by the patterns after it. 「所有文件」 filters by "*": Qt
    // reads "*.*" as a name with a dot, which would hide the many files without one.
    QStringList list;
    for (const FileFilter& f : filters)
        list << f.name + QStringLiteral(" (") + f.patterns + QStringLiteral(")");
    list << QStringLiteral("所有文件 (*)");
    return list;
}

void fitFileDialog(QFileDialog* dialog)
{
    dialog->setViewMode(QFileDialog::Detail);
    if (QWidget* window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr)
        dialog->resize(std::min(kDialogWidth, std::max(480, window->width() - 40)),
                       std::min(kDialogHeight, std::max(360, window->height() - 40)));
    else
        dialog->resize(kDialogWidth, kDialogHeight);
    // The places at the left wide enough for a folder's name.
    if (auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter")); splitter && splitter->count() == 2)
        splitter->setSizes({170, dialog->width() - 170});
    // The name takes what the other columns leave; size, type and date keep their texts whole.
    if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setMinimumSectionSize(60);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

QFileDialog* makeOpenFileDialog(QWidget* parent, const QString& title, const std::vector<FileFilter>& filters,
                                const QString* lastFolder)
{
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    const QStringList names = fileDialogFilters(filters);
    dialog->setNameFilters(names);
    dialog->selectNameFilter(names.first());
    // No default suffix: a typed name is the file's whole name, one without an extension too.
    const bool remembered = lastFolder && !lastFolder->isEmpty() && QFileInfo(*lastFolder).isDir();
    dialog->setDirectory(remembered ? *lastFolder : QDir::homePath());
    fitFileDialog(dialog);
    return dialog;
}

QCoro::Task<std::optional<QString>> pickImageFile(QWidget* parent, QString title, QString patterns)
{
    QPointer<QFileDialog> dialog =
        makeOpenFileDialog(parent, title, {{QStringLiteral("图片"), patterns}}, &lastImageFolder());
    dialog->setObjectName(QStringLiteral("imageFileDialog"));
    // The window beneath gets its keyboard back where it was, as from the program's dialogs.
    QPointer<QWidget> opener(QApplication::focusWidget());
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (opener && !QApplication::focusWidget())
        returnFocusTo(opener, opener);
    if (!dialog)
        co_return std::nullopt;
    // Deleted once its choice is read (a dialog deleted on close would take it along).
    dialog->deleteLater();
    const QStringList files = dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty())
        co_return std::nullopt;
    const QString chosen = files.constFirst();
    lastImageFolder() = QFileInfo(chosen).absolutePath();
    std::optional<QString> path(chosen);
    co_return path;
}

}  // namespace kavarin
