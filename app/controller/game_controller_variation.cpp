// The controller's variations and trials. Built so far: taking a shown variation off the
// board.
#include "controller/game_controller.h"

namespace kavarin {

void GameController::stopVariation()
{
    variationTimer_.reset();
    variationActualPoint_.reset();
    variationOffset_ = 0;
    if (variationPoints_.empty())
        return;
    variationPoints_ = {};
    variationStep_ = 0;
    notify();
}

}  // namespace kavarin
