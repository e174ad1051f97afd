#pragma once
// The coach tools' pure rules: when a chip may run its tool and what its tooltip says,
// whether a result still stands for the position, the win-rate bar's split, the texts of
// the cards, and the suggestion card's items made from the engine's candidates.

#include "coach/chat_session.h"
#include "engine/go_engine.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavarin {

// A result made at `moveAt` moves stands for the position while the game has that many.
bool hasFreshResult(const std::optional<int>& moveAt, int moves);

// What the chips depend on.
struct ChipInputs {
    bool toolBusy = false;
    bool aiThinking = false;
    bool isOver = false;
    bool freePlay = false;
    bool humansTurn = false;  // the side to move is the human's colour
    bool freshSuggestion = false;
    bool freshEvaluation = false;
    bool panelVisible = true;
};

// A chip's state: enabled, or disabled with the tooltip that says why.
struct ChipState {
    bool enabled = false;
    QString tooltip;  // empty while enabled
    friend bool operator==(const ChipState&, const ChipState&) = default;
};

ChipState suggestChip(const ChipInputs& in);
ChipState evalChip(const ChipInputs& in);

// The win-rate bar of black's win rate p (clamped to 0..1): the two parts' widths in the
// ratio dark : light, each kept within 1..999, and their labels ("63%", "37%").
struct WinrateSplit {
    int dark = 500;
    int light = 500;
    QString darkLabel;
    QString lightLabel;
    friend bool operator==(const WinrateSplit&, const WinrateSplit&) = default;
};
WinrateSplit winrateSplit(double blackWinrate);

// "黑棋 领先约 2.3 目" / "白棋 领先约 3.5 目", or "双方目数相当" for a lead that shows as 0.0.
QString leadLine(double blackLead);

// The low-visits note of a card of `visits` (none unless 0 < visits < 80).
std::optional<QString> evalShallowNote(int visits);
std::optional<QString> suggestShallowNote(int visits);

// "AI 支招候选 ① D4 的后续变化".
QString variationLabel(const SuggestItem& item);

// The items of a suggestion card, sorted by rank: the coordinate on a board of `size`, the
// win rate of the side to move in percent, and the facts at the item's rank when the list
// has them.
std::vector<SuggestItem> suggestItems(const std::vector<MoveSuggestion>& suggestions, bool blackToPlay, int size,
                                      const std::vector<QString>& facts);

}  // namespace kavarin
