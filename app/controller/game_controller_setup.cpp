// The controller's set-up and study problems: stones placed and erased one by one on an
// emptied board with undo, the set-up cancelled or made the start of a new game, problems
// that are set up one after another and restarted, and what the tools and the coach's texts
// read of a set-up position (whether it is a local problem, the stone counts).
#include "controller/game_controller.h"

#include "common/fire_and_forget.h"

#include <algorithm>
#include <unordered_map>

namespace kavarin {

namespace {

constexpr size_t kMaxSetupUndo = 60;

}  // namespace

// ---- Set-up ----

void GameController::enterSetup()
{
    // The AI's answer would come for a board that set-up has emptied; review and the
    // whole-game analysis show the game's moves as they are, and a set-up replaces them; a
    // set-up made over a trial would hand its tried moves on as the game's.
    if (disposed_ || setupActive_ || aiThinking_ || reviewing_ || analysingGame_ || trialActive_)
        return;
    // A variation shown stands on the position that set-up empties.
    stopVariation();
    setupActive_ = true;
    setupBrush_ = Stone::black;
    setupBackupBoard_ = game_->board();
    game_->clearBoardForSetup();
    setupBackupLastMove_ = lastMove_;
    lastMove_.reset();
    setupUndo_.clear();
    suggestions_ = makeList<MoveSuggestion>();
    pinnedSuggestions_ = makeList<PinnedSuggestion>();
    pinnedKey_.reset();
    positionEval_.reset();
    showTerritory_ = false;
    notify();
}

void GameController::pushSetupUndo()
{
    if (setupUndo_.size() >= kMaxSetupUndo)
        setupUndo_.pop_front();
    setupUndo_.push_back(game_->board());
}

void GameController::setupStoneAt(int x, int y)
{
    if (disposed_ || !setupActive_ || !game_->board().contains(x, y))
        return;
    const Stone there = game_->board().stoneAt(x, y);
    // A second tap with the same colour erases.
    const Stone placed = there == setupBrush_ ? Stone::empty : setupBrush_;
    if (placed == there)
        return;
    pushSetupUndo();
    game_->setupStone(x, y, placed);
    if (placed != Stone::empty && onStone_)
        onStone_();
    notify();
}

void GameController::setSetupBrush(Stone brush)
{
    if (disposed_ || !setupActive_ || brush == setupBrush_)
        return;
    setupBrush_ = brush;
    notify();
}

void GameController::undoSetup()
{
    if (disposed_ || !setupActive_ || setupUndo_.empty())
        return;
    const GoBoard board = std::move(setupUndo_.back());
    setupUndo_.pop_back();
    game_->replaceBoard(board);
    notify();
}

void GameController::clearSetupBoard()
{
    if (disposed_ || !setupActive_ || game_->board().stoneCount() == 0)
        return;
    pushSetupUndo();
    game_->clearBoardForSetup();
    notify();
}

void GameController::cancelSetup()
{
    if (disposed_ || !setupActive_)
        return;
    if (setupBackupBoard_) {
        game_->replaceBoard(*setupBackupBoard_);
        setupBackupBoard_.reset();
    }
    setupUndo_.clear();
    lastMove_ = std::exchange(setupBackupLastMove_, std::nullopt);
    setupActive_ = false;
    notify();
}

bool GameController::canUndoSetup() const
{
    return setupActive_ && !setupUndo_.empty();
}

QCoro::Task<std::vector<Point>> GameController::commitSetup(Stone toPlay)
{
    if (disposed_ || !setupActive_)
        co_return {};
    const AliveToken alive = aliveToken();
    const quint64 ticket = replacementTicket();
    // The game the set-up replaces goes to the hook first; the background facts of its
    // moves would describe another position.
    if (!game_->moves().empty()) {
        const bool ready = co_await prepareReplacement();
        if (!ready)
            co_return {};
    } else {
        co_await resetBackground();
        if (!alive())
            co_return {};
    }
    // Cancelled, or ended by a game replacement, while the hook ran.
    if (!setupActive_ || overtaken(ticket))
        co_return {};

    std::vector<Point> removed = game_->commitSetup(toPlay);
    const quint64 mine = gameReplaced();
    humanColor_ = toPlay;
    setupBackupBoard_.reset();
    setupBackupLastMove_.reset();
    setupUndo_.clear();
    setupActive_ = false;
    invalidateAnalysis();
    // A new game: nothing of the record it replaced goes on.
    abandonAiTurn();
    trialActive_ = false;
    trialStart_ = 0;
    importedRecord_ = false;
    reviewOnly_ = false;
    recordResult_.reset();
    beginOwnGame();
    lastMove_.reset();
    resignedSide_.reset();
    judgeEval_.reset();
    judgeAccepted_ = false;
    whiteCaptures_ = 0;
    blackCaptures_ = 0;
    pendingPoint_.reset();
    // Saved before the engine is brought along, whose failure reaches the caller.
    persistResume();
    notify();
    if (mode_ == GameMode::vsAI && engineReady()) {
        co_await resyncEngine();
        if (!alive() || overtaken(mine))
            co_return removed;
    }
    // The human has the side to move; only a move played during the resend changes that.
    if (mode_ == GameMode::vsAI && !isHumanTurn() && !isOver())
        co_await aiTurn();
    co_return removed;
}

// ---- Study problems ----

QCoro::Task<void> GameController::enterStudy()
{
    if (disposed_ || (studyMode_ && setupActive_))
        co_return;
    const AliveToken alive = aliveToken();
    // An account switch while the mode changes leaves the next user's board as it comes.
    const quint64 switches = restoreEpoch_;
    if (mode_ != GameMode::freePlay) {
        co_await setMode(GameMode::freePlay);
        if (!alive() || mode_ != GameMode::freePlay || restoreEpoch_ != switches)
            co_return;
    } else if (trialActive_) {
        // The problem is set up over the game, not over moves only tried on it (as a switch
        // of modes takes them back too).
        takeBackTrial();
        afterTrialMovesTakenBack();
    }
    studyMode_ = true;
    enterSetup();
    notify();
}

void GameController::studyNextProblem()
{
    if (studyMode_)
        enterSetup();
}

void GameController::restartProblem()
{
    // During a set-up the board is the one being edited, not the problem's; review and the
    // whole-game analysis go through the moves that a restart would take back.
    if (disposed_ || !game_->hasSetup() || setupActive_ || reviewing_ || analysingGame_)
        return;
    // The problem starts again with the side that moved first in it, not with whoever is to
    // move after the moves made so far.
    const Stone firstMover = setupFirstMover(*game_);
    game_->resetToSetup();
    game_->setToPlay(firstMover);
    abandonAiTurn();
    trialActive_ = false;
    trialStart_ = 0;
    lastMove_.reset();
    resignedSide_.reset();
    judgeEval_.reset();
    judgeAccepted_ = false;
    pendingPoint_.reset();
    positionEval_.reset();
    suggestions_ = makeList<MoveSuggestion>();
    pinnedSuggestions_ = makeList<PinnedSuggestion>();
    pinnedKey_.reset();
    recomputeCaptured();
    invalidateAnalysis();
    persistResume();
    notify();
    // A record whose problem the AI opens: it moves again, rather than leave the game
    // waiting for nobody.
    if (mode_ == GameMode::vsAI && !isHumanTurn() && !isOver())
        fireAndForget(aiTurn(), QStringLiteral("重来后 AI 走子"));
}

// ---- What the tools and the coach read ----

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

std::optional<std::vector<NumberedPoint>> GameController::setupMoveNumbers() const
{
    // While a position is being set up, the moves underneath are not what the board shows.
    if (!game_->hasSetup() || setupActive_)
        return std::nullopt;
    const std::vector<Move>& moves = game_->moves();
    std::vector<Point> firstPlayed;
    std::unordered_map<int, int> lastNumber;  // by Point::hashCode
    for (size_t i = 0; i < moves.size(); ++i) {
        const std::optional<Point>& p = moves[i].point;
        if (!p)
            continue;  // a pass takes a number and marks nothing
        if (const auto [number, first] = lastNumber.try_emplace(p->hashCode(), int(i) + 1); first)
            firstPlayed.push_back(*p);
        else
            number->second = int(i) + 1;
    }
    const std::optional<Point> last = moves.empty() ? std::nullopt : moves.back().point;
    std::vector<NumberedPoint> numbered;
    for (const Point p : firstPlayed) {
        if (p != last)
            numbered.push_back({p, lastNumber.at(p.hashCode())});
    }
    return numbered;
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
