// Every dialog that sends a request, against a backend that hangs, trickles or fails: its
// wait shows, Escape, × or 取消 leaves it at once, the backend sees the connection closed,
// and what the user typed is there again when the dialog opens anew (secrets aside).

#include "records_test_support.h"

#include "ui/account/bind_account_dialog.h"
#include "ui/account/change_password_dialog.h"
#include "ui/account/profile_dialog.h"
#include "ui/records/feedback_dialog.h"
#include "ui/records/game_history_dialog.h"
#include "ui/records/game_share_dialog.h"
#include "ui/records/rich_text_editor.h"
#include "ui/widgets/wait_card.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>

#include <functional>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

enum class Backend { hang, trickle, failure };

const char* nameOf(Backend mode)
{
    switch (mode) {
    case Backend::hang: return "hang";
    case Backend::trickle: return "trickle";
    case Backend::failure: return "failure";
    }
    return "";
}

// A reply for the endpoint under test: none at all, one byte every 100 ms for far longer
// than any test, or a refusal at once.
LoopbackReply replyOf(Backend mode)
{
    switch (mode) {
    case Backend::hang: return LoopbackReply::silent();
    case Backend::trickle: return tricklingReply();
    case Backend::failure: return refusalReply();
    }
    return {};
}

QImage pictureImage()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(0xFF3080C0));
    return image;
}

GameRecordSummary sharedRecord()
{
    return GameRecordSummary::fromJson(QJsonObject{{"id", 1}, {"boardSize", 19}, {"visibility", "private"},
                                                   {"createdAt", "2026-12-01T10:00:00"}, {"sgf", "(;SZ[19])"}});
}

class LeavingAWaitTest : public RecordsDialogTest {
protected:
    void SetUp() override
    {
        RecordsDialogTest::SetUp();
        clearFeedbackDraftForTesting();
    }
    void TearDown() override
    {
        clearFeedbackDraftForTesting();
        RecordsDialogTest::TearDown();
    }

    AppDialog* top() const
    {
        const std::vector<AppDialog*> open = openDialogs(root);
        return open.empty() ? nullptr : open.back();
    }
    // Opens a dialog through its show function and gives the one now on top.
    template <typename T>
    AppDialog* opened(QCoro::Task<T> show)
    {
        kept.push_back(await(std::move(show)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return top() != nullptr; }, 30000));
        return top();
    }
    // The answers' slots, alive until the test ends.
    std::vector<std::shared_ptr<void>> kept;
};

}  // namespace

namespace {

// One dialog at work: how it is opened, filled in and set going, and how its wait shows.
struct Row {
    const char* name;
    const char* method;
    QByteArray path;
    bool signedIn;
    std::function<AppDialog*()> open;
    std::function<void(AppDialog*)> fill;  // types what the user would
    std::function<void(AppDialog*)> start;
    std::function<bool(AppDialog*)> waiting;  // the dialog shows its wait
    // What was typed, read back from a dialog opened anew; null: the dialog keeps no draft.
    std::function<QString(AppDialog*)> typedAgain;
    QString typed;
    // Left by this button (× "dialogClose", 取消) rather than by Escape.
    const char* leaveBy = nullptr;
};

bool busyButton(AppDialog* dialog, const char* name)
{
    auto* button = dialog->findChild<BusyButton*>(QString::fromLatin1(name));
    return button && button->isBusy();
}

void typeInto(AppDialog* dialog, const char* name, const QString& text)
{
    dialog->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
}

void press(AppDialog* dialog, const char* name)
{
    QTest::mouseClick(dialog->findChild<QAbstractButton*>(QString::fromLatin1(name)), Qt::LeftButton);
}

}  // namespace

TEST_F(LeavingAWaitTest, EveryWaitShowsAndIsLeftAtOnceAbortingItsRequest)
{
    const QString feedbackText = QStringLiteral("棋盘右下角的子点不上");
    const auto openFeedback = [this]() {
        return opened([]() -> QCoro::Task<bool> {
            co_await showFeedbackDialog();
            co_return true;
        }());
    };
    const std::vector<Row> rows = {
        {"sign-in", "POST", "/api/kavarin/c/auth/login", false,
         [this]() { return opened(showLoginDialog(nullptr)); },
         [](AppDialog* d) {
             typeInto(d, "loginAccount", QStringLiteral("13800000000"));
             typeInto(d, "loginPassword", QStringLiteral("secret1"));
         },
         [](AppDialog* d) { press(d, "loginSubmit"); }, [](AppDialog* d) { return busyButton(d, "loginSubmit"); },
         [](AppDialog* d) {
             return d->findChild<QLineEdit*>(QStringLiteral("loginAccount"))->text() + u'|' +
                    d->findChild<QLineEdit*>(QStringLiteral("loginPassword"))->text();
         },
         QStringLiteral("13800000000|")},
        {"bind", "POST", "/api/kavarin/c/auth/bind-account", true,
         [this]() { return opened(showBindAccountDialog(nullptr)); },
         [](AppDialog* d) {
             typeInto(d, "bindAccount", QStringLiteral("a@b.cn"));
             typeInto(d, "bindCode", QStringLiteral("123456"));
         },
         [](AppDialog* d) { press(d, "bindSubmit"); }, [](AppDialog* d) { return busyButton(d, "bindSubmit"); },
         [](AppDialog* d) { return d->findChild<QLineEdit*>(QStringLiteral("bindAccount"))->text(); },
         QStringLiteral("a@b.cn"), "dialogClose"},
        {"password", "POST", "/api/kavarin/c/auth/change-password", true,
         [this]() { return opened(showChangePasswordDialog()); },
         [](AppDialog* d) {
             if (d->findChild<QLineEdit*>(QStringLiteral("oldPassword")))
                 typeInto(d, "oldPassword", QStringLiteral("old-one"));
             typeInto(d, "newPassword", QStringLiteral("new-one"));
             typeInto(d, "confirmPassword", QStringLiteral("new-one"));
         },
         [](AppDialog* d) { press(d, "changePasswordSubmit"); },
         [](AppDialog* d) { return busyButton(d, "changePasswordSubmit"); }, {}, {}},
        {"feedback", "POST", "/api/kavarin/feedback", false,
         openFeedback,
         [feedbackText](AppDialog* d) {
             d->findChild<RichTextEditor*>(QStringLiteral("feedbackEditor"))->setPlainText(feedbackText);
             typeInto(d, "feedbackContact", QStringLiteral("qq 10001"));
         },
         [](AppDialog* d) { press(d, "feedbackSubmit"); }, [](AppDialog* d) { return busyButton(d, "feedbackSubmit"); },
         [](AppDialog* d) {
             return d->findChild<RichTextEditor*>(QStringLiteral("feedbackEditor"))->toPlainText() + u'|' +
                    d->findChild<QLineEdit*>(QStringLiteral("feedbackContact"))->text();
         },
         feedbackText + QStringLiteral("|qq 10001"), "feedbackCancel"},
        {"image upload", "POST", "/api/kavarin/feedback/image", false,
         openFeedback,
         [feedbackText](AppDialog* d) {
             d->findChild<RichTextEditor*>(QStringLiteral("feedbackEditor"))->setPlainText(feedbackText);
         },
         [](AppDialog* d) {
             auto* mime = new QMimeData;
             mime->setImageData(pictureImage());
             QGuiApplication::clipboard()->setMimeData(mime);
             auto* editor = d->findChild<RichTextEditor*>(QStringLiteral("feedbackEditor"));
             QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
         },
         [](AppDialog* d) { return qobject_cast<FeedbackDialog*>(d)->isUploading(); },
         [](AppDialog* d) { return d->findChild<RichTextEditor*>(QStringLiteral("feedbackEditor"))->toPlainText(); },
         feedbackText},
        {"profile", "POST", "/api/kavarin/c/auth/profile", true,
         [this]() { return opened(showProfileDialog(root)); },
         [](AppDialog* d) { typeInto(d, "profileNickname", QStringLiteral("新名字")); },
         [](AppDialog* d) { press(d, "profileSave"); }, [](AppDialog* d) { return busyButton(d, "profileSave"); }, {}, {}},
        {"share", "POST", "/api/kavarin/c/games/1/visibility", true,
         [this]() { return opened(showGameShareDialog(root, sharedRecord())); }, [](AppDialog*) {},
         [](AppDialog* d) { press(d, "shareSwitch"); },
         [](AppDialog* d) { return qobject_cast<GameShareDialog*>(d)->isBusy(); }, {}, {}},
    };

    for (const Row& row : rows) {
        for (const Backend mode : {Backend::hang, Backend::trickle, Backend::failure}) {
            SCOPED_TRACE(std::string(row.name) + " / " + nameOf(mode));
            if (row.signedIn && !AuthService::instance().isLoggedIn())
                signIn(R"({"nickname":"小明","phone":"13800000000","hasPassword":true})");
            if (!row.signedIn && AuthService::instance().isLoggedIn())
                runTask(AuthService::instance().logout());
            backend.on("GET", "/api/kavarin/c/auth/identities", LoopbackReply::ok("[]"));
            backend.replace(row.method, row.path, replyOf(mode));

            AppDialog* dialog = row.open();
            ASSERT_NE(dialog, nullptr);
            const QPointer<AppDialog> guard(dialog);
            row.fill(dialog);
            const std::size_t before = backend.requestsTo(row.path).size();
            const std::size_t index = backend.requests().size();
            row.start(dialog);
            ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requestsTo(row.path).size() == before + 1; }, 30000));
            const std::size_t sent = [&] {
                for (std::size_t i = index; i < backend.requests().size(); ++i)
                    if (backend.requests()[i].path == row.path)
                        return i;
                return index;
            }();

            if (mode == Backend::failure) {
                // The refusal comes at once: the dialog is usable again, and still leaves.
                ASSERT_TRUE(QTest::qWaitFor([&] { return guard && !row.waiting(guard); }, 30000));
            } else {
                EXPECT_TRUE(row.waiting(dialog)) << "the wait shows as soon as the request goes";
            }
            if (row.leaveBy)
                press(dialog, row.leaveBy);
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
            // At once: the key's own handling ends the dialog, before any later turn.
            EXPECT_TRUE(!guard || !guard->isOpen()) << "left at once";
            if (mode != Backend::failure)
                EXPECT_TRUE(backend.waitForClosedByClient(sent)) << "the request is aborted";
            drainEvents();
            ASSERT_EQ(top(), nullptr);

            if (row.typedAgain) {
                AppDialog* again = row.open();
                ASSERT_NE(again, nullptr);
                EXPECT_EQ(row.typedAgain(again), row.typed) << "what was typed is kept";
                again->reject();
                drainEvents();
            }
        }
    }
    if (AuthService::instance().isLoggedIn())
        EXPECT_EQ(AuthService::instance().token(), QStringLiteral("tok-7"));
}

// A sign-in left while its reply is on its way signs in nobody, even when the reply then
// arrives; a QR-less sign-in that succeeded reaches the caller however the dialog closes.
TEST_F(LeavingAWaitTest, ASignInLeftOnItsWaySignsInNobodyAndOneDoneReachesTheCaller)
{
    LoopbackReply late = LoopbackReply::ok(R"({"token":"late","userId":5,"nickname":"迟到"})");
    late.delay = 300ms;
    backend.on("POST", "/api/kavarin/c/auth/login", late);
    std::optional<bool>& left = start(showLoginDialog(nullptr));
    auto* dialog = topDialog<LoginDialog>();
    ASSERT_NE(dialog, nullptr);
    type(dialog, "loginAccount", QStringLiteral("u"));
    type(dialog, "loginPassword", QStringLiteral("pw"));
    click(dialog, "loginSubmit");
    ASSERT_TRUE(backend.waitForRequests(backend.requests().size() + 1));
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.has_value(); }, 30000));
    EXPECT_FALSE(*left);
    std::size_t loginAt = 0;
    for (std::size_t i = 0; i < backend.requests().size(); ++i)
        loginAt = backend.requests()[i].path == "/api/kavarin/c/auth/login" ? i : loginAt;
    EXPECT_TRUE(backend.waitForClosedByClient(loginAt));
    EXPECT_FALSE(AuthService::instance().isLoggedIn()) << "nobody is signed in";

    // Signed in, then left while the profile is read: the caller learns of the sign-in.
    backend.replace("POST", "/api/kavarin/c/auth/login", LoopbackReply::ok(R"({"token":"t2","userId":6,"nickname":"小红"})"));
    backend.replace("GET", "/api/kavarin/c/auth/me", LoopbackReply::silent());
    std::optional<bool>& done = start(showLoginDialog(nullptr));
    dialog = topDialog<LoginDialog>();
    ASSERT_NE(dialog, nullptr);
    type(dialog, "loginAccount", QStringLiteral("u"));
    type(dialog, "loginPassword", QStringLiteral("pw"));
    click(dialog, "loginSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo("/api/kavarin/c/auth/me") > 0; }, 30000));
    ASSERT_TRUE(AuthService::instance().isLoggedIn());
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 30000));
    EXPECT_TRUE(*done) << "the sign-in reaches its caller";
    EXPECT_EQ(toastText(), QStringLiteral("欢迎，小红"));
}

// Opening a cloud record from the history shows its wait, which can be left.
TEST_F(LeavingAWaitTest, OpeningACloudRecordShowsItsWait)
{
    signInAndReset();
    dialogIntervals().waitShown = 20ms;
    const QByteArray list = R"({"content":[{"id":1,"boardSize":19,"createdAt":"2026-12-01T10:00:00"}],"totalPages":1,"pageNumber":0})";
    backend.on("GET", "/api/kavarin/c/games", LoopbackReply::ok(list));
    backend.on("GET", "/api/kavarin/c/games/1", LoopbackReply::silent());
    const auto picked = await(showGameHistoryDialog(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() && top()->findChild<QWidget*>(QStringLiteral("historyTile")); }, 30000));
    AppDialog* history = top();
    QTest::mouseClick(history->findChild<QWidget*>(QStringLiteral("historyTile")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<WaitCard*>(top()) != nullptr; }, 30000)) << "the wait shows";
    shoot(QStringLiteral("history-opening"));
    QTest::keyClick(top(), Qt::Key_Escape);
    EXPECT_TRUE(backend.waitForClosedByClient(backend.requests().size() - 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() == history; }, 30000)) << "back in the history";
    history->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked->has_value(); }, 30000));
}

// A note edited while shared goes out as the dialog closes; closing again while it is on
// its way leaves at once, aborts it, and says that the note may or may not have been saved
// (the server may have taken it before the abort).
TEST_F(LeavingAWaitTest, AShareNoteLeftOnItsWaySaysItsOutcomeIsNotKnown)
{
    signInAndReset();
    QJsonObject shared{{"id", 1}, {"boardSize", 19}, {"visibility", "public"}, {"shareToken", "tk"},
                       {"createdAt", "2026-12-01T10:00:00"}};
    backend.on("POST", "/api/kavarin/c/games/1/visibility", LoopbackReply::silent());
    const auto changed = await(showGameShareDialog(root, GameRecordSummary::fromJson(shared)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<GameShareDialog*>(top()) != nullptr; }, 30000));
    auto* share = qobject_cast<GameShareDialog*>(top());
    share->findChild<QPlainTextEdit*>(QStringLiteral("shareNote"))->setPlainText(QStringLiteral("中盘的转换"));
    QTest::keyClick(share, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo("/api/kavarin/c/games/1/visibility") == 1; }, 30000));
    ASSERT_TRUE(share->isBusy());
    std::size_t at = 0;
    for (std::size_t i = 0; i < backend.requests().size(); ++i)
        at = backend.requests()[i].path == "/api/kavarin/c/games/1/visibility" ? i : at;
    QTest::keyClick(share, Qt::Key_Escape);
    EXPECT_FALSE(share->isOpen()) << "left at once";
    EXPECT_EQ(toastText(), QStringLiteral("备注可能已保存，也可能没有：重新打开分享即可查看"));
    EXPECT_TRUE(backend.waitForClosedByClient(at));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed->has_value(); }, 30000));
    EXPECT_EQ(**changed, true) << "the list reads the records again: the change may have been made";
}

// While a change is on its way the note shows what went with it: it cannot be edited then,
// so that what the user is told on leaving (the note may have been saved) is of the note
// they see.
TEST_F(LeavingAWaitTest, TheNoteOnItsWayIsTheNoteShown)
{
    signInAndReset();
    QJsonObject shared{{"id", 1}, {"boardSize", 19}, {"visibility", "public"}, {"shareToken", "tk"},
                       {"note", "开局"}, {"createdAt", "2026-12-01T10:00:00"}};
    backend.on("POST", "/api/kavarin/c/games/1/visibility", LoopbackReply::silent());
    const auto changed = await(showGameShareDialog(root, GameRecordSummary::fromJson(shared)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<GameShareDialog*>(top()) != nullptr; }, 30000));
    auto* share = qobject_cast<GameShareDialog*>(top());
    auto* note = share->findChild<QPlainTextEdit*>(QStringLiteral("shareNote"));
    // Sharing turned off, the note as it was going with it.
    QTest::mouseClick(share->findChild<QAbstractButton*>(QStringLiteral("shareSwitch")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo("/api/kavarin/c/games/1/visibility") == 1; }, 30000));
    ASSERT_TRUE(share->isBusy());
    note->setFocus();
    note->moveCursor(QTextCursor::End);
    QTest::keyClicks(note, QStringLiteral("x"));
    EXPECT_EQ(note->toPlainText(), QStringLiteral("开局")) << "what was sent is what is shown";
    EXPECT_TRUE(note->hasFocus()) << "the focus stays where it was";
    QTest::keyClick(share, Qt::Key_Escape);
    EXPECT_FALSE(share->isOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed->has_value(); }, 30000));
}
