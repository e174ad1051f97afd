#include "engine/local_katago_engine.h"

#include "core/sgf.h"
#include "engine/katago_output.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace kavarin {

namespace {

QString colourWord(Stone stone)
{
    return stone == Stone::black ? QStringLiteral("black") : QStringLiteral("white");
}

GoEngineException engineGone()
{
    return GoEngineException(QStringLiteral("引擎未启动"));
}

// The words the controller reads as a process that died ("进程已退出").
GoEngineException processLost(bool restartFailed = false)
{
    return GoEngineException(restartFailed ? QStringLiteral("AI 引擎进程已退出，重新启动也没成功")
                                           : QStringLiteral("AI 引擎进程已退出，正在重新启动"));
}

// Waits for both, then passes on the first failure.
template <typename A, typename B>
QCoro::Task<void> bothOf(QCoro::Task<A> first, QCoro::Task<B> second)
{
    std::exception_ptr failure;
    try {
        co_await std::move(first);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await std::move(second);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The analysis process's visit limit between the deeper searches.
constexpr int kNormalAnalysisVisits = 50;

qint64 steadyMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

LocalKataGoEngine::LocalKataGoEngine(QString analysisConfig, QString playConfig, QString humanModel, QString executable,
                                     QString model, EngineSite site, EngineTimings timings)
    : executable_(std::move(executable)),
      model_(std::move(model)),
      humanModel_(std::move(humanModel)),
      playConfig_(std::move(playConfig)),
      analysisConfig_(std::move(analysisConfig)),
      site_(std::move(site)),
      timings_(std::move(timings)),
      play_(std::make_unique<detail::KataGoProcess>(QFileInfo(playConfig_).path() + QStringLiteral("/gtp_play.log"),
                                                    timings_.analysis)),
      analysis_(std::make_unique<detail::KataGoProcess>(
          QFileInfo(playConfig_).path() + QStringLiteral("/gtp_analysis.log"), timings_.analysis))
{
    play_->setNiceness(site_.engineNiceness);
    analysis_->setNiceness(site_.engineNiceness);
    for (detail::KataGoProcess* process : {play_.get(), analysis_.get()}) {
        QObject::connect(process, &detail::KataGoProcess::exitedUnasked, process, [this, process] {
            // A process that dies while the engine starts fails the start instead.
            if (running_) {
                lostFlag(*process) = true;
                if (process == analysis_.get())
                    analysisSide_.known = false;
            }
            if (onProcessExit_)
                onProcessExit_();
        });
    }
}

LocalKataGoEngine::~LocalKataGoEngine() = default;

QCoro::Task<std::shared_ptr<LocalKataGoEngine>> LocalKataGoEngine::createDefault(EngineSite site, EngineTimings timings)
{
    const EngineFiles files = findUserEngine(site);
    co_return std::make_shared<LocalKataGoEngine>(files.analysisConfig, files.playConfig, files.humanModel,
                                                  files.executable, files.model, std::move(site), std::move(timings));
}

EngineStatus LocalKataGoEngine::status() const
{
    // A lost process is not the engine's failure: the engine serves on while it comes back.
    const EngineStatus play = playLost_ ? EngineStatus::ready : play_->status();
    const EngineStatus analysis = analysisLost_ ? EngineStatus::ready : analysis_->status();
    if (play == EngineStatus::error || analysis == EngineStatus::error)
        return EngineStatus::error;
    if (thinking_)
        return EngineStatus::thinking;
    if (play == EngineStatus::ready && analysis == EngineStatus::ready)
        return EngineStatus::ready;
    if (play == EngineStatus::starting || analysis == EngineStatus::starting)
        return EngineStatus::starting;
    return EngineStatus::stopped;
}

QCoro::Task<void> LocalKataGoEngine::start()
{
    const EngineStatus now = status();
    if (now == EngineStatus::ready || now == EngineStatus::starting || now == EngineStatus::thinking)
        co_return;  // up already, or on its way
    if (!QFileInfo(executable_).isFile())
        throw GoEngineException(QStringLiteral("找不到 AI 引擎：") + executable_);
    std::vector<MissingNetwork> missing;
    if (!QFileInfo(model_).isFile())
        missing.push_back({EngineNetwork::normal, model_});
    if (!QFileInfo(humanModel_).isFile())
        missing.push_back({EngineNetwork::human, humanModel_});
    if (!missing.empty())
        throw GoEngineException(missingNetworksText(missing));
    ensurePlayConfig(playConfig_, site_);
    writeAnalysisConfig(analysisConfig_, site_);

    const std::weak_ptr<int> alive = alive_;
    running_ = false;
    playLost_ = false;
    analysisLost_ = false;
    playArguments_ = {QStringLiteral("gtp"), QStringLiteral("-model"), model_, QStringLiteral("-human-model"),
                      humanModel_, QStringLiteral("-config"), playConfig_};
    analysisArguments_ = {QStringLiteral("gtp"), QStringLiteral("-model"), model_, QStringLiteral("-config"),
                          analysisConfig_};
    const QStringList playArguments = playArguments_;
    const QStringList analysisArguments = analysisArguments_;
    const QString marker = homeDataDirOf(playConfig_) + QStringLiteral("/.engine_ready");
    std::exception_ptr failure;
    if (QFileInfo::exists(marker)) {
        try {
            QCoro::Task<void> playStart = play_->start(executable_, playArguments);
            QCoro::Task<void> analysisStart = analysis_->start(executable_, analysisArguments);
            co_await bothOf(std::move(playStart), std::move(analysisStart));
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        // The first start on a machine runs one process after the other, so that the two
        // never prepare the same engine home at once (a GPU backend tunes itself there).
        co_await play_->start(executable_, playArguments);
        if (alive.expired())
            throw engineGone();
        try {
            co_await analysis_->start(executable_, analysisArguments);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure && !alive.expired()) {
            QDir().mkpath(QFileInfo(marker).path());
            QFile markerFile(marker);
            // Without the marker the next start is one after the other again; nothing worse.
            (void)markerFile.open(QIODevice::WriteOnly);
        }
    }
    if (alive.expired())
        throw engineGone();
    if (failure) {
        // A lone process is of no use, and KataGo holds a lot of memory.
        co_await stop();
        std::rethrow_exception(failure);
    }

    // Fresh processes: an empty board with black to move and no moves.
    game_ = GameSide{};
    analysisSide_ = KataGoSide{};
    positionLog_.clear();
    running_ = true;
    moveVisits_ = 8;
    lastMoveMs_.reset();
    try {
        co_await play_->send(QStringLiteral("kata-set-param maxVisits 8"));
    } catch (const GoEngineException&) {
        if (!alive.expired())
            moveVisits_.reset();
    }
    if (alive.expired())
        throw engineGone();
    co_await applyRank();
}

QCoro::Task<void> LocalKataGoEngine::stop()
{
    running_ = false;
    playLost_ = false;
    analysisLost_ = false;
    QCoro::Task<void> playStop = play_->stop();
    QCoro::Task<void> analysisStop = analysis_->stop();
    co_await bothOf(std::move(playStop), std::move(analysisStop));
}

QCoro::Task<void> LocalKataGoEngine::setRank(HumanRank rank)
{
    rank_ = std::move(rank);
    if (play_->status() == EngineStatus::ready)
        co_await applyRank();
}

QCoro::Task<void> LocalKataGoEngine::applyRank()
{
    // A lost play process takes the rank when it is back.
    if (play_->status() != EngineStatus::ready)
        co_return;
    const std::weak_ptr<int> alive = alive_;
    try {
        co_await play_->send(QStringLiteral("kata-set-param humanSLProfile ") + rank_.humanProfile);
    } catch (const GoEngineException& e) {
        if (!alive.expired())
            play_->noteStderr(QStringLiteral("设置段位失败(可忽略): ") + e.text());
    }
}

void LocalKataGoEngine::keepPosition(const QString& command)
{
    // A replay reads the log by index: while one runs, the log only grows.
    if (replaying_ == 0) {
        if (command == u"undo" && !positionLog_.empty() && positionLog_.back().startsWith(u"play ")) {
            positionLog_.pop_back();
            return;
        }
        if (command.startsWith(u"boardsize ")) {
            positionLog_.clear();
        } else if (command.startsWith(u"set_position ") || command == u"clear_board") {
            // Both start the board again: of what came before, the size and komi stand.
            std::erase_if(positionLog_, [](const QString& kept) {
                return !kept.startsWith(u"boardsize ") && !kept.startsWith(u"komi ");
            });
        }
    }
    positionLog_.push_back(command);
}

QCoro::Task<void> LocalKataGoEngine::sendPosition(detail::KataGoProcess& process, QString command)
{
    if (isLost(process))
        co_return;
    const std::weak_ptr<int> alive = alive_;
    try {
        (void)co_await process.send(std::move(command));
    } catch (...) {
        if (alive.expired())
            throw;
        // Died under the command: its return plays the kept position into it.
        if (isLost(process))
            co_return;
        analysisSide_.known = false;
        throw;
    }
}

QCoro::Task<void> LocalKataGoEngine::sendToBoth(QString command)
{
    keepPosition(command);
    QCoro::Task<void> toPlay = sendPosition(*play_, command);
    QCoro::Task<void> toAnalysis = sendPosition(*analysis_, command);
    co_await bothOf(std::move(toPlay), std::move(toAnalysis));
}

QCoro::Task<void> LocalKataGoEngine::awaitProcess(detail::KataGoProcess& process)
{
    if (!isLost(process))
        co_return;
    // A background job gives the lock back instead: the foreground must not wait behind it
    // for a start, and the job runs again once the process is back.
    if (!revive_.isRunning() || (inBackgroundJob_ && &process == analysis_.get()))
        throw processLost();
    const std::weak_ptr<int> alive = alive_;
    const bool back = co_await reviveLost();  // joins the running revive
    if (alive.expired())
        throw engineGone();
    if (!back || isLost(process))
        throw processLost(true);
}

QCoro::Task<bool> LocalKataGoEngine::reviveLost()
{
    if (!hasLostProcess())
        co_return status() == EngineStatus::ready || status() == EngineStatus::thinking;
    std::function<QCoro::Task<bool>()> run = [this] { return reviveRun(); };
    QCoro::Task<bool> joined = revive_.join(std::move(run));
    co_return co_await std::move(joined);
}

QCoro::Task<bool> LocalKataGoEngine::reviveRun()
{
    const std::weak_ptr<int> alive = alive_;
    std::exception_ptr failure;
    // The other process may die while the first comes back: this run brings it back too,
    // each process once.
    bool playTried = false;
    bool analysisTried = false;
    try {
        for (;;) {
            const bool play = playLost_ && !playTried;
            const bool analysis = analysisLost_ && !analysisTried;
            playTried |= play;
            analysisTried |= analysis;
            if (play && analysis) {
                QCoro::Task<void> playBack = reviveOne(*play_);
                QCoro::Task<void> analysisBack = reviveOne(*analysis_);
                co_await bothOf(std::move(playBack), std::move(analysisBack));
            } else if (play || analysis) {
                co_await reviveOne(play ? *play_ : *analysis_);
            } else {
                break;
            }
            if (alive.expired())
                co_return false;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return false;
    if (failure || hasLostProcess()) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const GoEngineException& e) {
            play_->noteStderr(QStringLiteral("进程重启失败：") + e.text());
        } catch (...) {
        }
        // Half an engine is of no use, and KataGo holds a lot of memory.
        co_await stop();
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> LocalKataGoEngine::reviveOne(detail::KataGoProcess& process)
{
    const std::weak_ptr<int> alive = alive_;
    const bool play = &process == play_.get();
    co_await process.start(executable_, play ? playArguments_ : analysisArguments_);
    if (alive.expired())
        throw engineGone();
    if (!running_)
        throw engineGone();  // stopped meanwhile
    if (play) {
        if (moveVisits_) {
            try {
                co_await process.send(QStringLiteral("kata-set-param maxVisits %1").arg(*moveVisits_));
            } catch (const GoEngineException&) {
                if (alive.expired())
                    throw;
            }
        }
        if (alive.expired())
            throw engineGone();
        co_await applyRank();
        if (alive.expired())
            throw engineGone();
    }
    // The log may grow while the replay runs: what comes meanwhile is played in turn, and
    // the process is in step from the moment the last of it is answered.
    ++replaying_;
    std::exception_ptr failure;
    try {
        for (size_t i = 0; i < positionLog_.size(); ++i) {
            const QString command = positionLog_[i];
            try {
                (void)co_await process.send(command);
            } catch (const GoEngineException&) {
                if (alive.expired() || process.status() != EngineStatus::ready)
                    throw;
                // Refused as it was refused the first time: the position is as it was then.
            }
            if (alive.expired())
                throw engineGone();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        throw engineGone();
    --replaying_;
    if (failure)
        std::rethrow_exception(failure);
    lostFlag(process) = false;
    if (!play)
        analysisSide_.known = false;  // the replay's side to move; a search names the game's
}

QCoro::Task<void> LocalKataGoEngine::newGame(int size, double komi)
{
    const std::weak_ptr<int> alive = alive_;
    boardSize_ = size;
    game_ = GameSide{};
    analysisSide_ = KataGoSide{};
    const QStringList commands = {QStringLiteral("boardsize %1").arg(size),
                                  QStringLiteral("komi ") + komiText(normalizeKomi(komi)),
                                  QStringLiteral("clear_board")};
    for (const QString& command : commands)
        keepPosition(command);
    for (detail::KataGoProcess* process : {play_.get(), analysis_.get()}) {
        for (const QString& command : commands) {
            co_await sendPosition(*process, command);
            if (alive.expired())
                throw engineGone();
        }
    }
    co_await applyRank();
}

QCoro::Task<void> LocalKataGoEngine::setPosition(std::vector<SetupStone> stones, Stone toPlay)
{
    QStringList placed;
    for (const SetupStone& s : stones)
        placed.append(colourWord(s.stone) + u' ' + toVertex(s.point, boardSize_));
    // KataGo leaves black to move after any set-up; the game may have white to move.
    game_ = GameSide{toPlay};
    analysisSide_ = KataGoSide{};
    const QString command =
        stones.empty() ? QStringLiteral("clear_board") : QStringLiteral("set_position ") + placed.join(u' ');
    co_await sendToBoth(command);
}

QCoro::Task<void> LocalKataGoEngine::playMove(Stone stone, std::optional<Point> point)
{
    const std::weak_ptr<int> alive = alive_;
    const QString where = point ? toVertex(*point, boardSize_) : QStringLiteral("pass");
    co_await sendToBoth(QStringLiteral("play ") + colourWord(stone) + u' ' + where);
    if (alive.expired())
        throw engineGone();
    game_.played(stone);
    analysisSide_.played(stone);
}

QCoro::Task<void> LocalKataGoEngine::undo(int count)
{
    const std::weak_ptr<int> alive = alive_;
    for (int i = 0; i < count; ++i) {
        co_await sendToBoth(QStringLiteral("undo"));
        if (alive.expired())
            throw engineGone();
        game_.undone();
        analysisSide_.undone();
    }
}

QCoro::Task<void> LocalKataGoEngine::adaptMoveVisits()
{
    const std::optional<int> current = moveVisits_;
    const std::optional<qint64> last = std::exchange(lastMoveMs_, std::nullopt);
    if (!current || !last)
        co_return;  // the first move after a start keeps the starting limit
    const std::optional<int> next = nextMoveVisits(*current, *last, !visitsRetuned_);
    visitsRetuned_ = true;
    if (!next || *next == *current)
        co_return;
    const std::weak_ptr<int> alive = alive_;
    try {
        if (playLost_)
            co_return;  // the process that comes back takes the current limit
        co_await play_->send(QStringLiteral("kata-set-param maxVisits %1").arg(*next));
        if (!alive.expired())
            moveVisits_ = next;
    } catch (const GoEngineException&) {
        // The old limit stays; the next move tries again.
    }
}

QCoro::Task<EngineMove> LocalKataGoEngine::genMove(Stone stone)
{
    const std::weak_ptr<int> alive = alive_;
    co_await awaitProcess(*play_);
    if (alive.expired())
        throw engineGone();
    co_await adaptMoveVisits();
    if (alive.expired())
        throw engineGone();
    thinking_ = true;
    const qint64 started = nowMs();
    const QString colour = colourWord(stone);
    EngineMove move;
    std::exception_ptr failure;
    try {
        // A process lost since the wait above: a command now would reach its successor before
        // the position does.
        if (playLost_)
            throw processLost();
        const QString reply = (co_await play_->send(QStringLiteral("genmove ") + colour)).trimmed();
        if (alive.expired())
            throw engineGone();
        if (reply.compare(u"resign", Qt::CaseInsensitive) == 0) {
            move = EngineMove::resignation();
        } else {
            const bool pass = reply.compare(u"pass", Qt::CaseInsensitive) == 0;
            if (!pass)
                move.point = parseVertex(reply, boardSize_);
            // The play process has played its move; the analysis process hears of it. An
            // analysis process that died meanwhile does not undo the answer: its return
            // plays the kept position into it.
            const QString move = QStringLiteral("play ") + colour + u' ' + (pass ? QStringLiteral("pass") : reply);
            keepPosition(move);
            co_await sendPosition(*analysis_, move);
            if (alive.expired())
                throw engineGone();
            game_.played(stone);
            analysisSide_.played(stone);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.expired()) {
        thinking_ = false;
        const qint64 elapsed = nowMs() - started;
        lastMoveMs_ = elapsed >= 1 ? std::optional<qint64>(elapsed) : std::nullopt;
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return move;
}

QCoro::Task<void> LocalKataGoEngine::setAnalysisVisits(int visits)
{
    if (analysisLost_)
        co_return;
    try {
        co_await analysis_->send(QStringLiteral("kata-set-param maxVisits %1").arg(visits));
    } catch (const GoEngineException&) {
        // The limit only shapes the search; the search's time budget bounds it anyway.
    }
}

QCoro::Task<std::optional<QString>> LocalKataGoEngine::search(Stone side, QString command, int budgetMs)
{
    // Lost during the operation: its successor must get the position before any search.
    if (analysisLost_)
        throw processLost();
    const std::weak_ptr<int> alive = alive_;
    const detail::KataGoProcess::AnalysisRun run = co_await analysis_->analyze(std::move(command), budgetMs);
    if (alive.expired())
        co_return std::nullopt;
    // KataGo takes the side named as its side to move, and keeps its move list.
    if (run.taken)
        analysisSide_.named(side);
    co_return run.lastInfo;
}

QCoro::Task<std::optional<BoardEval>> LocalKataGoEngine::evaluate(EvaluateOptions options)
{
    const std::weak_ptr<int> alive = alive_;
    co_await awaitProcess(*analysis_);
    if (alive.expired() || analysis_->status() != EngineStatus::ready)
        co_return std::nullopt;
    if (options.withOwnership)
        co_return co_await deepEvaluation();
    co_return co_await quickEvaluation();
}

QCoro::Task<std::optional<BoardEval>> LocalKataGoEngine::quickEvaluation()
{
    const std::weak_ptr<int> alive = alive_;
    const Stone toPlay = game_.now();
    if (!analysisSide_.is(toPlay)) {
        // The network evaluation judges KataGo's side to move, which may not be the game's
        // (a set-up, or undo back to it, leaves black to move); a short search that names
        // the game's side judges that side and puts KataGo's right.
        const std::optional<QString> line =
            co_await search(toPlay, QStringLiteral("kata-analyze %1 interval 20").arg(colourWord(toPlay)), 0);
        if (alive.expired() || !line)
            co_return std::nullopt;
        co_return parseAnalysisLine(*line, boardSize_);
    }
    if (analysisLost_)
        throw processLost();
    const QString reply = co_await analysis_->send(QStringLiteral("kata-raw-nn 0"));
    if (alive.expired())
        co_return std::nullopt;
    co_return parseRawNnReply(reply, boardSize_);
}

QCoro::Task<std::optional<QString>> LocalKataGoEngine::searchAtVisits(int visits, Stone side, QString command,
                                                                    int budgetMs)
{
    // Called off: not a command more, so that whoever called the searches off comes next.
    // The limits shape nothing then (each search sets its own first).
    if (analysis_->cancelled())
        co_return std::nullopt;
    const std::weak_ptr<int> alive = alive_;
    co_await setAnalysisVisits(visits);
    if (alive.expired())
        co_return std::nullopt;
    const std::optional<QString> line = co_await search(side, std::move(command), budgetMs);
    if (alive.expired())
        co_return std::nullopt;
    if (analysis_->cancelled())
        co_return line;
    co_await setAnalysisVisits(kNormalAnalysisVisits);
    if (alive.expired())
        co_return std::nullopt;
    co_return line;
}

QCoro::Task<std::optional<QString>> LocalKataGoEngine::searchFor(Stone side, QString command, AnalyzeOptions options)
{
    if (options.thorough)
        return searchAtVisits(6000, side, std::move(command), timings_.thoroughBudgetMs);
    return searchAtVisits(1500, side, std::move(command), timings_.analyzeBudgetMs);
}

QCoro::Task<std::optional<BoardEval>> LocalKataGoEngine::deepEvaluation()
{
    const std::weak_ptr<int> alive = alive_;
    const Stone toPlay = game_.now();
    const std::optional<QString> line =
        co_await searchAtVisits(600, toPlay,
                                QStringLiteral("kata-analyze %1 interval 20 ownership true").arg(colourWord(toPlay)),
                                timings_.evaluateBudgetMs);
    if (alive.expired() || !line)
        co_return std::nullopt;
    co_return parseAnalysisLine(*line, boardSize_);
}

QCoro::Task<std::optional<PositionAnalysis>> LocalKataGoEngine::analyzeDeep(int count, Stone side, AnalyzeOptions options)
{
    const std::weak_ptr<int> alive = alive_;
    co_await awaitProcess(*analysis_);
    if (alive.expired() || analysis_->status() != EngineStatus::ready)
        co_return std::nullopt;
    const QString command =
        QStringLiteral("kata-analyze %1 interval 20 maxmoves %2 ownership true movesOwnership true rootInfo true")
            .arg(colourWord(side))
            .arg(count + 2);
    const std::optional<QString> line = co_await searchFor(side, command, options);
    if (alive.expired() || !line)
        co_return std::nullopt;
    AnalysisReading reading = readAnalysisLine(*line, boardSize_);
    if (!reading.eval)
        co_return std::nullopt;
    co_return PositionAnalysis{std::move(*reading.eval),
                               bestByOrder(std::move(reading.candidates), options.everyListed ? -1 : count)};
}

QCoro::Task<std::vector<MoveSuggestion>> LocalKataGoEngine::suggestMoves(int count, Stone side, AnalyzeOptions options)
{
    const std::weak_ptr<int> alive = alive_;
    co_await awaitProcess(*analysis_);
    if (alive.expired() || analysis_->status() != EngineStatus::ready)
        co_return {};
    const QString command = QStringLiteral("kata-analyze %1 interval 20").arg(colourWord(side));
    const std::optional<QString> line = co_await searchFor(side, command, options);
    if (alive.expired() || !line)
        co_return {};
    co_return bestByOrder(readAnalysisLine(*line, boardSize_).candidates, options.everyListed ? -1 : count);
}

QCoro::Task<std::optional<double>> LocalKataGoEngine::finalScore()
{
    const std::weak_ptr<int> alive = alive_;
    try {
        co_await awaitProcess(*analysis_);
    } catch (const GoEngineException&) {
        co_return std::nullopt;  // the count never fails
    }
    if (alive.expired())
        co_return std::nullopt;
    const Stone toPlay = game_.now();
    if (analysis_->status() == EngineStatus::ready && !analysisSide_.is(toPlay)) {
        // KataGo counts with its own side to move; a short search puts it right first.
        try {
            (void)co_await search(toPlay, QStringLiteral("kata-analyze %1 interval 20").arg(colourWord(toPlay)), 0);
        } catch (const GoEngineException&) {
            co_return std::nullopt;  // the count never fails; the process is gone
        }
        if (alive.expired())
            co_return std::nullopt;
    }
    if (analysisLost_)
        co_return std::nullopt;
    try {
        co_return parseFinalScore(co_await analysis_->send(QStringLiteral("final_score")));
    } catch (const GoEngineException&) {
        co_return std::nullopt;
    }
}

void LocalKataGoEngine::cancelAnalysis()
{
    analysis_->setCancelled(true);
}

void LocalKataGoEngine::resumeAnalysis()
{
    analysis_->setCancelled(false);
}

QCoro::Task<bool> LocalKataGoEngine::lowPowerMode()
{
    co_return false;
}

QCoro::Task<void> LocalKataGoEngine::beginBackgroundJob()
{
    inBackgroundJob_ = true;
    co_return;
}

QCoro::Task<void> LocalKataGoEngine::endBackgroundJob()
{
    inBackgroundJob_ = false;
    co_return;
}

std::optional<EngineBackendInfo> LocalKataGoEngine::backendInfo() const
{
    return parseBackendBanner(play_->stderrTail());
}

qint64 LocalKataGoEngine::nowMs() const
{
    return timings_.clock ? timings_.clock() : steadyMs();
}

}  // namespace kavarin
