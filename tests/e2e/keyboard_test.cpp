// The keyboard on the real window, with real key presses: the sign-in dialog opens with the
// typing in its account field, Tab goes on to the password, Enter signs in and Escape
// closes it; Tab shows where it is on the header.
#include "journey.h"

namespace kavarin::e2e {

namespace {

class Keyboard : public Journey {
protected:
    QString focus() { return ask({{QStringLiteral("op"), QStringLiteral("state")}}).value(QStringLiteral("focus")).toString(); }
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

}  // namespace

}  // namespace kavarin::e2e
