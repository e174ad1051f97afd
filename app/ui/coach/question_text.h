#pragma once
// The plain-text side of a coach question: the board points it names, whether it asks
// about the whole game or a shown variation's N-th stone, and the cutter that turns a
// streaming answer into pieces for the speech queue. No widgets, no I/O.

#include "core/go_board.h"

#include <QString>

#include <optional>
#include <vector>

namespace kavarin {

// At most two distinct points named like "D4" or "q16" (no I column), in the order named;
// a coordinate glued to other letters or digits names none.
std::vector<Point> coordsInQuestion(const QString& question, int boardSize);
// The question asks about mistakes or the game as a whole.
bool asksAboutGame(const QString& question);
// The N of "第 N 手" in the question; none when there is none or it does not fit an int.
std::optional<int> nthMoveInQuestion(const QString& question);

// Cuts a growing answer into speech pieces while it streams: the first piece as soon as a
// mark ("。！？；!?;" or a line break) closes at least 7 characters, every later one once a
// mark closes at least 80, so reading can begin long before the answer is complete.
class SpeechCutter {
public:
    // The new pieces (trimmed, never blank) of `buffer`, which holds the whole answer so far.
    std::vector<QString> take(const QString& buffer);
    // What is left after the last piece, trimmed (for the end of the answer).
    QString rest(const QString& buffer) const;
    int position() const { return cut_; }

    static bool isMark(QChar c);

private:
    int cut_ = 0;
};

}  // namespace kavarin
