/*
 * Grades analysed moves and trims the engine's candidate lists. searchedEntry() works out the
 * losses from the figures before and after a move; isBlunder() and isMistake() then compare those
 * losses with fixed limits. weighedAnalysis() applies weighedCandidates() to a position's
 * suggestions.
 */
#include "controller/analysis_rules.h"

#include <algorithm>
#include <cmath>

namespace kavarin {

bool isBlunder(const MoveAnalysis& entry)
{
    // Both limits must be met: losing 0.12 of winrate but 3 points is only a mistake. Every
    // blunder also passes isMistake(), so test for blunders first.
    return entry.winrateLoss >= 0.10 && entry.scoreLoss >= 4;
}

bool isMistake(const MoveAnalysis& entry)
{
    return entry.winrateLoss >= 0.05 && entry.scoreLoss >= 2;
}

bool isSearched(const MoveAnalysis& entry)
{
    return entry.winrateBefore.has_value();
}

MoveAnalysis searchedEntry(const MoveAnalysis& entry, const SearchedFigures& before, const SearchedFigures& after)
{
    // Figures are from black's side, so white's are negated: winrate falling from 0.75 to 0.5
    // costs black 0.25, and for white it is a gain, clamped to 0.
    const double sign = entry.stone == Stone::white ? -1 : 1;
    MoveAnalysis searched = entry;
    searched.winrate = after.winrate;
    searched.scoreLead = after.scoreLead;
    searched.winrateBefore = before.winrate;
    searched.scoreLeadBefore = before.scoreLead;
    searched.winrateLoss = std::clamp((before.winrate - after.winrate) * sign, 0.0, 1.0);
    searched.scoreLoss = std::max((before.scoreLead - after.scoreLead) * sign, 0.0);
    return searched;
}

std::vector<MoveSuggestion> weighedCandidates(std::vector<MoveSuggestion> candidates, int keep)
{
    if (candidates.empty())
        return candidates;
    const int firstVisits = candidates.front().visits;
    // Without the first choice's visits there is nothing to measure the others by.
    if (firstVisits > 0) {
        // The first candidate is the yardstick and is never removed here; the list must arrive
        // with it in front.
        const double least = std::max(double(kWeighedMinVisits), kWeighedVisitShare * firstVisits);
        candidates.erase(std::remove_if(candidates.begin() + 1, candidates.end(),
                                        [least](const MoveSuggestion& s) { return s.visits < least; }),
                         candidates.end());
    }
    // A negative keep means no limit.
    if (keep >= 0 && candidates.size() > size_t(keep))
        candidates.resize(size_t(keep));
    // Renumbered so that order matches the index again after removals.
    for (size_t i = 0; i < candidates.size(); ++i)
        candidates[i].order = int(i);
    return candidates;
}

PositionAnalysis weighedAnalysis(PositionAnalysis analysis, int keep)
{
    analysis.suggestions = weighedCandidates(std::move(analysis.suggestions), keep);
    return analysis;
}

}  // namespace kavarin
