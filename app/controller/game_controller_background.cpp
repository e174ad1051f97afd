// The controller's background analysis and live review. Built so far: the keys of the facts
// caches and the live review's match with the game, which the coach's briefs read, and
// emptying the queue, the facts cache and the action log when a game is replaced. No
// background job ever runs yet, so there is nothing to queue, start or stop, and the live
// review stays empty.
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

QString GameController::moveSig(const std::vector<Move>& moves)
{
    QStringList parts;
    parts.reserve(qsizetype(moves.size()));
    for (const Move& move : moves) {
        const Point at = move.point.value_or(Point{-1, -1});
        parts << QStringLiteral("%1%2,%3").arg(int(move.stone)).arg(at.x).arg(at.y);
    }
    return parts.join(u';');
}

QString GameController::prefixKey(int n) const
{
    const std::vector<Move>& moves = game_->moves();
    const size_t count = std::min(size_t(std::max(n, 0)), moves.size());
    return QString::number(n) + u':' + moveSig(std::vector<Move>(moves.begin(), moves.begin() + qsizetype(count)));
}

int GameController::alignedPrefix() const
{
    if (liveReview_.empty())
        return 0;
    const std::vector<Move>& moves = game_->moves();
    const size_t shorter = std::min(moves.size(), liveReviewMoves_.size());
    size_t i = 0;
    while (i < shorter && moves[i].stone == liveReviewMoves_[i].stone && moves[i].point == liveReviewMoves_[i].point)
        ++i;
    return int(i);
}

}  // namespace kavarin
