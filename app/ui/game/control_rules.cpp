/*
 * Works out what the game screen's controls say and whether they act, from a value snapshot of the
 * controller. ControlState::of reads the controller; the other functions see just that snapshot
 * and plain arguments, so equal input gives equal answers. The card and the rail share canPass,
 * canJudge and canResign but set their own new game, undo and review rules. The portrait set-up
 * bar borrows review and settings from the rail, so a change there reaches it too.
 */
#include "ui/game/control_rules.h"

#include "coach/fact_format.h"
#include "controller/game_controller.h"

#include <cmath>

namespace kavarin {

// The copy does not follow the controller, so it has to be taken again after a change. A field
// added to the struct must be filled here too, or it keeps its default, which for vsAI is true.
ControlState ControlState::of(const GameController& c)
{
    ControlState s;
    s.isOver = c.isOver();
    s.canUndo = c.canUndo();
    s.aiThinking = c.aiThinking();
    s.reviewing = c.reviewing();
    s.analysingGame = c.analysingGame();
    s.analysisProgress = c.analysisProgress();
    s.analysing = c.analysing();
    s.studyMode = c.studyMode();
    s.vsAI = c.mode() == GameMode::vsAI;
    s.setupActive = c.setupActive();
    s.trialActive = c.trialActive();
    s.passMayEndTrial = c.passMayEndTrial();
    s.setupUndoEmpty = c.setupUndo().empty();
    s.hasSetup = c.game().hasSetup();
    s.errorText = c.errorText().has_value();
    s.engineStartingShown = c.engineStartingShown();
    s.moveCount = int(c.game().moves().size());
    return s;
}

HeaderLayout headerLayout(int windowWidth)
{
    // Compact implies medium, and both limits are exclusive. At 800 the title, focus and sound
    // stay with a gap of 8, while history, open, save, feedback and about give way to the more
    // button.
    HeaderLayout h;
    h.compact = windowWidth < 700;
    h.medium = windowWidth < 900;
    h.gap = h.compact ? 6 : 8;
    h.fullTitle = !h.compact;
    h.focus = !h.compact;
    h.sound = !h.compact;
    h.history = h.open = h.save = h.feedback = h.about = !h.medium;
    h.more = h.medium;
    return h;
}

ModeEntry currentModeEntry(bool vsAI, bool studyMode)
{
    // Study is tested first because vsAI may be set at the same time: (true, true) gives study.
    if (studyMode)
        return ModeEntry::study;
    return vsAI ? ModeEntry::vsAI : ModeEntry::freePlay;
}

QString modeFullLabel(ModeEntry entry)
{
    switch (entry) {
    case ModeEntry::vsAI:
        return QStringLiteral("AI 对弈");
    case ModeEntry::freePlay:
        return QStringLiteral("自由模式");
    case ModeEntry::study:
        break;
    }
    // Study leaves the switch to return here, so a value outside the enum still gets a label.
    // Without a default case, a compiler can warn about an entry added later.
    return QStringLiteral("做题模式");
}

QString modeCompactLabel(ModeEntry entry)
{
    switch (entry) {
    case ModeEntry::vsAI:
        return QStringLiteral("对弈");
    case ModeEntry::freePlay:
        return QStringLiteral("自由");
    case ModeEntry::study:
        break;
    }
    return QStringLiteral("做题");
}

bool modePickerEnabled(const ControlState& s)
{
    return !s.reviewing && !s.analysingGame && !s.engineStartingShown && !s.aiThinking;
}

QString statusHeadline(const ControlState& s, bool blackToPlay, const std::optional<QString>& reviewResultText,
                       int reviewTotal)
{
    // Review comes before the end of the game: a finished game under review keeps its review
    // headline.
    if (s.reviewing) {
        if (reviewResultText)
            return *reviewResultText;
        return QStringLiteral("对局复盘 · 共 %1 手").arg(reviewTotal);
    }
    if (s.isOver)
        return QStringLiteral("对局结束");
    // The number is that of the move about to be played: an empty board shows 第 1 手.
    return QStringLiteral("%1 · 第 %2 手").arg(blackToPlay ? QStringLiteral("轮到黑棋") : QStringLiteral("轮到白棋")).arg(s.moveCount + 1);
}

QString statusHeadlineShort(const ControlState& s, const std::optional<QString>& reviewResultText, int reviewTotal)
{
    if (s.reviewing)
        return reviewResultText ? QString() : QStringLiteral("共 %1 手").arg(reviewTotal);
    if (s.isOver)
        return {};
    return QStringLiteral("第 %1 手").arg(s.moveCount + 1);
}

QString leadText(double scoreLead)
{
    // Tested before the sign, or a lead of -0.04 would read as White leading by 0.0.
    if (leadRoundsToNothing(scoreLead))
        return QString::fromUtf16(kEvenLeadText);
    const QString side = scoreLead >= 0 ? QStringLiteral("黑领先约 ") : QStringLiteral("白领先约 ");
    // The side already carries the sign, hence the absolute value: -3.26 gives 白领先约 3.3 目.
    return side + QString::number(std::abs(scoreLead), 'f', 1) + QStringLiteral(" 目");
}

QString capturesText(int black, int white)
{
    return QStringLiteral("黑 %1 · 白 %2").arg(black).arg(white);
}

namespace {

QString judgeLabel(const ControlState& s)
{
    // The whole-game analysis does not change this label, though canJudge turns the button off in
    // both cases.
    return s.analysing && !s.analysingGame ? QStringLiteral("判定中") : QStringLiteral("判胜负");
}

// A trial's moves are only tried: they do not end the game (judged, resigned or passed to
// its end) with them.
bool canJudge(const ControlState& s)
{
    // Unlike resigning, judging also waits for a running evaluation to end.
    return !s.isOver && !s.aiThinking && !s.analysing && s.ops() && s.hasMoves() && !s.trialActive;
}

bool canResign(const ControlState& s)
{
    return !s.isOver && !s.aiThinking && s.ops() && s.hasMoves() && !s.trialActive;
}

bool canPass(const ControlState& s)
{
    // No move is needed, so passing is open on an empty board. A trial blocks it only while
    // passMayEndTrial is set.
    return !s.isOver && !s.aiThinking && s.ops() && !s.passMayEndTrial;
}

}  // namespace

CardControls cardControls(const ControlState& s)
{
    CardControls c;
    c.newGame = {s.isOver ? QStringLiteral("再来一局") : QStringLiteral("重新开始"), !s.aiThinking && s.ops()};
    // Spelled out instead of using ops(), which would also turn undo off in study mode.
    c.undo = {QStringLiteral("悔棋"), s.canUndo && !s.reviewing && !s.analysingGame};
    c.pass = {QStringLiteral("停一手"), canPass(s)};
    c.judge = {judgeLabel(s), canJudge(s)};
    c.resign = {QStringLiteral("认输"), canResign(s)};
    // Progress is a fraction: 0.456 shows as 46%. The last percent sign has no digit after it, so
    // arg() leaves it as text.
    c.review = {s.analysingGame ? QStringLiteral("复盘分析中 %1%").arg(std::lround(s.analysisProgress * 100))
                                : QStringLiteral("复盘分析"),
                !s.analysingGame && s.ops() && s.hasMoves()};
    c.confirmShown = s.vsAI && !s.studyMode;
    c.confirmEnabled = !s.reviewing;
    return c;
}

RailControls railControls(const ControlState& s)
{
    RailControls r;
    r.newGame = {s.isOver ? QStringLiteral("再来") : QStringLiteral("重开"), !s.aiThinking && !s.reviewing};
    r.undo = {QStringLiteral("悔棋"), s.canUndo && s.ops()};
    r.pass = {QStringLiteral("停一手"), canPass(s)};
    r.judge = {judgeLabel(s), canJudge(s)};
    r.resign = {QStringLiteral("认输"), canResign(s)};
    // Study mode does not block review here as it does on the card, and the set-up bar takes over
    // this rule.
    r.review = {s.analysingGame ? QStringLiteral("分析中") : QStringLiteral("复盘"),
                !s.analysingGame && !s.reviewing && s.hasMoves()};
    r.settings = {QStringLiteral("设置"), true};
    return r;
}

SetupBarControls setupBarControls(const ControlState& s)
{
    const RailControls rail = railControls(s);
    SetupBarControls b;
    b.undo = {QStringLiteral("悔棋"), s.canUndo && s.ops()};
    b.restart = {QStringLiteral("重来"), s.hasMoves()};
    // Another problem exists only in study mode, where this bar is never shown.
    b.next = {QStringLiteral("换一题"), s.studyMode};
    b.review = rail.review;
    b.settings = rail.settings;
    return b;
}

StudyControls studyControls(const ControlState& s, Stone brush)
{
    StudyControls p;
    // Setting up and playing exclude each other: undoSetup and clear need setup, while undo,
    // restart and next need its absence. The two undo flags therefore cannot both be on.
    const bool setup = s.setupActive;
    p.setupGroup = setup;
    p.black = setup && brush == Stone::black;
    p.white = setup && brush == Stone::white;
    p.erase = setup && brush == Stone::empty;
    p.brushesEnabled = setup;
    p.undoSetup = setup && !s.setupUndoEmpty;
    p.clear = setup;
    p.done = setup;
    p.undo = !setup && s.canUndo;
    p.restart = !setup && s.hasMoves();
    // The next problem is set up over the game, not over a trial's moves.
    p.next = !setup && !s.trialActive;
    return p;
}

OpponentControls opponentControls(const ControlState& s)
{
    OpponentControls o;
    o.rankShown = o.colorShown = s.vsAI && !s.studyMode;
    o.rankEnabled = o.sizeEnabled = s.ops();
    // Only the colour waits for the AI's move; rank and board size stay open while it thinks.
    o.colorEnabled = !s.aiThinking && s.ops();
    return o;
}

}  // namespace kavarin
