/*
 * Checks the plain conversions of the engine interface: board points to GTP vertices and back,
 * exceptions and statuses to text, and the table of human ranks with its lookups. No engine runs
 * here.
 */
#include "engine/go_engine.h"

#include <gtest/gtest.h>

using namespace kavarin;

TEST(GoEngineTypes, VerticesBothWays)
{
    struct Case {
        Point point;
        int size;
        const char* vertex;
    };
    // Points count from 0 at the top left, while vertex rows count from 1 at the bottom and the
    // column letters skip I: {8, 18} on 19 lines is column J, row 19 - 18 = 1.
    for (const Case& c : std::vector<Case>{{{0, 0}, 19, "A19"}, {{8, 18}, 19, "J1"}, {{18, 18}, 19, "T1"},
                                           {{3, 15}, 19, "D4"}, {{8, 0}, 9, "J9"}, {{7, 4}, 13, "H9"}}) {
        EXPECT_EQ(toVertex(c.point, c.size), QString::fromLatin1(c.vertex));
        EXPECT_EQ(parseVertex(QString::fromLatin1(c.vertex), c.size), c.point) << c.vertex;
    }
    EXPECT_EQ(parseVertex("d4", 19), (Point{3, 15}));
}

TEST(GoEngineTypes, UnreadableVerticesFailWithTheirText)
{
    for (auto [text, size] : std::vector<std::pair<const char*, int>>{
             {"Z1", 19}, {"I5", 19}, {"D20", 19}, {"D0", 19}, {"K1", 9}, {"", 19}, {"D", 19}, {"Dx", 19},
             {"movesOwnership", 19}, {"pass", 19}}) {
        try {
            parseVertex(QString::fromLatin1(text), size);
            ADD_FAILURE() << "read " << text;
        } catch (const GoEngineException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("无法解析 GTP 坐标：") + QString::fromLatin1(text));
        }
        EXPECT_FALSE(tryParseVertex(QString::fromLatin1(text), size).has_value()) << text;
    }
}

TEST(GoEngineTypes, TextFormsAndPresets)
{
    EXPECT_EQ(GoEngineException(QStringLiteral("引擎未启动")).text(), QStringLiteral("GoEngineException: 引擎未启动"));
    EXPECT_EQ(toString(EngineStatus::thinking), QStringLiteral("EngineStatus.thinking"));

    const std::vector<std::pair<const char*, const char*>> expected = {
        {"入门 (10级)", "rank_10k"}, {"初级 (5级)", "rank_5k"}, {"业余1级", "rank_1k"}, {"业余1段", "rank_1d"},
        {"业余2段", "rank_2d"},      {"业余3段", "rank_3d"},    {"业余4段", "rank_4d"}, {"业余5段", "rank_5d"}};
    // A shorter table must stop the test here, as the loop indexes by the expected size.
    ASSERT_EQ(humanRankPresets().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(humanRankPresets()[i].label, QString::fromUtf8(expected[i].first));
        EXPECT_EQ(humanRankPresets()[i].humanProfile, QString::fromUtf8(expected[i].second));
    }
    EXPECT_EQ(defaultHumanRank().humanProfile, QStringLiteral("rank_3d"));
    EXPECT_EQ(humanRankForProfile("rank_3d")->label, QStringLiteral("业余3段"));
    EXPECT_FALSE(humanRankForProfile("rank_9d").has_value());
}
