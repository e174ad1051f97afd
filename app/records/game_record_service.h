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
// Each game has one line at most, named by the game's identity: a newer version of a game
// takes the place of its unsent line, and a game the cloud has (its id known from the
// record, or from the answer to an earlier version, kept in "cloud_games.json") goes as an
// update of that record. A version the cloud holds already is not sent again.
//
// A new record is marked on disk before it is posted. A try that got no answer that could be
// judged (a time-out, a cut connection, an answer that cannot be read) leaves the mark: the
// record may be stored. Before such a line goes again, the newest records are looked
// through for the version that was posted (the same SGF text, in a record no other game of
// this program holds): found, the line goes as an update of it (or is done when it is that
// version); not there, it is posted. While that cannot be told (the list or a record cannot
// be read), the line waits on disk and is looked for again at each retry; only after a long
// while (a day by default) is it posted once more, a duplicate being better than a loss.
// Lines of earlier versions (without identity or mark) may have been sent and are looked
// for the same way.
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
    // The game's identity: its line in the queue, its cloud record. None: a game of its own.
    std::optional<QString> gameId;
    // When this version of the game was made (ms since the epoch; 0: now): an older version
    // never takes the place of a newer one.
    qint64 versionAt = 0;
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

    // A version of a game into the queue, on disk when this returns; a send of the queue
    // starts when a login token is present. It takes the place of the game's unsent line
    // (unless that one is newer); it goes as an update when the game's cloud id is known, and
    // not at all when the cloud holds this version already. Gives the game's identity (a new
    // one for a record without), which recordStored() names once the backend has it. A held
    // line is not sent until releaseRecord() (a game whose result is still being counted).
    // When the queue cannot be written, the record is sent as it is, once, when a login
    // token is present (a held one: none, and nothing is sent). Never throws.
    std::optional<QString> queueRecord(const GameUpload& record, bool held = false);
    // Lets a held line go: replaced by the record as it stands now when one is given (it is
    // queued anew when the line has left the queue meanwhile).
    void releaseRecord(const QString& gameId, std::optional<GameUpload> record);
    // Takes a held line out of the queue again (its game is told otherwise): the line it
    // took the place of, if any, is back.
    void dropHeldRecord(const QString& gameId);
    // The cloud id of a game whose record the backend has, when known.
    std::optional<qint64> cloudIdOf(const QString& gameId) const;
    // Whether a version of the game is in the cloud or on its way there (its line queued).
    bool knowsGame(const QString& gameId) const;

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
    // How long a record that may be stored waits for a check that can be read before it is
    // posted once more (tests shorten it).
    static void setUnsureWait(std::chrono::milliseconds wait);

    // The requests throw AuthRequiredException on HTTP 401 (after signing out the login
    // that carried it), AuthException for a refused request or a failed connection, and
    // JsonFieldError for a payload of the wrong shape.

signals:
    // The backend has accepted a queued record: the game's identity as queueRecord() gave
    // it, and its cloud id when the answer named one.
    void recordStored(const QString& gameId, std::optional<qint64> id);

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
    // What this run knows of a queued line.
    struct LineFate {
        bool failed = false;  // a try in this run failed
    };
    // What a look through the newest records came to.
    struct Found {
        enum class Kind { stored, absent, unknown };
        Kind kind = Kind::unknown;
        std::optional<qint64> id;
    };

    static QCoro::Task<std::optional<QJsonObject>> get(QString path, std::shared_ptr<BackendAbort> abort = nullptr);
    static QCoro::Task<std::optional<QJsonObject>> post(QString path, JsonBody body,
                                                        std::shared_ptr<BackendAbort> abort = nullptr);
    static QCoro::Task<void> remove(QString path, std::shared_ptr<BackendAbort> abort = nullptr);
    static QCoro::Task<Sent> postRecord(JsonBody body);
    static QCoro::Task<int> sendLoop(QPointer<GameRecordService> self);
    // One pass over the queue as it stands when the pass begins.
    QCoro::Task<void> sendPass();
    // One line of the pass: whether it is done (sent, or found stored).
    // The newest records, fetched once a pass when a line needs them.
    struct Recent {
        bool fetched = false;
        bool failed = false;
        std::vector<GameRecordSummary> items;
    };
    QCoro::Task<void> sendLine(QByteArray line, QJsonObject stored, QString identity, Recent* recent, int* sent,
                               int* failed);
    // The record of this SGF text among the newest that no other game holds.
    QCoro::Task<Found> findStored(QString sgf, int boardSize, int moveCount, QString identity, Recent* recent);
    // A record that could not be queued, sent once.
    QCoro::Task<void> sendUnqueued(QString gameId, JsonBody body);
    // Waits for the running send of the queue, if any.
    QCoro::Task<void> sendsEnded();
    // The backend has the version of the game; its id when known.
    void remember(const QString& identity, std::optional<qint64> id, const QByteArray& version);
    // After a send: the next one on the growing interval while lines of the signed-in user
    // wait, none (and the interval back at its start) otherwise.
    void scheduleRetry();
    bool userLinesWait() const;

    QPointer<AuthService> auth_;
    SharedTask<int> sender_;
    bool again_ = false;
    std::map<QString, LineFate> fates_;
    // Held lines by game, with the line each took the place of.
    std::map<QString, std::optional<QByteArray>> held_;
    std::set<qint64> claimed_;  // cloud records a line of an earlier version was matched to
    QTimer retry_;
    std::chrono::milliseconds retryFirst_;
    std::chrono::milliseconds retryMost_;
    std::chrono::milliseconds retryNext_;
};

}  // namespace kavarin
