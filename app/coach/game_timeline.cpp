/*
 * Tells in a few Chinese sentences how territory and groups shifted during a game, from ownership
 * maps taken after various moves. build picks the usable move numbers; zoneTurns looks for the
 * biggest jump of each zone between neighbouring maps, and groupTurns follows the groups of the
 * final board back through the maps. Both return their sentences with the weightiest first, and
 * build cuts the lists and joins them. The whole account relies on the timeline yielding its move
 * numbers in ascending order.
 */
#include "coach/game_timeline.h"

#include "coach/fact_format.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kavarin {

namespace {

// The smallest step of a zone's sum between neighbouring maps that is worth a sentence, in points;
// exactly 5 counts.
constexpr double kZoneTurn = 5;
constexpr size_t kZoneSentences = 2;
constexpr size_t kGroupSentences = 3;
// The changes of one group told one by one; a group that changed more often is told by its
// first change and its last ones.
constexpr size_t kGroupChanges = 4;
// Has to stay below kGroupChanges: the count of untold changes is an unsigned subtraction that
// would wrap if the first and last changes could overlap.
constexpr size_t kLastGroupChanges = 2;
// Placing number of a cell that holds no stone; set-up stones count as placed at move 0.
constexpr int kNoStone = -1;

// "第 31~36 手之间" for a span, "第 41 手（白 E15）" for one move.
QString movesBetween(const std::vector<Move>& moves, int size, int from, int to)
{
    // `from` and `to` are numbers of moves played, so the first move of the span is from + 1: 30
    // and 36 give "第 31~36 手之间".
    if (to - from > 1)
        return QStringLiteral("第 %1~%2 手之间").arg(from + 1).arg(to);
    // Move `to` sits at index to - 1, so `to` must lie in 1..moves.size(); the key filter in build
    // sees to that.
    const Move& move = moves[size_t(to - 1)];
    const QString where = move.point ? BoardBrief::gtpCoord(*move.point, size) : QStringLiteral("停一手");
    return QStringLiteral("第 %1 手（").arg(to) + colourWord(move.stone) + u' ' + where + u'）';
}

QString sideAndPoints(double sum)
{
    return colourWord(leadingSide(sum)) + QStringLiteral("约 ") +
           wholeText(std::abs(sum)) + QStringLiteral(" 目");
}

// The final board of the game and, per cell, the number of the move that placed the stone
// standing there now.
struct Replay {
    GoBoard board;
    std::vector<int> placedAt;
};

// Plays the game through from the set-up stones and notes when each stone still standing was
// placed. groupTurns needs this to know which stones of a final group were already there at an
// earlier map.
Replay replay(const std::vector<Move>& moves, int size, const std::vector<SetupStone>& setupStones)
{
    Replay r{GoBoard(size), std::vector<int>(size_t(size) * size_t(size), kNoStone)};
    const auto cell = [size](Point p) { return size_t(p.y) * size_t(size) + size_t(p.x); };
    for (const SetupStone& s : setupStones) {
        if (!r.board.contains(s.point) || s.stone == Stone::empty)
            continue;
        r.board.setStone(s.point.x, s.point.y, s.stone);
        // Zero comes before every analysed move, so set-up stones count in each map.
        r.placedAt[cell(s.point)] = 0;
    }
    for (size_t i = 0; i < moves.size(); ++i) {
        const Move& move = moves[i];
        if (!move.point)
            continue;
        const MoveResult result = r.board.play(move.point->x, move.point->y, move.stone);
        // A move the board refuses gets no placing number, and the replay goes on with the next
        // one.
        if (!result.ok)
            continue;
        r.placedAt[cell(*move.point)] = int(i + 1);
        // Captured stones lose their number, so a cell has one only while a stone stands there.
        for (const Point& p : result.captured)
            r.placedAt[cell(p)] = kNoStone;
    }
    return r;
}

}  // namespace

QString GameTimeline::build(const std::vector<Move>& moves, const Timeline& ownershipByMove, int size,
                            const std::vector<SetupStone>& setupStones)
{
    std::vector<int> keys;
    for (const auto& [k, map] : ownershipByMove) {
        // Drops an entry for move 0 and entries beyond the given moves, which movesBetween could
        // not look up.
        if (k >= 1 && k <= int(moves.size()))
            keys.push_back(k);
    }
    if (keys.size() < 4)
        return {};
    const std::vector<QString> zones = zoneTurns(moves, size, ownershipByMove, keys);
    const std::vector<QString> groups = groupTurns(moves, size, ownershipByMove, keys, setupStones);
    // Without any sentence the heading would stand alone, so the text stays empty.
    if (zones.empty() && groups.empty())
        return {};
    QString out = QStringLiteral("【局势演变】（按每手之后的归属算，已分析到第 %1 手）\n").arg(keys.back());
    for (size_t i = 0; i < zones.size() && i < kZoneSentences; ++i)
        out += QStringLiteral("  ") + zones[i] + u'\n';
    for (size_t i = 0; i < groups.size() && i < kGroupSentences; ++i)
        out += QStringLiteral("  ") + groups[i] + u'\n';
    return out;
}

std::vector<QString> GameTimeline::zoneTurns(const std::vector<Move>& moves, int size, const Timeline& timeline,
                                             const std::vector<int>& keys)
{
    std::vector<std::array<double, 9>> sums;
    sums.reserve(keys.size());
    for (int k : keys)
        sums.push_back(BoardBrief::zoneSums(timeline.at(k), size));

    struct Turn {
        double mag;
        QString text;
    };
    std::vector<Turn> turns;
    for (size_t zone = 0; zone < 9; ++zone) {
        double largest = 0;
        std::optional<size_t> kept;
        // Neighbours here are neighbouring analysed positions, which may lie several moves apart;
        // the sentence then names a span instead of one move.
        for (size_t i = 1; i < keys.size(); ++i) {
            const double d = sums[i][zone] - sums[i - 1][zone];
            // The strict comparison keeps the earliest of equally large steps, and each zone gives
            // at most one sentence.
            if (std::abs(d) >= kZoneTurn && std::abs(d) > largest) {
                largest = std::abs(d);
                kept = i;
            }
        }
        if (!kept)
            continue;
        const double previous = sums[*kept - 1][zone];
        const double current = sums[*kept][zone];
        // Sums count for black, so a negative step is white's gain: from 12 to 4 reads "白多了约 8 目",
        // with black at about 12 before and about 4 after.
        const double d = current - previous;
        turns.push_back({largest, BoardBrief::zoneNames[zone] + u'：' +
                                      movesBetween(moves, size, keys[*kept - 1], keys[*kept]) +
                                      colourWord(leadingSide(d)) +
                                      QStringLiteral("多了约 ") + wholeText(std::abs(d)) + QStringLiteral(" 目（之前") +
                                      sideAndPoints(previous) + QStringLiteral(" → 之后") + sideAndPoints(current) +
                                      u'）'});
    }
    // Stable, so zones with equal steps stay in the order of zoneNames.
    std::stable_sort(turns.begin(), turns.end(), [](const Turn& a, const Turn& b) { return a.mag > b.mag; });
    std::vector<QString> out;
    for (Turn& t : turns)
        out.push_back(std::move(t.text));
    return out;
}

std::vector<QString> GameTimeline::groupTurns(const std::vector<Move>& moves, int size, const Timeline& timeline,
                                              const std::vector<int>& keys,
                                              const std::vector<SetupStone>& setupStones)
{
    if (keys.empty())
        return {};
    const Replay r = replay(moves, size, setupStones);

    struct SeriesPoint {
        int k;
        double mine;
    };
    struct Turn {
        long severity;
        QString text;
    };
    std::vector<Turn> turns;
    // Only groups on the final board are followed; stones captured on the way have no story here.
    for (const GroupInfo& group : BoardBrief::collectGroups(r.board, size, timeline.at(keys.back()))) {
        std::vector<SeriesPoint> series;
        for (int k : keys) {
            const OwnershipMap& map = timeline.at(k);
            double sum = 0;
            int count = 0;
            for (const Point& p : group.stones) {
                const size_t index = size_t(p.y) * size_t(size) + size_t(p.x);
                const int placed = r.placedAt[index];
                // A stone counts only from the move that placed it. Before that, the map tells who
                // owned an empty point, which says nothing about the group's health.
                if (placed != kNoStone && placed <= k && index < map.size()) {
                    sum += map[index];
                    ++count;
                }
            }
            if (count > 0)
                series.push_back({k, group.color == Stone::white ? -sum / count : sum / count});
        }
        if (series.size() < 2)
            continue;

        // The first step into a contested status (from a safe one) and the first into
        // danger, and the group's status changes up to the later of the two, in the order
        // they happened: each step told is a change from the one told before it. What came
        // after is what "现在" tells.
        int previousRank = GroupInfo::rankOf(series.front().mine);
        double largestDrop = 0;
        std::optional<size_t> weakening;
        std::optional<size_t> danger;
        std::vector<size_t> changes;
        for (size_t j = 1; j < series.size(); ++j) {
            const int rank = GroupInfo::rankOf(series[j].mine);
            largestDrop = std::max(largestDrop, series[j - 1].mine - series[j].mine);
            // A higher rank is a worse status. A jump from below 2 straight to 3 sets both
            // weakening and danger to the same step.
            if (!weakening && previousRank < 2 && rank >= 2)
                weakening = j;
            if (!danger && previousRank < 3 && rank >= 3)
                danger = j;
            if (rank != previousRank)
                changes.push_back(j);
            previousRank = rank;
        }
        // A group that never crossed either border gets no sentence, even when it was contested
        // from its first map on.
        if (!weakening && !danger)
            continue;
        // Zero is free to mean unset, because steps start at 1. The later step may be the
        // weakening: ranks 2, 3, 1, 2 give danger at step 1 and weakening at step 3.
        const size_t last = std::max(weakening.value_or(0), danger.value_or(0));
        std::erase_if(changes, [last](size_t j) { return j > last; });

        const auto change = [&](size_t j) {
            // Comparing the optionals also works when one is unset. A direct fall from safe into
            // danger is worded as a turn, "后转「", like any other change.
            const bool intoDanger = j == danger && danger != weakening;
            return movesBetween(moves, size, series[j - 1].k, series[j].k) +
                   (intoDanger ? QStringLiteral("后「") : QStringLiteral("后转「")) +
                   GroupInfo::statusOf(series[j].mine) + u'」';
        };
        QStringList parts;
        parts << QStringLiteral("第 %1 手时「").arg(series.front().k) + GroupInfo::statusOf(series.front().mine) +
                     u'」';
        if (changes.size() <= kGroupChanges) {
            for (size_t j : changes)
                parts << change(j);
        } else {
            // A group that went back and forth: how it began to change and how it came to
            // the last of those steps, with the count of the changes between.
            const size_t between = changes.size() - 1 - kLastGroupChanges;
            parts << change(changes.front());
            parts << QStringLiteral("其间又变了 %1 次").arg(between);
            for (size_t i = changes.size() - kLastGroupChanges; i < changes.size(); ++i)
                parts << change(changes[i]);
        }
        parts << QStringLiteral("现在「") + GroupInfo::statusOf(series.back().mine) + u'」';

        const int lastRank = GroupInfo::rankOf(series.back().mine);
        // The final rank weighs most and the steepest single drop orders groups of equal rank:
        // rank 3 with a drop of 0.84 gives 300 + 8 = 308. With ownership within -1..1 a drop adds
        // at most 20, so it can't outweigh a rank.
        turns.push_back({lastRank * 100L + wholeNumber(largestDrop * 10),
                         group.countLabel() + u'：' + parts.join(u'，')});
    }
    std::stable_sort(turns.begin(), turns.end(),
                     [](const Turn& a, const Turn& b) { return a.severity > b.severity; });
    std::vector<QString> out;
    for (Turn& t : turns)
        out.push_back(std::move(t.text));
    return out;
}

}  // namespace kavarin
