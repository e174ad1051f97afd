// The controller's background analysis and the live review.
//
// While the engine has nothing else to do, the facts of single moves of the live game are
// computed newest first: the engine is wound back to just before the move, the move is
// analysed and played, and the newer moves are played again. The facts are kept under a key
// that names the move together with every move before it and the start they were played
// from, so they serve only that very sequence. The foreground always wins: a background job
// holds the engine lock at the lowest priority, gives way as soon as a foreground job waits
// (its running analysis is cancelled) and background work starts again only from a kick
// once no foreground job is left.
//
// The live review evaluates the live game's moves with the quick evaluation, extending the
// list from the last move it still agrees with, within a time budget.
#include "controller/game_controller.h"

#include "common/fire_and_forget.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>

namespace kavarin {

namespace {

bool sameMove(const Move& a, const Move& b)
{
    return a.stone == b.stone && a.point == b.point;
}

// Queued moves are taken from the end; an entry moved there runs next.
template <typename Entry>
void putLast(std::vector<Entry>& queue, Entry entry)
{
    std::erase_if(queue, [&entry](const Entry& e) { return e.n == entry.n; });
    queue.push_back(std::move(entry));
}


MoveAnalysis startEntry(const std::optional<BoardEval>& eval)
{
    MoveAnalysis entry;
    entry.winrate = eval ? eval->winrate : 0.5;
    entry.scoreLead = eval ? eval->scoreLead : 0;
    return entry;
}

}  // namespace

bool analysisCovers(const std::vector<MoveAnalysis>& analysis, const std::vector<Move>& moves)
{
    return analysis.size() == moves.size() + 1 &&
           std::equal(moves.begin(), moves.end(), analysis.begin() + 1, [](const Move& move, const MoveAnalysis& entry) {
               return entry.stone == move.stone && entry.point == move.point;
           });
}

MoveAnalysis nextAnalysisEntry(const MoveAnalysis& previous, int moveNumber, Stone stone, std::optional<Point> point,
                               std::optional<double> winrate, std::optional<double> scoreLead)
{
    const double sign = stone == Stone::black ? 1 : -1;
    MoveAnalysis entry;
    entry.moveNumber = moveNumber;
    entry.stone = stone;
    entry.point = point;
    entry.winrate = winrate.value_or(previous.winrate);
    entry.scoreLead = scoreLead.value_or(previous.scoreLead);
    entry.winrateLoss = std::clamp((previous.winrate - entry.winrate) * sign, 0.0, 1.0);
    entry.scoreLoss = std::max((previous.scoreLead - entry.scoreLead) * sign, 0.0);
    return entry;
}

// ---- The queue and its loop ----

void GameController::enqueueBackground(int n)
{
    const std::vector<Move>& moves = game_->moves();
    if (disposed_ || !backgroundEnabled_ || n < 1 || n > int(moves.size()) || moves[size_t(n) - 1].isPass())
        return;
    QString key = prefixKey(n);
    if (factsCache_.contains(key))
        return;
    putLast(bgQueue_, BgQueued{n, std::move(key)});
    queueUnsearchedBefore(n);
    kickBackground();
}

void GameController::queueUnsearchedBefore(int n)
{
    // A game restored at start, or moves played while background work was off, has moves
    // that nobody searched: without their search the summary and the timeline are told from
    // the quick evaluation. They wait behind the queued moves, newest first, and take turns
    // with the moves played after them (takeNextQueued).
    const std::vector<Move>& moves = game_->moves();
    const QString start = u'@' + startKey(*game_);
    QString signature;
    std::vector<BgQueued> unsearched;
    for (int k = 1; k < n && k <= int(moves.size()); ++k) {
        const Move& move = moves[size_t(k) - 1];
        const Point at = move.point.value_or(Point{-1, -1});
        if (k > 1)
            signature += u';';
        signature += QStringLiteral("%1%2,%3").arg(int(move.stone)).arg(at.x).arg(at.y);
        const bool queued = std::any_of(bgQueue_.begin(), bgQueue_.end(), [k](const BgQueued& q) { return q.n == k; });
        if (move.isPass() || queued)
            continue;
        QString key = QString::number(k) + u':' + signature + start;
        if (!factsCache_.contains(key))
            unsearched.push_back(BgQueued{k, std::move(key), false});
    }
    bgQueue_.insert(bgQueue_.begin(), std::make_move_iterator(unsearched.begin()),
                    std::make_move_iterator(unsearched.end()));
}

void GameController::queueEveryUnsearched()
{
    if (disposed_ || !backgroundEnabled_)
        return;
    queueUnsearchedBefore(int(game_->moves().size()) + 1);
    kickBackgroundLater();
}

GameController::BgQueued GameController::takeNextQueued()
{
    auto pick = std::prev(bgQueue_.end());
    if (bgLastFresh_ && pick->fresh) {
        const auto older = std::find_if(bgQueue_.rbegin(), bgQueue_.rend(), [](const BgQueued& q) { return !q.fresh; });
        if (older != bgQueue_.rend())
            pick = std::prev(older.base());
    }
    BgQueued taken = std::move(*pick);
    bgQueue_.erase(pick);
    return taken;
}

bool GameController::bgCanRun() const
{
    return !disposed_ && backgroundEnabled_ && engineReady() && engine_->searchesServed() && !reviewing_ && !analysingGame_ && !aiThinking_ &&
           !suggesting_ && !analysing_ && !liveReviewBusy_ && foregroundOps_ == 0 && !bgPreempting_ &&
           engineLock_.foregroundWaiting() == 0;
}

void GameController::kickBackground()
{
    if (disposed_ || bgScheduled_ || bgQueue_.empty() || !bgCanRun())
        return;
    bgScheduled_ = true;
    // Started after the current step, and only if it may still run then: a foreground job
    // that raises its flag in this same step keeps the loop from starting.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!bgQueue_.empty() && bgCanRun())
                fireAndForget(bgLoop(), QStringLiteral("后台分析"));
            else
                bgScheduled_ = false;
        },
        Qt::QueuedConnection);
}

void GameController::kickBackgroundLater()
{
    QMetaObject::invokeMethod(this, [this] { kickBackground(); }, Qt::QueuedConnection);
}

QCoro::Task<void> GameController::bgLoop()
{
    const AliveToken alive = aliveToken();
    std::exception_ptr failure;
    try {
        while (!bgQueue_.empty() && bgCanRun()) {
            const std::shared_ptr<GoEngine> engine = engine_;
            const bool lowPower = co_await engine->lowPowerMode();
            if (!alive())
                co_return;
            if (lowPower || !bgCanRun())
                break;
            EngineGuard guard = co_await engineLock_.acquire(EngineLock::Priority::background);
            if (!alive() || !guard)
                co_return;
            // A foreground job that came while this one waited for the lock goes first.
            if (bgQueue_.empty() || !bgCanRun() || engine_ != engine)
                break;
            const BgQueued queued = takeNextQueued();
            // Taken back, replaced by another move (a pass included) or done meanwhile.
            if (queued.n > int(game_->moves().size()) || prefixKey(queued.n) != queued.key ||
                factsCache_.contains(queued.key))
                continue;

            SharedFuture<bool> job;
            bgJob_ = job;
            // Whoever waits for the job hears of its end on every way out, the controller's
            // end included.
            struct JobEnd {
                SharedFuture<bool> job;
                ~JobEnd() { job.complete(true); }
            } const jobEnd{job};
            co_await engine->beginBackgroundJob();
            if (!alive())
                co_return;
            std::exception_ptr jobFailure;
            try {
                co_await bgAnalyzeMove(queued.n, queued.key, guard);
            } catch (...) {
                jobFailure = std::current_exception();
            }
            if (!alive())
                co_return;
            // Only a job that got through counts for the turns: a fresh move called off
            // still goes before an old one.
            if (factsCache_.contains(queued.key))
                bgLastFresh_ = queued.fresh;
            if (jobFailure) {
                qDebug().noquote() << QStringLiteral("后台分析第 ") + QString::number(queued.n) +
                                          QStringLiteral(" 手失败：") + failureText(jobFailure);
                try {
                    co_await resyncEngineRaw(guard);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!alive())
                    co_return;
            }
            co_await engine->endBackgroundJob();
            if (!alive())
                co_return;
            bgJob_.reset();
            // The cancel flag goes before the lock does: the next holder's analyses must run.
            engine->resumeAnalysis();
            job.complete(true);
            guard.release();
            if (failure)
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive())
        co_return;
    bgScheduled_ = false;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> GameController::bgAnalyzeMove(int n, QString key, const EngineGuard& held)
{
    const AliveToken alive = aliveToken();
    if (!engineHoldsGame()) {
        co_await catchEngineUp(held);
        if (!alive())
            co_return;
    }
    // The moves the engine holds: the game may have moved on while they were sent.
    const std::shared_ptr<const GoGame> game = engineSyncedGame_;
    const std::vector<Move> moves = engineSyncedMoveList_;
    const int epoch = engineSyncedEpoch_;
    const int m = int(moves.size());
    if (!game || game != game_ || n > m || prefixKeyOf(*game, moves, n) != key)
        co_return;

    const std::shared_ptr<GoEngine> engine = engine_;
    QElapsedTimer watch;
    watch.start();
    // Called off: the job ends where the engine stands, which the foreground job that
    // called it off brings to the game itself (sending only the moves it lacks). Nothing of
    // the job's is sent after the stop of its search.
    const auto givesWay = [&](int held) {
        if (!bgPreempting_)
            return false;
        noteEngineHolds(game, std::vector<Move>(moves.begin(), moves.begin() + held), epoch);
        putLast(bgQueue_, BgQueued{n, key});
        qDebug().noquote() << QStringLiteral("后台算第 ") + QString::number(n) + QStringLiteral(" 手被叫停（") +
                                  QString::number(watch.elapsed()) + QStringLiteral("ms），稍后重算");
        return true;
    };
    if (givesWay(m))
        co_return;
    // Unknown until the newer moves are back: a failure half-way leaves a full resend to do.
    invalidateEngineSync();
    co_await engine->undo(m - n + 1);
    if (!alive())
        co_return;
    if (givesWay(n - 1))
        co_return;
    std::optional<MoveFactsResult> facts;
    const bool sameGame = game_ == game;
    if (sameGame) {
        // Made outside the co_await expression (GCC 12 and temporaries inside co_await).
        std::function<bool()> preempted = [this] { return bgPreempting_; };
        facts = co_await moveFactsCoreFull(moves, n, std::move(preempted), held);
    } else {
        // Another game came meanwhile: its set-up is not the board of these facts.
        co_await engine->playMove(moves[size_t(n) - 1].stone, moves[size_t(n) - 1].point);
    }
    if (!alive())
        co_return;
    // Facts, or a move played for another game: the engine stands after move n; no facts
    // from this game: before it.
    const bool played = facts || !sameGame;
    if (givesWay(played ? n : n - 1))
        co_return;
    for (int k = played ? n : n - 1; k < m; ++k) {
        co_await engine->playMove(moves[size_t(k)].stone, moves[size_t(k)].point);
        if (!alive())
            co_return;
    }
    noteEngineHolds(game, moves, epoch);

    if (facts && !bgPreempting_) {
        storeFacts(*game, moves, n, std::move(*facts));
        qDebug().noquote() << QStringLiteral("后台算完第 ") + QString::number(n) + QStringLiteral(" 手，") +
                                  QString::number(watch.elapsed()) + QStringLiteral("ms");
        notify();
    } else if (bgPreempting_) {
        // Called off while the newer moves were played again: the engine holds the game.
        putLast(bgQueue_, BgQueued{n, key});
        qDebug().noquote() << QStringLiteral("后台算第 ") + QString::number(n) + QStringLiteral(" 手被叫停（") +
                                  QString::number(watch.elapsed()) + QStringLiteral("ms），稍后重算");
        co_return;
    }
    // Moves played or another game taken up during the job: the engine ends at the game's
    // position all the same.
    if (!engineHoldsGame())
        co_await catchEngineUp(held);
}

// ---- Giving way ----

QCoro::Task<void> GameController::preemptBackground()
{
    if (!bgJob_)
        co_return;
    const AliveToken alive = aliveToken();
    const SharedFuture<bool> job = *bgJob_;
    const std::shared_ptr<GoEngine> engine = engine_;
    bgPreempting_ = true;
    if (engine)
        engine->cancelAnalysis();
    co_await job;
    if (!alive())
        co_return;
    // A job begun since then belongs to whoever stops it now.
    if (bgJob_)
        co_return;
    bgPreempting_ = false;
    if (engine)
        engine->resumeAnalysis();
}

void GameController::giveWayToForeground()
{
    if (bgJob_ && !bgPreempting_)
        fireAndForget(preemptBackground(), QStringLiteral("后台分析让路"));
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

QCoro::Task<void> GameController::resendLogged(const EngineGuard& held, QString logPrefix)
{
    const AliveToken alive = aliveToken();
    std::exception_ptr failure;
    try {
        co_await resyncEngineRaw(held);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive())
        qDebug().noquote() << logPrefix + failureText(failure);
}

void GameController::clearEvents()
{
    events_.clear();
}

// ---- Keys ----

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

QString GameController::startKey(const GoGame& game)
{
    // The set-up stones in board order, however they were placed.
    std::vector<SetupStone> setup = game.setupStones();
    std::sort(setup.begin(), setup.end(), [](const SetupStone& a, const SetupStone& b) {
        return std::pair(a.point.y, a.point.x) < std::pair(b.point.y, b.point.x);
    });
    std::vector<Move> stones;
    stones.reserve(setup.size());
    for (const SetupStone& s : setup)
        stones.push_back(Move{s.stone, s.point, {}});
    return QString::number(game.size()) + u'/' + QString::number(game.komi()) + u'/' + moveSig(stones);
}

QString GameController::prefixKeyOf(const GoGame& game, const std::vector<Move>& moves, int n)
{
    const size_t count = std::min(size_t(std::max(n, 0)), moves.size());
    return QString::number(n) + u':' + moveSig(std::vector<Move>(moves.begin(), moves.begin() + qsizetype(count))) +
           u'@' + startKey(game);
}

QString GameController::prefixKey(int n) const
{
    return prefixKeyOf(*game_, game_->moves(), n);
}

// ---- The live review ----

int GameController::alignedPrefix() const
{
    return alignedPrefix(*game_, game_->moves());
}

int GameController::alignedPrefix(const GoGame& game, const std::vector<Move>& moves) const
{
    if (liveReview_.empty() || liveReviewStart_ != startKey(game))
        return 0;
    const size_t shorter = std::min({moves.size(), liveReviewMoves_.size(), liveReview_.size() - 1});
    size_t i = 0;
    while (i < shorter && sameMove(moves[i], liveReviewMoves_[i]))
        ++i;
    return int(i);
}

std::optional<std::optional<std::vector<MoveAnalysis>>> GameController::readyLiveReview(bool fromAiTurn) const
{
    using Answer = std::optional<std::vector<MoveAnalysis>>;
    const std::vector<Move>& moves = game_->moves();
    const int n = int(moves.size());
    if (n == 0)
        return Answer(std::vector<MoveAnalysis>{});
    if (analysisCovers(*gameAnalysis_, moves))
        return Answer(*gameAnalysis_);
    if (liveReviewBusy_ || (aiThinking_ && !fromAiTurn))
        return Answer();  // no list now
    if (alignedPrefix() == n)
        return Answer(std::vector<MoveAnalysis>(liveReview_.begin(), liveReview_.begin() + n + 1));
    return std::nullopt;
}

QCoro::Task<std::optional<std::vector<MoveAnalysis>>> GameController::ensureLiveReview(std::chrono::milliseconds budget,
                                                                                      bool fromAiTurn)
{
    if (disposed_)
        co_return std::nullopt;
    // The moves the background analysis searched come with their searched figures.
    if (const auto ready = readyLiveReview(fromAiTurn))
        co_return withSearchedFigures(*ready);
    // A named job: GCC 12 destroys a temporary lambda with captures twice inside co_await.
    auto job = [this, budget, fromAiTurn](const EngineGuard& held) { return extendLiveReview(budget, fromAiTurn, held); };
    const AliveToken alive = aliveToken();
    std::optional<std::vector<MoveAnalysis>> extended = co_await withEngine(std::move(job));
    if (!alive())
        co_return std::nullopt;
    co_return withSearchedFigures(std::move(extended));
}

QCoro::Task<void> GameController::warmLiveReview(const EngineGuard& held)
{
    // While the analysis process comes back its searches wait for it, however long it
    // takes: the AI's move, which waits for this, goes on on the play process instead.
    if (engine_ && !engine_->searchesServed())
        co_return;
    if (int(game_->moves().size()) - alignedPrefix() < 3)
        co_await extendLiveReview(std::chrono::seconds(2), true, held);
}

QCoro::Task<std::optional<std::vector<MoveAnalysis>>> GameController::extendLiveReview(std::chrono::milliseconds budget,
                                                                                      bool fromAiTurn,
                                                                                      const EngineGuard& held)
{
    // Asked again: the game or the flags may have changed while the lock was awaited.
    if (const auto ready = readyLiveReview(fromAiTurn))
        co_return *ready;
    const AliveToken alive = aliveToken();
    liveReviewBusy_ = true;
    std::optional<std::vector<MoveAnalysis>> result;
    std::exception_ptr failure;
    try {
        const bool synced = co_await ensureEngineSynced(held);
        if (!alive())
            co_return std::nullopt;
        if (synced && engineSyncedGame_) {
            // The moves the engine holds: the game may have moved on while they were sent.
            const std::shared_ptr<const GoGame> game = engineSyncedGame_;
            const std::vector<Move> moves = engineSyncedMoveList_;
            const int epoch = engineSyncedEpoch_;
            const int n = int(moves.size());
            const int i = alignedPrefix(*game, moves);
            const std::shared_ptr<GoEngine> engine = engine_;
            // With one new move the engine already stands after the move to evaluate.
            const bool oneNew = i >= 1 && n - i == 1;
            QElapsedTimer watch;
            watch.start();
            std::vector<MoveAnalysis> list;
            if (i >= 1)
                list.assign(liveReview_.begin(), liveReview_.begin() + i + 1);
            if (n > i) {
                invalidateEngineSync();
                if (i >= 1) {
                    if (!oneNew)
                        co_await engine->undo(n - i);
                } else {
                    co_await engine->undo(n);
                    if (!alive())
                        co_return std::nullopt;
                    list.push_back(startEntry(co_await engine->evaluate()));
                }
                if (!alive())
                    co_return std::nullopt;
                bool withinBudget = true;
                for (int k = i + 1; k <= n; ++k) {
                    const Move& move = moves[size_t(k) - 1];
                    if (!oneNew) {
                        co_await engine->playMove(move.stone, move.point);
                        if (!alive())
                            co_return std::nullopt;
                    }
                    // The moves past the budget are still played: the engine ends at the game.
                    withinBudget = withinBudget && watch.elapsed() <= budget.count();
                    if (!withinBudget)
                        continue;
                    const std::optional<BoardEval> eval = co_await engine->evaluate();
                    if (!alive())
                        co_return std::nullopt;
                    list.push_back(nextAnalysisEntry(list.back(), k, move.stone, move.point,
                                                     eval ? std::optional(eval->winrate) : std::nullopt,
                                                     eval ? std::optional(eval->scoreLead) : std::nullopt));
                }
                noteEngineHolds(game, moves, epoch);
            }
            liveReviewMoves_.assign(moves.begin(), moves.begin() + qsizetype(std::max<size_t>(list.size(), 1) - 1));
            liveReviewStart_ = startKey(*game);
            liveReview_ = list;
            result = std::move(list);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive())
        co_return std::nullopt;
    if (failure) {
        qDebug().noquote() << QStringLiteral("整局回顾失败：") + failureText(failure);
        co_await resendLogged(held, QStringLiteral("整局回顾后重发棋局失败："));
        result.reset();
    }
    if (!alive())
        co_return std::nullopt;
    liveReviewBusy_ = false;
    co_return result;
}

}  // namespace kavarin
