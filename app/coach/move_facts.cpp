/*
 * Puts into Chinese sentences what a move did, by comparing two ownership maps, and how the played
 * move fell short of the engine's first choice. zoneDeltas and groupChanges do the comparing: both
 * drop small changes and put the largest first, so the describing methods can list the first few
 * and purposeOf can take its first match. The order of the two maps sets the sign: describeMove
 * passes before and after, describeGap passes actual and best.
 */
#include "coach/move_facts.h"

#include "coach/fact_format.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace kavarin {

namespace {

// Applied separately to zones and to groups, so one sentence can hold three of both.
constexpr int kListedPerKind = 3;
constexpr int kPvShown = 6;

double signOf(Stone colour)
{
    // Map values count towards black, so white's view needs the sign turned.
    return colour == Stone::white ? -1.0 : 1.0;
}

// Mean of the map over one zone's points; 0 when none of them has a value.
double zoneMean(const OwnershipMap& map, int zone, int size)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const size_t index = size_t(y) * size_t(size) + size_t(x);
            // A map shorter than the board is tolerated: points beyond its end are left out of
            // both sum and count.
            if (index < map.size() && BoardBrief::zoneIndex(x, y, size) == zone) {
                sum += map[index];
                ++count;
            }
        }
    }
    return count == 0 ? 0 : sum / count;
}

template <typename T>
auto firstFew(const std::vector<T>& list)
{
    return std::min(list.size(), size_t(kListedPerKind));
}

}  // namespace

std::vector<ZoneDelta> MoveFacts::zoneDeltas(const OwnershipMap& first, const OwnershipMap& second,
                                             Stone colour, int size)
{
    const double sign = signOf(colour);
    std::array<double, 9> sums{};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const size_t index = size_t(y) * size_t(size) + size_t(x);
            // Differences are added up, not averaged, so a sum reads as points for colour. A point
            // going from 0.4 to -0.6 adds (-0.6 - 0.4) * -1 = +1 for white.
            if (index < first.size() && index < second.size())
                sums[size_t(BoardBrief::zoneIndex(x, y, size))] += (second[index] - first[index]) * sign;
        }
    }
    std::vector<ZoneDelta> deltas;
    for (int zone = 0; zone < 9; ++zone) {
        // Smaller sums are dropped, whether gain or loss; exactly 2 or -2 stays.
        if (std::abs(sums[size_t(zone)]) >= 2)
            deltas.push_back({zone, BoardBrief::zoneNames[size_t(zone)], sums[size_t(zone)]});
    }
    // Sorted by size regardless of sign, so -5 comes before 4. Equal sizes keep the order of zone
    // numbers.
    std::stable_sort(deltas.begin(), deltas.end(), [](const ZoneDelta& a, const ZoneDelta& b) {
        return std::abs(a.value) > std::abs(b.value);
    });
    return deltas;
}

std::vector<GroupChange> MoveFacts::groupChanges(const GoBoard& board, int size, const OwnershipMap& first,
                                                 const OwnershipMap& second)
{
    std::vector<GroupChange> changes;
    // Groups come from one board and are measured in both maps, so the same stones are compared.
    // The loop variable is not const because the group is moved into the result.
    for (GroupInfo& group : BoardBrief::collectGroups(board, size, first)) {
        const double m1 = group.meanMine(first, size);
        const double m2 = group.meanMine(second, size);
        const double delta = m2 - m1;
        // A group is kept if its rank changed, however slightly, or if its mean moved by at least
        // 0.3. Within one rank, 0.10 to 0.35 is dropped and 0.10 to 0.45 is kept.
        if (GroupInfo::rankOf(m1) == GroupInfo::rankOf(m2) && std::abs(delta) < 0.3)
            continue;
        changes.push_back({std::move(group), GroupInfo::statusOf(m1), GroupInfo::statusOf(m2), delta});
    }
    std::stable_sort(changes.begin(), changes.end(), [](const GroupChange& a, const GroupChange& b) {
        return std::abs(a.delta) > std::abs(b.delta);
    });
    return changes;
}

QString MoveFacts::pvText(const std::vector<Point>& pv, Stone firstColour, int size)
{
    if (pv.empty())
        return {};
    QStringList items;
    Stone colour = firstColour;
    // Colours alternate strictly from firstColour. Of eight moves the first six are listed, and
    // the text ends with "（前 6 手，后续略）".
    for (size_t i = 0; i < pv.size() && i < size_t(kPvShown); ++i) {
        items << colourWord(colour) + u' ' + BoardBrief::gtpCoord(pv[i], size);
        colour = opposite(colour);
    }
    return items.join(u'、') + QStringLiteral("（前 ") + QString::number(items.size()) + QStringLiteral(" 手") +
           (pv.size() > size_t(kPvShown) ? QStringLiteral("，后续略") : QString()) + u'）';
}

QString MoveFacts::describePoint(Point point, int size)
{
    static const QString numerals = QStringLiteral("一二三四五");
    const int line = BoardBrief::lineOf(point.x, point.y, size);
    const QString lineWord = line >= 1 && line <= 5 ? numerals[line - 1] + QStringLiteral("线 ") : QStringLiteral(" ");
    return BoardBrief::zoneNames[size_t(BoardBrief::zoneIndex(point.x, point.y, size))] + lineWord +
           BoardBrief::gtpCoord(point, size);
}

QString MoveFacts::describeMove(const std::optional<OwnershipMap>& after, const std::optional<OwnershipMap>& before,
                                const GoBoard& board, std::optional<double> pointsDelta, Point point,
                                int moveNo, Stone colour, int size, const QString& header,
                                const std::vector<Point>& pv)
{
    QString out;
    if (!header.isEmpty())
        out += u'【' + header + QStringLiteral("】\n");
    out += QStringLiteral("落点：") + describePoint(point, size) + u'\n';
    const QString continuation = pvText(pv, colour, size);
    if (!continuation.isEmpty())
        out += QStringLiteral("后续变化：") + continuation + u'\n';
    // Without both maps nothing can be compared, so the text ends after the point and its
    // continuation.
    if (!after || !before)
        return out;

    const std::vector<ZoneDelta> zones = zoneDeltas(*before, *after, colour, size);
    const std::vector<GroupChange> changes = groupChanges(board, size, *before, *after);
    QStringList items;
    if (pointsDelta && std::abs(*pointsDelta) >= 0.5)
        items << QStringLiteral("整体约 ") + signedPoints(*pointsDelta) + QStringLiteral(" 目");
    for (size_t i = 0; i < firstFew(zones); ++i)
        items << zones[i].name + QStringLiteral("己方约 ") + signedPoints(zones[i].value) + QStringLiteral(" 目");
    for (size_t i = 0; i < firstFew(changes); ++i) {
        const GroupChange& c = changes[i];
        items << c.group.countLabel() + u'：' + c.before + QStringLiteral(" → ") + c.after;
    }
    if (!items.isEmpty())
        out += QStringLiteral("这手之后：") + items.join(u'；') + u'\n';
    // purposeOf gets the full lists, not just the entries shown above, so it may name a zone or
    // group missing from that sentence. This line is written even when no change was worth
    // listing.
    out += QStringLiteral("作用：") + purposeOf(*before, changes, pointsDelta, point, moveNo, colour, size, zones) +
           u'\n';
    return out;
}

// The tests run by priority and the first match decides: a clear loss, harm to an opposing group,
// help for an own group, gain in the move's zone, gain elsewhere, then the stage of the game.
QString MoveFacts::purposeOf(const OwnershipMap& before, const std::vector<GroupChange>& changes,
                             std::optional<double> pointsDelta, Point point, int moveNo, Stone colour,
                             int size, const std::vector<ZoneDelta>& zones)
{
    if (pointsDelta && *pointsDelta <= -3) {
        const ZoneDelta* worst = nullptr;
        for (const ZoneDelta& z : zones) {
            // Looks for the most negative zone; if none lost ground, worst stays null and the
            // sentence names no place.
            if (z.value < 0 && (!worst || z.value < worst->value))
                worst = &z;
        }
        return QStringLiteral("这手亏了约 ") + wholeText(-*pointsDelta) + QStringLiteral(" 目") +
               (worst ? QStringLiteral("，主要丢在") + worst->name : QString());
    }
    for (const GroupChange& c : changes) {
        // The list also holds groups whose rank changed by a tiny step, so a minimum shift is
        // asked for here. As the largest shifts come first, the match is the hardest-hit opposing
        // group.
        if (c.group.color != colour && c.delta <= -0.15) {
            const double m = c.group.meanMine(before, size);
            // Capture needs a group that was not yet below -0.6 and now has the status of a mean
            // of -1; one already lower counts as attacked.
            const bool captured = m >= -0.6 && c.after == GroupInfo::statusOf(-1);
            return (captured ? QStringLiteral("吃掉") : QStringLiteral("攻击")) + c.group.label();
        }
    }
    for (const GroupChange& c : changes) {
        if (c.group.color == colour && c.delta >= 0.15) {
            const bool settled = GroupInfo::rankOf(c.group.meanMine(before, size)) < 3;
            return (settled ? QStringLiteral("补强") : QStringLiteral("做活")) + c.group.label();
        }
    }
    const int ownZone = BoardBrief::zoneIndex(point.x, point.y, size);
    for (const ZoneDelta& z : zones) {
        if (z.zone != ownZone || z.value < 3)
            continue;
        // Whose zone it was is judged before the move: a mean of 0.3 becomes -0.3 for white, below
        // -0.15, so white's gain there is an invasion or reduction.
        if (zoneMean(before, ownZone, size) * signOf(colour) < -0.15)
            return QStringLiteral("打入或侵消对方的") + z.name;
        return QStringLiteral("围住") + z.name + QStringLiteral("的实地");
    }
    // The move's own zone has been ruled out above, so a gain of 3 or more at the front lies
    // elsewhere on the board.
    if (!zones.empty() && zones.front().value >= 3)
        return QStringLiteral("抢") + zones.front().name + QStringLiteral("的大场");
    // Move 150 still gets the opening or shape wording; 151 is the first called endgame.
    return moveNo > 150 ? QStringLiteral("官子") : QStringLiteral("布局或整形，归属变化不大");
}

QString MoveFacts::describeGap(const OwnershipMap& bestAfter, const GoBoard& board, Stone colour, int size,
                               const OwnershipMap& actualAfter, double gapPoints)
{
    QStringList items;
    // A negative gap means the actual move scored better than the first choice; that is
    // no shortfall, so it is left out rather than told as one.
    if (gapPoints >= 0.5)
        items << QStringLiteral("整体差约 ") + wholeText(gapPoints) + QStringLiteral(" 目");
    // With the actual map first, a positive value is what the mover would have had with the best
    // move: 4 is told as 4 points fewer, -3 as 3 points more.
    const std::vector<ZoneDelta> zones = zoneDeltas(actualAfter, bestAfter, colour, size);
    for (size_t i = 0; i < firstFew(zones); ++i) {
        const ZoneDelta& z = zones[i];
        items << (z.value > 0 ? z.name + QStringLiteral("少了约 ") + wholeText(z.value)
                              : z.name + QStringLiteral("反而多约 ") + wholeText(-z.value)) +
                     QStringLiteral(" 目");
    }
    // Here a change's before is the status after the actual move and its after the status after
    // the first choice, not two moments in time.
    const std::vector<GroupChange> changes = groupChanges(board, size, actualAfter, bestAfter);
    for (size_t i = 0; i < firstFew(changes); ++i) {
        const GroupChange& c = changes[i];
        items << c.group.countLabel() + QStringLiteral("：实际走后是「") + c.before + QStringLiteral("」，首选走后是「") +
                     c.after + u'」';
    }
    // Reached when the gap is under 0.5 and no zone or group difference passed its threshold.
    if (items.isEmpty())
        return QStringLiteral("实际这手与 AI 首选差别很小，可以算同样的选择。\n");
    return QStringLiteral("实际这手比 AI 首选亏在：") + items.join(u'；') + u'\n';
}

}  // namespace kavarin
