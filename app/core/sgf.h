#pragma once
// SGF (file format 4): one writer for a single game tree, one reader of the main
// line of the first game tree, byte decoding and komi normalisation.

#include "core/go_game.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace kavarin {

struct SgfMove {
    Stone stone = Stone::black;
    std::optional<Point> point;  // none for a pass
    friend bool operator==(const SgfMove&, const SgfMove&) = default;
};

struct SgfGame {
    int size = 19;
    double komi = 7.5;
    std::vector<SgfMove> moves;
    std::optional<QString> result;
    std::vector<SetupStone> setupStones;
    // The side to move at the start (PL of the root), when the record names one.
    std::optional<Stone> playerToMove;
};

// A record that cannot be read; message() is a Chinese text for the user.
class SgfException : public std::runtime_error {
public:
    explicit SgfException(const QString& message);
    const QString& message() const { return message_; }

private:
    QString message_;
};

struct SgfWriteOptions {
    std::optional<QDateTime> date;  // DT, written as the date's own year-month-day
    std::optional<QString> result;  // RE, when not empty
    // The side to move at the start; PL[W] is written when a set-up position starts with white.
    Stone firstToPlay = Stone::black;
};

constexpr int kMinSgfBoardSize = 2;
constexpr int kMaxSgfBoardSize = 19;

QString toSgf(const QString& blackName, const QString& whiteName, int size, double komi,
              const std::vector<SetupStone>& setupStones, const std::vector<Move>& moves,
              const SgfWriteOptions& options = {});

// Reads any text that holds a game tree; unreadable values take their defaults. Throws
// SgfException for a text with no game in it (no "(" with a node or a property value
// after it: "hello world" is no empty game), for a board size that cannot be played
// (outside 2 to 19) and for a text that ends right after the "[" of a value.
SgfGame parseSgf(QStringView text);

// Strict UTF-8, or lenient with U+FFFD for malformed sequences; never fails.
QString decodeSgfBytes(const QByteArray& bytes);

double normalizeKomi(double komi);
// Komi as the record and the engine take it: the shortest fixed-point decimal, with ".0"
// for a whole number ("7.5", "6.0").
QString komiText(double komi);

}  // namespace kavarin
