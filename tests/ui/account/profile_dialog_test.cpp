/*
 * Drives the profile dialog and the dialogs it opens for a birthday, a picture, an email and the
 * WeChat and Alipay bindings. The fixture signs in with a fixed profile, and each test queues the
 * backend's replies in the order they will be used before it opens the dialog. Several tests
 * depend on that order, since the identity list or the profile is read again after a change and
 * the next reply decides what is shown. The picker for image files, the link opener and the web
 * view creator are shared hooks, so what a test puts in is taken out again.
 */
#include "ui/account/bind_account_dialog.h"
#include "ui/account/birthday_picker.h"
#include "ui/account/profile_dialog.h"
#include "ui/account/wechat_auth_web_view.h"
#include "ui/widgets/avatar_image.h"
#include "ui/widgets/wait_card.h"

#include "appshell/url_opener.h"
#include "appshell/webview_env.h"
#include "common/api_exceptions.h"

#include "support/dialog_test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Holds a phone but no email, so the phone row has nothing to bind and the email row does. The
// tests look for these values in the fields and clear or replace them.
const QByteArray kMe =
    R"({"nickname":"小明","avatar":"🐱","gender":"male","birthday":"2015-03-08","phone":"13800000000"})";
const char* kProfile = "/api/kavarin/c/auth/profile";

class ProfileDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        signIn(kMe);
        // The hook is shared by the whole process, so the one in place is kept here and put back
        // in TearDown.
        saved = imageFilePicker();
    }
    void TearDown() override
    {
        // A picker left behind would hand later tests a path in a temporary directory that is gone
        // by then.
        imageFilePicker() = saved;
        DialogTest::TearDown();
    }

    // The replies of the identity list, in order (the backend's last one repeats).
    void identities(std::initializer_list<QByteArray> lists)
    {
        // An empty array stands for a failed read and is answered with 500, while the text "[]" is
        // a good reply without any identity.
        for (const QByteArray& list : lists)
            backend.on("GET", "/api/kavarin/c/auth/identities", list.isEmpty() ? LoopbackReply::json(500, R"({"message":"忙"})")
                                                                              : LoopbackReply::ok(list));
    }
    // Without a nickname from the provider the row just says that the account is bound.
    static inline const QByteArray kWechat = R"([{"provider":"wechat","extNickname":null}])";

    ProfileDialog* open(std::optional<bool>** result = nullptr)
    {
        std::optional<bool>& slot = start(showProfileDialog(root));
        if (result)
            *result = &slot;
        // The dialog does not open at once, because the profile is refreshed first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return topDialog<ProfileDialog>() != nullptr; }, 30000));
        auto* dialog = topDialog<ProfileDialog>();
        // The identity rows are filled by a request of their own. Waiting for it here lets a test
        // press their buttons straight away.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->identitiesLoaded(); }, 30000));
        return dialog;
    }
    static QString labelText(QWidget* dialog, const char* name)
    {
        return child<QLabel>(dialog, name)->toolTip();  // the full text of an elided label
    }
    void pickFile(const QString& path)
    {
        // The path lives in the lambda and not in the coroutine's frame, so the hook has to keep
        // this lambda for as long as the coroutine still reads it.
        imageFilePicker() = [path](QWidget*) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> chosen(path);
            co_return chosen;
        };
    }

    ImageFilePicker saved;
    // Goes away with the fixture, together with the pictures a test has put in it.
    QTemporaryDir files;
};

TEST_F(ProfileDialogTest, BothLayoutsShowTheAccountAndItsIdentities)
{
    identities({kWechat});
    // The two sides of the limit: 700 is the narrowest width with the wide layout, 699 the widest
    // with the narrow one.
    for (const int width : {700, 699}) {
        // The window gets its size before the dialog opens, and the pending events run so that the
        // dialog meets the new width.
        root->resize(width, 720);
        drainEvents();
        ProfileDialog* dialog = open();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->isWide(), width >= 700) << width;
        EXPECT_EQ(textOf(dialog, "profileNickname"), QStringLiteral("小明"));
        EXPECT_EQ(labelText(dialog, "profilePhone"), QStringLiteral("13800000000"));
        EXPECT_FALSE(child<QPushButton>(dialog, "bindPhone")->isVisible());
        EXPECT_EQ(labelText(dialog, "profileEmail"), QStringLiteral("未绑定"));
        EXPECT_TRUE(child<QPushButton>(dialog, "bindEmail")->isVisible());
        EXPECT_TRUE(child<QToolButton>(dialog, "genderMale")->property("selected").toBool());
        // Compares the end of the text, since the box shows something in front of the date.
        EXPECT_TRUE(child<QToolButton>(dialog, "birthdayBox")->text().endsWith(QStringLiteral("2015-03-08")));
        EXPECT_TRUE(child<QToolButton>(dialog, "preset0")->property("selected").toBool());
        // WeChat is in the list without a nickname and reads "已绑定"; Alipay is not in it and reads
        // "未绑定". The button beside each offers the opposite.
        EXPECT_EQ(labelText(dialog, "identityText_wechat"), QStringLiteral("微信 · 已绑定"));
        EXPECT_EQ(child<QPushButton>(dialog, "identityAction_wechat")->text(), QStringLiteral("解绑"));
        EXPECT_EQ(labelText(dialog, "identityText_alipay"), QStringLiteral("支付宝 · 未绑定"));
        EXPECT_EQ(child<QPushButton>(dialog, "identityAction_alipay")->text(), QStringLiteral("绑定"));
        shoot(width >= 700 ? QStringLiteral("profile-wide") : QStringLiteral("profile-narrow"));
        // Closes this round's dialog, so that the next open finds the new one and not this.
        click(dialog, "profileCancel");
        drainEvents();
    }
    // An upload path selects no preset.
    EXPECT_EQ(avatarPresets().size(), 45u);
}

TEST_F(ProfileDialogTest, SaveSendsTheEditedProfileAndClearedFieldsAsEmpty)
{
    backend.on("POST", kProfile, LoopbackReply::ok());
    identities({kWechat});
    std::optional<bool>* result = nullptr;
    ProfileDialog* dialog = open(&result);
    // Three blanks count as no nickname, and the body below has "" for it.
    type(dialog, "profileNickname", QStringLiteral("   "));
    click(dialog, "genderMale");  // the selected chip clears the gender
    click(dialog, "birthdayClear");
    EXPECT_EQ(child<QToolButton>(dialog, "birthdayBox")->text(), QStringLiteral("选择生日"));
    shoot(QStringLiteral("profile-no-birthday"));
    click(dialog, "preset4");
    click(dialog, "profileSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
    EXPECT_TRUE(**result);
    EXPECT_EQ(toastText(), QStringLiteral("资料已更新"));
    const auto sent = backend.requestsTo(kProfile);
    ASSERT_EQ(sent.size(), 1u);
    // The keys for nickname, gender and birthday are there with empty strings and not left out,
    // which is how a cleared field differs from an untouched one. The phone is no part of this
    // request.
    EXPECT_EQ(sent[0].body, QByteArray(R"({"nickname":"","avatar":"🦊","gender":"","birthday":""})"));
}

TEST_F(ProfileDialogTest, FailedSaveKeepsTheEditsAndShowsTheMessage)
{
    identities({kWechat});
    backend.on("POST", kProfile, LoopbackReply::json(200, R"({"status":400,"message":"昵称不可用"})"));
    std::optional<bool>* result = nullptr;
    ProfileDialog* dialog = open(&result);
    type(dialog, "profileNickname", QStringLiteral("新名字"));
    click(dialog, "genderFemale");
    click(dialog, "profileSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorLine(dialog).has_value(); }, 30000));
    EXPECT_EQ(*errorLine(dialog), QStringLiteral("昵称不可用"));
    // The slot stays empty because a refused save does not end the dialog.
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(textOf(dialog, "profileNickname"), QStringLiteral("新名字"));
    EXPECT_EQ(dialog->editedGender(), std::optional<QString>(QStringLiteral("female")));
    EXPECT_TRUE(child<QPushButton>(dialog, "profileSave")->isEnabled());
}

TEST_F(ProfileDialogTest, PickedBirthdayIsStoredAsPaddedText)
{
    identities({kWechat});
    EXPECT_EQ(formatBirthday(QDate(2001, 3, 5)), QStringLiteral("2001-03-05"));
    // A stored birthday may carry a time, of which the date part counts. Text that is no date
    // gives an invalid QDate, as the next line checks.
    EXPECT_EQ(parseBirthday(QStringLiteral("2015-01-01T08:00:00Z")), QDate(2015, 1, 1));
    EXPECT_FALSE(parseBirthday(QStringLiteral("去年春天")).isValid());
    ProfileDialog* dialog = open();
    click(dialog, "birthdayBox");
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<BirthdayPickerDialog>() != nullptr; }, 30000));
    auto* picker = topDialog<BirthdayPickerDialog>();
    // The picker starts from the birthday in the account, here 8 March 2015, so its first page is
    // March 2015.
    EXPECT_EQ(picker->model().selected(), QDate(2015, 3, 8));
    click(picker, "dayCell0");  // 1 March 2015 (a Sunday)
    click(picker, "pickerConfirm");
    // The choice comes back as text with two digits for month and day, the form in which it is
    // saved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->editedBirthday() == QStringLiteral("2015-03-01"); }, 30000));
}

TEST_F(ProfileDialogTest, BindingAnEmailKeepsEditsUnlessTheAccountsWereMerged)
{
    identities({kWechat});
    backend.on("POST", "/api/kavarin/c/auth/send-code", LoopbackReply::ok());
    // The first reply is for the round without a merge and the second for the round with one, in
    // the order of the loop.
    backend.on("POST", "/api/kavarin/c/auth/bind-account", LoopbackReply::ok(R"({"merged":false,"email":"a@b.cn"})"));
    backend.on("POST", "/api/kavarin/c/auth/bind-account", LoopbackReply::ok(R"({"merged":true,"email":"a@b.cn"})"));
    for (const bool merged : {false, true}) {
        // This nickname and avatar differ from those of kMe and from the edits, so the fields show
        // which of the three won.
        if (merged)
            backend.on("GET", "/api/kavarin/c/auth/me",
                       LoopbackReply::ok(R"({"nickname":"老账号","avatar":"🐶","email":"a@b.cn"})"));
        ProfileDialog* dialog = open();
        // Left unsaved on purpose, like the preset below, to see whether the binding keeps or
        // replaces them.
        type(dialog, "profileNickname", QStringLiteral("没保存"));
        click(dialog, "preset3");
        click(dialog, "bindEmail");
        ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<BindAccountDialog>() != nullptr; }, 30000));
        auto* bind = topDialog<BindAccountDialog>();
        type(bind, "bindAccount", QStringLiteral("a@b.cn"));
        type(bind, "bindCode", QStringLiteral("123456"));
        click(bind, "bindSubmit");
        // The same object must be on top again: the binding dialog has closed and the profile
        // dialog was not opened anew.
        ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<ProfileDialog>() == dialog; }, 30000));
        drainEvents();
        EXPECT_EQ(labelText(dialog, "profileEmail"), QStringLiteral("a@b.cn")) << merged;
        EXPECT_EQ(textOf(dialog, "profileNickname"), merged ? QStringLiteral("老账号") : QStringLiteral("没保存"));
        // Without a merge the avatar picked by hand, preset 3, stays. After one the merged
        // account's avatar takes its place, as the edits belonged to a profile that no longer
        // stands.
        EXPECT_EQ(dialog->editedAvatar(), std::optional<QString>(merged ? QStringLiteral("🐶") : avatarPresets()[3]));
        click(dialog, "profileCancel");
        drainEvents();
        // The first round leaves an email in the account, which would hide the button for binding
        // one. A new service and a new sign-in start the second round from kMe again.
        AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
        signIn(kMe);
    }
}

TEST_F(ProfileDialogTest, UnbindAsksFirstThenReloadsAndAFailedListShowsBothUnbound)
{
    // The first read shows WeChat as bound; the read after the unbinding fails.
    identities({kWechat, QByteArray()});
    backend.on("DELETE", "/api/kavarin/c/auth/identities/wechat", LoopbackReply::ok());
    ProfileDialog* dialog = open();
    click(dialog, "identityAction_wechat");
    // The question lies over the profile dialog, which makes two open dialogs with the question as
    // the last.
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs(root).size() == 2; }, 30000));
    AppDialog* confirm = openDialogs(root).back();
    EXPECT_EQ(child<QLabel>(confirm, "dialogTitle")->text(), QStringLiteral("解绑微信？"));
    EXPECT_EQ(child<QLabel>(confirm, "confirmText")->text(), QStringLiteral("解绑后将无法再用微信扫码登录本账号。"));
    click(confirm, "confirmNo");
    drainEvents();
    // A "no" must not reach the backend. The count starts from here, so the later 1 belongs to the
    // "yes".
    EXPECT_EQ(sentTo("/api/kavarin/c/auth/identities/wechat"), 0u);

    click(dialog, "identityAction_wechat");
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs(root).size() == 2; }, 30000));
    click(openDialogs(root).back(), "confirmYes");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("已解绑"); }, 30000));
    EXPECT_EQ(sentTo("/api/kavarin/c/auth/identities/wechat"), 1u);
    // The reload was answered with 500, so this text comes from the failed list: without a list
    // both providers stand as unbound and can be bound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "identityText_wechat") == QStringLiteral("微信 · 未绑定"); }, 30000));
    EXPECT_EQ(child<QPushButton>(dialog, "identityAction_wechat")->text(), QStringLiteral("绑定"));
    EXPECT_EQ(child<QPushButton>(dialog, "identityAction_alipay")->text(), QStringLiteral("绑定"));
}

// On a backend that does not answer, the unbinding shows its wait with 解绑 off (a second
// press sends nothing), and leaving the wait aborts it and reads the list again.
TEST_F(ProfileDialogTest, ASlowUnbindingShowsItsWaitAndCanBeLeft)
{
    identities({kWechat});
    backend.on("DELETE", "/api/kavarin/c/auth/identities/wechat", LoopbackReply::silent());
    // The wait card appears after this time, shortened so that the test does not have to sit
    // through the usual delay.
    dialogIntervals().waitShown = std::chrono::milliseconds(20);
    ProfileDialog* dialog = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->identitiesLoaded(); }, 30000));
    click(dialog, "identityAction_wechat");
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs(root).size() == 2; }, 30000));
    click(openDialogs(root).back(), "confirmYes");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo("/api/kavarin/c/auth/identities/wechat") == 1; }, 30000));
    // The confirmation has closed by now, so a disabled button is what keeps the user from
    // starting a second unbinding.
    EXPECT_FALSE(child<QWidget>(dialog, "identityAction_wechat")->isEnabled()) << "one unbinding at a time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<WaitCard>() != nullptr; }, 30000)) << "the wait shows";
    EXPECT_EQ(child<QLabel>(topDialog<WaitCard>(), "waitText")->text(), QStringLiteral("正在解绑…"));
    // Ends up as the index of the last request to this path; other requests leave it as it was.
    // The backend needs the index to tell which connection should have been closed.
    std::size_t at = 0;
    for (std::size_t i = 0; i < backend.requests().size(); ++i)
        at = backend.requests()[i].path == "/api/kavarin/c/auth/identities/wechat" ? i : at;
    // Taken before the wait is left, so the read that follows can be told from the one made on
    // opening.
    const std::size_t lists = sentTo("/api/kavarin/c/auth/identities");
    QTest::keyClick(topDialog<WaitCard>(), Qt::Key_Escape);
    EXPECT_TRUE(backend.waitForClosedByClient(at)) << "leaving the wait aborts the unbinding";
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo("/api/kavarin/c/auth/identities") > lists; }, 30000))
        << "the list says what became of it";
    // The list still names WeChat, since its one reply repeats, so the row offers 解绑 again and the
    // button must come back on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QWidget>(dialog, "identityAction_wechat")->isEnabled(); }, 30000));
    EXPECT_EQ(sentTo("/api/kavarin/c/auth/identities/wechat"), 1u);
}

TEST_F(ProfileDialogTest, AlipayBindPollsUntilAuthorisedAndAFailureOffersRetry)
{
    dialogIntervals().qrPoll = std::chrono::milliseconds(50);
    // This reply repeats, so the retry is given the state s1 again. The polls for s1 then go on
    // through their own queue: the first says failed, the next authorized.
    backend.on("POST", "/api/kavarin/c/auth/identities/qr", LoopbackReply::ok(R"({"state":"s1","qrContent":"https://qr.cn/s1"})"));
    backend.on("GET", "/api/kavarin/c/auth/qr/s1", LoopbackReply::ok(R"({"status":"failed"})"));
    backend.on("GET", "/api/kavarin/c/auth/qr/s1", LoopbackReply::ok(R"({"status":"authorized"})"));
    // The second list is for the read after the binding and has Alipay in it.
    identities({kWechat, R"([{"provider":"wechat"},{"provider":"alipay","extNickname":"阿里小明"}])"});
    ProfileDialog* dialog = open();
    click(dialog, "identityAction_alipay");
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<BindQrDialog>() != nullptr; }, 30000));
    auto* bind = topDialog<BindQrDialog>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bind->error().has_value(); }, 30000));
    EXPECT_EQ(*bind->error(), QStringLiteral("绑定失败，请重试"));
    // After a failure no session is left, so the dialog has nothing more to poll until the user
    // retries.
    EXPECT_FALSE(bind->session().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bind->findChild<QPushButton*>(QStringLiteral("bindQrRetry")) != nullptr; }, 30000));

    click(bind, "bindQrRetry");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("绑定成功"); }, 30000));
    // The nickname from the provider takes the place of "已绑定" in the row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "identityText_alipay") == QStringLiteral("支付宝 · 阿里小明"); }, 30000));
}

// Left while its code is shown: the phone may have authorised the binding already, so the
// list is read again and says what became of it.
TEST_F(ProfileDialogTest, ABindingLeftWhileItsCodeIsShownReadsTheListAgain)
{
    dialogIntervals().qrPoll = std::chrono::milliseconds(50);
    backend.on("POST", "/api/kavarin/c/auth/identities/qr", LoopbackReply::ok(R"({"state":"s1","qrContent":"https://qr.cn/s1"})"));
    // This reply repeats, so the dialog does not learn of the authorisation and stays open until
    // the test leaves it.
    backend.on("GET", "/api/kavarin/c/auth/qr/s1", LoopbackReply::ok(R"({"status":"pending"})"));
    identities({kWechat, R"([{"provider":"wechat"},{"provider":"alipay","extNickname":"阿里小明"}])"});
    ProfileDialog* dialog = open();
    click(dialog, "identityAction_alipay");
    // The session shows that the code has arrived. Leaving before that would be another case, with
    // no code the phone could have scanned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<BindQrDialog>() && topDialog<BindQrDialog>()->session(); }, 30000));
    QTest::keyClick(topDialog<BindQrDialog>(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "identityText_alipay") == QStringLiteral("支付宝 · 阿里小明"); }, 30000))
        << "the binding the phone made while the code was shown is in the list";
    EXPECT_EQ(child<QPushButton>(dialog, "identityAction_alipay")->text(), QStringLiteral("解绑"));
}

TEST_F(ProfileDialogTest, WechatBindShowsItsPageRenewsAnExpiredOneAndEndsWhenAuthorised)
{
    // No web runtime offscreen: the page shows its failure text, the rest of the path holds.
    setWebViewEnvironmentCreator([](QString) -> QCoro::Task<QWebEngineProfile*> {
        throw AppException(QStringLiteral("no runtime"));
        // Not reached, but it makes the lambda a coroutine: the exception is then carried by the
        // task to whoever awaits it, instead of coming out of the call.
        co_return nullptr;
    });
    // A failed ASSERT returns from the test at once. The destructor runs on that way out as well,
    // so the opener with its reference to a local does not stay in place.
    struct Restore {
        ~Restore()
        {
            setUrlOpener({});
            setWebViewEnvironmentCreator({});
        }
    } restore;
    std::vector<QString> opened;
    setUrlOpener([&opened](const QUrl& url) {
        opened.push_back(url.toString());
        return true;
    });
    dialogIntervals().qrPoll = std::chrono::milliseconds(50);
    const char* start = "/api/kavarin/c/auth/identities/qr";
    // Each start gets a state of its own: w1 has expired at its first poll, and w2 stays pending
    // until the test adds another reply.
    backend.on("POST", start, LoopbackReply::ok(R"({"state":"w1","qrContent":"https://open.weixin.example/qr?s=w1"})"));
    backend.on("POST", start, LoopbackReply::ok(R"({"state":"w2","qrContent":"https://open.weixin.example/qr?s=w2"})"));
    backend.on("GET", "/api/kavarin/c/auth/qr/w1", LoopbackReply::ok(R"({"status":"expired"})"));
    backend.on("GET", "/api/kavarin/c/auth/qr/w2", LoopbackReply::ok(R"({"status":"pending"})"));
    // Nothing is bound at first, so the button on the WeChat row starts a binding.
    identities({"[]", R"([{"provider":"wechat","extNickname":"微信小明"}])"});
    ProfileDialog* dialog = open();
    click(dialog, "identityAction_wechat");
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<BindQrDialog>() != nullptr; }, 30000));
    auto* bind = topDialog<BindQrDialog>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bind->findChild<QPushButton*>(QStringLiteral("bindQrRenew")) != nullptr; }, 30000))
        << "the expired page gives way to the renewal";
    // The old page must be gone, since scanning an expired code could not bind anything.
    EXPECT_EQ(bind->findChild<WechatAuthWebView*>(QStringLiteral("bindQrWechat")), nullptr);
    const auto starts = backend.requestsTo(start);
    // An expired session is not renewed by itself; the second start has to wait for the button.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(starts[0].body).object().value(QStringLiteral("provider")).toString(), QStringLiteral("wechat"));

    click(bind, "bindQrRenew");
    // The state w2 tells the renewed session from the old one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bind->session() && bind->session()->state == QStringLiteral("w2"); }, 30000));
    drainEvents();
    EXPECT_NE(bind->findChild<WechatAuthWebView*>(QStringLiteral("bindQrWechat")), nullptr);
    click(bind, "bindQrBrowser");
    // The browser gets the address of the session on show and not that of the expired w1.
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("https://open.weixin.example/qr?s=w2")});
    EXPECT_TRUE(bind->isOpen()) << "pending";
    // Queued behind the pending reply that has been repeating, so the polls move on to it and the
    // dialog ends.
    backend.on("GET", "/api/kavarin/c/auth/qr/w2", LoopbackReply::ok(R"({"status":"authorized"})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("绑定成功"); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(dialog, "identityText_wechat") == QStringLiteral("微信 · 微信小明"); }, 30000));
    // One start on opening and one for the renewal; the polls in between ask for no new code.
    EXPECT_EQ(backend.requestsTo(start).size(), 2u);
}

TEST_F(ProfileDialogTest, PicturesThatCannotBeUsedAreRefusedAndNothingIsSent)
{
    identities({kWechat});
    ProfileDialog* dialog = open();
    // The name ends in .png but the content is text, so going by the ending would let it through.
    const QString text = files.filePath(QStringLiteral("note.png"));
    {
        // The inner scope closes the file, so its bytes are written before the dialog reads it.
        QFile file(text);
        file.open(QIODevice::WriteOnly);
        file.write("hello, this is no picture");
    }
    const QString large = files.filePath(QStringLiteral("large.jpg"));
    {
        QFile file(large);
        file.open(QIODevice::WriteOnly);
        // One byte more than the limit allows. Setting the size is enough, so no large picture has
        // to be made.
        file.resize(avatarLimits::maxFileBytes + 1);
    }
    for (const QString& path : {text, large}) {
        pickFile(path);
        click(dialog, "avatarPreview");
        ASSERT_TRUE(QTest::qWaitFor([&] { return errorLine(dialog).has_value(); }, 30000));
        // Just the profile dialog is open, so the file was turned away before the crop dialog.
        EXPECT_EQ(openDialogs(root).size(), 1u) << "no crop dialog";
        click(dialog, "preset1");  // clears nothing but proves the dialog is usable
    }
    EXPECT_EQ(sentTo("/api/kavarin/feedback/image"), 0u);
    // The avatar is still the preset clicked last, so the refused files have left no trace in the
    // edits.
    EXPECT_EQ(dialog->editedAvatar(), std::optional<QString>(avatarPresets()[1]));

    // A real picture goes through the crop dialog and comes back as the upload path, which
    // selects no preset.
    const QString picture = files.filePath(QStringLiteral("me.png"));
    QImage(300, 200, QImage::Format_RGB32).save(picture);
    backend.on("POST", "/api/kavarin/feedback/image", LoopbackReply::ok(R"({"url":"/files/me.png"})"));
    pickFile(picture);
    click(dialog, "avatarPreview");
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs(root).size() == 2; }, 30000));
    click(openDialogs(root).back(), "cropConfirm");
    // The backend answers with "/files/me.png" and the dialog keeps it with "/api" in front.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->editedAvatar() == QStringLiteral("/api/files/me.png"); }, 30000));
    EXPECT_FALSE(errorLine(dialog).has_value());
    // This preset was chosen before the upload and has to lose its mark once the picture takes
    // over.
    EXPECT_FALSE(child<QToolButton>(dialog, "preset1")->property("selected").toBool());
}

TEST_F(ProfileDialogTest, ASlowRefreshShowsItsWaitAndAFailedOneSaysSo)
{
    // Far shorter than the 5000 ms of the slow replies, so the wait card is up long before they
    // arrive.
    dialogIntervals().waitShown = std::chrono::milliseconds(50);
    identities({kWechat});
    LoopbackReply slow = LoopbackReply::ok(R"({"nickname":"小红","phone":"13800000000"})");
    // The slow replies come long after the wait has shown and been looked at (or left).
    slow.delay = std::chrono::milliseconds(5000);
    LoopbackReply refused = LoopbackReply::json(503, R"({"message":"服务器忙"})");
    refused.delay = std::chrono::milliseconds(600);
    LoopbackReply late = LoopbackReply::ok(R"({"nickname":"小蓝"})");
    late.delay = std::chrono::milliseconds(5000);
    // Used in this order (the sign-in's reply first: the last one repeats).
    backend.on("GET", "/api/kavarin/c/auth/me", slow);
    backend.on("GET", "/api/kavarin/c/auth/me", refused);
    backend.on("GET", "/api/kavarin/c/auth/me", late);
    // Uses up the sign-in's reply, which would otherwise answer the first dialog's refresh at once
    // and show no wait.
    runTask(AuthService::instance().refreshMe());

    // Slow: the wait shows, then the dialog with the fresh profile.
    std::optional<bool>& first = start(showProfileDialog(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<WaitCard>() != nullptr; }, 30000));
    EXPECT_EQ(child<QLabel>(topDialog<WaitCard>(), "waitText")->text(), QStringLiteral("正在读取个人资料…"));
    EXPECT_TRUE(textsFit(topDialog<WaitCard>()));
    shoot("profile-wait");
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<ProfileDialog>() != nullptr; }, 30000));
    ProfileDialog* dialog = topDialog<ProfileDialog>();
    EXPECT_EQ(textOf(dialog, "profileNickname"), QStringLiteral("小红"));
    EXPECT_EQ(errorLine(dialog), std::nullopt);
    dialog->reject();
    // The first task has to be over before the next dialog opens, as the following waits look for
    // whatever dialog is on top.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 30000));

    // Refused: the dialog opens with what the account holds, and says that it is old.
    start(showProfileDialog(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<ProfileDialog>() != nullptr; }, 30000));
    dialog = topDialog<ProfileDialog>();
    // The backend's own message is set into the sentence, so the user reads the reason as well.
    EXPECT_EQ(errorLine(dialog), QStringLiteral("资料刷新失败：服务器忙。下面是上次读到的资料。"));
    // The nickname comes from the slow reply of the first part, as the refused refresh changed
    // nothing.
    EXPECT_EQ(textOf(dialog, "profileNickname"), QStringLiteral("小红"));
    // The identities are read even after a failed refresh, and the picture is taken once their
    // rows are filled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->identitiesLoaded(); }, 30000));
    EXPECT_TRUE(textsFit(dialog));
    shoot("profile-stale");
    dialog->reject();

    // Left: no dialog, and the refresh is aborted (the late profile never lands).
    std::optional<bool>& left = start(showProfileDialog(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<WaitCard>() != nullptr; }, 30000));
    // While the wait shows, the refresh is the last request sent; the next line makes sure of it
    // before the index is used.
    const std::size_t refreshAt = backend.requests().size() - 1;
    ASSERT_EQ(backend.requests()[refreshAt].path, "/api/kavarin/c/auth/me");
    click(topDialog<WaitCard>(), "waitCancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.has_value(); }, 30000));
    // Leaving the wait counts as leaving the dialog and gives false, the same as a cancel.
    EXPECT_FALSE(*left);
    EXPECT_TRUE(backend.waitForClosedByClient(refreshAt)) << "leaving the wait aborts the refresh";
    drainEvents();
    EXPECT_EQ(AuthService::instance().nickname(), QStringLiteral("小红"));
    EXPECT_EQ(topDialog<ProfileDialog>(), nullptr);
}

TEST_F(ProfileDialogTest, WithoutATokenNoDialogOpens)
{
    // The logout is run to its end first, so the dialog is asked for with no login left.
    runTask(AuthService::instance().logout());
    std::optional<bool>& result = start(showProfileDialog(root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    EXPECT_FALSE(*result);
    // The user is told why nothing opened, and the task ends with false instead of staying open.
    EXPECT_EQ(toastText(), QStringLiteral("登录已失效，请重新登录"));
}

}  // namespace
