// The controller's background analysis and live review. Not built yet: no background job
// ever runs, so there is nothing to queue, start or stop, and the live review stays empty.
#include "controller/game_controller.h"

namespace kavarin {

void GameController::enqueueBackground(int) {}

void GameController::kickBackground() {}

QCoro::Task<void> GameController::preemptBackground()
{
    co_return;
}

QCoro::Task<void> GameController::warmLiveReview(const EngineGuard&)
{
    co_return;
}

}  // namespace kavarin
