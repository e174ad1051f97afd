// The controller's background analysis and live review. Built so far: emptying the queue,
// the facts cache and the action log when a game is replaced. No background job ever runs
// yet, so there is nothing to queue, start or stop, and the live review stays empty.
#include "controller/game_controller.h"

namespace kavarin {

void GameController::enqueueBackground(int) {}

void GameController::kickBackground() {}

QCoro::Task<void> GameController::preemptBackground()
{
    co_return;
}

QCoro::Task<void> GameController::resetBackground()
{
    const AliveToken alive = aliveToken();
    co_await preemptBackground();
    if (!alive())
        co_return;
    bgQueue_.clear();
    factsCache_.clear();
}

void GameController::clearEvents()
{
    events_.clear();
}

QCoro::Task<void> GameController::warmLiveReview(const EngineGuard&)
{
    co_return;
}

}  // namespace kavarin
