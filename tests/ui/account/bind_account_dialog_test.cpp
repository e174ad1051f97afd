/*
 * Drives the account-binding dialog through its widgets against a scripted loopback backend, and
 * checks its texts, requests, toasts and final answer. A test scripts the replies it needs, opens
 * the dialog through openBind, types and clicks by object name, then lets the event loop run. The
 * answer lands in an optional slot that is empty while the dialog is open, so tests wait for the
 * slot to fill before they read the bool in it.
 */
#include "ui/account/bind_account_dialog.h"

#include "support/dialog_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

class BindAccountDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // The merge toast names the signed-in account: the merged case below expects 「小明」 although
        // its reply carries no nickname.
        signIn(R"({"nickname":"小明"})");
    }
    // An empty isEmail accepts either kind, false means phone and true means e-mail. If result is
    // given, it is pointed at the slot so the caller can poll it. The null check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    BindAccountDialog* openBind(std::optional<bool> isEmail, std::optional<bool>** result = nullptr)
    {
        std::optional<bool>& slot = start(showBindAccountDialog(nullptr, isEmail));
        if (result)
            *result = &slot;
        auto* dialog = topDialog<BindAccountDialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
};

TEST_F(BindAccountDialogTest, TextsOfEachKindAndTheEmptyInputs)
{
    struct Case {
        std::optional<bool> isEmail;
        QString title, placeholder, explanation;
        Qt::InputMethodHints hints;
        QString sendError, submitError;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "绑定手机号 / 邮箱", "请输入手机号或邮箱", "建议绑定手机号或邮箱：孩子的棋谱都跟着账号走，换设备或更换微信也能找回来。",
         Qt::ImhEmailCharactersOnly, "请输入手机号或邮箱", "请填写手机号或邮箱和验证码"},
        {false, "绑定手机号", "请输入手机号", "绑定后可用手机号验证码登录本账号，换设备也能找回。", Qt::ImhDialableCharactersOnly,
         "请输入手机号", "请填写手机号和验证码"},
        {true, "绑定邮箱", "请输入邮箱", "绑定后可用邮箱验证码登录本账号，换设备也能找回。", Qt::ImhEmailCharactersOnly, "请输入邮箱",
         "请填写邮箱和验证码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        BindAccountDialog* dialog = openBind(c.isEmail);
        EXPECT_EQ(child<QLabel>(dialog, "dialogTitle")->text(), c.title);
        EXPECT_EQ(child<QLabel>(dialog, "bindExplanation")->text(), c.explanation);
        auto* account = child<QLineEdit>(dialog, "bindAccount");
        EXPECT_EQ(account->placeholderText(), c.placeholder);
        EXPECT_EQ(account->inputMethodHints(), c.hints);
        EXPECT_EQ(child<QLineEdit>(dialog, "bindCode")->placeholderText(), QStringLiteral("验证码"));
        // This asks whether the optional is empty, not whether its bool is false, so the phone
        // case takes no picture.
        if (!c.isEmail)
            shoot(QStringLiteral("bind-either"));

        // Blanks count as no account, which stops the code request before it is sent.
        type(dialog, "bindAccount", QStringLiteral("  "));
        click(dialog, "sendCodeButton");
        EXPECT_EQ(errorLine(dialog), c.sendError);
        type(dialog, "bindAccount", QStringLiteral("13800000000"));
        // The account is now filled in, so the blank code alone must be enough to stop the submit.
        type(dialog, "bindCode", QStringLiteral(" "));
        click(dialog, "bindSubmit");
        EXPECT_EQ(errorLine(dialog), c.submitError);
        EXPECT_TRUE(child<QWidget>(dialog, "bindSubmit")->isEnabled());
        dialog->reject();
    }
    // A request sent by mistake gets time to arrive before the counts are read.
    QTest::qWait(30);
    EXPECT_EQ(sentTo("/api/kavarin/c/auth/send-code") + sentTo("/api/kavarin/c/auth/bind-account"), 0u);
}

TEST_F(BindAccountDialogTest, CountdownHasABlankBeforeTheUnit)
{
    backend.on("POST", "/api/kavarin/c/auth/send-code", LoopbackReply::ok());
    BindAccountDialog* dialog = openBind(false);
    auto* button = child<CodeCountdownButton>(dialog, "sendCodeButton");
    type(dialog, "bindAccount", QStringLiteral(" 13800000000 "));
    // The spy must listen before the click, or the first step, which carries the starting value
    // 60, could be missed.
    QSignalSpy steps(button, &CodeCountdownButton::countdownChanged);
    click(dialog, "sendCodeButton");
    ASSERT_TRUE(steps.wait(3000));
    EXPECT_EQ(steps.at(0).at(0).toInt(), 60);
    EXPECT_EQ(toastText(), QStringLiteral("验证码已发送"));
    EXPECT_EQ(backend.requestsTo("/api/kavarin/c/auth/send-code").at(0).json(), (QJsonObject{{"account", "13800000000"}}));
    // The login dialog uses the same button class but shows no blank before the unit, and its test
    // checks that, so the two formats must stay apart.
    EXPECT_TRUE(button->text().endsWith(QStringLiteral(" s 后重发"))) << button->text().toStdString();
    EXPECT_FALSE(button->isEnabled());
    // Sixty steps must fit into 30 seconds, so this wait relies on ticks shorter than half a
    // second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->countdown() == 0; }, 30000));
    EXPECT_EQ(button->text(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(BindAccountDialogTest, ResultsOfAMergeAndOfAPlainBinding)
{
    struct Case {
        const char* name;
        QByteArray reply;
        QString toast;
    };
    // Only a JSON true counts as merged: the text "true" gets the plain toast.
    const std::vector<Case> cases = {
        {"merged", R"({"merged":true,"phone":"13800000000"})", "该账号已注册过，已合并到原账号「小明」"},
        {"merged as text", R"({"merged":"true"})", "绑定成功"},
        {"plain", R"({"merged":false,"email":"a@b.c"})", "绑定成功"},
    };
    for (const Case& c : cases)  // answered in this order
        backend.on("POST", "/api/kavarin/c/auth/bind-account", LoopbackReply::ok(c.reply));
    // Each pass uses up one scripted reply, so a second request in one pass would shift the
    // replies of the later ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<bool>* result = nullptr;
        BindAccountDialog* dialog = openBind(std::nullopt, &result);
        type(dialog, "bindAccount", QStringLiteral(" a@b.c "));
        type(dialog, "bindCode", QStringLiteral(" 2468 "));
        click(dialog, "bindSubmit");
        ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
        EXPECT_TRUE(**result);
        EXPECT_EQ(toastText(), c.toast);
        // Requests pile up over the passes, so back() is the one just sent, with the blanks around
        // account and code removed.
        EXPECT_EQ(backend.requestsTo("/api/kavarin/c/auth/bind-account").back().json(),
                  (QJsonObject{{"account", "a@b.c"}, {"code", "2468"}}));
    }
}

TEST_F(BindAccountDialogTest, RefusalKeepsTheInputsAndCloseGivesFalse)
{
    // The HTTP status is 200 and the refusal sits in the body's own status field, so the dialog
    // must not take the transport's success for a binding.
    backend.on("POST", "/api/kavarin/c/auth/bind-account", LoopbackReply::json(200, R"({"status":400,"message":"验证码错误"})"));
    std::optional<bool>* result = nullptr;
    BindAccountDialog* dialog = openBind(true, &result);
    type(dialog, "bindAccount", QStringLiteral("a@b.c"));
    type(dialog, "bindCode", QStringLiteral("0000"));
    click(dialog, "bindSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorLine(dialog).has_value(); }, 30000));
    EXPECT_EQ(errorLine(dialog), QStringLiteral("验证码错误"));
    EXPECT_EQ(textOf(dialog, "bindAccount"), QStringLiteral("a@b.c"));
    EXPECT_EQ(textOf(dialog, "bindCode"), QStringLiteral("0000"));
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_TRUE(child<QWidget>(dialog, "bindSubmit")->isEnabled());
    shoot(QStringLiteral("bind-error"));

    // The corner lies outside the card. The click goes to the window, and Qt passes it to whatever
    // widget is at that point.
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
    EXPECT_FALSE(**result) << "a tap outside gives no result";
}

}  // namespace
