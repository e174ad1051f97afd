/*
 * Turns a board and an ownership map into short Chinese texts for the coach. Chains are collected
 * in reading order, each with its liberties, anchor and mean ownership; these give an urgency, and
 * the summary lists the urgent ones first. A second path adds the map up over nine zones and names
 * those that lean clearly. The map counts black as positive, so values are turned to the owner's
 * side before a group is judged.
 */
#include "coach/board_brief.h"

#include "engine/go_engine.h"
#include "coach/fact_format.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kavarin {

namespace {

// The width of the two outer parts along one axis. On 19 lines the parts are 7, 5 and 7 wide, on
// 13 they are 5, 3 and 5, and on 9 they are 3 each.
int bandFor(int size)
{
    return size >= 19 ? 7 : size >= 13 ? 5 : 3;
}

int partOf(int c, int size, int band)
{
    return c < band ? 0 : c < size - band ? 1 : 2;
}

// The mean of the map over the stones it has a value for; none when it has none.
std::optional<double> meanOver(const std::vector<Point>& stones, const OwnershipMap& map, int size)
{
    double sum = 0;
    int count = 0;
    for (const Point& p : stones) {
        const size_t index = size_t(p.y) * size_t(size) + size_t(p.x);
        if (index < map.size()) {
            sum += map[index];
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

// Distance is the sum of both offsets from the centre. On 19 lines the centre is 9, so a stone at
// (3, 3) scores 12 and beats one at (4, 3) with 11. Starting from -1 lets a lone stone on the
// centre point, at distance 0, still be chosen; an empty list gives an empty text.
QString anchorOf(const std::vector<Point>& stones, int size)
{
    const double centre = (size - 1) / 2.0;
    const Point* best = nullptr;
    double bestDistance = -1;
    for (const Point& p : stones) {
        const double distance = std::abs(p.x - centre) + std::abs(p.y - centre);
        if (distance > bestDistance) {  // strictly greater: the first of equals wins
            bestDistance = distance;
            best = &p;
        }
    }
    return best ? BoardBrief::gtpCoord(*best, size) : QString();
}

// From 5, most pressing, down to 0; build() lists 2 and above. The order of the tests matters: an
// undecided group with two liberties gets 3 for its liberties, not 2 for its rank. A group without
// a mean has rank -1 and is judged by liberties alone: up to 2 give 3, 3 or 4 give 1, more give 0.
int urgencyOf(const GroupInfo& group)
{
    const std::optional<double> mine = group.ownMean();
    const int rank = mine ? GroupInfo::rankOf(*mine) : -1;
    if (rank == 4)
        return 5;
    if (rank == 3)
        return 4;
    if (group.liberties <= 2)
        return 3;
    if (rank == 2)
        return 2;
    if (group.liberties > 4)
        return 0;
    return 1;
}

}  // namespace

QString GroupInfo::label() const
{
    return colourWord(color) + u' ' + anchor + QStringLiteral(" 一带");
}

QString GroupInfo::countLabel() const
{
    return label() + u' ' + QString::number(size) + QStringLiteral(" 子");
}

// The sign flips for white: a white group with a mean of -0.7 is worth 0.7 to its owner.
std::optional<double> GroupInfo::ownMean() const
{
    if (!meanOwnership)
        return std::nullopt;
    return color == Stone::white ? -*meanOwnership : *meanOwnership;
}

QString GroupInfo::status() const
{
    const std::optional<double> mine = ownMean();
    if (!mine)
        return liberties > 2 ? QString() : QStringLiteral("气紧");
    return statusOf(*mine);
}

// Reads the map it is given instead of the stored mean, so the same stones can be measured against
// another map. The 0 for no values falls in the middle band of rankOf().
double GroupInfo::meanMine(const OwnershipMap& map, int boardSize) const
{
    const std::optional<double> mean = meanOver(stones, map, boardSize);
    if (!mean)
        return 0;
    return color == Stone::white ? -*mean : *mean;
}

QString GroupInfo::statusOf(double mine)
{
    // The order must match the numbers of rankOf(), which index this array.
    static const std::array<QString, 5> texts = {
        QStringLiteral("安定"), QStringLiteral("基本安定"), QStringLiteral("未定，正在争"),
        QStringLiteral("危险，引擎判归对方"), QStringLiteral("基本已死")};
    return texts[size_t(rankOf(mine))];
}

// Each limit belongs to the better band: 0.3 gives 1, -0.3 gives 2, and -0.31 gives 3.
int GroupInfo::rankOf(double mine)
{
    if (mine >= 0.6)
        return 0;
    if (mine >= 0.3)
        return 1;
    if (mine >= -0.3)
        return 2;
    if (mine >= -0.6)
        return 3;
    return 4;
}

const std::array<QString, 9> BoardBrief::zoneNames = {
    QStringLiteral("左上角"), QStringLiteral("上边"), QStringLiteral("右上角"),
    QStringLiteral("左边"),   QStringLiteral("中腹"), QStringLiteral("右边"),
    QStringLiteral("左下角"), QStringLiteral("下边"), QStringLiteral("右下角")};

// Row part times three plus column part: on 19 lines (15, 3) has row part 0 and column part 2,
// which is zone 2, the top right.
int BoardBrief::zoneIndex(int x, int y, int size)
{
    const int band = bandFor(size);
    return partOf(y, size, band) * 3 + partOf(x, size, band);
}

int BoardBrief::lineOf(int x, int y, int size)
{
    return std::min({x, y, size - 1 - x, size - 1 - y}) + 1;
}

QString BoardBrief::gtpCoord(int x, int y, int size)
{
    return toVertex(Point{x, y}, size);
}

std::vector<GroupInfo> BoardBrief::collectGroups(const GoBoard& board, int size, const OwnershipMap& map)
{
    std::vector<GroupInfo> groups;
    std::vector<bool> visited(size_t(size) * size_t(size), false);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const size_t cell = size_t(y) * size_t(size) + size_t(x);
            const Stone colour = board.stoneAt(x, y);
            if (visited[cell] || colour == Stone::empty)
                continue;
            GroupScan scan = board.groupAt(x, y);
            // Marking the whole chain makes it appear once, at the first of its stones that the
            // scan meets.
            for (const Point& p : scan.stones) {
                const size_t index = size_t(p.y) * size_t(size) + size_t(p.x);
                if (index < visited.size())
                    visited[index] = true;
            }
            GroupInfo group;
            group.color = colour;
            group.size = int(scan.stones.size());
            group.liberties = scan.liberties;
            group.anchor = anchorOf(scan.stones, size);
            group.meanOwnership = meanOver(scan.stones, map, size);
            // The stones are moved out last, since the size, anchor and mean above still read
            // them.
            group.stones = std::move(scan.stones);
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

QString BoardBrief::build(const GoBoard& board, int size, const OwnershipMap& map)
{
    const std::vector<GroupInfo> groups = collectGroups(board, size, map);
    // Callers append further sections right after this text, so the empty-board sentence
    // ends its line like every other outcome.
    if (groups.empty())
        return QStringLiteral("盘面还是空的。\n");

    // Points into the groups vector, which must therefore stay unchanged while the ranking is in
    // use.
    struct Ranked {
        const GroupInfo* group;
        int urgency;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(groups.size());
    for (const GroupInfo& g : groups)
        ranked.push_back({&g, urgencyOf(g)});
    // The larger group goes first at equal urgency; the stable sort leaves groups equal in both in
    // reading order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.urgency != b.urgency)
            return a.urgency > b.urgency;
        return a.group->size > b.group->size;
    });

    constexpr size_t kMaxListed = 10;
    QString out;
    size_t taken = 0;
    for (const Ranked& r : ranked) {
        // The list is sorted, so once one group is at 1 or below, those after it are too and the
        // loop can end.
        if (r.urgency <= 1 || taken == kMaxListed)
            break;
        if (taken == 0)
            out += QStringLiteral("【需要留意的棋块】\n");
        const GroupInfo& g = *r.group;
        out += QStringLiteral("  ") + g.countLabel() + u'，' + QString::number(g.liberties) +
               QStringLiteral(" 口气");
        const QString status = g.status();
        if (!status.isEmpty())
            out += u'，' + status;
        out += u'\n';
        ++taken;
    }
    if (taken == 0)
        return QStringLiteral("【棋块状况】盘上 %1 块棋都还算安稳，没有明显告急的。\n").arg(groups.size());
    if (taken < groups.size())
        out += QStringLiteral("  其余 %1 块态势平稳，无需特别关注。\n").arg(groups.size() - taken);
    return out;
}

std::array<double, 9> BoardBrief::zoneSums(const OwnershipMap& map, int size)
{
    std::array<double, 9> sums{};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const size_t index = size_t(y) * size_t(size) + size_t(x);
            if (index < map.size())
                sums[size_t(zoneIndex(x, y, size))] += map[index];
        }
    }
    return sums;
}

QString BoardBrief::zoneOverview(const OwnershipMap& map, int size)
{
    const std::array<double, 9> sums = zoneSums(map, size);
    QStringList items;
    for (size_t zone = 0; zone < sums.size(); ++zone) {
        const double sum = sums[zone];
        // A sum of -1.9 leaves its zone out, while -2 names it for the leading side with the size
        // of the sum.
        if (std::abs(sum) < 2)
            continue;
        items << zoneNames[zone] + colourWord(leadingSide(sum)) +
                     QStringLiteral("约 ") + wholeText(std::abs(sum)) + QStringLiteral(" 目");
    }
    if (items.isEmpty())
        return QStringLiteral("【分区形势】各处都还没分出明显的实地。");
    return QStringLiteral("【分区形势】") + items.join(u'，') + u'。';
}

}  // namespace kavarin
