/*
 * Checks the text rules behind questions to the coach and behind its spoken answers. Tables pin
 * which board points and which move number a question yields, with malformed or off-board input
 * giving an empty result instead of an error. The last test feeds a growing text to a
 * SpeechCutter, comparing the pieces cut at a step and, at the end, what is still uncut.
 */
#include "ui/coach/question_text.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace kavarin;

TEST(CoordsInQuestion, NamesAtMostTwoDistinctPointsOnTheBoard)
{
    // Points count from zero at the top left and the column letters skip I, so D4 on 19 lines is x
    // 3, y 19 - 4 = 15, and T is column 18.
    const struct {
        QString question;
        int size;
        std::vector<Point> expected;
    } cases[] = {
        {"D4 D4", 19, {{3, 15}}},
        {"Q16 D4 K10", 19, {{15, 3}, {3, 15}}},
        {"i5 Z3 D20", 19, {}},
        {"T19", 19, {{18, 0}}},
        {"T19", 13, {}},
        {"d4", 19, {{3, 15}}},
        {"AD4 D45 4D4", 19, {}},
        {"下D4吗", 19, {{3, 15}}},
        {"A1", 9, {{0, 8}}},
        {"J10", 9, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(coordsInQuestion(c.question, c.size), c.expected) << c.question.toStdString() << " on " << c.size;
}

TEST(QuestionText, GameQuestionsAndTheNthMove)
{
    EXPECT_TRUE(asksAboutGame("我哪一手下错了"));
    EXPECT_TRUE(asksAboutGame("现在胜率多少"));
    EXPECT_FALSE(asksAboutGame("D4 好不好"));
    EXPECT_EQ(nthMoveInQuestion("第 3 手下C3怎么样"), std::optional<int>(3));
    EXPECT_EQ(nthMoveInQuestion("第12手"), std::optional<int>(12));
    EXPECT_EQ(nthMoveInQuestion("这手"), std::nullopt);
    // Too large for an int: no number, rather than no brief at all.
    EXPECT_EQ(nthMoveInQuestion("第 99999999999999999999 手"), std::nullopt);
}

TEST(SpeechCutter, FirstPieceEarlyLaterPiecesLong)
{
    // The names give the length with the closing mark, and a newline counts as a mark. Against the
    // limit of 80, 60 + 3 = 63 characters keep waiting while 60 + 26 = 86 go out as one piece.
    const QString s60 = QString(59, u'甲') + "。";
    const QString s80 = QString(79, u'乙') + "！";
    const QString s85 = QString(84, u'丙') + "\n";
    struct Step {
        QString delta;
        std::vector<QString> pieces;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        QString rest;
    } cases[] = {
        {"one delta, the first mark closes too little", {{"好的。这步棋很关键！", {"好的。这步棋很关键！"}}}, ""},
        {"the first cut stops the walk for its delta",
         {{"这步棋很关键！好。" + s80, {"这步棋很关键！"}}, {"", {"好。" + s80}}},
         ""},
        {"a shorter sentence after the first cut waits for more",
         {{"这步棋很关键！", {"这步棋很关键！"}}, {s60, {}}, {"还有。", {}}},
         s60 + "还有。"},
        {"after the first cut, a growing sentence passes 80 at a later mark",
         {{"这步棋很关键！", {"这步棋很关键！"}}, {s60, {}}, {QString(25, u'丁') + "。", {s60 + QString(25, u'丁') + "。"}}},
         ""},
        {"several long sentences in one delta",
         {{"这步棋很关键！", {"这步棋很关键！"}}, {s80 + s85 + s80 + "尾", {s80, s85.trimmed(), s80}}},
         "尾"},
        {"no mark yet", {{"没有标点的一段话", {}}}, "没有标点的一段话"},
    };
    for (const auto& c : cases) {
        SpeechCutter cutter;
        QString buffer;
        for (const Step& step : c.steps) {
            // The test only appends, and one cutter serves the whole case, so an expected list
            // holds just what is new at that step. The empty delta shows a later call picking up
            // what the first cut left.
            buffer += step.delta;
            EXPECT_EQ(cutter.take(buffer), step.pieces) << c.name;
        }
        EXPECT_EQ(cutter.rest(buffer), c.rest) << c.name;
    }
}
