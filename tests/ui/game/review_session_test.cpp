// The review session: every change told once, the user switch starting afresh, and review
// entry clearing it without a word.
#include "ui/game/review_session.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kavarin;

TEST(ReviewSession, MutateResetAndSilentClear)
{
    ReviewSession session;
    // The spy's count is never reset, so the sizes checked below are running totals: 1 after the
    // first mutate, 2 after the reset, 3 after the second mutate.
    QSignalSpy told(&session, &ReviewSession::changed);
    session.mutate([](ReviewSession::State& s) {
        s.explanations[3] = QStringLiteral("这手棋过于保守");
        s.bottomTab = 1;
        s.sending = true;
    });
    // Three fields change inside one mutate call, yet only one signal is expected.
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(session.explanations().at(3), QStringLiteral("这手棋过于保守"));

    session.resetForUserSwitch();
    EXPECT_EQ(told.size(), 2);
    EXPECT_TRUE(session.explanations().empty());
    EXPECT_EQ(session.bottomTab(), 0);
    EXPECT_FALSE(session.sending());

    // Fills the same three fields again, so the clear below has something to remove and its
    // different treatment of the sending flag shows.
    session.mutate([](ReviewSession::State& s) {
        s.explanations[5] = QStringLiteral("好棋");
        s.bottomTab = 1;
        s.sending = true;
    });
    session.clearForReviewEntry();
    EXPECT_EQ(told.size(), 3) << "no word on review entry";
    EXPECT_TRUE(session.explanations().empty());
    EXPECT_EQ(session.bottomTab(), 0);
    EXPECT_TRUE(session.sending()) << "a running request keeps its flag";

    session.dispose();
    // Mutating after dispose must still be a harmless call; only the missing signal is checked,
    // not whether the tab changed.
    session.mutate([](ReviewSession::State& s) { s.bottomTab = 1; });
    EXPECT_EQ(told.size(), 3) << "disposed";
}

TEST(ReviewSession, EachExplanationRequestHasItsOwnNumber)
{
    ReviewSession session;
    QSignalSpy told(&session, &ReviewSession::changed);
    const int first = session.beginExplanation();
    EXPECT_TRUE(session.sending());
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(session.explanationEpoch(), first);

    // Review entry leaves a running request current; a user switch makes it stale.
    session.clearForReviewEntry();
    EXPECT_EQ(session.explanationEpoch(), first);
    session.resetForUserSwitch();
    EXPECT_NE(session.explanationEpoch(), first);
    const int second = session.beginExplanation();
    // Reusing the number from before the switch would let a late answer to the first request pass
    // for the second's.
    EXPECT_NE(second, first);
    EXPECT_EQ(session.explanationEpoch(), second);
}
