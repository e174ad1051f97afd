// The controller's set-up and study problems. Built so far: what the tools and the coach's
// texts read of a set-up position (whether it is a local problem, the stone counts).
#include "controller/game_controller.h"

#include <algorithm>

namespace kavarin {

bool GameController::isLocalProblem() const
{
    if (!game_->hasSetup())
        return false;
    const std::vector<SetupStone> stones = game_->board().allStones();
    if (stones.empty() || stones.size() > 24)
        return false;
    const auto byX = [](const SetupStone& a, const SetupStone& b) { return a.point.x < b.point.x; };
    const auto byY = [](const SetupStone& a, const SetupStone& b) { return a.point.y < b.point.y; };
    const auto [minX, maxX] = std::minmax_element(stones.begin(), stones.end(), byX);
    const auto [minY, maxY] = std::minmax_element(stones.begin(), stones.end(), byY);
    return maxX->point.x - minX->point.x <= 7 && maxY->point.y - minY->point.y <= 7;
}

int GameController::countStones(Stone color) const
{
    int count = 0;
    const GoBoard& board = game_->board();
    for (int y = 0; y < boardSize_; ++y) {
        for (int x = 0; x < boardSize_; ++x)
            count += board.stoneAt(x, y) == color ? 1 : 0;
    }
    return count;
}

}  // namespace kavarin
