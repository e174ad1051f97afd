#pragma once
// The program's own file dialogs (Qt's, not the desktop's, the same on every desktop):
// window-modal, their filters named in Chinese with 「所有文件」 last, opening in the folder
// last used or else the home folder (never the folder the program was started from), every
// file reachable by typing its name, and the detail view's columns wide enough for what
// they show.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QFileDialog;
class QWidget;

namespace kavarin {

// A filter as the user reads it and the patterns it filters by ("图片", "*.png *.jpg").
struct FileFilter {
    QString name;
    QString patterns;
};

// The dialog's filters: the given ones, then 「所有文件」, which lists every file (a name
// without an extension included).
QStringList fileDialogFilters(const std::vector<FileFilter>& filters);

// A dialog for an existing file of these kinds, over `parent`'s window, starting in
// `*lastFolder` when it is a folder, else in the home folder; it is not opened yet.
QFileDialog* makeOpenFileDialog(QWidget* parent, const QString& title, const std::vector<FileFilter>& filters,
                                const QString* lastFolder);
// Sizes the dialog and its detail view so that no column is cut.
void fitFileDialog(QFileDialog* dialog);

// Picks an existing image: the avatar and the feedback pictures. Remembers the folder of
// the chosen file for the next pick of the run. None when cancelled.
QCoro::Task<std::optional<QString>> pickImageFile(QWidget* parent, QString title, QString patterns);

}  // namespace kavarin
