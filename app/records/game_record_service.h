#pragma once
// The client of the backend's cloud game records: uploads (a finished game, an unfinished
// one, a review summary), the list by pages, a record's SGF text, sharing, deletion and the
// growth statistics, under "/api/kavarin/c/games".
//
// A new record that cannot be uploaded goes into the data folder's queue
// "pending_games.jsonl" (the newest 20, each line marked with the user it belongs to when
// one is known): when nobody is signed in, and when an upload fails for a reason that a
// later try may not have (no connection, a server error, an expired login). The queue is
// sent whenever the account service notifies with a login token; a line of another user
// stays queued. Every operation on the queue file takes its turn in one chain, and each
// rewrite replaces the file whole, so a record queued during a send is never lost.
//
// UI thread only.

#include "backend/backend_client.h"
#include "common/fifo_lock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

namespace kavarin {

class AuthService;

// One record of a list page.
struct GameRecordSummary {
    qint64 id = 0;
    int boardSize = 19;
    std::optional<QString> humanColor;  // "black" or "white"
    std::optional<QString> aiRankLabel;
    std::optional<bool> humanWon;
    std::optional<int> moveCount;
    std::optional<int> blunderCount;
    std::optional<int> mistakeCount;
    std::optional<QDateTime> createdAt;
    QString visibility = QStringLiteral("private");
    std::optional<QString> shareToken;
    std::optional<QString> note;

    bool isPrivate() const { return visibility == QLatin1String("private"); }
    bool isPublic() const { return visibility == QLatin1String("public"); }

    // Throws JsonFieldError for a missing "id" or a value of the wrong kind.
    static GameRecordSummary fromJson(const QJsonObject& object);
};

struct GameRecordPage {
    std::vector<GameRecordSummary> items;
    bool truncated = false;
    int hiddenCount = 0;
    int totalPages = 1;
    int pageNumber = 0;
};

struct GrowthDay {
    QDateTime date;
    int games = 0;
    int wins = 0;
    std::optional<double> avgBlunders;
};

struct GrowthStats {
    int total = 0;
    int wins = 0;
    std::optional<double> winRate;
    std::vector<GrowthDay> series;  // in the backend's order
};

// What an upload sends; each optional field only when given.
struct GameUpload {
    std::optional<qint64> id;  // the cloud id of a record that exists already
    int boardSize = 19;
    double komi = 7.5;
    std::optional<QString> humanColor;
    std::optional<QString> aiRank;  // the strength profile, e.g. "rank_3d"
    std::optional<QString> aiRankLabel;
    std::optional<QString> result;
    std::optional<bool> humanWon;
    int moveCount = 0;
    std::optional<int> blunderCount;
    std::optional<int> mistakeCount;
    std::optional<double> avgLoss;
    std::optional<QString> sgf;

    // The upload body: the fields in this order, then "appVersion" and "platform".
    JsonBody body() const;
};

class GameRecordService : public QObject {
    Q_OBJECT
public:
    // The process-wide instance, listening to AuthService::instance() from its creation.
    static GameRecordService& instance();
    // Replaces the instance by a fresh one that listens to AuthService::instance() as it is
    // now (tests; reset the account service first).
    static void resetForTesting();

    explicit GameRecordService(AuthService& auth, QObject* parent = nullptr);

    // The record's cloud id when the backend stored it; none otherwise (the record may then
    // be queued, see above). Never throws.
    QCoro::Task<std::optional<qint64>> upload(GameUpload record);
    // One page of the user's records (pages as the caller counts them).
    QCoro::Task<GameRecordPage> list(int page);
    // The record's SGF text; AuthException "这局棋谱数据缺失" when it has none.
    QCoro::Task<QString> detailSgf(qint64 id);
    // Deletes the record ("delete" is a C++ keyword).
    QCoro::Task<void> deleteRecord(qint64 id);
    // Sets "private" or "public" with a note; the share token when the backend gives one.
    QCoro::Task<std::optional<QString>> setVisibility(qint64 id, QString visibility, QString note);
    // The statistics of the last 90 days.
    QCoro::Task<GrowthStats> stats();
    // Sends the queued records of the signed-in user. Never throws; returns at once while
    // another send runs. Started (not awaited) on every notification with a login token.
    QCoro::Task<void> flushPending();
    // A send of the queue is running.
    bool isFlushing() const { return flushing_; }

    // The requests throw AuthRequiredException on HTTP 401 (after signing out the login
    // that carried it), AuthException for a refused request or a failed connection, and
    // JsonFieldError for a payload of the wrong shape.

private:
    static QCoro::Task<std::optional<QJsonObject>> get(QString path);
    static QCoro::Task<std::optional<QJsonObject>> post(QString path, JsonBody body);
    static QCoro::Task<void> remove(QString path);
    // Appends the body with its owner as the newest line, keeping the newest 20.
    QCoro::Task<void> savePending(JsonBody body, std::optional<qint64> ownerId, QString reason);

    QPointer<AuthService> auth_;
    FifoLock queue_;
    bool flushing_ = false;
};

}  // namespace kavarin
