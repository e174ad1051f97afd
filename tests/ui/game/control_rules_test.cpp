// The game screen's rules as tables: the header by window width, the mode picker's locks,
// the card's, the rail's and the portrait bar's enabling rules where they differ, the study
// panel's groups and the opponent card.
#include "ui/game/control_rules.h"

#include <gtest/gtest.h>

using namespace kavarin;

namespace {

// canUndo is a field of its own, set here to agree with the count. A test that needs undo
// forbidden in spite of played moves has to clear it by hand; the remaining fields keep their
// defaults.
ControlState withMoves(int n)
{
    ControlState s;
    s.moveCount = n;
    s.canUndo = n > 0;
    return s;
}

}  // namespace

TEST(HeaderLayoutTest, ButtonsFollowTheWindowWidthAtItsExactBoundaries)
{
    // Rows are filled by position, and ten neighbouring fields are bools, so a value in the wrong
    // place still compiles. Keep the order of the fields and of the rows' values the same.
    struct Row {
        int width;
        bool compact, fullTitle, focus, sound, history, open, save, feedback, about, more;
        int gap;
    };
    // The widths come in pairs around each step. From 699 to 700 the compact form ends and the gap
    // grows from 6 to 8; from 899 to 900 the five buttons from history to about appear and the
    // more button goes. A comparison off by one pixel fails a row.
    const Row rows[] = {
        {699, true, false, false, false, false, false, false, false, false, true, 6},
        {700, false, true, true, true, false, false, false, false, false, true, 8},
        {899, false, true, true, true, false, false, false, false, false, true, 8},
        {900, false, true, true, true, true, true, true, true, true, false, 8},
    };
    for (const Row& r : rows) {
        const HeaderLayout h = headerLayout(r.width);
        SCOPED_TRACE(r.width);
        EXPECT_EQ(h.compact, r.compact);
        EXPECT_EQ(h.fullTitle, r.fullTitle);
        EXPECT_EQ(h.focus, r.focus);
        EXPECT_EQ(h.sound, r.sound);
        EXPECT_EQ(h.history, r.history);
        EXPECT_EQ(h.open, r.open);
        EXPECT_EQ(h.save, r.save);
        EXPECT_EQ(h.feedback, r.feedback);
        EXPECT_EQ(h.about, r.about);
        EXPECT_EQ(h.more, r.more);
        EXPECT_EQ(h.gap, r.gap);
    }
}

TEST(ModePickerTest, StudyModeWinsAndOnlyBusyStatesLockThePicker)
{
    // The first argument is AI play, the second study mode. With both true the entry is study
    // mode, so the second is decisive whatever the first says.
    EXPECT_EQ(modeFullLabel(currentModeEntry(true, false)), "AI 对弈");
    EXPECT_EQ(modeFullLabel(currentModeEntry(false, false)), "自由模式");
    EXPECT_EQ(modeFullLabel(currentModeEntry(true, true)), "做题模式");
    EXPECT_EQ(modeCompactLabel(currentModeEntry(false, true)), "做题");
    EXPECT_EQ(modeCompactLabel(ModeEntry::vsAI), "对弈");
    EXPECT_EQ(modeCompactLabel(ModeEntry::freePlay), "自由");

    EXPECT_TRUE(modePickerEnabled({}));
    ControlState error;
    error.errorText = true;
    EXPECT_TRUE(modePickerEnabled(error)) << "an engine that cannot start must not lock the user in AI play";
    // Each flag is set alone on a fresh state, so each of the four has to lock the picker by
    // itself. A new busy flag that should lock it belongs in this list.
    for (bool ControlState::*flag : {&ControlState::reviewing, &ControlState::analysingGame,
                                     &ControlState::engineStartingShown, &ControlState::aiThinking}) {
        ControlState s;
        s.*flag = true;
        EXPECT_FALSE(modePickerEnabled(s));
    }
}

TEST(StatusTextTest, HeadlinesAndLeads)
{
    // The headline counts the move to come, not the moves played: three played moves read as move
    // 4.
    ControlState s = withMoves(3);
    EXPECT_EQ(statusHeadline(s, false, std::nullopt, 0), "轮到白棋 · 第 4 手");
    s.isOver = true;
    EXPECT_EQ(statusHeadline(s, true, std::nullopt, 0), "对局结束");
    // isOver stays set from above, so this also shows that reviewing takes precedence over the
    // finished game's headline. A result text, when there is one, in turn replaces the line with
    // the count of 42 moves.
    s.reviewing = true;
    EXPECT_EQ(statusHeadline(s, true, std::nullopt, 42), "对局复盘 · 共 42 手");
    EXPECT_EQ(statusHeadline(s, true, QStringLiteral("黑棋中盘胜"), 42), "黑棋中盘胜");
    // A lead that shows as 0.0 names no leader, whichever side it leans to.
    const std::pair<double, const char*> leads[] = {
        {0, "双方目数相当"},   {-0.04, "双方目数相当"},     {0.049, "双方目数相当"},
        {0.05, "黑领先约 0.1 目"}, {-3.46, "白领先约 3.5 目"}, {12.04, "黑领先约 12.0 目"},
    };
    // Positive leads are Black's, negative ones White's, and the text carries the size without the
    // sign. The leader is decided after rounding to one decimal: 0.049 shows as 0.0, while 0.05
    // already gives Black 0.1 and -3.46 gives White 3.5.
    for (const auto& [lead, text] : leads)
        EXPECT_EQ(leadText(lead), QString::fromUtf8(text)) << lead;
}

// The card and the rail on the same states; the cases where their rules differ are pinned here.
TEST(ControlRulesTest, CardAndRailOnTheStatesThatSetThemApart)
{
    struct Row {
        const char* name;
        ControlState s;
        // card: new, undo, pass, judge, resign, review; rail: new, undo, review
        bool cNew, cUndo, cPass, cJudge, cResign, cReview, rNew, rUndo, rReview;
    };
    ControlState empty;
    ControlState playing = withMoves(4);
    ControlState thinking = withMoves(4);
    thinking.aiThinking = true;
    thinking.canUndo = false;  // the controller's own rule while the AI thinks
    // canUndo stays true in this state and in the reviewing one, unlike in the thinking one. Undo
    // being off in their rows therefore has to come from the rules themselves.
    ControlState analysing = withMoves(4);
    analysing.analysingGame = true;
    analysing.analysisProgress = 0.37;
    ControlState reviewing = withMoves(4);
    reviewing.reviewing = true;
    ControlState over = withMoves(4);
    over.isOver = true;
    // analysing is the judgement of a position, a different flag from analysingGame above. It
    // turns off the judge button alone, where the whole-game analysis turns off the card's six
    // buttons.
    ControlState judging = withMoves(4);
    judging.analysing = true;
    // Tried moves do not end the game; against the AI any pass might (the AI's answer to
    // it), in free play the second in a row.
    ControlState trial = withMoves(4);
    trial.trialActive = true;
    trial.passMayEndTrial = true;
    // A copy that differs from the trial in one flag, so the differing pass column of the last two
    // rows is due to passMayEndTrial alone. Judge and resign stay off in both.
    ControlState freeTrial = trial;
    freeTrial.passMayEndTrial = false;
    // The analysing row is the one that splits card and rail: a new game is off on the card but on
    // in the rail. In the other rows the two agree on new game, undo and review.
    const Row rows[] = {
        {"empty", empty, true, false, true, false, false, false, true, false, false},
        {"playing", playing, true, true, true, true, true, true, true, true, true},
        {"thinking", thinking, false, false, false, false, false, true, false, false, true},
        {"analysing", analysing, false, false, false, false, false, false, true, false, false},
        {"reviewing", reviewing, false, false, false, false, false, false, false, false, false},
        {"over", over, true, true, false, false, false, true, true, true, true},
        {"judging", judging, true, true, true, false, true, true, true, true, true},
        {"a trial", trial, true, true, false, false, false, true, true, true, true},
        {"a trial in free play", freeTrial, true, true, true, false, false, true, true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const CardControls c = cardControls(r.s);
        const RailControls rail = railControls(r.s);
        EXPECT_EQ(c.newGame.enabled, r.cNew);
        EXPECT_EQ(c.undo.enabled, r.cUndo);
        EXPECT_EQ(c.pass.enabled, r.cPass);
        EXPECT_EQ(c.judge.enabled, r.cJudge);
        EXPECT_EQ(c.resign.enabled, r.cResign);
        EXPECT_EQ(c.review.enabled, r.cReview);
        EXPECT_EQ(rail.newGame.enabled, r.rNew);
        EXPECT_EQ(rail.undo.enabled, r.rUndo);
        EXPECT_EQ(rail.review.enabled, r.rReview);
        // Pass, judge and resign share their rules.
        EXPECT_EQ(rail.pass.enabled, c.pass.enabled);
        EXPECT_EQ(rail.judge.enabled, c.judge.enabled);
        EXPECT_EQ(rail.resign.enabled, c.resign.enabled);
        EXPECT_TRUE(rail.settings.enabled);
    }
}

TEST(ControlRulesTest, LabelsFollowTheState)
{
    ControlState s = withMoves(4);
    EXPECT_EQ(cardControls(s).newGame.label, "重新开始");
    EXPECT_EQ(railControls(s).newGame.label, "重开");
    s.isOver = true;
    EXPECT_EQ(cardControls(s).newGame.label, "再来一局");
    EXPECT_EQ(railControls(s).newGame.label, "再来");
    // Built anew to drop isOver, which would otherwise still be set in the judging and analysis
    // states that follow.
    s = withMoves(4);
    s.analysing = true;
    EXPECT_EQ(cardControls(s).judge.label, "判定中");
    EXPECT_EQ(railControls(s).judge.label, "判定中");
    // analysing is still set, so both flags are on and the judge label shows which one wins. The
    // progress of 0.37 becomes 37% on the card, while the rail's label leaves the figure out.
    s.analysingGame = true;
    s.analysisProgress = 0.37;
    EXPECT_EQ(cardControls(s).judge.label, "判胜负") << "the whole-game analysis is no judgement";
    EXPECT_EQ(cardControls(s).review.label, "复盘分析中 37%");
    EXPECT_EQ(railControls(s).review.label, "分析中");
}

TEST(ControlRulesTest, MoveConfirmationShowsAgainstTheAiOutsideStudyAndWaitsOnlyForReview)
{
    ControlState s;
    EXPECT_TRUE(cardControls(s).confirmShown);
    s.vsAI = false;
    EXPECT_FALSE(cardControls(s).confirmShown);
    // One state is changed step by step, so AI play has to come back before study mode is tried.
    // Left in free play, the confirmation would be hidden anyway and the next check would prove
    // nothing about study mode.
    s.vsAI = true;
    s.studyMode = true;
    EXPECT_FALSE(cardControls(s).confirmShown);
    s.studyMode = false;
    // The analysis leaves the confirmation switch usable. It stays on for the next step too, so
    // the switch going off there is due to reviewing.
    s.analysingGame = true;
    EXPECT_TRUE(cardControls(s).confirmEnabled);
    s.reviewing = true;
    EXPECT_FALSE(cardControls(s).confirmEnabled);
}

TEST(ControlRulesTest, SetupBarOfAGameWithSetupStones)
{
    ControlState s;
    // Set-up stones are not moves: with hasSetup set and moveCount still 0, undo, restart and
    // review stay off until something is played.
    s.hasSetup = true;
    SetupBarControls b = setupBarControls(s);
    EXPECT_FALSE(b.undo.enabled);
    EXPECT_FALSE(b.restart.enabled) << "nothing to go back from yet";
    EXPECT_FALSE(b.next.enabled) << "another problem exists only in study mode";
    EXPECT_FALSE(b.review.enabled);
    EXPECT_TRUE(b.settings.enabled);
    s.moveCount = 2;
    s.canUndo = true;
    // The controls are a value computed from the state at the time of the call, so they have to be
    // asked for again after each change of it.
    b = setupBarControls(s);
    EXPECT_TRUE(b.undo.enabled);
    EXPECT_TRUE(b.restart.enabled);
    EXPECT_TRUE(b.review.enabled);
    EXPECT_EQ(b.review.label, "复盘");
}

TEST(StudyRulesTest, TheActiveGroupFollowsTheSetupPhase)
{
    ControlState setup;
    setup.studyMode = true;
    setup.setupActive = true;
    // The second argument is the chosen brush, with Stone::empty as the eraser. In the checks
    // here, || inside EXPECT_FALSE requires every listed control to be off and && inside
    // EXPECT_TRUE requires every one to be on; a failure does not tell which one broke the rule.
    StudyControls k = studyControls(setup, Stone::black);
    EXPECT_TRUE(k.setupGroup);
    EXPECT_TRUE(k.black);
    EXPECT_FALSE(k.white || k.erase);
    EXPECT_FALSE(k.undoSetup) << "nothing placed yet";
    EXPECT_TRUE(k.clear && k.done && k.brushesEnabled);
    EXPECT_FALSE(k.undo || k.restart || k.next);
    // The flag is worded the other way round: false means there is a placement to take back.
    setup.setupUndoEmpty = false;
    EXPECT_TRUE(studyControls(setup, Stone::empty).undoSetup);
    EXPECT_TRUE(studyControls(setup, Stone::empty).erase);

    ControlState play;
    play.studyMode = true;
    // The black brush is still passed, yet black must not show as chosen: outside the set-up phase
    // the brush has no effect on the group.
    k = studyControls(play, Stone::black);
    EXPECT_FALSE(k.setupGroup || k.black || k.brushesEnabled || k.undoSetup || k.clear || k.done);
    EXPECT_FALSE(k.undo);
    EXPECT_FALSE(k.restart) << "until the first move";
    EXPECT_TRUE(k.next);
    play.moveCount = 1;
    play.canUndo = true;
    k = studyControls(play, Stone::black);
    EXPECT_TRUE(k.undo && k.restart);
    // The move count and canUndo are kept from the step before, so the trial is the only change
    // and next the only control it turns off.
    play.trialActive = true;
    k = studyControls(play, Stone::black);
    EXPECT_TRUE(k.undo && k.restart);
    EXPECT_FALSE(k.next) << "the next problem is set up over the game, not over a trial";
}

TEST(OpponentRulesTest, RowsAndLocks)
{
    struct Row {
        const char* name;
        bool vsAI, studyMode, reviewing, analysingGame, aiThinking;
        bool shown, rank, size, color;
    };
    // Shown and enabled are separate answers: free play hides rank and colour but leaves them
    // enabled, while reviewing and analysing show them locked. A thinking AI locks the colour
    // alone. Study has vsAI false just like free play, so studyMode is what locks its three
    // settings.
    const Row rows[] = {
        {"vs AI", true, false, false, false, false, true, true, true, true},
        {"thinking", true, false, false, false, true, true, true, true, false},
        {"reviewing", true, false, true, false, false, true, false, false, false},
        {"analysing", true, false, false, true, false, true, false, false, false},
        {"free play", false, false, false, false, false, false, true, true, true},
        {"study", false, true, false, false, false, false, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ControlState s;
        s.vsAI = r.vsAI;
        s.studyMode = r.studyMode;
        s.reviewing = r.reviewing;
        s.analysingGame = r.analysingGame;
        s.aiThinking = r.aiThinking;
        const OpponentControls o = opponentControls(s);
        EXPECT_EQ(o.rankShown, r.shown);
        EXPECT_EQ(o.colorShown, r.shown);
        EXPECT_EQ(o.rankEnabled, r.rank);
        EXPECT_EQ(o.sizeEnabled, r.size);
        EXPECT_EQ(o.colorEnabled, r.color);
    }
}
