// The controller's play and the engine's life: start on first need with its hints, the
// readiness report, keeping the engine in step with the game, the AI's turn with its
// crash restart, human moves, pass, undo, resign and disposal.
#include "controller/game_controller.h"

#include "common/api_exceptions.h"
#include "backend/device_service.h"
#include "common/fire_and_forget.h"

#include <QDebug>
#include <QMetaObject>

namespace kavarin {

namespace {

const QString kBusyAnalysing = QStringLiteral("AI 正在分析局面，稍等几秒再落子");
const QString kRestartFailed =
    QStringLiteral("AI 引擎意外退出，自动重启也没成功。请到「意见反馈」提交一次并附带诊断日志，我们来查。");
const QString kDiedTwice = QStringLiteral("AI 引擎连续两次意外退出。请到「意见反馈」提交一次并附带诊断日志，我们来查。");

bool sameMove(const Move& a, const Move& b)
{
    return a.stone == b.stone && a.point == b.point;
}

bool sameMoves(const std::vector<Move>& a, const std::vector<Move>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameMove);
}

// How a step ended: the caller acts on its failure after the step, where it may await
// again (never inside a handler).
struct StepEnd {
    std::exception_ptr failure;
};

QCoro::Task<StepEnd> endOf(QCoro::Task<void> step)
{
    StepEnd end;
    try {
        co_await std::move(step);
    } catch (...) {
        end.failure = std::current_exception();
    }
    co_return end;
}

QCoro::Task<void> stopQuietly(std::shared_ptr<GoEngine> engine)
{
    try {
        co_await engine->stop();
    } catch (...) {
        // A stop that fails has nothing left to stop.
    }
}

}  // namespace

Stone setupFirstMover(const GoGame& game)
{
    return game.moves().empty() ? game.toPlay() : game.moves().front().stone;
}

// ---- The engine's start ----

QCoro::Task<void> GameController::warmUpEngine()
{
    if (disposed_ || mode_ != GameMode::vsAI || engineReady() || engineStartingShown_)
        co_return;
    co_await ensureEngine(true);
}

QCoro::Task<bool> GameController::ensureEngine(bool silent)
{
    if (engineReady() && engine_->hasLostProcess() && !disposed_)
        co_return co_await reviveEngine();
    if (engineReady())
        co_return true;
    if (disposed_)
        co_return false;
    if (!silent && !engineStartingShown_)
        armHintTimers();
    if (engineStartFuture_) {
        const SharedFuture<bool> start = *engineStartFuture_;
        co_return co_await start;
    }
    co_return co_await runSharedStart();
}

QCoro::Task<bool> GameController::runSharedStart()
{
    const AliveToken alive = aliveToken();
    SharedFuture<bool> start;
    engineStartFuture_ = start;
    const bool ok = co_await startEngine();
    if (alive() && engineStartFuture_ && engineStartFuture_->sameAs(start))
        engineStartFuture_.reset();
    start.complete(ok);
    co_return ok;
}

QCoro::Task<bool> GameController::startEngine()
{
    const AliveToken alive = aliveToken();
    errorText_.reset();
    QElapsedTimer watch;
    watch.start();
    // An engine whose processes stopped after an exit: no process of it may survive.
    if (const std::shared_ptr<GoEngine> old = std::exchange(engine_, nullptr)) {
        co_await stopQuietly(old);
        if (!alive())
            co_return false;
    }

    std::shared_ptr<GoEngine> fresh;
    std::exception_ptr failure;
    qint64 startupMs = 0;
    try {
        const EngineFactory factory = engineFactory_;
        fresh = co_await factory();
        if (!alive()) {
            // Disposed while the factory ran: the engine it gave must not run.
            if (fresh)
                fireAndForget(stopQuietly(fresh), QStringLiteral("GameController 停止引擎 "));
            co_return false;
        }
        if (!fresh)
            throw GoEngineException(QStringLiteral("引擎未启动"));
        engine_ = fresh;
        // Nothing else would notice a process that dies while nobody uses it, and the
        // background work waits for a ready engine.
        fresh->setOnProcessExit([self = QPointer<GameController>(this), dead = std::weak_ptr<GoEngine>(fresh)] {
            // A process the engine can bring back alone comes back at once, so that the work
            // asked of it meanwhile waits for it rather than failing.
            if (const std::shared_ptr<GoEngine> engine = dead.lock(); self && !self->disposed_ && engine &&
                                                                      engine->hasLostProcess()) {
                fireAndForget(self->restartAfterDeath(dead), QStringLiteral("引擎进程退出后重启 "));
                return;
            }
            QMetaObject::invokeMethod(
                self,
                [self, dead] {
                    if (self && !self->disposed_)
                        fireAndForget(self->restartAfterDeath(dead), QStringLiteral("引擎进程退出后重启 "));
                },
                Qt::QueuedConnection);
        });
        co_await fresh->start();
        if (!alive())
            co_return false;
        co_await fresh->setRank(rank_);
        if (!alive())
            co_return false;
        startupMs = watch.elapsed();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive())
        co_return false;

    if (failure) {
        // A start that failed half-way may have left one of the processes running.
        if (fresh) {
            co_await stopQuietly(fresh);
            if (!alive())
                co_return false;
        }
        if (engine_ == fresh)
            engine_.reset();
        errorText_ = failureText(failure);
        clearHints();
        notify();
        co_return false;
    }

    // The fresh engine holds an empty board.
    invalidateEngineSync();
    engineReviewPos_ = -1;
    clearHints();
    reportReadiness(startupMs);
    notify();
    // A game restored or played on before this start, or a restart: every move that has
    // no search waits for one.
    queueEveryUnsearched();
    // An AI's turn that ended without a move (the engine died and could not be brought
    // back) left the AI to move with the reason on the banner, which this start has just
    // cleared: the AI is asked again, or the game would stand with nothing asking it and
    // nothing saying why. It waits for whoever started the engine to be done with it. Only
    // that game: one that came since has its own operation to move the AI there.
    if (const std::optional<quint64> left = std::exchange(aiLeftToMove_, std::nullopt);
        left && !overtaken(*left) && mode_ == GameMode::vsAI && !aiThinking_ && !isOver() && !isHumanTurn() &&
        boardTakesMoves())
        fireAndForget(aiTurn(), QStringLiteral("引擎启动后 AI 走子 "));
    co_return true;
}

QCoro::Task<void> GameController::startForBackground()
{
    if (disposed_ || engineReady() || engineStartFuture_)
        co_return;
    const AliveToken alive = aliveToken();
    const std::optional<QString> told = errorText_;
    const bool started = co_await ensureEngine(true);
    if (!alive())
        co_return;
    if (!started) {
        qDebug().noquote() << QStringLiteral("后台分析的引擎没能启动：") + errorText_.value_or(QString());
        errorText_ = told;
    }
    notify();
}

QCoro::Task<bool> GameController::reviveEngine()
{
    const std::shared_ptr<GoEngine> engine = engine_;
    if (!engine || !engine->hasLostProcess())
        co_return engineReady();
    // Made outside the co_await (GCC 12 and capturing lambdas there).
    std::function<QCoro::Task<bool>()> run = [this, engine] { return reviveRun(engine); };
    QCoro::Task<bool> joined = engineRevive_.join(std::move(run));
    co_return co_await std::move(joined);
}

QCoro::Task<bool> GameController::reviveRun(std::shared_ptr<GoEngine> engine)
{
    const AliveToken alive = aliveToken();
    if (sinceDeathRestart_.isValid() && sinceDeathRestart_.elapsed() < timings_.quickDeathMs) {
        qDebug().noquote() << QStringLiteral("引擎进程重启后很快又退出，不再自动重启");
        errorText_ = kDiedTwice;
        // Half an engine is of no use; the next move starts a fresh one.
        co_await stopQuietly(engine);
        if (!alive())
            co_return false;
        notify();
        co_return false;
    }
    sinceDeathRestart_.start();
    qDebug().noquote() << QStringLiteral("引擎进程意外退出，正在重启");
    engineRestarting_ = true;
    notify();
    const bool back = co_await engine->reviveLost();
    if (!alive())
        co_return false;
    engineRestarting_ = false;
    if (engine_ != engine) {
        // Replaced meanwhile (a fresh start): its own start tells how it went.
        notify();
        co_return false;
    }
    if (!back) {
        if (!errorText_)
            errorText_ = kRestartFailed;
    } else {
        // The search a process took with it, and any move that never had one.
        queueEveryUnsearched();
        kickBackground();
    }
    notify();
    co_return back;
}

QCoro::Task<void> GameController::restartAfterDeath(std::weak_ptr<GoEngine> dead)
{
    if (const std::shared_ptr<GoEngine> engine = dead.lock(); engine && engine == engine_ && engine->hasLostProcess()) {
        (void)co_await reviveEngine();
        co_return;
    }
    // Behind whoever holds the engine now: a move the living process is working out is
    // answered and kept, and a job on the dead one fails (and may start the engine itself).
    auto job = [this, dead](const EngineGuard& held) -> QCoro::Task<void> {
        const std::shared_ptr<GoEngine> engine = dead.lock();
        if (!engine || engine_ != engine || engineReady() || engineStartFuture_)
            co_return;
        const AliveToken alive = aliveToken();
        if (sinceDeathRestart_.isValid() && sinceDeathRestart_.elapsed() < timings_.quickDeathMs) {
            qDebug().noquote() << QStringLiteral("引擎进程重启后很快又退出，不再自动重启");
            errorText_ = kDiedTwice;
            notify();
            co_return;
        }
        sinceDeathRestart_.start();
        qDebug().noquote() << QStringLiteral("引擎进程意外退出，正在重启");
        // The start clears the banner's text at once; a failure it told of still stands.
        const std::optional<QString> told = errorText_;
        engineRestarting_ = true;
        QCoro::Task<bool> restart = restartEngineAfterCrash(held);
        if (!errorText_)
            errorText_ = told;
        notify();
        const bool back = co_await std::move(restart);
        if (!alive())
            co_return;
        engineRestarting_ = false;
        if (!back && !errorText_)
            errorText_ = kRestartFailed;
        notify();
    };
    co_await withEngine(std::move(job));
}

void GameController::armHintTimers()
{
    engineStartingTimer_.start(timings_.startingHintMs);
    engineSlowTimer_.start(timings_.slowHintMs);
}

void GameController::clearHints()
{
    engineStartingTimer_.stop();
    engineSlowTimer_.stop();
    engineStartingShown_ = false;
    engineSlowShown_ = false;
}

void GameController::reportReadiness(qint64 startupMs)
{
    JsonBody payload;
    payload.add(QStringLiteral("startupMs"), startupMs);
    if (const std::optional<EngineBackendInfo> info = engine_ ? engine_->backendInfo() : std::nullopt) {
        if (!info->backend.isEmpty())
            payload.add(QStringLiteral("backend"), info->backend);
        if (!info->device.isEmpty())
            payload.add(QStringLiteral("device"), info->device);
    }
    DeviceService::instance().reportEvent(QStringLiteral("engine_ready"), std::move(payload));
}

void GameController::reportPerf(const QString& kind, int visits, const QElapsedTimer& watch)
{
    DeviceService::instance().reportPerf(kind, visits, watch.elapsed());
}

// ---- Keeping the engine in step ----

void GameController::invalidateEngineSync()
{
    engineSyncedMoves_ = -1;
    engineSyncedEpoch_ = -1;
    engineSyncedGame_.reset();
    engineSyncedMoveList_.clear();
}

void GameController::noteEngineHolds(std::shared_ptr<const GoGame> game, std::vector<Move> moves, int epoch)
{
    engineSyncedMoves_ = int(moves.size());
    engineSyncedEpoch_ = epoch;
    engineSyncedGame_ = std::move(game);
    engineSyncedMoveList_ = std::move(moves);
}

bool GameController::engineHoldsPrefix() const
{
    if (engineSyncedMoves_ < 0 || engineSyncedGame_ != game_ || engineSyncedEpoch_ != game_->positionEpoch())
        return false;
    const std::vector<Move>& moves = game_->moves();
    const size_t count = engineSyncedMoveList_.size();
    return count <= moves.size() && std::equal(engineSyncedMoveList_.begin(), engineSyncedMoveList_.end(),
                                               moves.begin(), sameMove);
}

bool GameController::engineHoldsGame() const
{
    return engineHoldsPrefix() && engineSyncedMoveList_.size() == game_->moves().size();
}

QCoro::Task<void> GameController::resyncEngineRaw(const EngineGuard& held)
{
    if (!engineReady())
        co_return;
    const std::shared_ptr<GoEngine> engine = engine_;
    const std::shared_ptr<GoGame> game = game_;
    const std::vector<Move> moves = game->history();
    const int epoch = game->positionEpoch();
    // Unknown until the last move is in: a failure half-way leaves a full resend to do.
    invalidateEngineSync();
    // Whatever review position the engine stood at is gone too.
    engineReviewPos_ = -1;
    const bool sent = co_await sendFromStart(engine, game, moves, int(moves.size()), held);
    if (sent)
        noteEngineHolds(game, moves, epoch);
}

QCoro::Task<bool> GameController::sendFromStart(std::shared_ptr<GoEngine> engine, std::shared_ptr<const GoGame> start,
                                                std::vector<Move> line, int n, const EngineGuard&)
{
    const AliveToken alive = aliveToken();
    // Read before the first await, together with the line.
    const std::vector<SetupStone> setup = start->setupStones();
    const Stone firstMover = line.empty() ? start->toPlay() : line.front().stone;
    n = std::clamp(n, 0, int(line.size()));
    co_await engine->newGame(start->size(), start->komi());
    if (!alive())
        co_return false;
    if (!setup.empty()) {
        co_await engine->setPosition(setup, firstMover);
        if (!alive())
            co_return false;
    }
    for (int i = 0; i < n; ++i) {
        co_await engine->playMove(line[size_t(i)].stone, line[size_t(i)].point);
        if (!alive())
            co_return false;
    }
    co_return true;
}

QCoro::Task<void> GameController::catchEngineUp(const EngineGuard& held)
{
    if (!engineHoldsPrefix()) {
        co_await resyncEngineRaw(held);
        co_return;
    }
    const AliveToken alive = aliveToken();
    const std::shared_ptr<GoEngine> engine = engine_;
    const std::shared_ptr<GoGame> game = game_;
    const std::vector<Move> moves = game->history();
    const int epoch = game->positionEpoch();
    const size_t from = engineSyncedMoveList_.size();
    invalidateEngineSync();
    for (size_t i = from; i < moves.size(); ++i) {
        co_await engine->playMove(moves[i].stone, moves[i].point);
        if (!alive())
            co_return;
    }
    noteEngineHolds(game, moves, epoch);
}

QCoro::Task<bool> GameController::ensureEngineSynced(const EngineGuard& held)
{
    const AliveToken alive = aliveToken();
    co_await preemptBackground();
    if (!alive())
        co_return false;
    if (!engineReady()) {
        const bool started = co_await ensureEngine(false);
        if (!alive() || !started)
            co_return false;
    }
    // Only the moves the engine lacks when it holds a beginning of the game (a background
    // job called off leaves it there), else the whole game.
    if (!engineHoldsGame())
        co_await catchEngineUp(held);
    co_return alive();
}

QCoro::Task<void> GameController::resyncEngine()
{
    // A foreground job like any other (an undo, a set-up, a mode switch bring the engine to
    // the game through it): no background job begins while it waits or runs. After a
    // dispose the engine's end is no failure of anybody's.
    auto resend = [this](const EngineGuard& held) { return resyncEngineRaw(held); };
    co_await withEngine(std::move(resend));
}

// ---- The AI's turn ----

void GameController::recordMove(Stone mover, Point point, int captured)
{
    lastMove_ = point;
    (mover == Stone::black ? blackCaptures_ : whiteCaptures_) += captured;
    positionEval_.reset();
    suggestions_ = makeList<MoveSuggestion>();
    if (mode_ == GameMode::freePlay && engineReady()) {
        enqueueBackground(int(game_->moves().size()));
    } else if (mode_ == GameMode::freePlay && backgroundEnabled_ && engine_ && !engineStartFuture_) {
        // An engine that died and was not started again by itself (it died again soon after
        // its restart): the user's next move is the next try, as against the AI, where the
        // move asks the engine for its answer. The start queues every unsearched move.
        fireAndForget(startForBackground(), QStringLiteral("后台分析启动引擎 "));
    }
    pinnedSuggestions_ = makeList<PinnedSuggestion>();
    pinnedKey_.reset();
    if (onStone_)
        onStone_();
    persistResume();
}

bool GameController::turnIsCurrent(int turn, const std::shared_ptr<GoGame>& game) const
{
    return aiTurn_ == turn && game_ == game && mode_ == GameMode::vsAI && !isOver();
}

void GameController::abandonAiTurn()
{
    ++aiTurn_;
    aiThinking_ = false;
    heldTaps_.clear();
}

bool GameController::holdTap(std::optional<Point> point)
{
    if (!aiThinking_ || mode_ != GameMode::vsAI || isOver() || !isHumanTurn() || !boardTakesMoves())
        return false;
    heldTaps_.push_back({game_, point});
    return true;
}

void GameController::playHeldTaps()
{
    // Each is taken as if it came now: the first may start the AI's turn again, and a later
    // one then finds the AI to move, as a tap at that moment would.
    for (const HeldTap& tap : std::exchange(heldTaps_, {})) {
        if (disposed_ || tap.game != game_)
            return;
        if (tap.point)
            fireAndForget(tapPoint(*tap.point), QStringLiteral("落子"));
        else
            fireAndForget(commitPending(), QStringLiteral("确认落子"));
    }
}

QCoro::Task<void> GameController::aiTurn()
{
    if (disposed_ || mode_ != GameMode::vsAI || isOver() || aiThinking_)
        co_return;
    const AliveToken alive = aliveToken();
    const std::shared_ptr<GoGame> game = game_;
    const int turn = ++aiTurn_;
    aiLeftToMove_.reset();
    aiThinking_ = true;
    notify();
    co_await preemptBackground();
    if (!alive())
        co_return;
    {
        const EngineGuard guard = co_await engineLock_.acquire();
        if (!alive())
            co_return;
        bool restarted = false;
        while (turnIsCurrent(turn, game)) {
            const std::exception_ptr failure = (co_await endOf(aiTurnOnce(game, turn, guard))).failure;
            if (!alive())
                co_return;
            if (!failure)
                break;
            if (!turnIsCurrent(turn, game)) {
                // Nobody waits for this move any more; the next engine user starts afresh.
                invalidateEngineSync();
                break;
            }
            const bool again = co_await retryAfterFailure(failure, restarted, guard);
            if (!alive())
                co_return;
            if (!again)
                break;
        }
    }
    if (aiTurn_ == turn)
        aiThinking_ = false;
    if (aiTurn_ == turn && game_ == game && !isOver() && !isHumanTurn() && errorText_)
        aiLeftToMove_ = replacementTicket();
    notify();
    if (game_ == game && !isOver()) {
        const int n = int(game->moves().size());
        if (n >= 2)
            enqueueBackground(n - 1);
        enqueueBackground(n);
    }
    kickBackground();
    if (!aiThinking_)
        playHeldTaps();
}

QCoro::Task<void> GameController::aiTurnOnce(std::shared_ptr<GoGame> game, int turn, const EngineGuard& held)
{
    const AliveToken alive = aliveToken();
    if (engineReady()) {
        co_await catchEngineUp(held);
    } else {
        const bool started = co_await ensureEngine(false);
        if (!alive() || !started)
            co_return;  // the start has set errorText
        co_await resyncEngineRaw(held);
    }
    if (!alive())
        co_return;
    co_await warmLiveReview(held);
    if (!alive() || !turnIsCurrent(turn, game))
        co_return;

    const std::shared_ptr<GoEngine> engine = engine_;
    if (!engine)
        throw GoEngineException(QStringLiteral("引擎未启动"));
    const std::vector<Move> asked = game->history();
    const int epoch = game->positionEpoch();
    const Stone mover = game->toPlay();
    QElapsedTimer watch;
    watch.start();
    const EngineMove reply = co_await engine->genMove(mover);
    if (!alive())
        co_return;
    reportPerf(QStringLiteral("move"), engine->moveVisits().value_or(40), watch);

    // Only the position the move was asked for may take it.
    if (!turnIsCurrent(turn, game) || game->positionEpoch() != epoch || !sameMoves(game->moves(), asked)) {
        co_await dropReply(held);
        co_return;
    }
    if (reply.resign) {
        resignedSide_ = mover;
        persistResume();
    } else if (!reply.point) {
        game->pass();
        lastMove_.reset();
        if (game->consecutivePasses() < 2)
            aiPassedNotice_ = true;
        persistResume();
    } else {
        const MoveResult played = game->playMove(reply.point->x, reply.point->y);
        if (!played.ok) {
            errorText_ = QStringLiteral("AI 走子失败：引擎给出的 %1 不合规则（%2）")
                             .arg(toVertex(*reply.point, game->size()), played.message.value_or(QString()));
            co_await dropReply(held);
            co_return;
        }
        recordMove(mover, *reply.point, int(played.captured.size()));
    }
    // The engine played its own move during genmove.
    noteEngineHolds(game, game->history(), epoch);
    notify();
    co_await warmLiveReview(held);
}

QCoro::Task<bool> GameController::retryAfterFailure(std::exception_ptr failure, bool& restarted,
                                                    const EngineGuard& held)
{
    const AliveToken alive = aliveToken();
    if (!restarted && isEngineDead(failure)) {
        errorText_.reset();
        engineRestarting_ = true;
        notify();
        const bool back = co_await restartEngineAfterCrash(held);
        if (!alive())
            co_return false;
        engineRestarting_ = false;
        notify();
        restarted = true;
        if (back)
            co_return true;
        if (!errorText_)
            errorText_ = kRestartFailed;
    } else if (isEngineDead(failure)) {
        errorText_ = kDiedTwice;
    } else {
        errorText_ = QStringLiteral("AI 走子失败：") + failureText(failure);
    }
    invalidateEngineSync();
    co_return false;
}

QCoro::Task<void> GameController::dropReply(const EngineGuard& held)
{
    const AliveToken alive = aliveToken();
    invalidateEngineSync();
    const std::exception_ptr failure = (co_await endOf(resyncEngineRaw(held))).failure;
    if (failure && alive())
        qDebug().noquote() << QStringLiteral("丢弃 AI 着法后重发棋局失败（已忽略）：") + failureText(failure);
}

QCoro::Task<bool> GameController::restartEngineAfterCrash(const EngineGuard& held)
{
    const AliveToken alive = aliveToken();
    bool started = false;
    if (engine_ && (engine_->hasLostProcess() || engineReady())) {
        // The lost process is on its way back or back already (it started again as it
        // died); the living one kept its position, and the lost one gets it back: only what
        // the engine lacks of the game is sent.
        const bool back = co_await reviveEngine();
        if (!alive() || !back)
            co_return false;
        const std::exception_ptr failure = (co_await endOf(catchEngineUp(held))).failure;
        if (!alive())
            co_return false;
        if (failure)
            qDebug().noquote() << QStringLiteral("进程重启后补发棋局失败：") + failureText(failure);
        co_return !failure;
    }
    if (engineStartFuture_) {
        // A start is already under way (another caller found the engine stopped): it
        // makes the fresh engine, and a second one must not run beside it.
        const SharedFuture<bool> start = *engineStartFuture_;
        started = co_await start;
    } else {
        invalidateEngineSync();
        engineReviewPos_ = -1;
        // The start stops the dead engine first.
        started = co_await runSharedStart();
    }
    if (!alive() || !started)
        co_return false;
    const std::exception_ptr failure = (co_await endOf(resyncEngineRaw(held))).failure;
    if (!alive())
        co_return false;
    if (failure) {
        qDebug().noquote() << QStringLiteral("崩溃重启后重放失败：") + failureText(failure);
        co_return false;
    }
    co_return true;
}

bool GameController::isEngineDead(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const GoEngineException& e) {
        // "引擎未启动": the process was already gone when the command was sent.
        return e.message().contains(QStringLiteral("进程已退出")) || e.message() == QStringLiteral("引擎未启动");
    } catch (...) {
        return false;
    }
}

QString GameController::failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const GoEngineException& e) {
        return e.text();
    } catch (const std::exception& e) {
        return kavarin::errorText(e);
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

// ---- Human moves ----

QCoro::Task<void> GameController::tapPoint(Point point)
{
    if (disposed_ || holdTap(point))
        co_return;
    if (confirmMove_) {
        if (isOver() || aiThinking_ || !isHumanTurn() || !boardTakesMoves())
            co_return;
        if (pendingPoint_ == point) {
            co_await commitPending();
            co_return;
        }
        pendingPoint_ = point;
        toastText_.reset();
        notify();
        co_return;
    }
    // Cleared without a notification: a refusal repeated by this tap reaches the
    // listeners only as the same text again, and the screen shows a toast only for a
    // new text.
    toastText_.reset();
    co_await humanPlay(point);
}

QCoro::Task<void> GameController::commitPending()
{
    if (disposed_ || !pendingPoint_ || holdTap(std::nullopt))
        co_return;
    const AliveToken alive = aliveToken();
    const Point point = *std::exchange(pendingPoint_, std::nullopt);
    const bool played = co_await humanPlay(point);
    if (!played && alive())
        notify();  // the pending mark goes
}

QCoro::Task<bool> GameController::humanPlay(Point point)
{
    // A board being set up or a review board is not the game's, and a whole-game analysis
    // goes through the moves as they were when it began: a move now would join a game that
    // is not on the board (and be saved with it).
    if (disposed_ || isOver() || aiThinking_ || !boardTakesMoves())
        co_return false;
    if (analysing_) {
        toastText_ = kBusyAnalysing;
        notify();
        co_return false;
    }
    if (mode_ == GameMode::vsAI && game_->toPlay() != humanColor_) {
        // The AI's turn failed (no engine, say) and nothing else will run it: a tap runs
        // it again, so the reason shows anew and an engine installed meanwhile is found.
        if (!isOver())
            co_await aiTurn();
        co_return false;
    }
    const Stone mover = game_->toPlay();
    const MoveResult result = game_->playMove(point.x, point.y);
    if (!result.ok) {
        toastText_ = result.message.value_or(QString());
        notify();
        co_return false;
    }
    recordMove(mover, point, int(result.captured.size()));
    notify();
    if (mode_ == GameMode::vsAI && !isOver())
        co_await aiTurn();
    co_return true;
}

QCoro::Task<void> GameController::pass()
{
    if (disposed_ || isOver() || !boardTakesMoves() || passMayEndTrial() || (mode_ == GameMode::vsAI && !isHumanTurn()))
        co_return;
    game_->pass();
    lastMove_.reset();
    positionEval_.reset();
    suggestions_ = makeList<MoveSuggestion>();
    persistResume();
    notify();
    if (mode_ == GameMode::vsAI && !isOver())
        co_await aiTurn();
}

QCoro::Task<void> GameController::undo()
{
    if (disposed_ || !canUndo())
        co_return;
    if (trialActive_) {
        // Only the trial's own moves go back.
        co_await trialUndo();
        co_return;
    }
    const AliveToken alive = aliveToken();
    // The move asked back is one of the game on the board now, not of a game that came
    // meanwhile (another user's, say).
    const quint64 ticket = replacementTicket();
    co_await preemptBackground();
    if (!alive() || overtaken(ticket) || !canUndo() || trialActive_)
        co_return;
    game_->undo();
    // In vsAI back to the human's turn: the AI's reply and the human's move, or only the
    // human's move when the AI's turn had failed.
    if (mode_ == GameMode::vsAI) {
        while (game_->toPlay() != humanColor_ && game_->canUndo())
            game_->undo();
    }
    lastMove_.reset();
    positionEval_.reset();
    // A count (or a judgement) belongs to the position it counted: the game it ended is
    // open again, and its next ending is counted anew.
    judgeEval_.reset();
    suggestions_ = makeList<MoveSuggestion>();
    recomputeCaptured();
    persistResume();
    notify();
    if (mode_ != GameMode::vsAI)
        co_return;
    if (engineReady()) {
        co_await resyncEngine();
        if (!alive() || overtaken(ticket))
            co_return;
    }
    // Only the AI's first move was taken back: it moves again rather than leave the game
    // waiting for nobody.
    if (!isHumanTurn() && !isOver())
        co_await aiTurn();
}

void GameController::resign()
{
    // The game resigned is the one on the board, without moves that were only tried.
    if (disposed_ || isOver() || !boardTakesMoves() || trialActive_)
        return;
    resignedSide_ = mode_ == GameMode::vsAI ? humanColor_ : game_->toPlay();
    pendingPoint_.reset();
    positionEval_.reset();
    // A finished game is no longer one to resume.
    persistResume();
    notify();
}

// ---- The end ----

void GameController::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    variationTimer_.reset();
    engineStartingTimer_.stop();
    engineSlowTimer_.stop();
    if (const std::shared_ptr<GoEngine> engine = std::exchange(engine_, nullptr))
        fireAndForget(stopQuietly(engine), QStringLiteral("GameController 停止引擎 "));
    // Waiters for the lock resume, find the controller gone and end.
    engineLock_.abandon();
    disconnect(this, &GameController::changed, nullptr, nullptr);
}

}  // namespace kavarin
