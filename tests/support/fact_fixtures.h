#pragma once
// Small builders for the coach-text tests: ownership maps and move lists, and readable
// QString output in failure messages.

#include "core/go_game.h"

#include <QString>

#include <map>
#include <ostream>
#include <utility>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace kavarin::testing {

// A map of size x size, fill everywhere except the listed points.
inline std::vector<double> ownership(int size, const std::vector<std::pair<Point, double>>& values, double fill = 0)
{
    std::vector<double> map(size_t(size) * size_t(size), fill);
    for (const auto& [p, v] : values)
        map[size_t(p.y) * size_t(size) + size_t(p.x)] = v;
    return map;
}

// count moves, black first and alternating; the listed move numbers (1-based) are stones,
// every other move a pass.
inline std::vector<Move> movesWith(int count, const std::map<int, Point>& stones)
{
    std::vector<Move> moves;
    for (int n = 1; n <= count; ++n) {
        Move m;
        m.stone = n % 2 == 1 ? Stone::black : Stone::white;
        if (auto it = stones.find(n); it != stones.end())
            m.point = it->second;
        moves.push_back(m);
    }
    return moves;
}

}  // namespace kavarin::testing
