#pragma once
// Short statements about one move for the coach, read off the engine's ownership maps:
// where it was played, the engine's continuation, which zones and groups changed, what the
// move was for, and where it falls short of the engine's first choice.

#include "coach/board_brief.h"
#include "engine/go_engine.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavarin {

// The change of one zone's summed ownership, from the mover's side (positive: the mover gained).
struct ZoneDelta {
    int zone = 0;
    QString name;
    double value = 0;
};

// One group whose standing moved between two maps; delta is its owner's-side mean under
// the second map minus that under the first.
struct GroupChange {
    GroupInfo group;
    QString before;
    QString after;
    double delta = 0;
};

// What one search of a position gave, from black's side.
struct SearchedFigures {
    double winrate = 0.5;
    double scoreLead = 0;
    friend bool operator==(const SearchedFigures&, const SearchedFigures&) = default;
};

// The facts of one move as the controller computes and the background analysis keeps them.
struct MoveFactsResult {
    QString text;
    std::optional<OwnershipMap> ownershipBefore;
    std::optional<OwnershipMap> ownershipAfter;
    // The search of the position before the move (what the move is measured against) and
    // the evaluation after it; the text states what they give. None where there was none.
    std::optional<SearchedFigures> searchedBefore;
    std::optional<SearchedFigures> searchedAfter;
    // The engine's first choice in the search before the move: with it the text can be
    // written again when the position after the move is evaluated anew.
    std::optional<MoveSuggestion> best;
    // The visits of the search before the move; 0 where they are not known.
    int visitsBefore = 0;
};

class MoveFacts {
public:
    // The facts lines of a move at point, played by colour as move moveNo on board (the
    // position before the move). pointsDelta is the score change the move caused, from the
    // mover's side; pv the engine's continuation starting with this move. The ownership
    // lines and the purpose need both maps.
    static QString describeMove(const std::optional<OwnershipMap>& after,
                                const std::optional<OwnershipMap>& before, const GoBoard& board,
                                std::optional<double> pointsDelta, Point point, int moveNo,
                                Stone colour, int size, const QString& header,
                                const std::vector<Point>& pv = {});
    // One sentence: what the move was for.
    static QString purposeOf(const OwnershipMap& before, const std::vector<GroupChange>& changes,
                             std::optional<double> pointsDelta, Point point, int moveNo, Stone colour,
                             int size, const std::vector<ZoneDelta>& zones);
    // "实际这手比 AI 首选亏在：..." (or the no-difference line), ending with a line break.
    // gapPoints is how much worse the actual move scored, from the mover's side.
    static QString describeGap(const OwnershipMap& bestAfter, const GoBoard& board, Stone colour,
                               int size, const OwnershipMap& actualAfter, double gapPoints);
    // Largest change first.
    static std::vector<GroupChange> groupChanges(const GoBoard& board, int size, const OwnershipMap& first,
                                                 const OwnershipMap& second);
    // Zones that moved by 2 or more, largest first.
    static std::vector<ZoneDelta> zoneDeltas(const OwnershipMap& first, const OwnershipMap& second,
                                             Stone colour, int size);
    // "黑 D4、白 Q16（前 2 手）"; "" for an empty pv.
    static QString pvText(const std::vector<Point>& pv, Stone firstColour, int size);
    // "左上角三线 C16", "中腹 K10".
    static QString describePoint(Point point, int size);
};

}  // namespace kavarin
