// The rules of the game flows: who won, the result's detail line, when a game goes to the
// cloud, the review summary's counts, the judgement's verdict and the saved file's name.
#include "ui/game/game_flow_rules.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace kavarin;

TEST(GameFlowRules, WhoWon)
{
    // Black's margin here is 185 - 176 - 7.5 = 1.5, a win; in whiteByKomi it is 180 - 181 - 7.5 =
    // -8.5, a loss.
    const ScoreResult blackByArea{.black = 185, .white = 176, .komi = 7.5};
    const ScoreResult whiteByKomi{.black = 180, .white = 181, .komi = 7.5};
    struct Case {
        const char* what;
        OutcomeInputs in;
        // Empty means there is no human winner or loser to name, which is not the same as false, a
        // loss.
        std::optional<bool> won;
    };
    // The rows with a resignation or a judged lead carry an area that says the opposite, so they
    // fail if the area is ever consulted first. Rows that set no humanColor rely on its default,
    // Black.
    const Case cases[] = {
        {"white resigned", {.resignedSide = Stone::white, .area = whiteByKomi}, true},
        {"the human resigned", {.resignedSide = Stone::black, .area = blackByArea}, false},
        {"judged lead +0.5", {.judgedLead = 0.5, .area = whiteByKomi}, true},
        {"judged lead 0.0 is White's", {.judgedLead = 0.0, .area = blackByArea}, false},
        {"a lead that reads 0.0 is White's", {.judgedLead = 0.04, .area = blackByArea}, false},
        {"area B 185, W 176, komi 7.5", {.area = blackByArea}, true},
        {"area lost on the komi", {.area = whiteByKomi}, false},
        {"human white, area lost by black", {.humanColor = Stone::white, .area = whiteByKomi}, true},
        {"free play", {.mode = GameMode::freePlay, .resignedSide = Stone::white}, std::nullopt},
    };
    for (const Case& k : cases)
        EXPECT_EQ(humanWonFor(k.in), k.won) << k.what;
}

TEST(GameFlowRules, ResultDetailLine)
{
    // Stones are rounded to the nearest whole number, not cut: 175.6 reads 176. The komi keeps its
    // half point.
    EXPECT_EQ(resultDetailLine(false, std::nullopt, {.black = 185.4, .white = 175.6, .komi = 7.5}),
              QStringLiteral("黑 185 子\u3000白 176 子\n贴目 7.5"));
    // A whole komi is written without a decimal part.
    EXPECT_EQ(resultDetailLine(false, std::nullopt, {.black = 40, .white = 41, .komi = 7}),
              QStringLiteral("黑 40 子\u3000白 41 子\n贴目 7"));
    // 0.625 is exact in binary, so 62.5% is a true tie and must go up to 63. With a win rate
    // given, the area is left out.
    EXPECT_EQ(resultDetailLine(false, 0.625, {}), QStringLiteral("AI 数子 · 黑棋胜率 63%"));
    // A resignation outranks the win rate passed along with it.
    EXPECT_EQ(resultDetailLine(true, 0.9, {}), QStringLiteral("认输结束"));
}

TEST(GameFlowRules, WhenAGameGoesToTheCloud)
{
    struct Case {
        const char* what;
        UploadGate gate;
        bool up;
    };
    // An unfinished game needs 12 moves, unless the cloud already has it, when 3 are enough. An
    // opened record stays out even when it is finished and long.
    const Case cases[] = {
        {"no moves, finished", {.moveCount = 0, .finished = true}, false},
        {"unfinished, 11 moves", {.moveCount = 11, .finished = false}, false},
        {"unfinished, 12 moves", {.moveCount = 12, .finished = false}, true},
        {"unfinished, 3 moves, an ending of it in the cloud", {.moveCount = 3, .finished = false, .inCloud = true}, true},
        {"finished, in the cloud before", {.moveCount = 3, .finished = true, .inCloud = true}, true},
        {"an opened record, unfinished", {.moveCount = 80, .finished = false, .importedRecord = true}, false},
        {"an opened record, finished", {.moveCount = 80, .finished = true, .importedRecord = true}, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(shouldUpload(k.gate), k.up) << k.what;
}

TEST(GameFlowRules, ReviewSummaryCountsTheColoursMovesOnly)
{
    // A null stone or a pass leaves the point empty; searched = false leaves winrateBefore empty,
    // which marks losses that come from the quick evaluation alone.
    auto entry = [](int n, std::optional<Stone> stone, double wr, double score, bool pass = false,
                    bool searched = true) {
        return MoveAnalysis{.moveNumber = n,
                            .stone = stone,
                            .point = stone && !pass ? std::optional<Point>(Point{n % 19, 3}) : std::nullopt,
                            .winrateLoss = wr,
                            .scoreLoss = score,
                            .winrateBefore = searched ? std::optional<double>(0.5) : std::nullopt};
    };
    const std::vector<MoveAnalysis> analysis = {
        entry(0, std::nullopt, 0.9, 30),      // the start position is no move
        entry(1, Stone::black, 0.10, 4),      // blunder (and mistake), at both limits
        entry(2, Stone::white, 0.50, 20),     // the other side
        entry(3, Stone::black, 0.05, 2),      // mistake at its limits
        entry(5, Stone::black, 0.30, 3.9),    // a big rate loss of few points: a mistake only
        entry(7, Stone::black, 0.049, 10),    // under the rate limit: nothing
        entry(9, Stone::black, 0.20, 9, true),  // a pass: not in the review's list
        // The quick evaluation's losses alone, as large: no blunder or mistake of the record.
        entry(11, Stone::black, 0.25, 8, false, false),
        entry(13, Stone::black, 0.06, 2.5, false, false),
    };
    const std::optional<ReviewSummary> s = reviewSummaryOf(analysis, Stone::black);
    // Stops the test here, since the lines below dereference the optional.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->blunders, 1);
    // Moves 1, 3 and 5: a blunder is counted among the mistakes as well.
    EXPECT_EQ(s->mistakes, 3);
    // The average is wider than the two counts: it takes in the pass and the unsearched moves, so
    // seven Black entries give 1.009 / 7, about 0.144.
    EXPECT_NEAR(s->avgLoss, (0.10 + 0.05 + 0.30 + 0.049 + 0.20 + 0.25 + 0.06) / 7, 1e-12);
    // A side without moves gets no summary at all, rather than one full of zeros.
    EXPECT_EQ(reviewSummaryOf({entry(0, std::nullopt, 0, 0), entry(1, Stone::black, 0.2, 5)}, Stone::white), std::nullopt);
}

TEST(GameFlowRules, JudgementVerdict)
{
    struct Case {
        // The win rate is Black's, from 0 to 1, and a positive lead is Black's too.
        double winrate, lead;
        bool decisive;
    };
    // Both limits are inclusive: 0.85 and 0.15 decide, 0.84 and 0.16 do not.
    for (const Case& k : {Case{0.85, 12, true}, Case{0.15, -12, true}, Case{0.84, 5, false}, Case{0.16, -5, false},
                          Case{0.99, 30, true}, Case{0.5, 0, false}})
        EXPECT_EQ(judgeVerdict(k.winrate, k.lead).decisive, k.decisive) << k.winrate;

    // The two inputs disagree on purpose: the headline takes its side from the lead's sign, while
    // the win rate line stays Black's.
    const JudgeVerdict decisive = judgeVerdict(0.912, -13.26);
    EXPECT_EQ(decisive.headline, QStringLiteral("白棋 领先约 13.3 目"));
    EXPECT_EQ(decisive.winrateLine, QStringLiteral("黑棋胜率约 91%"));

    // Unlike winrateLine, this text gives the leader's own win rate: 1 - 0.30 is White's 70%.
    const JudgeVerdict white = judgeVerdict(0.30, -2.5);
    EXPECT_EQ(white.undecidedText,
              QStringLiteral("棋局还在进行中，目前 白棋 略优（领先约 2.5 目、胜率 70%），但差距还在能追回的范围内，"
                             "现在下结论为时尚早。\n\n继续下完，或者等一方明显占优时再判。想随时了解形势，可以用「形势判断」。"));
    // At a lead of 0 Black is named as leader, whereas humanWonFor gives a judged lead of 0.0 to
    // White.
    const JudgeVerdict even = judgeVerdict(0.52, 0);
    EXPECT_EQ(even.leader, QStringLiteral("黑棋"));
    EXPECT_EQ(even.margin, QStringLiteral("0.0"));
    EXPECT_TRUE(even.undecidedText.contains(QStringLiteral("黑棋 略优（领先约 0.0 目、胜率 52%）")));
}

TEST(GameFlowRules, SuggestedFileName)
{
    // The seconds are dropped, not rounded: 14:05:59 stays 14-05.
    EXPECT_EQ(suggestedSgfName(QDateTime(QDate(2025, 3, 8), QTime(14, 5, 59))), QStringLiteral("对局_2025-03-08-14-05.sgf"));
    // Single digits are padded with a zero, so the names sort by time.
    EXPECT_EQ(suggestedSgfName(QDateTime(QDate(2026, 1, 1), QTime(9, 7))), QStringLiteral("对局_2026-01-01-09-07.sgf"));
}
