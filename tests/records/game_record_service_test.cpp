#include "support/auth_test_support.h"
#include "support/backend_test_support.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include "common/api_exceptions.h"
#include "settings/app_config.h"
#include "settings/app_version.h"
#include "records/game_record_service.h"
#include "common/json_fields.h"
#include "common/fire_and_forget.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

const QByteArray kGames = "/api/kavarin/c/games";

GameUpload finishedGame(int moveCount)
{
    return {.boardSize = 19, .komi = 7.5, .humanColor = "black", .moveCount = moveCount, .sgf = "(;SZ[19];B[pd])"};
}

QByteArray ownedLine(std::optional<int> owner, int moveCount)
{
    return QString(R"({"boardSize":9,"komi":7.5,"moveCount":%1,"appVersion":"1.2.2+132","platform":"windows","_ownerId":%2})")
        .arg(moveCount)
        .arg(owner ? QString::number(*owner) : QStringLiteral("null"))
        .toUtf8();
}

template <typename T>
std::string failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const AuthRequiredException& e) {
        return "sign-in required: " + e.message().toStdString();
    } catch (const AppException& e) {
        return e.message().toStdString();
    }
    return "(no failure)";
}

}  // namespace

class GameRecords : public AccountTest {
protected:
    // Signs in as the user, as a successful sign-in does (the notification starts a send).
    void signIn(qint64 userId)
    {
        runTask(auth->acceptSignIn(QJsonObject{{"token", QStringLiteral("tok-%1").arg(userId)}, {"userId", userId}}, "-"));
    }
    void waitForTheSend()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isFlushing(); }, 60000));
    }
    QByteArray queue() const { return profile.readData("pending_games.jsonl"); }
    bool queueExists() const { return QFile::exists(profile.dataFile("pending_games.jsonl")); }
    // The records posted (a send may look at the list of records first).
    std::vector<LoopbackRequest> uploads() const
    {
        std::vector<LoopbackRequest> posts;
        for (const LoopbackRequest& r : backend.requestsTo(kGames))
            if (r.method == "POST")
                posts.push_back(r);
        return posts;
    }
    bool waitForUploads(std::size_t count)
    {
        return QTest::qWaitFor([&] { return uploads().size() >= count; }, 60000);
    }

    std::unique_ptr<AuthService> auth = makeAuth();
    GameRecordService service{*auth};
};

TEST_F(GameRecords, UploadWhileSignedInGivesTheCloudId)
{
    signIn(8);
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":42.0})"));
    backend.on("POST", kGames, LoopbackReply::ok(R"({})"));
    const GameUpload full{.id = 7, .boardSize = 13, .komi = 6.5, .humanColor = "white", .aiRank = "rank_3d",
                          .aiRankLabel = "业余3段", .result = "W+R", .humanWon = true, .moveCount = 88,
                          .blunderCount = 2, .mistakeCount = 3, .avgLoss = 1.25, .sgf = "(;SZ[13])"};
    EXPECT_EQ(runTask(service.upload(full)), 42);
    EXPECT_EQ(runTask(service.upload(finishedGame(10))), std::nullopt) << "a reply without id";

    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_EQ(uploads()[0].body, (R"j({"id":7,"boardSize":13,"komi":6.5,"humanColor":"white","aiRank":"rank_3d",)j"
                                  R"j("aiRankLabel":"业余3段","result":"W+R","humanWon":true,"moveCount":88,"blunderCount":2,)j"
                                  R"j("mistakeCount":3,"avgLoss":1.25,"sgf":"(;SZ[13])","appVersion":"1.2.2+132","platform":")j" +
                                  appPlatform() + R"("})")
                                     .toUtf8());
    EXPECT_EQ(uploads()[1].body, R"j({"boardSize":19,"komi":7.5,"humanColor":"black","moveCount":10,"sgf":"(;SZ[19];B[pd])",)j"
                                 R"("appVersion":"1.2.2+132","platform":")" + appPlatform().toUtf8() + R"("})");
    EXPECT_EQ(uploads()[0].header("X-Auth-Token"), "tok-8");
    EXPECT_FALSE(queueExists());
}

TEST_F(GameRecords, SignedOutNewRecordsWaitInTheQueueNewestTwenty)
{
    LogCapture log;
    for (int i = 0; i <= 20; ++i)
        EXPECT_EQ(runTask(service.upload(finishedGame(i))), std::nullopt);
    GameUpload update = finishedGame(99);
    update.id = 5;
    runTask(service.upload(update));
    EXPECT_TRUE(backend.requests().empty());

    const QList<QByteArray> lines = queue().split('\n');
    ASSERT_EQ(lines.size(), 21) << "20 lines, each ending with a line feed";
    EXPECT_TRUE(lines.last().isEmpty());
    for (int i = 0; i < 20; ++i) {
        const QJsonObject line = QJsonDocument::fromJson(lines[i]).object();
        EXPECT_EQ(line.value("moveCount").toInt(), i + 1) << "the oldest went first";
        EXPECT_TRUE(line.value("_ownerId").isNull());
        EXPECT_TRUE(lines[i].endsWith(R"(,"_ownerId":null})"));
    }
    EXPECT_FALSE(queue().contains("\"moveCount\":99")) << "an update of a stored record is not queued";
    EXPECT_EQ(log.lines().last(), "GameRecordService: 未登录，对局已暂存（20 局待补传）");
}

TEST_F(GameRecords, ASendGoesOnlyForTheSignedInUser)
{
    profile.writeData("pending_games.jsonl",
                      "{not json\n" + ownedLine(5, 1) + "\n\n   \n" + ownedLine(std::nullopt, 2) + "\n" + ownedLine(8, 3) + "\n");
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":1})"));
    LogCapture log;
    signIn(8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue() == ownedLine(5, 1) + "\n"; }, 60000)) << queue().toStdString();

    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_EQ(uploads()[0].body,
              R"({"boardSize":9,"komi":7.5,"moveCount":2,"appVersion":"1.2.2+132","platform":"windows"})")
        << "the line goes without its owner, its keys in the upload's order";
    EXPECT_EQ(uploads()[1].json().value("moveCount").toInt(), 3);
    EXPECT_EQ(uploads()[0].header("X-Auth-Token"), "tok-8");
    EXPECT_TRUE(log.lines().contains("GameRecordService: 1 局属于别的账号，跳过不补传"));
    EXPECT_TRUE(log.lines().contains("GameRecordService: 已上传待传队列里的 2 局"));

    // Its owner's sign-in sends the last line, and the empty queue goes.
    signIn(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queueExists(); }, 60000));
    EXPECT_EQ(uploads().size(), 3u);
}

TEST_F(GameRecords, AFailingSendKeepsEveryLineAsItWas)
{
    const QByteArray original = ownedLine(std::nullopt, 1) + "\n" + ownedLine(8, 2) + "\n";
    profile.writeData("pending_games.jsonl", original);
    backend.on("POST", kGames, LoopbackReply::json(500, R"({"message":"忙"})"));
    signIn(8);
    ASSERT_TRUE(waitForUploads(2));
    waitForTheSend();
    EXPECT_EQ(queue(), original);
}

TEST_F(GameRecords, AGameEndedDuringAStalledSendIsOnDiskAtOnce)
{
    const ShortBackendIntervals shortIntervals({.connect = 5000ms, .replyBegin = 1500ms, .idle = 1500ms});
    profile.writeData("pending_games.jsonl", ownedLine(std::nullopt, 1) + "\n");
    backend.on("POST", kGames, LoopbackReply::silent());              // the queued line: no answer
    backend.on("POST", kGames, LoopbackReply::json(503, ""));          // then nothing is taken
    signIn(8);
    ASSERT_TRUE(waitForUploads(1));
    EXPECT_TRUE(service.isFlushing());
    EXPECT_TRUE(service.queueRecord(finishedGame(40))) << "the queue waits for no send";
    EXPECT_TRUE(service.isFlushing());
    EXPECT_EQ(queue().count('\n'), 2) << "on disk while the send is still out: " << queue().toStdString();

    // The send ends (its reply never began), and the one more it was asked for: both games
    // stay queued, each once.
    waitForTheSend();
    const QList<QByteArray> lines = queue().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << queue().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value("moveCount").toInt(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("moveCount").toInt(), 40);
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("_ownerId").toInt(), 8);
}

TEST_F(GameRecords, ASentLineLeavesTheQueueAndARecordQueuedMeanwhileStays)
{
    profile.writeData("pending_games.jsonl", ownedLine(std::nullopt, 1) + "\n");
    backend.on("POST", kGames, {.body = R"({"status":200,"data":{"id":1}})", .delay = 300ms});  // the queued line
    backend.on("POST", kGames, LoopbackReply::json(503, ""));                                  // the new game
    signIn(8);
    ASSERT_TRUE(waitForUploads(1));
    EXPECT_EQ(runTask(service.upload(finishedGame(40))), std::nullopt);
    waitForTheSend();
    const QJsonObject kept = QJsonDocument::fromJson(queue()).object();
    EXPECT_EQ(kept.value("moveCount").toInt(), 40) << queue().toStdString();
    EXPECT_EQ(kept.value("_ownerId").toInt(), 8);
    EXPECT_EQ(queue().count('\n'), 1) << "the sent line is gone, the new one stays";
}

// Whatever a failure says, the game stays queued as it was, for the user it belongs to: the
// backend's "busy" in an envelope of HTTP 200, a wrong backend_url's 404, a refusal, a server
// error. A failing line holds back no other, and the queue keeps its bound of 20.
TEST_F(GameRecords, EveryFailureKeepsTheGameQueuedAndHoldsBackNoOther)
{
    struct Case {
        const char* name;
        LoopbackReply reply;
    };
    const std::vector<Case> cases = {
        {"busy in the envelope", LoopbackReply::json(200, R"({"status":500,"message":"服务繁忙，请稍后再试"})")},
        {"wrong backend_url", LoopbackReply::json(404, "<html>not found</html>")},
        {"refused", LoopbackReply::json(400, R"({"message":"棋谱太大"})")},
        {"server error", LoopbackReply::json(502, "<html>bad gateway</html>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another game's record in the cloud of the case before.
        QFile::remove(profile.dataFile("cloud_games.json"));
        LoopbackBackend server;
        AppConfig::resetForTesting();
        profile.useBackend(server.origin());
        server.on("POST", kGames, c.reply);                           // the first line
        server.on("POST", kGames, LoopbackReply::ok(R"({"id":3})"));  // the one behind it
        const QByteArray failing = ownedLine(8, 3) + "\n";
        profile.writeData("pending_games.jsonl", failing + ownedLine(std::nullopt, 4) + "\n");
        auto account = makeAuth();
        GameRecordService records{*account};
        runTask(account->acceptSignIn(QJsonObject{{"token", "tok"}, {"userId", 8}}, "-"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !records.isFlushing(); }, 60000));
        EXPECT_EQ(queue(), failing) << "kept as it was, and the line behind it went";
        QFile::remove(profile.dataFile("pending_games.jsonl"));
    }

    // 20 lines that keep failing and a game just played, which fails too: the newest 20
    // stay, the new one marked for its user.
    AppConfig::resetForTesting();
    profile.useBackend(backend.origin());
    signIn(8);
    waitForTheSend();
    backend.on("POST", kGames, LoopbackReply::json(200, R"({"status":500,"message":"服务繁忙，请稍后再试"})"));
    QByteArray twenty;
    for (int i = 1; i <= 20; ++i)
        twenty += ownedLine(8, i) + "\n";
    profile.writeData("pending_games.jsonl", twenty);
    LogCapture log;
    EXPECT_EQ(runTask(service.upload(finishedGame(21))), std::nullopt);
    const QList<QByteArray> lines = queue().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(QJsonDocument::fromJson(lines.front()).object().value("moveCount").toInt(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(lines.back()).object().value("moveCount").toInt(), 21);
    EXPECT_TRUE(lines.back().endsWith(",\"_ownerId\":8}"));
    EXPECT_EQ(log.linesStartingWith("GameRecordService: 待传的对局超过 20 局，最早的 1 局被挤出队列").size(), 1);
    EXPECT_EQ(uploads().size(), 20u) << "each line once";
}

TEST_F(GameRecords, AnUploadWithoutConnectionIsSentWithTheNextNotification)
{
    signIn(8);
    // A port where nobody listens.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    AppConfig::resetForTesting();
    profile.useBackend(QStringLiteral("http://127.0.0.1:%1").arg(deadPort));

    LogCapture log;
    EXPECT_EQ(runTask(service.upload(finishedGame(50))), std::nullopt);
    ASSERT_EQ(log.linesStartingWith("GameRecordService: 1 局上传失败，留在待传队列里下次再传：网络错误，请检查网络后重试：").size(), 1);
    EXPECT_TRUE(queue().contains("\"moveCount\":50"));

    // Back online: the profile refresh after sign-in notifies, and the queue goes.
    AppConfig::resetForTesting();
    profile.useBackend(backend.origin());
    backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"nickname":"小明"})"));
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":9})"));
    runTask(auth->refreshMe());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queueExists(); }, 60000));
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].json().value("moveCount").toInt(), 50);
}

TEST_F(GameRecords, An401SignsOutAndAnUploadKeepsTheGameForThatUser)
{
    signIn(8);
    backend.on("GET", kGames, LoopbackReply::json(401, R"({"message":"别的说法"})"));
    EXPECT_EQ(failureOf(service.list(0)), "sign-in required: 未登录或登录已过期，请先登录");
    EXPECT_FALSE(auth->isLoggedIn());

    signIn(8);
    waitForTheSend();
    backend.on("POST", kGames, LoopbackReply::json(401, R"({"message":"别的说法"})"));
    EXPECT_EQ(runTask(service.upload(finishedGame(60))), std::nullopt);
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_TRUE(queue().endsWith(",\"_ownerId\":8}\n"));
}

// A game is in the queue before its upload begins, and leaves it only when the backend has
// taken it: a program closed or killed while the upload waits finds it there at the next start.
TEST_F(GameRecords, AGameIsOnDiskBeforeItsUploadIsAnswered)
{
    const ShortBackendIntervals shortIntervals({.connect = 5000ms, .replyBegin = 1500ms, .idle = 1500ms});
    signIn(8);
    waitForTheSend();
    backend.on("POST", kGames, LoopbackReply::silent());
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":77})"));
    backend.on("GET", kGames, LoopbackReply::ok(R"({"content":[]})"));  // not stored after all
    QCoro::Task<std::optional<qint64>> upload = service.upload(finishedGame(40));
    ASSERT_TRUE(waitForUploads(1));
    EXPECT_TRUE(queue().contains("\"moveCount\":40")) << "on disk while the upload is out";
    EXPECT_TRUE(queue().endsWith(",\"_ownerId\":8}\n"));

    EXPECT_EQ(runTask(std::move(upload)), std::nullopt) << "no answer";
    EXPECT_TRUE(queue().contains("\"moveCount\":40")) << "still there after the time-out";
    runTask(service.flushPending());
    EXPECT_EQ(uploads().size(), 2u);
    EXPECT_FALSE(queueExists()) << "gone once the backend has it";
}

// A queue that cannot be written (a folder stands in its place): the game is sent as it is
// all the same, and its id is told for its line.
TEST_F(GameRecords, AGameThatCannotBeQueuedIsSentAsItIs)
{
    signIn(8);
    waitForTheSend();
    ASSERT_TRUE(QDir().mkpath(profile.dataFile("pending_games.jsonl")));
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":12})"));
    std::vector<std::pair<QString, std::optional<qint64>>> told;
    QObject::connect(&service, &GameRecordService::recordStored, &service,
                     [&](const QString& line, std::optional<qint64> id) { told.emplace_back(line, id); });
    LogCapture log;
    const std::optional<QString> line = service.queueRecord(finishedGame(40));
    ASSERT_TRUE(line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 60000));
    EXPECT_EQ(told.front(), std::make_pair(*line, std::optional<qint64>(12)));
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_EQ(log.linesStartingWith("GameRecordService._savePending 失败（静默）：").size(), 1);
}

// Queued records go whenever a login token is present: at start with a stored login, and with
// the next record queued, not only at the next sign-in.
TEST_F(GameRecords, QueuedRecordsGoAtStartAndWithTheNextRecord)
{
    storeLogin(QStringLiteral("tok-8"), QByteArray("8"));
    profile.writeData("pending_games.jsonl", ownedLine(8, 1) + "\n");
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":1})"));                 // the line at start
    backend.on("POST", kGames, LoopbackReply::json(500, R"({"message":"忙"})"));  // the next game
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":3})"));                 // then every record
    backend.on("GET", kGames, LoopbackReply::ok(R"({"content":[]})"));  // the 500 stored nothing
    runTask(auth->init());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queueExists(); }, 60000)) << "sent at start";

    EXPECT_EQ(runTask(service.upload(finishedGame(2))), std::nullopt);
    EXPECT_TRUE(queue().contains("\"moveCount\":2"));
    EXPECT_EQ(runTask(service.upload(finishedGame(3))), 3);
    EXPECT_FALSE(queueExists()) << "the game queued after the 500 went with the next one: " << queue().toStdString();
    ASSERT_EQ(uploads().size(), 4u);
    EXPECT_EQ(uploads()[2].json().value("moveCount").toInt(), 3) << "the new one first";
    EXPECT_EQ(uploads()[3].json().value("moveCount").toInt(), 2);
}

// One send of the queue at a time, line by line: a record is never out twice at once, and a
// request while a send runs makes one more afterwards, where the new record goes first.
TEST_F(GameRecords, OneSendAtATimeAndOneMoreForARequestMeanwhile)
{
    const ShortBackendIntervals shortIntervals({.connect = 5000ms, .replyBegin = 1500ms, .idle = 1500ms});
    signIn(8);
    waitForTheSend();
    backend.on("POST", kGames, LoopbackReply::silent());           // the first game's first try
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":2})"));  // then every record
    backend.on("GET", kGames, LoopbackReply::ok(R"({"content":[]})"));
    LogCapture log;
    std::vector<qsizetype> failedBefore;  // for each post: the failed tries logged by then
    QObject::connect(&backend, &LoopbackBackend::requestReceived, &backend, [&](int index) {
        if (backend.requests()[std::size_t(index)].method == "POST")
            failedBefore.push_back(log.linesStartingWith("GameRecordService: 1 局上传失败").size());
    });
    fireAndForget(service.upload(finishedGame(1)), QStringLiteral("test "));
    ASSERT_TRUE(waitForUploads(1));
    // While it is out: another game, and a line that reached the file some other way, with
    // three more requests to send.
    fireAndForget(service.upload(finishedGame(2)), QStringLiteral("test "));
    profile.writeData("pending_games.jsonl", queue() + ownedLine(std::nullopt, 3) + "\n");
    for (int i = 0; i < 3; ++i)
        fireAndForget(service.flushPending(), QStringLiteral("test "));
    waitForTheSend();

    EXPECT_FALSE(queueExists()) << queue().toStdString();
    ASSERT_EQ(uploads().size(), 4u) << "each once more after its try, no more";
    std::vector<int> order;
    for (const LoopbackRequest& r : uploads())
        order.push_back(r.json().value("moveCount").toInt());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 1})) << "the failed one after the others";
    EXPECT_EQ(failedBefore, (std::vector<qsizetype>{0, 1, 1, 1})) << "nothing went while the first try was out";
}

// An upload that got no answer may be stored: before it is sent again, the newest records are
// looked through for the same game, and one found there is not stored twice. When none is the
// same game, it is sent again: a duplicate is better than a loss.
TEST_F(GameRecords, AnUnansweredUploadFoundStoredIsNotSentAgain)
{
    const ShortBackendIntervals shortIntervals({.connect = 5000ms, .replyBegin = 1500ms, .idle = 1500ms});
    signIn(8);
    waitForTheSend();
    backend.on("POST", kGames, LoopbackReply::silent());  // the first game
    backend.on("POST", kGames, LoopbackReply::silent());  // the second game
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":99})"));
    backend.on("GET", kGames,
               LoopbackReply::ok(R"({"content":[{"id":30,"boardSize":19,"moveCount":40,"humanColor":"black"},)"
                                 R"({"id":31,"boardSize":19,"moveCount":40,"humanColor":"black"},)"
                                 R"({"id":32,"boardSize":19,"moveCount":41,"humanColor":"black"}]})"));
    backend.on("GET", kGames + "/30", LoopbackReply::ok(R"j({"sgf":"(;SZ[19];B[dd])"})j"));
    backend.on("GET", kGames + "/31", LoopbackReply::ok(R"j({"sgf":"(;SZ[19];B[pd])"})j"));
    std::vector<std::pair<QString, std::optional<qint64>>> stored;
    QObject::connect(&service, &GameRecordService::recordStored, &service,
                     [&](const QString& line, std::optional<qint64> id) { stored.emplace_back(line, id); });

    const std::optional<QString> first = service.queueRecord(finishedGame(40));
    ASSERT_TRUE(first);
    waitForTheSend();
    ASSERT_EQ(uploads().size(), 1u);
    runTask(service.flushPending());
    EXPECT_EQ(uploads().size(), 1u) << "found stored: not posted again";
    EXPECT_FALSE(queueExists());
    EXPECT_EQ(stored, (std::vector<std::pair<QString, std::optional<qint64>>>{{*first, 31}}));
    EXPECT_TRUE(backend.requestsTo(kGames + "/32").empty()) << "a record of another length is not opened";

    GameUpload other = finishedGame(40);
    other.sgf = "(;SZ[19];B[qq])";
    const std::optional<QString> second = service.queueRecord(other);
    waitForTheSend();
    ASSERT_EQ(uploads().size(), 2u);
    runTask(service.flushPending());
    EXPECT_EQ(uploads().size(), 3u) << "no record of the same game: sent again";
    EXPECT_FALSE(queueExists());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1], std::make_pair(*second, std::optional<qint64>(99)));
}

// A game still being counted is on disk with the result it has, and goes only when let go, as
// it stands then; dropped, it leaves the queue.
TEST_F(GameRecords, AHeldGameIsOnDiskButWaitsToBeLetGo)
{
    signIn(8);
    waitForTheSend();
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":5})"));
    GameUpload counting = finishedGame(40);
    counting.result = "黑 185 子";
    const std::optional<QString> line = service.queueRecord(counting, true);
    ASSERT_TRUE(line);
    runTask(service.flushPending());
    EXPECT_TRUE(uploads().empty());
    EXPECT_TRUE(queue().contains("黑 185 子"));

    GameUpload counted = counting;
    counted.result = "黑胜 3.5 目";
    service.releaseRecord(*line, counted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queueExists(); }, 60000));
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].json().value("result").toString(), "黑胜 3.5 目");

    const std::optional<QString> dropped = service.queueRecord(finishedGame(41), true);
    ASSERT_TRUE(dropped);
    service.dropHeldRecord(*dropped);
    EXPECT_FALSE(queueExists());
}

TEST_F(GameRecords, ListPages)
{
    signIn(8);
    backend.on("GET", kGames,
               LoopbackReply::ok(R"({"content":[{"id":5,"boardSize":13,"humanColor":"white","aiRankLabel":"业余3段",)"
                                 R"("humanWon":false,"moveCount":120.7,"blunderCount":1,"mistakeCount":2,"result":"B+R",)"
                                 R"("createdAt":"2024-05-01T10:02:03","visibility":"public","shareToken":"s1","note":"好棋"},)"
                                 R"({"id":6,"createdAt":"昨天","result":null}],"totalElements":2,"truncated":true,"hiddenCount":3})"));
    backend.on("GET", kGames, LoopbackReply::ok(R"({"totalPages":4,"pageNumber":2,"truncated":"true"})"));
    const GameRecordPage page = runTask(service.list(0));
    EXPECT_EQ(backend.requestsTo(kGames)[0].query, "pageNumber=0&pageSize=20");
    ASSERT_EQ(page.items.size(), 2u);
    const GameRecordSummary& first = page.items[0];
    EXPECT_EQ(first.id, 5);
    EXPECT_EQ(first.boardSize, 13);
    EXPECT_EQ(first.humanColor, "white");
    EXPECT_EQ(first.aiRankLabel, "业余3段");
    EXPECT_EQ(first.humanWon, false);
    EXPECT_EQ(first.moveCount, 120);
    EXPECT_EQ(first.createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 2, 3)));
    EXPECT_TRUE(first.isPublic());
    EXPECT_EQ(first.shareToken, "s1");
    EXPECT_EQ(first.note, "好棋");
    const GameRecordSummary& second = page.items[1];
    EXPECT_EQ(second.boardSize, 19);
    EXPECT_TRUE(second.isPrivate());
    EXPECT_EQ(second.createdAt, std::nullopt);
    EXPECT_EQ(second.humanColor, std::nullopt);
    EXPECT_EQ(page.totalPages, 1);
    EXPECT_EQ(page.pageNumber, 0);
    EXPECT_TRUE(page.truncated);
    EXPECT_EQ(page.hiddenCount, 3);

    const GameRecordPage other = runTask(service.list(2));
    EXPECT_TRUE(other.items.empty());
    EXPECT_EQ(other.totalPages, 4);
    EXPECT_FALSE(other.truncated) << "only the value true counts";
}

TEST_F(GameRecords, PayloadsOfTheWrongShapeFailTheCall)
{
    signIn(8);
    const std::vector<QByteArray> payloads = {
        R"({"content":[{"id":"5"}]})",  R"({"content":[{"boardSize":9}]})", R"({"content":[1]})",
        R"({"content":{}})",            R"({"totalElements":"2"})",         R"({"content":[{"id":5,"humanWon":1}]})",
        R"({"content":[{"id":5,"result":3}]})", R"([1,2])",
    };
    for (const QByteArray& data : payloads)
        backend.on("GET", kGames, LoopbackReply::ok(data));
    for (const QByteArray& data : payloads)
        EXPECT_THROW(runTask(service.list(0)), JsonFieldError) << data.toStdString();
}

TEST_F(GameRecords, OpenShareAndDelete)
{
    signIn(8);
    backend.on("GET", kGames + "/3", LoopbackReply::ok(R"j({"sgf":"(;SZ[19];B[pd])"})j"));
    backend.on("GET", kGames + "/3", LoopbackReply::ok(R"({"sgf":""})"));
    EXPECT_EQ(runTask(service.detailSgf(3)), "(;SZ[19];B[pd])");
    EXPECT_EQ(failureOf(service.detailSgf(3)), "这局棋谱数据缺失");

    backend.on("POST", kGames + "/3/visibility", LoopbackReply::ok(R"({"shareToken":"abc"})"));
    backend.on("POST", kGames + "/3/visibility", LoopbackReply::ok());
    EXPECT_EQ(runTask(service.setVisibility(3, "public", "a b&c=中")), "abc");
    EXPECT_EQ(runTask(service.setVisibility(3, "private", "")), std::nullopt);
    const auto shares = backend.requestsTo(kGames + "/3/visibility");
    EXPECT_EQ(shares[0].query, "visibility=public&note=a%20b%26c%3D%E4%B8%AD");
    EXPECT_EQ(shares[0].body, "{}");
    EXPECT_EQ(shares[1].query, "visibility=private&note=");

    backend.on("DELETE", kGames + "/3", LoopbackReply::ok());
    backend.on("DELETE", kGames + "/3", LoopbackReply::json(500, R"({"message":"外层","data":{"message":"里层"}})"));
    backend.on("DELETE", kGames + "/3", LoopbackReply::json(500, R"({"message":"外层","data":{"message":""}})"));
    runTask(service.deleteRecord(3));
    EXPECT_EQ(failureOf(service.deleteRecord(3)), "里层") << "the data's message comes first";
    EXPECT_EQ(failureOf(service.deleteRecord(3)), "外层");
    EXPECT_EQ(backend.requestsTo(kGames + "/3").back().method, "DELETE");
}

TEST_F(GameRecords, GrowthStatistics)
{
    signIn(8);
    backend.on("GET", kGames + "/stats",
               LoopbackReply::ok(R"({"days":90,"total":12,"wins":7,"winRate":0.583,"series":[)"
                                 R"({"date":"2024-05-01","games":3,"wins":2,"avgBlunders":1.5,"winRate":0.6,"avgLoss":2},)"
                                 R"({"date":"not a date","games":"x"},{"games":1},)"
                                 R"({"date":"2024-05-03T00:00:00"}]})"));
    backend.on("GET", kGames + "/stats", LoopbackReply::ok());
    backend.on("GET", kGames + "/stats", LoopbackReply::ok(R"({"series":[{"date":"2024-05-01","winRate":"60%"}]})"));
    const GrowthStats stats = runTask(service.stats());
    EXPECT_EQ(backend.requestsTo(kGames + "/stats")[0].query, "days=90");
    EXPECT_EQ(stats.total, 12);
    EXPECT_EQ(stats.wins, 7);
    EXPECT_EQ(stats.winRate, 0.583);
    ASSERT_EQ(stats.series.size(), 2u) << "rows without a readable date are skipped";
    EXPECT_EQ(stats.series[0].date, QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
    EXPECT_EQ(stats.series[0].games, 3);
    EXPECT_EQ(stats.series[0].avgBlunders, 1.5);
    EXPECT_EQ(stats.series[1].date.date(), QDate(2024, 5, 3));
    EXPECT_EQ(stats.series[1].games, 0);
    EXPECT_EQ(stats.series[1].avgBlunders, std::nullopt);

    const GrowthStats empty = runTask(service.stats());
    EXPECT_EQ(empty.total, 0);
    EXPECT_EQ(empty.winRate, std::nullopt);
    EXPECT_TRUE(empty.series.empty());
    EXPECT_THROW(runTask(service.stats()), JsonFieldError);
}

// Two games alike in every field (the same moves, date and result) are two records; a line
// goes without its identity.
TEST_F(GameRecords, TwoGamesAlikeAreTwoRecords)
{
    const std::optional<QString> first = service.queueRecord(finishedGame(40));
    const std::optional<QString> second = service.queueRecord(finishedGame(40));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(queue().count('\n'), 2);
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":1})"));
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":2})"));
    signIn(8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queueExists(); }, 60000));
    waitForTheSend();
    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_EQ(uploads()[0].body, uploads()[1].body);
    for (const char* kept : {"_gameId", "_versionAt", "_ownerId", "_unsure"})
        EXPECT_FALSE(uploads()[0].json().contains(kept)) << kept;
}

// An answer that cannot be read (a body cut short, a gateway's page) after the backend stored
// the record: it may be stored, and the next try looks for it before posting it again.
TEST_F(GameRecords, AnUnreadableAnswerMayMeanStored)
{
    signIn(8);
    waitForTheSend();
    struct Case {
        const char* name;
        LoopbackReply reply;
    };
    const Case cases[] = {
        {"cut short", LoopbackReply::json(200, R"({"status":200,"code":"20000","data":{"id":)")},
        {"a gateway's page", LoopbackReply::json(502, "<html>bad gateway</html>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another game's record in the cloud of the case before.
        QFile::remove(profile.dataFile("cloud_games.json"));
        LoopbackBackend server;
        AppConfig::resetForTesting();
        profile.useBackend(server.origin());
        server.on("POST", kGames, c.reply);
        server.on("GET", kGames, LoopbackReply::ok(R"({"content":[{"id":61,"boardSize":19,"moveCount":40,"humanColor":"black"}]})"));
        server.on("GET", kGames + "/61", LoopbackReply::ok(R"j({"sgf":"(;SZ[19];B[pd])"})j"));
        GameRecordService records{*auth};
        std::optional<qint64> storedId;
        QObject::connect(&records, &GameRecordService::recordStored, &records,
                         [&](const QString&, std::optional<qint64> id) { storedId = id; });
        ASSERT_TRUE(records.queueRecord(finishedGame(40)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !records.isFlushing(); }, 60000));
        EXPECT_TRUE(queueExists()) << "kept after the unreadable answer";
        runTask(records.flushPending());
        int posts = 0;
        for (const LoopbackRequest& r : server.requestsTo(kGames))
            posts += r.method == "POST";
        EXPECT_EQ(posts, 1) << "found stored: not posted again";
        EXPECT_EQ(storedId, 61);
        EXPECT_FALSE(queueExists());
    }
}

// While the user's lines wait, the queue is tried again on an interval that doubles up to
// its most; once nothing waits (or on signing out) no try is due.
TEST_F(GameRecords, AFailedUploadIsTriedAgainOnAGrowingInterval)
{
    GameRecordService::setRetryIntervals(100ms, 400ms);
    auto account = makeAuth();
    GameRecordService records{*account};
    GameRecordService::setRetryIntervals(30000ms, 600000ms);
    for (int i = 0; i < 4; ++i)
        backend.on("POST", kGames, LoopbackReply::json(503, R"({"message":"忙"})"));
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":3})"));
    profile.writeData("pending_games.jsonl", ownedLine(8, 1) + "\n" + ownedLine(5, 2) + "\n");
    LogCapture log;
    runTask(account->acceptSignIn(QJsonObject{{"token", "tok"}, {"userId", 8}}, "-"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue() == ownedLine(5, 2) + "\n" && !records.isFlushing(); }, 60000))
        << queue().toStdString();
    EXPECT_EQ(uploads().size(), 5u) << "the user's line only, until it went";
    for (const char* wait : {"0.1", "0.2", "0.4"})
        EXPECT_TRUE(log.lines().contains(QStringLiteral("GameRecordService: 还有对局没传上，%1 秒后再试").arg(wait))) << wait;
    EXPECT_FALSE(records.retryDue()) << "another user's line is no reason to try again";

    // A line that keeps failing: tried again while signed in, not after signing out.
    LoopbackBackend busy;
    AppConfig::resetForTesting();
    profile.useBackend(busy.origin());
    busy.on("POST", kGames, LoopbackReply::json(503, R"({"message":"忙"})"));
    ASSERT_TRUE(records.queueRecord(finishedGame(9)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return records.retryDue(); }, 60000));
    runTask(account->logout());
    EXPECT_FALSE(records.retryDue());
}

// One line per game: a newer version takes the place of the unsent one (an older never does),
// the version after a stored one goes as an update of its record, and the version the cloud
// holds is not sent again.
TEST_F(GameRecords, OneLinePerGameAndAnUpdateOnceTheCloudHasIt)
{
    GameUpload first = finishedGame(40);
    first.gameId = "game-a";
    first.versionAt = 2000;
    ASSERT_EQ(service.queueRecord(first), "game-a");
    GameUpload older = finishedGame(39);
    older.gameId = "game-a";
    older.versionAt = 1000;
    (void)service.queueRecord(older);
    GameUpload newer = finishedGame(41);
    newer.gameId = "game-a";
    newer.versionAt = 3000;
    (void)service.queueRecord(newer);
    EXPECT_EQ(queue().count('\n'), 1);
    EXPECT_TRUE(queue().contains("\"moveCount\":41")) << queue().toStdString();

    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":70})"));
    signIn(8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queueExists(); }, 60000));
    waitForTheSend();
    EXPECT_EQ(service.cloudIdOf("game-a"), 70);

    (void)service.queueRecord(newer);
    waitForTheSend();
    EXPECT_FALSE(queueExists()) << "the cloud holds this version";
    GameUpload again = newer;
    again.result = QStringLiteral("未下完（第 41 手）");
    again.versionAt = 4000;
    (void)service.queueRecord(again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queueExists(); }, 60000));
    waitForTheSend();
    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_FALSE(uploads()[0].json().contains("id"));
    EXPECT_EQ(uploads()[1].json().value("id").toInt(), 70) << "an update of its record";
}

// A record posted without an answer, whose check cannot be read either, waits on disk: no
// retry posts it again until the wait (a day by default) has passed, and then it goes once.
TEST_F(GameRecords, AnUnknownOutcomeWaitsForACheckThatCanBeRead)
{
    const ShortBackendIntervals shortIntervals({.connect = 5000ms, .replyBegin = 1000ms, .idle = 1000ms});
    signIn(8);
    waitForTheSend();
    backend.on("POST", kGames, LoopbackReply::json(200, R"({"status":200,"code":"20000","data":{"id":)"));
    backend.on("GET", kGames, LoopbackReply::json(200, R"({"status":200,"code":"20000","data":{"content":[)"));
    (void)service.queueRecord(finishedGame(40));
    ASSERT_TRUE(waitForUploads(1));
    waitForTheSend();
    for (int i = 0; i < 3; ++i)
        runTask(service.flushPending());
    EXPECT_EQ(uploads().size(), 1u) << "not posted again while it cannot be told";
    EXPECT_TRUE(queueExists());

    // A new service (the program started again) knows it too: the mark is on disk.
    GameRecordService next{*auth};
    runTask(next.flushPending());
    EXPECT_EQ(uploads().size(), 1u) << "after a restart too";
    GameRecordService::setUnsureWait(0ms);
    runTask(next.flushPending());
    GameRecordService::setUnsureWait(std::chrono::hours(24));
    EXPECT_EQ(uploads().size(), 2u) << "posted once more after the wait";
}
