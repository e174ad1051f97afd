// Every dialog of the registry, left every way at every moment of its work: the table is
// made from the program's own list (registeredDialogs(), every dialog class with the
// requests it waits for), and fails when a dialog or a request has no way here to drive it.
//
// For each dialog × each way out (Escape, its ×, its own 取消, a tap outside, the window
// closed) × each moment (idle; each request hanging, trickling, refused, answered after
// the leave): the dialog is gone within the key press, its request is aborted (the server
// sees the connection closed), a reply after the leave changes nothing the user did not
// see done (no sign-in, no save, no binding), and the user is told what became of a change
// on its way: done, or not known.

#include "records_test_support.h"
#include "support/recording_messenger.h"

#include "appshell/sound_service.h"
#include "backend/account_scope.h"
#include "backend/feedback_service.h"
#include "backend/notice_service.h"
#include "controller/game_controller.h"
#include "ui/account/avatar_crop_dialog.h"
#include "ui/account/bind_account_dialog.h"
#include "ui/account/birthday_picker.h"
#include "ui/account/change_password_dialog.h"
#include "ui/account/delete_account_dialog.h"
#include "ui/account/notice_center_dialog.h"
#include "ui/account/profile_dialog.h"
#include "ui/coach/auto_speak_question.h"
#include "ui/game/about_dialog.h"
#include "ui/game/control_cards.h"
#include "ui/game/game_settings_dialog.h"
#include "ui/game/judge_dialog.h"
#include "ui/game/result_dialog.h"
#include "ui/game/setup_done_dialog.h"
#include "ui/game/sound_settings_dialog.h"
#include "ui/game/update_dialog.h"
#include "ui/game/whats_new_dialog.h"
#include "ui/records/confirm_dialog.h"
#include "ui/records/feedback_dialog.h"
#include "ui/records/game_history_dialog.h"
#include "ui/records/game_share_dialog.h"
#include "ui/records/growth_report_dialog.h"
#include "ui/records/rich_text_editor.h"
#include "ui/widgets/dialog_registry.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/wait_card.h"
#include "voice/tts_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTabBar>

#include <functional>
#include <map>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

// A row without a request runs idle alone. A row with a request runs hang, trickle, failure and
// lateSuccess, and storingLogin is added for the password login only, since that is the moment its
// reply has come and the token is still being written.
enum class Moment { idle, hang, trickle, failure, lateSuccess, storingLogin };
// Escape and the window's end are tried on every dialog; the other three are dropped for a dialog
// that does not offer them when it is first left (see waysOutOf).
enum class Way { escape, closeMark, cancel, outside, windowClosed };

// Used for the trace that names a failing pass. The switch has no default, so a compiler that
// checks enum switches can point out a new moment with no name here.
const char* nameOf(Moment moment)
{
    switch (moment) {
    case Moment::idle: return "idle";
    case Moment::hang: return "hanging";
    case Moment::trickle: return "trickling";
    case Moment::failure: return "refused";
    case Moment::lateSuccess: return "answered after the leave";
    case Moment::storingLogin: return "its login being stored";
    }
    return "";
}

const char* nameOf(Way way)
{
    switch (way) {
    case Way::escape: return "Escape";
    case Way::closeMark: return "×";
    case Way::cancel: return "取消";
    case Way::outside: return "a tap outside";
    case Way::windowClosed: return "the window closed";
    }
    return "";
}

// True while the request is still without its full reply when the dialog is left. A refusal may
// already have been handled by then, and in storingLogin the login was answered, so neither leaves
// an open request whose closing the server could see.
bool inFlight(Moment moment)
{
    return moment == Moment::hang || moment == Moment::trickle || moment == Moment::lateSuccess;
}

// Declared ahead because the drivers below take the fixture as a parameter, while the fixture in
// turn returns a map of drivers.
class LeavingEveryDialogTest;

// How the table reaches one request of a dialog.
struct RequestDriver {
    // Compared byte for byte with what the server received, so it has to be the concrete path:
    // "/api/kavarin/c/games/1" here, where the registry says "/api/kavarin/c/games/{id}".
    QByteArray path;  // as sent, the braces filled in
    // Replies scripted before the dialog opens (what it must have read to get there).
    std::function<void(LeavingEveryDialogTest&)> script = {};
    // Brings the opened dialog to where it sends the request (nothing for a load on opening).
    std::function<void(LeavingEveryDialogTest&, AppDialog*)> start = {};
    // The data of the success that comes after the leave.
    QByteArray lateData = "{}";
    // After such a late success: nothing the user did not see done. Null: nothing to look at.
    std::function<bool()> unchanged = {};
    // What the user hears when leaving while it is on its way; none: nothing in particular.
    std::optional<QString> told = {};
    // The dialog's answer to its opener after such a leave (a sign-in that stands: true).
    bool answerAfterLeave = false;
};

// How the table opens one dialog class and reaches each of its requests.
struct DialogDriver {
    // Has to return the dialog of the row itself, as the test compares its class name, and has to
    // leave the fixture's answer pointing at the slot of this opening; show() does both for most
    // dialogs.
    std::function<AppDialog*(LeavingEveryDialogTest&)> open;
    // The bytes serve twice: as the reply of GET /auth/me and as the profile given to signIn.
    std::optional<QByteArray> signedInAs = std::nullopt;  // the "me" of the account, none: signed out
    // The object name of the button, looked up with findChild. Null means the dialog is never left
    // by Way::cancel.
    const char* cancel = nullptr;                         // its own leave button beside the ×
    // The key keeps the braces, such as "DELETE /api/kavarin/c/games/{id}", because keyOf builds
    // it from the registry's entry; the concrete path is in the driver's own field.
    std::map<QByteArray, RequestDriver> requests = {};    // by "METHOD path" as registered
    // What the opener should hear when the dialog is left with nothing on its way. It is false
    // unless closing the dialog counts as finishing it.
    bool answerWhenLeftIdle = false;
    // Its answer is what became of its work however it ended, its window's end included
    // (the sign-in: a login that stands is the opener's).
    bool answersByOutcome = false;
};

// One row of the table: a dialog at one moment (idle, or one of its requests).
struct Row {
    // The bare class name, without "kavarin::"; it is the key into drivers(), and the test puts
    // the namespace back when it checks the opened dialog.
    QString dialog;
    std::optional<DialogRequest> request;
    // GoogleTest accepts only letters, digits and underscores in a parameter name, so everything
    // else in the path becomes an underscore. POST /api/kavarin/c/auth/login of LoginDialog gives
    // "LoginDialog_POSTc_auth_login", and a "{id}" at the end of a path gives "_id_".
    std::string name() const
    {
        std::string text = dialog.toStdString() + (request ? "_" + request->method.toStdString() : std::string("_idle"));
        if (request) {
            // The common prefix of 13 characters is cut off. The cast matters because isalnum is
            // undefined for a negative char.
            for (const char c : request->path.mid(QByteArray("/api/kavarin/").size()))
                text += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return text;
    }
};

// The row's name in a failure, not its bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name();
}

// One idle row for each registered dialog and one more for each of its requests, so a dialog with
// two requests gives three rows. A dialog newly added to the registry gets its rows here by itself
// and then fails in the test until drivers() knows it.
std::vector<Row> tableRows()
{
    std::vector<Row> rows;
    for (const RegisteredDialog& dialog : registeredDialogs()) {
        rows.push_back({dialog.className, std::nullopt});
        for (const DialogRequest& request : dialog.requests)
            rows.push_back({dialog.className, request});
    }
    return rows;
}

// None at all; one byte every 100 ms for far longer than any test; a refusal at once; a
// success that comes a moment after the request.
LoopbackReply replyOf(Moment moment, const QByteArray& lateData)
{
    switch (moment) {
    case Moment::hang: return LoopbackReply::silent();
    case Moment::trickle: return tricklingReply();
    case Moment::failure: return refusalReply();
    case Moment::lateSuccess: {
        LoopbackReply late = LoopbackReply::ok(lateData);
        // The pause leaves time for the dialog to be left between the arrival of the request and
        // its reply; without it the success could be handled while the dialog is still open.
        late.delay = 400ms;
        return late;
    }
    // The test does not ask for a reply at these two moments: an idle row has no request, and
    // storing a login needs the ordinary success of scriptDefaults().
    case Moment::idle:
    case Moment::storingLogin: break;
    }
    return LoopbackReply::ok(lateData);
}

// Shown just before each leave. The toast is compared afterwards, so words left over from an
// earlier step cannot pass for the ones this leave should have brought.
const QString kMarker = QStringLiteral("（测试：此前的提示）");

// Holds what the dialogs need to live (controller, sound, speech, feedback) and the tools the
// drivers use: scripting the server, opening, typing, pressing, leaving. The helpers are public
// because the drivers are lambdas and free functions outside the class's protected part. One
// fixture serves all passes of a row, so the test resets account and replies itself before each
// pass.
class LeavingEveryDialogTest : public RecordsDialogTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        RecordsDialogTest::SetUp();
        // Real intervals would make each pass wait: with these the QR poll follows its code
        // quickly and a wait card is there at once for awaitTop to find.
        dialogIntervals().qrPoll = 20ms;
        dialogIntervals().waitShown = 0ms;
        // The feedback dialog keeps unsent words as a draft, which would otherwise reach the next
        // test; hence the same call again in TearDown.
        clearFeedbackDraftForTesting();
        QApplication::setActiveWindow(root);
        controller = std::make_unique<GameController>();
        // Sound and speech keep a pointer to the recording messenger, a member of the fixture that
        // outlives both.
        sound = std::make_unique<SoundService>(&messenger);
        tts = std::make_unique<TtsService>(&messenger);
    }
    void TearDown() override
    {
        // Dialogs go first: the sound settings were given references to the sound and speech
        // services and the game settings one to the controller, so these must not be destroyed
        // under an open dialog.
        closeEverything();
        tts.reset();
        sound.reset();
        controller.reset();
        clearFeedbackDraftForTesting();
        RecordsDialogTest::TearDown();
    }

public:
    // What every endpoint answers unless a row says otherwise: at once, with success.
    void scriptDefaults()
    {
        // The j delimiter is needed because the SGF text ends in a parenthesis followed by a
        // quote, which would end a plain raw string. The whole list is set again before each pass,
        // so a hanging or refusing reply of the pass before does not carry over.
        const QByteArray record = R"j({"id":1,"boardSize":19,"visibility":"private","createdAt":"2026-12-01T10:00:00","sgf":"(;SZ[19])"})j";
        backend.replace("GET", "/api/kavarin/c/games", LoopbackReply::ok(R"({"content":[)" + record + R"(],"totalPages":1,"pageNumber":0})"));
        backend.replace("GET", "/api/kavarin/c/games/1", LoopbackReply::ok(record));
        backend.replace("DELETE", "/api/kavarin/c/games/1", LoopbackReply::ok());
        backend.replace("POST", "/api/kavarin/c/games/1/visibility", LoopbackReply::ok(R"({"shareToken":"tk"})"));
        backend.replace("GET", "/api/kavarin/c/games/stats", LoopbackReply::ok(R"({"total":0,"series":[]})"));
        backend.replace("GET", "/api/kavarin/c/notices", LoopbackReply::ok(R"({"rows":[]})"));
        backend.replace("GET", "/api/kavarin/c/support", LoopbackReply::ok(R"({"wechat":"kavarin"})"));
        // No linked identity by default. The unbinding row scripts one of its own, or the profile
        // would have nothing to unbind.
        backend.replace("GET", "/api/kavarin/c/auth/identities", LoopbackReply::ok("[]"));
        backend.replace("DELETE", "/api/kavarin/c/auth/identities/wechat", LoopbackReply::ok());
        backend.replace("POST", "/api/kavarin/c/auth/identities/qr", LoopbackReply::ok(R"({"state":"s-1","qrContent":"alipay://bind"})"));
        backend.replace("POST", "/api/kavarin/c/auth/qr", LoopbackReply::ok(R"({"state":"s-1","qrContent":"alipay://login"})"));
        // Pending keeps the poll going without an end, so no QR sign-in or binding completes by
        // itself while another request is being looked at.
        backend.replace("GET", "/api/kavarin/c/auth/qr/s-1", LoopbackReply::ok(R"({"status":"pending"})"));
        backend.replace("POST", "/api/kavarin/c/auth/login", LoopbackReply::ok(R"({"token":"t2","userId":6,"nickname":"小红"})"));
        backend.replace("POST", "/api/kavarin/c/auth/login-code", LoopbackReply::ok(R"({"token":"t2","userId":6,"nickname":"小红"})"));
        backend.replace("POST", "/api/kavarin/c/auth/register", LoopbackReply::ok(R"({"token":"t2","userId":6,"nickname":"小红"})"));
        backend.replace("POST", "/api/kavarin/c/auth/send-code", LoopbackReply::ok());
        backend.replace("POST", "/api/kavarin/c/auth/bind-account", LoopbackReply::ok(R"({"phone":"13900000001"})"));
        backend.replace("POST", "/api/kavarin/c/auth/change-password", LoopbackReply::ok());
        backend.replace("POST", "/api/kavarin/c/auth/delete-account", LoopbackReply::ok());
        backend.replace("POST", "/api/kavarin/c/auth/profile", LoopbackReply::ok());
        backend.replace("POST", "/api/kavarin/feedback", LoopbackReply::ok());
        backend.replace("POST", "/api/kavarin/feedback/image", LoopbackReply::ok(R"({"url":"/uploads/a.png"})"));
    }

    // A fresh account service for the row: signed in with that profile, or signed out; and
    // nothing of an earlier row in memory.
    void freshAccount(const std::optional<QByteArray>& me)
    {
        // Undoes the long delay of a storingLogin pass before anyone signs in again.
        vault->sealDelay = 0ms;
        // The service gets a new vault object built on the fixture's own vault, through which the
        // test goes on steering the delay and reading seals and sealing.
        AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
        // The service just replaced may have left its token and user id on disk; with these gone a
        // signed-out row cannot come up signed in.
        QFile::remove(profile.dataFile(QStringLiteral("token")));
        QFile::remove(profile.dataFile(QStringLiteral("auth_uid")));
        AccountScope::clearAll();
        GameRecordService::resetForTesting();
        // Set before signIn, so that a profile read during the sign-in finds this account.
        // scriptDefaults(), which runs next, leaves this one endpoint alone.
        backend.replace("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(me.value_or("{}")));
        if (me)
            signIn(*me);
        // Once more after the sign-in, to drop whatever the record service picked up while it ran.
        GameRecordService::resetForTesting();
    }

    // Opens a dialog: the answer it gives its opener lands in the returned slot.
    AppDialog* show(AppDialog* dialog)
    {
        // The address is that of the slot start() keeps for this task. It stays empty until the
        // dialog answers, which is how the test tells no answer from a no.
        answer = &start(showModalAccepted(dialog));
        drainEvents();
        return dialog;
    }
    AppDialog* top() const
    {
        // The last of the open dialogs counts as the one on top; null when none is open. It looks
        // under the current root only, so after closeWindow() the dialogs of the old window no
        // longer count.
        const std::vector<AppDialog*> open = openDialogs(root);
        return open.empty() ? nullptr : open.back();
    }

    // The main window closes: every dialog over it goes with it. A new one stands in.
    void closeWindow()
    {
        // The key lets go of the window before the window is destroyed, so nothing run by the
        // destructors can find it as the place for a toast or a dialog. Deleting the root takes
        // its child dialogs along, so pointers to them are dead after this call.
        rootNavigatorKey().install(nullptr);
        delete root.data();
        root = new QWidget;
        root->setObjectName(QStringLiteral("testRoot"));
        // The new root needs a size and has to be shown, since the next pass opens dialogs over it
        // and may click at a point of its window.
        root->resize(1000, 720);
        root->show();
        rootNavigatorKey().install(root);
        QApplication::setActiveWindow(root);
    }

    // Rejecting one dialog can let its opener go on and show another, so events are drained and
    // the look repeated. Five rounds are the limit, to keep a dialog that returns each time from
    // looping here forever.
    void closeEverything()
    {
        for (int i = 0; i < 5 && top(); ++i) {
            for (AppDialog* dialog : openDialogs(root))
                dialog->reject();
            drainEvents();
        }
    }

    // Requests of one method to one path.
    std::size_t sentTo(const QByteArray& method, const QByteArray& path) const
    {
        // Counts over everything the server has received so far, earlier passes included, so only
        // a difference between two calls says something about the present pass.
        std::size_t count = 0;
        for (const LoopbackRequest& request : backend.requests())
            count += request.method == method && request.path == path ? 1 : 0;
        return count;
    }

    // A void function because the ASSERT macros return from it. The dialog may be destroyed by the
    // time it returns, so the caller watches it through a QPointer.
    void leave(AppDialog* dialog, Way way, const char* cancel)
    {
        switch (way) {
        case Way::escape: QTest::keyClick(dialog, Qt::Key_Escape); break;
        case Way::closeMark:
            ASSERT_NE(dialog->closeMark(), nullptr);
            QTest::mouseClick(dialog->closeMark(), Qt::LeftButton);
            break;
        case Way::cancel:
            ASSERT_NE(dialog->findChild<QAbstractButton*>(QString::fromLatin1(cancel)), nullptr);
            QTest::mouseClick(dialog->findChild<QAbstractButton*>(QString::fromLatin1(cancel)), Qt::LeftButton);
            break;
        // The click goes to the window and not to a widget, so Qt itself decides what lies under
        // the point, as with a real tap; the corner at (5, 5) is away from a dialog in the middle.
        case Way::outside: QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5)); break;
        case Way::windowClosed: closeWindow(); break;
        }
    }

    // The ways out this dialog has now: a × and a 取消 where it shows them, a tap outside
    // where it may close it, and always Escape and the window's end.
    std::vector<Way> waysOutOf(AppDialog* dialog, const char* cancel) const
    {
        // Escape must come first: the test leaves by it in the first pass, before this list has
        // been asked for.
        std::vector<Way> ways{Way::escape};
        QAbstractButton* mark = dialog->closeMark();
        if (mark && mark->isVisibleTo(dialog))
            ways.push_back(Way::closeMark);
        if (cancel) {
            auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(cancel));
            // Where the named button is the × itself it counts once, as the close mark. Being
            // visible to the dialog is asked, not visible on screen, so a button the dialog hides
            // is left out whatever the state of the window.
            if (button && button != mark && button->isVisibleTo(dialog))
                ways.push_back(Way::cancel);
        }
        if (dialog->closesOnOutsideTap())
            ways.push_back(Way::outside);
        ways.push_back(Way::windowClosed);
        return ways;
    }

    // The field has to exist in the dialog's present mode. setText replaces the whole text and
    // emits textChanged but not textEdited, so a form that listened to the latter would not notice
    // it.
    static void typeIn(AppDialog* dialog, const char* name, const QString& text)
    {
        dialog->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
    }
    // A real click in place of a call to click(), so the button has to take mouse events as it
    // would from the user. The assertion ends only this function; the test looks for fatal
    // failures once the driver is done.
    static void press(AppDialog* dialog, const char* name)
    {
        auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Waits for a dialog of type D on top and gives it.
    template <typename D>
    D* awaitTop()
    {
        // EXPECT and not ASSERT, because a function that returns a value cannot use the latter.
        // After 20 s without such a dialog the failure is recorded and the result is null.
        EXPECT_TRUE(QTest::qWaitFor([&] { return qobject_cast<D*>(top()) != nullptr; }, 20000));
        return qobject_cast<D*>(top());
    }

    // Keyed by the bare class name. The test uses the map for the dialog of the row and again for
    // the cancel button of another dialog that has come on top of it.
    static std::map<QString, DialogDriver> drivers();

    RecordingMessenger messenger;
    std::unique_ptr<GameController> controller;
    std::unique_ptr<SoundService> sound;
    std::unique_ptr<TtsService> tts;
    FeedbackService feedback;
    // Points at the slot of the latest opening, owned by start(). The test sets it to null before
    // each opening, so a driver that forgets to set it is noticed.
    std::optional<bool>* answer = nullptr;
};

using T = LeavingEveryDialogTest;

// Has the id 1 used by the scripted replies, so the share dialog posts to /games/1/visibility, and
// starts private, so its switch has a change to make.
GameRecordSummary privateRecord()
{
    return GameRecordSummary::fromJson(QJsonObject{{"id", 1}, {"boardSize", 19}, {"visibility", "private"},
                                                   {"createdAt", "2026-12-01T10:00:00"}, {"sgf", "(;SZ[19])"}});
}

JudgeVerdict decisive()
{
    return {.decisive = true, .leader = "黑棋", .margin = "12.5", .headline = "黑棋 领先约 12.5 目", .winrateLine = "黑棋胜率约 97%"};
}

// Serves as the picture to crop and as the one pasted into the feedback. The fill is needed
// because a QImage made from a size alone starts with undefined pixels.
QImage picture()
{
    QImage image(240, 200, QImage::Format_RGB32);
    image.fill(QColor(0xFF3080C0));
    return image;
}

// A plain function, so it fits the unchanged field directly: a late sign-in that took effect would
// make it false.
bool signedOut()
{
    return !AuthService::instance().isLoggedIn();
}

// Leaves the form ready to submit by password, for the login request and for the profile read that
// follows it.
void fillLogin(AppDialog* d)
{
    T::typeIn(d, "loginAccount", QStringLiteral("13800000000"));
    T::typeIn(d, "loginPassword", QStringLiteral("secret1"));
}

// Changes to the second tab first and types the account after it, so the account is in the form
// the tab shows. The code itself is left to the caller, as asking for one needs only the account.
void codeTab(AppDialog* d)
{
    d->findChild<QTabBar*>(QStringLiteral("loginTabs"))->setCurrentIndex(1);
    T::typeIn(d, "loginAccount", QStringLiteral("13800000000"));
}

// Turns a task that may end without an answer into the plain yes or no that start() takes; none
// becomes no. The task is taken by value, so it lives in the coroutine's own frame while that is
// suspended.
QCoro::Task<bool> yes(QCoro::Task<std::optional<bool>> asked)
{
    const std::optional<bool> answered = co_await std::move(asked);
    co_return answered.value_or(false);
}

const QString kLoginCancelled = QStringLiteral("登录已取消");
// A complete, valid sign-in whose user 9 is neither the default user 6 nor the account of a
// signed-in row. If the dialog still acted on it after the leave, signedOut() would be false.
const QByteArray kLateSignIn = R"({"token":"late","userId":9,"nickname":"迟到"})";

std::map<QString, DialogDriver> LeavingEveryDialogTest::drivers()
{
    // No password and no phone on purpose: the password and binding rows prove that nothing
    // changed by finding both still missing after the late success.
    const QByteArray me = R"({"nickname":"小明","hasPassword":false})";
    std::map<QString, DialogDriver> all;
    all["LoginDialog"] = {
        .open =
            [](T& t) {
                // showLoginDialog makes the dialog itself and gives only the task, so the dialog
                // is taken from the top once the events have let it appear.
                t.answer = &t.start(showLoginDialog(nullptr));
                drainEvents();
                return t.top();
            },
        .requests = {
            {"POST /api/kavarin/c/auth/login",
             {.path = "/api/kavarin/c/auth/login",
              .start = [](T&, AppDialog* d) { fillLogin(d); T::press(d, "loginSubmit"); },
              .lateData = kLateSignIn, .unchanged = signedOut, .told = kLoginCancelled}},
            {"POST /api/kavarin/c/auth/login-code",
             {.path = "/api/kavarin/c/auth/login-code",
              .start = [](T&, AppDialog* d) {
                  codeTab(d);
                  T::typeIn(d, "loginCode", QStringLiteral("123456"));
                  T::press(d, "loginSubmit");
              },
              .lateData = kLateSignIn, .unchanged = signedOut, .told = kLoginCancelled}},
            {"POST /api/kavarin/c/auth/register",
             {.path = "/api/kavarin/c/auth/register",
              .start = [](T&, AppDialog* d) {
                  // The link turns the form to registering; the fields are filled after it, both
                  // passwords alike so that the form can be sent.
                  T::press(d, "loginModeLink");
                  T::typeIn(d, "loginAccount", QStringLiteral("13800000000"));
                  T::typeIn(d, "loginCode", QStringLiteral("123456"));
                  T::typeIn(d, "loginPassword", QStringLiteral("secret1"));
                  T::typeIn(d, "loginConfirm", QStringLiteral("secret1"));
                  T::press(d, "loginSubmit");
              },
              .lateData = kLateSignIn, .unchanged = signedOut,
              .told = QStringLiteral("注册已取消，账号可能已经建好：可用验证码登录试试")}},
            {"POST /api/kavarin/c/auth/send-code",
             {.path = "/api/kavarin/c/auth/send-code",
              .start = [](T&, AppDialog* d) { codeTab(d); T::press(d, "sendCodeButton"); },
              .unchanged = signedOut}},
            // Signed in before the profile is read: the sign-in stands and is welcomed.
            {"GET /api/kavarin/c/auth/me",
             {.path = "/api/kavarin/c/auth/me",
              .start = [](T&, AppDialog* d) { fillLogin(d); T::press(d, "loginSubmit"); },
              .lateData = R"({"nickname":"小红"})", .unchanged = [] { return !signedOut(); },
              .told = QStringLiteral("欢迎，小红"), .answerAfterLeave = true}},
            {"POST /api/kavarin/c/auth/qr",
             {.path = "/api/kavarin/c/auth/qr",
              .start = [](T&, AppDialog* d) { T::press(d, "alipayLogin"); },
              .lateData = R"({"state":"s-1","qrContent":"alipay://login"})", .unchanged = signedOut,
              .told = kLoginCancelled}},
            {"GET /api/kavarin/c/auth/qr/{state}",
             {.path = "/api/kavarin/c/auth/qr/s-1",
              .start = [](T&, AppDialog* d) { T::press(d, "alipayLogin"); },
              .lateData = R"({"status":"authorized","token":"late","userId":9,"nickname":"迟到"})",
              .unchanged = signedOut, .told = kLoginCancelled}},
        },
        .answersByOutcome = true};
    all["BindAccountDialog"] = {
        .open = [](T& t) { return t.show(new BindAccountDialog(std::nullopt, t.root)); },
        .signedInAs = me,
        .requests = {
            {"POST /api/kavarin/c/auth/send-code",
             {.path = "/api/kavarin/c/auth/send-code",
              .start = [](T&, AppDialog* d) { T::typeIn(d, "bindAccount", "13900000001"); T::press(d, "sendCodeButton"); }}},
            {"POST /api/kavarin/c/auth/bind-account",
             {.path = "/api/kavarin/c/auth/bind-account",
              .start = [](T&, AppDialog* d) {
                  T::typeIn(d, "bindAccount", "13900000001");
                  T::typeIn(d, "bindCode", "123456");
                  T::press(d, "bindSubmit");
              },
              .lateData = R"({"phone":"13900000001"})",
              .unchanged = [] { return !AuthService::instance().phone(); },
              .told = QStringLiteral("绑定结果未知：可能已经绑定，也可能没有。在个人资料里即可查看")}},
        }};
    // The late success is the plain "{}" reply. If it were taken in, the account would count as
    // having a password, which the check below would see.
    all["ChangePasswordDialog"] = {
        .open = [](T& t) { return t.show(new ChangePasswordDialog(t.root)); },
        .signedInAs = me,
        .requests = {{"POST /api/kavarin/c/auth/change-password",
                      {.path = "/api/kavarin/c/auth/change-password",
                       .start = [](T&, AppDialog* d) {
                           T::typeIn(d, "newPassword", "new-one");
                           T::typeIn(d, "confirmPassword", "new-one");
                           T::press(d, "changePasswordSubmit");
                       },
                       .unchanged = [] { return !AuthService::instance().hasPassword(); },
                       .told = QStringLiteral("修改结果未知：新密码可能已经生效，也可能没有")}}}};
    // Here a late success must not sign the user out: the check is that the account is still
    // signed in, and the user hears that the result is unknown.
    all["DeleteAccountDialog"] = {
        .open = [](T& t) { return t.show(new DeleteAccountDialog(t.root)); },
        .signedInAs = me,
        .cancel = "deleteCancel",
        .requests = {{"POST /api/kavarin/c/auth/delete-account",
                      {.path = "/api/kavarin/c/auth/delete-account",
                       .start = [](T&, AppDialog* d) { T::typeIn(d, "deleteConfirm", "注销"); T::press(d, "deleteSubmit"); },
                       .unchanged = [] { return !signedOut(); },
                       .told = QStringLiteral("注销结果未知：账号可能已经注销，也可能还在。再次登录即可知道")}}}};
    all["ProfileDialog"] = {
        .open = [](T& t) { return t.show(new ProfileDialog(1000, t.root)); },
        .signedInAs = me,
        .cancel = "profileCancel",
        .requests = {
            {"GET /api/kavarin/c/auth/identities", {.path = "/api/kavarin/c/auth/identities", .lateData = "[]"}},
            {"POST /api/kavarin/c/auth/profile",
             {.path = "/api/kavarin/c/auth/profile",
              .start = [](T&, AppDialog* d) { T::typeIn(d, "profileNickname", "新名字"); T::press(d, "profileSave"); },
              .unchanged = [] { return AuthService::instance().nickname() == QStringLiteral("小明"); },
              .told = QStringLiteral("资料可能已保存，也可能没有：重新打开个人资料即可查看")}},
            // Through the question and the wait of the unbinding, which is then on top.
            {"DELETE /api/kavarin/c/auth/identities/{provider}",
             {.path = "/api/kavarin/c/auth/identities/wechat",
              .script = [](T& t) {
                  // One linked identity in place of the empty default, so that the profile shows a
                  // button to unbind it.
                  t.backend.replace("GET", "/api/kavarin/c/auth/identities", LoopbackReply::ok(R"([{"provider":"wechat"}])"));
              },
              .start = [](T& t, AppDialog* d) {
                  // The button depends on a reply that is still on its way when the dialog opens,
                  // so its text and its being enabled are waited for before it is pressed.
                  ASSERT_TRUE(QTest::qWaitFor([&] {
                      auto* action = d->findChild<QAbstractButton*>(QStringLiteral("identityAction_wechat"));
                      return action && action->text() == QStringLiteral("解绑") && action->isEnabled();
                  }, 20000));
                  T::press(d, "identityAction_wechat");
                  T::press(t.awaitTop<UnbindQuestionDialog>(), "confirmYes");
                  // With the card on top the test leaves the card and not the profile. Its cancel
                  // button then comes from the WaitCard entry, and the profile's own answer is not
                  // looked at, since it stays open below.
                  ASSERT_NE(t.awaitTop<WaitCard>(), nullptr);
              }}},
        }};
    all["UnbindQuestionDialog"] = {
        .open =
            [](T& t) {
                // Its answer is a yes or a no: leaving it is a no.
                auto* d = new UnbindQuestionDialog("解绑微信？", "解绑后将无法再用微信扫码登录本账号。", "解绑", t.root);
                // This dialog answers with a bool of its own, so it goes around show() and through
                // yes(), which makes a leave without an answer a false.
                t.answer = &t.start(yes(showModal<bool>(d)));
                drainEvents();
                return d;
            },
        .cancel = "confirmNo"};
    // Neither request needs a start: opening the dialog asks for the code, and the default reply
    // with state s-1 leads on to the poll.
    all["BindQrDialog"] = {
        .open = [](T& t) { return t.show(new BindQrDialog("alipay", "支付宝", t.root)); },
        .signedInAs = me,
        .requests = {
            {"POST /api/kavarin/c/auth/identities/qr",
             {.path = "/api/kavarin/c/auth/identities/qr", .lateData = R"({"state":"s-1","qrContent":"alipay://bind"})"}},
            {"GET /api/kavarin/c/auth/qr/{state}",
             {.path = "/api/kavarin/c/auth/qr/s-1", .lateData = R"({"status":"authorized"})"}},
        }};
    all["BirthdayPickerDialog"] = {
        .open = [](T& t) { return t.show(new BirthdayPickerDialog(QDate(1920, 1, 1), QDate(2015, 6, 1), QDate(2026, 1, 1), t.root)); }};
    all["AvatarCropDialog"] = {
        .open = [](T& t) { return t.show(new AvatarCropDialog(picture(), &t.feedback, t.root)); },
        .cancel = "cropCancel",
        .requests = {{"POST /api/kavarin/feedback/image",
                      {.path = "/api/kavarin/feedback/image",
                       .start = [](T&, AppDialog* d) { T::press(d, "cropConfirm"); },
                       .lateData = R"({"url":"/uploads/a.png"})"}}}};
    // The default list is empty and the late one has a notice, so a late reply that got into the
    // shared service would show as a list no longer empty.
    all["NoticeCenterDialog"] = {
        .open = [](T& t) { return t.show(new NoticeCenterDialog(t.root)); },
        .requests = {{"GET /api/kavarin/c/notices",
                      {.path = "/api/kavarin/c/notices",
                       .lateData = R"({"rows":[{"id":3,"title":"新版本","content":"更快了"}]})",
                       .unchanged = [] { return NoticeService::instance().allNotices().value().empty(); }}}}};
    all["FeedbackDialog"] = {
        .open = [](T& t) {
            AppDialog* d = t.show(new FeedbackDialog(t.root));
            // Written on every opening, so there is always something to send, and setPlainText
            // replaces whatever the editor held, such as the draft of the pass before.
            d->findChild<RichTextEditor*>(QStringLiteral("feedbackEditor"))->setPlainText(QStringLiteral("棋盘右下角的子点不上"));
            return d;
        },
        .cancel = "feedbackCancel",
        .requests = {
            {"POST /api/kavarin/feedback",
             {.path = "/api/kavarin/feedback",
              .start = [](T&, AppDialog* d) { T::press(d, "feedbackSubmit"); },
              .told = QStringLiteral("反馈可能已经发出，也可能没有；内容已留作草稿")}},
            {"POST /api/kavarin/feedback/image",
             {.path = "/api/kavarin/feedback/image",
              .start = [](T&, AppDialog* d) {
                  auto* mime = new QMimeData;
                  mime->setImageData(picture());
                  // The clipboard takes ownership of the mime data. Pasting is what starts the
                  // upload, so the key goes to the editor and not to the dialog.
                  QGuiApplication::clipboard()->setMimeData(mime);
                  QTest::keyClick(d->findChild<RichTextEditor*>(QStringLiteral("feedbackEditor")), Qt::Key_V, Qt::ControlModifier);
              },
              .lateData = R"({"url":"/uploads/a.png"})"}},
        }};
    all["GameHistoryDialog"] = {
        .open = [](T& t) { return t.show(new GameHistoryDialog([](qint64) {}, t.root)); },
        .signedInAs = me,
        .requests = {
            {"GET /api/kavarin/c/games", {.path = "/api/kavarin/c/games", .lateData = R"({"content":[],"totalPages":1})"}},
            // The record's opening waits in a card of its own, on top.
            {"GET /api/kavarin/c/games/{id}",
             {.path = "/api/kavarin/c/games/1",
              .start = [](T& t, AppDialog* d) {
                  // The tile comes from the default list with its one record, and that list has to
                  // be read before there is anything to click.
                  ASSERT_TRUE(QTest::qWaitFor([&] { return d->findChild<QWidget*>(QStringLiteral("historyTile")) != nullptr; }, 20000));
                  QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("historyTile")), Qt::LeftButton);
                  ASSERT_NE(t.awaitTop<WaitCard>(), nullptr);
              },
              .lateData = R"j({"id":1,"sgf":"(;SZ[19])"})j"}},
            {"DELETE /api/kavarin/c/games/{id}",
             {.path = "/api/kavarin/c/games/1",
              .start = [](T& t, AppDialog* d) {
                  ASSERT_TRUE(QTest::qWaitFor([&] { return d->findChild<QWidget*>(QStringLiteral("tileDelete")) != nullptr; }, 20000));
                  T::press(d, "tileDelete");
                  // The question closes with its yes and the deletion goes out from the history
                  // dialog, so no wait card is awaited here as it is for opening a record.
                  T::press(t.awaitTop<ConfirmDialog>(), "confirmAccept");
              },
              .told = QStringLiteral("这局可能已删除，也可能没有：重新打开棋谱即可查看")}},
        }};
    all["GameShareDialog"] = {
        .open = [](T& t) { return t.show(new GameShareDialog(privateRecord(), t.root)); },
        .signedInAs = me,
        .requests = {{"POST /api/kavarin/c/games/{id}/visibility",
                      {.path = "/api/kavarin/c/games/1/visibility",
                       .start = [](T&, AppDialog* d) { T::press(d, "shareSwitch"); },
                       .lateData = R"({"shareToken":"tk"})",
                       .told = QStringLiteral("分享设置可能已更改，也可能没有：重新打开分享即可查看"),
                       // The list reads the records again: the change may have been made.
                       .answerAfterLeave = true}}},
        // Closing it ends it with its answer (nothing changed), as 完成 does.
        .answerWhenLeftIdle = true};
    all["GrowthReportDialog"] = {
        .open = [](T& t) { return t.show(new GrowthReportDialog(t.root)); },
        .signedInAs = me,
        .requests = {{"GET /api/kavarin/c/games/stats", {.path = "/api/kavarin/c/games/stats"}}}};
    all["ConfirmDialog"] = {
        .open = [](T& t) { return t.show(new ConfirmDialog("删除这局？", "删除后无法恢复。", "删除", Qt::red, t.root)); },
        .cancel = "confirmCancel"};
    // An entry without requests is driven through its idle row alone. If the registry gives the
    // class a request later, the test fails and asks for a driver.
    all["AskAutoSpeakDialog"] = {.open = [](T& t) { return t.show(new AskAutoSpeakDialog(t.root)); }};
    all["ResignDialog"] = {.open = [](T& t) { return t.show(new ResignDialog(t.root)); }};
    all["SoundSettingsDialog"] = {
        .open = [](T& t) { return t.show(new SoundSettingsDialog(*t.sound, *t.tts, t.root)); },
        .signedInAs = me,
        .requests = {{"POST /api/kavarin/c/v2/ai/tts",
                      {.path = "/api/kavarin/c/v2/ai/tts",
                       .start = [](T&, AppDialog* d) { T::press(d, "voicePlay"); },
                       .lateData = R"({"audio":"UklGRg=="})"}}}};
    all["GameSettingsDialog"] = {.open = [](T& t) { return t.show(new GameSettingsDialog(*t.controller, t.root)); }};
    all["WhatsNewDialog"] = {.open = [](T& t) { return t.show(new WhatsNewDialog({"棋盘更清楚了"}, t.root)); }};
    all["SetupDoneDialog"] = {.open = [](T& t) { return t.show(new SetupDoneDialog(GameMode::vsAI, t.root)); }};
    all["JudgeDecisionDialog"] = {.open = [](T& t) { return t.show(new JudgeDecisionDialog(decisive(), t.root)); }};
    all["JudgeUndecidedDialog"] = {
        .open = [](T& t) { return t.show(new JudgeUndecidedDialog({.undecidedText = "棋局还在进行中。"}, t.root)); }};
    all["ResultDialog"] = {.open = [](T& t) {
        return t.show(new ResultDialog({.result = "白棋胜 7.5 目", .detail = "认输结束", .signInHint = true}, t.root));
    }};
    all["UpdateDialog"] = {.open = [](T& t) { return t.show(new UpdateDialog(t.root)); }};
    all["AboutDialog"] = {.open = [](T& t) { return t.show(new AboutDialog(t.root)); }};
    all["LicensePage"] = {.open = [](T& t) { return t.show(new LicensePage(t.root)); }};
    // Used in two ways: for the card's own idle row, and for its cancel button when a profile or
    // history row ends with this card on top.
    all["WaitCard"] = {.open = [](T& t) { return t.show(new WaitCard(QStringLiteral("正在读取…"), t.root)); }, .cancel = "waitCancel"};
    return all;
}

// Gives for example "GET /api/kavarin/c/games/{id}", braces kept, which is how the requests of a
// DialogDriver are keyed.
QByteArray keyOf(const DialogRequest& request)
{
    return request.method + ' ' + request.path;
}

}  // namespace

// Each pass is a whole life of the dialog: a fresh account, replies scripted, the dialog opened
// and brought to its request, left one way at one moment, then checked and cleared away. The order
// of the checks follows the leave: closed at once, the request aborted, the opener answered, the
// state unchanged, the user told.
TEST_P(LeavingEveryDialogTest, IsGoneAtOnceAbortsItsRequestAndChangesNothingUnseen)
{
    const Row& row = GetParam();
    // Kept in a local for the whole test, since dialog and request below point into it.
    const std::map<QString, DialogDriver> all = drivers();
    const auto found = all.find(row.dialog);
    ASSERT_NE(found, all.end()) << row.dialog.toStdString() << " has no driver in this table: add one";
    const DialogDriver& dialog = found->second;
    const RequestDriver* request = nullptr;
    if (row.request) {
        const auto it = dialog.requests.find(keyOf(*row.request));
        ASSERT_NE(it, dialog.requests.end()) << keyOf(*row.request).toStdString() << " has no driver: add one";
        request = &it->second;
    }
    // The dialog on top when it is left: the one opened, or the wait it shows.
    const auto cancelOf = [&](const AppDialog* leaving) -> const char* {
        // Cuts the namespace off the class name, "kavarin::WaitCard" to "WaitCard", to fit the
        // map's keys. A class with no driver gives null and is then not left by a cancel button.
        const QString name = QString::fromLatin1(leaving->metaObject()->className()).section(QStringLiteral("::"), -1);
        const auto it = all.find(name);
        return it == all.end() ? nullptr : it->second.cancel;
    };
    std::vector<Moment> moments{Moment::idle};
    if (request) {
        // Takes the place of idle, which the dialog's own idle row covers already.
        moments = {Moment::hang, Moment::trickle, Moment::failure, Moment::lateSuccess};
        if (row.request->path == "/api/kavarin/c/auth/login")
            moments.push_back(Moment::storingLogin);
    }

    for (const Moment moment : moments) {
        // The ways out the dialog shows at that moment, found when it is first left.
        std::vector<Way> ways{Way::escape, Way::closeMark, Way::cancel, Way::outside, Way::windowClosed};
        // The size is read anew each time because the first pass shortens the list. A dialog
        // without a cancel button that ignores outside taps goes from five ways to three: Escape,
        // × and the window's end.
        for (std::size_t w = 0; w < ways.size(); ++w) {
            const Way way = ways[w];
            SCOPED_TRACE(row.name() + " / " + nameOf(moment) + " / " + nameOf(way));
            // Passing EXPECTs add no result, so a higher count at the end of the pass means that
            // this pass failed.
            const int failuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
            freshAccount(dialog.signedInAs);
            // Later replies replace earlier ones for the same endpoint, so the order runs from
            // general to particular: the defaults, the row's own script, then the reply of the
            // moment. In storingLogin the default success stays, as the login has to be answered
            // before it can be stored.
            scriptDefaults();
            if (request && request->script)
                request->script(*this);
            if (request && moment != Moment::storingLogin)
                backend.replace(row.request->method, request->path, replyOf(moment, request->lateData));
            // Read after freshAccount(), whose sign-in may have sealed a token too. The long delay
            // is likewise set only now, so it slows just the login under test.
            const int seals = vault->seals;
            if (moment == Moment::storingLogin)
                vault->sealDelay = 3000ms;
            // Taken before the dialog opens, because some dialogs send their request on opening.
            const std::size_t before = request ? sentTo(row.request->method, request->path) : 0;
            answer = nullptr;
            AppDialog* opened = dialog.open(*this);
            ASSERT_NE(opened, nullptr);
            // The meta-object's name carries the namespace. This catches a driver that opened
            // another class, or one whose top dialog was not the expected one.
            ASSERT_EQ(opened->metaObject()->className(), "kavarin::" + row.dialog.toStdString());
            std::optional<bool>* answered = answer;
            ASSERT_NE(answered, nullptr);
            if (request && request->start)
                request->start(*this, opened);
            // An ASSERT inside a driver ends only that lambda, so without this check the test
            // would go on with a dialog that never reached its request.
            if (HasFatalFailure())
                return;
            std::optional<std::size_t> sent;
            if (request) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(row.request->method, request->path) > before; }, 20000))
                    << "the request goes";
                // Searched from the newest backwards: earlier passes sent the same request, and a
                // poll repeats. The decrement sits in the condition so that the unsigned index
                // stops rightly, visiting 2, 1, 0 for three requests and nothing for none.
                for (std::size_t i = backend.requests().size(); i-- > 0 && !sent;) {
                    if (backend.requests()[i].path == request->path && backend.requests()[i].method == row.request->method)
                        sent = i;
                }
                // Both are asked: the count shows that a new seal was begun after the reading
                // above, and sealing that it has not ended yet, so the leave falls in the middle
                // of the write.
                if (moment == Moment::storingLogin)
                    ASSERT_TRUE(QTest::qWaitFor([&] { return vault->seals > seals && vault->sealing; }, 20000))
                        << "the login is being stored";
            }
            AppDialog* leaving = top();
            ASSERT_NE(leaving, nullptr);
            const char* cancel = leaving == opened ? dialog.cancel : cancelOf(leaving);
            if (w == 0) {
                const std::vector<Way> shown = waysOutOf(leaving, cancel);
                // Starts after the first element, since Escape is the way this very pass is about
                // to use; keeping it at index 0 lets the loop go on with w == 1.
                ways.erase(std::remove_if(ways.begin() + 1, ways.end(),
                                          [&](Way candidate) { return std::find(shown.begin(), shown.end(), candidate) == shown.end(); }),
                           ways.end());
            }
            // The window's end destroys the dialog and others may delete themselves on closing, so
            // a null guard counts as gone just as a closed dialog does.
            const QPointer<AppDialog> guard(leaving);
            showAppToast(kMarker);
            leave(leaving, way, cancel);
            // No events are drained between the leave and this check, so a dialog that closes only
            // once its request has ended fails here.
            EXPECT_TRUE(!guard || !guard->isOpen()) << "gone within the key press";

            if (inFlight(moment) && sent)
                EXPECT_TRUE(backend.waitForClosedByClient(*sent, 10000ms)) << "the server sees the request closed";
            const bool working = inFlight(moment) || moment == Moment::storingLogin;
            // Asked only of the dialog the row opened: when a wait card was left, the one below is
            // still open and has not answered. After a refusal the answer is not compared either.
            if (leaving == opened && (working || moment == Moment::idle)) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return answered->has_value(); }, 20000));
                // In an idle row request is null, and the first branch keeps it from being read.
                // For the sign-in: hanging on the login expects false, hanging on the profile read
                // expects true, and a login being stored expects true.
                bool expected = moment == Moment::idle ? dialog.answerWhenLeftIdle
                                                        : moment == Moment::storingLogin || request->answerAfterLeave;
                // A dialog that went with its window answers nothing.
                if (way == Way::windowClosed && !dialog.answersByOutcome)
                    expected = false;
                // A missing answer is read as the opposite of the expected one, so silence fails
                // whichever way the expectation goes.
                EXPECT_EQ(answered->value_or(!expected), expected) << "what the opener hears";
            }
            drainEvents();
            if (moment == Moment::lateSuccess && request->unchanged)
                EXPECT_TRUE(request->unchanged()) << "the late reply changed what the user did not see done";
            if (working && way != Way::windowClosed) {
                // The login's own driver says it was cancelled, which holds only while the reply
                // is out. Once it is being stored the sign-in stands, so the welcome is expected,
                // with the nickname of the default login reply.
                const std::optional<QString> told = moment == Moment::storingLogin ? QStringLiteral("欢迎，小红") : request->told;
                if (told)
                    EXPECT_EQ(toastText(), *told) << "what the user is told";
            }
            if (moment == Moment::storingLogin) {
                EXPECT_FALSE(signedOut()) << "the sign-in stands";
                // The write goes on after the dialog; a row that ended before it would leave
                // the sign-in's coroutine waiting on a timer that no longer runs.
                EXPECT_TRUE(QTest::qWaitFor([&] { return !vault->sealing; }, 20000)) << "the login is written";
            }
            // Leaves no dialog for the next pass, whose top() would otherwise find one of this
            // pass, such as a profile that stayed open under its wait card.
            closeEverything();
            EXPECT_EQ(top(), nullptr);
            // One failing way says enough of its moment; the next moment is tried all the same.
            if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > failuresBefore)
                break;
        }
    }
}

// The last argument puts the row's name in the test's name, ending in for example
// "/ConfirmDialog_idle", so one dialog or request can be picked with a filter. GoogleTest needs
// these names to be distinct, so a dialog cannot be registered with the same request twice.
INSTANTIATE_TEST_SUITE_P(Registry, LeavingEveryDialogTest, ::testing::ValuesIn(tableRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name(); });
