// The keyboard on the real window, with real key presses: the sign-in dialog opens with the
// typing in its account field, Tab goes on to the password, Enter signs in and Escape
// closes it; Tab shows where it is on the header.
#include "journey.h"

namespace kavarin::e2e {

namespace {

class Keyboard : public Journey {
protected:
    QString focus() { return ask({{QStringLiteral("op"), QStringLiteral("state")}}).value(QStringLiteral("focus")).toString(); }
    // Tabs on until the named control has the keyboard.
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 60; ++i) {
            key(QStringLiteral("Tab"));
            if (waitUntil([&] { return !focus().isEmpty(); }, 5000) && focus() == name)
                return true;
        }
        return false;
    }
    bool focusedWithRing(const QString& name)
    {
        return waitUntil([&] { return focus() == name && shown(QStringLiteral("focusRing")).has_value(); }, deadline());
    }
};

TEST_F(Keyboard, SignInByKeysAloneAndTheFocusShowsOnTheHeader)
{
    serveAccount();
    ASSERT_NO_FATAL_FAILURE(launch());
    waitText(QStringLiteral("statusHeadline"), QStringLiteral("第 1 手"));

    // Escape closes the dialog; what was typed went into the account field at once.
    click(QStringLiteral("headerLogin"));
    waitShown(QStringLiteral("loginDialog"));
    ASSERT_TRUE(waitUntil([&] { return focus() == QLatin1String("loginAccount"); }, deadline())) << focus().toStdString();
    type(QStringLiteral("someone"));
    waitText(QStringLiteral("loginAccount"), QStringLiteral("someone"));
    shot(QStringLiteral("typed-at-once"));
    key(QStringLiteral("Escape"));
    waitGone(QStringLiteral("loginDialog"));

    // Again, by keys alone: account (what was typed is offered, selected), Tab, password,
    // Enter.
    click(QStringLiteral("headerLogin"));
    waitShown(QStringLiteral("loginDialog"));
    ASSERT_TRUE(waitUntil([&] { return focus() == QLatin1String("loginAccount"); }, deadline()));
    waitText(QStringLiteral("loginAccount"), QStringLiteral("someone"));
    type(QStringLiteral("kavarin@example.com"));
    waitText(QStringLiteral("loginAccount"), QStringLiteral("kavarin@example.com"));
    key(QStringLiteral("Tab"));
    ASSERT_TRUE(waitUntil([&] { return focus() == QLatin1String("loginPassword"); }, deadline())) << focus().toStdString();
    type(QStringLiteral("go-go-go"));
    shot(QStringLiteral("filled-in"));
    key(QStringLiteral("Return"));
    waitGone(QStringLiteral("loginDialog"));
    const std::vector<testing::LoopbackRequest> sent = backend->requestsTo("/api/kavarin/c/auth/login");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json().value(QStringLiteral("account")).toString(), QStringLiteral("kavarin@example.com"));
    EXPECT_EQ(sent[0].json().value(QStringLiteral("password")).toString(), QStringLiteral("go-go-go"));
    waitShown(QStringLiteral("headerAccount"));

    // Tab walks the header; the button it stands on shows a ring.
    bool ringed = false;
    for (int i = 0; i < 40 && !ringed; ++i) {
        key(QStringLiteral("Tab"));
        const QString now = focus();
        if (now.startsWith(QLatin1String("header")) || now == QLatin1String("mode-picker"))
            ringed = waitUntil([&] { return shown(QStringLiteral("focusRing")).has_value(); }, 15000);
    }
    EXPECT_TRUE(ringed) << "no header button showed its focus; the focus is on " << focus().toStdString();
    shot(QStringLiteral("header-focus"));

    ASSERT_NO_FATAL_FAILURE(closeWindow());
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
}

// The everyday ways in and out by keys alone leave the keyboard on the control that opened
// them, with its ring: the judgement's dialog left by Escape, focus mode left by Escape, a
// hint asked for by Space; a click leaves no ring.
TEST_F(Keyboard, WaysInAndOutByKeysGiveTheKeyboardBackToTheirOpener)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    waitText(QStringLiteral("statusHeadline"), QStringLiteral("第 1 手"));
    clickPoint(3, 3);
    ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 1; })) << programErrors().toStdString();
    waitText(QStringLiteral("statusHeadline"), QStringLiteral("第 3 手"));
    waitShown(QStringLiteral("cardJudge"), true);

    // A click takes the keyboard without a ring.
    click(QStringLiteral("stoneLabelMoveNumber"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("stoneLabelMoveNumber")).value_or(Shown{}).checked == true; }, deadline()));
    EXPECT_FALSE(shown(QStringLiteral("focusRing")).has_value()) << focus().toStdString();

    ASSERT_TRUE(tabTo(QStringLiteral("cardJudge"))) << focus().toStdString();
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("judgeUndecidedDialog")) || shown(QStringLiteral("judgeDecisionDialog")); },
                          deadline()));
    shot(QStringLiteral("judged"));
    key(QStringLiteral("Escape"));
    waitGone(QStringLiteral("judgeUndecidedDialog"));
    waitGone(QStringLiteral("judgeDecisionDialog"));
    EXPECT_TRUE(focusedWithRing(QStringLiteral("cardJudge"))) << focus().toStdString();

    ASSERT_TRUE(tabTo(QStringLiteral("headerFocus"))) << focus().toStdString();
    key(QStringLiteral("space"));
    waitShown(QStringLiteral("focusExit"));
    shot(QStringLiteral("focus-mode"));
    key(QStringLiteral("Escape"));
    waitGone(QStringLiteral("focusExit"));
    EXPECT_TRUE(focusedWithRing(QStringLiteral("headerFocus"))) << focus().toStdString();

    ASSERT_TRUE(tabTo(QStringLiteral("suggestChip"))) << focus().toStdString();
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitUntil([&] { return withText(QStringLiteral("下这手")).has_value(); }, deadline()));
    EXPECT_TRUE(focusedWithRing(QStringLiteral("suggestChip"))) << focus().toStdString();
    shot(QStringLiteral("hinted"));
    key(QStringLiteral("Tab"));
    ASSERT_TRUE(waitUntil([&] { return !focus().isEmpty() && focus() != QLatin1String("suggestChip"); }, deadline()));
    EXPECT_TRUE(focusedWithRing(focus())) << focus().toStdString();

    ASSERT_NO_FATAL_FAILURE(closeWindow());
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
}

}  // namespace

}  // namespace kavarin::e2e
