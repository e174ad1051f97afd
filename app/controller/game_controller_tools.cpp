// The controller's results, judging, hints and coach tools. Built so far: the capture
// count from the moves (undo needs it).
#include "controller/game_controller.h"

namespace kavarin {

void GameController::recomputeCaptured()
{
    blackCaptures_ = 0;
    whiteCaptures_ = 0;
    for (const Move& move : game_->moves())
        (move.stone == Stone::black ? blackCaptures_ : whiteCaptures_) += int(move.captured.size());
}

}  // namespace kavarin
