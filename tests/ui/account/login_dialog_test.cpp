/*
 * Drives the login dialog, which signs in by password or by code and also registers, against a
 * scripted loopback backend. A test scripts its replies, opens the dialog through openLogin, fills
 * in fields by object name and waits for a sign of the outcome: a red error line, the end of the
 * busy state or a filled result slot. The account and device services are single instances shared
 * by the tests, so a pass that signs in has to sign out again. Later tests cover focus, layout,
 * leaving during a request, the real game window and time-outs.
 */
#include "ui/account/login_dialog.h"

#include "support/dialog_test_support.h"

#include "main.h"
#include "ui/game/game_page.h"

#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

// Notes whether the watched widget was ever shown.
class ShowWatch : public QObject {
public:
    // The flag belongs to the caller and must live as long as the watch is installed. It is only
    // ever set, so a widget that shows briefly and hides again is still noticed.
    explicit ShowWatch(bool* seen) : seen_(seen) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            *seen_ = true;
        // The base class returns false, so the event goes on to the watched widget and its
        // behaviour is unchanged.
        return QObject::eventFilter(watched, event);
    }

private:
    bool* seen_;
};

class LoginDialogTest : public DialogTest {
protected:
    // Opens the dialog, without a hint unless one is given. result, if wanted, is pointed at the
    // slot: empty while the dialog is open, true after a sign-in, false when the dialog was left.
    LoginDialog* openLogin(std::optional<bool>** result = nullptr, std::optional<QString> hint = std::nullopt)
    {
        std::optional<bool>& slot = start(showLoginDialog(nullptr, std::move(hint)));
        if (result)
            *result = &slot;
        auto* dialog = topDialog<LoginDialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    // Tab 0 asks for a password, tab 1 for a code. Setting the index directly also works in
    // registration mode, where the tab bar is hidden and could not be clicked.
    static void chooseTab(LoginDialog* dialog, int index) { child<QTabBar>(dialog, "loginTabs")->setCurrentIndex(index); }
    // isVisible is also false when a parent is hidden, so a field in a hidden row counts as not
    // shown.
    static bool shown(LoginDialog* dialog, const char* name) { return child(dialog, name)->isVisible(); }
    static QJsonObject json(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }
};

TEST_F(LoginDialogTest, FormOfEachModeAndTab)
{
    LoginDialog* dialog = openLogin(nullptr, QStringLiteral("登录后即可使用 AI 功能"));
    EXPECT_EQ(child<QLabel>(dialog, "loginHint")->text(), QStringLiteral("登录后即可使用 AI 功能"));
    EXPECT_EQ(child<QLineEdit>(dialog, "loginAccount")->placeholderText(), QStringLiteral("手机号 / 邮箱"));
    EXPECT_EQ(child<QLineEdit>(dialog, "loginPassword")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(shown(dialog, "loginPassword"));
    EXPECT_TRUE(shown(dialog, "loginPasswordNote"));
    EXPECT_FALSE(shown(dialog, "codeRow"));
    EXPECT_EQ(child<QAbstractButton>(dialog, "loginModeLink")->text(), QStringLiteral("还没有账号？去注册"));
    shoot(QStringLiteral("login-password"));

    chooseTab(dialog, 1);
    EXPECT_FALSE(shown(dialog, "loginPassword"));
    EXPECT_TRUE(shown(dialog, "codeRow"));
    EXPECT_EQ(child<QLabel>(dialog, "loginCodeNote")->text(), QStringLiteral("未注册的手机号 / 邮箱将自动创建账号"));
    shoot(QStringLiteral("login-code"));

    // Registration is entered from the code tab here. It needs a code and a password with its
    // confirmation, so fields of both tabs appear together and the tabs themselves go.
    click(dialog, "loginModeLink");
    EXPECT_EQ(child<QLabel>(dialog, "dialogTitle")->text(), QStringLiteral("注册"));
    EXPECT_FALSE(shown(dialog, "loginTabs"));
    EXPECT_TRUE(shown(dialog, "codeRow"));
    EXPECT_TRUE(shown(dialog, "loginConfirm"));
    EXPECT_EQ(child<QLineEdit>(dialog, "loginPassword")->placeholderText(), QStringLiteral("设置密码（至少 6 位）"));
    EXPECT_EQ(child<BusyButton>(dialog, "loginSubmit")->label(), QStringLiteral("注册"));
    EXPECT_EQ(child<QAbstractButton>(dialog, "loginModeLink")->text(), QStringLiteral("已有账号？去登录"));
    shoot(QStringLiteral("login-register"));
}

TEST_F(LoginDialogTest, ValidationStopsEveryRequest)
{
    struct Case {
        bool registration;
        int tab;
        QString account, code, password, confirm;
        bool sendCode;
        QString error;
    };
    // The rows also fix the order of the checks. The first one lacks a code, has a short password
    // and no confirmation, and the missing code is what gets reported. In the second, 12345
    // matches its confirmation, so only its length of 5 is wrong; in the third the length is right
    // and the last digit differs.
    const std::vector<Case> cases = {
        {true, 0, "a@b.c", "", "12345", "", false, "请填写账号和验证码"},
        {true, 0, "a@b.c", "1", "12345", "12345", false, "密码至少 6 位"},
        {true, 0, "a@b.c", "1", "123456", "123457", false, "两次输入的密码不一致"},
        {true, 0, "   ", "1", "123456", "123456", false, "请填写账号和验证码"},
        {false, 1, "u", "  ", "", "", false, "请填写账号和验证码"},
        {false, 0, "   ", "", "secret", "", false, "请填写账号和密码"},
        {false, 0, "u", "", "", "", false, "请填写账号和密码"},
        {false, 0, "  ", "", "", "", true, "请输入手机号或邮箱"},
    };
    for (const Case& c : cases) {
        // Several rows expect the same error, so the account helps to tell them apart in a
        // failure.
        SCOPED_TRACE(c.error.toStdString() + " / " + c.account.toStdString());
        LoginDialog* dialog = openLogin();
        // The mode has to be switched before typing, because a switch empties every field but the
        // account.
        if (c.registration)
            click(dialog, "loginModeLink");
        chooseTab(dialog, c.tab);
        type(dialog, "loginAccount", c.account);
        type(dialog, "loginCode", c.code);
        type(dialog, "loginPassword", c.password);
        type(dialog, "loginConfirm", c.confirm);
        click(dialog, c.sendCode ? "sendCodeButton" : "loginSubmit");
        QTest::qWait(10);
        EXPECT_EQ(errorLine(dialog), c.error);
        EXPECT_FALSE(dialog->isBusy());
        EXPECT_TRUE(child<QWidget>(dialog, "loginSubmit")->isEnabled()) << "a failed check never locks the dialog";
        EXPECT_EQ(textOf(dialog, "loginPassword"), c.password) << "the inputs stay as they were";
        dialog->reject();
    }
    // A request sent by mistake gets time to arrive before the count is read.
    QTest::qWait(50);
    EXPECT_EQ(accountRequests(), 0u);
}

TEST_F(LoginDialogTest, EachSignInSendsItsBodyThenRefreshesReportsAndWelcomes)
{
    struct Case {
        const char* name;
        QByteArray path;
        bool registration;
        int tab;
        QString account, code, password;
        QByteArray reply;
        QJsonObject body;  // deviceId added below where it goes
        bool withDevice;
        QString toast;
    };
    // Account and code lose their outer blanks: "  u  " goes out as "u" and " 2468 " as "2468".
    // The device id goes with the code sign-in and the registration, the two that can create an
    // account, and not with the password sign-in. The last reply has no nickname, so its welcome
    // ends at the comma.
    const std::vector<Case> cases = {
        // No length rule for sign-in, and the password goes as typed.
        {"password", "/api/kavarin/c/auth/login", false, 0, "  u  ", "", " x",
         R"({"token":"t1","userId":11,"nickname":"小明"})", {{"account", "u"}, {"password", " x"}}, false, "欢迎，小明"},
        {"code", "/api/kavarin/c/auth/login-code", false, 1, "13800000000", " 2468 ", "",
         R"({"token":"t2","userId":12,"nickname":"阿光"})", {{"account", "13800000000"}, {"code", "2468"}}, true, "欢迎，阿光"},
        {"register", "/api/kavarin/c/auth/register", true, 0, "a@b.c", "1357", "abcdef",
         R"({"token":"t3","userId":13})", {{"account", "a@b.c"}, {"code", "1357"}, {"password", "abcdef"}}, true, "欢迎，"},
    };
    // The profile refresh that follows fails: the sign-in stands all the same.
    backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::json(500, R"({"status":500,"message":"服务器开小差"})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.on("POST", c.path, LoopbackReply::ok(c.reply));
        // Events of earlier passes stay in the backend's list, so this pass is measured from here.
        const std::size_t eventsBefore = sentTo("/api/kavarin/stat/event");
        std::optional<bool>* result = nullptr;
        LoginDialog* dialog = openLogin(&result);
        if (c.registration)
            click(dialog, "loginModeLink");
        chooseTab(dialog, c.tab);
        type(dialog, "loginAccount", c.account);
        type(dialog, "loginCode", c.code);
        type(dialog, "loginPassword", c.password);
        // Filled in for every case. When signing in, this field is not part of the form, and the
        // expected body shows that its text is not sent.
        type(dialog, "loginConfirm", c.password);
        click(dialog, "loginSubmit");
        ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
        EXPECT_TRUE(**result);
        EXPECT_EQ(toastText(), c.toast);

        const auto sent = backend.requestsTo(c.path);
        // Each case posts to a path of its own, so a count of one means that this click sent a
        // single request.
        ASSERT_EQ(sent.size(), 1u);
        QJsonObject expected = c.body;
        if (c.withDevice)
            expected.insert("deviceId", *DeviceService::instance().deviceId());
        EXPECT_EQ(sent[0].json(), expected);
        EXPECT_TRUE(AuthService::instance().isLoggedIn());

        ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo("/api/kavarin/stat/event") == eventsBefore + 1; }, 30000));
        // The wait above ends with the first event. The extra time lets a second one, sent by
        // mistake, show up in the exact count below.
        QTest::qWait(30);
        const auto events = backend.requestsTo("/api/kavarin/stat/event");
        EXPECT_EQ(events.size(), eventsBefore + 1) << "exactly one usage event";
        EXPECT_EQ(events.back().json(), (QJsonObject{{"deviceId", *DeviceService::instance().deviceId()}, {"event", "login_success"}}));
        // The next pass must begin with nobody signed in, or its isLoggedIn check would pass on
        // this pass's sign-in.
        runTask(AuthService::instance().logout());
    }
    // There is one profile request per sign-in, three in all, so the failed refresh is not tried
    // again.
    EXPECT_EQ(sentTo("/api/kavarin/c/auth/me"), cases.size());
}

TEST_F(LoginDialogTest, SendCodeCountsDownAndSurvivesModeAndTabSwitches)
{
    backend.on("POST", "/api/kavarin/c/auth/send-code", LoopbackReply::ok());
    // At this rate a count of 60, where the binding dialog's button starts, lasts about 1.8
    // seconds: enough to switch modes and tabs while it runs, and short enough to wait for its
    // end.
    dialogIntervals().codeTick = 30ms;
    LoginDialog* dialog = openLogin();
    auto* button = child<CodeCountdownButton>(dialog, "sendCodeButton");
    chooseTab(dialog, 1);
    type(dialog, "loginAccount", QStringLiteral(" a@b.c "));
    click(dialog, "sendCodeButton");
    // The countdown starts only once the backend has accepted the request, so it has to be waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->countdown() > 0; }, 30000));
    EXPECT_EQ(toastText(), QStringLiteral("验证码已发送"));
    EXPECT_TRUE(button->text().endsWith(QStringLiteral("s 后重发")));
    EXPECT_FALSE(button->text().contains(QStringLiteral(" s"))) << "no blank before the unit here";
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(backend.requestsTo("/api/kavarin/c/auth/send-code").at(0).json(), (QJsonObject{{"account", "a@b.c"}}));

    // A mode switch keeps the account, empties the rest and the red line, and the
    // countdown runs on; a tab change removes a red line.
    type(dialog, "loginCode", QStringLiteral("1234"));
    type(dialog, "loginPassword", QStringLiteral("pw"));
    click(dialog, "loginSubmit");  // code tab with a code: goes out and fails (no script)
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorLine(dialog).has_value(); }, 30000));
    // An upper limit for the check after the switch: ticks in between may lower the count, but a
    // restart would lift it above this value.
    const int before = button->countdown();
    click(dialog, "loginModeLink");
    // The field keeps the blanks as typed, because trimming applies to what is sent and not to the
    // input.
    EXPECT_EQ(textOf(dialog, "loginAccount"), QStringLiteral(" a@b.c "));
    EXPECT_EQ(textOf(dialog, "loginCode"), QString());
    EXPECT_EQ(textOf(dialog, "loginPassword"), QString());
    EXPECT_EQ(textOf(dialog, "loginConfirm"), QString());
    EXPECT_EQ(errorLine(dialog), std::nullopt);
    EXPECT_GT(button->countdown(), 0);
    EXPECT_LE(button->countdown(), before);
    click(dialog, "loginModeLink");
    // The dialog has returned to the tab chosen before registration, so the check asks for a code
    // and not for a password.
    click(dialog, "loginSubmit");  // back on the code tab, whose code was emptied
    EXPECT_EQ(errorLine(dialog), QStringLiteral("请填写账号和验证码"));
    chooseTab(dialog, 0);
    EXPECT_EQ(errorLine(dialog), std::nullopt);

    ASSERT_TRUE(QTest::qWaitFor([&] { return button->countdown() == 0; }, 30000));
    EXPECT_EQ(button->text(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(button->isEnabled());
    // Neither the switches nor the end of the countdown asked for another code.
    EXPECT_EQ(sentTo("/api/kavarin/c/auth/send-code"), 1u);
}

TEST_F(LoginDialogTest, BackendRefusalShowsItsMessageAndKeepsTheForm)
{
    // Both refusals come with HTTP 200 and carry the failure in the body's own status field, so
    // the dialog has to read the body to notice them.
    backend.on("POST", "/api/kavarin/c/auth/login", LoopbackReply::json(200, R"({"status":500,"message":"账号或密码错误"})"));
    backend.on("POST", "/api/kavarin/c/auth/send-code", LoopbackReply::json(200, R"({"status":429,"message":"发送太频繁"})"));
    std::optional<bool>* result = nullptr;
    LoginDialog* dialog = openLogin(&result);
    type(dialog, "loginAccount", QStringLiteral("u"));
    type(dialog, "loginPassword", QStringLiteral("wrong"));
    click(dialog, "loginSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorLine(dialog).has_value(); }, 30000));
    EXPECT_EQ(errorLine(dialog), QStringLiteral("账号或密码错误"));
    EXPECT_EQ(textOf(dialog, "loginAccount"), QStringLiteral("u"));
    EXPECT_EQ(textOf(dialog, "loginPassword"), QStringLiteral("wrong"));
    EXPECT_TRUE(child<QWidget>(dialog, "loginSubmit")->isEnabled());
    EXPECT_TRUE(child<QWidget>(dialog, "dialogClose")->isEnabled());
    shoot(QStringLiteral("login-error"));

    chooseTab(dialog, 1);
    click(dialog, "sendCodeButton");
    // Waiting for this very text, not just for any line, keeps the sign-in's earlier message from
    // ending the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorLine(dialog) == QStringLiteral("发送太频繁"); }, 30000));
    auto* button = child<CodeCountdownButton>(dialog, "sendCodeButton");
    // A refused request starts no countdown, so the user can ask for a code again at once.
    EXPECT_EQ(button->countdown(), 0);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(AuthService::instance().isLoggedIn());

    click(dialog, "dialogClose");
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
    EXPECT_FALSE(**result);
}

// Enter in the password signs in; while the sign-in works the keyboard stays on the password
// (the inputs and buttons it disables hand the focus to no other button, which the next
// Enter would press), and after a refusal the password takes typing again.
TEST_F(LoginDialogTest, TheKeyboardStaysInTheFormWhileASignInWorks)
{
    LoopbackReply refusal = LoopbackReply::json(200, R"({"status":500,"message":"账号或密码错误"})");
    // The delay keeps the dialog busy while the focus is checked and the second Enter is pressed;
    // with an instant refusal those steps could run after the wait had ended.
    refusal.delay = 300ms;
    backend.on("POST", "/api/kavarin/c/auth/login", refusal);
    LoginDialog* dialog = openLogin();
    type(dialog, "loginAccount", QStringLiteral("u"));
    type(dialog, "loginPassword", QStringLiteral("wrong"));
    auto* password = child<QLineEdit>(dialog, "loginPassword");
    password->setFocus();
    // focusWidget is null until the window is active, so the focus is waited for and not assumed.
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == password; }));
    QTest::keyClick(password, Qt::Key_Return);
    // keyClick delivers the key before it returns, so the dialog must be busy already. If it
    // locked later, a fast second Enter could submit again.
    ASSERT_TRUE(dialog->isBusy());
    drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), password) << "the focus went to "
                                                     << QApplication::focusWidget()->objectName().toStdString();
    // The key goes to whichever widget has the focus, as a real one would. On the close button it
    // would shut the dialog, which the next check would show.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isOpen());
    ASSERT_TRUE(eventually([&] { return errorLine(dialog).has_value(); }));
    EXPECT_EQ(errorLine(dialog), QStringLiteral("账号或密码错误"));
    // This counts requests to every path, so it also catches an Enter that pressed the button for
    // sending a code.
    EXPECT_EQ(backend.requests().size(), 1u) << "the second Enter sent something";
    EXPECT_EQ(QApplication::focusWidget(), password);
    dialog->reject();
}

// A refusal line makes room for itself below the inputs: the inputs stay where the user
// is typing, no scroll bar comes, and the button keeps its whole width, at the window
// sizes users have.
TEST_F(LoginDialogTest, ARefusalLineMovesNothingAndGrowsNoScrollBar)
{
    backend.on("POST", "/api/kavarin/c/auth/login", LoopbackReply::json(200, R"({"status":500,"message":"账号或密码错误"})"));
    for (QSize size : {QSize(1366, 768), QSize(1400, 800), QSize(800, 1000), QSize(1024, 600)}) {
        // The four widths differ, so the width alone names the size here and in the picture's file
        // name.
        SCOPED_TRACE(size.width());
        root->resize(size);
        drainEvents();
        LoginDialog* dialog = openLogin();
        // The opened dialog must be laid out before anything is measured, or the first layout
        // would later look like a movement.
        drainEvents();
        auto* body = dialog->findChild<QScrollArea*>(QStringLiteral("dialogBody"));
        ASSERT_NE(body, nullptr);
        auto* account = child<QLineEdit>(dialog, "loginAccount");
        auto* submit = child<QWidget>(dialog, "loginSubmit");
        // The position is taken relative to the window, so it reveals a shift of the whole card as
        // well as a shift of the field within it.
        const QPoint before = account->mapTo(root, QPoint(0, 0));
        // Every frame until the line is in place: the bar never shows.
        bool barSeen = false;
        // The watch goes in before the refusal is provoked, because a bar that appears and
        // vanishes again would escape the isVisible check at the end. Each size gets a fresh flag.
        ShowWatch watch(&barSeen);
        body->verticalScrollBar()->installEventFilter(&watch);
        // Used only in the failure text, to tell whether the card moved or grew.
        const QRect cardBefore = dialog->card()->geometry();
        type(dialog, "loginAccount", QStringLiteral("u"));
        type(dialog, "loginPassword", QStringLiteral("wrong"));
        click(dialog, "loginSubmit");
        ASSERT_TRUE(QTest::qWaitFor([&] { return errorLine(dialog).has_value(); }, 30000));
        drainEvents();
        EXPECT_FALSE(barSeen) << "a scroll bar came";
        EXPECT_FALSE(body->verticalScrollBar()->isVisible());
        EXPECT_EQ(account->mapTo(root, QPoint(0, 0)), before) << "the inputs moved; the card was " << cardBefore.y() << "+"
                                                              << cardBefore.height() << ", is " << dialog->card()->y() << "+"
                                                              << dialog->card()->height();
        // The viewport is the visible part of the scroll area. The button's rectangle is
        // translated into its coordinates and must lie wholly inside, so a cut in width or in
        // height is found.
        const QRect shown = QRect(submit->mapTo(body->viewport(), QPoint(0, 0)), submit->size());
        EXPECT_TRUE(body->viewport()->rect().contains(shown)) << "the button is cut: " << shown.x() << "+" << shown.width()
                                                              << " in " << body->viewport()->width();
        shoot(QStringLiteral("login-refused-%1").arg(size.width()));
        dialog->reject();
        drainEvents();
    }
}

TEST_F(LoginDialogTest, WhileSigningInATapOutsideLeavesAndTheLateReplySignsInNobody)
{
    LoopbackReply slow = LoopbackReply::ok(R"({"token":"late","userId":5,"nickname":"迟到"})");
    slow.delay = 2000ms;  // after the test has left the dialog
    backend.on("POST", "/api/kavarin/c/auth/login", slow);
    // With a good profile reply ready, a late sign-in that did go through would not be hidden by a
    // failing refresh.
    backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"nickname":"迟到"})"));
    std::optional<bool>* result = nullptr;
    // The dialog may be deleted while the click outside is handled. QPointer then turns null,
    // which the check after the click can test, where a plain pointer would dangle.
    QPointer<LoginDialog> dialog = openLogin(&result);
    type(dialog, "loginAccount", QStringLiteral("u"));
    type(dialog, "loginPassword", QStringLiteral("pw"));
    click(dialog, "loginSubmit");
    ASSERT_TRUE(dialog->isBusy());
    EXPECT_TRUE(child<QWidget>(dialog, "dialogClose")->isEnabled()) << "a wait can always be left";
    EXPECT_FALSE(child<QWidget>(dialog, "loginAccount")->isEnabled());
    EXPECT_FALSE(child<QWidget>(dialog, "loginModeLink")->isEnabled());
    EXPECT_FALSE(child<QWidget>(dialog, "sendCodeButton")->isEnabled());
    // The request must have reached the backend before the dialog is left; otherwise there would
    // be no open connection whose closing could be observed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo("/api/kavarin/c/auth/login") == 1; }, 30000));
    shoot(QStringLiteral("login-busy"));
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    // Already deleted and closed but not yet deleted both count as left.
    EXPECT_TRUE(!dialog || !dialog->isOpen()) << "a tap outside leaves a sign-in in flight";
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
    EXPECT_FALSE(**result);
    std::size_t loginAt = 0;
    // waitForClosedByClient takes a position in the list of all requests, so the loop keeps the
    // index of the last one to the login path. The wait above has shown that there is one, so the
    // starting value 0 is not mistaken for a match.
    for (std::size_t i = 0; i < backend.requests().size(); ++i)
        loginAt = backend.requests()[i].path == "/api/kavarin/c/auth/login" ? i : loginAt;
    EXPECT_TRUE(backend.waitForClosedByClient(loginAt)) << "the sign-in's request is aborted";
    EXPECT_FALSE(AuthService::instance().isLoggedIn()) << "nobody is signed in";
    EXPECT_EQ(toastText(), QStringLiteral("登录已取消")) << "no welcome for a sign-in that was left, and it says so";
}

// Over the real root view: the dialog covers the game screen, which no click reaches.
TEST_F(LoginDialogTest, OpensOverTheGameScreen)
{
    std::unique_ptr<QWidget> app(kavarinMain({}, nullptr));
    app->resize(1100, 760);
    app->show();
    // The real application installs its own window under the navigator key, which replaces the
    // fixture's root until the end of this test.
    ASSERT_EQ(rootNavigatorKey().currentWindow(), app.get());
    auto* home = app->findChild<GamePage*>();
    ASSERT_NE(home, nullptr);
    // No parent is passed, so the dialog has to find its window itself; the parentWidget check
    // below shows that it picks the application's.
    std::optional<bool>& result = start(showLoginDialog());
    // The search runs under the application's window, since the dialog does not open over the
    // fixture's root here.
    auto* dialog = qobject_cast<LoginDialog*>(openDialogs(app.get()).back());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), app.get());
    const QPoint onBoard = home->mapTo(app.get(), home->rect().center());
    // childAt gives the innermost visible widget at the point, the one a click would reach. It may
    // be the dialog or something inside it; a part of the game page would mean that the board can
    // still be clicked.
    QWidget* atBoard = app->childAt(onBoard);
    EXPECT_TRUE(atBoard == dialog || dialog->isAncestorOf(atBoard)) << "the dialog lies over the board";
    app->grab().save(QStringLiteral("/tmp/kavarin-dialogs/login-over-game.png"));
    QTest::mouseClick(app->windowHandle(), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    EXPECT_FALSE(*result);
    // The application's window goes only after the dialog has given its result. The navigator key
    // is then set back to the fixture's root, so that it does not stay with a window that is gone.
    app.reset();
    rootNavigatorKey().install(root);
}

// A backend that takes the connection and never answers: the request layer's time-out
// ends the wait, its text shows in the red line and the dialog is usable again.
TEST_F(LoginDialogTest, StalledBackendEndsInTheTimeOutText)
{
    // A named object lives until the test ends, and both waits below need the short limits; a
    // temporary would be gone after this line.
    const ShortBackendIntervals shortLimits;
    backend.on("POST", "/api/kavarin/c/auth/login", LoopbackReply::silent());
    backend.on("POST", "/api/kavarin/c/auth/send-code", LoopbackReply::silent());
    LoginDialog* dialog = openLogin();
    type(dialog, "loginAccount", QStringLiteral("u"));
    type(dialog, "loginPassword", QStringLiteral("pw"));
    click(dialog, "loginSubmit");
    ASSERT_TRUE(dialog->isBusy());
    // The end of the busy state is what gives the form back to the user, so the wait looks at that
    // and the text is checked afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isBusy(); }, 30000));
    EXPECT_EQ(errorLine(dialog), QStringLiteral("网络错误，请检查网络后重试：等待服务器响应超时"));
    EXPECT_TRUE(child<QWidget>(dialog, "loginSubmit")->isEnabled());
    EXPECT_TRUE(child<QWidget>(dialog, "dialogClose")->isEnabled());

    // The account typed for the sign-in is still in its field, so this click passes the check for
    // an empty account and sends a request.
    click(dialog, "sendCodeButton");
    auto* button = child<CodeCountdownButton>(dialog, "sendCodeButton");
    // Sending is a state of the button's own, apart from the dialog's busy state and from the
    // countdown, and it too must end with the time-out.
    ASSERT_TRUE(button->isSending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->isSending(); }, 30000));
    EXPECT_EQ(errorLine(dialog), QStringLiteral("网络错误，请检查网络后重试：等待服务器响应超时"));
    // No code was sent, so no countdown holds the button back.
    EXPECT_TRUE(button->isEnabled());
}

}  // namespace
