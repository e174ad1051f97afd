// The image pickers' file dialog: Chinese filter names with 「所有文件」, the home folder
// first and then the folder last used, a file without an extension opened by typing its
// name, and columns that show their texts whole.
#include "ui/widgets/file_dialogs.h"

#include "support/scoped_env.h"
#include "support/test_shots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kavarin;

namespace {

// ASSERT_TRUE returns from this helper only: a file that cannot be made is reported, but the
// calling test runs on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Spins the event loop until a visible top-level dialog of that name turns up. Visibility matters
// on the second pick, so that the closed first dialog is not taken for the new one. Gives null
// after 30 s, so callers check it before use.
QFileDialog* shownPicker()
{
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible() && d->objectName() == "imageFileDialog")
                    found = d;
            return found != nullptr;
        },
        30000);
    return found;
}

}  // namespace

TEST(FileDialogs, FiltersAreChineseAndEndWithAllFiles)
{
    const QStringList filters = fileDialogFilters({{QStringLiteral("图片"), QStringLiteral("*.png *.jpg")}});
    EXPECT_EQ(filters, (QStringList{"图片 (*.png *.jpg)", "所有文件 (*)"}));
}

TEST(FileDialogs, ImagePickerStartsAtHomeThenWhereTheLastImageWasAndOpensATypedName)
{
    QTemporaryDir home, pictures;
    const kavarin::testing::ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    touch(pictures.filePath(QStringLiteral("头像.png")));
    touch(pictures.filePath(QStringLiteral("photo")));
    QWidget window;
    window.resize(1000, 700);
    window.show();

    // The outer optional says whether the pick has ended, the inner one what it gave: a path, or
    // nothing on cancel.
    std::optional<std::optional<QString>> picked;
    // The coroutine reaches its captures through this lambda object and refers to window and
    // picked, so all three must outlive it.
    const auto pick = [&]() -> QCoro::Task<void> {
        picked = co_await pickImageFile(&window, QStringLiteral("选择图片"), QStringLiteral("*.png *.jpg"));
    };

    [[maybe_unused]] auto first = pick();
    QFileDialog* dialog = shownPicker();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("选择图片"));
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(home.path()).absolutePath()) << "not the folder started from";
    EXPECT_TRUE(dialog->nameFilters().last().startsWith(QStringLiteral("所有文件")));
    dialog->setDirectory(pictures.path());
    // "photo" has no extension, so *.png and *.jpg would leave it out of the list; with the last
    // filter both files show.
    dialog->selectNameFilter(dialog->nameFilters().last());
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    // The dialog's file model fills in the background, so the columns are measured only once both
    // files are listed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) >= 2; }, 30000));
    for (int column = 0; column < tree->header()->count(); ++column)
        EXPECT_GE(tree->header()->sectionSize(column), tree->header()->sectionSizeHint(column)) << "column " << column;
    dialog->grab().save(kavarin::testing::testShotDir(QStringLiteral("file-dialogs")) + QStringLiteral("/image-file-dialog.png"));
    // Typed: a name without an extension is the file's whole name.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("photo"));
    // accept() is protected in QFileDialog, but it is a slot, so it can be called by name.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.has_value(); }, 30000));
    EXPECT_EQ(*picked, pictures.filePath(QStringLiteral("photo")));

    // The next pick opens where that image was; a cancel gives none.
    picked.reset();
    // With picked emptied first, the wait below can only end through this second pick.
    [[maybe_unused]] auto second = pick();
    dialog = shownPicker();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(pictures.path()).absolutePath());
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.has_value(); }, 30000));
    EXPECT_EQ(*picked, std::nullopt);
}
