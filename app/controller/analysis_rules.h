#pragma once
// The rules that every view of the engine's judgement shares: which moves count as
// mistakes and blunders (the review list, the chart, the uploaded review summary and the
// coach's game summary), what a move the engine searched shows in an analysis list, and
// which of a search's candidates count as its recommendations.

#include "coach/move_facts.h"
#include "controller/game_controller_types.h"
#include "engine/go_engine.h"

#include <vector>

namespace kavarin {

// A move that lost at least 10 % and 4 points.
bool isBlunder(const MoveAnalysis& entry);
// A move that lost at least 5 % and 2 points (blunders included).
bool isMistake(const MoveAnalysis& entry);

// A move whose figures come from a search (its facts), not from the network's first look
// at each position (the quick evaluation, which swings by points between neighbouring
// moves). Only such a move is named a blunder or a mistake, or counted among the largest
// losses; a quick estimate is shown as one, with this mark after its figures.
bool isSearched(const MoveAnalysis& entry);
inline const QString kQuickEstimateMark = QStringLiteral("（粗估）");

// The entry of a move the engine searched: black's win rate and lead after the move as its
// evaluation after the move gave them, and what the move cost its mover measured against
// the search of the position before it. These are the figures its facts text states.
MoveAnalysis searchedEntry(const MoveAnalysis& entry, const SearchedFigures& before, const SearchedFigures& after);

// A candidate counts as a recommendation when the search spent at least this share of its
// first choice's visits on it (and more than one visit): one it looked at once and dropped
// carries the network's first guess, not a judgement.
inline constexpr double kWeighedVisitShare = 0.05;
inline constexpr int kWeighedMinVisits = 2;

// The candidates (ascending by the engine's order) that the search really weighed: the
// first choice always, the others by the share above, numbered again from 0 in the
// engine's order so that their marks and texts run ①, ②, ③ without gaps; then the first
// `keep` of them (all when it is negative). Weighed before they are cut: the engine may
// order a candidate it looked at once before one it searched hundreds of times.
std::vector<MoveSuggestion> weighedCandidates(std::vector<MoveSuggestion> candidates, int keep = -1);
PositionAnalysis weighedAnalysis(PositionAnalysis analysis, int keep = -1);

}  // namespace kavarin
