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
#include <QUuid>

#include <algorithm>

namespace kavarin {

namespace {

constexpr int kQueueLimit = 20;
const QString kGamesPath = QStringLiteral("/api/kavarin/c/games");
const QString kOwnerKey = QStringLiteral("_ownerId");
// Each queued record's own identity: two games alike in every field are two lines. Lines
// of earlier versions have none and are read as ever.
const QString kQueueIdKey = QStringLiteral("_queueId");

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

void GameRecordService::setRetryIntervals(std::chrono::milliseconds first, std::chrono::milliseconds most)
{
    retryFirstInterval() = first;
    retryMostInterval() = most;
}

GameRecordService::GameRecordService(AuthService& auth, QObject* parent)
    : QObject(parent),
      auth_(&auth),
      retryFirst_(retryFirstInterval()),
      retryMost_(retryMostInterval()),
      retryNext_(retryFirst_)
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (auth_ && auth_->isLoggedIn())
            fireAndForget(flushPending(), QStringLiteral("GameRecordService._flushPending "));
    });
    connect(&auth, &AuthService::changed, this, [this] {
        // Another account (or none) starts from the first interval.
        retry_.stop();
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

std::optional<QByteArray> GameRecordService::queueRecord(const GameUpload& record, bool held)
{
    JsonBody body = record.body();
    body.add(kQueueIdKey, QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Computed apart (GCC 12 and ?: over objects; and the account may be gone in tests).
    const std::optional<qint64> owner = record.ownerId ? record.ownerId : auth_ ? auth_->userId() : std::nullopt;
    body.add(kOwnerKey, owner ? QJsonValue(*owner) : QJsonValue(QJsonValue::Null));
    const QByteArray line = body.toJson();
    const bool signedIn = auth_ && auth_->isLoggedIn();
    try {
        const QString path = pendingFile();
        std::vector<QByteArray> lines = readQueue(path);
        lines.push_back(line);
        std::size_t dropped = 0;
        if (lines.size() > std::size_t(kQueueLimit)) {
            dropped = lines.size() - kQueueLimit;
            for (auto at = lines.begin(); at != lines.begin() + qsizetype(dropped); ++at) {
                fates_.erase(*at);
                held_.erase(*at);
            }
            lines.erase(lines.begin(), lines.begin() + qsizetype(dropped));
        }
        writeQueue(path, lines);
        fates_[line] = {};
        if (dropped > 0)
            log(QStringLiteral("GameRecordService: 待传的对局超过 %1 局，最早的 %2 局被挤出队列").arg(kQueueLimit).arg(dropped));
        if (held)
            held_.insert(line);
        if (signedIn)
            log(QStringLiteral("GameRecordService: 对局已存入待传队列（%1 局待上传）").arg(lines.size()));
        else
            log(QStringLiteral("GameRecordService: 未登录，对局已暂存（%1 局待补传）").arg(lines.size()));
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService._savePending 失败（静默）：") + errorText(e));
        // Nothing on disk can keep it: it goes as it is, or not at all.
        if (signedIn && !held)
            fireAndForget(sendUnqueued(line, record.body()), QStringLiteral("GameRecordService.upload "));
        return held ? std::nullopt : std::optional<QByteArray>(line);
    }
    if (signedIn && !held)
        fireAndForget(flushPending(), QStringLiteral("GameRecordService._flushPending "));
    return line;
}

std::optional<QByteArray> GameRecordService::releaseRecord(const QByteArray& line, std::optional<GameUpload> record)
{
    held_.erase(line);
    std::optional<QByteArray> now = line;
    try {
        const QString path = pendingFile();
        std::vector<QByteArray> lines = readQueue(path);
        const auto at = std::find(lines.begin(), lines.end(), line);
        if (record) {
            // The owner the line was queued for stays its owner, and the line its identity.
            QJsonObject old = QJsonDocument::fromJson(line).object();
            JsonBody body = record->body();
            if (old.value(kQueueIdKey).isString())
                body.add(kQueueIdKey, old.value(kQueueIdKey));
            body.add(kOwnerKey, old.value(kOwnerKey).isDouble() ? old.value(kOwnerKey) : QJsonValue(QJsonValue::Null));
            const QByteArray replacement = body.toJson();
            if (at == lines.end()) {
                GameUpload again = *record;
                if (old.value(kOwnerKey).isDouble())
                    again.ownerId = old.value(kOwnerKey).toInteger();
                return queueRecord(again);
            }
            *at = replacement;
            writeQueue(path, lines);
            fates_.erase(line);
            fates_[replacement] = {};
            now = replacement;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService._savePending 失败（静默）：") + errorText(e));
    }
    if (auth_ && auth_->isLoggedIn())
        fireAndForget(flushPending(), QStringLiteral("GameRecordService._flushPending "));
    return now;
}

void GameRecordService::dropHeldRecord(const QByteArray& line)
{
    if (!held_.erase(line))
        return;
    try {
        removeLines(pendingFile(), {line});
        fates_.erase(line);
        log(QStringLiteral("GameRecordService: 一局待定的对局从待传队列里取消"));
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService._flushPending 失败（静默）：") + errorText(e));
    }
}

QCoro::Task<std::optional<qint64>> GameRecordService::upload(GameUpload record)
{
    const QPointer<GameRecordService> self(this);
    if (!record.id) {
        const std::optional<QByteArray> line = queueRecord(record);
        if (!line || !auth_ || !auth_->isLoggedIn())
            co_return std::nullopt;
        std::optional<qint64> id;
        const QByteArray mine = *line;
        const QMetaObject::Connection link =
            connect(this, &GameRecordService::recordStored, this, [&id, mine](const QByteArray& stored, std::optional<qint64> given) {
                if (stored == mine)
                    id = given;
            });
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

QCoro::Task<void> GameRecordService::sendUnqueued(QByteArray line, JsonBody body)
{
    const QPointer<GameRecordService> self(this);
    const Sent sent = co_await postRecord(std::move(body));
    if (sent.kind != Sent::Kind::accepted) {
        log(QStringLiteral("GameRecordService.upload 失败（静默）：") + sent.error);
        co_return;
    }
    if (self)
        emit self->recordStored(line, sent.id);
}

QCoro::Task<GameRecordService::Sent> GameRecordService::postRecord(JsonBody body)
{
    BackendReply reply;
    try {
        reply = co_await BackendClient::sendFor(ClientRules::gameRecords(), BackendRequest::post(kGamesPath, body));
    } catch (const std::exception& e) {
        co_return Sent{.kind = Sent::Kind::unknown, .error = errorText(e)};
    }
    // A reply that says nothing readable (a body cut short, a gateway's page) tells neither
    // way whether the record was stored: it may be, as after a time-out. A client error
    // (4xx) is the backend's own refusal whatever its body.
    const Envelope envelope = Envelope::parse(reply.status, QString::fromUtf8(reply.body));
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
    if (sender_.isRunning())
        again_ = true;
    const QPointer<GameRecordService> self(this);
    // Made outside the co_await (GCC 12 and capturing lambdas there).
    const std::function<QCoro::Task<int>()> start = [self] { return sendLoop(self); };
    (void)co_await sender_.join(start);
}

QCoro::Task<void> GameRecordService::sendsEnded()
{
    if (!sender_.isRunning())
        co_return;
    // Joins the running send; the start is never used while one runs.
    const std::function<QCoro::Task<int>()> start = [] { return []() -> QCoro::Task<int> { co_return 0; }(); };
    (void)co_await sender_.join(start);
}

QCoro::Task<int> GameRecordService::sendLoop(QPointer<GameRecordService> self)
{
    while (self && self->auth_ && self->auth_->isLoggedIn()) {
        self->again_ = false;
        co_await self->sendPass();
        if (!self || !self->again_)
            break;
    }
    if (self)
        self->scheduleRetry();
    co_return 0;
}

bool GameRecordService::userLinesWait() const
{
    if (!auth_ || !auth_->isLoggedIn())
        return false;
    const std::optional<qint64> user = auth_->userId();
    try {
        for (const QByteArray& line : readQueue(pendingFile())) {
            if (held_.contains(line))
                continue;
            const QJsonValue owner = QJsonDocument::fromJson(line).object().value(kOwnerKey);
            if (owner.isUndefined() || owner.isNull() || (owner.isDouble() && user && owner.toDouble() == double(*user)))
                return true;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService._flushPending 失败（静默）：") + errorText(e));
    }
    return false;
}

void GameRecordService::scheduleRetry()
{
    if (!userLinesWait()) {
        retry_.stop();
        retryNext_ = retryFirst_;
        return;
    }
    retry_.start(retryNext_);
    log(QStringLiteral("GameRecordService: 还有对局没传上，%1 秒后再试").arg(retryNext_.count() / 1000.0));
    retryNext_ = std::min(retryNext_ * 2, retryMost_);
}

bool GameRecordService::mayBeStored(const QByteArray& line) const
{
    const auto fate = fates_.find(line);
    return fate == fates_.end() || fate->second.maybeStored;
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
        std::vector<QByteArray> lines = readQueue(pendingFile());
        // Lines that failed in this run go after the others: one that fails every time
        // holds back no other.
        std::stable_partition(lines.begin(), lines.end(), [this](const QByteArray& line) {
            const auto fate = fates_.find(line);
            return fate == fates_.end() || !fate->second.failed;
        });
        std::optional<std::vector<GameRecordSummary>> recent;
        for (const QByteArray& line : lines) {
            // A line goes only with the login the pass began for.
            if (!auth_ || auth_->token() != token || auth_->userId() != user)
                break;
            if (held_.contains(line))
                continue;
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject()) {
                log(QStringLiteral("GameRecordService: 待传队列里有一行读不出，丢弃"));
                removeLines(pendingFile(), {line});
                continue;
            }
            QJsonObject record = doc.object();
            record.remove(kQueueIdKey);
            const QJsonValue ownerValue = record.take(kOwnerKey);
            const bool ownerless = ownerValue.isUndefined() || ownerValue.isNull();
            if (!ownerless && !(ownerValue.isDouble() && user && ownerValue.toDouble() == double(*user))) {
                ++skipped;
                continue;
            }
            // Let go meanwhile in its counted form, or pushed out by newer ones.
            const std::vector<QByteArray> now = readQueue(pendingFile());
            if (std::find(now.begin(), now.end(), line) == now.end())
                continue;

            Sent outcome;
            if (mayBeStored(line)) {
                const std::optional<qint64> found = co_await findStored(record, &recent);
                if (!self)
                    co_return;
                if (found) {
                    log(QStringLiteral("GameRecordService: 这局上次上传时没等到回复，云端已有（id %1），不再重传").arg(*found));
                    outcome = Sent{.kind = Sent::Kind::accepted, .id = found};
                }
                if (auth_ && (auth_->token() != token || auth_->userId() != user))
                    break;
            }
            if (outcome.kind != Sent::Kind::accepted) {
                outcome = co_await postRecord(orderedBody(record));
                if (!self)
                    co_return;
            }
            if (outcome.kind == Sent::Kind::accepted) {
                removeLines(pendingFile(), {line});
                fates_.erase(line);
                ++sent;
                emit recordStored(line, outcome.id);
                if (!self)
                    co_return;
            } else {
                ++failed;
                LineFate& fate = fates_[line];
                fate.failed = true;
                fate.maybeStored = outcome.kind == Sent::Kind::unknown;
                log(QStringLiteral("GameRecordService: 1 局上传失败，留在待传队列里下次再传：") + outcome.error);
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("GameRecordService._flushPending 失败（静默）：") + errorText(e));
    }
    if (skipped > 0)
        log(QStringLiteral("GameRecordService: %1 局属于别的账号，跳过不补传").arg(skipped));
    if (sent > 0)
        log(QStringLiteral("GameRecordService: 已上传待传队列里的 %1 局").arg(sent));
}

QCoro::Task<std::optional<qint64>> GameRecordService::findStored(QJsonObject record,
                                                                 std::optional<std::vector<GameRecordSummary>>* recent)
{
    const QPointer<GameRecordService> self(this);
    const QJsonValue sgf = record.value(QStringLiteral("sgf"));
    if (!sgf.isString() || sgf.toString().isEmpty())
        co_return std::nullopt;  // nothing tells this game from another
    if (!*recent) {
        try {
            GameRecordPage page = co_await list(0);
            *recent = std::move(page.items);
        } catch (const std::exception& e) {
            log(QStringLiteral("GameRecordService: 查不到云端最近的对局，照常重传：") + errorText(e));
            *recent = std::vector<GameRecordSummary>();
        }
        if (!self)
            co_return std::nullopt;
    }
    const auto textOf = [&record](const char* key) {
        const QJsonValue value = record.value(QLatin1String(key));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    const QJsonValue won = record.value(QStringLiteral("humanWon"));
    const std::optional<bool> humanWon = won.isBool() ? std::optional<bool>(won.toBool()) : std::nullopt;
    std::vector<qint64> candidates;
    for (const GameRecordSummary& summary : **recent) {
        if (claimed_.contains(summary.id) || summary.boardSize != record.value(QStringLiteral("boardSize")).toInt() ||
            summary.moveCount != record.value(QStringLiteral("moveCount")).toInt() ||
            summary.humanColor != textOf("humanColor") || summary.aiRankLabel != textOf("aiRankLabel") ||
            summary.humanWon != humanWon)
            continue;
        candidates.push_back(summary.id);
    }
    // Only the SGF text tells one game from another; a few look-ups at most.
    constexpr std::size_t kMostLookedUp = 3;
    if (candidates.size() > kMostLookedUp)
        candidates.resize(kMostLookedUp);
    for (const qint64 id : candidates) {
        QString stored;
        try {
            stored = co_await detailSgf(id);
        } catch (const std::exception&) {
            if (!self)
                co_return std::nullopt;
            continue;
        }
        if (!self)
            co_return std::nullopt;
        if (stored == sgf.toString()) {
            claimed_.insert(id);
            co_return id;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<GameRecordPage> GameRecordService::list(int page, std::shared_ptr<BackendAbort> abort)
{
    const QJsonObject data =
        (co_await get(kGamesPath + QStringLiteral("?pageNumber=%1&pageSize=20").arg(page), std::move(abort))).value_or(QJsonObject());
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

QCoro::Task<QString> GameRecordService::detailSgf(qint64 id, std::shared_ptr<BackendAbort> abort)
{
    const QJsonObject data =
        (co_await get(kGamesPath + QLatin1Char('/') + QString::number(id), abort)).value_or(QJsonObject());
    const QJsonValue sgf = data.value(QStringLiteral("sgf"));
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
    const QString path = kGamesPath + QStringLiteral("/%1/visibility?visibility=%2&note=%3")
                                          .arg(QString::number(id), BackendClient::percentEncoded(visibility),
                                               BackendClient::percentEncoded(note));
    const QJsonObject data = (co_await post(path, JsonBody(), abort)).value_or(QJsonObject());
    co_return json::text(data, QStringLiteral("shareToken"));
}

QCoro::Task<GrowthStats> GameRecordService::stats(std::shared_ptr<BackendAbort> abort)
{
    const QJsonObject data = (co_await get(kGamesPath + QStringLiteral("/stats?days=90"), std::move(abort))).value_or(QJsonObject());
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
