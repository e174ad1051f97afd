#pragma once
// The game screen's keys, as a desktop program has them: in a review Left and Right step a
// move back and on, Home and End go to the empty board and the last move; the platform's
// undo key takes back a move where a 悔棋 button is shown and enabled; Enter puts down the
// stone waiting for 「落子需确认」. A text input with the focus keeps its own keys (its
// cursor, its undo, its Enter).

class QWidget;

namespace kavarin {

class GameController;

// Makes the keys for the screen `page` (their owner) and the controller it shows.
void installScreenKeys(QWidget* page, GameController& controller);

}  // namespace kavarin
