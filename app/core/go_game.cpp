#include "core/go_game.h"

#include <cstring>

namespace kavarin {

GoGame::GoGame(int size, double komi)
    : size_(size), komi_(komi), board_(size), snapshotCells_(board_.cells().size())
{
    // Room for a typical game, so that recording moves rarely reallocates.
    moves_.reserve(board_.cells().size());
    snapshots_.reserve(board_.cells().size());
}

Stone* GoGame::SnapshotCells::slot(size_t i)
{
    const size_t block = i / kBoardsPerBlock;
    while (blocks_.size() <= block)
        blocks_.push_back(std::make_unique_for_overwrite<Stone[]>(cellsPerBoard_ * kBoardsPerBlock));
    return blocks_[block].get() + (i % kBoardsPerBlock) * cellsPerBoard_;
}

const Stone* GoGame::SnapshotCells::slot(size_t i) const
{
    return blocks_[i / kBoardsPerBlock].get() + (i % kBoardsPerBlock) * cellsPerBoard_;
}

void GoGame::pushSnapshot()
{
    const std::vector<Stone>& cells = board_.cells();
    std::memcpy(snapshotCells_.slot(snapshots_.size()), cells.data(), cells.size() * sizeof(Stone));
    snapshots_.push_back(Snapshot{board_.koPoint(), toPlay_, consecutivePasses_, moves_.size()});
}

void GoGame::popSnapshot()
{
    snapshots_.pop_back();
}

MoveResult GoGame::playMove(int x, int y)
{
    if (consecutivePasses_ > 1) {
        MoveResult refused;
        refused.message = QStringLiteral("对局已结束");
        return refused;
    }
    pushSnapshot();
    MoveResult result = board_.play(x, y, toPlay_);
    if (!result.ok) {
        popSnapshot();
        return result;
    }
    moves_.push_back(Move{toPlay_, Point{x, y}, result.captured});
    consecutivePasses_ = 0;
    toPlay_ = opposite(toPlay_);
    return result;
}

void GoGame::pass()
{
    if (consecutivePasses_ >= 2)
        return;
    pushSnapshot();
    board_.clearKoPoint();
    moves_.push_back(Move{toPlay_, std::nullopt, {}});
    ++consecutivePasses_;
    toPlay_ = opposite(toPlay_);
}

bool GoGame::undo()
{
    if (snapshots_.empty())
        return false;
    const Snapshot snap = snapshots_.back();
    board_.restore(snapshotCells_.slot(snapshots_.size() - 1), snap.koPoint);
    popSnapshot();
    toPlay_ = snap.toPlay;
    consecutivePasses_ = snap.consecutivePasses;
    moves_.resize(snap.movesLength);
    return true;
}

void GoGame::setupStone(int x, int y, Stone stone)
{
    board_.setStone(x, y, stone);
    ++positionEpoch_;
}

void GoGame::clearBoardForSetup()
{
    board_ = GoBoard(size_);
    ++positionEpoch_;
}

std::vector<Point> GoGame::commitSetup(Stone toPlay)
{
    std::vector<Point> removed = board_.removeDeadStones();
    setupStones_ = board_.allStones();
    toPlay_ = toPlay;
    moves_.clear();
    snapshots_.clear();
    consecutivePasses_ = 0;
    ++positionEpoch_;
    return removed;
}

void GoGame::resetToSetup()
{
    if (setupStones_.empty())
        return;
    board_ = GoBoard(size_);
    for (const SetupStone& s : setupStones_) {
        if (board_.contains(s.point))
            board_.setStone(s.point.x, s.point.y, s.stone);
    }
    moves_.clear();
    snapshots_.clear();
    consecutivePasses_ = 0;
    ++positionEpoch_;
}

void GoGame::replaceBoard(const GoBoard& board)
{
    board_.copyFrom(board);
    ++positionEpoch_;
}

ScoreResult GoGame::score() const
{
    const int n = board_.size();
    const std::vector<Stone>& cells = board_.cells();
    ScoreResult result;
    result.komi = komi_;
    std::vector<char> counted(cells.size(), 0);
    std::vector<int> stack;
    for (int i = 0; i < int(cells.size()); ++i) {
        if (cells[i] == Stone::black) {
            result.black += 1;
            continue;
        }
        if (cells[i] == Stone::white) {
            result.white += 1;
            continue;
        }
        if (counted[i])
            continue;
        // Flood the empty region and note which colours border it.
        int regionSize = 0;
        bool touchesBlack = false;
        bool touchesWhite = false;
        counted[i] = 1;
        stack.push_back(i);
        while (!stack.empty()) {
            const int cur = stack.back();
            stack.pop_back();
            ++regionSize;
            const int x = cur % n;
            const int y = cur / n;
            const int neighbours[4] = {x > 0 ? cur - 1 : -1, x + 1 < n ? cur + 1 : -1, y > 0 ? cur - n : -1,
                                       y + 1 < n ? cur + n : -1};
            for (int nb : neighbours) {
                if (nb < 0)
                    continue;
                if (cells[nb] == Stone::black)
                    touchesBlack = true;
                else if (cells[nb] == Stone::white)
                    touchesWhite = true;
                else if (!counted[nb]) {
                    counted[nb] = 1;
                    stack.push_back(nb);
                }
            }
        }
        if (touchesBlack && !touchesWhite)
            result.black += regionSize;
        else if (touchesWhite && !touchesBlack)
            result.white += regionSize;
    }
    return result;
}

}  // namespace kavarin
