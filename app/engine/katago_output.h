#pragma once
// Readers for what KataGo prints (analysis lines with their candidates, ownership and root
// visits, the network's evaluation, the final count, the backend banner), and the visit
// limit that keeps the engine's moves near five seconds.

#include "engine/go_engine.h"

#include <QString>
#include <QStringView>

#include <deque>
#include <optional>
#include <vector>

namespace kavarin {

struct AnalysisReading {
    std::optional<BoardEval> eval;           // none when no segment gives a candidate
    std::vector<MoveSuggestion> candidates;  // every readable segment, in the line's order
};

// One "info ..." line: its evaluation and its candidates, read in one pass.
AnalysisReading readAnalysisLine(QStringView line, int size);
std::optional<BoardEval> parseAnalysisLine(QStringView line, int size);
// One candidate ("info move D4 visits ..."); none without a move or a winrate, for a pass,
// or for a move that is not a point of this board.
std::optional<MoveSuggestion> parseSuggestionSegment(QStringView segment, int size);
// The visits after " rootInfo ", or none.
std::optional<int> rootVisits(QStringView line);
// The first visits value of every segment, added up.
int sumAnalysisVisits(QStringView line);
// Ascending by order (the engine's ranking), at most `count`.
std::vector<MoveSuggestion> bestByOrder(std::vector<MoveSuggestion> candidates, int count);

// The reply to "kata-raw-nn 0": black's side of whiteWin and whiteLead, network only.
std::optional<BoardEval> parseRawNnReply(QStringView reply, int size);
// The reply to "final_score" as black's lead: "0", "B+x" or "W+x"; none for anything else.
std::optional<double> parseFinalScore(QStringView reply);
// The first "Metal backend N: ..." or "Using OpenCL Device N: ... (" line of standard error.
std::optional<EngineBackendInfo> parseBackendBanner(const std::deque<QString>& stderrLines);

// The next visit limit after a move of `elapsedMs` at `current` visits, aiming at 5 s a
// move within 8 to 40 visits; none when it should stay as it is.
std::optional<int> nextMoveVisits(int current, qint64 elapsedMs, bool first);

}  // namespace kavarin
