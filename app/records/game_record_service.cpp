#include "records/game_record_service.h"

#include "common/api_exceptions.h"
#include "settings/app_paths.h"
#include "settings/app_version.h"
#include "backend/auth_service.h"
#include "common/data_files.h"
#include "common/fire_and_forget.h"
#include "common/json_fields.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QScopeGuard>

#include <algorithm>

namespace kavarin {

namespace {

constexpr int kQueueLimit = 20;
const QString kGamesPath = QStringLiteral("/api/kavarin/c/games");
const QString kOwnerKey = QStringLiteral("_ownerId");

void log(const QString& line)
{
    qDebug().noquote() << line;
}

GameRecordService*& held()
{
    static GameRecordService* service = nullptr;
    return service;
}

QString pendingFile()
{
    return AppPaths::file(QStringLiteral("pending_games.jsonl"));
}

// The queue's lines that are not blank, in file order; none when there is no file.
std::vector<QByteArray> readQueue(const QString& path)
{
    std::vector<QByteArray> lines;
    if (!QFile::exists(path))
        return lines;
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

// Takes each of these lines out of the queue once (lines queued since stay); deletes the
// file when nothing is left.
void removeLines(const QString& path, const std::vector<QByteArray>& gone)
{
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
    };
    return order;
}

JsonBody orderedBody(const QJsonObject& object)
{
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

// A failed upload that a later try may get through: no connection, a server error, an
// expired login, the server too busy. A refusal of the record itself is not retried.
bool worthRetrying(int status)
{
    return status >= 500 || status == 401 || status == 408 || status == 429;
}

}  // namespace

// --- Values ----------------------------------------------------------------------------------

GameRecordSummary GameRecordSummary::fromJson(const QJsonObject& object)
{
    GameRecordSummary summary;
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

// --- The service -----------------------------------------------------------------------------

GameRecordService& GameRecordService::instance()
{
    // Never destroyed, like the account service it listens to.
    if (!held())
        held() = new GameRecordService(AuthService::instance());
    return *held();
}

void GameRecordService::resetForTesting()
{
    delete held();
    held() = new GameRecordService(AuthService::instance());
}

GameRecordService::GameRecordService(AuthService& auth, QObject* parent) : QObject(parent), auth_(&auth)
{
    connect(&auth, &AuthService::changed, this, [this] {
        if (auth_ && auth_->isLoggedIn())
            fireAndForget(flushPending(), QStringLiteral("GameRecordService._flushPending "));
    });
}

QCoro::Task<std::optional<QJsonObject>> GameRecordService::get(QString path)
{
    co_return payloadObject(co_await BackendClient::call(ClientRules::gameRecords(), BackendRequest::get(std::move(path))));
}

QCoro::Task<std::optional<QJsonObject>> GameRecordService::post(QString path, JsonBody body)
{
    co_return payloadObject(
        co_await BackendClient::call(ClientRules::gameRecords(), BackendRequest::post(std::move(path), body)));
}

QCoro::Task<void> GameRecordService::remove(QString path)
{
    (void)co_await BackendClient::call(ClientRules::gameRecords(), BackendRequest::remove(std::move(path)));
}

QCoro::Task<std::optional<qint64>> GameRecordService::upload(GameUpload record)
{
    const QPointer<GameRecordService> self(this);
    const JsonBody body = record.body();
    if (!auth_ || !auth_->isLoggedIn()) {
        // Only a new record waits for a sign-in; an update of a stored one is dropped.
        if (!record.id) {
            // Computed outside the co_await (GCC 12 would evaluate both sides of the ?: there).
            const std::optional<qint64> owner = auth_ ? auth_->userId() : std::nullopt;
            co_await savePending(body, owner, QStringLiteral("未登录"));
        }
        co_return std::nullopt;
    }

    const std::optional<qint64> owner = auth_->userId();
    bool retryLater = false;
    try {
        BackendReply reply;
        try {
            reply = co_await BackendClient::sendFor(ClientRules::gameRecords(), BackendRequest::post(kGamesPath, body));
        } catch (...) {
            retryLater = true;
            throw;
        }
        retryLater = worthRetrying(reply.status);
        const auto data = payloadObject(co_await BackendClient::judge(ClientRules::gameRecords(), std::move(reply)));
        co_return data ? json::integer(*data, QStringLiteral("id")) : std::nullopt;
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService.upload 失败（静默）：") + errorText(e));
    }
    // Kept for the user it belongs to, so that it is sent when they are signed in again.
    if (retryLater && !record.id && self)
        co_await self->savePending(body, owner, QStringLiteral("上传失败"));
    co_return std::nullopt;
}

QCoro::Task<void> GameRecordService::savePending(JsonBody body, std::optional<qint64> ownerId, QString reason)
{
    // Only the chain is touched after the wait: the service may be gone by then.
    const FifoLock::Guard turn = co_await queue_.lock();
    try {
        const QString path = pendingFile();
        std::vector<QByteArray> lines = readQueue(path);
        body.add(kOwnerKey, ownerId ? QJsonValue(*ownerId) : QJsonValue(QJsonValue::Null));
        lines.push_back(body.toJson());
        if (lines.size() > size_t(kQueueLimit))
            lines.erase(lines.begin(), lines.end() - kQueueLimit);
        writeQueue(path, lines);
        log(QStringLiteral("GameRecordService: %1，对局已暂存（%2 局待补传）").arg(reason).arg(lines.size()));
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService._savePending 失败（静默）：") + errorText(e));
    }
}

QCoro::Task<void> GameRecordService::flushPending()
{
    if (flushing_)
        co_return;
    flushing_ = true;
    const QPointer<GameRecordService> self(this);
    const auto done = qScopeGuard([self] {
        if (self)
            self->flushing_ = false;
    });
    try {
        // The queue is read under its lock and settled line by line under it, but never
        // held across a send: a game that ends meanwhile is written at once.
        std::vector<QByteArray> lines;
        {
            const FifoLock::Guard turn = co_await queue_.lock();
            if (!self || !self->auth_)
                co_return;
            lines = readQueue(pendingFile());
        }
        if (lines.empty())
            co_return;
        const std::optional<qint64> user = self->auth_->userId();
        std::vector<QByteArray> settled;
        int sent = 0;
        int skipped = 0;
        for (const QByteArray& line : lines) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject()) {
                settled.push_back(line);  // unreadable: dropped for good
                continue;
            }
            QJsonObject record = doc.object();
            const QJsonValue ownerValue = record.take(kOwnerKey);
            const bool ownerless = ownerValue.isUndefined() || ownerValue.isNull();
            if (!ownerless && !(ownerValue.isDouble() && user && ownerValue.toDouble() == double(*user))) {
                ++skipped;
                continue;
            }
            // A line goes only with the login of the user the send began for.
            if (!self || !self->auth_ || !self->auth_->isLoggedIn() || self->auth_->userId() != user)
                continue;
            bool retryLater = true;
            try {
                BackendReply reply =
                    co_await BackendClient::sendFor(ClientRules::gameRecords(), BackendRequest::post(kGamesPath, orderedBody(record)));
                retryLater = worthRetrying(reply.status);
                (void)co_await BackendClient::judge(ClientRules::gameRecords(), std::move(reply));
                ++sent;
                settled.push_back(line);
            } catch (const std::exception& e) {
                // Refused for good, like a direct upload: sending it again would be refused again.
                if (!retryLater) {
                    log(QStringLiteral("GameRecordService: 补传被拒绝，丢弃 1 局：") + errorText(e));
                    settled.push_back(line);
                }
            }
        }
        if (self && !settled.empty()) {
            const FifoLock::Guard turn = co_await self->queue_.lock();
            removeLines(pendingFile(), settled);
        }
        if (skipped > 0)
            log(QStringLiteral("GameRecordService: %1 局属于别的账号，跳过不补传").arg(skipped));
        if (sent > 0)
            log(QStringLiteral("GameRecordService: 已补传未登录期间的 %1 局").arg(sent));
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService._flushPending 失败（静默）：") + errorText(e));
    }
}

QCoro::Task<GameRecordPage> GameRecordService::list(int page)
{
    const QJsonObject data =
        (co_await get(kGamesPath + QStringLiteral("?pageNumber=%1&pageSize=20").arg(page))).value_or(QJsonObject());
    GameRecordPage result;
    for (const QJsonObject& item : objectsAt(data, QStringLiteral("content")))
        result.items.push_back(GameRecordSummary::fromJson(item));
    (void)json::number(data, QStringLiteral("totalElements"));
    result.totalPages = json::int32(data, QStringLiteral("totalPages")).value_or(1);
    result.pageNumber = json::int32(data, QStringLiteral("pageNumber")).value_or(page);
    result.truncated = data.value(QStringLiteral("truncated")) == QJsonValue(true);
    result.hiddenCount = json::int32(data, QStringLiteral("hiddenCount")).value_or(0);
    co_return result;
}

QCoro::Task<QString> GameRecordService::detailSgf(qint64 id)
{
    const QJsonObject data = (co_await get(kGamesPath + QLatin1Char('/') + QString::number(id))).value_or(QJsonObject());
    const QJsonValue sgf = data.value(QStringLiteral("sgf"));
    if (!sgf.isString() || sgf.toString().isEmpty())
        throw AuthException(QStringLiteral("这局棋谱数据缺失"));
    co_return sgf.toString();
}

QCoro::Task<void> GameRecordService::deleteRecord(qint64 id)
{
    co_await remove(kGamesPath + QLatin1Char('/') + QString::number(id));
}

QCoro::Task<std::optional<QString>> GameRecordService::setVisibility(qint64 id, QString visibility, QString note)
{
    const QString path = kGamesPath + QStringLiteral("/%1/visibility?visibility=%2&note=%3")
                                          .arg(QString::number(id), BackendClient::percentEncoded(visibility),
                                               BackendClient::percentEncoded(note));
    const QJsonObject data = (co_await post(path, JsonBody())).value_or(QJsonObject());
    co_return json::text(data, QStringLiteral("shareToken"));
}

QCoro::Task<GrowthStats> GameRecordService::stats()
{
    const QJsonObject data = (co_await get(kGamesPath + QStringLiteral("/stats?days=90"))).value_or(QJsonObject());
    GrowthStats result;
    for (const QJsonObject& row : objectsAt(data, QStringLiteral("series"))) {
        const auto date = dateAt(row, QStringLiteral("date"));
        if (!date)
            continue;
        GrowthDay day;
        day.date = *date;
        day.games = json::int32(row, QStringLiteral("games")).value_or(0);
        day.wins = json::int32(row, QStringLiteral("wins")).value_or(0);
        day.avgBlunders = json::number(row, QStringLiteral("avgBlunders"));
        (void)json::number(row, QStringLiteral("winRate"));
        (void)json::number(row, QStringLiteral("avgLoss"));
        result.series.push_back(day);
    }
    (void)json::number(data, QStringLiteral("days"));
    result.total = json::int32(data, QStringLiteral("total")).value_or(0);
    result.wins = json::int32(data, QStringLiteral("wins")).value_or(0);
    result.winRate = json::number(data, QStringLiteral("winRate"));
    co_return result;
}

}  // namespace kavarin
