// The controller's variations and trials: a short sequence of stones drawn over the board,
// stepped by hand or one stone a period; trial moves on the live game that are all taken
// back at once; and trial moves inside review, answered by the engine on the review board.
#include "controller/game_controller.h"

#include "coach/board_brief.h"
#include "coach/fact_format.h"

#include <QStringList>

#include <algorithm>

namespace kavarin {

namespace {

constexpr size_t kMaxVariationStones = 8;

// The moves from `from` on, except the last one (the last-move mark shows it), passes
// numbered but not drawn.
std::vector<NumberedPoint> numberedFrom(const std::vector<Move>& moves, int from)
{
    std::vector<NumberedPoint> numbered;
    for (int i = std::max(from, 0); i + 1 < int(moves.size()); ++i) {
        if (const std::optional<Point>& point = moves[size_t(i)].point)
            numbered.push_back({*point, i - from + 1});
    }
    return numbered;
}

}  // namespace

// ---- Variations ----

void GameController::startVariation(std::vector<Point> points, Stone first, QString label, bool autoPlay,
                                    int initialStep)
{
    // A variation goes on from the game's position, which a board being set up is not.
    if (setupActive_)
        return;
    stopVariation();
    if (points.empty())
        return;
    if (points.size() > kMaxVariationStones)
        points.resize(kMaxVariationStones);
    variationPoints_ = std::move(points);
    variationFirstColor_ = first;
    variationLabel_ = std::move(label);
    const int length = int(variationPoints_.size());
    variationStep_ = std::clamp(initialStep, 1, length);
    if (!reviewing_)
        logEvent(QStringLiteral("在棋盘上看了") + (variationLabel_.isEmpty() ? QStringLiteral("一条 AI 变化") : variationLabel_));
    notify();
    if (autoPlay && variationStep_ < length)
        startVariationTimer();
}

void GameController::startVariationTimer()
{
    cancelVariationTimer();
    variationTimer_ = std::make_unique<QTimer>();
    QTimer* timer = variationTimer_.get();
    timer->setInterval(timings_.variationStepMs);
    // One more period after the last stone before the timer stops.
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (variationStep_ < int(variationPoints_.size()))
            ++variationStep_;
        else
            timer->stop();
        notify();
    });
    timer->start();
}

void GameController::cancelVariationTimer()
{
    if (QTimer* timer = variationTimer_.release()) {
        timer->stop();
        timer->deleteLater();
    }
}

void GameController::stopVariation()
{
    cancelVariationTimer();
    variationActualPoint_.reset();
    variationOffset_ = 0;
    if (variationPoints_.empty())
        return;
    variationPoints_ = {};
    variationStep_ = 0;
    notify();
}

void GameController::showVariationStep(int step)
{
    if (!showingVariation())
        return;
    step = std::clamp(step, 1, int(variationPoints_.size()));
    if (step == variationStep_)
        return;
    cancelVariationTimer();
    variationStep_ = step;
    notify();
}

void GameController::variationFirst()
{
    showVariationStep(1);
}

void GameController::variationPrev()
{
    showVariationStep(variationStep_ - 1);
}

void GameController::variationNext()
{
    showVariationStep(variationStep_ + 1);
}

void GameController::variationLast()
{
    showVariationStep(int(variationPoints_.size()));
}

void GameController::variationTogglePlay()
{
    if (!showingVariation())
        return;
    if (variationPlaying()) {
        cancelVariationTimer();
        notify();
        return;
    }
    if (variationStep_ >= int(variationPoints_.size()))
        variationStep_ = 1;
    notify();
    startVariationTimer();
}

void GameController::selectVariationCandidate(int k)
{
    const std::vector<ReviewCandidate> candidates = variationCandidates();
    if (k < 0 || k >= int(candidates.size()))
        return;
    showReviewCandidate(k, false, variationStep_);
}

bool GameController::showingVariation() const
{
    return !variationPoints_.empty();
}

bool GameController::variationPlaying() const
{
    return variationTimer_ && variationTimer_->isActive();
}

std::vector<ReviewCandidate> GameController::variationCandidates() const
{
    if (!reviewing_)
        return {};
    const auto found = reviewCandidates_.find(reviewCursor_);
    return found == reviewCandidates_.end() ? std::vector<ReviewCandidate>{} : found->second;
}

std::vector<VariationStone> GameController::variationStones() const
{
    std::vector<VariationStone> stones;
    const int shown = std::clamp(variationStep_, 0, int(variationPoints_.size()));
    Stone colour = variationFirstColor_;
    for (int i = 1; i <= shown; ++i) {
        stones.push_back({colour, variationPoints_[size_t(i) - 1], i});
        colour = colour == Stone::black ? Stone::white : Stone::black;
    }
    return stones;
}

bool GameController::engineSupportsVariation() const
{
    return !engine_ || engine_->supportsVariation();
}

// ---- Trials on the live game ----

QCoro::Task<void> GameController::startTrial(Point point)
{
    // Set-up and review show another board than the game the trial would play on.
    if (disposed_ || trialActive_ || aiThinking_ || setupActive_ || reviewing_ || analysingGame_)
        co_return;
    if (mode_ == GameMode::vsAI && game_->toPlay() != humanColor_) {
        // The AI is to move: its move is the game's, not the first of a trial (taking the
        // trial back would take it back too and leave the AI's turn to nobody). As a tap,
        // this asks the AI again.
        co_await humanPlay(point);
        co_return;
    }
    stopVariation();
    trialStart_ = int(game_->moves().size());
    trialActive_ = true;
    logEvent(QStringLiteral("开始试下，第一手 ") + BoardBrief::gtpCoord(point, boardSize_));
    notify();
    co_await humanPlay(point);
}

QCoro::Task<void> GameController::trialUndo()
{
    if (disposed_ || !canTrialUndo())
        co_return;
    const AliveToken alive = aliveToken();
    co_await preemptBackground();
    if (!alive() || !canTrialUndo())
        co_return;
    const std::shared_ptr<GoGame> game = game_;
    const std::vector<Move> before = game->history();
    int count = 0;
    if (game->undo())
        ++count;
    if (mode_ == GameMode::vsAI) {
        while (int(game->moves().size()) > trialStart_ && game->toPlay() != humanColor_ && game->undo())
            ++count;
    }
    lastMove_ = game->moves().empty() ? std::nullopt : game->moves().back().point;
    afterTrialMovesTakenBack();
    if (mode_ != GameMode::vsAI || !engineReady() || count == 0)
        co_return;
    auto takeBack = [this, alive, game, before, count](const EngineGuard&) -> QCoro::Task<void> {
        // Only an engine that holds the moves taken back can take them back too; any other
        // is sent the whole game by the next sync.
        const std::vector<Move> remaining(before.begin(), before.end() - count);
        const int epoch = game->positionEpoch();
        if (!engineReady() || game_ != game || engineSyncedGame_ != game || engineSyncedEpoch_ != epoch ||
            engineSyncedMoveList_ != before || game->moves() != remaining)
            co_return;
        const std::shared_ptr<GoEngine> engine = engine_;
        invalidateEngineSync();
        // Nor does it stand at the end of a review any more.
        engineReviewPos_ = -1;
        co_await engine->undo(count);
        if (alive())
            noteEngineHolds(game, remaining, epoch);
    };
    co_await withEngine(std::move(takeBack));
}

QCoro::Task<void> GameController::exitTrial()
{
    // During a set-up the board is not the game's: taking moves back would overwrite it.
    if (disposed_ || !trialActive_ || setupActive_)
        co_return;
    // An AI answer to a trial move is no longer wanted.
    if (aiThinking_)
        abandonAiTurn();
    QStringList described;
    const std::vector<Move>& moves = game_->moves();
    for (size_t i = size_t(std::max(trialStart_, 0)); i < moves.size(); ++i) {
        if (moves[i].point)
            described << colourWord(moves[i].stone) + u' ' + BoardBrief::gtpCoord(*moves[i].point, boardSize_);
    }
    takeBackTrial();
    logEvent(QStringLiteral("退出试下，撤回了试的 ") + (described.isEmpty() ? QStringLiteral("着法") : described.join(u'、')));
    lastMove_.reset();
    afterTrialMovesTakenBack();
    if (mode_ == GameMode::vsAI && engineReady())
        co_await resyncEngine();
}

bool GameController::takeBackTrial()
{
    if (!trialActive_)
        return false;
    // An AI answer to a trial move is no longer wanted.
    if (aiThinking_)
        abandonAiTurn();
    bool tookBack = false;
    // During a set-up the board is not the game's: its moves go with the game replaced.
    while (!setupActive_ && int(game_->moves().size()) > trialStart_ && game_->undo())
        tookBack = true;
    trialActive_ = false;
    trialStart_ = 0;
    if (tookBack) {
        lastMove_.reset();
        recomputeCaptured();
        // A whole-game analysis going through the trial's moves analyses no game any more.
        if (analysingGame_)
            invalidateAnalysis();
    }
    return tookBack;
}

void GameController::afterTrialMovesTakenBack()
{
    positionEval_.reset();
    suggestions_ = makeList<MoveSuggestion>();
    pendingPoint_.reset();
    recomputeCaptured();
    // The moves taken back must not come back with a restored game.
    persistResume();
    notify();
}

bool GameController::canTrialUndo() const
{
    return trialActive_ && int(game_->moves().size()) > trialStart_ && !aiThinking_ && !setupActive_ &&
           !analysingGame_;
}

std::vector<NumberedPoint> GameController::trialMoves() const
{
    if (!trialActive_)
        return {};
    return numberedFrom(game_->moves(), trialStart_);
}

// ---- Trials inside review ----

QCoro::Task<void> GameController::reviewStartTrial()
{
    if (disposed_ || !reviewing_ || reviewBusy_ || reviewTrial_)
        co_return;
    const AliveToken alive = aliveToken();
    stopVariation();
    const ReviewTicket ticket = reviewTicket();
    reviewBusy_ = true;
    notify();
    std::exception_ptr failure;
    try {
        auto toCursor = [this, alive, ticket](const EngineGuard& held) -> QCoro::Task<void> {
            // The cursor may move while the engine is on its way.
            while (stillIn(ticket) && engineReviewPos_ != reviewCursor_) {
                const bool synced = co_await syncEngineToCursor(held);
                if (!alive() || !synced)
                    co_return;
            }
        };
        co_await withEngine(std::move(toCursor));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive())
        co_return;
    reviewBusy_ = false;
    if (failure) {
        notify();
        std::rethrow_exception(failure);
    }
    if (stillIn(ticket)) {
        reviewTrial_ = true;
        reviewTrialStart_ = reviewCursor_;
        ++reviewTrialNumber_;
    }
    notify();
}

QCoro::Task<void> GameController::reviewTrialPlay(Point point)
{
    if (disposed_ || !reviewTrial_ || reviewBusy_ || !reviewGame_ || reviewGame_->consecutivePasses() >= 2)
        co_return;
    const AliveToken alive = aliveToken();
    const std::shared_ptr<GoGame> board = reviewGame_;
    const ReviewTicket ticket = reviewTicket();
    reviewBusy_ = true;
    invalidateEngineSync();
    notify();
    if (!board->playMove(point.x, point.y).ok) {
        reviewBusy_ = false;
        notify();
        co_return;
    }
    if (onStone_)
        onStone_();
    notify();

    std::exception_ptr failure;
    try {
        const int afterUser = int(board->moves().size());
        auto answer = [this, alive, board, ticket, afterUser](const EngineGuard& held) -> QCoro::Task<void> {
            bool restarted = false;
            while (stillIn(ticket)) {
                std::exception_ptr broke;
                try {
                    co_await answerTrialMove(board, ticket, held);
                } catch (...) {
                    broke = std::current_exception();
                }
                if (!alive() || !broke)
                    co_return;
                engineReviewPos_ = -1;
                if (!stillIn(ticket))
                    co_return;  // nobody waits for the answer
                const bool again = co_await retryAfterFailure(broke, restarted, held);
                if (!alive())
                    co_return;
                if (again)
                    continue;
                // No answer: the user's move goes back, so that the next tap is not played in
                // the engine's colour.
                if (stillIn(ticket) && int(board->moves().size()) == afterUser)
                    board->undo();
                co_return;
            }
        };
        co_await withEngine(std::move(answer));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive())
        co_return;
    if (failure)
        engineReviewPos_ = -1;
    reviewBusy_ = false;
    notify();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> GameController::answerTrialMove(std::shared_ptr<GoGame> board, ReviewTicket ticket,
                                                 const EngineGuard& held)
{
    const AliveToken alive = aliveToken();
    if (!stillIn(ticket))
        co_return;
    // Normally the one move just played; the whole board when the engine's review
    // position was lost (or no engine could be started for an earlier move).
    const bool synced = co_await syncEngineToLine(board->history(), int(board->moves().size()), held);
    if (!synced || !alive() || !stillIn(ticket))
        co_return;
    notify();
    const std::shared_ptr<GoEngine> engine = engine_;
    const Stone side = board->toPlay();
    const EngineMove reply = co_await engine->genMove(side);
    if (!alive())
        co_return;
    if (!stillIn(ticket)) {
        // The trial was left meanwhile: the engine holds a move no board shows.
        engineReviewPos_ = -1;
        co_return;
    }
    if (reply.resign)
        co_return;
    if (!reply.point) {
        board->pass();
        ++engineReviewPos_;
    } else if (board->playMove(reply.point->x, reply.point->y).ok) {
        if (onStone_)
            onStone_();
        ++engineReviewPos_;
    } else {
        engineReviewPos_ = -1;
    }
}

QCoro::Task<void> GameController::reviewTrialUndo()
{
    if (disposed_ || !canReviewTrialUndo())
        co_return;
    const AliveToken alive = aliveToken();
    const std::shared_ptr<GoGame> board = reviewGame_;
    const ReviewTicket ticket = reviewTicket();
    reviewBusy_ = true;
    notify();
    board->undo();
    if (int(board->moves().size()) > reviewTrialStart_)
        board->undo();
    const int remaining = int(board->moves().size());

    std::exception_ptr failure;
    try {
        auto takeBack = [this, alive, ticket, remaining](const EngineGuard&) -> QCoro::Task<void> {
            // The engine takes back what it holds beyond the board; it may hold less.
            const int at = engineReviewPos_;
            if (!stillIn(ticket) || !engineReady() || at <= remaining)
                co_return;
            const std::shared_ptr<GoEngine> engine = engine_;
            engineReviewPos_ = -1;
            co_await engine->undo(at - remaining);
            if (alive() && stillIn(ticket))
                engineReviewPos_ = remaining;
        };
        co_await withEngine(std::move(takeBack));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive())
        co_return;
    reviewBusy_ = false;
    notify();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> GameController::reviewExitTrial()
{
    if (disposed_ || !reviewTrial_)
        co_return;
    if (reviewGame_) {
        while (int(reviewGame_->moves().size()) > reviewCursor_ && reviewGame_->undo()) {
        }
    }
    reviewTrial_ = false;
    ++reviewTrialNumber_;
    // The engine is left where it is; the next review step rebuilds its position.
    engineReviewPos_ = -1;
    notify();
    co_return;
}

bool GameController::canReviewTrialUndo() const
{
    return reviewTrial_ && reviewGame_ && int(reviewGame_->moves().size()) > reviewTrialStart_ && !reviewBusy_;
}

std::vector<NumberedPoint> GameController::reviewTrialMoves() const
{
    if (!reviewTrial_ || !reviewGame_)
        return {};
    return numberedFrom(reviewGame_->moves(), reviewTrialStart_);
}

std::optional<Point> GameController::reviewTrialLastMove() const
{
    if (!reviewTrial_ || !reviewGame_ || reviewGame_->moves().empty())
        return std::nullopt;
    return reviewGame_->moves().back().point;
}

}  // namespace kavarin
