#pragma once
// The coach's account of how a game developed, from the ownership maps gathered after the
// analysed moves: the moves in which a zone changed hands and in which a group went from
// safe to contested or lost.

#include "core/go_game.h"
#include "coach/board_brief.h"

#include <QString>

#include <map>
#include <vector>

namespace kavarin {

class GameTimeline {
public:
    // Move number (1-based) to the ownership map after that move.
    using Timeline = std::map<int, OwnershipMap>;

    // "【局势演变】..." with up to 2 zone and 3 group sentences, or "" with fewer than 4
    // analysed moves or nothing worth telling. setupStones is the position the moves
    // start from.
    static QString build(const std::vector<Move>& moves, const Timeline& ownershipByMove, int size,
                         const std::vector<SetupStone>& setupStones);
    // keys: the analysed move numbers, ascending, each within 1..moves.
    static std::vector<QString> zoneTurns(const std::vector<Move>& moves, int size, const Timeline& timeline,
                                          const std::vector<int>& keys);
    static std::vector<QString> groupTurns(const std::vector<Move>& moves, int size, const Timeline& timeline,
                                           const std::vector<int>& keys,
                                           const std::vector<SetupStone>& setupStones);
};

}  // namespace kavarin
