#pragma once
// The rules and texts of the game screen's flows, free of widgets and I/O: who won, the
// result dialog's detail line, when a game goes to the cloud and with which fields, the
// review summary's counts, the judgement's verdict and its texts, and the suggested name
// of a saved record.

#include "controller/game_controller_types.h"
#include "core/go_game.h"
#include "records/game_record_service.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kavarin {

class GameController;
struct ResumableGame;

// ---- Who won ----

struct OutcomeInputs {
    GameMode mode = GameMode::vsAI;
    Stone humanColor = Stone::black;
    std::optional<Stone> resignedSide;
    std::optional<double> judgedLead;  // black's lead of the judgement, when there is one
    ScoreResult area;                  // the area count of the position
};

// None outside play against the AI. A lead of exactly 0 is White's game.
std::optional<bool> humanWonFor(const OutcomeInputs& in);
std::optional<bool> humanWonFor(const GameController& c);

// ---- The result dialog ----

// "认输结束", "AI 数子 · 黑棋胜率 N%" or the area count with the komi.
QString resultDetailLine(bool resigned, std::optional<double> judgedWinrate, const ScoreResult& area);
QString resultDetailLine(const GameController& c);
// What the dialog says first: a record that was opened keeps the result it carries.
QString resultHeadline(const GameController& c);
// The komi in its shortest decimal form: 7.5 gives "7.5", 7 gives "7".
QString shortestDecimal(double value);

// ---- Cloud records ----

struct UploadGate {
    int moveCount = 0;
    bool finished = true;
    bool importedRecord = false;  // opened and not played on
    bool inCloud = false;         // the cloud holds a version of the game, or one is on its way
};
// A game with moves goes up when finished, and unfinished from 12 moves on, or whatever its
// length when the cloud holds an earlier version of it (which it then takes the place of);
// a record that was opened is never sent as a game of the user's.
bool shouldUpload(const UploadGate& gate);

// The upload of the game on the board.
GameUpload gameUploadOf(const GameController& c, std::optional<qint64> id, bool finished);
// The upload of an unfinished game as its slot kept it (a game another took the place of);
// none when its moves cannot be read or there are none.
std::optional<GameUpload> unfinishedUploadOf(const ResumableGame& saved);

// ---- The review summary ----

struct ReviewSummary {
    int blunders = 0;
    int mistakes = 0;
    double avgLoss = 0;
    friend bool operator==(const ReviewSummary&, const ReviewSummary&) = default;
};
// Over the moves of `colour` (move numbers above 0); none when it played none. Mistakes are
// the searched moves the review panel lists, blunders those of them past the blunder limits.
std::optional<ReviewSummary> reviewSummaryOf(const std::vector<MoveAnalysis>& analysis, Stone colour);

// ---- The AI's judgement ----

struct JudgeVerdict {
    bool decisive = false;   // the win rate leaves no doubt: the user may end the game
    QString leader;          // "黑棋" or "白棋"
    QString margin;          // the absolute lead, one decimal
    QString headline;        // decisive: leader + " 领先约 " + margin + " 目"
    QString winrateLine;     // decisive: "黑棋胜率约 N%"
    QString undecidedText;   // otherwise: the whole text of "胜负未定"
};
// winrate is Black's; decisive at 0.85 and above or 0.15 and below.
JudgeVerdict judgeVerdict(double winrate, double scoreLead);

// ---- Saving ----

// "对局_" + yyyy-MM-dd-HH-mm + ".sgf".
QString suggestedSgfName(const QDateTime& at);
// The largest file that opening reads.
inline constexpr qint64 kMaxSgfFileBytes = 10 * 1024 * 1024;

}  // namespace kavarin
