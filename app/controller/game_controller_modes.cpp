// The controller's modes, new games, records and resume. Not built yet: the unfinished
// game is not saved.
#include "controller/game_controller.h"

namespace kavarin {

void GameController::persistResume() {}

}  // namespace kavarin
