#pragma once
// What each control of the game screen shows and whether it may act, as pure functions of
// the controller's state: the header's layout by window width, the mode picker, the status
// card and control card, the left rail and the portrait bars, the study panel and the
// opponent card. The views copy a ControlState from the controller on every change and
// apply these answers; tests check them as tables.
//
// The card's and the rail's rules differ on purpose: the card's new game waits for the
// whole-game analysis and review to end, the rail's only for review; undo is held back on
// both while the game is analysed (an undo then would leave the analysis describing moves
// that are gone).

#include "controller/game_controller_types.h"

#include <QString>

#include <optional>

namespace kavarin {

class GameController;

struct ControlState {
    bool isOver = false;
    bool canUndo = false;
    bool aiThinking = false;
    bool reviewing = false;
    bool analysingGame = false;
    double analysisProgress = 0;
    bool analysing = false;
    bool studyMode = false;
    bool vsAI = true;
    bool setupActive = false;
    bool trialActive = false;
    bool passMayEndTrial = false;
    bool setupUndoEmpty = true;
    bool hasSetup = false;
    bool errorText = false;
    bool engineStartingShown = false;
    int moveCount = 0;

    static ControlState of(const GameController& c);
    // The screen's ops: not reviewing, not analysing the game, not in study mode.
    bool ops() const { return !reviewing && !analysingGame && !studyMode; }
    bool hasMoves() const { return moveCount > 0; }
};

// ---- Header ----
struct HeaderLayout {
    bool compact = false;  // below 700
    bool medium = false;   // below 900 (compact included)
    bool fullTitle = true, focus = true, history = true, open = true, save = true, sound = true,
         more = false, feedback = true, about = true;
    int gap = 8;
};
HeaderLayout headerLayout(int windowWidth);

enum class ModeEntry { vsAI, freePlay, study };
ModeEntry currentModeEntry(bool vsAI, bool studyMode);
QString modeFullLabel(ModeEntry entry);
QString modeCompactLabel(ModeEntry entry);
// The picker is locked while a review, the game's analysis, an engine start or the AI's
// move runs. An error line does not lock it: free play and study need no engine.
bool modePickerEnabled(const ControlState& s);

// ---- Status texts ----
// "轮到黑棋 · 第 N 手", "对局结束" or the review headline.
QString statusHeadline(const ControlState& s, bool blackToPlay, const std::optional<QString>& reviewResultText,
                       int reviewTotal);
// What the headline keeps when it does not fit whole: "第 N 手" in play, "共 N 手" in a
// review without a result text; empty otherwise.
QString statusHeadlineShort(const ControlState& s, const std::optional<QString>& reviewResultText, int reviewTotal);
// "黑领先约 x 目" / "白领先约 x 目", or "双方目数相当" for a lead that shows as 0.0.
QString leadText(double scoreLead);
QString capturesText(int black, int white);

// ---- Enabling rules ----
struct Rule {
    QString label;
    bool enabled = false;
};

struct CardControls {
    Rule newGame, undo, pass, judge, resign, review;
    bool confirmShown = false;
    bool confirmEnabled = false;
};
CardControls cardControls(const ControlState& s);

struct RailControls {
    Rule newGame, undo, pass, judge, resign, review, settings;
};
RailControls railControls(const ControlState& s);

// The portrait action bar of a game with set-up stones outside review.
struct SetupBarControls {
    Rule undo, restart, next, review, settings;
};
SetupBarControls setupBarControls(const ControlState& s);

struct StudyControls {
    bool setupGroup = false;  // the set-up group is active
    bool black = false, white = false, erase = false;  // filled brushes
    bool brushesEnabled = false;
    bool undoSetup = false, clear = false, done = false;
    bool undo = false, restart = false, next = false;
};
StudyControls studyControls(const ControlState& s, Stone brush);

struct OpponentControls {
    bool rankShown = false, colorShown = false;
    bool rankEnabled = false, sizeEnabled = false, colorEnabled = false;
};
OpponentControls opponentControls(const ControlState& s);

}  // namespace kavarin
