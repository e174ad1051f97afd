// The controller's review and whole-game analysis: the analysis of every position of the
// live game, entering and leaving review, the review cursor, the engine brought to a review
// position, the facts of a review move and the three variations of review (the engine's
// candidate at the cursor, its recommendation before a move, the actual continuation).
//
// Review engine steps run as foreground jobs and can take long; the cursor may move and the
// review or its trial may close meanwhile. Each step notes the review it works for and drops
// its answer when that review is gone, leaving the engine's review position unknown.
#include "controller/game_controller.h"

#include "coach/board_brief.h"
#include "controller/analysis_rules.h"

#include <QDebug>

#include <algorithm>

namespace kavarin {

namespace {

// A recorded move in its own colour: a record may hold two moves of one side in a row.
void playRecorded(GoGame& game, const Move& move)
{
    game.setToPlay(move.stone);
    if (move.point)
        game.playMove(move.point->x, move.point->y);
    else
        game.pass();
}

}  // namespace

// ---- Whole-game analysis ----

void GameController::invalidateAnalysis()
{
    ++analysisGeneration_;
    analysisProgress_ = 0;
    gameAnalysis_ = makeList<MoveAnalysis>();
    // A run still going stops at its next move without touching the flag, and no newer
    // run may follow: left standing, it would keep the board's operations locked.
    analysingGame_ = false;
}

QCoro::Task<void> GameController::analyzeGame()
{
    // A board being set up is not the position of the game's moves, and its commit replaces them.
    if (disposed_ || game_->moves().empty() || setupActive_)
        co_return;
    const AliveToken alive = aliveToken();
    const int generation = ++analysisGeneration_;
    if (analysisJob_) {
        // The running one stops at its next move: its generation is no longer current.
        const SharedFuture<bool> previous = *analysisJob_;
        co_await previous;
        if (!alive())
            co_return;
    }
    if (analysisGeneration_ != generation)
        co_return;
    SharedFuture<bool> job;
    analysisJob_ = job;
    analysingGame_ = true;
    analysisProgress_ = 0;
    gameAnalysis_ = makeList<MoveAnalysis>();
    notify();

    std::exception_ptr failure;
    try {
        auto run = [this, generation](const EngineGuard& held) { return runGameAnalysis(generation, held); };
        co_await withEngine(std::move(run));
    } catch (...) {
        failure = std::current_exception();
    }
    // Others may wait for this run even when the controller went.
    job.complete(true);
    if (!alive())
        co_return;
    if (analysisJob_ && analysisJob_->sameAs(job))
        analysisJob_.reset();
    if (analysisGeneration_ != generation)
        co_return;
    if (failure)
        errorText_ = QStringLiteral("复盘分析失败：") + failureText(failure);
    analysingGame_ = false;
    notify();
    // The end of the engine job came while the flag still kept background work idle.
    kickBackground();
}

QCoro::Task<void> GameController::runGameAnalysis(int generation, const EngineGuard& held)
{
    const AliveToken alive = aliveToken();
    if (!engineReady()) {
        const bool started = co_await ensureEngine(false);
        if (!alive() || !started)
            co_return;  // the start has set errorText
    }
    if (analysisGeneration_ != generation)
        co_return;
    const std::shared_ptr<GoEngine> engine = engine_;
    const std::shared_ptr<GoGame> game = game_;
    const std::vector<Move> moves = game->history();
    const int epoch = game->positionEpoch();
    const int n = int(moves.size());
    // The engine leaves the live game and any review position.
    invalidateEngineSync();
    engineReviewPos_ = -1;

    std::exception_ptr failure;
    int played = 0;
    bool complete = false;
    std::vector<MoveAnalysis> entries;
    try {
        const bool sent = co_await sendFromStart(engine, game, moves, 0, held);
        if (!sent)
            co_return;
        const std::optional<BoardEval> start = co_await engine->evaluate();
        if (!alive())
            co_return;
        entries.push_back(MoveAnalysis{.winrate = start ? start->winrate : 0.5, .scoreLead = start ? start->scoreLead : 0});
        for (int k = 1; k <= n; ++k) {
            if (analysisGeneration_ != generation)
                break;
            const Move& move = moves[size_t(k) - 1];
            co_await engine->playMove(move.stone, move.point);
            if (!alive())
                co_return;
            ++played;
            const std::optional<BoardEval> eval = co_await engine->evaluate();
            if (!alive())
                co_return;
            entries.push_back(nextAnalysisEntry(entries.back(), k, move.stone, move.point,
                                                eval ? std::optional(eval->winrate) : std::nullopt,
                                                eval ? std::optional(eval->scoreLead) : std::nullopt));
            if (analysisGeneration_ == generation) {
                analysisProgress_ = double(k) / n;
                notify();
            }
        }
        complete = played == n && analysisGeneration_ == generation;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive())
        co_return;
    // The moves the engine searched (the background's or a review explanation's facts)
    // are shown with their searched figures.
    if (complete)
        gameAnalysis_ = makeList(withSearchedFigures(std::move(entries)));

    // Whatever became of the run, the engine goes back to the game: from the moves it holds
    // when it got through them, else afresh.
    if (!failure) {
        noteEngineHolds(game, std::vector<Move>(moves.begin(), moves.begin() + played), epoch);
        co_await catchEngineUp(held);
        co_return;
    }
    try {
        co_await resyncEngineRaw(held);
    } catch (...) {
        if (alive())
            qDebug().noquote() << QStringLiteral("复盘分析后重发棋局失败：") + failureText(std::current_exception());
    }
    if (alive())
        std::rethrow_exception(failure);
}

// ---- Entering and leaving review ----

std::shared_ptr<GoGame> GameController::buildReviewGame() const
{
    auto review = std::make_shared<GoGame>(game_->size(), game_->komi());
    if (game_->hasSetup()) {
        for (const SetupStone& s : game_->setupStones())
            review->setupStone(s.point.x, s.point.y, s.stone);
        review->commitSetup(reviewMoves_.empty() ? game_->toPlay() : reviewMoves_.front().stone);
    }
    for (const Move& move : reviewMoves_)
        playRecorded(*review, move);
    return review;
}

QCoro::Task<void> GameController::enterReview()
{
    if (disposed_ || game_->moves().empty() || reviewing_ || setupActive_)
        co_return;
    const AliveToken alive = aliveToken();
    if (!analysisCovers(*gameAnalysis_, game_->moves())) {
        co_await analyzeGame();
        if (!alive())
            co_return;
    }
    // Another call may have entered meanwhile; and only an analysis of exactly these moves
    // is reviewed (a failed or stale run leaves none, and errorText tells why).
    if (reviewing_ || setupActive_ || game_->moves().empty() || !analysisCovers(*gameAnalysis_, game_->moves()))
        co_return;
    stopVariation();
    reviewMoves_ = game_->history();
    reviewGame_ = buildReviewGame();
    reviewCursor_ = int(reviewMoves_.size());
    // The end of the review is where the engine stands only when it holds the live game, and
    // keeps it: the AI's move still to come would add to it.
    engineReviewPos_ = engineHoldsGame() && !aiThinking_ ? reviewCursor_ : -1;
    reviewTrial_ = false;
    reviewing_ = true;
    suggestions_ = makeList<MoveSuggestion>();
    reviewCandidates_.clear();
    reviewFactsCache_.clear();
    notify();
}

QCoro::Task<void> GameController::exitReview()
{
    if (disposed_ || !reviewing_)
        co_return;
    const AliveToken alive = aliveToken();
    stopVariation();
    reviewTrial_ = false;
    reviewing_ = false;
    logEvent(QStringLiteral("退出复盘（最后停在第 ") + QString::number(reviewCursor_) + QStringLiteral(" 手）"));
    QTimer::singleShot(0, this, [this] {
        if (!disposed_)
            kickBackground();
    });
    reviewGame_.reset();
    reviewMoves_.clear();
    reviewCandidates_.clear();
    reviewFactsCache_.clear();
    reviewLoadingMove_.reset();
    // Whatever review position the engine holds belongs to no review now.
    engineReviewPos_ = -1;

    if (reviewOnly_) {
        // Only the new game that took the record's place is set up for the next problem.
        const bool replaced = co_await startNewGame(std::nullopt, std::nullopt);
        if (alive() && replaced && studyMode_)
            enterSetup();
        co_return;
    }
    notify();
    co_await continueAgainstAi(replacementTicket());
}

// ---- The cursor ----

void GameController::reviewSeek(int n)
{
    if (disposed_ || !reviewing_ || reviewTrial_ || !reviewGame_)
        return;
    const int target = std::clamp(n, 0, reviewTotal());
    while (reviewCursor_ > target && reviewGame_->undo())
        --reviewCursor_;
    for (; reviewCursor_ < target; ++reviewCursor_)
        playRecorded(*reviewGame_, reviewMoves_[size_t(reviewCursor_)]);
    reviewCursor_ = target;
    stopVariation();
    notify();
}

void GameController::reviewStep(int delta)
{
    if (disposed_ || !reviewing_ || reviewTrial_ || !reviewGame_)
        return;
    const int target = std::clamp(reviewCursor_ + delta, 0, reviewTotal());
    if (target != reviewCursor_)
        reviewSeek(target);
}

int GameController::reviewTotal() const
{
    return int(reviewMoves_.size());
}

std::optional<Point> GameController::reviewLastMove() const
{
    if (!reviewing_ || reviewCursor_ < 1 || reviewCursor_ > reviewTotal())
        return std::nullopt;
    return reviewMoves_[size_t(reviewCursor_) - 1].point;
}

// ---- The engine at a review position ----

GameController::ReviewTicket GameController::reviewTicket() const
{
    return {reviewGame_, reviewTrialNumber_};
}

bool GameController::stillIn(const ReviewTicket& ticket) const
{
    return !disposed_ && reviewing_ && reviewGame_ && reviewGame_ == ticket.board &&
           reviewTrialNumber_ == ticket.trial;
}

QCoro::Task<bool> GameController::syncEngineToMove(int n, const EngineGuard& held)
{
    co_return co_await syncEngineToLine(reviewMoves_, n, held);
}

QCoro::Task<bool> GameController::syncEngineToCursor(const EngineGuard& held)
{
    co_return co_await syncEngineToMove(reviewCursor_, held);
}

QCoro::Task<bool> GameController::syncEngineToLine(std::vector<Move> line, int n, const EngineGuard& held)
{
    const AliveToken alive = aliveToken();
    // The line belongs to this review board, and to the review trial open now (or to none).
    const ReviewTicket ticket = reviewTicket();
    if (!ticket.board)
        co_return false;
    if (!engineReady()) {
        const bool started = co_await ensureEngine(false);
        if (!alive() || !started || !stillIn(ticket))
            co_return false;
    }
    n = std::clamp(n, 0, int(line.size()));
    const int at = engineReviewPos_;
    if (n == at)
        co_return true;
    const std::shared_ptr<GoEngine> engine = engine_;
    // Unknown until the last command is in; and the engine no longer holds the live game,
    // so the next live sync sends it whole.
    engineReviewPos_ = -1;
    invalidateEngineSync();
    if (at < 0) {
        const bool sent = co_await sendFromStart(engine, ticket.board, std::move(line), n, held);
        if (!sent)
            co_return false;
    } else if (n < at) {
        co_await engine->undo(at - n);
    } else {
        for (int i = at; i < n; ++i) {
            co_await engine->playMove(line[size_t(i)].stone, line[size_t(i)].point);
            if (!alive())
                co_return false;
        }
    }
    if (!alive())
        co_return false;
    // Only for the review and trial that the commands were sent for: after a trial was left
    // the engine holds trial moves that the line shown does not have.
    if (!stillIn(ticket))
        co_return false;
    engineReviewPos_ = n;
    co_return true;
}

// ---- Facts of a review move ----

QCoro::Task<std::optional<QString>> GameController::reviewMoveFacts(int n)
{
    if (disposed_ || !reviewing_ || reviewBusy_ || reviewTrial_ || n < 1 || n > reviewTotal())
        co_return std::nullopt;
    const std::vector<Move> moves = reviewMoves_;
    const std::vector<Move>& live = game_->moves();
    // The review of the live game: its moves' facts are the live game's, told again when
    // a later search of the position after a move came.
    const bool liveMoves = n <= int(live.size()) &&
                           moveSig({moves.begin(), moves.begin() + n}) == moveSig({live.begin(), live.begin() + n});
    const QString heard = QStringLiteral("在复盘里听了第 ") + QString::number(n) + QStringLiteral(" 手的讲解");
    if (const std::optional<MoveFactsResult> facts = liveMoves ? liveFactsAt(n) : std::nullopt) {
        const bool told = reviewFactsCache_.contains(n);
        reviewFactsCache_[n] = facts->text;
        if (!told)
            logEvent(heard);
        co_return facts->text;
    }
    if (const auto cached = reviewFactsCache_.find(n); cached != reviewFactsCache_.end()) {
        const QString text = cached->second;
        co_return text;
    }
    if (reviewMoves_[size_t(n) - 1].isPass())
        co_return std::nullopt;

    const AliveToken alive = aliveToken();
    const ReviewTicket ticket = reviewTicket();
    reviewBusy_ = true;
    notify();
    std::optional<QString> text;
    std::exception_ptr failure;
    try {
        auto work = [this, alive, ticket, moves, n, liveMoves, &text](const EngineGuard& held) -> QCoro::Task<void> {
            if (!stillIn(ticket))
                co_return;
            const bool synced = co_await syncEngineToMove(n - 1, held);
            if (!synced || !alive() || !stillIn(ticket))
                co_return;
            // With facts it has played move n on the engine; without, the engine still stands
            // before it.
            engineReviewPos_ = -1;
            std::optional<MoveFactsResult> facts = co_await moveFactsCoreFull(moves, n, {}, held);
            if (!alive())
                co_return;
            if (stillIn(ticket))
                engineReviewPos_ = facts ? n : n - 1;
            if (!facts)
                co_return;
            text = facts->text;
            // A move of the live game: the review list, the chart and the coach tell it by
            // this search from now on.
            if (liveMoves && prefixKeyOf(*game_, moves, n) == prefixKey(n))
                storeFacts(*game_, moves, n, std::move(*facts));
        };
        co_await withEngine(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive())
        co_return std::nullopt;
    reviewBusy_ = false;
    if (failure) {
        qDebug().noquote() << QStringLiteral("复盘事实分析失败：") + failureText(failure);
        text.reset();
    }
    if (!stillIn(ticket))
        text.reset();
    if (text) {
        reviewFactsCache_[n] = *text;
        logEvent(heard);
    }
    notify();
    co_return text;
}

// ---- Variations of review ----

void GameController::showReviewCandidate(int k, bool autoPlay, int initialStep)
{
    const ReviewCandidate candidate = reviewCandidates_.at(reviewCursor_).at(size_t(k));
    selectedCandidate_ = k;
    startVariation(candidate.pv, candidate.first,
                   QStringLiteral("复盘第 ") + QString::number(reviewCursor_) + QStringLiteral(" 手后 AI 的第 ") +
                       QString::number(k + 1) + QStringLiteral(" 个候选 ") +
                       BoardBrief::gtpCoord(candidate.point, boardSize_) + QStringLiteral(" 的后续变化"),
                   autoPlay, initialStep);
}

QCoro::Task<void> GameController::reviewShowVariation(int initialStep)
{
    co_await showCandidateAtCursor(initialStep);
}

QCoro::Task<bool> GameController::showCandidateAtCursor(int initialStep)
{
    if (disposed_ || !reviewing_ || reviewBusy_ || reviewTrial_ || !reviewGame_)
        co_return false;
    const int at = reviewCursor_;
    if (const auto cached = reviewCandidates_.find(at); cached != reviewCandidates_.end() && !cached->second.empty()) {
        showReviewCandidate(0, true, initialStep);
        co_return true;
    }

    const AliveToken alive = aliveToken();
    const ReviewTicket ticket = reviewTicket();
    const Stone side = reviewGame_->toPlay();
    reviewBusy_ = true;
    notify();
    std::vector<ReviewCandidate> found;
    std::optional<size_t> offered;
    std::exception_ptr failure;
    try {
        auto ask = [this, alive, ticket, at, side, &found, &offered](const EngineGuard& held) -> QCoro::Task<void> {
            if (!stillIn(ticket))
                co_return;
            const bool synced = co_await syncEngineToMove(at, held);
            if (!synced || !alive() || !stillIn(ticket))
                co_return;
            const std::shared_ptr<GoEngine> engine = engine_;
            const std::vector<MoveSuggestion> suggestions =
                co_await engine->suggestMoves(3, side, {.everyListed = true});
            if (!alive())
                co_return;
            offered = suggestions.size();
            // Only the candidates the search really weighed are offered as its lines.
            for (const MoveSuggestion& s : weighedCandidates(suggestions, 3)) {
                if (!s.pv.empty())
                    found.push_back(ReviewCandidate{side, s.order, s.point, s.pv});
            }
        };
        co_await withEngine(std::move(ask));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive())
        co_return false;
    reviewBusy_ = false;
    bool shown = false;
    if (failure) {
        qDebug().noquote() << QStringLiteral("看变化失败：") + failureText(failure);
    } else if (!stillIn(ticket)) {
        // Asked for a review or a trial that has closed since.
    } else if (!found.empty()) {
        // Kept for the position it was asked at; shown only while the cursor stays there.
        reviewCandidates_[at] = std::move(found);
        if (reviewCursor_ == at) {
            showReviewCandidate(0, true, initialStep);
            shown = true;
        }
    } else if (offered) {
        qDebug().noquote() << QStringLiteral("看变化：引擎返回 ") + QString::number(*offered) +
                                  QStringLiteral(" 个候选但都没有 PV，supportsVariation=") +
                                  (engineSupportsVariation() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    notify();
    co_return shown;
}

int GameController::keptStep(int n) const
{
    const int before = std::clamp(n - 1, 0, reviewTotal());
    return showingVariation() && reviewCursor_ == before ? variationStep_ : 1;
}

QCoro::Task<void> GameController::reviewShowRecommendedBefore(int n)
{
    if (disposed_ || !reviewing_ || reviewBusy_ || reviewTrial_ || n < 1)
        co_return;
    const AliveToken alive = aliveToken();
    const int step = keptStep(n);
    reviewSeek(n - 1);
    const int before = reviewCursor_;
    const ReviewTicket ticket = reviewTicket();
    reviewLoadingMove_ = n;
    notify();
    const bool shown = co_await showCandidateAtCursor(step);
    if (!alive())
        co_return;
    reviewLoadingMove_.reset();
    notify();
    if (!shown || !stillIn(ticket) || reviewCursor_ != before || !showingVariation())
        co_return;
    variationActualPoint_ = n >= 1 && n <= reviewTotal() ? reviewMoves_[size_t(n) - 1].point : std::nullopt;
    variationIsActual_ = false;
    variationOffset_ = n - 1;
    notify();
}

void GameController::reviewShowActualFrom(int n)
{
    if (disposed_ || !reviewing_ || reviewBusy_ || reviewTrial_ || n < 1)
        return;
    const int step = keptStep(n);
    reviewSeek(n - 1);
    std::vector<Point> points;
    for (int k = n; k <= reviewTotal() && points.size() < 8; ++k) {
        const std::optional<Point>& point = reviewMoves_[size_t(k) - 1].point;
        if (!point)
            break;
        points.push_back(*point);
    }
    if (points.empty())
        return;
    startVariation(points, reviewMoves_[size_t(n) - 1].stone,
                   QStringLiteral("实战从第 ") + QString::number(n) +
                       QStringLiteral(" 手起的实际进程（棋盘上标的是整局手数）"),
                   true, step);
    variationActualPoint_.reset();
    variationIsActual_ = true;
    variationOffset_ = n - 1;
    notify();
}

}  // namespace kavarin
