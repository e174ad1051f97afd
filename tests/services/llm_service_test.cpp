/*
 * Checks the name by which a listener is addressed, worked out from an optional nickname, an
 * optional birthday and a given day. The table passes all three in directly, and the second test
 * takes the form without arguments while nobody is logged in.
 */
#include "services/auth_service.h"
#include "services/llm_service.h"

#include <gtest/gtest.h>

using namespace kavarin;

TEST(LlmService, ListenerNameFollowsNicknameThenAgeThenDefault)
{
    const QDate today(2024, 6, 15);
    struct Case {
        std::optional<QString> nickname;
        std::optional<QString> birthday;
        QString expected;
    };
    // A refused nickname falls through to the birthday, not straight to the default: 棋友 with
    // 2015-01-01 makes nine years on the fixed day, hence 小朋友.
    const std::vector<Case> cases = {
        {" 小明 ", std::nullopt, "小明"},
        {"A·B", std::nullopt, "A·B"},
        {"abcdef", std::nullopt, "abcdef"},
        {"abcdefg", std::nullopt, "棋友"},  // 7 characters
        {"棋友", "2015-01-01", "小朋友"},
        {"棋友_1234", std::nullopt, "棋友"},
        {"小明!", std::nullopt, "棋友"},
        {"小 明", std::nullopt, "棋友"},
        {"😀", std::nullopt, "棋友"},
        {std::nullopt, "2009-06-16", "小朋友"},  // 14 until tomorrow
        {std::nullopt, "2009-06-15", "棋友"},    // 15 today
        {std::nullopt, "2009-06-15T08:00:00", "棋友"},
        {std::nullopt, "2024-06-15", "小朋友"},  // born today: 0
        {std::nullopt, "2024-06-16", "棋友"},    // not born yet
        {std::nullopt, "not a date", "棋友"},
        {std::nullopt, "2015-02-30", "棋友"},
        {"", "", "棋友"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LlmService::listenerNameFor(c.nickname, c.birthday, today), c.expected)
            << c.nickname.value_or("(none)").toStdString() << " / " << c.birthday.value_or("(none)").toStdString();
    }
}

TEST(LlmService, ListenerNameWithoutAnAccount)
{
    // A logged-in account could supply another name, so the test stops here if there is one.
    ASSERT_FALSE(AuthService::instance().isLoggedIn());
    EXPECT_EQ(LlmService::listenerName(), "棋友");
}
