// The real Linux handlers behind the channels, through the app's messenger. Without an
// audio device the players stay silent, which is all that is asked of them then.
#include "channel_bridge.h"
#include "host_platform.h"

#include "support/scoped_env.h"

#include <QApplication>
#include <QCoroTask>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QFileSystemModel>
#include <QListView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kavarin;
using kavarin::platform::MethodResult;

namespace {

// Runs calls through a messenger to the real sound and file handlers. The messenger and the owner
// window are declared before the handlers, so they are still there when the handlers are
// destroyed.
class LinuxHandlers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once, ahead of the first test's fixture, and so before the sound and dialog members
        // are built.
        host::startPlatform();
    }

    void SetUp() override
    {
        owner.resize(900, 700);
        owner.show();
        host::bindChannel(messenger, QStringLiteral("kavarin/sound"), &sound);
        host::bindChannel(messenger, QStringLiteral("kavarin/file"), &files);
    }

    // Waits for the reply in a nested event loop, so answers that come from timers or other events
    // still get through, and the local channel object outlives the call. It does not suit a
    // dialog: the test has to act while that call is open, so the dialog tests start a coroutine
    // instead.
    MethodResult call(const QString& channel, const QString& method, QVariantMap args = {})
    {
        platform::MethodChannel c(channel, &messenger);
        return QCoro::waitFor(c.call(method, std::move(args)));
    }

    // Polls for up to five seconds while events are processed, and gives null if no dialog shows
    // up, which callers must check. A dialog that was closed but not yet deleted is still a
    // top-level widget; the visibility check passes over it.
    static QFileDialog* openDialogWindow()
    {
        QFileDialog* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    found = d;
            }
            return found != nullptr;
        }, 5000);
        return found;
    }

    QWidget owner;
    platform::MethodMessenger messenger;
    host::SoundChannel sound{host::makeSoundOutput(), host::makeVoiceFactory()};
    // The parent is looked up through a callback, and the save test checks that the dialog really
    // has this window as its parent.
    host::FileChannel files{host::makeFileDialogs([this]() -> void* { return &owner; })};
};

// Answers the message box that the dialog is about to show in its own loop; gives its text.
std::shared_ptr<QString> answerNextQuestion(QMessageBox::StandardButton button)
{
    // Shared, because the text is filled in after this function has returned; the timer's lambda
    // holds the second reference.
    auto text = std::make_shared<QString>();
    // Call this before the step that raises the question. The timer fires once an event loop runs,
    // which is the message box's own loop while accept() is blocked in it. Clicking a button ends
    // that loop and lets accept() go on. If the box lacks the wanted button, its first one is
    // clicked, so the test does not hang.
    QTimer::singleShot(0, [text, button] {
        (void)QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 60000);
        // Looked up again, since the wait may have run out without a box; the text then stays
        // empty and the caller's check fails.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *text = box->text();
            (box->button(button) ? box->button(button) : box->buttons().first())->click();
        }
    });
    return text;
}

// The names the dialog's list shows now.
QStringList listedNames(QFileDialog* dialog)
{
    // The view is found by the object name that Qt's own file dialog widget gives it. Without such
    // a view the list is simply empty.
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model())
        return {};
    QStringList names;
    // Rows are counted below the view's root index, because the file system model covers the whole
    // tree and not just the folder on show.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    return names;
}

// Leaves an empty file at the path, truncating one that exists. The assertion returns from this
// helper alone, so a failure is recorded but the calling test goes on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

QVariantMap path(const QString& p)
{
    return {{QStringLiteral("path"), p}};
}

}  // namespace

TEST_F(LinuxHandlers, ClipLengthInSecondsAndSilentFailures)
{
    const MethodResult clip = call(QStringLiteral("kavarin/sound"), QStringLiteral("speak"), path(QStringLiteral(HOST_TEST_DATA "/clip_3500ms.mp3")));
    ASSERT_EQ(clip.kind, MethodResult::Kind::value);
    // The decoder estimates an MP3's length from its bit rate: close, not exact.
    EXPECT_NEAR(clip.value.toDouble(), 3.5, 0.15);

    // A file that can't be played is answered with a length of 0, not with an error or an empty
    // reply, so the caller still gets a number.
    const MethodResult missing = call(QStringLiteral("kavarin/sound"), QStringLiteral("speak"), path(QStringLiteral("/nonexistent/tts_x.mp3")));
    ASSERT_EQ(missing.kind, MethodResult::Kind::value);
    EXPECT_EQ(missing.value.toDouble(), 0.0);

    // Effects and background music have no length to report: they answer with no value whether the
    // file exists or not.
    for (const QString& method : {QStringLiteral("playStone"), QStringLiteral("startBgm")}) {
        EXPECT_EQ(call(QStringLiteral("kavarin/sound"), method, path(QStringLiteral("/nonexistent/a.wav"))).kind, MethodResult::Kind::none);
    }
    EXPECT_EQ(call(QStringLiteral("kavarin/sound"), QStringLiteral("startBgm"), path(QStringLiteral(HOST_TEST_DATA "/clip_3500ms.mp3"))).kind, MethodResult::Kind::none);
    EXPECT_EQ(call(QStringLiteral("kavarin/sound"), QStringLiteral("stopBgm")).kind, MethodResult::Kind::none);
    EXPECT_EQ(call(QStringLiteral("kavarin/sound"), QStringLiteral("stopSpeak")).kind, MethodResult::Kind::none);
    // An unknown method must come back as notImplemented, which differs from the empty reply of a
    // known one.
    EXPECT_EQ(call(QStringLiteral("kavarin/sound"), QStringLiteral("vibrate")).kind, MethodResult::Kind::notImplemented);
    EXPECT_EQ(call(QStringLiteral("kavarin/file"), QStringLiteral("pickFolder")).kind, MethodResult::Kind::notImplemented);
}

// Stopping must work when no player has been started yet, and a shutdown must not be final: the
// clip asked for afterwards still reports its length.
TEST_F(LinuxHandlers, StopsAndTeardownBeforeAnythingPlayedThenAClipStillPlays)
{
    EXPECT_EQ(call(QStringLiteral("kavarin/sound"), QStringLiteral("stopBgm")).kind, MethodResult::Kind::none);
    EXPECT_EQ(call(QStringLiteral("kavarin/sound"), QStringLiteral("stopSpeak")).kind, MethodResult::Kind::none);
    sound.shutdown();
    const MethodResult clip = call(QStringLiteral("kavarin/sound"), QStringLiteral("speak"), path(QStringLiteral(HOST_TEST_DATA "/clip_3500ms.mp3")));
    ASSERT_EQ(clip.kind, MethodResult::Kind::value);
    EXPECT_NEAR(clip.value.toDouble(), 3.5, 0.15);
}

TEST_F(LinuxHandlers, SecondClipAnswersTheFirstAndLocalVoiceAlwaysAnswers)
{
    platform::MethodChannel c(QStringLiteral("kavarin/sound"), &messenger);
    std::optional<MethodResult> first;
    // The captures live in the lambda object and not in the coroutine, so the lambda has to be a
    // named variable that outlasts the call.
    auto speakFirst = [&]() -> QCoro::Task<> { first = co_await c.call(QStringLiteral("speak"), path(QStringLiteral(HOST_TEST_DATA "/clip_3500ms.mp3"))); };
    // The coroutine runs at once up to its co_await, so the first clip has been requested before
    // the second. By the time the second is answered, the first must have its reply too.
    auto waiting = speakFirst();
    const MethodResult second = call(QStringLiteral("kavarin/sound"), QStringLiteral("speak"), path(QStringLiteral(HOST_TEST_DATA "/clip_3500ms.mp3")));
    ASSERT_TRUE(first);
    EXPECT_EQ(second.kind, MethodResult::Kind::value);

    // Whatever voice this machine has (none, or one without a sound device), the call ends.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(call(QStringLiteral("kavarin/sound"), QStringLiteral("sayText"), {{QStringLiteral("text"), QStringLiteral("你好")}, {QStringLiteral("rate"), 0.6}}).kind,
              MethodResult::Kind::none);
    // An empty text has nothing to speak but is still answered. The time limit below covers both
    // calls together.
    EXPECT_EQ(call(QStringLiteral("kavarin/sound"), QStringLiteral("sayText"), {{QStringLiteral("text"), QString()}}).kind, MethodResult::Kind::none);
    EXPECT_LT(clock.elapsed(), 30000);
}

TEST_F(LinuxHandlers, SaveDialogFillsTheNameFiltersAndSuffixAndAsksBeforeOverwriting)
{
    QTemporaryDir dir;
    QFile existing(dir.filePath(QStringLiteral("x.sgf")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // Choosing a file must not move the process's working directory, which relative paths depend
    // on; it is compared again at the end.
    const QString before = QDir::currentPath();

    platform::MethodChannel c(QStringLiteral("kavarin/file"), &messenger);
    std::optional<MethodResult> answer;
    // The arguments are taken by value, so the coroutine keeps its own copy; a reference to the
    // caller's temporary map would dangle once the coroutine is suspended.
    auto ask = [&](QVariantMap args) -> QCoro::Task<> { answer = co_await c.call(QStringLiteral("saveDialog"), std::move(args)); };

    auto running = ask({{QStringLiteral("name"), QStringLiteral("对局_20240501_1230.sgf")}});
    QFileDialog* dialog = openDialogWindow();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), &owner);
    QStringList types;
    // Qt's own dialog widget has children with these object names. If the combo box is not found,
    // the list of types stays empty and the comparison below fails.
    if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < combo->count(); ++i)
            types << combo->itemText(i);
    EXPECT_EQ(types, (QStringList{QStringLiteral("SGF 棋谱 (*.sgf)"), QStringLiteral("所有文件 (*.*)")}));
    EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("SGF 棋谱 (*.sgf)"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("对局_20240501_1230.sgf"));

    // "x" over an existing "x.sgf": asked first; answering no keeps the dialog open.
    dialog->setDirectory(dir.path());
    dialog->selectFile(QStringLiteral("x"));
    // Has to be armed before accept(), which does not return until the question is answered.
    const auto asked = answerNextQuestion(QMessageBox::No);
    // accept() is protected in QFileDialog, so it is invoked by name. In the same thread this is a
    // direct call: when it returns, the box has been closed and its text stored.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_TRUE(asked->contains(QStringLiteral("x.sgf")));
    EXPECT_FALSE(answer);
    EXPECT_TRUE(dialog->isVisible());

    // There is no "abc.sgf" in the folder, so nothing is asked and the dialog closes. The path in
    // the answer has the suffix that was not typed.
    dialog->selectFile(QStringLiteral("abc"));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
    EXPECT_EQ(answer->value.toString(), dir.filePath(QStringLiteral("abc.sgf")));
    EXPECT_EQ(QDir::currentPath(), before);
}

// Uses one channel for two dialogs in turn: the first is cancelled and gives no value, the second
// refuses a missing file and then returns a path whose folder and file names are both Chinese.
TEST_F(LinuxHandlers, OpenDialogCancelledOrPickingAChineseName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("棋谱")));
    const QString file = dir.filePath(QStringLiteral("棋谱/测试.sgf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    platform::MethodChannel c(QStringLiteral("kavarin/file"), &messenger);
    std::optional<MethodResult> answer;
    auto ask = [&]() -> QCoro::Task<> { answer = co_await c.call(QStringLiteral("openDialog")); };

    auto cancelled = ask();
    QFileDialog* dialog = openDialogWindow();
    ASSERT_TRUE(dialog);
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
    EXPECT_EQ(answer->kind, MethodResult::Kind::none);

    // Without this the wait at the end would be satisfied by the cancelled dialog's answer.
    answer.reset();
    auto picked = ask();
    dialog = openDialogWindow();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(dir.filePath(QStringLiteral("棋谱")));
    dialog->selectFile(QStringLiteral("不存在.sgf"));
    // Here the box is a notice with an OK button. The dialog must stay open after it, so that
    // another name can be chosen in the same call.
    const auto refused = answerNextQuestion(QMessageBox::Ok);
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_FALSE(refused->isEmpty());
    EXPECT_TRUE(dialog->isVisible()) << "a file that does not exist is refused";
    dialog->selectFile(QStringLiteral("测试.sgf"));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
    EXPECT_EQ(answer->value.toString(), file);
    EXPECT_EQ(answer->value.toString().toUtf8(), file.toUtf8());
}

// A dialog opens in the home folder, never where the program was started; after a file was
// chosen, in that file's folder. "所有文件" lists a file without an extension too.
TEST_F(LinuxHandlers, DialogsStartAtHomeThenWhereTheLastFileWasAndListEveryFile)
{
    QTemporaryDir home, games;
    // HOME points at an empty temporary folder. The assertion below makes sure it is not the
    // current folder, or the test could not tell which of the two the dialog started in.
    const kavarin::testing::ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    touch(games.filePath(QStringLiteral("对局.sgf")));
    touch(games.filePath(QStringLiteral("README")));
    ASSERT_NE(QDir::currentPath(), home.path());

    platform::MethodChannel c(QStringLiteral("kavarin/file"), &messenger);
    std::optional<MethodResult> answer;
    auto open = [&]() -> QCoro::Task<> { answer = co_await c.call(QStringLiteral("openDialog")); };
    const QVariantMap saveArgs{{QStringLiteral("name"), QStringLiteral("新局.sgf")}};
    auto save = [&]() -> QCoro::Task<> { answer = co_await c.call(QStringLiteral("saveDialog"), saveArgs); };

    auto first = open();
    QFileDialog* dialog = openDialogWindow();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(home.path()).absolutePath());
    dialog->setDirectory(games.path());
    // The file system model reads a folder in the background, so its names appear some time after
    // setDirectory(). Waiting for the SGF file first makes the next check meaningful: README is
    // missing because of the filter, not because the list is still empty.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listedNames(dialog).contains(QStringLiteral("对局.sgf")); }, 60000));
    EXPECT_FALSE(listedNames(dialog).contains(QStringLiteral("README"))) << "the SGF filter shows SGF files";
    // Index 1 is the filter for all files. value() gives an empty string if the list is shorter,
    // where indexing would be out of range.
    dialog->selectNameFilter(dialog->nameFilters().value(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listedNames(dialog).contains(QStringLiteral("README")); }, 60000))
        << "listed: " << listedNames(dialog).join(QLatin1Char(' ')).toStdString();
    // The pictures are for looking at; whether they could be saved is not checked.
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/kavarin-icons"));
    dialog->grab().save(QDir::tempPath() + QStringLiteral("/kavarin-icons/open_dialog_all_files.png"));
    // Typed: the name field has the focus, which selectFile() leaves alone.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("对局.sgf"));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
    EXPECT_EQ(answer->value.toString(), games.filePath(QStringLiteral("对局.sgf")));

    // The next dialog, of either kind, opens where that file was; a cancel changes nothing.
    for (int round = 0; round < 2; ++round) {
        // Cleared in each round, since the wait below would otherwise see the previous answer and
        // return before this dialog has closed.
        answer.reset();
        // The save dialog comes first and is cancelled, so the open dialog in the second round
        // also shows that a cancel leaves the remembered folder alone.
        auto next = round == 0 ? save() : open();
        dialog = openDialogWindow();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(games.path()).absolutePath()) << round;
        dialog->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
    }

    // A file without an extension is opened by typing its name (no ".sgf" is added), and
    // the detail view's columns show their headings whole.
    answer.reset();
    auto typed = open();
    dialog = openDialogWindow();
    ASSERT_TRUE(dialog);
    dialog->selectNameFilter(dialog->nameFilters().value(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listedNames(dialog).contains(QStringLiteral("README")); }, 60000));
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    // A section narrower than its size hint would cut its heading short, so each column must be at
    // least that wide.
    for (int column = 0; column < tree->header()->count(); ++column)
        EXPECT_GE(tree->header()->sectionSize(column), tree->header()->sectionSizeHint(column)) << "column " << column;
    dialog->grab().save(QDir::tempPath() + QStringLiteral("/kavarin-icons/open_dialog_columns.png"));
    // With the filter for all files selected, the typed name has to come back unchanged, as the
    // path of the existing file.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("README"));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 60000));
    EXPECT_EQ(answer->value.toString(), games.filePath(QStringLiteral("README")));
}
