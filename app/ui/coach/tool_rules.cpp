/*
 * Turns game state and engine numbers into what the coach's chips and cards show: enabled states
 * with the tooltip for a disabled chip, bar widths, lead and note texts, and suggestion items. The
 * functions hold no state and work only from their arguments, so a caller must ask again when the
 * position changes. In the chip rules the order of the tests decides which reason is shown when
 * several apply.
 */
#include "ui/coach/tool_rules.h"

#include "coach/board_brief.h"
#include "coach/fact_format.h"

#include <algorithm>
#include <cmath>

namespace kavarin {

bool hasFreshResult(const std::optional<int>& moveAt, int moves) { return moveAt && *moveAt == moves; }

ChipState suggestChip(const ChipInputs& in)
{
    const bool shown = in.freshSuggestion && in.panelVisible;
    const bool yourTurn = in.freePlay || in.humansTurn;
    if (!in.toolBusy && !in.aiThinking && !in.isOver && yourTurn && !shown)
        return {true, {}};
    if (shown)
        return {false, QStringLiteral("这一手的推荐已在上面")};
    if (in.isOver)
        return {false, QStringLiteral("对局已结束")};
    // With a shown card and a finished game ruled out, only toolBusy or aiThinking can have
    // blocked the chip here, so a running tool gets the thinking text too.
    if (yourTurn)
        return {false, QStringLiteral("AI 思考中")};
    return {false, QStringLiteral("轮到 AI 走")};
}

ChipState evalChip(const ChipInputs& in)
{
    const bool shown = in.freshEvaluation && in.panelVisible;
    // Unlike suggestions, an evaluation stays available after the game has ended and on the other
    // side's turn.
    if (!in.toolBusy && !in.aiThinking && !shown)
        return {true, {}};
    if (shown)
        return {false, QStringLiteral("这一手的形势已在上面")};
    return {false, QStringLiteral("AI 思考中")};
}

WinrateSplit winrateSplit(double blackWinrate)
{
    const double p = std::clamp(blackWinrate, 0.0, 1.0);
    WinrateSplit split;
    // Keeps either part from getting zero width: 0.63 gives 630 and 370, while 1.0 gives 999 and
    // 1.
    split.dark = std::clamp(int(wholeNumber(p * 1000)), 1, 999);
    split.light = std::clamp(int(wholeNumber((1 - p) * 1000)), 1, 999);
    split.darkLabel = wholeText(p * 100) + u'%';
    split.lightLabel = wholeText((1 - p) * 100) + u'%';
    return split;
}

QString leadLine(double blackLead)
{
    if (leadRoundsToNothing(blackLead))
        return QString::fromUtf16(kEvenLeadText);
    return sideName(leadingSide(blackLead)) + QStringLiteral(" 领先约 ") + oneDecimal(std::abs(blackLead)) +
           QStringLiteral(" 目");
}

namespace {

std::optional<QString> shallowNote(int visits, const QString& ending)
{
    if (visits <= 0 || visits >= 80)
        return std::nullopt;
    return QStringLiteral("这台电脑的图形性能有限，这次只推演了 ") + QString::number(visits) +
           QStringLiteral(" 次（性能较好的电脑通常在 200 次以上），") + ending;
}

}  // namespace

std::optional<QString> evalShallowNote(int visits)
{
    return shallowNote(visits, QStringLiteral("胜率和目数可能不准，建议只作参考"));
}

std::optional<QString> suggestShallowNote(int visits)
{
    return shallowNote(visits, QStringLiteral("推荐点可能不够准，建议只作参考"));
}

QString variationLabel(const SuggestItem& item)
{
    return QStringLiteral("AI 支招候选 ") + circled(item.rank) + u' ' + item.coord + QStringLiteral(" 的后续变化");
}

std::vector<SuggestItem> suggestItems(const std::vector<MoveSuggestion>& suggestions, bool blackToPlay, int size,
                                      const std::vector<QString>& facts)
{
    std::vector<SuggestItem> items;
    items.reserve(suggestions.size());
    for (const MoveSuggestion& s : suggestions) {
        SuggestItem item;
        item.point = s.point;
        item.rank = s.order;
        item.coord = BoardBrief::gtpCoord(s.point, size);
        // s.winrate is read as black's share, so 0.4 with white to play becomes 60.
        item.moverWinratePct = (blackToPlay ? s.winrate : 1 - s.winrate) * 100;
        item.blackLead = s.scoreLead;
        item.pv = s.pv;
        // Facts are looked up by the engine's order, not by loop position; a negative or too large
        // order leaves them empty.
        if (s.order >= 0 && std::size_t(s.order) < facts.size())
            item.facts = facts[std::size_t(s.order)];
        items.push_back(std::move(item));
    }
    std::stable_sort(items.begin(), items.end(), [](const SuggestItem& a, const SuggestItem& b) { return a.rank < b.rank; });
    return items;
}

}  // namespace kavarin
