// The game screen's arrangement as arithmetic: the wide columns, the narrow board box and
// drawer, the drawer's drag, flick and snap, and what review does to the side columns.
#include "ui/game/game_layout.h"

#include <gtest/gtest.h>

using namespace kavarin;

// The ratio test includes its boundary: 1.15 × 800 = 920, so a width of 920 is wide and 919 is
// narrow. The third argument overrides the ratio, since 1400 by 800 would otherwise be wide.
TEST(GameLayout, WideFromExactlyOnePointOneFiveTimesTheHeight)
{
    EXPECT_EQ(arrangementFor(920, 800, false), Arrangement::wide);
    EXPECT_EQ(arrangementFor(919, 800, false), Arrangement::narrow);
    EXPECT_EQ(arrangementFor(1400, 800, true), Arrangement::focus);
}

// The rows fit one sum. The board is the smaller of height − 20 and width − left − right − 8, and
// the right column is 0.8 × (width − left − board − 8), held between 300 and 560. At 1920 by 1000
// that gives 0.8 × (1920 − 240 − 980 − 8) = 553.6.
TEST(GameLayout, WideColumnsTable)
{
    struct Case {
        double w, h;
        WideFlags flags;
        double left, right, board;
        bool leftRail, unfold, rightRail, collapsible;
        // Expected barLift: 12 plus whatever height the board gives up when width limits it. At
        // 1100 by 900 the board could be 880 tall but only 792 fits, so the lift is 12 + 88 = 100.
        double lift;
    };
    const Case cases[] = {
        {1400, 800, {}, 240, 300, 780, false, false, false, false, 12},  // 297.6 clamped up
        {1200, 900, {}, 72, 300, 820, true, false, false, true, 72},     // tight: rail without unfold
        {760, 650, {}, 72, 44, 630, true, false, true, false, 12},       // the right column tight too
        {1920, 1000, {}, 240, 553.6, 980, false, false, false, false, 12},
        {2400, 1000, {}, 240, 560, 980, false, false, false, false, 12},  // clamped down
        {1400, 800, {.railCollapsed = true}, 72, 432, 780, true, true, false, false, 12},
        {1400, 800, {.rightCollapsed = true}, 240, 44, 780, false, false, true, false, 12},
        {1200, 900, {.reviewing = true}, 0, 300, 880, false, false, false, false, 12},  // never collapsible
        {1200, 900, {.studyMode = true}, 0, 300, 880, false, false, false, false, 12},
        {1100, 900, {.reviewing = true}, 0, 300, 792, false, false, false, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        const WideLayout w = wideLayout(c.w, c.h, c.flags);
        EXPECT_DOUBLE_EQ(w.left, c.left);
        EXPECT_NEAR(w.right, c.right, 1e-9);
        EXPECT_NEAR(w.board, c.board, 1e-9);
        EXPECT_EQ(w.leftRail, c.leftRail);
        EXPECT_EQ(w.railShowsUnfold, c.unfold);
        EXPECT_EQ(w.rightRail, c.rightRail);
        EXPECT_EQ(w.collapsible, c.collapsible);
        EXPECT_NEAR(w.barLift, c.lift, 1e-9);
        // There is no table column for this flag, because it must be true exactly when the left
        // column has its full 240 width, not when it is a rail or gone.
        EXPECT_EQ(w.closesSettingsDialog, c.left == 240);
    }
}

TEST(GameLayout, InfoLineUnderTheBoardOnlyWhenFiftyPixelsAreLeft)
{
    EXPECT_TRUE(centreShowsInfoLine(600, 678));   // 658 - 592 = 66
    EXPECT_TRUE(centreShowsInfoLine(600, 662));   // exactly 50
    EXPECT_FALSE(centreShowsInfoLine(600, 661));
    EXPECT_FALSE(centreShowsInfoLine(900, 800));  // the board takes the height
}

// Both sizes fit height − 270 less the optional third argument: 1000 − 270 = 730. The floor of 220
// applies to the board box alone, so at height 400 with 20 taken off the drawer may still rise
// only 400 − 270 − 20 = 110.
TEST(GameLayout, NarrowBoardBoxAndDrawerLimits)
{
    const NarrowLayout n = narrowLayout(800, 1000);
    EXPECT_DOUBLE_EQ(n.actionBar, 52);
    EXPECT_DOUBLE_EQ(n.boardBox, 730);
    EXPECT_DOUBLE_EQ(n.maxRise, 730);
    EXPECT_DOUBLE_EQ(n.maxRatio, 0.73);
    EXPECT_DOUBLE_EQ(drawer::defaultOpenRatio(n.maxRatio, 1000), 0.45);
    EXPECT_DOUBLE_EQ(drawer::defaultOpenRatio(n.maxRatio, 0), 0.45);
    // On tall windows the default opening is limited in pixels: 460 / 1200 is about 0.383, below
    // the usual 0.45. At height 1000 the same limit would be 0.46, so 0.45 wins.
    EXPECT_NEAR(drawer::defaultOpenRatio(0.8, 1200), 460.0 / 1200, 1e-12);

    const NarrowLayout small = narrowLayout(300, 400, 20);
    EXPECT_DOUBLE_EQ(small.boardBox, 220) << "never below 220";
    EXPECT_DOUBLE_EQ(small.maxRise, 110);
    // Zero height must give a ratio of 0, not a division by zero.
    EXPECT_DOUBLE_EQ(narrowLayout(300, 0).maxRatio, 0);
    EXPECT_DOUBLE_EQ(drawerRise(1000, 0.9, 730), 730);
    EXPECT_DOUBLE_EQ(drawerRise(1000, 0, 730), 0);
}

// Positive velocity and distance mean downward. A slow release picks the nearest of three stops,
// 0, 0.45 and the maximum: 0.58 is 0.13 from 0.45 but 0.15 from 0.73, so it settles at 0.45.
TEST(GameLayout, DrawerDragAndFlickTable)
{
    const double max = 0.73, h = 1000;
    struct Case {
        double ratio, velocity, expected;
    };
    const Case releases[] = {
        {0.6, 700, 0}, {0.73, 700, 0}, {0.2, 700, 0},      // a downward flick closes from any height
        {0.2, -700, max}, {0, -700, max},                 // an upward one opens all the way
        {0.6, 0, max}, {0.58, 0, 0.45}, {0.225, 0, 0},    // nearest stop, a tie to the earlier
        {0.3, 620, 0.45}, {0.6, -620, max},               // exactly 620 is no flick
    };
    for (const Case& c : releases)
        EXPECT_DOUBLE_EQ(drawer::releaseRatio(c.ratio, c.velocity, max), c.expected)
            << c.ratio << " at " << c.velocity << " px/s";

    // A drag subtracts distance / height from the starting ratio, so 0.45 − 250 / 1000 = 0.2 stays
    // open, while 0.45 − 0.28 = 0.17 falls low enough to snap shut.
    EXPECT_DOUBLE_EQ(drawer::dragRatio(0, -100, h, max), 0.4) << "a closed drawer drags from 0.3";
    EXPECT_DOUBLE_EQ(drawer::dragRatio(0.45, 280, h, max), 0) << "0.17 closes";
    EXPECT_DOUBLE_EQ(drawer::dragRatio(0.45, 250, h, max), 0.2);
    EXPECT_DOUBLE_EQ(drawer::dragRatio(0.45, -600, h, max), max) << "never above the largest";
    EXPECT_DOUBLE_EQ(drawer::dragRatio(0.45, 0.2, 0, max), 0.25) << "height 1 before the first layout";
}

// followReview compares the flags before and after and returns a new ratio only when a transition
// calls for one. An empty result means leave the drawer alone, which keeps a height of 0.5 chosen
// during review.
TEST(GameLayout, DrawerFollowsReview)
{
    using drawer::ReviewFlags;
    const double review = drawer::reviewRatio(0.73, 1000);
    EXPECT_DOUBLE_EQ(review, 0.264);
    EXPECT_DOUBLE_EQ(drawer::reviewRatio(0.73, 0), 0.45);
    EXPECT_DOUBLE_EQ(drawer::reviewRatio(0.1, 1000), 0.1);

    const ReviewFlags off{}, on{.reviewing = true}, trial{.reviewing = true, .reviewTrial = true};
    EXPECT_EQ(drawer::followReview(off, on, 0, review), review) << "review begins";
    EXPECT_EQ(drawer::followReview(on, trial, review, review), 0) << "a trial takes the board's taps";
    EXPECT_EQ(drawer::followReview(trial, on, 0, review), review) << "the trial ends";
    EXPECT_EQ(drawer::followReview(on, off, review, review), 0) << "review ends";
    EXPECT_EQ(drawer::followReview(trial, off, 0.5, review), 0) << "review left from inside a trial closes it";
    EXPECT_EQ(drawer::followReview(on, on, 0.5, review), std::nullopt);
    EXPECT_EQ(drawer::followReview(off, on, review, review), std::nullopt) << "already there";
}

// The optional railCollapsedBeforeReview is both the saved value and the sign that review has
// already been applied. Repeated calls during review therefore must not overwrite it, and leaving
// review restores it and empties it, discarding changes made to the rail meanwhile. Both starting
// values are run, so a fixed result on restoring cannot pass.
TEST(GameLayout, ReviewFoldsTheLeftColumnAndGivesItBack)
{
    for (const bool before : {false, true}) {
        SideColumns columns{.railCollapsed = before, .rightCollapsed = true};
        columns = syncReviewLayout(columns, false, true);
        EXPECT_TRUE(columns.railCollapsed);
        EXPECT_FALSE(columns.rightCollapsed);
        EXPECT_EQ(columns.railCollapsedBeforeReview, before);
        columns.railCollapsed = !before;  // the user may change it meanwhile
        columns = syncReviewLayout(columns, false, true);
        EXPECT_EQ(columns.railCollapsedBeforeReview, before) << "saved once";
        columns = syncReviewLayout(columns, false, false);
        EXPECT_EQ(columns.railCollapsed, before);
        EXPECT_EQ(columns.railCollapsedBeforeReview, std::nullopt);
    }
    const SideColumns folded{.rightCollapsed = true};
    // Outside review the second argument alone unfolds the right column; with both arguments false
    // its collapsed state is kept.
    EXPECT_FALSE(syncReviewLayout(folded, true, false).rightCollapsed) << "a state bar unfolds the AI column";
    EXPECT_TRUE(syncReviewLayout(folded, false, false).rightCollapsed);
}

// Several flags may be set at once, so order decides: review first, then game over, then AI
// thinking, then the turn. The turn text shows the coming move, moveCount + 1, and a non-empty
// result text replaces the general review label.
TEST(GameLayout, FocusPillTexts)
{
    EXPECT_EQ(focusPillText({.moveCount = 0}), QStringLiteral("轮到黑棋 · 第 1 手"));
    EXPECT_EQ(focusPillText({.blackToPlay = false, .moveCount = 1}), QStringLiteral("轮到白棋 · 第 2 手"));
    EXPECT_EQ(focusPillText({.aiThinking = true}), QStringLiteral("AI 思考中…"));
    EXPECT_EQ(focusPillText({.isOver = true, .aiThinking = true}), QStringLiteral("对局结束"));
    EXPECT_EQ(focusPillText({.reviewing = true, .isOver = true}), QStringLiteral("对局复盘"));
    EXPECT_EQ(focusPillText({.reviewing = true, .reviewResultText = QStringLiteral("黑棋中盘胜")}),
              QStringLiteral("黑棋中盘胜"));
}
