// The controller's review and whole-game analysis. Built so far: dropping the analysis and
// leaving review's state. Nothing enters review yet, so leaving it has no review board,
// engine position or review-only record to take care of.
#include "controller/game_controller.h"

namespace kavarin {

void GameController::invalidateAnalysis()
{
    ++analysisGeneration_;
    analysisProgress_ = 0;
    gameAnalysis_ = makeList<MoveAnalysis>();
}

QCoro::Task<void> GameController::exitReview()
{
    stopVariation();
    reviewTrial_ = false;
    reviewing_ = false;
    reviewGame_.reset();
    reviewMoves_.clear();
    reviewCandidates_.clear();
    reviewFactsCache_.clear();
    notify();
    co_return;
}

}  // namespace kavarin
