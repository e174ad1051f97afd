/*
 * Carries game records to the backend through a queue on disk, and reads stored records, share
 * tokens and statistics back. queueRecord() writes one JSON line per game and starts
 * flushPending(); sendLoop() then runs sendPass() over the queue, and sendLine() posts one line at
 * a time. Beside the queue lie a list of games the backend has and marks for posts whose outcome
 * is unknown; sendLine() consults both before it posts, so that a game is not stored twice. Held
 * and reopened games stay queued but unsent. An account change or the retry timer also starts a
 * send.
 */
#include "records/game_record_service.h"

#include "common/api_exceptions.h"
#include "settings/app_paths.h"
#include "settings/app_version.h"
#include "backend/auth_service.h"
#include "common/data_files.h"
#include "common/fire_and_forget.h"
#include "common/json_fields.h"
#include "records/game_resume_store.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QCryptographicHash>
#include <QDateTime>
#include <QUuid>

#include <algorithm>

namespace kavarin {

namespace {

constexpr int kQueueLimit = 20;
const QString kGamesPath = QStringLiteral("/api/kavarin/c/games");
const QString kOwnerKey = QStringLiteral("_ownerId");
// A line's identity in earlier versions (one per record, not per game).
const QString kQueueIdKey = QStringLiteral("_queueId");
// The game's identity: one line per game.
const QString kGameIdKey = QStringLiteral("_gameId");
// When the line's version of the game was made (ms since the epoch).
const QString kVersionKey = QStringLiteral("_versionAt");
// Never sent: a key of the queue's own.
const QString kUnsureKey = QStringLiteral("_unsure");
constexpr int kCloudGamesLimit = 300;
constexpr std::size_t kMostLookedUp = 8;

// Read at each use in sendLine(), so a change made by setUnsureWait() counts at once, unlike the
// retry intervals, which the service copies when it is constructed.
std::chrono::milliseconds& unsureWaitInterval()
{
    static std::chrono::milliseconds interval{24LL * 3600 * 1000};
    return interval;
}

std::chrono::milliseconds& retryFirstInterval()
{
    static std::chrono::milliseconds interval{30000};
    return interval;
}

std::chrono::milliseconds& retryMostInterval()
{
    static std::chrono::milliseconds interval{600000};
    return interval;
}

void log(const QString& line)
{
    qDebug().noquote() << line;
}

// The slot of the single service, which instance() fills on first use and resetForTesting()
// replaces. It is unrelated to held_, the records kept back from sending.
GameRecordService*& held()
{
    static GameRecordService* service = nullptr;
    return service;
}

QString pendingFile()
{
    return AppPaths::file(QStringLiteral("pending_games.jsonl"));
}

QString cloudGamesFile()
{
    return AppPaths::file(QStringLiteral("cloud_games.json"));
}

QJsonObject objectOf(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).object();
}

// The game a line stands for: its game identity, else (earlier versions) its own.
QString identityOf(const QByteArray& line, const QJsonObject& object)
{
    // The game identity wins over the older per-record one; an empty or non-text value counts as
    // missing and the next key is tried.
    for (const QString& key : {kGameIdKey, kQueueIdKey}) {
        const QJsonValue value = object.value(key);
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    // With neither key the bytes of the line are its identity, so such a line must never be
    // rewritten in place: one changed byte would make it another game to fates_, held_ and the
    // marks.
    return QStringLiteral("line-") + QString::fromLatin1(QCryptographicHash::hash(line, QCryptographicHash::Sha1).toHex());
}

qint64 versionAtOf(const QJsonObject& object)
{
    // A line without a version time counts as 0, older than a version stamped with the clock, so
    // queueRecord() lets the newer one replace it.
    const QJsonValue value = object.value(kVersionKey);
    return value.isDouble() ? qint64(value.toDouble()) : 0;
}

// The line of the game, when the queue holds one.
std::vector<QByteArray>::iterator lineOfGame(std::vector<QByteArray>& lines, const QString& identity)
{
    return std::find_if(lines.begin(), lines.end(),
                        [&identity](const QByteArray& line) { return identityOf(line, objectOf(line)) == identity; });
}

// The upload body of a line: what is sent, without what the queue keeps for itself.
QJsonObject sentPart(QJsonObject object)
{
    // What remains is both posted and hashed by versionOf(). A new key of the queue's own must be
    // added here too, or it would reach the backend and change the version of every line that
    // carries it.
    for (const QString& key : {kOwnerKey, kQueueIdKey, kGameIdKey, kVersionKey, kUnsureKey})
        object.remove(key);
    return object;
}

// One game whose record the backend has: its id when known, and the version it holds.
struct CloudGame {
    QString gameId;
    std::optional<qint64> id;
    QByteArray version;
};

std::vector<CloudGame> readCloudGames()
{
    // In file order, which is also the order of remembering: the oldest game comes first. A
    // missing file or unreadable JSON gives an empty list and an entry without a text gameId is
    // skipped, but a failure of the file read itself may throw, which callers must expect.
    std::vector<CloudGame> games;
    const QString path = cloudGamesFile();
    if (!QFile::exists(path))
        return games;
    for (const QJsonValue& entry : QJsonDocument::fromJson(readDataFile(path)).array()) {
        const QJsonObject o = entry.toObject();
        if (!o.value(QStringLiteral("gameId")).isString())
            continue;
        CloudGame game{.gameId = o.value(QStringLiteral("gameId")).toString(),
                       .version = o.value(QStringLiteral("version")).toString().toLatin1()};
        if (o.value(QStringLiteral("id")).isDouble())
            game.id = qint64(o.value(QStringLiteral("id")).toDouble());
        games.push_back(std::move(game));
    }
    return games;
}

std::optional<CloudGame> cloudGameOf(const QString& identity)
{
    for (const CloudGame& game : readCloudGames()) {
        if (game.gameId == identity)
            return game;
    }
    return std::nullopt;
}

// The queue's lines that are not blank, in file order; none when there is no file.
std::vector<QByteArray> readQueue(const QString& path)
{
    std::vector<QByteArray> lines;
    if (!QFile::exists(path))
        return lines;
    // A line break is the only separator, so a record has to be written as JSON on one line. The
    // empty piece after the last line break is dropped by the blank test below.
    for (const QByteArray& line : readDataFile(path).split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.push_back(line);
    }
    return lines;
}

void writeQueue(const QString& path, const std::vector<QByteArray>& lines)
{
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + '\n';
    writeDataFile(path, text);
}

void writeOrRemoveQueue(const QString& path, const std::vector<QByteArray>& lines)
{
    if (lines.empty())
        removeDataFile(path);
    else
        writeQueue(path, lines);
}

// Takes each of these lines out of the queue once (lines queued since stay); deletes the
// file when nothing is left.
void removeLines(const QString& path, const std::vector<QByteArray>& gone)
{
    // The file is read afresh, since the caller's lines may be a snapshot from before a network
    // wait. Matching goes by exact bytes: a newer version of the same game has other bytes and
    // stays queued.
    std::vector<QByteArray> lines = readQueue(path);
    for (const QByteArray& line : gone) {
        const auto at = std::find(lines.begin(), lines.end(), line);
        if (at != lines.end())
            lines.erase(at);
    }
    if (lines.empty())
        removeDataFile(path);
    else
        writeQueue(path, lines);
}

// The upload fields in the order the body lists them; anything else goes after them.
const QStringList& uploadKeyOrder()
{
    static const QStringList order = {
        QStringLiteral("id"),           QStringLiteral("boardSize"),   QStringLiteral("komi"),
        QStringLiteral("humanColor"),   QStringLiteral("aiRank"),      QStringLiteral("aiRankLabel"),
        QStringLiteral("result"),       QStringLiteral("humanWon"),    QStringLiteral("moveCount"),
        QStringLiteral("blunderCount"), QStringLiteral("mistakeCount"), QStringLiteral("avgLoss"),
        QStringLiteral("sgf"),          QStringLiteral("appVersion"),  QStringLiteral("platform"),
        // What the queue keeps for itself, after the body.
        kQueueIdKey,                    kGameIdKey,                    kVersionKey,
        kOwnerKey,                      kUnsureKey,
    };
    return order;
}

JsonBody orderedBody(const QJsonObject& object)
{
    // QJsonObject hands out its keys in alphabetical order; the sort puts the known ones in upload
    // order. For example boardSize has rank 1 and komi rank 2, while an unlisted key gets 20, the
    // length of the list, and ends up behind them. Being stable, the sort leaves unlisted keys
    // alphabetical among themselves.
    QStringList keys = object.keys();
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const auto rank = [](const QString& key) {
            const qsizetype at = uploadKeyOrder().indexOf(key);
            return at < 0 ? uploadKeyOrder().size() : at;
        };
        return rank(a) < rank(b);
    });
    JsonBody body;
    for (const QString& key : keys)
        body.add(key, object.value(key));
    return body;
}

// The payload of a game-record reply: an object or nothing.
std::optional<QJsonObject> payloadObject(const std::optional<QJsonValue>& data)
{
    // Absent and null both mean that the reply carried no payload. Another type is an error, so
    // callers can tell an empty answer from a malformed one.
    if (!data || data->isNull())
        return std::nullopt;
    if (!data->isObject())
        throw JsonFieldError(QStringLiteral("data"));
    return data->toObject();
}

// A list under the key whose elements are all objects; empty when the key is absent.
std::vector<QJsonObject> objectsAt(const QJsonObject& object, const QString& key)
{
    std::vector<QJsonObject> objects;
    // One element of the wrong type rejects the whole list; nothing is skipped silently, so a
    // caller never shows a shortened list as if it were complete.
    const auto value = json::present(object, key);
    if (!value)
        return objects;
    if (!value->isArray())
        throw JsonFieldError(key);
    for (const QJsonValue& element : value->toArray()) {
        if (!element.isObject())
            throw JsonFieldError(key);
        objects.push_back(element.toObject());
    }
    return objects;
}

std::optional<QDateTime> dateAt(const QJsonObject& object, const QString& key)
{
    const auto text = json::textFormAt(object, key);
    return text ? parseDateTimeText(*text) : std::nullopt;
}

}  // namespace

// --- Values ----------------------------------------------------------------------------------

GameRecordSummary GameRecordSummary::fromJson(const QJsonObject& object)
{
    GameRecordSummary summary;
    // The id is the one field without a fallback, because later requests address the record by it.
    // A record lacking it throws, and through list() that fails the whole page. A missing board
    // size reads as 19 and a missing visibility as private.
    const auto id = json::integer(object, QStringLiteral("id"));
    if (!id)
        throw JsonFieldError(QStringLiteral("id"));
    summary.id = *id;
    summary.boardSize = json::int32(object, QStringLiteral("boardSize")).value_or(19);
    summary.humanColor = json::text(object, QStringLiteral("humanColor"));
    summary.aiRankLabel = json::text(object, QStringLiteral("aiRankLabel"));
    (void)json::text(object, QStringLiteral("result"));
    summary.humanWon = json::boolean(object, QStringLiteral("humanWon"));
    summary.moveCount = json::int32(object, QStringLiteral("moveCount"));
    summary.blunderCount = json::int32(object, QStringLiteral("blunderCount"));
    summary.mistakeCount = json::int32(object, QStringLiteral("mistakeCount"));
    summary.createdAt = dateAt(object, QStringLiteral("createdAt"));
    summary.visibility = json::text(object, QStringLiteral("visibility")).value_or(QStringLiteral("private"));
    summary.shareToken = json::text(object, QStringLiteral("shareToken"));
    summary.note = json::text(object, QStringLiteral("note"));
    return summary;
}

JsonBody GameUpload::body() const
{
    // Optional fields go through addIf(), the others are always present. The program version and
    // platform are taken at the moment of the call, so building the body again after an update of
    // the program gives a different body for the same game.
    JsonBody body;
    body.addIf(QStringLiteral("id"), id)
        .add(QStringLiteral("boardSize"), boardSize)
        .add(QStringLiteral("komi"), komi)
        .addIf(QStringLiteral("humanColor"), humanColor)
        .addIf(QStringLiteral("aiRank"), aiRank)
        .addIf(QStringLiteral("aiRankLabel"), aiRankLabel)
        .addIf(QStringLiteral("result"), result)
        .addIf(QStringLiteral("humanWon"), humanWon)
        .add(QStringLiteral("moveCount"), moveCount)
        .addIf(QStringLiteral("blunderCount"), blunderCount)
        .addIf(QStringLiteral("mistakeCount"), mistakeCount)
        .addIf(QStringLiteral("avgLoss"), avgLoss)
        .addIf(QStringLiteral("sgf"), sgf)
        .add(QStringLiteral("appVersion"), appVersionText())
        .add(QStringLiteral("platform"), appPlatform());
    return body;
}

namespace {

// A version of a game as the backend would hold it (its id aside).
QByteArray versionOf(QJsonObject sent)
{
    // A first upload has no id and a later one may, yet both can carry the same game; without this
    // line they would hash differently and a stored version would be posted again. QJsonObject
    // keeps its keys sorted, so the order in which fields were added does not matter to the hash.
    sent.remove(QStringLiteral("id"));
    return QCryptographicHash::hash(QJsonDocument(sent).toJson(QJsonDocument::Compact), QCryptographicHash::Sha1).toHex();
}

}  // namespace

// --- The service -----------------------------------------------------------------------------

GameRecordService& GameRecordService::instance()
{
    // Never destroyed, like the account service it listens to.
    if (!held())
        held() = new GameRecordService(AuthService::instance());
    // The service stays owned by the slot; callers must not delete it, nor keep the reference
    // across resetForTesting().
    return *held();
}

void GameRecordService::resetForTesting()
{
    // Sends still suspended at this point notice the deletion through their QPointer and stop
    // touching the object once they resume.
    delete held();
    held() = new GameRecordService(AuthService::instance());
}

void GameRecordService::setRetryIntervals(std::chrono::milliseconds first, std::chrono::milliseconds most)
{
    // Takes effect for a service constructed afterwards, so in a test it has to come before
    // resetForTesting().
    retryFirstInterval() = first;
    retryMostInterval() = most;
}

void GameRecordService::setUnsureWait(std::chrono::milliseconds wait)
{
    unsureWaitInterval() = wait;
}

GameRecordService::GameRecordService(AuthService& auth, QObject* parent)
    : QObject(parent),
      auth_(&auth),
      retryFirst_(retryFirstInterval()),
      retryMost_(retryMostInterval()),
      retryNext_(retryFirst_)
{
    // One shot per wait: scheduleRetry() arms the timer again after a send has ended, which keeps
    // the waiting time from running while a send is still under way.
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (auth_ && auth_->isLoggedIn())
            fireAndForget(flushPending(), QStringLiteral("GameRecordService._flushPending "));
    });
    connect(&auth, &AuthService::changed, this, [this] {
        // Another account (or none) starts from the first interval.
        retry_.stop();
        // A login is also the moment when lines queued while signed out can first go, hence the
        // flush that follows.
        retryNext_ = retryFirst_;
        if (auth_ && auth_->isLoggedIn())
            fireAndForget(flushPending(), QStringLiteral("GameRecordService._flushPending "));
    });
}

QCoro::Task<std::optional<QJsonObject>> GameRecordService::get(QString path, std::shared_ptr<BackendAbort> abort)
{
    BackendRequest request = BackendRequest::get(std::move(path));
    request.abort = std::move(abort);
    co_return payloadObject(co_await BackendClient::call(ClientRules::gameRecords(), std::move(request)));
}

QCoro::Task<std::optional<QJsonObject>> GameRecordService::post(QString path, JsonBody body,
                                                                std::shared_ptr<BackendAbort> abort)
{
    BackendRequest request = BackendRequest::post(std::move(path), body);
    request.abort = std::move(abort);
    co_return payloadObject(co_await BackendClient::call(ClientRules::gameRecords(), std::move(request)));
}

QCoro::Task<void> GameRecordService::remove(QString path, std::shared_ptr<BackendAbort> abort)
{
    BackendRequest request = BackendRequest::remove(std::move(path));
    request.abort = std::move(abort);
    (void)co_await BackendClient::call(ClientRules::gameRecords(), std::move(request));
}

std::optional<QString> GameRecordService::queueRecord(const GameUpload& record, bool held)
{
    // A record without a game identity gets a fresh one, which the caller receives and needs for
    // releaseRecord(), dropHeldRecord() or matching recordStored().
    const QString gameId = record.gameId.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // A version time of 0 means now.
    const qint64 versionAt = record.versionAt ? record.versionAt : QDateTime::currentMSecsSinceEpoch();
    // Computed apart (GCC 12 and ?: over objects; and the account may be gone in tests).
    const std::optional<qint64> owner = record.ownerId ? record.ownerId : auth_ ? auth_->userId() : std::nullopt;
    const bool signedIn = auth_ && auth_->isLoggedIn();
    GameUpload version = record;
    JsonBody sent;
    try {
        // The id the backend gave this game earlier is put into the new version, which turns the
        // upload into an update of that record instead of a second one.
        const std::optional<CloudGame> known = cloudGameOf(gameId);
        if (!version.id && known && known->id)
            version.id = known->id;
        sent = version.body();
        // A held record is queued even if the cloud has this very version, because releaseRecord()
        // and dropHeldRecord() work on its line in the queue.
        if (known && !held && known->version == versionOf(objectOf(sent.toJson()))) {
            log(QStringLiteral("GameRecordService: 云端已有这局的这一版，不再上传"));
            return gameId;
        }
        const QString path = pendingFile();
        std::vector<QByteArray> lines = readQueue(path);
        const auto at = lineOfGame(lines, gameId);
        // The line is the upload body plus the queue's own keys, which sentPart() takes off again
        // before sending. The owner is written even when unknown, as null, and such a line may go
        // with the first account that sends it.
        JsonBody body = version.body();
        body.add(kGameIdKey, gameId).add(kVersionKey, versionAt);
        body.add(kOwnerKey, owner ? QJsonValue(*owner) : QJsonValue(QJsonValue::Null));
        std::optional<QByteArray> replaced;
        if (at != lines.end()) {
            const QJsonObject old = objectOf(*at);
            // Only a strictly newer line wins. With 2000 in the queue a version stamped 1500 is
            // ignored, while one stamped 2000 or 2500 replaces it. The replacement keeps the place
            // of the old line, so it does not move away from the end that is pushed out first.
            if (versionAtOf(old) > versionAt) {
                log(QStringLiteral("GameRecordService: 待传队列里这局已是更新的一版"));
                return gameId;
            }
            replaced = *at;
            *at = body.toJson();
        } else {
            lines.push_back(body.toJson());
        }
        std::size_t dropped = 0;
        // The file is in queueing order, so the front is oldest: with 21 lines and a limit of 20
        // the first one goes. Its entries in fates_ and held_ go too, so that a later
        // dropHeldRecord() finds nothing to restore for a game that has lost its line.
        if (lines.size() > std::size_t(kQueueLimit)) {
            dropped = lines.size() - kQueueLimit;
            for (auto it = lines.begin(); it != lines.begin() + qsizetype(dropped); ++it) {
                const QString gone = identityOf(*it, objectOf(*it));
                fates_.erase(gone);
                held_.erase(gone);
            }
            lines.erase(lines.begin(), lines.begin() + qsizetype(dropped));
        }
        writeQueue(path, lines);
        if (dropped > 0)
            log(QStringLiteral("GameRecordService: 待传的对局超过 %1 局，最早的 %2 局被挤出队列").arg(kQueueLimit).arg(dropped));
        // After the write, so a failed write registers no hold. try_emplace keeps the first entry:
        // when a held game is queued again, the line remembered is still the one from before the
        // hold, not the earlier held version, and dropHeldRecord() goes back to that.
        if (held)
            held_.try_emplace(gameId, replaced);
        if (replaced)
            log(QStringLiteral("GameRecordService: 待传队列里这局换成了最新的一版"));
        else if (signedIn)
            log(QStringLiteral("GameRecordService: 对局已存入待传队列（%1 局待上传）").arg(lines.size()));
        else
            log(QStringLiteral("GameRecordService: 未登录，对局已暂存（%1 局待补传）").arg(lines.size()));
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService._savePending 失败（静默）：") + errorText(e));
        // Nothing on disk can keep it: it goes as it is, or not at all.
        if (signedIn && !held)
            fireAndForget(sendUnqueued(gameId, version.body()), QStringLiteral("GameRecordService.upload "));
        return held ? std::nullopt : std::optional<QString>(gameId);
    }
    if (signedIn && !held)
        fireAndForget(flushPending(), QStringLiteral("GameRecordService._flushPending "));
    return gameId;
}

void GameRecordService::releaseRecord(const QString& gameId, std::optional<GameUpload> record)
{
    // Lifted before anything else: sendPass() passes over games in held_, so a flush started below
    // would otherwise leave this one behind.
    held_.erase(gameId);
    if (record) {
        GameUpload now = *record;
        // The final version must carry the same identity, or queueRecord() would append a second
        // line and leave the held one in the queue as a game of its own.
        now.gameId = gameId;
        try {
            // The owner the line was queued for stays its owner.
            std::vector<QByteArray> lines = readQueue(pendingFile());
            if (const auto at = lineOfGame(lines, gameId); at != lines.end()) {
                // Another account may have signed in during the hold. Without this lookup
                // queueRecord() would fall back to the account of the moment and the game would
                // land there.
                const QJsonValue owner = objectOf(*at).value(kOwnerKey);
                if (owner.isDouble())
                    now.ownerId = qint64(owner.toDouble());
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("GameRecordService._savePending 失败（静默）：") + errorText(e));
        }
        (void)queueRecord(now);
        return;
    }
    // With no new version the line goes as it was queued, and only the hold is lifted.
    if (auth_ && auth_->isLoggedIn())
        fireAndForget(flushPending(), QStringLiteral("GameRecordService._flushPending "));
}

void GameRecordService::dropHeldRecord(const QString& gameId)
{
    const auto heldLine = held_.find(gameId);
    // Nothing to undo when the game was never held, was already released, or was pushed out of the
    // full queue.
    if (heldLine == held_.end())
        return;
    // Copied out first, because the erase invalidates the iterator.
    const std::optional<QByteArray> replaced = heldLine->second;
    held_.erase(heldLine);
    try {
        const QString path = pendingFile();
        std::vector<QByteArray> lines = readQueue(path);
        const auto at = lineOfGame(lines, gameId);
        if (at != lines.end()) {
            // Cancelling goes back to the state before the hold: an earlier version of the game
            // that was waiting returns to its place, and a game that was new to the queue leaves
            // it.
            if (replaced)
                *at = *replaced;
            else
                lines.erase(at);
        }
        writeOrRemoveQueue(path, lines);
        log(QStringLiteral("GameRecordService: 一局待定的对局从待传队列里取消"));
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService._flushPending 失败（静默）：") + errorText(e));
    }
    // Only a restored line is something new to send; an erased one needs no flush.
    if (replaced && auth_ && auth_->isLoggedIn())
        fireAndForget(flushPending(), QStringLiteral("GameRecordService._flushPending "));
}

std::optional<qint64> GameRecordService::cloudIdOf(const QString& gameId) const
{
    try {
        const std::optional<CloudGame> known = cloudGameOf(gameId);
        // None covers three cases: the game is not in the list, it is listed without an id, or the
        // list could not be read.
        return known ? known->id : std::nullopt;
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService: 云端对局的记录读不出：") + errorText(e));
    }
    return std::nullopt;
}

bool GameRecordService::knowsGame(const QString& gameId) const
{
    try {
        // The list of cloud games is asked first, then the queue. If either file cannot be read
        // the answer is no, so false does not prove that the game is unknown.
        if (cloudGameOf(gameId))
            return true;
        std::vector<QByteArray> lines = readQueue(pendingFile());
        return lineOfGame(lines, gameId) != lines.end();
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService: 待传队列读不出：") + errorText(e));
    }
    return false;
}

void GameRecordService::remember(const QString& identity, std::optional<qint64> id, const QByteArray& version)
{
    try {
        std::vector<CloudGame> games = readCloudGames();
        // The old entry is taken out and the new one appended, so a game that was just stored
        // counts as the youngest and is the last to fall off the list.
        const auto at = std::find_if(games.begin(), games.end(), [&](const CloudGame& g) { return g.gameId == identity; });
        CloudGame game{.gameId = identity, .id = id, .version = version};
        if (at != games.end()) {
            // An accepted reply may lack a readable id. The one known from before is kept, since
            // later versions of the game need it to update the record.
            if (!game.id)
                game.id = at->id;
            games.erase(at);
        }
        games.push_back(std::move(game));
        // Keeps the newest 300: with 301 entries just the first goes. A game that falls off loses
        // its known id and version here.
        if (games.size() > std::size_t(kCloudGamesLimit))
            games.erase(games.begin(), games.end() - kCloudGamesLimit);
        QJsonArray list;
        for (const CloudGame& g : games) {
            QJsonObject o{{QStringLiteral("gameId"), g.gameId}, {QStringLiteral("version"), QString::fromLatin1(g.version)}};
            if (g.id)
                o.insert(QStringLiteral("id"), *g.id);
            list.append(o);
        }
        // A failed write is only logged: the upload it follows has already happened, and throwing
        // here would keep sendLine() from taking the line out of the queue.
        writeDataFile(cloudGamesFile(), QJsonDocument(list).toJson(QJsonDocument::Compact));
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService: 云端对局的记录写不进：") + errorText(e));
    }
}

QCoro::Task<std::optional<qint64>> GameRecordService::upload(GameUpload record)
{
    const QPointer<GameRecordService> self(this);
    // A record without an id takes the way through the queue and this call waits for its outcome;
    // one with an id is posted directly below, where a failure is logged and not tried again.
    if (!record.id) {
        const std::optional<QString> game = queueRecord(record);
        if (!game || !auth_ || !auth_->isLoggedIn())
            co_return std::nullopt;
        std::optional<qint64> id;
        const QString mine = *game;
        // The lambda writes into id, a local of this coroutine, so the connection has to be cut
        // before the coroutine returns. If the service was destroyed meanwhile, its connections
        // went with it and there is nothing to cut.
        const QMetaObject::Connection link =
            connect(this, &GameRecordService::recordStored, this, [&id, mine](const QString& stored, std::optional<qint64> given) {
                if (stored == mine)
                    id = given;
            });
        // Waits for the whole running send, other games included. The id stays empty when this
        // game was not stored by then, though its line may still wait in the queue for a later
        // try.
        co_await sendsEnded();
        if (self)
            disconnect(link);
        co_return id;
    }
    // An update of a stored record: the cloud has the game already.
    if (!auth_ || !auth_->isLoggedIn())
        co_return std::nullopt;
    try {
        const auto data = co_await post(kGamesPath, record.body());
        co_return data ? json::integer(*data, QStringLiteral("id")) : std::nullopt;
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService.upload 失败（静默）：") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<void> GameRecordService::sendUnqueued(QString gameId, JsonBody body)
{
    // Listeners hear of a stored record by the same signal as for queued ones; a failure ends
    // here, because there is no line to try again.
    const QPointer<GameRecordService> self(this);
    const Sent sent = co_await postRecord(std::move(body));
    if (sent.kind != Sent::Kind::accepted) {
        log(QStringLiteral("GameRecordService.upload 失败（静默）：") + sent.error);
        co_return;
    }
    if (self)
        emit self->recordStored(gameId, sent.id);
}

QCoro::Task<GameRecordService::Sent> GameRecordService::postRecord(JsonBody body)
{
    BackendReply reply;
    bool neverSent = false;
    QString failure;
    try {
        const ClientRules rules = ClientRules::gameRecords();
        // Uses send() and judge() separately, not call(), because the raw status and body are
        // needed in between to tell a refusal from an answer that proves nothing.
        reply = co_await BackendClient::send(BackendRequest::post(kGamesPath, body),
                                             rules.timeouts ? rules.timeouts() : BackendTimeouts());
    } catch (const BackendTransportError& e) {
        neverSent = e.neverSent();
        failure = QStringLiteral("网络错误，请检查网络后重试：") + e.detail();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // A request that never reached the server cannot be stored; any other failure may
    // have come after the server took it.
    if (!failure.isEmpty())
        co_return Sent{.kind = neverSent ? Sent::Kind::refused : Sent::Kind::unknown, .error = failure};
    // A reply that says nothing readable (a body cut short, a gateway's page) tells neither
    // way whether the record was stored: it may be, as after a time-out. A client error
    // (4xx) is the backend's own refusal whatever its body.
    const Envelope envelope = Envelope::parse(reply.status, QString::fromUtf8(reply.body));
    // For example an HTML page with status 502 has neither field and gives unknown, so sendLine()
    // keeps its mark and looks in the cloud before posting again. The same page with status 413
    // goes on to judge() as a client error.
    const bool judged = envelope.object.contains(QStringLiteral("status")) || envelope.object.contains(QStringLiteral("code"));
    if (!judged && !(reply.status >= 400 && reply.status < 500))
        co_return Sent{.kind = Sent::Kind::unknown, .error = QStringLiteral("回复读不出（HTTP %1）").arg(reply.status)};
    std::optional<QJsonValue> data;
    try {
        data = co_await BackendClient::judge(ClientRules::gameRecords(), std::move(reply));
    } catch (const BackendReplyException& e) {
        // An answer came, but what it said cannot be read.
        co_return Sent{.kind = Sent::Kind::unknown, .error = errorText(e)};
    } catch (const std::exception& e) {
        co_return Sent{.kind = Sent::Kind::refused, .error = errorText(e)};
    }
    // Stored, whatever the payload looks like: sending it again would store it twice.
    Sent sent{.kind = Sent::Kind::accepted};
    // A payload that cannot be read must not turn the outcome into a failure; the record counts as
    // accepted without an id, and sendLine() then falls back on the id it posted, if there was
    // one.
    try {
        const auto object = payloadObject(data);
        sent.id = object ? json::integer(*object, QStringLiteral("id")) : std::nullopt;
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService: 云端已收下对局，但回复里的 id 读不出：") + errorText(e));
    }
    co_return sent;
}

QCoro::Task<void> GameRecordService::flushPending()
{
    if (!auth_ || !auth_->isLoggedIn())
        co_return;
    // The running pass works on lines it read at its start. A game queued after that is not among
    // them, so the flag asks sendLoop() for one more pass instead of starting a second send beside
    // it.
    if (sender_.isRunning())
        again_ = true;
    const QPointer<GameRecordService> self(this);
    // Made outside the co_await (GCC 12 and capturing lambdas there).
    const std::function<QCoro::Task<int>()> start = [self] { return sendLoop(self); };
    (void)co_await sender_.join(start);
}

QCoro::Task<void> GameRecordService::sendsEnded()
{
    // Unlike flushPending() this neither starts a send nor asks for another pass; with nothing
    // running it returns at once.
    if (!sender_.isRunning())
        co_return;
    // Joins the running send; the start is never used while one runs.
    const std::function<QCoro::Task<int>()> start = [] { return []() -> QCoro::Task<int> { co_return 0; }(); };
    (void)co_await sender_.join(start);
}

QCoro::Task<int> GameRecordService::sendLoop(QPointer<GameRecordService> self)
{
    // Static with a QPointer, because the service may be destroyed while a pass is suspended; the
    // pointer is tested before members are used again.
    while (self && self->auth_ && self->auth_->isLoggedIn()) {
        // Cleared before the pass, not after it: a request that arrives while the pass is
        // suspended sets the flag again and is seen by the test below. Clearing it afterwards
        // would lose that request.
        self->again_ = false;
        co_await self->sendPass();
        if (!self || !self->again_)
            break;
    }
    if (self)
        self->scheduleRetry();
    co_return 0;
}

namespace {

bool queued(const QByteArray& line)
{
    // Compares whole lines with the file as it is now, so a line replaced by a newer version of
    // its game no longer counts as queued.
    const std::vector<QByteArray> lines = readQueue(pendingFile());
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

QString marksFile()
{
    return AppPaths::file(QStringLiteral("pending_unsure.json"));
}

// The versions posted without an answer that could be judged, by the game their line stands
// for: {"at": ms, "sgf", "moveCount"}. Kept beside the queue, whose lines stay as written.
QJsonObject readMarks()
{
    const QString path = marksFile();
    // No file means that no post is in doubt; content that is not a JSON object reads the same
    // way.
    if (!QFile::exists(path))
        return {};
    return QJsonDocument::fromJson(readDataFile(path)).object();
}

// Sets (or, with none, takes off) the mark of one game; marks of games that have left the
// queue go with it.
void setMark(const QString& identity, const std::optional<QJsonObject>& mark)
{
    // Read, changed and written back in one go without suspending, so no other coroutine of this
    // thread can slip a change in between.
    QJsonObject marks = readMarks();
    if (mark)
        marks.insert(identity, *mark);
    else
        marks.remove(identity);
    // A game can leave the queue without passing here, for instance when it is pushed out by the
    // limit. Clearing such marks on every call keeps the file from growing beyond the games still
    // waiting.
    std::set<QString> queuedGames;
    for (const QByteArray& line : readQueue(pendingFile()))
        queuedGames.insert(identityOf(line, objectOf(line)));
    for (const QString& key : marks.keys()) {
        if (!queuedGames.contains(key))
            marks.remove(key);
    }
    if (marks.isEmpty())
        removeDataFile(marksFile());
    else
        writeDataFile(marksFile(), QJsonDocument(marks).toJson(QJsonDocument::Compact));
}

// A game open again since this version of it was queued (an undo took its ending back, and
// it was played on): a slot holds a newer version, and the line waits until the game leaves
// or ends again, which puts that version in its place. Sent now, it would stand in the
// cloud as the ending of a game still being played.
bool reopened(const QJsonObject& line, const QString& identity)
{
    const std::optional<QDateTime> since = GameResumeStore::instance().openSince(identity);
    // Strictly later: a game opened at the very time of its version still counts as ended. An
    // unknown game, with no open time, does not hold its line back.
    return since && since->toMSecsSinceEpoch() > versionAtOf(line);
}

}  // namespace

bool GameRecordService::userLinesWait() const
{
    if (!auth_ || !auth_->isLoggedIn())
        return false;
    // Applies the same rules as sendPass() for held, reopened and foreign lines. The two must stay
    // in step: if this counted a line that the pass skips, the timer would be armed again and
    // again for a game that cannot go.
    const std::optional<qint64> user = auth_->userId();
    try {
        for (const QByteArray& line : readQueue(pendingFile())) {
            const QJsonObject object = objectOf(line);
            if (held_.contains(identityOf(line, object)) || reopened(object, identityOf(line, object)))
                continue;
            QJsonValue owner = object.value(kOwnerKey);
            if (owner.isUndefined() || owner.isNull())
                owner = readMarks().value(identityOf(line, object)).toObject().value(QStringLiteral("user"));
            // A line without any owner counts for whoever is signed in. JSON keeps numbers as
            // doubles, hence the comparison in that type.
            if (owner.isUndefined() || owner.isNull() || (owner.isDouble() && user && owner.toDouble() == double(*user)))
                return true;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService._flushPending 失败（静默）：") + errorText(e));
    }
    // Also the answer when the files cannot be read: the timer is then stopped, and the next
    // queued game or login starts a new send.
    return false;
}

void GameRecordService::scheduleRetry()
{
    // Nothing left for this user ends the series, and the next failure begins again at the first
    // interval.
    if (!userLinesWait()) {
        retry_.stop();
        retryNext_ = retryFirst_;
        return;
    }
    retry_.start(retryNext_);
    log(QStringLiteral("GameRecordService: 还有对局没传上，%1 秒后再试").arg(retryNext_.count() / 1000.0));
    // Doubled after each use up to the cap. With the default intervals the waits are 30, 60, 120,
    // 240, 480 and then 600 seconds each time, since 960 is above the cap.
    retryNext_ = std::min(retryNext_ * 2, retryMost_);
}


QCoro::Task<void> GameRecordService::sendPass()
{
    const QPointer<GameRecordService> self(this);
    int sent = 0;
    int skipped = 0;
    int failed = 0;
    try {
        const std::optional<QString> token = auth_->token();
        const std::optional<qint64> user = auth_->userId();
        // A snapshot for the whole pass. Sending suspends, and the file may change meanwhile,
        // which is why queued() checks each line against the file right before it goes.
        std::vector<QByteArray> lines = readQueue(pendingFile());
        // Lines that failed in this run go after the others: one that fails every time
        // holds back no other.
        std::stable_partition(lines.begin(), lines.end(), [this](const QByteArray& line) {
            const auto fate = fates_.find(identityOf(line, objectOf(line)));
            return fate == fates_.end() || !fate->second.failed;
        });
        // Shared by all lines of this pass, so that several doubtful games cost one request for
        // the list of recent records.
        Recent recent;
        for (const QByteArray& line : lines) {
            // A line goes only with the login the pass began for.
            if (!auth_ || auth_->token() != token || auth_->userId() != user)
                break;
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            // Such a line could never be sent, so leaving it would use up one of the queue's
            // places and come up again in every pass.
            if (error.error != QJsonParseError::NoError || !doc.isObject()) {
                log(QStringLiteral("GameRecordService: 待传队列里有一行读不出，丢弃"));
                removeLines(pendingFile(), {line});
                continue;
            }
            const QJsonObject stored = doc.object();
            const QString identity = identityOf(line, stored);
            if (held_.contains(identity) || reopened(stored, identity))
                continue;
            QJsonValue ownerValue = stored.value(kOwnerKey);
            // A game nobody held is the first account's that sent it: once posted (its answer
            // unknown) it waits for that account alone.
            if (ownerValue.isUndefined() || ownerValue.isNull())
                ownerValue = readMarks().value(identity).toObject().value(QStringLiteral("user"));
            const bool ownerless = ownerValue.isUndefined() || ownerValue.isNull();
            // Lines of other accounts stay in the queue until their owner signs in; they are
            // counted for the log, not as failures.
            if (!ownerless && !(ownerValue.isDouble() && user && ownerValue.toDouble() == double(*user))) {
                ++skipped;
                continue;
            }
            // Replaced meanwhile by a newer version, or pushed out by newer ones.
            if (!queued(line))
                continue;
            co_await sendLine(line, stored, identity, &recent, &sent, &failed);
            if (!self)
                co_return;
        }
    } catch (const std::exception& e) {
        // An exception ends the pass here, not just the current line; the lines behind it stay in
        // the file, and sendLoop() goes on to arm the retry.
        log(QStringLiteral("GameRecordService._flushPending 失败（静默）：") + errorText(e));
    }
    if (skipped > 0)
        log(QStringLiteral("GameRecordService: %1 局属于别的账号，跳过不补传").arg(skipped));
    if (sent > 0)
        log(QStringLiteral("GameRecordService: 已上传待传队列里的 %1 局").arg(sent));
}


QCoro::Task<void> GameRecordService::sendLine(QByteArray line, QJsonObject stored, QString identity, Recent* recent,
                                              int* sent, int* failed)
{
    const QPointer<GameRecordService> self(this);
    const std::optional<QString> token = auth_->token();
    // The mark from before this try is kept aside, because the post below overwrites it and a
    // refusal has to put it back.
    const QJsonValue marked = readMarks().value(identity);
    const std::optional<QJsonObject> markBefore =
        marked.isObject() ? std::optional<QJsonObject>(marked.toObject()) : std::nullopt;
    QJsonObject record = sentPart(stored);
    const QByteArray version = versionOf(record);
    const std::optional<CloudGame> known = cloudGameOf(identity);
    // The common end for a game that is stored, whether found or just posted. The line and the
    // mark go before the signal is emitted, so a listener that looks at the queue already finds
    // this version gone. Any newer line of the game survives, as removeLines() takes out only
    // these exact bytes.
    const auto done = [&](std::optional<qint64> id) {
        removeLines(pendingFile(), {line});
        setMark(identity, std::nullopt);
        fates_.erase(identity);
        ++*sent;
        emit recordStored(identity, id);
    };
    // Covers a program that ended after remember() but before the line was removed: the next send
    // finds the version in the list and clears the line without posting.
    if (known && known->version == version) {
        // Stored by an earlier try of this very version.
        done(known->id);
        co_return;
    }
    // An id makes the post an update of a known record. Repeating an update cannot create a second
    // record, so the lookup and the mark below are for lines without an id.
    if (!record.contains(QStringLiteral("id")) && known && known->id)
        record.insert(QStringLiteral("id"), *known->id);

    if (!record.contains(QStringLiteral("id"))) {
        // A line of an earlier version not tried in this run may have been sent before.
        const bool earlier = !stored.contains(kGameIdKey) && !fates_.contains(identity);
        // A line that was never posted skips the lookup, which saves the requests in the usual
        // case.
        if (markBefore || earlier) {
            const QJsonObject before = markBefore.value_or(QJsonObject());
            // The search has to use what was posted, not what is queued now. If the try without an
            // answer carried 120 moves and the game was then queued again with 150, the cloud can
            // hold only the 120-move record, and the mark still has that sgf and count.
            const QJsonValue sgf = before.contains(QStringLiteral("sgf")) ? before.value(QStringLiteral("sgf"))
                                                                         : record.value(QStringLiteral("sgf"));
            const QJsonValue moves = before.contains(QStringLiteral("moveCount")) ? before.value(QStringLiteral("moveCount"))
                                                                                 : record.value(QStringLiteral("moveCount"));
            const Found found = co_await findStored(sgf.toString(), record.value(QStringLiteral("boardSize")).toInt(19),
                                                    moves.toInt(), identity, recent);
            // The wait may have outlived the service or the login. Another token means another
            // session, and the result of the search must not be used for it.
            if (!self || !auth_ || auth_->token() != token)
                co_return;
            if (!queued(line))
                co_return;  // replaced by a newer version meanwhile: that one goes next
            if (found.kind == Found::Kind::stored) {
                log(QStringLiteral("GameRecordService: 这局上次上传时没等到回复，云端已有（id %1），不再重传").arg(*found.id));
                // Keeps a second queued line with an identical sgf from taking the same cloud
                // record in a later search of this run.
                claimed_.insert(*found.id);
                // The record found is already this version, so nothing needs to be posted.
                if (sgf == record.value(QStringLiteral("sgf"))) {
                    remember(identity, found.id, version);
                    done(found.id);
                    co_return;
                }
                // An older version is stored: this one takes its place there.
                remember(identity, found.id, QByteArray());
                record.insert(QStringLiteral("id"), *found.id);
            } else if (found.kind == Found::Kind::unknown && markBefore) {
                // (A line of an earlier version, never marked, goes as it did then: posted,
                // and marked from this try on.)
                const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
                const QJsonValue at = before.value(QStringLiteral("at"));
                const qint64 since = at.isDouble() ? qint64(at.toDouble()) : nowMs;
                // Waiting risks a late upload, posting risks a duplicate; the time since the mark
                // decides. With the default of 24 hours, a mark made 5 hours ago leaves the line
                // queued as failed, and one made 30 hours ago lets it be posted again.
                if (nowMs - since < unsureWaitInterval().count()) {
                    log(QStringLiteral("GameRecordService: 这局上次上传没等到回复，云端有没有查不出来，先不重传"));
                    fates_[identity].failed = true;
                    ++*failed;
                    co_return;
                }
                log(QStringLiteral("GameRecordService: 这局等了很久还查不出云端有没有，再传一次"));
            }
        }
        // On disk before it is posted: a try without an answer leaves the mark.
        if (!record.contains(QStringLiteral("id"))) {
            const std::optional<qint64> user = auth_->userId();
            // Holds what findStored() needs to recognise this version later, and the user, so that
            // a line without an owner waits from now on for the account that posted it.
            setMark(identity, QJsonObject{{QStringLiteral("at"), double(QDateTime::currentMSecsSinceEpoch())},
                                          {QStringLiteral("sgf"), record.value(QStringLiteral("sgf"))},
                                          {QStringLiteral("moveCount"), record.value(QStringLiteral("moveCount"))},
                                          {QStringLiteral("user"), user ? QJsonValue(double(*user)) : QJsonValue()}});
        }
    }
    const Sent outcome = co_await postRecord(orderedBody(record));
    // The locals of this coroutine are still valid here, but members and the counters behind the
    // pointers belong to the callers, so nothing else is touched once the service is gone.
    if (!self)
        co_return;
    if (outcome.kind == Sent::Kind::accepted) {
        std::optional<qint64> id = outcome.id;
        if (!id && record.value(QStringLiteral("id")).isDouble())
            id = qint64(record.value(QStringLiteral("id")).toDouble());
        // Before done(): were the program to end between the two, the line would still be queued
        // but its version known, and the next send would drop it without posting. The other order
        // would lose the id for later versions of this game.
        remember(identity, id, version);
        done(id);
        co_return;
    }
    ++*failed;
    // sendPass() puts such games behind the others on its next run; the entry lasts until the game
    // is stored or pushed out of the queue.
    fates_[identity].failed = true;
    // Judged not stored: the mark is what it was before this try.
    if (outcome.kind == Sent::Kind::refused && !record.contains(QStringLiteral("id")))
        setMark(identity, markBefore);
    log(QStringLiteral("GameRecordService: 1 局上传失败，留在待传队列里下次再传：") + outcome.error);
}

QCoro::Task<GameRecordService::Found> GameRecordService::findStored(QString sgf, int boardSize, int moveCount,
                                                                    QString identity, Recent* recent)
{
    const QPointer<GameRecordService> self(this);
    if (sgf.isEmpty())
        co_return Found{.kind = Found::Kind::absent};  // nothing tells this game from another
    // Set before the request, so that the list is fetched once per pass even when it fails; later
    // lines then stop at the failed flag instead of asking again.
    if (!recent->fetched) {
        recent->fetched = true;
        try {
            GameRecordPage page = co_await list(0);
            recent->items = std::move(page.items);
        } catch (const std::exception& e) {
            log(QStringLiteral("GameRecordService: 查不到云端最近的对局：") + errorText(e));
            recent->failed = true;
        }
        if (!self)
            co_return Found{};
    }
    if (recent->failed)
        co_return Found{};
    // A record another game of this program holds is never this one.
    std::set<qint64> others = claimed_;
    for (const CloudGame& game : readCloudGames()) {
        if (game.id && game.gameId != identity)
            others.insert(*game.id);
    }
    // The summaries carry no sgf. Board size and move count narrow the list down cheaply, and only
    // what matches both is fetched in full.
    std::vector<qint64> candidates;
    for (const GameRecordSummary& summary : recent->items) {
        if (!others.contains(summary.id) && summary.boardSize == boardSize && summary.moveCount == moveCount)
            candidates.push_back(summary.id);
    }
    // Each candidate costs a request of its own, so at most the first eight in the order of the
    // list are read.
    if (candidates.size() > kMostLookedUp)
        candidates.resize(kMostLookedUp);
    bool unreadable = false;
    for (const qint64 id : candidates) {
        QString text;
        try {
            text = co_await detailSgf(id);
        } catch (const std::exception&) {
            if (!self)
                co_return Found{};
            // A record that cannot be read might be the one sought. The search goes on, as a later
            // match still settles it, but without a match the answer is unknown and not absent.
            unreadable = true;
            continue;
        }
        if (!self)
            co_return Found{};
        if (text == sgf)
            co_return Found{.kind = Found::Kind::stored, .id = id};
    }
    co_return Found{.kind = unreadable ? Found::Kind::unknown : Found::Kind::absent};
}

QCoro::Task<GameRecordPage> GameRecordService::list(int page, std::shared_ptr<BackendAbort> abort)
{
    // Pages are counted from 0, and findStored() uses page 0 for the most recent games. A reply
    // without a payload becomes an empty page.
    const QJsonObject data =
        (co_await get(kGamesPath + QStringLiteral("?pageNumber=%1&pageSize=20").arg(page), std::move(abort))).value_or(QJsonObject());
    GameRecordPage result;
    for (const QJsonObject& item : objectsAt(data, QStringLiteral("content")))
        result.items.push_back(GameRecordSummary::fromJson(item));
    (void)json::number(data, QStringLiteral("totalElements"));
    result.totalPages = json::int32(data, QStringLiteral("totalPages")).value_or(1);
    result.pageNumber = json::int32(data, QStringLiteral("pageNumber")).value_or(page);
    // Only a JSON true counts; a missing field or the text "true" reads as false.
    result.truncated = data.value(QStringLiteral("truncated")) == QJsonValue(true);
    result.hiddenCount = json::int32(data, QStringLiteral("hiddenCount")).value_or(0);
    co_return result;
}

QCoro::Task<QString> GameRecordService::detailSgf(qint64 id, std::shared_ptr<BackendAbort> abort)
{
    const QJsonObject data =
        (co_await get(kGamesPath + QLatin1Char('/') + QString::number(id), abort)).value_or(QJsonObject());
    const QJsonValue sgf = data.value(QStringLiteral("sgf"));
    // A record without a usable sgf throws instead of giving an empty text. findStored() relies on
    // this: it then treats the record as unreadable, not as a different game.
    if (!sgf.isString() || sgf.toString().isEmpty())
        throw AuthException(QStringLiteral("这局棋谱数据缺失"));
    co_return sgf.toString();
}

QCoro::Task<void> GameRecordService::deleteRecord(qint64 id, std::shared_ptr<BackendAbort> abort)
{
    co_await remove(kGamesPath + QLatin1Char('/') + QString::number(id), std::move(abort));
}

QCoro::Task<std::optional<QString>> GameRecordService::setVisibility(qint64 id, QString visibility, QString note,
                                                                     std::shared_ptr<BackendAbort> abort)
{
    // The three texts go into one arg() call, which fills the markers in a single pass.
    // Percent-encoded text contains sequences such as %2F, which chained calls could take for
    // markers of their own.
    const QString path = kGamesPath + QStringLiteral("/%1/visibility?visibility=%2&note=%3")
                                          .arg(QString::number(id), BackendClient::percentEncoded(visibility),
                                               BackendClient::percentEncoded(note));
    const QJsonObject data = (co_await post(path, JsonBody(), abort)).value_or(QJsonObject());
    // None when the reply has no share token.
    co_return json::text(data, QStringLiteral("shareToken"));
}

QCoro::Task<GrowthStats> GameRecordService::stats(std::shared_ptr<BackendAbort> abort)
{
    const QJsonObject data = (co_await get(kGamesPath + QStringLiteral("/stats?days=90"), std::move(abort))).value_or(QJsonObject());
    GrowthStats result;
    for (const QJsonObject& row : objectsAt(data, QStringLiteral("series"))) {
        const auto date = dateAt(row, QStringLiteral("date"));
        // A day without a readable date cannot be placed in the series, so the row is left out
        // while the rest is kept.
        if (!date)
            continue;
        GrowthDay day;
        day.date = *date;
        day.games = json::int32(row, QStringLiteral("games")).value_or(0);
        day.wins = json::int32(row, QStringLiteral("wins")).value_or(0);
        // Stays optional, unlike the counts above, so that a day without this figure is not shown
        // as a day with an average of 0.
        day.avgBlunders = json::number(row, QStringLiteral("avgBlunders"));
        (void)json::number(row, QStringLiteral("winRate"));
        (void)json::number(row, QStringLiteral("avgLoss"));
        result.series.push_back(day);
    }
    (void)json::number(data, QStringLiteral("days"));
    // The totals come from the reply itself and are not summed up from the series, so rows left
    // out above do not change them.
    result.total = json::int32(data, QStringLiteral("total")).value_or(0);
    result.wins = json::int32(data, QStringLiteral("wins")).value_or(0);
    result.winRate = json::number(data, QStringLiteral("winRate"));
    co_return result;
}

}  // namespace kavarin
