// The controller's coach briefs and fact texts: where the user stands, the variation on the
// board, the user's recent actions, the game summary, the facts of the last moves, of the
// worst move and of how the game developed, and the engine facts of one move. The coach's
// system prompt explains each heading in 【】, so every sentence is written exactly.
#include "controller/game_controller.h"

#include "coach/board_brief.h"
#include "coach/fact_format.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace kavarin {

namespace {

constexpr size_t kMaxEvents = 15;

const QString kVariationInstruction = QStringLiteral(
    "用户这时说「第 N 手」「N 号」「标着 N 的那颗」，指的是**这个变化里**标着数字 N 的那颗子，不是整局棋的第 N "
    "手；回答要先复述清楚那颗子是谁在哪。用户问「为什么不走别处」时，简报里没有那个点的推演，就如实说引擎只推演了"
    "这条变化、别处没算，可以建议点「试下」自己摆一下看形势。");

QString num(long long value)
{
    return QString::number(value);
}

QString wholePercent(double rate)
{
    return num(wholeNumber(rate * 100));
}

QString coordOrPass(const std::optional<Point>& point, int size)
{
    return point ? BoardBrief::gtpCoord(*point, size) : QStringLiteral("停一手");
}

// "第 12 手 黑 D4：胜率 −8%、约 −3 目（失误）".
QString describeLoss(const MoveAnalysis& entry, int size)
{
    const QChar minus(kMinusSign);
    QString text = QStringLiteral("第 ") + num(entry.moveNumber) + QStringLiteral(" 手 ") +
                   colourWord(entry.stone.value_or(Stone::black)) + u' ' + coordOrPass(entry.point, size) +
                   QStringLiteral("：胜率 ") + minus + wholePercent(entry.winrateLoss) + u'%';
    if (entry.scoreLoss >= 1)
        text += QStringLiteral("、约 ") + minus + num(wholeNumber(entry.scoreLoss)) + QStringLiteral(" 目");
    QString grade = QStringLiteral("小亏");
    if (entry.winrateLoss >= 0.1 && entry.scoreLoss >= 4)
        grade = QStringLiteral("恶手");
    else if (entry.winrateLoss >= 0.05 && entry.scoreLoss >= 2)
        grade = QStringLiteral("失误");
    return text + u'（' + grade + u'）';
}

// The entries after the start whose win-rate loss is at least `least`, of colour `colour`
// (every colour when none), the largest loss first and equal losses in move order.
std::vector<MoveAnalysis> lossesOf(const std::vector<MoveAnalysis>& analysis, std::optional<Stone> colour,
                                   bool opponent, double least)
{
    std::vector<MoveAnalysis> found;
    for (size_t k = 1; k < analysis.size(); ++k) {
        const MoveAnalysis& e = analysis[k];
        const bool ofColour = !colour || (opponent ? e.stone != colour : e.stone == colour);
        if (ofColour && e.winrateLoss >= least)
            found.push_back(e);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const MoveAnalysis& a, const MoveAnalysis& b) { return a.winrateLoss > b.winrateLoss; });
    return found;
}

}  // namespace

// ---- The situation, the variation and the action log ----

QString GameController::situationBrief() const
{
    const int moves = int(game_->moves().size());
    const QString toPlay = colourWord(game_->toPlay());
    QString text = QStringLiteral("【你现在在哪】");
    if (isLocalProblem() || game_->hasSetup()) {
        text += QStringLiteral("摆棋态（局部题 / 自己摆的局面），盘上黑 ") + num(countStones(Stone::black)) +
                QStringLiteral(" 子、白 ") + num(countStones(Stone::white)) + QStringLiteral(" 子，已走 ") + num(moves) +
                QStringLiteral(" 手，轮") + toPlay + u'。';
    } else if (mode_ == GameMode::vsAI) {
        text += QStringLiteral("和 AI 陪练对局（") + rank_.label + QStringLiteral("），听讲的人执") +
                colourWord(humanColor_) + QStringLiteral("，第 ") + num(moves) + QStringLiteral(" 手已下完，轮") + toPlay +
                u'。';
    } else {
        text += QStringLiteral("自由模式（两边都是人下 / 自己摆研究），第 ") + num(moves) + QStringLiteral(" 手已下完，轮") +
                toPlay + u'。';
    }

    if (isOver()) {
        // Told by what ended the game: the coach must not speak of passes that never happened.
        if (resignedSide_)
            text += QStringLiteral("对局已结束：") + colourWord(*resignedSide_) + QStringLiteral("认输。");
        else if (judgeAccepted_)
            text += QStringLiteral("对局已结束（接受了 AI 判定的结果）。");
        else if (importedRecord_ && recordResult_)
            text += QStringLiteral("对局已结束（棋谱记载的结果：") + prettyResult(recordResult_).value_or(QString()) +
                    QStringLiteral("）。");
        else
            text += QStringLiteral("对局已结束（双方停一手）。");
    }

    if (trialActive_) {
        // Win rates only from live-review entries that belong to these very moves.
        const int aligned = std::min(alignedPrefix(), int(liveReview_.size()) - 1);
        QStringList items;
        for (int i = trialStart_; i < moves; ++i) {
            const Move& move = game_->moves()[size_t(i)];
            QString item = QStringLiteral("试下第 ") + num(i - trialStart_ + 1) + QStringLiteral(" 手 ") +
                           colourWord(move.stone) + u' ' + coordOrPass(move.point, boardSize_);
            if (i + 1 <= aligned) {
                const double before = liveReview_[size_t(i)].winrate;
                const double after = liveReview_[size_t(i) + 1].winrate;
                const long change = wholeNumber((after - before) * 100);
                item += QStringLiteral("（黑胜率 ") + wholePercent(after) + u'%';
                if (change != 0)
                    item += QStringLiteral("，") + (change >= 1 ? QStringLiteral("+") : QString()) + num(change) + u'%';
                item += u'）';
            }
            items << item;
        }
        text += QStringLiteral("\n⚠️ 正在试下：从第 ") + num(trialStart_) + QStringLiteral(" 手的局面起试了 ") +
                num(moves - trialStart_) + QStringLiteral(" 手（退出试下会全部撤回、不算正式对局）：") + items.join(u'、') +
                QStringLiteral("。「我试的那手」「刚才那手」指的就是这里的手。");
    }
    return text + u'\n';
}

std::optional<QString> GameController::variationBrief() const
{
    if (variationPoints_.empty())
        return std::nullopt;
    const int length = int(variationPoints_.size());
    const int shown = std::clamp(variationStep_, 0, length);
    const int offset = variationOffset_;
    QStringList items;
    Stone colour = variationFirstColor_;
    for (int k = 1; k <= length; ++k) {
        QString item = num(offset + k) + u' ' + colourWord(colour) + u' ' +
                       BoardBrief::gtpCoord(variationPoints_[size_t(k - 1)], boardSize_);
        if (k > shown)
            item += QStringLiteral("（还没显示）");
        items << item;
        colour = opposite(colour);
    }
    const QString label = variationLabel_.isEmpty() ? QStringLiteral("一条 AI 推荐的变化") : variationLabel_;
    return QStringLiteral("【棋盘上正在播放的变化】这是") + label + QStringLiteral("，共 ") + num(length) +
           QStringLiteral(" 手，棋子上标着数字，当前显示到第 ") + num(offset + shown) + QStringLiteral(" 号。\n") +
           QStringLiteral("变化着法：") + items.join(u'、') + QStringLiteral("。\n") + kVariationInstruction + u'\n';
}

void GameController::logEvent(const QString& text)
{
    if (events_.size() >= kMaxEvents)
        events_.pop_front();
    events_.push_back({int(game_->moves().size()), text});
}

QString GameController::eventsBrief() const
{
    if (events_.empty())
        return {};
    QString text = QStringLiteral("【最近做过的事（按时间先后）】\n");
    for (const GameEvent& event : events_)
        text += QStringLiteral("  第 ") + num(event.moveAt) + QStringLiteral(" 手时：") + event.text + u'\n';
    return text;
}

// ---- The game summary ----

std::optional<Stone> GameController::focusColour() const
{
    if (importedRecord_)
        return reviewFocus_;
    if (mode_ == GameMode::vsAI)
        return humanColor_;
    return std::nullopt;
}

QString GameController::liveReviewFacts(const std::vector<MoveAnalysis>& analysis) const
{
    if (analysis.size() <= 1)
        return {};
    const int last = int(analysis.size()) - 1;
    const int total = std::max(last, int(game_->moves().size()));
    const bool partial = last < total;
    const std::optional<Stone> focus = focusColour();

    QString text = QStringLiteral("【整局回顾】共 ") + num(total) + QStringLiteral(" 手");
    if (focus)
        text += QStringLiteral("，听讲的人执") + colourWord(*focus);
    if (partial)
        text += QStringLiteral("。⚠️ 这次只回顾到第 ") + num(last) + QStringLiteral(" 手，第 ") + num(last + 1) +
                QStringLiteral(" 手起还没分析，不要对那之后的着法下结论");
    text += QStringLiteral("。\n");

    QStringList trend{QStringLiteral("开局 ") + wholePercent(analysis[0].winrate) + u'%'};
    for (int k = 10; k < last; k += 10)
        trend << QStringLiteral("第 ") + num(k) + QStringLiteral(" 手 ") + wholePercent(analysis[size_t(k)].winrate) +
                     u'%';
    trend << (partial ? QStringLiteral("第 ") + num(last) + QStringLiteral(" 手") : QStringLiteral("现在")) + u' ' +
                 wholePercent(analysis[size_t(last)].winrate) + u'%';
    text += QStringLiteral("黑棋胜率走势：") + trend.join(QStringLiteral(" → ")) + QStringLiteral("。\n");

    const std::vector<MoveAnalysis> losses = lossesOf(analysis, focus, false, 0.03);
    if (!losses.empty()) {
        QStringList described;
        for (size_t i = 0; i < losses.size() && i < 3; ++i)
            described << describeLoss(losses[i], boardSize_);
        text += (focus ? QStringLiteral("听讲的人") : QString()) + QStringLiteral("损失最大的几手：") +
                described.join(u'；') + u'。';
    } else if (focus) {
        text += QStringLiteral("听讲的人没有明显失误，目前的差距是细微的累计，不是某一手的问题。");
    } else {
        text += QStringLiteral("双方都没有明显失误。");
    }
    text += u'\n';

    if (focus) {
        const std::vector<MoveAnalysis> theirs = lossesOf(analysis, focus, true, 0.05);
        if (!theirs.empty())
            text += QStringLiteral("对手损失最大的一手：") + describeLoss(theirs.front(), boardSize_) + QStringLiteral("。\n");
    }
    return text;
}

// ---- Facts of moves from the background cache ----

std::optional<MoveFactsResult> GameController::liveFactsAt(int n) const
{
    if (n < 1 || n > int(game_->moves().size()))
        return std::nullopt;
    const auto found = factsCache_.find(prefixKey(n));
    if (found == factsCache_.end())
        return std::nullopt;
    return found->second;
}

QString GameController::recentMoveFacts() const
{
    const int moves = int(game_->moves().size());
    QString text;
    for (int n = std::max(1, moves - 1); n <= moves; ++n) {
        const std::optional<MoveFactsResult> facts = liveFactsAt(n);
        if (!facts)
            continue;
        if (text.isEmpty())
            text = QStringLiteral("【刚下的这几手（已算透）】\n");
        text += facts->text;
    }
    return text;
}

GameTimeline::Timeline GameController::ownershipTimeline() const
{
    const int moves = int(game_->moves().size());
    GameTimeline::Timeline timeline;
    for (int n = 1; n <= moves; ++n) {
        if (const std::optional<MoveFactsResult> facts = liveFactsAt(n); facts && facts->ownershipAfter) {
            timeline[n] = *facts->ownershipAfter;
        } else if (n + 1 <= moves) {
            if (const std::optional<MoveFactsResult> next = liveFactsAt(n + 1); next && next->ownershipBefore)
                timeline[n] = *next->ownershipBefore;
        }
    }
    return timeline;
}

QString GameController::timelineFacts() const
{
    return GameTimeline::build(game_->moves(), ownershipTimeline(), boardSize_, game_->setupStones());
}

// ---- The worst move ----

QCoro::Task<std::optional<QString>> GameController::worstMoveFacts(std::vector<MoveAnalysis> analysis)
{
    const std::optional<Stone> focus = focusColour();
    const MoveAnalysis* worst = nullptr;
    for (size_t k = 1; k < analysis.size(); ++k) {
        const MoveAnalysis& e = analysis[k];
        if (!e.point || (focus && e.stone != focus) || e.winrateLoss < 0.05 || e.scoreLoss < 2)
            continue;
        if (!worst || e.winrateLoss > worst->winrateLoss)
            worst = &e;
    }
    if (disposed_ || !worst || aiThinking_)
        co_return std::nullopt;
    const int d = worst->moveNumber;

    co_return co_await withEngine([this, d](const EngineGuard& held) -> QCoro::Task<std::optional<QString>> {
        if (aiThinking_ || d < 1 || d > int(game_->moves().size()))
            co_return std::nullopt;
        const QString key = prefixKey(d);
        if (const auto cached = worstFactsCache_.find(key); cached != worstFactsCache_.end()) {
            // A copy: co_return moves from the cache entry it is given.
            const QString text = cached->second;
            co_return text;
        }
        const AliveToken alive = aliveToken();
        std::exception_ptr failure;
        std::optional<QString> facts;
        bool engineMoved = false;
        try {
            if (co_await ensureEngineSynced(held) && engineHoldsPrefix() && prefixKey(d) == key &&
                d <= int(engineSyncedMoveList_.size())) {
                // The moves the engine holds, which a move played meanwhile may have outgrown.
                const std::vector<Move> moves = engineSyncedMoveList_;
                const std::shared_ptr<GoEngine> engine = engine_;
                engineMoved = true;
                invalidateEngineSync();
                co_await engine->undo(int(moves.size()) - d + 1);
                if (alive())
                    facts = co_await moveFactsCore(moves, d, held);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive())
            co_return std::nullopt;
        if (failure)
            qDebug().noquote() << QStringLiteral("失误详情分析失败：") + failureText(failure);
        if (engineMoved) {
            co_await resendLogged(held, QStringLiteral("失误详情分析后重发棋局失败："));
            if (!alive())
                co_return std::nullopt;
        }
        if (!facts)
            co_return std::nullopt;
        const QString text = QStringLiteral("【失误详情】\n") + *facts;
        worstFactsCache_[key] = text;
        // Kept for those moves; a game that left them gets no facts of another game.
        if (prefixKey(d) != key)
            co_return std::nullopt;
        co_return text;
    });
}

// ---- The engine facts of one move ----

QCoro::Task<std::optional<MoveFactsResult>> GameController::moveFactsCoreFull(std::vector<Move> moves, int n,
                                                                             std::function<bool()> cancelled,
                                                                             const EngineGuard&)
{
    if (n < 1 || n > int(moves.size()))
        co_return std::nullopt;
    const Move move = moves[size_t(n) - 1];
    if (!move.point)
        co_return std::nullopt;  // a pass: nothing is sent to the engine
    const AliveToken alive = aliveToken();
    const std::shared_ptr<GoEngine> engine = engine_;
    if (!engine)
        throw GoEngineException(QStringLiteral("引擎未启动"));
    const int size = boardSize_;
    const Stone colour = move.stone;
    const Point point = *move.point;
    const double sign = colour == Stone::black ? 1 : -1;
    // The board of the groups holds what the engine's maps describe: the set-up stones too.
    GoBoard board(size);
    for (const SetupStone& s : game_->setupStones())
        board.setStone(s.point.x, s.point.y, s.stone);
    for (int i = 0; i < n - 1; ++i) {
        if (const std::optional<Point> p = moves[size_t(i)].point)
            board.play(p->x, p->y, moves[size_t(i)].stone);
    }

    const std::optional<PositionAnalysis> before = co_await engine->analyzeDeep(2, colour);
    // Nothing to tell, or called off: the move is not played, so that nothing more is sent.
    if (!alive() || !before || (cancelled && cancelled()))
        co_return std::nullopt;
    co_await engine->playMove(colour, point);
    if (!alive())
        co_return std::nullopt;
    const std::optional<BoardEval> after = co_await engine->evaluate({.withOwnership = true});
    if (!alive())
        co_return std::nullopt;

    const std::optional<OwnershipMap>& ownBefore = before->eval.ownership;
    const std::optional<OwnershipMap> ownAfter = after ? after->ownership : std::nullopt;
    std::optional<double> delta;
    if (after)
        delta = sign * (after->scoreLead - before->eval.scoreLead);
    QString text = MoveFacts::describeMove(ownAfter, ownBefore, board, delta, point, n, colour, size,
                                           QStringLiteral("实际这手：第 ") + num(n) + QStringLiteral(" 手 ") +
                                               colourWord(colour) + u' ' + BoardBrief::gtpCoord(point, size));
    if (!before->suggestions.empty()) {
        const MoveSuggestion& best = before->suggestions.front();
        if (best.point == point) {
            text += QStringLiteral("【AI 首选】就是这一手，选点与 AI 一致。\n");
        } else {
            const double bestDelta = sign * (best.scoreLead - before->eval.scoreLead);
            text += MoveFacts::describeMove(best.movesOwnership, ownBefore, board, bestDelta, best.point, n, colour, size,
                                            QStringLiteral("AI 首选：") + BoardBrief::gtpCoord(best.point, size), best.pv);
            if (best.movesOwnership && ownAfter)
                text += QStringLiteral("【差距】") +
                        MoveFacts::describeGap(*best.movesOwnership, board, colour, size, *ownAfter,
                                               sign * (best.scoreLead - after->scoreLead));
        }
    }
    co_return MoveFactsResult{text, ownBefore, ownAfter};
}

QCoro::Task<std::optional<QString>> GameController::moveFactsCore(std::vector<Move> moves, int n,
                                                                  const EngineGuard& held)
{
    const std::optional<MoveFactsResult> facts = co_await moveFactsCoreFull(std::move(moves), n, {}, held);
    if (!facts)
        co_return std::nullopt;
    co_return facts->text;
}

}  // namespace kavarin
