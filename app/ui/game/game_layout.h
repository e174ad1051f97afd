#pragma once
// The game screen's arrangement as plain arithmetic: which of the three arrangements a
// main area gets, the widths of the wide layout's columns, the narrow layout's board box
// and drawer, and the drawer's drag, flick and snap. The page applies the numbers to its
// persistent widgets; nothing here touches a widget.

#include <QString>

#include <optional>

namespace kavarin {

enum class Arrangement { focus, narrow, wide };

// Focus mode wins; otherwise wide when W / H is at least 1.15.
Arrangement arrangementFor(double width, double height, bool focusMode);

struct WideFlags {
    bool studyMode = false;
    bool reviewing = false;
    bool railCollapsed = false;
    bool rightCollapsed = false;
};

struct WideLayout {
    bool leftHidden = false;
    bool leftTight = false;
    bool leftRail = false;        // the left part is its 72-px rail
    bool railShowsUnfold = false;  // the rail offers its unfold button (not when tight)
    // The full left column shows: an open game settings dialog is closed after the frame.
    bool closesSettingsDialog = false;
    double left = 0;   // L: 0, 72 or 240
    bool rightTight = false;
    bool rightRail = false;  // the right part is its 44-px rail
    double right = 0;  // R
    double board = 0;  // S, the board's side
    bool collapsible = false;  // the AI column offers its fold button
    double barLift = 0;        // space under the state bar, level with the board's lower edge
};

WideLayout wideLayout(double width, double height, const WideFlags& flags);

// The centre column shows the board info line under the board.
bool centreShowsInfoLine(double width, double height);

struct NarrowLayout {
    double actionBar = 0;  // B: the bottom inset + 52
    double boardBox = 0;   // the board box's side
    double maxRise = 0;    // X
    double maxRatio = 0;   // X / H, 0 when H is 0
};

inline constexpr double kDrawerRest = 182;  // the resting drawer's height
inline constexpr double kDrawerHandle = 14;
inline constexpr double kNarrowStatusBar = 36;
inline constexpr double kStateBarStrip = 56;

NarrowLayout narrowLayout(double width, double height, double bottomInset = 0);

// The drawer's rise above its resting height for an open ratio, within 0 … X.
double drawerRise(double height, double openRatio, double maxRise);

// The drawer's ratios. `layoutHeight` is 0 until the narrow layout has been laid out once.
namespace drawer {

double defaultOpenRatio(double maxRatio, double layoutHeight);
// How far a review raises the drawer over its resting height: room, under the review's
// header, navigation, chart band, actions and tabs, for the move card whole and the first
// line of its explanation (or of its failure). 158 px left the card about 55 px, its first
// line cut and the failure out of sight.
inline constexpr double kReviewRise = 264;
double reviewRatio(double maxRatio, double layoutHeight);
// A drag: from the ratio at its start (0.3 when the drawer was closed), less the downward
// distance over the screen's height (1 before the first layout), within 0 … max; below 0.18
// the drawer closes.
double dragRatio(double startRatio, double downward, double screenHeight, double maxRatio);
// The drag's end at `ratio` with the vertical speed in px/s (downward positive).
double releaseRatio(double ratio, double velocity, double maxRatio);

// What the drawer follows of review: the flags last seen and now.
struct ReviewFlags {
    bool reviewing = false;
    bool reviewTrial = false;
    friend bool operator==(const ReviewFlags&, const ReviewFlags&) = default;
};
// The drawer's new ratio, or none when it stays. Leaving review from inside a review trial
// flips both flags at once: review's end is looked at first, so the drawer closes.
std::optional<double> followReview(ReviewFlags before, ReviewFlags now, double current, double reviewRatio);

}  // namespace drawer

// The side columns as review and the state bars need them.
struct SideColumns {
    bool railCollapsed = false;
    std::optional<bool> railCollapsedBeforeReview;
    bool rightCollapsed = false;
    friend bool operator==(const SideColumns&, const SideColumns&) = default;
};
// A state bar shows only in the right column, so an active one unfolds it; review folds
// the left column to its rail and unfolds the right one, and its end gives the left column
// back as it was.
SideColumns syncReviewLayout(SideColumns columns, bool stateBarActive, bool reviewing);

struct FocusPillInputs {
    bool reviewing = false;
    std::optional<QString> reviewResultText;
    bool isOver = false;
    bool aiThinking = false;
    bool blackToPlay = true;
    int moveCount = 0;
};
// "对局复盘" (or the review's result), "对局结束", "AI 思考中…", or
// "轮到黑棋 · 第 N 手" / "轮到白棋 · 第 N 手".
QString focusPillText(const FocusPillInputs& in);

}  // namespace kavarin
