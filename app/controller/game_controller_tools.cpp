// The controller's results, judging, hints and coach tools: the result line and the
// record's result, the AI's judgement and the final count, the position judgement and the
// move suggestions of the tool buttons, the coach's silent analyses with the deep-analysis
// cache, and the suggestion marks and territory overlay.
//
// Every tool notes the position it asks about before it awaits the engine. An answer that
// comes back after the game moved on is not shown; a deep analysis is still kept, under the
// key of the position it was made for.
#include "controller/game_controller.h"

#include "common/fire_and_forget.h"

#include "coach/board_brief.h"
#include "coach/fact_format.h"
#include "controller/analysis_rules.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kavarin {

namespace {

// "黑棋胜 3.5 目" for a black lead of 3.5, "白棋胜 …" for a negative one, and a draw for a
// lead that shows as 0.0 (a whole-number komi makes an exact one possible).
QString marginText(double lead, bool judged)
{
    const QString judgedMark = judged ? QStringLiteral("（AI 判定）") : QString();
    const double blackLead = shownLead(lead);
    if (blackLead == 0)
        return QStringLiteral("和棋") + judgedMark;
    const Stone winner = blackLead > 0 ? Stone::black : Stone::white;
    return sideName(winner) + QStringLiteral("胜 ") + oneDecimal(std::abs(blackLead)) + QStringLiteral(" 目") +
           judgedMark;
}

// Black's lead in an area count of a board of `size` lines: black's area less white's and
// the komi, each area between none and the whole board.
bool possibleCount(double blackLead, int size, double komi)
{
    const double points = double(size) * size;
    return std::isfinite(blackLead) && blackLead >= -points - komi && blackLead <= points - komi;
}

// "B+3.5", "W+92.5", "0".
QString countText(double blackLead)
{
    if (blackLead == 0)
        return QStringLiteral("0");
    return (blackLead > 0 ? QStringLiteral("B+") : QStringLiteral("W+")) + oneDecimal(std::abs(blackLead));
}

QString circledOrder(int order)
{
    static const QString circled[] = {QStringLiteral("①"), QStringLiteral("②"), QStringLiteral("③"),
                                      QStringLiteral("④"), QStringLiteral("⑤")};
    return circled[std::clamp(order, 0, 4)];
}

}  // namespace

// ---- Results ----

double shownLead(double blackLead)
{
    const double rounded = std::round(blackLead * 10) / 10;
    return rounded == 0 ? 0.0 : rounded;  // no "-0"
}

QString GameController::resultText() const
{
    if (resignedSide_)
        return sideName(*resignedSide_) + QStringLiteral(" 认输，") + sideName(opposite(*resignedSide_)) +
               QStringLiteral(" 胜");
    if (!judgeEval_) {
        const ScoreResult s = score();
        return marginText(s.black - (s.white + s.komi), false);
    }
    return marginText(judgeEval_->scoreLead, true);
}

ScoreResult GameController::score() const
{
    return game_->score();
}

std::optional<QString> GameController::reviewResultText() const
{
    if (importedRecord_)
        return prettyResult(recordResult_);
    if (isOver())
        return resultText();
    return std::nullopt;
}

std::optional<QString> GameController::prettyResult(const std::optional<QString>& result)
{
    if (!result)
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^([BW])\\+(.+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(*result);
    if (!match.hasMatch())
        return result;
    const QString winner =
        sideName(match.captured(1).compare(u"B", Qt::CaseInsensitive) == 0 ? Stone::black : Stone::white);
    const QString rest = match.captured(2).trimmed();
    if (rest.startsWith(u'R', Qt::CaseInsensitive))
        return winner + QStringLiteral("中盘胜");
    bool isNumber = false;
    const double margin = rest.toDouble(&isNumber);
    // Qt reads "inf" and "nan" as numbers; a record's margin is never one.
    if (isNumber && std::isfinite(margin))
        return winner + QStringLiteral("胜 ") + oneDecimal(margin) + QStringLiteral(" 目");
    return result;
}

void GameController::recomputeCaptured()
{
    blackCaptures_ = 0;
    whiteCaptures_ = 0;
    for (const Move& move : game_->moves())
        (move.stone == Stone::black ? blackCaptures_ : whiteCaptures_) += int(move.captured.size());
}

// ---- The position a tool asks about ----

GameController::AskedPosition GameController::askedPosition() const
{
    return {game_, game_->positionEpoch(), game_->history(), boardKey(), game_->toPlay()};
}

bool GameController::stillAt(const AskedPosition& asked) const
{
    return !disposed_ && game_ == asked.game && game_->positionEpoch() == asked.epoch && boardKey() == asked.key &&
           game_->moves() == asked.moves;
}

QCoro::Task<bool> GameController::syncedAt(const AskedPosition& asked, const EngineGuard& held)
{
    const bool synced = co_await ensureEngineSynced(held);
    co_return synced && stillAt(asked);
}

QCoro::Task<std::optional<QString>> GameController::runTool(bool& busy, QString failurePrefix, ToolAction action)
{
    const AliveToken alive = aliveToken();
    // The engine could not be started for this run: the reason is in errorText_.
    bool noEngine = false;
    // Made outside the co_await (GCC 12 and capturing lambdas there).
    const auto job = [this, &alive, &action, &noEngine](const EngineGuard& held) -> QCoro::Task<void> {
        // The position as it stands once the engine is the tool's.
        const AskedPosition asked = askedPosition();
        const bool synced = co_await syncedAt(asked, held);
        // A controller disposed meanwhile (the window closed under the tool) is not asked again.
        if (!alive())
            co_return;
        if (synced)
            co_await action(asked);
        else if (!engineReady())
            noEngine = true;
    };
    std::exception_ptr failure;
    try {
        co_await withEngine(job);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive())
        co_return std::nullopt;
    std::optional<QString> error;
    if (failure) {
        error = failurePrefix + failureText(failure);
        errorText_ = error;
        // Nothing else would start a dead engine before the next tap, and background work
        // waits for a ready one.
        if (backgroundEnabled_ && isEngineDead(failure) && (!engineReady() || engine_->hasLostProcess()))
            fireAndForget(startAgainAfterCrash(), QStringLiteral("引擎崩溃后重启 "));
    } else if (noEngine && errorText_) {
        // Why this run made nothing, as the banner tells it.
        error = errorText_;
    }
    // While a flag stands, human moves or background analysis wait.
    busy = false;
    notify();
    co_return error;
}

QCoro::Task<void> GameController::startAgainAfterCrash()
{
    const AliveToken alive = aliveToken();
    // The start clears the banner's text at once; the failure it told of still stands.
    const std::optional<QString> told = errorText_;
    QCoro::Task<bool> start = ensureEngine(true);
    if (!errorText_)
        errorText_ = told;
    const bool started = co_await std::move(start);
    if (!alive() || !started)
        co_return;
    notify();
    kickBackground();
}

// ---- The AI's judgement ----

QCoro::Task<void> GameController::requestJudge()
{
    // A judgement may end the game: only of the game on the board, without tried moves.
    if (disposed_ || isOver() || analysing_ || !boardTakesMoves() || trialActive_)
        co_return;
    analysing_ = true;
    notify();
    co_await runTool(analysing_, QStringLiteral("判定失败："), [this](const AskedPosition& asked) -> QCoro::Task<void> {
        const AliveToken alive = aliveToken();
        QElapsedTimer watch;
        watch.start();
        const std::optional<BoardEval> eval = co_await engine_->evaluate({.withOwnership = true});
        if (!alive())
            co_return;
        reportPerf(QStringLiteral("judge"), 600, watch);
        if (!eval || !stillAt(asked))
            co_return;
        judgeEval_ = eval;
        positionEval_ = eval;
        showTerritory_ = true;
    });
}

void GameController::acceptJudge()
{
    if (disposed_ || !judgeEval_ || judgeAccepted_ || !boardTakesMoves() || trialActive_)
        return;
    judgeAccepted_ = true;
    // A finished game is no longer one to resume.
    persistResume();
    notify();
}

void GameController::dismissJudge()
{
    if (disposed_ || judgeAccepted_)
        return;
    judgeEval_.reset();
    positionEval_.reset();
    showTerritory_ = false;
    notify();
}

QCoro::Task<void> GameController::ensureFinalScore()
{
    const auto wanted = [this] { return !resignedSide_ && !judgeEval_ && game_->consecutivePasses() >= 2; };
    if (disposed_ || !wanted())
        co_return;
    co_await withEngine([this, wanted](const EngineGuard& held) -> QCoro::Task<void> {
        const AliveToken alive = aliveToken();
        // Asked again: another count may have been settled while this one waited.
        if (!wanted())
            co_return;
        const AskedPosition asked = askedPosition();
        if (!co_await syncedAt(asked, held))
            co_return;
        const std::shared_ptr<GoEngine> engine = engine_;
        const std::optional<BoardEval> eval = co_await engine->evaluate({.withOwnership = true});
        if (!alive())
            co_return;
        const std::optional<double> finalScore = co_await engine->finalScore();
        if (!alive() || !stillAt(asked) || !wanted())
            co_return;
        judgeEval_ = eval;
        if (eval && finalScore)
            judgeEval_ = BoardEval{eval->winrate, *finalScore, eval->ownership, eval->size, 0};
        // A count that no game on this board can have (a lead beyond the whole board and
        // the komi) is no count: the result stands on the program's own area count.
        if (judgeEval_ && !possibleCount(judgeEval_->scoreLead, game_->size(), game_->komi())) {
            qInfo().noquote() << QStringLiteral("引擎的终局数子 %1 在 %2 路棋盘（贴 %3 目）上不可能，改用本程序的数子")
                                     .arg(countText(judgeEval_->scoreLead))
                                     .arg(game_->size())
                                     .arg(oneDecimal(game_->komi()));
            judgeEval_.reset();
        }
        notify();
    });
}

// ---- The tool buttons ----

QCoro::Task<ToolOutcome<BoardEval>> GameController::requestAnalysis()
{
    // The engine holds the game, not a board being set up.
    if (disposed_ || analysing_ || setupActive_)
        co_return ToolOutcome<BoardEval>{};
    analysing_ = true;
    positionEval_.reset();
    suggestions_ = makeList<MoveSuggestion>();
    pinnedSuggestions_ = makeList<PinnedSuggestion>();
    pinnedKey_.reset();
    notify();
    std::optional<BoardEval> made;
    const ToolAction action = [this, &made](const AskedPosition& asked) -> QCoro::Task<void> {
        const AliveToken alive = aliveToken();
        const std::shared_ptr<GoEngine> engine = engine_;
        QElapsedTimer watch;
        watch.start();
        std::optional<PositionAnalysis> analysis =
            co_await engine->analyzeDeep(2, asked.toPlay, {.everyListed = true});
        if (!alive())
            co_return;
        std::optional<BoardEval> eval;
        if (analysis) {
            eval = analysis->eval;
            rememberDeep(weighedAnalysis(std::move(*analysis), 2), asked.key, asked.game->komi());
        } else {
            eval = co_await engine->evaluate({.withOwnership = true});
            if (!alive())
                co_return;
        }
        reportPerf(QStringLiteral("analysis"), 600, watch);
        if (!eval || !stillAt(asked))
            co_return;
        positionEval_ = eval;
        made = eval;
        showTerritory_ = true;
        logEvent(QStringLiteral("点了形势判断：黑胜率 ") + percentText(eval->winrate) + QStringLiteral("，") +
                 colourWord(leadingSide(eval->scoreLead)) + QStringLiteral("领先约 ") +
                 oneDecimal(std::abs(eval->scoreLead)) + QStringLiteral(" 目"));
    };
    ToolOutcome<BoardEval> outcome;
    outcome.error = co_await runTool(analysing_, QStringLiteral("形势判断失败："), action);
    outcome.result = std::move(made);
    co_return outcome;
}

QCoro::Task<ToolOutcome<std::vector<MoveSuggestion>>> GameController::requestSuggestions()
{
    using Outcome = ToolOutcome<std::vector<MoveSuggestion>>;
    if (disposed_ || suggesting_ || isOver() || !isHumanTurn() || setupActive_)
        co_return Outcome{};
    suggesting_ = true;
    suggestions_ = makeList<MoveSuggestion>();
    pinnedSuggestions_ = makeList<PinnedSuggestion>();
    positionEval_.reset();
    pinnedKey_.reset();
    showTerritory_ = false;
    notify();
    std::optional<std::vector<MoveSuggestion>> made;
    const ToolAction action = [this, &made](const AskedPosition& asked) -> QCoro::Task<void> {
        const AliveToken alive = aliveToken();
        const std::shared_ptr<GoEngine> engine = engine_;
        QElapsedTimer watch;
        watch.start();
        const bool thorough = isLocalProblem();
        std::optional<PositionAnalysis> analysis =
            co_await engine->analyzeDeep(3, asked.toPlay, {.thorough = thorough, .everyListed = true});
        if (!alive())
            co_return;
        // Only the candidates the search really weighed are recommended.
        std::vector<MoveSuggestion> found;
        if (analysis) {
            found = weighedCandidates(analysis->suggestions, 3);
            rememberDeep(weighedAnalysis(std::move(*analysis), 3), asked.key, asked.game->komi());
        } else {
            found = weighedCandidates(
                co_await engine->suggestMoves(3, asked.toPlay, {.thorough = thorough, .everyListed = true}), 3);
            if (!alive())
                co_return;
        }
        if (thorough)
            reportPerf(QStringLiteral("suggest_deep"), 6000, watch);
        else
            reportPerf(QStringLiteral("suggest"), 1500, watch);
        if (!stillAt(asked))
            co_return;
        if (!found.empty()) {
            QStringList items;
            for (const MoveSuggestion& s : found)
                items << circledOrder(s.order) + u' ' + BoardBrief::gtpCoord(s.point, boardSize_);
            logEvent(QStringLiteral("点了 AI 支招，推荐 ") + items.join(u' '));
        }
        made = found;
        suggestions_ = makeList(std::move(found));
    };
    Outcome outcome;
    outcome.error = co_await runTool(suggesting_, QStringLiteral("支招失败："), action);
    outcome.result = std::move(made);
    co_return outcome;
}

// ---- The coach's silent analyses ----

QCoro::Task<std::optional<BoardEval>> GameController::quietEvaluate()
{
    co_return co_await withEngine([this](const EngineGuard& held) { return quietEvaluate(held); });
}

QCoro::Task<std::optional<BoardEval>> GameController::quietEvaluate(const EngineGuard& held)
{
    // A board being set up is no position the engine holds.
    if (setupActive_)
        co_return std::nullopt;
    if (positionEval_ && positionEval_->ownership) {
        // A copy: co_return moves from a member, which would empty the overlay's map.
        const std::optional<BoardEval> shown = positionEval_;
        co_return shown;
    }
    const AliveToken alive = aliveToken();
    const AskedPosition asked = askedPosition();
    try {
        if (!co_await syncedAt(asked, held))
            co_return std::nullopt;
        QElapsedTimer watch;
        watch.start();
        const std::optional<BoardEval> eval = co_await engine_->evaluate({.withOwnership = true});
        if (!alive())
            co_return std::nullopt;
        reportPerf(QStringLiteral("brief"), 600, watch);
        if (!stillAt(asked))
            co_return std::nullopt;
        co_return eval;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("quietEvaluate 失败：") + failureText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<PositionAnalysis>> GameController::quietDeepAnalyze()
{
    co_return co_await withEngine([this](const EngineGuard& held) -> QCoro::Task<std::optional<PositionAnalysis>> {
        if (setupActive_)
            co_return std::nullopt;
        if (std::optional<PositionAnalysis> cached = deepAnalysis())
            co_return cached;
        const AliveToken alive = aliveToken();
        const AskedPosition asked = askedPosition();
        try {
            if (!co_await syncedAt(asked, held))
                co_return std::nullopt;
            QElapsedTimer watch;
            watch.start();
            std::optional<PositionAnalysis> analysis =
                co_await engine_->analyzeDeep(3, asked.toPlay, {.everyListed = true});
            if (!alive())
                co_return std::nullopt;
            reportPerf(QStringLiteral("brief"), 600, watch);
            if (analysis) {
                rememberDeep(weighedAnalysis(std::move(*analysis), 3), asked.key, asked.game->komi());
                if (!stillAt(asked))
                    co_return std::nullopt;
                // The kept one: its candidates are those the search weighed.
                const std::optional<PositionAnalysis> kept = cachedDeepAnalysis_;
                co_return kept;
            }
        } catch (...) {
            qDebug().noquote() << QStringLiteral("quietDeepAnalyze 失败：") + failureText(std::current_exception());
            co_return std::nullopt;
        }
        const std::optional<BoardEval> eval = co_await quietEvaluate(held);
        if (!eval)
            co_return std::nullopt;
        // The brief tells the position from this evaluation, and so does the last move's text.
        adoptCurrentEvaluation(*eval);
        co_return PositionAnalysis{*eval, {}};
    });
}

// ---- The deep-analysis cache ----

void GameController::rememberDeep(PositionAnalysis analysis, qint64 key, double komi)
{
    cachedDeepAnalysis_ = weighedAnalysis(std::move(analysis));
    cachedDeepKey_ = key;
    cachedDeepKomi_ = komi;
    // The position on the board: the last move's facts are told from this analysis too.
    if (deepKeptFor(boardKey()))
        adoptCurrentEvaluation(cachedDeepAnalysis_->eval);
}

std::optional<PositionAnalysis> GameController::deepAnalysis() const
{
    if (const PositionAnalysis* kept = deepKeptFor(boardKey()))
        return *kept;
    return std::nullopt;
}

const PositionAnalysis* GameController::deepKeptFor(qint64 key) const
{
    if (cachedDeepAnalysis_ && cachedDeepKey_ == key && cachedDeepKomi_ == komi_)
        return &*cachedDeepAnalysis_;
    return nullptr;
}

qint64 GameController::boardKey() const
{
    return boardKeyOf(game_->board(), game_->toPlay());
}

// ---- Suggestion marks and the overlay ----

void GameController::restoreSuggestions(const std::vector<StoredSuggestion>& stored)
{
    // Marks of the game's position do not go on a board being set up.
    if (setupActive_)
        return;
    std::vector<MoveSuggestion> restored;
    restored.reserve(stored.size());
    for (const StoredSuggestion& s : stored)
        restored.push_back({.point = s.point, .winrate = 0, .scoreLead = 0, .order = s.order, .visits = 0, .pv = s.pv,
                            .movesOwnership = std::nullopt});
    suggestions_ = makeList(std::move(restored));
    notify();
}

void GameController::pinSuggestions(int key, std::vector<PinnedSuggestion> pinned)
{
    if (setupActive_)
        return;
    if (pinnedKey_ == key) {
        pinnedSuggestions_ = makeList<PinnedSuggestion>();
        pinnedKey_.reset();
    } else {
        pinnedSuggestions_ = makeList(std::move(pinned));
        pinnedKey_ = key;
    }
    notify();
}

void GameController::clearPinnedSuggestions()
{
    if (!pinnedKey_)
        return;
    pinnedSuggestions_ = makeList<PinnedSuggestion>();
    pinnedKey_.reset();
    notify();
}

void GameController::toggleTerritory()
{
    showTerritory_ = !showTerritory_;
    notify();
}

}  // namespace kavarin
