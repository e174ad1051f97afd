#pragma once
// The unfinished game on disk, so that it can be continued after a restart or after a
// sign-in: one slot per user ("resume_game_<id>.json") and a shared slot for play while
// nobody is signed in ("resume_game.json"). Nothing is kept in memory.
//
// Every call does its file work at once (synchronously), so saves and clears take effect in
// the order they are made, and each file is replaced whole through a temporary file: a
// later clear is never undone by an earlier save, and a crash never leaves half a file.
// Nothing ever throws: failures are logged and count as no snapshot.
//
// Each game in a slot carries its identity. A save or a clear never silently overwrites
// another game: it gives back the games it took off the disk that the new content does not
// hold (the caller keeps them elsewhere).

#include "core/go_game.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kavarin {

class JsonBody;

// One unfinished game as the controller saves and restores it.
struct ResumableGame {
    QString sgf;                        // moves and set-up, without result
    int boardSize = 19;
    double komi = 7.5;
    QString mode = QStringLiteral("vsAI");  // "vsAI" or "freePlay"
    QString rankProfile = QStringLiteral("rank_3d");
    QString humanColor = QStringLiteral("black");
    std::optional<qint64> cloudGameId;  // the cloud record, once uploaded
    std::optional<qint64> ownerId;      // the user; none for play while signed out
    QDateTime savedAt = QDateTime::currentDateTime();  // local time of the save
    // The game's identity from its first move on. A file of an earlier version has none: the
    // game is then named after its moves, the same name each time the file is read, so that
    // the game restored from it and saved again is known as the same game.
    QString gameId;
    // The other mode's unfinished game, put away while this one is played (each mode keeps
    // its own game), so that it is there again after a restart; none in older files. Its
    // own ownerId and otherMode are never set.
    std::shared_ptr<const ResumableGame> otherMode;

    // Compact JSON with the keys in this order: "sgf", "boardSize", "komi", "mode",
    // "rankProfile", "humanColor", "cloudGameId" and "ownerId" (each only when set),
    // "savedAt" (local ISO 8601 with milliseconds, no zone), "gameId" (when set), and
    // "otherMode" (only when set: an object with the same keys).
    QByteArray toJson() const;
    // None when "sgf" is missing or empty; the defaults above for missing or null values
    // (savedAt: now, also when it does not read as a date). Throws JsonFieldError for a
    // value of the wrong kind. An "otherMode" that cannot be read is logged and left out:
    // it never costs the game itself.
    static std::optional<ResumableGame> fromJson(const QJsonObject& object);
    // The object toJson writes, its keys in order.
    JsonBody body() const;
};

class GameResumeStore {
public:
    // The process-wide store.
    static GameResumeStore& instance();

    // Writes the snapshot into its owner's slot (the shared slot without owner); with an
    // owner the shared slot is deleted too, the game now living in the owner's slot. Gives
    // the games the files held that the snapshot does not (by identity), each with the
    // owner of the file it was in.
    std::vector<ResumableGame> save(const ResumableGame& game) const;
    // The owner's snapshot; else, for an owner, the shared slot's unless it names another
    // owner (then it stays on disk and none is given); without owner only the shared slot.
    std::optional<ResumableGame> load(std::optional<qint64> ownerId) const;
    // Deletes the owner's slot (the shared slot without owner), and with an owner the
    // shared slot too. Gives the games the deleted files held, as save() does.
    std::vector<ResumableGame> clear(std::optional<qint64> ownerId) const;

    // When a slot holds the game (it is open), the time of that save; none otherwise.
    std::optional<QDateTime> openSince(const QString& gameId) const;

    // Whether a game deserves a snapshot: at least one move and not over.
    static bool worthSaving(const GoGame& game, bool over);

    // "resume_game.json" or "resume_game_<id>.json".
    static QString slotName(std::optional<qint64> ownerId);

private:
    // The games in the owner's slot (and, for an owner, the shared slot) that `kept` and its
    // other mode's game do not hold.
    std::vector<ResumableGame> gamesOutside(std::optional<qint64> ownerId, const ResumableGame* kept) const;
};

}  // namespace kavarin
