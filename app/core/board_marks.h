#pragma once
// The marks that the game controller puts on a board and the board painter draws:
// suggestion marks, move numbers, stone labels and variation stones.

#include "core/go_board.h"

#include <QString>

namespace kavarin {

// An engine suggestion or a pinned one; order 0 is the engine's first choice.
struct PinnedSuggestion {
    int order = 0;
    Point point;
    friend bool operator==(const PinnedSuggestion&, const PinnedSuggestion&) = default;
};

// A move number written on a stone; step counts from 1.
struct NumberedPoint {
    Point point;
    int step = 1;
    friend bool operator==(const NumberedPoint&, const NumberedPoint&) = default;
};

struct StoneLabel {
    Point point;
    QString text;
    friend bool operator==(const StoneLabel&, const StoneLabel&) = default;
};

// One stone of a variation being shown, with the step number to display.
struct VariationStone {
    Stone color = Stone::black;
    Point point;
    int step = 1;
    friend bool operator==(const VariationStone&, const VariationStone&) = default;
};

}  // namespace kavarin
