// The coach tools' pure rules: the chips' enabling and tooltips, the win-rate bar's split,
// the card texts and the suggestion items.
#include "ui/coach/tool_rules.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace kavarin;

TEST(ToolRules, ChipsSayWhyTheyCannotRun)
{
    struct Case {
        const char* name;
        ChipInputs in;
        ChipState suggest, eval;
    };
    const ChipState on{true, {}};
    const ChipInputs idle{.freePlay = true};
    // The reasons have an order: a fresh card on screen outranks a finished game, as the last case
    // shows. A busy engine or tool blocks both chips, while the AI's turn and the game's end block
    // suggestions alone. Fresh results stop counting once the panel is hidden; it is visible
    // unless a case says otherwise.
    const Case cases[] = {
        {"free play, idle", idle, on, on},
        {"the AI's turn, engine idle", {.humansTurn = false}, {false, "轮到 AI 走"}, on},
        {"the human's turn", {.humansTurn = true}, on, on},
        {"game over", {.isOver = true, .freePlay = true}, {false, "对局已结束"}, on},
        {"engine thinking", {.aiThinking = true, .humansTurn = true}, {false, "AI 思考中"}, {false, "AI 思考中"}},
        {"a tool running", {.toolBusy = true, .freePlay = true}, {false, "AI 思考中"}, {false, "AI 思考中"}},
        {"fresh cards on screen", {.freePlay = true, .freshSuggestion = true, .freshEvaluation = true},
         {false, "这一手的推荐已在上面"}, {false, "这一手的形势已在上面"}},
        {"fresh cards in a closed drawer",
         {.freePlay = true, .freshSuggestion = true, .freshEvaluation = true, .panelVisible = false}, on, on},
        {"fresh card over a finished game", {.isOver = true, .freePlay = true, .freshSuggestion = true},
         {false, "这一手的推荐已在上面"}, on},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(suggestChip(k.in), k.suggest);
        EXPECT_EQ(evalChip(k.in), k.eval);
    }
    EXPECT_TRUE(hasFreshResult(4, 4));
    EXPECT_FALSE(hasFreshResult(4, 5));
    // A missing result must not compare equal to 0.
    EXPECT_FALSE(hasFreshResult(std::nullopt, 0));
}

TEST(ToolRules, WinrateBarLeadAndNotes)
{
    // The two numbers are the bar's parts in thousandths: they add up to 1000 and neither drops
    // below 1, even for rates outside 0 to 1. The labels are rounded separately, so 62.5 and 37.5
    // become 63% and 38%, 101 in total.
    EXPECT_EQ(winrateSplit(0.9996), (WinrateSplit{999, 1, "100%", "0%"}));
    EXPECT_EQ(winrateSplit(0.634), (WinrateSplit{634, 366, "63%", "37%"}));
    EXPECT_EQ(winrateSplit(-0.2), (WinrateSplit{1, 999, "0%", "100%"}));
    EXPECT_EQ(winrateSplit(0.625), (WinrateSplit{625, 375, "63%", "38%"})) << "halves away from zero";

    EXPECT_EQ(leadLine(-3.46), "白棋 领先约 3.5 目");
    // No lead at one decimal: no leader named, on either side of 0.
    for (const double even : {0.0, -0.0, -0.04, 0.049})
        EXPECT_EQ(leadLine(even), "双方目数相当") << even;
    // Just enough to name a leader: 0.05 rounds to 0.1, whereas 0.049 above rounds to 0.0.
    EXPECT_EQ(leadLine(-0.05), "白棋 领先约 0.1 目");

    // Zero gives no note at all, 79 still gives one, and 80 is where it stops.
    EXPECT_EQ(evalShallowNote(0), std::nullopt);
    EXPECT_EQ(evalShallowNote(80), std::nullopt);
    EXPECT_EQ(evalShallowNote(79), "这台电脑的图形性能有限，这次只推演了 79 次（性能较好的电脑通常在 200 次以上），胜率和目数可能不准，建议只作参考");
    EXPECT_EQ(suggestShallowNote(1), "这台电脑的图形性能有限，这次只推演了 1 次（性能较好的电脑通常在 200 次以上），推荐点可能不够准，建议只作参考");
    EXPECT_EQ(suggestShallowNote(80), std::nullopt);
}

TEST(ToolRules, SuggestionItemsFromTheEngineCandidates)
{
    const std::vector<MoveSuggestion> found = {
        {.point = {15, 3}, .winrate = 0.40, .scoreLead = -1.5, .order = 1, .visits = 30, .pv = {{15, 3}}},
        {.point = {3, 15}, .winrate = 0.45, .scoreLead = -0.5, .order = 0, .visits = 50, .pv = {{3, 15}, {15, 15}}},
        {.point = {9, 9}, .winrate = 0.30, .scoreLead = -4.0, .order = 2, .visits = 5, .pv = {}},
    };
    // White to play: the rates are turned to white's; two facts for three items.
    const std::vector<SuggestItem> items = suggestItems(found, false, 19, {"D4 的事实", "Q16 的事实"});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].coord, "D4");
    EXPECT_EQ(items[0].rank, 0);
    // The engine's rate is black's, so white gets (1 - 0.45) * 100 = 55. The score lead is not
    // turned and stays black's.
    EXPECT_DOUBLE_EQ(items[0].moverWinratePct, 55.0);
    EXPECT_DOUBLE_EQ(items[0].blackLead, -0.5);
    EXPECT_EQ(items[0].facts, "D4 的事实");
    EXPECT_EQ(items[0].pv, (std::vector<Point>{{3, 15}, {15, 15}}));
    EXPECT_EQ(items[1].coord, "Q16");
    // Facts pair with the sorted items, not with the input order; the third item has none and gets
    // an empty text.
    EXPECT_EQ(items[1].facts, "Q16 的事实");
    EXPECT_EQ(items[2].coord, "K10");
    EXPECT_EQ(items[2].facts, "");
    // Rank counts from 0, the label's circled number from 1.
    EXPECT_EQ(variationLabel(items[0]), "AI 支招候选 ① D4 的后续变化");
    EXPECT_EQ(variationLabel(items[2]), "AI 支招候选 ③ K10 的后续变化");
    EXPECT_DOUBLE_EQ(suggestItems(found, true, 19, {})[0].moverWinratePct, 45.0);
}
