/*
 * Turns the controller's state into what the board widgets draw and which operations they allow.
 * boardPicture copies the board and gathers its marks by mode, settling the last move before
 * stoneLabelSkips uses it. The questions about state take the controller as const; stepReview and
 * confirmPendingMove change it, and each asks its own condition first, so a caller may invoke them
 * in any state.
 */
#include "ui/game/board_inputs.h"

#include "common/fire_and_forget.h"

namespace kavarin {

namespace {

std::vector<PinnedSuggestion> suggestionMarks(const std::vector<MoveSuggestion>& suggestions)
{
    std::vector<PinnedSuggestion> marks;
    marks.reserve(suggestions.size());
    for (const MoveSuggestion& s : suggestions)
        marks.push_back({s.order, s.point});
    return marks;
}

}  // namespace

BoardPicture boardPicture(const GameController& c)
{
    BoardPicture picture;
    const bool reviewing = c.reviewing();
    const bool variation = c.showingVariation();
    const GoGame* reviewGame = c.reviewGame();
    // Reviewing without a review game falls back to the live board, so the null pointer is never
    // read.
    picture.board = reviewing && reviewGame ? reviewGame->board() : c.game().board();

    BoardPainter& m = picture.marks;
    if (reviewing)
        m.lastMove = c.reviewTrial() ? c.reviewTrialLastMove() : c.reviewLastMove();
    else
        m.lastMove = c.lastMove();
    if (!reviewing)
        m.ghost = c.pendingPoint();
    m.ghostColor = c.game().toPlay();
    if (!reviewing && c.showTerritory() && c.positionEval())
        m.ownership = c.positionEval()->ownership;
    if (!variation && !c.suggestions()->empty())
        m.suggestions = suggestionMarks(*c.suggestions());
    if (!variation && !c.pinnedSuggestions()->empty())
        m.pinned = *c.pinnedSuggestions();
    if (variation) {
        std::vector<VariationStone> stones = c.variationStones();
        // The shift is made on the local copy. With an offset of 4, a stone of step 1 is drawn as
        // 5.
        for (VariationStone& s : stones)
            s.step += c.variationOffset();
        m.variation = std::move(stones);
        m.crossPoint = c.variationActualPoint();
    }
    // One source of numbers is used at a time; a review outside its trial shows none, even if a
    // live trial is active.
    if (reviewing) {
        if (c.reviewTrial())
            m.numbers = c.reviewTrialMoves();
    } else if (c.trialActive()) {
        m.numbers = c.trialMoves();
    } else {
        m.numbers = c.setupMoveNumbers();
    }
    if (c.stoneLabelMode() != StoneLabelMode::none)
        m.labels = c.stoneLabels(stoneLabelSkips(c, m.lastMove));
    return picture;
}

QSet<Point> stoneLabelSkips(const GameController& c, const std::optional<Point>& markedLastMove)
{
    QSet<Point> skip;
    for (const VariationStone& s : c.variationStones())
        skip.insert(s.point);
    // Sources may name the same point, as the last trial move does; the set keeps it once.
    const std::vector<NumberedPoint> numbered = c.reviewing() ? c.reviewTrialMoves() : c.trialMoves();
    for (const NumberedPoint& n : numbered)
        skip.insert(n.point);
    if (c.reviewing()) {
        if (const std::optional<Point> last = c.reviewTrialLastMove())
            skip.insert(*last);
    }
    if (markedLastMove)
        skip.insert(*markedLastMove);
    return skip;
}

bool boardWantsTaps(const GameController& c)
{
    return c.setupActive() || c.reviewTrial();
}

bool boardOpsEnabled(const GameController& c)
{
    return !c.reviewing() && !c.analysingGame() && !c.studyMode();
}

StateBarKind activeStateBar(const GameController& c)
{
    // The first match wins: with a trial and a variation both active, the result is trial.
    if (c.setupActive())
        return StateBarKind::setup;
    if (c.reviewTrial())
        return StateBarKind::reviewTrial;
    if (c.trialActive())
        return StateBarKind::trial;
    if (c.showingVariation())
        return StateBarKind::variation;
    return StateBarKind::none;
}

QString infoLineText(const GameController& c)
{
    if (c.setupActive())
        return QStringLiteral("摆棋中 · 点棋盘放子");
    const GoGame& game = c.game();
    // The number is that of the move to come: after 10 moves the line says 11.
    QString text = (game.toPlay() == Stone::black ? QStringLiteral("轮到黑棋") : QStringLiteral("轮到白棋")) +
                   QStringLiteral(" · 第 ") + QString::number(game.moves().size() + 1) + QStringLiteral(" 手");
    if (c.blackCaptures() + c.whiteCaptures() > 0)
        text += QStringLiteral("   ·   黑提 ") + QString::number(c.blackCaptures()) + QStringLiteral(" · 白提 ") +
                QString::number(c.whiteCaptures());
    return text;
}

bool canStepReview(const GameController& c, ReviewStep step)
{
    if (!c.reviewing())
        return false;
    const bool back = step == ReviewStep::first || step == ReviewStep::previous;
    // The cursor runs from 0 to reviewTotal(). At 50 of 50, next and last are refused while first
    // and previous still work.
    return back ? c.reviewCursor() > 0 : c.reviewCursor() < c.reviewTotal();
}

void stepReview(GameController& c, ReviewStep step)
{
    // Tested on every call, so further wheel notches at either end of the game do nothing.
    if (!canStepReview(c, step))
        return;
    switch (step) {
    case ReviewStep::first:
        c.reviewSeek(0);
        break;
    case ReviewStep::previous:
        c.reviewStep(-1);
        break;
    case ReviewStep::next:
        c.reviewStep(1);
        break;
    case ReviewStep::last:
        c.reviewSeek(c.reviewTotal());
        break;
    }
}

bool moveAwaitsConfirmation(const GameController& c)
{
    return c.confirmMove() && c.pendingPoint().has_value();
}

void confirmPendingMove(GameController& c)
{
    // The button's visibility follows a delayed refresh, so a click can come after the pending
    // point is gone; it is then dropped.
    if (moveAwaitsConfirmation(c))
        fireAndForget(c.commitPending(), QStringLiteral("确认落子"));
}

}  // namespace kavarin
