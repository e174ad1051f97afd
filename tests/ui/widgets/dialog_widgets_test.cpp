/*
 * Drives the dialogs' small controls through their setters and reads back text, enabled state and
 * signals. The countdown cases share a fixture that shortens a global tick interval, then spin the
 * event loop so that a real timer counts down quickly. The button and input cases need no clock
 * and check each setter's effect directly.
 */
#include "ui/widgets/dialog_widgets.h"

#include "ui/widgets/dialog_intervals.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace std::chrono_literals;

namespace {

class CountdownTest : public ::testing::Test {
protected:
    void SetUp() override { dialogIntervals().codeTick = 15ms; }
    // The intervals outlive the test, so without this a later one would inherit the 15 ms tick.
    void TearDown() override { resetDialogIntervals(); }
};

TEST_F(CountdownTest, LabelsAndEnablingFollowSendingBusyAndTheCountdown)
{
    CodeCountdownButton button(QStringLiteral("%1 s 后重发"));
    EXPECT_EQ(button.text(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(button.isEnabled());

    button.setSending(true);
    EXPECT_EQ(button.text(), QStringLiteral("发送中…"));
    EXPECT_FALSE(button.isEnabled());
    button.setSending(false);
    button.setBusy(true);
    EXPECT_EQ(button.text(), QStringLiteral("获取验证码"));
    EXPECT_FALSE(button.isEnabled()) << "greyed while the dialog is busy";
    button.setBusy(false);

    // Attached before the start because the starting value is signalled too: startCountdown(3)
    // gives 3, then three ticks give 2, 1 and 0.
    QSignalSpy steps(&button, &CodeCountdownButton::countdownChanged);
    button.startCountdown(3);
    EXPECT_EQ(button.text(), QStringLiteral("3 s 后重发"));
    EXPECT_FALSE(button.isEnabled());
    EXPECT_FALSE(button.canSend());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.countdown() == 0; }, 30000));
    EXPECT_EQ(button.text(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(button.isEnabled());
    std::vector<int> seen;
    for (const auto& step : steps)
        seen.push_back(step.at(0).toInt());
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1, 0})) << "one step per tick, and it stops at 0";
    // Four tick lengths of 15 ms: a timer still running after 0 would have added a step by now.
    QTest::qWait(60);
    EXPECT_EQ(steps.size(), 4);
}

TEST_F(CountdownTest, TheFormatIsTheCallersAndARestartBeginsAgain)
{
    CodeCountdownButton button(QStringLiteral("%1s 后重发"));
    button.startCountdown();
    EXPECT_EQ(button.text(), QStringLiteral("60s 后重发"));
    // At or below 58, not equal to it, since the poll may miss a value; a 60 afterwards can only
    // come from the restart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.countdown() <= 58; }, 30000));
    button.startCountdown();
    EXPECT_EQ(button.countdown(), 60);
    // Sending while counting still reads "发送中…".
    button.setSending(true);
    EXPECT_EQ(button.text(), QStringLiteral("发送中…"));
}

TEST(BusyButton, BusyHidesTheLabelAndDisablesUntilDoneAndAllowed)
{
    BusyButton button(QStringLiteral("登录"));
    EXPECT_TRUE(button.isEnabled());
    button.setBusy(true);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.text(), QString()) << "the spinner stands in for the label";
    // Held back while still busy, so that the end of the work leaves a second reason to stay
    // disabled.
    button.setAllowed(false);
    button.setBusy(false);
    EXPECT_EQ(button.text(), QStringLiteral("登录"));
    EXPECT_FALSE(button.isEnabled()) << "still held back";
    button.setAllowed(true);
    EXPECT_TRUE(button.isEnabled());
}

TEST(DialogInputs, ErrorLineAndPasswordMask)
{
    ErrorLine line;
    EXPECT_EQ(line.error(), std::nullopt);
    line.setError(QStringLiteral("账号或密码错误"));
    EXPECT_EQ(line.error(), QStringLiteral("账号或密码错误"));
    // A widget without a parent counts as hidden until shown, so false here means setError showed
    // the line.
    EXPECT_FALSE(line.isHidden());
    line.setError(std::nullopt);
    EXPECT_TRUE(line.isHidden());

    QWidget host;
    QLineEdit* password = makeInput(QStringLiteral("密码"), InputKind::text, true, &host);
    host.show();
    password->setText(QStringLiteral("ab c"));
    // Four bullets for four characters, the space included.
    EXPECT_EQ(password->displayText(), QString(4, QChar(0x2022)));
    EXPECT_EQ(password->text(), QStringLiteral("ab c"));

    QLineEdit* code = makeInput(QStringLiteral("验证码"), InputKind::number, false, &host);
    EXPECT_EQ(code->inputMethodHints(), Qt::ImhDigitsOnly);
    code->setText(QStringLiteral("a1"));
    EXPECT_EQ(code->text(), QStringLiteral("a1")) << "nothing typed is filtered";
}

}  // namespace
