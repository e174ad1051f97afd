#pragma once
// One game record: the board, the side to move, the moves with undo snapshots,
// the set-up position it started from, and an area count.

#include "core/go_board.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kavarin {

struct Move {
    Stone stone = Stone::empty;
    std::optional<Point> point;  // none for a pass
    std::vector<Point> captured;

    bool isPass() const { return !point.has_value(); }
    friend bool operator==(const Move&, const Move&) = default;
};

// Area totals without komi; black wins when black - (white + komi) > 0.
struct ScoreResult {
    double black = 0;
    double white = 0;
    double komi = 0;
};

class GoGame {
public:
    GoGame(int size, double komi);

    int size() const { return size_; }
    double komi() const { return komi_; }
    const GoBoard& board() const { return board_; }
    Stone toPlay() const { return toPlay_; }
    // The controller sets the side to move directly (for example when a record's
    // first mover or a set-up's side to move is restored).
    void setToPlay(Stone s) { toPlay_ = s; }
    const std::vector<Move>& moves() const { return moves_; }
    // A copy of the moves that stays valid whatever happens to the game later.
    std::vector<Move> history() const { return moves_; }
    int consecutivePasses() const { return consecutivePasses_; }
    const std::vector<SetupStone>& setupStones() const { return setupStones_; }
    bool hasSetup() const { return !setupStones_.empty(); }
    int positionEpoch() const { return positionEpoch_; }
    bool canUndo() const { return !snapshots_.empty(); }
    bool isOver() const { return consecutivePasses_ >= 2; }

    MoveResult playMove(int x, int y);
    void pass();
    bool undo();

    void setupStone(int x, int y, Stone stone);
    void clearBoardForSetup();
    // Makes the current board the start position; returns the dead stones removed.
    std::vector<Point> commitSetup(Stone toPlay);
    // Back to the recorded set-up position; the side to move stays as it is.
    void resetToSetup();
    // Puts a board of the same size in place (a set-up step taken back, a set-up
    // cancelled): its stones and ko point. The moves and their undo snapshots stay.
    void replaceBoard(const GoBoard& board);
    void bumpPositionEpoch() { ++positionEpoch_; }

    ScoreResult score() const;

private:
    // The state before one move; its stones are packed in snapshotStones_.
    struct Snapshot {
        std::optional<Point> koPoint;
        Stone toPlay;
        int consecutivePasses;
        size_t movesLength;
    };
    // Two bits a point, eight points to a word: the stones of a 19x19 board take 92 bytes,
    // all snapshots one contiguous array.
    size_t snapshotWords() const { return (board_.cells().size() + 7) / 8; }
    void pushSnapshot();
    void popSnapshot();

    int size_;
    double komi_;
    GoBoard board_;
    Stone toPlay_ = Stone::black;
    std::vector<Move> moves_;
    int consecutivePasses_ = 0;
    std::vector<Snapshot> snapshots_;
    std::vector<std::uint16_t> snapshotStones_;
    std::vector<SetupStone> setupStones_;
    int positionEpoch_ = 0;
};

}  // namespace kavarin
