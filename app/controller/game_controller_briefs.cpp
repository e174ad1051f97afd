// The controller's coach briefs and fact texts: where the user stands, the variation on the
// board, the user's recent actions, the game summary, the facts of the last moves, of the
// worst move and of how the game developed, and the engine facts of one move. The coach's
// system prompt explains each heading in 【】, so every sentence is written exactly.
//
// One prompt must not tell two stories: a move the engine searched is told everywhere by the
// figures of its facts (the quick evaluation stays for the moves nobody searched), and a
// position is told by one evaluation: the move into it and the move out of it share the
// search between them, and the current position is told by the deep analysis that the brief
// and the tools use. A newer search of the position after a move has the move's facts
// written again from it.
#include "controller/game_controller.h"

#include "coach/board_brief.h"
#include "coach/fact_format.h"
#include "controller/analysis_rules.h"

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
    if (isBlunder(entry))
        grade = QStringLiteral("恶手");
    else if (isMistake(entry))
        grade = QStringLiteral("失误");
    return text + u'（' + grade + u'）';
}

// "第 16 手 白 E3：胜率约 −11%（粗估）": a loss the quick evaluation alone gave, without a grade.
QString describeEstimate(const MoveAnalysis& entry, int size)
{
    return QStringLiteral("第 ") + num(entry.moveNumber) + QStringLiteral(" 手 ") +
           colourWord(entry.stone.value_or(Stone::black)) + u' ' + coordOrPass(entry.point, size) +
           QStringLiteral("：胜率约 ") + QChar(kMinusSign) + wholePercent(entry.winrateLoss) + u'%' +
           kQuickEstimateMark;
}

// The entries after the start whose win-rate loss is at least `least`, of colour `colour`
// (every colour when none), searched or only estimated as asked, the largest loss first and
// equal losses in move order.
std::vector<MoveAnalysis> lossesOf(const std::vector<MoveAnalysis>& analysis, std::optional<Stone> colour,
                                   bool opponent, double least, bool searched = true)
{
    std::vector<MoveAnalysis> found;
    for (size_t k = 1; k < analysis.size(); ++k) {
        const MoveAnalysis& e = analysis[k];
        const bool ofColour = !colour || (opponent ? e.stone != colour : e.stone == colour);
        if (ofColour && e.winrateLoss >= least && isSearched(e) == searched)
            found.push_back(e);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const MoveAnalysis& a, const MoveAnalysis& b) { return a.winrateLoss > b.winrateLoss; });
    return found;
}

// The facts text of move n at point, played by colour on board (the position before it):
// what the move did measured against the search before it, and the engine's first choice
// there, from `facts` (its search before the move, its evaluation after the move when there
// is one). A search before the move that stayed below the floor says so; the first
// choice's status changes need visits of its own.
QString factsText(const GoBoard& board, int n, Stone colour, Point point, int size, const MoveFactsResult& facts,
                  const ControllerTimings& floors)
{
    const std::optional<OwnershipMap>& ownBefore = facts.ownershipBefore;
    const SearchedFigures before = facts.searchedBefore.value_or(SearchedFigures{});
    const std::optional<MoveSuggestion>& best = facts.best;
    const std::optional<OwnershipMap>& ownAfter = facts.ownershipAfter;
    const std::optional<SearchedFigures>& after = facts.searchedAfter;
    const double sign = colour == Stone::black ? 1 : -1;
    std::optional<double> delta;
    if (after)
        delta = sign * (after->scoreLead - before.scoreLead);
    QString text = MoveFacts::describeMove(ownAfter, ownBefore, board, delta, point, n, colour, size,
                                           QStringLiteral("实际这手：第 ") + num(n) + QStringLiteral(" 手 ") +
                                               colourWord(colour) + u' ' + BoardBrief::gtpCoord(point, size));
    if (facts.visitsBefore > 0 && facts.visitsBefore < floors.factsVisitFloor)
        text += QStringLiteral("⚠️ 这手之前的局面只算了 ") + num(facts.visitsBefore) +
                QStringLiteral(" 次，没算透：上面的目数和得失可能差好几目，只能说「大概」，不要说得很肯定。\n");
    if (!best)
        return text;
    if (best->point == point)
        return text + QStringLiteral("【AI 首选】就是这一手，选点与 AI 一致。\n");
    const double bestDelta = sign * (best->scoreLead - before.scoreLead);
    // A candidate's map from a few visits is the network's guess about it, not a reading.
    const std::optional<OwnershipMap> bestAfter =
        best->visits >= floors.candidateVisitFloor ? best->movesOwnership : std::nullopt;
    text += MoveFacts::describeMove(bestAfter, ownBefore, board, bestDelta, best->point, n, colour, size,
                                    QStringLiteral("AI 首选：") + BoardBrief::gtpCoord(best->point, size), best->pv);
    if (bestAfter && ownAfter && after)
        text += QStringLiteral("【差距】") + MoveFacts::describeGap(*bestAfter, board, colour, size, *ownAfter,
                                                                 sign * (best->scoreLead - after->scoreLead));
    return text;
}

std::optional<int> worstMoveOf(const std::vector<MoveAnalysis>& analysis, std::optional<Stone> focus,
                               bool searchedOnly)
{
    const MoveAnalysis* worst = nullptr;
    for (size_t k = 1; k < analysis.size(); ++k) {
        const MoveAnalysis& e = analysis[k];
        if (!e.point || (focus && e.stone != focus) || !isMistake(e) || (searchedOnly && !e.winrateBefore))
            continue;
        if (!worst || e.winrateLoss > worst->winrateLoss)
            worst = &e;
    }
    return worst ? std::optional(worst->moveNumber) : std::nullopt;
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
        // The moves the engine searched with the figures of their facts.
        const std::vector<MoveAnalysis> reviewed = withSearchedFigures(
            std::vector<MoveAnalysis>(liveReview_.begin(), liveReview_.begin() + std::max(aligned + 1, 0)));
        QStringList items;
        for (int i = trialStart_; i < moves; ++i) {
            const Move& move = game_->moves()[size_t(i)];
            QString item = QStringLiteral("试下第 ") + num(i - trialStart_ + 1) + QStringLiteral(" 手 ") +
                           colourWord(move.stone) + u' ' + coordOrPass(move.point, boardSize_);
            if (i + 1 <= aligned) {
                const MoveAnalysis& entry = reviewed[size_t(i) + 1];
                const double before = entry.winrateBefore.value_or(reviewed[size_t(i)].winrate);
                const double after = entry.winrate;
                const long change = wholeNumber((after - before) * 100);
                item += QStringLiteral("（黑胜率 ") + wholePercent(after) + u'%';
                if (change != 0)
                    item += QStringLiteral("，") + (change >= 1 ? QStringLiteral("+") : QString()) + num(change) + u'%';
                item += u'）';
                // The network's first look alone, which swings by points from move to move.
                if (!isSearched(entry))
                    item += kQuickEstimateMark;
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

QString GameController::liveReviewFacts(const std::vector<MoveAnalysis>& given) const
{
    if (given.size() <= 1)
        return {};
    // A move the engine searched is told by the figures its facts state.
    const std::vector<MoveAnalysis> analysis = withSearchedFigures(given);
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

    // A point of the trend the quick evaluation alone gave says so.
    const auto rateAt = [&analysis](int k) {
        const MoveAnalysis& e = analysis[size_t(k)];
        return wholePercent(e.winrate) + u'%' + (k == 0 || isSearched(e) ? QString() : kQuickEstimateMark);
    };
    QStringList trend{QStringLiteral("开局 ") + rateAt(0)};
    for (int k = 10; k < last; k += 10)
        trend << QStringLiteral("第 ") + num(k) + QStringLiteral(" 手 ") + rateAt(k);
    trend << (partial ? QStringLiteral("第 ") + num(last) + QStringLiteral(" 手") : QStringLiteral("现在")) + u' ' +
                 rateAt(last);
    text += QStringLiteral("黑棋胜率走势：") + trend.join(QStringLiteral(" → ")) + QStringLiteral("。\n");

    // Only searched moves are graded and ranked; the quick evaluation's large losses are
    // told apart as the estimates they are.
    const std::vector<MoveAnalysis> losses = lossesOf(analysis, focus, false, 0.03);
    const std::vector<MoveAnalysis> estimated = lossesOf(analysis, focus, false, 0.05, false);
    if (!losses.empty()) {
        QStringList described;
        for (size_t i = 0; i < losses.size() && i < 3; ++i)
            described << describeLoss(losses[i], boardSize_);
        text += (focus ? QStringLiteral("听讲的人") : QString()) + QStringLiteral("损失最大的几手：") +
                described.join(u'；') + u'。';
    } else if (!estimated.empty()) {
        text += QStringLiteral("已算透的着法里") + (focus ? QStringLiteral("听讲的人") : QString()) +
                QStringLiteral("没有明显失误。");
    } else if (focus) {
        text += QStringLiteral("听讲的人没有明显失误，目前的差距是细微的累计，不是某一手的问题。");
    } else {
        text += QStringLiteral("双方都没有明显失误。");
    }
    text += u'\n';
    if (!estimated.empty()) {
        QStringList described;
        for (size_t i = 0; i < estimated.size() && i < 3; ++i)
            described << describeEstimate(estimated[i], boardSize_);
        text += QStringLiteral("还没算透的几手") + kQuickEstimateMark +
                QStringLiteral("：只是引擎的第一感，常差出好几目，不能说成恶手或失误，也不能说是损失最大的：") +
                described.join(u'；') + QStringLiteral("。\n");
    }

    if (focus) {
        const std::vector<MoveAnalysis> theirs = lossesOf(analysis, focus, true, 0.05);
        if (!theirs.empty())
            text += QStringLiteral("对手损失最大的一手：") + describeLoss(theirs.front(), boardSize_) +
                    QStringLiteral("。\n");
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
    // The current position as the brief and the tools see it (the last move's facts are
    // told from that analysis too, when they are kept).
    if (moves >= 1 && !timeline.contains(moves)) {
        if (const std::optional<PositionAnalysis> deep = deepAnalysis(); deep && deep->eval.ownership)
            timeline[moves] = *deep->eval.ownership;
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
    if (disposed_ || aiThinking_ || !worstMoveOf(withSearchedFigures(analysis), focus, false))
        co_return std::nullopt;

    // A named job: GCC 12 destroys a temporary lambda with captures twice inside co_await.
    auto job = [this, analysis, focus](const EngineGuard& held) -> QCoro::Task<std::optional<QString>> {
        const AliveToken alive = aliveToken();
        // The quick evaluation can take a move for the worst that a search finds sound (and
        // miss the real one): a move is told only by its searched figures, and after two
        // searches only a move already searched is told.
        constexpr int kSearches = 2;
        for (int searched = 0;; ++searched) {
            if (aiThinking_)
                co_return std::nullopt;
            const std::optional<int> picked = worstMoveOf(withSearchedFigures(analysis), focus, searched >= kSearches);
            if (!picked || *picked < 1 || *picked > int(game_->moves().size()))
                co_return std::nullopt;
            const int d = *picked;
            const QString key = prefixKey(d);
            if (const auto cached = worstFactsCache_.find(key); cached != worstFactsCache_.end()) {
                // A copy: co_return moves from the cache entry it is given.
                const QString text = cached->second;
                co_return text;
            }
            if (searched >= kSearches)
                co_return std::nullopt;
            std::exception_ptr failure;
            std::optional<MoveFactsResult> facts;
            std::vector<Move> moves;
            bool engineMoved = false;
            try {
                if (co_await ensureEngineSynced(held) && engineHoldsPrefix() && prefixKey(d) == key &&
                    d <= int(engineSyncedMoveList_.size())) {
                    // The moves the engine holds, which a move played meanwhile may have outgrown.
                    moves = engineSyncedMoveList_;
                    const std::shared_ptr<GoEngine> engine = engine_;
                    engineMoved = true;
                    invalidateEngineSync();
                    co_await engine->undo(int(moves.size()) - d + 1);
                    if (alive())
                        facts = co_await moveFactsCoreFull(moves, d, {}, held);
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
            // Kept for those moves (and the worst-move text with them); a game that left
            // them gets no facts of another game.
            storeFacts(*game_, moves, d, std::move(*facts));
            if (prefixKey(d) != key)
                co_return std::nullopt;
        }
    };
    co_return co_await withEngine(std::move(job));
}

// ---- The engine facts of one move ----

std::optional<SearchedFigures> GameController::searchedFiguresAfter(int n) const
{
    const std::vector<Move>& moves = game_->moves();
    if (n < 1 || n > int(moves.size()))
        return std::nullopt;
    if (const auto own = factsCache_.find(prefixKey(n)); own != factsCache_.end() && own->second.searchedAfter)
        return own->second.searchedAfter;
    if (n < int(moves.size())) {
        const auto next = factsCache_.find(prefixKey(n + 1));
        if (next != factsCache_.end() && next->second.searchedBefore)
            return next->second.searchedBefore;
    }
    const Move& move = moves[size_t(n) - 1];
    if (!move.point)
        return std::nullopt;
    const std::optional<Evaluated> after =
        searchedAfter(moves, n, boardBefore(*game_, moves, n), *move.point, move.stone);
    if (!after)
        return std::nullopt;
    return after->figures;
}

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
    // The board of the groups holds what the engine's maps describe: the set-up stones too.
    const GoBoard board = boardBefore(*game_, moves, n);

    // A deep analysis kept for this very position (a tool's or the brief's) is its search:
    // the position is not searched twice, and told the same way both times.
    std::optional<PositionAnalysis> before;
    if (const PositionAnalysis* kept = deepKeptFor(boardKeyOf(board, colour));
        kept && kept->eval.ownership && !kept->suggestions.empty()) {
        before = *kept;
    } else {
        before = co_await engine->analyzeDeep(2, colour, {.everyListed = true});
        if (!alive())
            co_return std::nullopt;
        // Stopped by its time below the floor: once more, which goes on from the tree the
        // engine kept for this position.
        if (before && before->eval.visits < timings_.factsVisitFloor && !(cancelled && cancelled())) {
            std::optional<PositionAnalysis> again = co_await engine->analyzeDeep(2, colour, {.everyListed = true});
            if (!alive())
                co_return std::nullopt;
            if (again && again->eval.visits > before->eval.visits)
                before = std::move(again);
        }
        if (before)
            before = weighedAnalysis(std::move(*before), 2);
    }
    // Nothing to tell, or called off: the move is not played, so that nothing more is sent.
    if (!alive() || !before || (cancelled && cancelled()))
        co_return std::nullopt;
    co_await engine->playMove(colour, point);
    if (!alive())
        co_return std::nullopt;

    // The position after the move: its search where it has one (the search before the next
    // move, or a kept deep analysis), else an evaluation now.
    std::optional<Evaluated> after = searchedAfter(moves, n, board, point, colour);
    if (!after) {
        const std::optional<BoardEval> eval = co_await engine->evaluate({.withOwnership = true});
        if (!alive())
            co_return std::nullopt;
        if (eval)
            after = Evaluated{{eval->winrate, eval->scoreLead}, eval->ownership};
    }

    MoveFactsResult facts;
    facts.ownershipBefore = before->eval.ownership;
    facts.searchedBefore = SearchedFigures{before->eval.winrate, before->eval.scoreLead};
    if (!before->suggestions.empty())
        facts.best = before->suggestions.front();
    if (after) {
        facts.ownershipAfter = after->ownership;
        facts.searchedAfter = after->figures;
    }
    facts.visitsBefore = before->eval.visits;
    facts.text = factsText(board, n, colour, point, size, facts, timings_);
    co_return facts;
}

QCoro::Task<std::optional<QString>> GameController::moveFactsCore(std::vector<Move> moves, int n,
                                                                  const EngineGuard& held)
{
    const std::optional<MoveFactsResult> facts = co_await moveFactsCoreFull(std::move(moves), n, {}, held);
    if (!facts)
        co_return std::nullopt;
    co_return facts->text;
}

// ---- One evaluation per position ----

GoBoard GameController::boardBefore(const GoGame& game, const std::vector<Move>& moves, int n)
{
    GoBoard board(game.size());
    for (const SetupStone& s : game.setupStones())
        board.setStone(s.point.x, s.point.y, s.stone);
    for (int i = 0; i < n - 1 && i < int(moves.size()); ++i) {
        if (const std::optional<Point> p = moves[size_t(i)].point)
            board.play(p->x, p->y, moves[size_t(i)].stone);
    }
    return board;
}

qint64 GameController::boardKeyOf(const GoBoard& board, Stone toPlay)
{
    // Unsigned, so that the wrap-around is defined; the bits are the same.
    quint64 key = quint64(toPlay);
    for (int y = 0; y < board.size(); ++y) {
        for (int x = 0; x < board.size(); ++x)
            key = key * 31 + quint64(board.stoneAt(x, y));
    }
    return qint64(key);
}

std::optional<GameController::Evaluated> GameController::searchedAfter(const std::vector<Move>& moves, int n,
                                                                       const GoBoard& before, Point point,
                                                                       Stone colour) const
{
    if (n < int(moves.size())) {
        const auto next = factsCache_.find(prefixKeyOf(*game_, moves, n + 1));
        if (next != factsCache_.end() && next->second.searchedBefore && next->second.ownershipBefore)
            return Evaluated{*next->second.searchedBefore, next->second.ownershipBefore};
    }
    GoBoard after = before;
    after.play(point.x, point.y, colour);
    if (const PositionAnalysis* kept = deepKeptFor(boardKeyOf(after, opposite(colour))); kept && kept->eval.ownership)
        return Evaluated{{kept->eval.winrate, kept->eval.scoreLead}, kept->eval.ownership};
    return std::nullopt;
}

void GameController::storeFacts(const GoGame& game, const std::vector<Move>& moves, int n, MoveFactsResult facts)
{
    const QString key = prefixKeyOf(game, moves, n);
    worstFactsCache_[key] = QStringLiteral("【失误详情】\n") + facts.text;
    const std::optional<Evaluated> between =
        facts.searchedBefore ? std::optional(Evaluated{*facts.searchedBefore, facts.ownershipBefore}) : std::nullopt;
    factsCache_[key] = std::move(facts);
    // The move before it ends in the position this search began from.
    if (between && n >= 2)
        tellAgainAfter(game, moves, n - 1, *between);
    refreshSearchedAnalysis();
}

bool GameController::tellAgainAfter(const GoGame& game, const std::vector<Move>& moves, int n,
                                    const Evaluated& after)
{
    if (n < 1 || n > int(moves.size()) || !moves[size_t(n) - 1].point)
        return false;
    const QString key = prefixKeyOf(game, moves, n);
    const auto found = factsCache_.find(key);
    if (found == factsCache_.end() || !found->second.searchedBefore)
        return false;
    MoveFactsResult& facts = found->second;
    if (facts.searchedAfter == after.figures && facts.ownershipAfter == after.ownership)
        return false;
    const Move& move = moves[size_t(n) - 1];
    facts.searchedAfter = after.figures;
    facts.ownershipAfter = after.ownership;
    facts.text = factsText(boardBefore(game, moves, n), n, move.stone, *move.point, game.size(), facts, timings_);
    worstFactsCache_[key] = QStringLiteral("【失误详情】\n") + facts.text;
    return true;
}

void GameController::adoptCurrentEvaluation(const BoardEval& eval)
{
    const std::vector<Move>& moves = game_->moves();
    if (moves.empty() || !eval.ownership)
        return;
    if (tellAgainAfter(*game_, moves, int(moves.size()), Evaluated{{eval.winrate, eval.scoreLead}, eval.ownership}))
        refreshSearchedAnalysis();
}

void GameController::refreshSearchedAnalysis()
{
    if (gameAnalysis_->empty() || !analysisCovers(*gameAnalysis_, game_->moves()))
        return;
    std::vector<MoveAnalysis> searched = withSearchedFigures(*gameAnalysis_);
    if (searched == *gameAnalysis_)
        return;
    // A new list: a view that holds the old one keeps what it drew.
    gameAnalysis_ = makeList(std::move(searched));
    notify();
}

std::vector<MoveAnalysis> GameController::withSearchedFigures(std::vector<MoveAnalysis> list) const
{
    const std::vector<Move>& moves = game_->moves();
    if (list.size() < 2 || factsCache_.empty())
        return list;
    // The keys of the game's moves one after another (prefixKeyOf for each n, without
    // writing the moves before it again every time).
    const QString start = u'@' + startKey(*game_);
    QString signature;
    const auto searchedAt = [&](int k) -> const MoveFactsResult* {
        const auto found = factsCache_.find(QString::number(k) + u':' + signature + start);
        if (found == factsCache_.end() || !found->second.searchedBefore || !found->second.searchedAfter)
            return nullptr;
        // A search that stopped below the floor may be off by points: its figures are no
        // firmer than the quick estimate's, and no grade or rank is given by them (its facts
        // text says how rough it is).
        const int visits = found->second.visitsBefore;
        if (visits > 0 && visits < timings_.factsVisitFloor)
            return nullptr;
        return &found->second;
    };
    for (size_t k = 1; k < list.size() && k <= moves.size(); ++k) {
        const Move& move = moves[k - 1];
        MoveAnalysis& entry = list[k];
        if (entry.moveNumber != int(k) || entry.stone != move.stone || entry.point != move.point)
            break;
        const Point at = move.point.value_or(Point{-1, -1});
        if (k > 1)
            signature += u';';
        signature += QStringLiteral("%1%2,%3").arg(int(move.stone)).arg(at.x).arg(at.y);
        const MoveFactsResult* facts = searchedAt(int(k));
        if (!facts)
            continue;
        entry = searchedEntry(entry, *facts->searchedBefore, *facts->searchedAfter);
        // The start position as the first move's search saw it.
        if (k == 1) {
            list[0].winrate = facts->searchedBefore->winrate;
            list[0].scoreLead = facts->searchedBefore->scoreLead;
        }
    }
    return list;
}

std::optional<std::vector<MoveAnalysis>> GameController::withSearchedFigures(
    std::optional<std::vector<MoveAnalysis>> list) const
{
    if (!list)
        return list;
    return withSearchedFigures(std::move(*list));
}

}  // namespace kavarin
