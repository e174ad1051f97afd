#pragma once
// The coach's summary of a position from the engine's ownership map: how the nine zones
// lean and which groups need attention; also the zone, line, coordinate and group helpers
// that the move facts and the game timeline share.

#include "core/go_board.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace kavarin {

// The engine's ownership of every point, row by row from the top (index y * size + x),
// +1 for certain black, -1 for certain white. A map may be shorter than the board; the
// points past its end simply have no value.
using OwnershipMap = std::vector<double>;

// One chain of connected stones of one colour.
struct GroupInfo {
    Stone color = Stone::black;
    int size = 0;
    int liberties = 0;
    QString anchor;            // coordinate of the stone farthest from the centre
    std::vector<Point> stones;  // in the order the board's group search visits them
    std::optional<double> meanOwnership;  // black-positive; none when no stone has a value

    // "黑 D4 一带".
    QString label() const;
    // "黑 D4 一带 3 子", the opening of every line about a group.
    QString countLabel() const;
    // meanOwnership from the owner's side.
    std::optional<double> ownMean() const;
    // The status text of the owner's mean; without a mean "气紧" for 2 liberties or
    // fewer, else "".
    QString status() const;
    // The mean of the map over the stones, from the owner's side; 0 when no stone has a value.
    double meanMine(const OwnershipMap& map, int boardSize) const;

    // Five bands of an owner's-side mean m, 0 "安定" (m >= 0.6) to 4 "基本已死" (m < -0.6).
    static QString statusOf(double mine);
    static int rankOf(double mine);
};

class BoardBrief {
public:
    // Indexed by zone: top left, top, top right, left, centre, right, bottom left, bottom,
    // bottom right.
    static const std::array<QString, 9> zoneNames;

    // 0 top left .. 8 bottom right; the band from each edge is 7 lines on 19 lines or
    // more, 5 on 13 to 18 and 3 below.
    static int zoneIndex(int x, int y, int size);
    // 1 for the edge line.
    static int lineOf(int x, int y, int size);
    // "D4"; "?" stands for a column past the 19th.
    static QString gtpCoord(int x, int y, int size);
    static QString gtpCoord(Point point, int size) { return gtpCoord(point.x, point.y, size); }

    // Every group, in the reading order of its first stone.
    static std::vector<GroupInfo> collectGroups(const GoBoard& board, int size, const OwnershipMap& map);
    // "【需要留意的棋块】" with up to 10 groups that need care, or "【棋块状况】" when all
    // are settled, or "盘面还是空的。"; every line ends with a line break.
    static QString build(const GoBoard& board, int size, const OwnershipMap& map);
    // The map summed over each zone's points (black-positive).
    static std::array<double, 9> zoneSums(const OwnershipMap& map, int size);
    // "【分区形势】..." without a final line break.
    static QString zoneOverview(const OwnershipMap& map, int size);
};

}  // namespace kavarin
