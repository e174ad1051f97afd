#pragma once
// The client of the backend's cloud game records: uploads (a finished game, an unfinished
// one, a review summary), the list by pages, a record's SGF text, sharing, deletion and the
// growth statistics, under "/api/kavarin/c/games".
//
// Every new record goes into the data folder's queue "pending_games.jsonl" before anything
// is sent (the newest 20, each line marked with the user it belongs to when one is known),
// and leaves it only when the backend has accepted it: closing or killing the program at
// any moment loses no game, and no failure of any kind throws a queued game away. The
// queue is sent whenever a login token is present: when the account service notifies with
// one (at start with a stored login, after a sign-in), when a record is queued, when the
// history is opened, and again after a send that left lines of the user behind, on a
// growing interval (30 s, doubling up to 10 min; reset once nothing of the user waits). One send
// of the queue runs at a time, line by line; a request while it runs makes one more
// afterwards. A line that fails stays as it was and goes after the others the next time; a
// line of another user stays queued. Every change of the queue file is one synchronous
// read and rewrite, so nothing queued during a send is lost.
//
// A line whose last try got no answer that could be judged (a time-out, a cut connection)
// may be stored already, and so may a line that an earlier run left: before such a line
// is sent again, the newest records are looked through for the same game (the same SGF
// text), so that it is not stored twice. When that cannot be told, it is sent again: a
// duplicate is better than a loss.
//
// UI thread only.

#include "backend/backend_client.h"
#include "common/shared_task.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

#include <map>
#include <optional>
#include <set>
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
    // The account the game belongs to, which its queued line is kept for (never sent);
    // none: the account signed in when it is queued.
    std::optional<qint64> ownerId;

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

    // A new record (without id) into the queue: on disk when this returns, and a send of
    // the queue starts when a login token is present. Gives the line it stands as, which
    // recordStored() names once the backend has it; each record is a line of its own (two
    // games alike in every field are two games). A held line is not sent until releaseRecord() (a game whose result is
    // still being counted). When the queue cannot be written, the record is sent as it is,
    // once, when a login token is present (a held one: none, and nothing is sent). Never
    // throws.
    std::optional<QByteArray> queueRecord(const GameUpload& record, bool held = false);
    // Lets a held line go: replaced by the record as it stands now when one is given (it is
    // queued anew when the line has left the queue meanwhile). Gives the line it now stands as.
    std::optional<QByteArray> releaseRecord(const QByteArray& line, std::optional<GameUpload> record);
    // Takes a held line out of the queue again (its game is told otherwise).
    void dropHeldRecord(const QByteArray& line);

    // A new record is queued (see queueRecord) and, when a login token is present, waited
    // for until the send of the queue has ended; an update of a stored record (with id) is
    // sent at once while signed in and dropped otherwise. The record's cloud id when the
    // backend gave one now; none otherwise. Never throws.
    QCoro::Task<std::optional<qint64>> upload(GameUpload record);
    // One page of the user's records (pages as the caller counts them). `abort` (may be
    // null) ends the request, here and below.
    QCoro::Task<GameRecordPage> list(int page, std::shared_ptr<BackendAbort> abort = nullptr);
    // The record's SGF text; AuthException "这局棋谱数据缺失" when it has none.
    QCoro::Task<QString> detailSgf(qint64 id, std::shared_ptr<BackendAbort> abort = nullptr);
    // Deletes the record ("delete" is a C++ keyword).
    QCoro::Task<void> deleteRecord(qint64 id, std::shared_ptr<BackendAbort> abort = nullptr);
    // Sets "private" or "public" with a note; the share token when the backend gives one.
    QCoro::Task<std::optional<QString>> setVisibility(qint64 id, QString visibility, QString note,
                                                      std::shared_ptr<BackendAbort> abort = nullptr);
    // The statistics of the last 90 days.
    QCoro::Task<GrowthStats> stats(std::shared_ptr<BackendAbort> abort = nullptr);
    // Sends the queued records of the signed-in user; ends when the send of the queue has
    // ended. Never throws. While a send runs, it asks for one more pass after it.
    // Started (not awaited) on every notification with a login token.
    QCoro::Task<void> flushPending();
    // A send of the queue is running.
    bool isFlushing() const { return sender_.isRunning(); }
    // A later send is due (lines of the signed-in user were left behind).
    bool retryDue() const { return retry_.isActive(); }

    // The interval before the first retry and the most it grows to (tests shorten them);
    // for the instances made from then on.
    static void setRetryIntervals(std::chrono::milliseconds first, std::chrono::milliseconds most);

    // The requests throw AuthRequiredException on HTTP 401 (after signing out the login
    // that carried it), AuthException for a refused request or a failed connection, and
    // JsonFieldError for a payload of the wrong shape.

signals:
    // The backend has accepted a queued record: its line as queueRecord() gave it, and its
    // cloud id when the answer named one.
    void recordStored(const QByteArray& line, std::optional<qint64> id);

private:
    // What one try of a record came to.
    struct Sent {
        enum class Kind {
            accepted,
            refused,  // a judged failure: the backend did not take it
            unknown,  // no answer that could be judged: it may be stored
        };
        Kind kind = Kind::unknown;
        std::optional<qint64> id;
        QString error;
    };
    // What this run knows of a queued line; a line without an entry was left by an earlier run.
    struct LineFate {
        bool failed = false;       // a try in this run failed
        bool maybeStored = false;  // the last try got no judged answer
    };

    static QCoro::Task<std::optional<QJsonObject>> get(QString path, std::shared_ptr<BackendAbort> abort = nullptr);
    static QCoro::Task<std::optional<QJsonObject>> post(QString path, JsonBody body,
                                                        std::shared_ptr<BackendAbort> abort = nullptr);
    static QCoro::Task<void> remove(QString path, std::shared_ptr<BackendAbort> abort = nullptr);
    static QCoro::Task<Sent> postRecord(JsonBody body);
    static QCoro::Task<int> sendLoop(QPointer<GameRecordService> self);
    // One pass over the queue as it stands when the pass begins.
    QCoro::Task<void> sendPass();
    // The cloud id of a stored record of the same game, when one is found among the newest
    // (fetched once a pass into `recent`).
    QCoro::Task<std::optional<qint64>> findStored(QJsonObject record,
                                                  std::optional<std::vector<GameRecordSummary>>* recent);
    // A record that could not be queued, sent once.
    QCoro::Task<void> sendUnqueued(QByteArray line, JsonBody body);
    // Waits for the running send of the queue, if any.
    QCoro::Task<void> sendsEnded();
    bool mayBeStored(const QByteArray& line) const;
    // After a send: the next one on the growing interval while lines of the signed-in user
    // wait, none (and the interval back at its start) otherwise.
    void scheduleRetry();
    bool userLinesWait() const;

    QPointer<AuthService> auth_;
    SharedTask<int> sender_;
    bool again_ = false;
    std::map<QByteArray, LineFate> fates_;
    std::set<QByteArray> held_;
    std::set<qint64> claimed_;  // cloud records a line that may be stored was matched to
    QTimer retry_;
    std::chrono::milliseconds retryFirst_;
    std::chrono::milliseconds retryMost_;
    std::chrono::milliseconds retryNext_;
};

}  // namespace kavarin
