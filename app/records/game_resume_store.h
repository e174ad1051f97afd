#pragma once
// The unfinished game on disk, so that it can be continued after a restart or after a
// sign-in: one slot per user ("resume_game_<id>.json") and a shared slot for play while
// nobody is signed in ("resume_game.json"). Nothing is kept in memory.
//
// Every call does its file work at once (synchronously), so saves and clears take effect in
// the order they are made, and each file is replaced whole through a temporary file: a
// later clear is never undone by an earlier save, and a crash never leaves half a file.
// Nothing ever throws: failures are logged and count as no snapshot.

#include "core/go_game.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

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
    // The other mode's unfinished game, put away while this one is played (each mode keeps
    // its own game), so that it is there again after a restart; none in older files. Its
    // own ownerId and otherMode are never set.
    std::shared_ptr<const ResumableGame> otherMode;

    // Compact JSON with the keys in this order: "sgf", "boardSize", "komi", "mode",
    // "rankProfile", "humanColor", "cloudGameId" and "ownerId" (each only when set),
    // "savedAt" (local ISO 8601 with milliseconds, no zone), and "otherMode" (only when set:
    // an object with the same keys).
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
    // owner the shared slot is deleted too, the game now living in the owner's slot.
    void save(const ResumableGame& game) const;
    // The owner's snapshot; else, for an owner, the shared slot's unless it names another
    // owner (then it stays on disk and none is given); without owner only the shared slot.
    std::optional<ResumableGame> load(std::optional<qint64> ownerId) const;
    // Deletes the owner's slot (the shared slot without owner), and with an owner the
    // shared slot too.
    void clear(std::optional<qint64> ownerId) const;

    // Whether a game deserves a snapshot: at least one move and not over.
    static bool worthSaving(const GoGame& game, bool over);

    // "resume_game.json" or "resume_game_<id>.json".
    static QString slotName(std::optional<qint64> ownerId);
};

}  // namespace kavarin
