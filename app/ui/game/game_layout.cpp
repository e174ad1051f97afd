/*
 * Turns window sizes and a few state flags into the numbers the game screen is laid out with. The
 * arrangement is picked first, and the wide or narrow layout then gives its sizes. The narrow
 * layout's height and largest ratio feed the drawer functions, whose open ratio is turned back
 * into pixels by drawerRise. No state is kept here: the caller holds the ratio, the review flags
 * and the columns between calls and passes them in again.
 */
#include "ui/game/game_layout.h"

#include <algorithm>
#include <cmath>

namespace kavarin {

namespace {

constexpr double kLeftColumn = 240;
constexpr double kLeftRail = 72;
constexpr double kRightRail = 44;
constexpr double kRightMin = 300;
constexpr double kRightMax = 560;
constexpr double kGap = 8;
constexpr double kCloseBelow = 0.18;
constexpr double kFlick = 620;
constexpr double kHalfOpen = 0.45;

}  // namespace

Arrangement arrangementFor(double width, double height, bool focusMode)
{
    if (focusMode)
        return Arrangement::focus;
    // W / H >= 1.15 without dividing (a zero height is wide).
    return width >= 1.15 * height ? Arrangement::wide : Arrangement::narrow;
}

WideLayout wideLayout(double w, double h, const WideFlags& flags)
{
    WideLayout out;
    const double e = h - 20;
    out.leftHidden = flags.studyMode || flags.reviewing;
    // Tight means that a full left column and the narrowest right one would leave the board less
    // than the full side e. At 1200 x 800, 652 is less than 780, so the left part becomes its
    // rail.
    out.leftTight = w - kLeftColumn - kRightMin - kGap < e;
    out.leftRail = !out.leftHidden && (out.leftTight || flags.railCollapsed);
    out.railShowsUnfold = out.leftRail && !out.leftTight;
    out.closesSettingsDialog = !out.leftHidden && !out.leftRail;
    out.left = out.leftHidden ? 0 : out.leftRail ? kLeftRail : kLeftColumn;
    const double rest = w - out.left - kRightMin - kGap;
    out.rightTight = rest < 400 && rest < e;
    out.rightRail = flags.rightCollapsed || out.rightTight;
    // The right column takes 80% of the width a full-height board leaves over, within its limits.
    // At 1200 x 800 with the rail, 340 * 0.8 = 272 is raised to 300.
    out.right = out.rightRail ? kRightRail : std::clamp((w - out.left - e - kGap) * 0.8, kRightMin, kRightMax);
    out.board = std::min(w - out.left - out.right - kGap, e);
    out.collapsible = out.board < e && !out.rightTight && !flags.reviewing && !flags.studyMode;
    out.barLift = std::max(0.0, h - kGap - out.board);
    return out;
}

bool centreShowsInfoLine(double w, double h)
{
    // The difference is zero unless the width limits the board: 700 x 800 leaves 780 - 692 = 88,
    // enough for the line.
    return h - 20 - std::min(w - 8, h - 20) >= 50;
}

NarrowLayout narrowLayout(double w, double h, double bottomInset)
{
    NarrowLayout out;
    out.actionBar = bottomInset + 52;
    // The floor of 220 wins over the room left, so in a low window the box can be taller than its
    // area.
    out.boardBox = std::max(220.0, std::min(w, h - kNarrowStatusBar - out.actionBar - kDrawerRest));
    out.maxRise = std::max(0.0, h - out.actionBar - kDrawerRest - kNarrowStatusBar);
    out.maxRatio = h > 0 ? out.maxRise / h : 0;
    return out;
}

double drawerRise(double height, double openRatio, double maxRise)
{
    if (openRatio <= 0)
        return 0;
    return std::clamp(height * openRatio, 0.0, maxRise);
}

namespace drawer {

double defaultOpenRatio(double maxRatio, double layoutHeight)
{
    double ratio = std::min(maxRatio, kHalfOpen);
    // Caps the rise at 460 px: a height of 1200 gives 0.383 instead of 0.45.
    if (layoutHeight > 0)
        ratio = std::min(ratio, 460 / layoutHeight);
    return ratio;
}

double reviewRatio(double maxRatio, double layoutHeight)
{
    return layoutHeight > 0 ? std::min(kReviewRise / layoutHeight, maxRatio) : std::min(kHalfOpen, maxRatio);
}

double dragRatio(double startRatio, double downward, double screenHeight, double maxRatio)
{
    const double from = startRatio > 0 ? startRatio : 0.3;
    const double height = screenHeight > 0 ? screenHeight : 1;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const double ratio = std::clamp(from - downward / height, 0.0, std::max(0.0, maxRatio));
    return ratio < kCloseBelow ? 0 : ratio;
}

double releaseRatio(double ratio, double velocity, double maxRatio)
{
    if (velocity > kFlick)
        return 0;
    if (velocity < -kFlick)
        return maxRatio;
    // With a maximum of 0.45 or less the last two stops coincide.
    const double stops[] = {0, std::min(maxRatio, kHalfOpen), maxRatio};
    double best = stops[0];
    for (double stop : stops) {
        // Strictly nearer only: a tie keeps the earlier stop.
        if (std::abs(ratio - stop) < std::abs(ratio - best))
            best = stop;
    }
    return best;
}

std::optional<double> followReview(ReviewFlags before, ReviewFlags now, double current, double reviewRatio)
{
    if (before == now)
        return std::nullopt;
    double target = current;
    if (!now.reviewing)
        target = 0;
    else if (now.reviewTrial && !before.reviewTrial)
        target = 0;
    else if ((!now.reviewTrial && before.reviewTrial) || !before.reviewing)
        target = reviewRatio;
    if (target == current)
        return std::nullopt;
    return target;
}

}  // namespace drawer

SideColumns syncReviewLayout(SideColumns columns, bool stateBarActive, bool reviewing)
{
    if (stateBarActive && columns.rightCollapsed)
        columns.rightCollapsed = false;
    // The saved value also marks that review was already handled, so later calls leave a rail
    // unfolded during review alone.
    if (reviewing && !columns.railCollapsedBeforeReview) {
        columns.railCollapsedBeforeReview = columns.railCollapsed;
        columns.railCollapsed = true;
        columns.rightCollapsed = false;
    } else if (!reviewing && columns.railCollapsedBeforeReview) {
        columns.railCollapsed = *columns.railCollapsedBeforeReview;
        columns.railCollapsedBeforeReview.reset();
    }
    return columns;
}

QString focusPillText(const FocusPillInputs& in)
{
    if (in.reviewing)
        return in.reviewResultText.value_or(QStringLiteral("对局复盘"));
    if (in.isOver)
        return QStringLiteral("对局结束");
    if (in.aiThinking)
        return QStringLiteral("AI 思考中…");
    // The number is that of the move about to be played: an empty board shows 1.
    return (in.blackToPlay ? QStringLiteral("轮到黑棋") : QStringLiteral("轮到白棋")) + QStringLiteral(" · 第 ") +
           QString::number(in.moveCount + 1) + QStringLiteral(" 手");
}

}  // namespace kavarin
