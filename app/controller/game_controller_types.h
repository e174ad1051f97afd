#pragma once
// The plain values that the game controller holds in its fields or hands to its views:
// the play mode, the stone-label preference, stored and review candidates, logged user
// actions and the analysis entry of one position.

#include "core/board_marks.h"
#include "core/go_board.h"
#include "core/go_game.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kavarin {

enum class GameMode { vsAI, freePlay };
// "vsAI" / "freePlay": the names stored in the resume snapshot.
QString toString(GameMode mode);

enum class StoneLabelMode { none, moveNumber, coordinate };
// "none" / "moveNumber" / "coordinate": the names stored in "stone_labels".
QString toString(StoneLabelMode mode);

// A suggestion that the coach panel shows again.
struct StoredSuggestion {
    int order = 0;
    Point point;
    std::vector<Point> pv;
    friend bool operator==(const StoredSuggestion&, const StoredSuggestion&) = default;
};

// An engine candidate after a review position; `first` is the colour of its first move.
struct ReviewCandidate {
    Stone first = Stone::black;
    int order = 0;
    Point point;
    std::vector<Point> pv;
    friend bool operator==(const ReviewCandidate&, const ReviewCandidate&) = default;
};

// What one run of a coach tool made, for the caller that started it: the result this run
// made, or the failure that ended it. Neither when the run did nothing: it did not start
// (the same tool was already running, the game is over, it is not the human's turn) or the
// position changed before the engine answered. A result or an error left in the
// controller's state by an earlier run never appears here.
template <typename T>
struct ToolOutcome {
    std::optional<T> result;
    std::optional<QString> error;
};

// A user action the coach is told about; moveAt is the number of moves when it was logged.
struct GameEvent {
    int moveAt = 0;
    QString text;
    friend bool operator==(const GameEvent&, const GameEvent&) = default;
};

// One position of a game's analysis: entry 0 is the start position, entry k the position
// after move k. Rates and leads are black's; the losses are what the move cost its mover
// (winrateLoss within 0..1, scoreLoss never below 0).
struct MoveAnalysis {
    int moveNumber = 0;
    std::optional<Stone> stone;  // none for entry 0
    std::optional<Point> point;  // none for a pass and for entry 0
    double winrate = 0.5;
    double scoreLead = 0;
    double winrateLoss = 0;
    double scoreLoss = 0;
    // For a move the engine searched: black's win rate and lead of the position before it
    // in that search, which the losses are taken against. None where the losses are taken
    // against the previous entry (the quick evaluation of every position).
    std::optional<double> winrateBefore;
    std::optional<double> scoreLeadBefore;
    friend bool operator==(const MoveAnalysis&, const MoveAnalysis&) = default;
};

// The entry of move `moveNumber` after `previous`: black's win rate and lead after the move
// (the previous ones where the evaluation gave none) and what the move cost its mover.
MoveAnalysis nextAnalysisEntry(const MoveAnalysis& previous, int moveNumber, Stone stone, std::optional<Point> point,
                               std::optional<double> winrate, std::optional<double> scoreLead);

// An analysis made for exactly these moves: one entry more than the moves, each entry's
// move the same (taking moves back and playing others keeps the length, not the moves).
bool analysisCovers(const std::vector<MoveAnalysis>& analysis, const std::vector<Move>& moves);

// The colour that moves first from the game's start (its set-up position): the first move's
// colour, else the side to move.
Stone setupFirstMover(const GoGame& game);

// A lead as the result shows it, to one decimal: the text and the record's RE both read
// this value, so a lead that shows as 0.0 is a draw in both.
double shownLead(double blackLead);

// A list that the controller replaces instead of changing, so that a view that obtained
// it earlier keeps what it saw.
template <typename T>
using SharedList = std::shared_ptr<const std::vector<T>>;

template <typename T>
SharedList<T> makeList(std::vector<T> items = {})
{
    return std::make_shared<const std::vector<T>>(std::move(items));
}

}  // namespace kavarin
