/*
 * Drives the dialogs for changing a password and for deleting an account through their widgets,
 * against a loopback backend. A test signs in first, because hasPassword in the profile decides
 * which form a dialog shows, then queues the backend's replies and opens the dialog. The slot
 * handed out by start stays empty while the dialog is open and then holds true for success or
 * false when the user left. Besides the visible texts, the tests check what was sent, down to the
 * exact body.
 */
#include "ui/account/change_password_dialog.h"
#include "ui/account/delete_account_dialog.h"

#include "support/dialog_test_support.h"

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

class ChangePasswordTest : public DialogTest {
protected:
    // The caller may ask for the slot of the dialog's task. It gets a pointer to the slot and not
    // a copy, since the value arrives only after the dialog has closed.
    ChangePasswordDialog* openChange(std::optional<bool>** result = nullptr)
    {
        std::optional<bool>& slot = start(showChangePasswordDialog());
        if (result)
            *result = &slot;
        auto* dialog = topDialog<ChangePasswordDialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
};

TEST_F(ChangePasswordTest, FirstPasswordHasNoCurrentOneAndSendsOnlyTheNew)
{
    // With hasPassword false the same dialog becomes the form for a first password, with another
    // title, a note and no field for the current one.
    signIn(R"({"nickname":"小明","hasPassword":false})");
    backend.on("POST", "/api/kavarin/c/auth/change-password", LoopbackReply::ok());
    std::optional<bool>* result = nullptr;
    ChangePasswordDialog* dialog = openChange(&result);
    EXPECT_EQ(child<QLabel>(dialog, "dialogTitle")->text(), QStringLiteral("设置密码"));
    EXPECT_EQ(child<QLabel>(dialog, "noPasswordNote")->text(), QStringLiteral("你的账号还没有设置密码，设置后可用密码登录。"));
    // Looked up with findChild, because here a missing widget is the expected result.
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("oldPassword")), nullptr);
    EXPECT_EQ(child<BusyButton>(dialog, "changePasswordSubmit")->label(), QStringLiteral("设置密码"));
    shoot(QStringLiteral("password-set"));

    type(dialog, "newPassword", QStringLiteral("abcdef"));
    type(dialog, "confirmPassword", QStringLiteral("abcdef"));
    click(dialog, "changePasswordSubmit");
    // The 30 seconds are an upper bound for slow machines; the wait ends as soon as the condition
    // holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
    // The first star follows the pointer to the slot, the second reads the value in it.
    EXPECT_TRUE(**result);
    EXPECT_EQ(toastText(), QStringLiteral("密码已更新"));
    const auto sent = backend.requestsTo("/api/kavarin/c/auth/change-password");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the whole body shows that neither an empty oldPassword nor the repeated password
    // goes along.
    EXPECT_EQ(sent[0].body, QByteArray(R"({"newPassword":"abcdef"})"));
    // The sign-in said false, so the change must have reached the service's own state as well.
    EXPECT_TRUE(AuthService::instance().hasPassword());
}

TEST_F(ChangePasswordTest, ChecksInOrderThenSendsThePasswordsAsTyped)
{
    signIn(R"({"hasPassword":true})");
    // The refusal comes as HTTP 200 with the status 400 inside the body, so the dialog has to go
    // by the body and not by the HTTP code.
    backend.on("POST", "/api/kavarin/c/auth/change-password",
               LoopbackReply::json(200, R"({"status":400,"message":"原密码错误"})"));
    std::optional<bool>* result = nullptr;
    ChangePasswordDialog* dialog = openChange(&result);
    EXPECT_EQ(child<QLabel>(dialog, "dialogTitle")->text(), QStringLiteral("修改密码"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("noPasswordNote")), nullptr);
    for (const char* name : {"oldPassword", "newPassword", "confirmPassword"})
        EXPECT_EQ(child<QLineEdit>(dialog, name)->echoMode(), QLineEdit::Password) << name;
    shoot(QStringLiteral("password-change"));

    struct Case {
        QString old, fresh, repeat, error;
    };
    // The first case breaks all three rules and must name the current password, which shows the
    // order. In the second, both entries agree but have 5 characters, one short of 6. The third
    // has 6 and gets as far as the comparison, where 123456 and 123457 differ.
    const std::vector<Case> cases = {
        {"", "1", "2", "请输入原密码"},
        {"old", "12345", "12345", "新密码至少 6 位"},
        {"old", "123456", "123457", "两次输入的新密码不一致"},
    };
    for (const Case& c : cases) {
        type(dialog, "oldPassword", c.old);
        type(dialog, "newPassword", c.fresh);
        type(dialog, "confirmPassword", c.repeat);
        click(dialog, "changePasswordSubmit");
        EXPECT_EQ(errorLine(dialog), c.error);
        // A failed check must leave the button usable, or the next round could not press it.
        EXPECT_TRUE(child<QWidget>(dialog, "changePasswordSubmit")->isEnabled());
    }
    // Gives a request sent by mistake time to reach the backend before the count is taken.
    QTest::qWait(20);
    EXPECT_EQ(sentTo("/api/kavarin/c/auth/change-password"), 0u);

    // Blanks are part of a password; the backend's refusal keeps the dialog and the inputs.
    type(dialog, "oldPassword", QStringLiteral(" "));
    // Five digits and a blank make 6 characters. If the dialog trimmed the input, 5 would be left
    // and the length check would stop it before anything was sent.
    type(dialog, "newPassword", QStringLiteral("12345 "));
    type(dialog, "confirmPassword", QStringLiteral("12345 "));
    click(dialog, "changePasswordSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorLine(dialog) == QStringLiteral("原密码错误"); }, 30000));
    EXPECT_EQ(backend.requestsTo("/api/kavarin/c/auth/change-password").at(0).json(),
              (QJsonObject{{"oldPassword", " "}, {"newPassword", "12345 "}}));
    EXPECT_EQ(textOf(dialog, "oldPassword"), QStringLiteral(" "));
    EXPECT_TRUE(dialog->isOpen());
    // Closing after a refusal ends the task with false, the same as leaving without a try.
    click(dialog, "dialogClose");
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
    EXPECT_FALSE(**result);
}

class DeleteAccountTest : public DialogTest {
protected:
    // Works as openChange does: the slot is watched through the pointer while the dialog is still
    // open.
    DeleteAccountDialog* openDelete(std::optional<bool>** result = nullptr)
    {
        std::optional<bool>& slot = start(showDeleteAccountDialog());
        if (result)
            *result = &slot;
        auto* dialog = topDialog<DeleteAccountDialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
};

TEST_F(DeleteAccountTest, TheWordUnlocksTheButtonAndATapOutsideDoesNothing)
{
    signIn(R"({"hasPassword":true})");
    std::optional<bool>* result = nullptr;
    DeleteAccountDialog* dialog = openDelete(&result);
    EXPECT_TRUE(child<QWidget>(dialog, "deletePassword")->isVisible());
    EXPECT_EQ(child<QLabel>(dialog, "deleteWarning")->text(), QStringLiteral("此操作不可撤销，账号无法找回。"));
    // Blanks around the word are ignored, but a blank inside it, an extra character or half the
    // word keeps the button off. The words go into one dialog in turn, so the button has to follow
    // each change of the text.
    const std::vector<std::pair<QString, bool>> words = {
        {"", false}, {"注 销", false}, {"注销x", false}, {"注", false}, {"  注销 ", true}, {"注销", true}};
    for (const auto& [word, enabled] : words) {
        type(dialog, "deleteConfirm", word);
        EXPECT_EQ(child<QWidget>(dialog, "deleteSubmit")->isEnabled(), enabled) << word.toStdString();
    }
    shoot(QStringLiteral("delete-account"));

    // Sent to the window and not to a widget, so the click is delivered by its position, here near
    // the corner of the window.
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    drainEvents();
    EXPECT_TRUE(dialog->isOpen());
    // An empty slot shows that the task is still waiting and has not ended with false.
    EXPECT_FALSE(result->has_value());
    // Escape leaves as 取消 does.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
    EXPECT_FALSE(**result);
    EXPECT_EQ(sentTo("/api/kavarin/c/auth/delete-account"), 0u);
}

TEST_F(DeleteAccountTest, WithoutAPasswordSendsNothingButTheRequestAndSignsOut)
{
    signIn(R"({"hasPassword":false})");
    // The first try fails and keeps the dialog; the second deletes.
    backend.on("POST", "/api/kavarin/c/auth/delete-account", LoopbackReply::json(200, R"({"status":500,"message":"注销失败，请稍后再试"})"));
    // The replies are used in the order they are queued, so this one answers the second press.
    backend.on("POST", "/api/kavarin/c/auth/delete-account", LoopbackReply::ok());
    std::optional<bool>* result = nullptr;
    DeleteAccountDialog* dialog = openDelete(&result);
    EXPECT_FALSE(child<QWidget>(dialog, "deletePassword")->isVisible());
    type(dialog, "deleteConfirm", QStringLiteral("注销"));
    click(dialog, "deleteSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorLine(dialog).has_value(); }, 30000));
    EXPECT_EQ(errorLine(dialog), QStringLiteral("注销失败，请稍后再试"));
    EXPECT_TRUE(dialog->isOpen());
    // A failed deletion must not sign the user out, since the account still exists.
    EXPECT_TRUE(AuthService::instance().isLoggedIn());

    // The word is still in its field after the failure, so the button can be pressed again without
    // typing.
    click(dialog, "deleteSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
    EXPECT_TRUE(**result);
    EXPECT_EQ(toastText(), QStringLiteral("账号已注销"));
    EXPECT_FALSE(AuthService::instance().isLoggedIn());
    // Covers both tries: an account without a password sends an empty object and no password key.
    for (const LoopbackRequest& request : backend.requestsTo("/api/kavarin/c/auth/delete-account"))
        EXPECT_EQ(request.body, QByteArray("{}"));
}

// A deletion on its way is left like any other wait: 取消 ends the dialog at once and
// aborts the request, the user still holds the login, and hears that the outcome is not
// known (the server may have deleted the account before the abort reached it).
TEST_F(DeleteAccountTest, ADeletionOnItsWayIsLeftAndItsOutcomeToldUnknown)
{
    signIn(R"({"hasPassword":false})");
    // The backend takes the request and does not answer, which holds the dialog in its wait until
    // the test leaves it.
    backend.on("POST", "/api/kavarin/c/auth/delete-account", LoopbackReply::silent());
    std::optional<bool>* result = nullptr;
    DeleteAccountDialog* dialog = openDelete(&result);
    type(dialog, "deleteConfirm", QStringLiteral("注销"));
    click(dialog, "deleteSubmit");
    // The request must have arrived before 取消 is pressed, or there would be nothing on its way to
    // abort.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo("/api/kavarin/c/auth/delete-account") == 1; }, 30000));
    ASSERT_TRUE(child<QWidget>(dialog, "deleteCancel")->isEnabled());
    click(dialog, "deleteCancel");
    // Checked without waiting for events, so the dialog cannot be holding on for the abort or a
    // reply.
    EXPECT_FALSE(dialog->isOpen()) << "left at once";
    EXPECT_EQ(toastText(), QStringLiteral("注销结果未知：账号可能已经注销，也可能还在。再次登录即可知道"));
    // The deletion is the last request received, so its index is the size less one.
    EXPECT_TRUE(backend.waitForClosedByClient(backend.requests().size() - 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
    EXPECT_FALSE(**result);
    EXPECT_TRUE(AuthService::instance().isLoggedIn());
}

TEST_F(DeleteAccountTest, PasswordGoesAsTyped)
{
    signIn(R"({"hasPassword":true})");
    backend.on("POST", "/api/kavarin/c/auth/delete-account", LoopbackReply::ok());
    std::optional<bool>* result = nullptr;
    DeleteAccountDialog* dialog = openDelete(&result);
    type(dialog, "deletePassword", QStringLiteral(" pw "));
    type(dialog, "deleteConfirm", QStringLiteral("注销"));
    click(dialog, "deleteSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 30000));
    EXPECT_TRUE(**result);
    // The blanks around the password are kept, unlike those around the word, and the word itself
    // is not sent.
    EXPECT_EQ(backend.requestsTo("/api/kavarin/c/auth/delete-account").at(0).json(), (QJsonObject{{"password", " pw "}}));
}

}  // namespace
