// The controller's coach briefs and fact texts. Built so far: the log of the user's
// actions that the coach is told about.
#include "controller/game_controller.h"

namespace kavarin {

void GameController::logEvent(const QString& text)
{
    constexpr size_t kKept = 15;
    if (events_.size() >= kKept)
        events_.pop_front();
    events_.push_back(GameEvent{int(game_->moves().size()), text});
}

}  // namespace kavarin
