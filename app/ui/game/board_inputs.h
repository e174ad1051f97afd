#pragma once
// What the board view reads from the game controller: the painter's inputs (the review
// board or the live board with its marks), the points that stone labels leave out, the
// info line's text and the conditions the screen's controls and bars follow.

#include "controller/game_controller.h"
#include "ui/widgets/board_painter.h"

#include <QSet>
#include <QString>

namespace kavarin {

// The painter's inputs with a copy of the board they are drawn on: the controller changes
// its boards in place and replaces games, so the view never points into them.
struct BoardPicture {
    GoBoard board{19};
    BoardPainter marks;  // marks.board is not set; paint through painter()

    BoardPainter painter() const
    {
        BoardPainter p = marks;
        p.board = &board;
        return p;
    }
};

// The controller's state as the painter draws it.
BoardPicture boardPicture(const GameController& c);

// The points that carry a number or a mark already, which stone labels leave out: the
// shown variation's stones, the (review) trial's numbered moves, the review trial's last
// move and the marked last move.
QSet<Point> stoneLabelSkips(const GameController& c, const std::optional<Point>& markedLastMove);

// Set-up or a review trial is active: taps belong to the board.
bool boardWantsTaps(const GameController& c);
// Not reviewing, no whole-game analysis and not in study mode: the game operations of the
// cards, rails and bars may act.
bool boardOpsEnabled(const GameController& c);

// The state bar that drives the board now, by priority.
enum class StateBarKind { none, setup, reviewTrial, trial, variation };
StateBarKind activeStateBar(const GameController& c);

// The review's four steps, taken alike by its buttons, the arrow keys, Home and End and the
// wheel over the board: to the empty board, a move back, a move on, the last move.
enum class ReviewStep { first, previous, next, last };
// Reviewing, and the cursor not already where the step leads.
bool canStepReview(const GameController& c, ReviewStep step);
void stepReview(GameController& c, ReviewStep step);

// With 落子需确认 on, a stone waiting for its confirmation; the confirm button and Enter
// play it alike, whether or not the button shows yet.
bool moveAwaitsConfirmation(const GameController& c);
void confirmPendingMove(GameController& c);

// The info line under the board, about the live game: "摆棋中 · 点棋盘放子" during
// set-up, else the side to move and the move number, and the captures once there are any.
QString infoLineText(const GameController& c);

}  // namespace kavarin
