/*
 * Checks the typed readers for JSON fields and the parser for date texts. A missing or null field
 * gives no value, whereas a value of the wrong kind or out of range throws. The date parser never
 * throws in these cases; it returns no value for text it rejects.
 */
#include "common/json_fields.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kavarin;

TEST(JsonFields, KindsAreCheckedAndNullCountsAsAbsent)
{
    const QJsonObject o = QJsonDocument::fromJson(R"({"n":12.9,"neg":-3.5,"s":"13","b":true,"z":null,"big":1e30})").object();
    // Fractions are cut toward zero: 12.9 gives 12, and -3.5 below gives -3.
    EXPECT_EQ(json::integer(o, "n"), 12);
    EXPECT_EQ(json::int32(o, "neg"), -3);
    EXPECT_EQ(json::integer(o, "z"), std::nullopt);
    EXPECT_EQ(json::integer(o, "missing"), std::nullopt);
    EXPECT_EQ(json::text(o, "s"), "13");
    EXPECT_EQ(json::boolean(o, "b"), true);
    EXPECT_EQ(json::number(o, "n"), 12.9);
    // The text "13" is not converted, though it looks like a number.
    EXPECT_THROW(json::integer(o, "s"), JsonFieldError);
    EXPECT_THROW(json::int32(o, "big"), JsonFieldError);
    EXPECT_THROW(json::text(o, "n"), JsonFieldError);
    EXPECT_THROW(json::boolean(o, "s"), JsonFieldError);
    EXPECT_EQ(json::textForm(o.value("n")), "12.9");
    EXPECT_EQ(json::textForm(QJsonValue(5.0)), "5");
    EXPECT_EQ(json::textForm(o.value("b")), "true");
}

TEST(JsonFields, DateTexts)
{
    const QDate may1(2024, 5, 1);
    struct Case {
        QString text;
        std::optional<QDateTime> expected;
    };
    // Texts without a zone are expected in local time. Fractions keep milliseconds, so .123456
    // becomes 123. The offset -0130 is 3600 + 1800 seconds west, hence -5400. A zone after a bare
    // date is rejected.
    const std::vector<Case> cases = {
        {"2024-05-01", QDateTime(may1, QTime(0, 0))},
        {"20240501", QDateTime(may1, QTime(0, 0))},
        {"2024-05-01T10:02:03", QDateTime(may1, QTime(10, 2, 3))},
        {"2024-05-01 10:02", QDateTime(may1, QTime(10, 2))},
        {"2024-05-01T10:02:03.123456", QDateTime(may1, QTime(10, 2, 3, 123))},
        {"2024-05-01T10:02:03Z", QDateTime(may1, QTime(10, 2, 3), QTimeZone::utc())},
        {"2024-05-01T10:02:03+08:00", QDateTime(may1, QTime(10, 2, 3), QTimeZone(8 * 3600))},
        {"2024-05-01T10:02:03-0130", QDateTime(may1, QTime(10, 2, 3), QTimeZone(-5400))},
        {"2024-02-30", std::nullopt},
        {"2024-05-01T25:00:00", std::nullopt},
        {"2024-05-01Z", std::nullopt},
        {"2024-5-1", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parseDateTimeText(c.text);
        EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.text.toStdString();
        if (parsed && c.expected) {
            EXPECT_EQ(*parsed, *c.expected) << c.text.toStdString();
            // QDateTime equality compares instants, so a wrong offset could pass the check above;
            // this one catches it.
            EXPECT_EQ(parsed->offsetFromUtc(), c.expected->offsetFromUtc()) << c.text.toStdString();
        }
    }
}
