// The controller's what-if trials and candidate facts for the coach. A board point the user
// asks about is tried on the engine from the position on the board, or from a variation
// shown on it (in that variation's colours, on the board it is drawn on), evaluated, and
// compared with the move that the variation or the engine's recommendation has there. The
// candidate facts describe the engine's candidates of a deep analysis; the evaluation facts
// describe the position behind the judgement card.
#include "controller/game_controller.h"

#include "coach/board_brief.h"
#include "coach/fact_format.h"
#include "controller/analysis_rules.h"

#include <QDebug>

#include <cmath>

namespace kavarin {

namespace {

// A trial worked out on copies of the board before the engine is asked.
struct WhatIfPlan {
    std::optional<QString> answer;  // the result when the engine is not asked
    bool onEngine = false;
    GoBoard before;       // the board the trial starts from
    Stone beforeToPlay = Stone::black;
    GoBoard afterPrefix;  // the same after the prefix
    std::vector<Move> prefix;
    Stone mover = Stone::black;
    // The comparison move, when it differs from the asked one and the rules allow it.
    std::optional<Point> comparison;
};

WhatIfPlan planWhatIf(const GoGame& base, Point asked, std::optional<Point> comparison,
                      const std::vector<Point>& prefix, std::optional<Stone> colour, const QString& words)
{
    WhatIfPlan plan{.before = base.board(), .beforeToPlay = base.toPlay(), .afterPrefix = base.board()};
    GoBoard& board = plan.afterPrefix;
    if (!board.contains(asked))
        return plan;
    // A variation's points alternate up to the asked move's colour; without a colour they
    // alternate from the side to move.
    Stone next = colour ? (prefix.size() % 2 == 0 ? *colour : opposite(*colour)) : base.toPlay();
    for (const Point p : prefix) {
        if (!board.play(p.x, p.y, next).ok)
            return plan;
        plan.prefix.push_back(Move{next, p, {}});
        next = opposite(next);
    }
    plan.mover = colour.value_or(next);
    const QString c = BoardBrief::gtpCoord(asked, base.size());
    const QString head = QStringLiteral("【试算：你问的 ") + c + QStringLiteral("】在") + words + QStringLiteral("上 ");
    if (board.stoneAt(asked) != Stone::empty) {
        plan.answer = head + c + QStringLiteral(" 已经有子了，不能走。\n");
        return plan;
    }
    if (GoBoard tried = board; !tried.play(asked.x, asked.y, plan.mover).ok) {
        plan.answer = head + colourWord(plan.mover) + QStringLiteral("走 ") + c + QStringLiteral(" 不合法（自杀或打劫禁着）。\n");
        return plan;
    }
    // A comparison point the rules refuse (a stale recommendation) is left out, not the trial.
    if (comparison && *comparison != asked && board.contains(*comparison)) {
        if (GoBoard other = board; other.play(comparison->x, comparison->y, plan.mover).ok)
            plan.comparison = comparison;
    }
    plan.onEngine = true;
    return plan;
}

// "在当前局面上黑走 D4：黑胜率 55%，黑领先约 2.5 目".
QString evalLine(const QString& label, const BoardEval& eval)
{
    return label + QStringLiteral("：黑胜率 ") + percentText(eval.winrate) + QStringLiteral("，") +
           colourWord(leadingSide(eval.scoreLead)) + QStringLiteral("领先约 ") + oneDecimal(std::abs(eval.scoreLead)) +
           QStringLiteral(" 目\n");
}

QString whatIfText(const WhatIfPlan& plan, Point asked, const QString& words, int size, const BoardEval& tried,
                   const std::optional<BoardEval>& compared)
{
    const QString c = BoardBrief::gtpCoord(asked, size);
    const QString side = colourWord(plan.mover);
    QString text = QStringLiteral("【试算：你问的 ") + c + QStringLiteral("】\n") +
                   evalLine(QStringLiteral("在") + words + QStringLiteral("上") + side + QStringLiteral("走 ") + c, tried);
    if (!compared || !plan.comparison)
        return text;
    const QString c2 = BoardBrief::gtpCoord(*plan.comparison, size);
    text += evalLine(QStringLiteral("对比") + side + QStringLiteral("走 ") + c2 + QStringLiteral("（变化 / 推荐里的那手）"),
                     *compared);
    const double sign = plan.mover == Stone::black ? 1 : -1;
    const double rate = (tried.winrate - compared->winrate) * sign * 100;
    const double points = (tried.scoreLead - compared->scoreLead) * sign;
    text += c + QStringLiteral(" 比 ") + c2 + u' ' + (rate >= 0 ? QStringLiteral("好") : QStringLiteral("差")) +
            QStringLiteral("约 ") + wholeText(std::abs(rate)) + QStringLiteral("% / ") + oneDecimal(std::abs(points)) +
            QStringLiteral(" 目。\n");
    if (tried.ownership && compared->ownership) {
        // Better and worse by points, which the gap is told in.
        const bool askedBetter = points >= 0;
        const OwnershipMap& better = askedBetter ? *tried.ownership : *compared->ownership;
        const OwnershipMap& worse = askedBetter ? *compared->ownership : *tried.ownership;
        QString gap = MoveFacts::describeGap(better, plan.afterPrefix, plan.mover, size, worse, std::abs(points));
        const QString phrase = QStringLiteral("实际这手比 AI 首选亏在");
        if (const qsizetype at = gap.indexOf(phrase); at >= 0)
            gap.replace(at, phrase.size(),
                        (askedBetter ? c2 : c) + QStringLiteral(" 比 ") + (askedBetter ? c : c2) + QStringLiteral(" 亏在"));
        text += gap;
    }
    return text;
}

}  // namespace

// ---- What-if trials ----

QCoro::Task<std::optional<QString>> GameController::whatIfFacts(Point asked, std::optional<Point> comparison,
                                                                std::vector<Point> prefix, std::optional<Stone> colour,
                                                                QString positionWords)
{
    if (disposed_ || aiThinking_ || liveReviewBusy_)
        co_return std::nullopt;
    // A variation in review is drawn on the review board; anything else on the live game.
    const auto baseOf = [this, colour]() -> std::shared_ptr<const GoGame> {
        if (colour && reviewing_ && reviewGame_ && !variationPoints_.empty())
            return reviewGame_;
        return game_;
    };
    // An occupied or illegal point is answered at once, without the engine.
    if (const WhatIfPlan plan = planWhatIf(*baseOf(), asked, comparison, prefix, colour, positionWords); !plan.onEngine)
        co_return plan.answer;

    // A named job: GCC 12 destroys a temporary lambda with captures twice inside co_await.
    auto job = [this, baseOf, asked, comparison, prefix = std::move(prefix), colour,
                words = std::move(positionWords)](const EngineGuard& held) -> QCoro::Task<std::optional<QString>> {
        if (aiThinking_ || liveReviewBusy_)
            co_return std::nullopt;
        // Planned again: the position may have changed while the lock was awaited.
        const std::shared_ptr<const GoGame> base = baseOf();
        const WhatIfPlan plan = planWhatIf(*base, asked, comparison, prefix, colour, words);
        if (!plan.onEngine)
            co_return plan.answer;
        const bool onReview = base != game_;
        const AliveToken alive = aliveToken();
        const auto stillBefore = [&plan, base] { return base->board() == plan.before && base->toPlay() == plan.beforeToPlay; };
        std::optional<BoardEval> tried;
        std::optional<BoardEval> compared;
        std::exception_ptr failure;
        try {
            bool ready = false;
            if (onReview) {
                const bool started = co_await ensureEngine(false);
                if (!alive())
                    co_return std::nullopt;
                if (started) {
                    // The engine leaves the live game (and any review position) for the board shown.
                    invalidateEngineSync();
                    engineReviewPos_ = -1;
                    const bool sent =
                        co_await sendFromStart(engine_, base, base->history(), int(base->moves().size()), held);
                    ready = sent && stillBefore();
                }
            } else {
                ready = co_await ensureEngineSynced(held);
                ready = ready && engineHoldsGame() && stillBefore();
            }
            if (!alive())
                co_return std::nullopt;
            if (ready) {
                const std::shared_ptr<GoEngine> engine = engine_;
                const std::shared_ptr<const GoGame> syncedGame = engineSyncedGame_;
                const std::vector<Move> syncedMoves = engineSyncedMoveList_;
                const int syncedEpoch = engineSyncedEpoch_;
                // Unknown until every trial move is taken back again.
                invalidateEngineSync();
                for (const Move& move : plan.prefix) {
                    co_await engine->playMove(move.stone, move.point);
                    if (!alive())
                        co_return std::nullopt;
                }
                const auto tryMove = [&engine, &plan, alive](Point point) -> QCoro::Task<std::optional<BoardEval>> {
                    co_await engine->playMove(plan.mover, point);
                    if (!alive())
                        co_return std::nullopt;
                    const std::optional<BoardEval> eval = co_await engine->evaluate({.withOwnership = true});
                    if (!alive())
                        co_return std::nullopt;
                    co_await engine->undo(1);
                    co_return eval;
                };
                tried = co_await tryMove(asked);
                if (!alive())
                    co_return std::nullopt;
                if (plan.comparison) {
                    compared = co_await tryMove(*plan.comparison);
                    if (!alive())
                        co_return std::nullopt;
                }
                if (!plan.prefix.empty()) {
                    co_await engine->undo(int(plan.prefix.size()));
                    if (!alive())
                        co_return std::nullopt;
                }
                if (!onReview)
                    noteEngineHolds(syncedGame, syncedMoves, syncedEpoch);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive())
            co_return std::nullopt;
        if (failure)
            qDebug().noquote() << QStringLiteral("试算失败：") + failureText(failure);
        if (failure || onReview) {
            // Back to the game's position.
            co_await resendLogged(held, QStringLiteral("试算后重发棋局失败："));
            if (!alive())
                co_return std::nullopt;
        }
        if (failure || !tried)
            co_return std::nullopt;
        const QString text = whatIfText(plan, asked, words, base->size(), *tried, compared);
        logEvent(QStringLiteral("问了「") + BoardBrief::gtpCoord(asked, base->size()) + QStringLiteral(" 怎么样」，引擎试算了"));
        co_return text;
    };
    co_return co_await withEngine(std::move(job));
}

// ---- Candidate and evaluation facts ----

std::vector<QString> GameController::candidateFacts(const PositionAnalysis& analysis, const GoBoard& board, int size,
                                                    Stone toPlay, int moveNumber)
{
    const double sign = toPlay == Stone::black ? 1 : -1;
    // Only what the search really weighed is told as a recommendation.
    const std::vector<MoveSuggestion> weighed = weighedCandidates(analysis.suggestions);
    std::vector<QString> texts;
    texts.reserve(weighed.size());
    for (const MoveSuggestion& k : weighed) {
        texts.push_back(MoveFacts::describeMove(k.movesOwnership, analysis.eval.ownership, board,
                                                sign * (k.scoreLead - analysis.eval.scoreLead), k.point, moveNumber,
                                                toPlay, size,
                                                QStringLiteral("候选 ") + QString::number(k.order + 1) + u'：' +
                                                    BoardBrief::gtpCoord(k.point, size),
                                                k.pv));
    }
    return texts;
}

std::optional<QString> GameController::evalFacts() const
{
    const std::optional<PositionAnalysis> deep = deepAnalysis();
    std::optional<OwnershipMap> map = deep ? deep->eval.ownership : std::nullopt;
    if (!map && positionEval_)
        map = positionEval_->ownership;
    if (!map)
        return std::nullopt;
    QString text = BoardBrief::zoneOverview(*map, boardSize_) + u'\n' + BoardBrief::build(game_->board(), boardSize_, *map);
    if (deep && !deep->suggestions.empty()) {
        const Stone toPlay = game_->toPlay();
        text += QStringLiteral("【眼下最紧要的一手（轮到") + colourWord(toPlay) + QStringLiteral("棋）】\n") +
                candidateFacts(*deep, game_->board(), boardSize_, toPlay, int(game_->moves().size()) + 1).front();
    }
    return text;
}

std::vector<QString> GameController::suggestionFacts() const
{
    const std::optional<PositionAnalysis> deep = deepAnalysis();
    if (!deep)
        return {};
    return candidateFacts(*deep, game_->board(), boardSize_, game_->toPlay(), int(game_->moves().size()) + 1);
}

}  // namespace kavarin
