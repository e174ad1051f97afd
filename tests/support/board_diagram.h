#pragma once
// Boards drawn as text for tests: 'X' black, 'O' white, '.' empty, one string a row from the top.

#include "core/go_board.h"

#include <vector>
#include <string>

namespace kavarin::testing {

inline GoBoard boardFromRows(const std::vector<std::string>& rows)
{
    GoBoard board(int(rows.size()));
    int y = 0;
    for (const std::string& row : rows) {
        for (int x = 0; x < int(row.size()); ++x) {
            if (row[x] == 'X')
                board.setStone(x, y, Stone::black);
            else if (row[x] == 'O')
                board.setStone(x, y, Stone::white);
        }
        ++y;
    }
    return board;
}

inline std::string rowsOf(const GoBoard& board)
{
    std::string out;
    for (int y = 0; y < board.size(); ++y) {
        for (int x = 0; x < board.size(); ++x) {
            const Stone s = board.stoneAt(x, y);
            out += s == Stone::black ? 'X' : s == Stone::white ? 'O' : '.';
        }
        out += '\n';
    }
    return out;
}

}  // namespace kavarin::testing
