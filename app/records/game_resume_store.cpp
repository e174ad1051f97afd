/*
 * Turns unfinished games into JSON and back, and keeps them in per-user slot files plus one shared
 * slot. Reading goes through readSlot(), which finds the file by slotName(), parses it and hands
 * the object to ResumableGame::fromJson(); a failure there ends as "no game". save() and clear()
 * first collect through gamesOutside() the games about to vanish from disk, and only then touch
 * the files, so that order must stay. A game and its other mode's game form a chain of at most two
 * links when read from disk, and the lookups by identity walk that chain.
 */
#include "records/game_resume_store.h"

#include "common/api_exceptions.h"
#include "settings/app_paths.h"
#include "backend/backend_client.h"
#include "common/data_files.h"
#include "common/json_fields.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace kavarin {

namespace {

void log(const QString& line)
{
    qDebug().noquote() << line;
}

// The quoted T is a literal letter. The text carries no zone, so the time has to be converted to
// local time before it is formatted.
const QString kSavedAtFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz");

// One slot's snapshot; none for a missing, blank or non-object file, and (logged) for one
// that cannot be read or parsed.
std::optional<ResumableGame> readSlot(std::optional<qint64> slot, bool quiet = false)
{
    // Starts as the bare file name so that the log line below still has something to show when
    // finding the full path throws.
    QString path = GameResumeStore::slotName(slot);
    try {
        path = AppPaths::file(path);
        if (!QFile::exists(path))
            return std::nullopt;
        // Trimming makes a file of nothing but whitespace count as empty, which gives no game
        // quietly instead of a logged parse error.
        const QByteArray text = readDataFile(path).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        // Thrown only to reach the catch below, so that bad JSON is logged in the same way as a
        // failed read or a field of the wrong kind.
        if (error.error != QJsonParseError::NoError)
            throw AppException(QStringLiteral("不是有效的 JSON：") + error.errorString());
        if (!doc.isObject())
            return std::nullopt;
        return ResumableGame::fromJson(doc.object());
    } catch (const std::exception& e) {
        if (!quiet)
            log(QStringLiteral("GameResumeStore.load 失败（%1）：%2").arg(path, errorText(e)));
        return std::nullopt;
    }
}

}  // namespace

JsonBody ResumableGame::body() const
{
    JsonBody body;
    body.add(QStringLiteral("sgf"), sgf)
        .add(QStringLiteral("boardSize"), boardSize)
        .add(QStringLiteral("komi"), komi)
        .add(QStringLiteral("mode"), mode)
        .add(QStringLiteral("rankProfile"), rankProfile)
        .add(QStringLiteral("humanColor"), humanColor);
    // The optional keys are left out rather than written as null; fromJson() reads an absent key
    // back as not set.
    if (cloudGameId)
        body.add(QStringLiteral("cloudGameId"), *cloudGameId);
    if (ownerId)
        body.add(QStringLiteral("ownerId"), *ownerId);
    body.add(QStringLiteral("savedAt"), savedAt.toLocalTime().toString(kSavedAtFormat));
    if (!gameId.isEmpty())
        body.add(QStringLiteral("gameId"), gameId);
    // Calls this same method for the nested game, so both games are written with the same keys.
    if (otherMode)
        body.add(QStringLiteral("otherMode"), otherMode->body());
    return body;
}

QByteArray ResumableGame::toJson() const
{
    return body().toJson();
}

std::optional<ResumableGame> ResumableGame::fromJson(const QJsonObject& object)
{
    const QJsonValue sgf = object.value(QStringLiteral("sgf"));
    if (!sgf.isString() || sgf.toString().isEmpty())
        return std::nullopt;
    ResumableGame game;
    game.sgf = sgf.toString();
    game.boardSize = json::int32(object, QStringLiteral("boardSize")).value_or(19);
    game.komi = json::number(object, QStringLiteral("komi")).value_or(7.5);
    game.mode = json::textFormAt(object, QStringLiteral("mode")).value_or(QStringLiteral("vsAI"));
    game.rankProfile = json::textFormAt(object, QStringLiteral("rankProfile")).value_or(QStringLiteral("rank_3d"));
    game.humanColor = json::textFormAt(object, QStringLiteral("humanColor")).value_or(QStringLiteral("black"));
    game.cloudGameId = json::integer(object, QStringLiteral("cloudGameId"));
    game.ownerId = json::integer(object, QStringLiteral("ownerId"));
    const auto savedAt = json::textFormAt(object, QStringLiteral("savedAt"));
    const auto parsed = savedAt ? parseDateTimeText(*savedAt) : std::nullopt;
    game.savedAt = parsed ? *parsed : QDateTime::currentDateTime();
    const QJsonValue id = object.value(QStringLiteral("gameId"));
    // Without a stored identity the name is "moves-" and the first 20 hex digits of the SHA-1 of
    // the SGF text, 26 characters in all. It depends on the text alone, so two such games with
    // identical SGF text share one name.
    if (id.isString() && !id.toString().isEmpty())
        game.gameId = id.toString();
    else
        game.gameId = QStringLiteral("moves-") +
                      QString::fromLatin1(QCryptographicHash::hash(game.sgf.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
    const QJsonValue other = object.value(QStringLiteral("otherMode"));
    if (other.isObject()) {
        try {
            if (std::optional<ResumableGame> kept = fromJson(other.toObject())) {
                // The nested game takes its owner from the game around it (see gamesOutside()),
                // and dropping its own otherMode keeps the chain at two games however deep the
                // file nests.
                kept->ownerId.reset();
                kept->otherMode.reset();
                game.otherMode = std::make_shared<const ResumableGame>(std::move(*kept));
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("GameResumeStore：另一模式的棋局读不出来（已略过）：") + errorText(e));
        }
    } else if (!other.isUndefined() && !other.isNull()) {
        log(QStringLiteral("GameResumeStore：另一模式的棋局不是对象（已略过）"));
    }
    return game;
}

GameResumeStore& GameResumeStore::instance()
{
    static GameResumeStore store;
    return store;
}

QString GameResumeStore::slotName(std::optional<qint64> ownerId)
{
    return ownerId ? QStringLiteral("resume_game_%1.json").arg(*ownerId) : QStringLiteral("resume_game.json");
}

std::optional<QDateTime> GameResumeStore::openSince(const QString& gameId) const
{
    try {
        const QDir folder(AppPaths::dataDir());
        for (const QString& name : folder.entryList({QStringLiteral("resume_game*.json")}, QDir::Files)) {
            std::optional<qint64> slot;
            // The shared slot's name has no id to parse, so slot stays empty for it.
            if (name != slotName(std::nullopt)) {
                bool ok = false;
                // "resume_game_" is 12 characters and ".json" is 5: for "resume_game_42.json", 19
                // long, the 2 characters from position 12 give 42. Building the name again from
                // the number rejects look-alikes: "resume_game_007.json" parses as 7, whose slot
                // is "resume_game_7.json", and is skipped.
                slot = name.mid(12, name.size() - 12 - 5).toLongLong(&ok);
                if (!ok || name != slotName(slot))
                    continue;
            }
            const std::optional<ResumableGame> saved = readSlot(slot, true);
            // Looks at the slot's main game first, then at the other mode's; each has a save time
            // of its own.
            for (const ResumableGame* game = saved ? &*saved : nullptr; game; game = game->otherMode.get()) {
                if (game->gameId == gameId)
                    return game->savedAt;
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("存档槽读不出：") + errorText(e));
    }
    return std::nullopt;
}

std::vector<ResumableGame> GameResumeStore::save(const ResumableGame& game) const
{
    std::vector<ResumableGame> displaced;
    try {
        // Must come before the write, which replaces the very file these games are read from.
        displaced = gamesOutside(game.ownerId, &game);
        // Written on every move: the system keeps it through a closed or killed program,
        // and the screen does not wait for the disk.
        writeDataFile(AppPaths::file(slotName(game.ownerId)), game.toJson(), DiskSync::leaveToSystem);
        // Reached only when the write did not throw, so a failed save leaves the shared file in
        // place. Left behind after a good save, an ownerless shared game would be offered by
        // load() to the next user without a slot.
        if (game.ownerId)
            removeDataFile(AppPaths::file(slotName(std::nullopt)));
    } catch (const std::exception& e) {
        log(QStringLiteral("GameResumeStore.save 失败：") + errorText(e));
    }
    return displaced;
}

std::vector<ResumableGame> GameResumeStore::gamesOutside(std::optional<qint64> ownerId, const ResumableGame* kept) const
{
    std::vector<ResumableGame> outside;
    // Compares identities, not content: a newer version of the same game counts as held. With kept
    // null nothing is held, so clear() gets back every game in the files.
    const auto held = [kept](const QString& id) {
        for (const ResumableGame* g = kept; g; g = g->otherMode.get()) {
            if (g->gameId == id)
                return true;
        }
        return false;
    };
    // The same files that save() and clear() replace or delete for this owner; the three have to
    // agree, or a game could leave the disk without being handed back.
    std::vector<std::optional<qint64>> files{ownerId};
    if (ownerId)
        files.push_back(std::nullopt);
    for (const std::optional<qint64>& slot : files) {
        // (A file that cannot be read holds no game to keep; load() tells of it.)
        const std::optional<ResumableGame> stored = readSlot(slot, true);
        for (const ResumableGame* g = stored ? &*stored : nullptr; g; g = g->otherMode.get()) {
            if (held(g->gameId))
                continue;
            ResumableGame game = *g;
            // Each game is handed back on its own; the other mode's game gets its own turn in this
            // loop, unless it is held.
            game.otherMode.reset();
            // The owner is read from the slot's main game, since a nested one has none, and falls
            // back to the user the file is named for. A shared slot that names nobody gives a game
            // without owner.
            game.ownerId = stored->ownerId ? stored->ownerId : slot;
            outside.push_back(std::move(game));
        }
    }
    return outside;
}

std::optional<ResumableGame> GameResumeStore::load(std::optional<qint64> ownerId) const
{
    // An own slot that is missing or unreadable falls through to the shared one.
    if (auto own = readSlot(ownerId))
        return own;
    if (!ownerId)
        return std::nullopt;
    auto shared = readSlot(std::nullopt);
    // A shared game that names no owner passes and is returned as it is, its ownerId still empty.
    // One that names user 7 is given to user 7 but not to user 8.
    if (shared && shared->ownerId && shared->ownerId != ownerId) {
        log(QStringLiteral("GameResumeStore：共用槽里的存档属于用户 %1，当前是 %2，不恢复（文件保留）")
                .arg(*shared->ownerId)
                .arg(*ownerId));
        return std::nullopt;
    }
    return shared;
}

std::vector<ResumableGame> GameResumeStore::clear(std::optional<qint64> ownerId) const
{
    // Read before the loop below deletes the files.
    const std::vector<ResumableGame> displaced = gamesOutside(ownerId, nullptr);
    std::vector<std::optional<qint64>> owners{ownerId};
    if (ownerId)
        owners.push_back(std::nullopt);
    for (const auto& slot : owners) {
        QString path = slotName(slot);
        // Each slot has its own try, so a failure on the owner's file does not keep the shared one
        // from being deleted.
        try {
            path = AppPaths::file(slotName(slot));
            removeDataFile(path);
        } catch (const std::exception& e) {
            log(QStringLiteral("GameResumeStore.clear 失败（%1）：%2").arg(path, errorText(e)));
        }
    }
    return displaced;
}

// Whether the game is over is the caller's word; it is not worked out from the game here.
bool GameResumeStore::worthSaving(const GoGame& game, bool over)
{
    return !game.moves().empty() && !over;
}

}  // namespace kavarin
