// Every game a user plays reaches its owner's slot or the cloud, once, under its owner: the
// real game screen, controller, record service and resume store over the fake KataGo and a
// loopback backend that keeps the records it is sent (and lists and opens them) the way the
// real one does, and fails the way it does: 500, no answer, a record stored and then no
// answer or an answer cut short, a list that cannot be read.
//
// A table of roads users met, then random sequences of user actions (moves, passes, undos,
// also during a count, resignations, 重新开始, mode switches, opened files, sign-ins as one of
// two users, sign-outs, restarts, kills without the closing saves, records opened from the
// cloud) with the backend's behaviour changing between
// them. After every step a small model of what the user played checks that each game's
// latest version is on the board, in its owner's slot, in the queue or in the cloud under its
// owner; at the end (backend healed, each owner signed in in turn) that each game is on the
// board, in its owner's slot or in the cloud exactly once under its owner with its moves, and
// that no record says an open game ended.
//
// KAVARIN_RECORD_SEQUENCES sets how many sequences run (8 by default, besides the seeds kept),
// KAVARIN_RECORD_SEED the first seed. A failing sequence prints its seed and its steps; keep the
// seed in kKeptSeeds. The long run (both tests in one run, so that no time limit applies):
//   KAVARIN_RECORD_SEQUENCES=500 KAVARIN_RECORD_SEED=1000 build/debug/tests/ui_game_tests --gtest_filter='RecordRoads.*'

#include "game_page_fixture.h"

#include "common/fire_and_forget.h"
#include "core/sgf.h"
#include "records/game_resume_store.h"
#include "settings/app_config.h"
#include "support/backend_test_support.h"
#include "support/run_task.h"
#include "ui/game/game_flows.h"
#include "ui/game/result_dialog.h"
#include "ui/records/game_history_dialog.h"
#include "ui/records/game_history_tile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

const QByteArray kGames = "/api/kavarin/c/games";

QString moveWord(const Stone stone, const std::optional<Point>& point)
{
    return QStringLiteral("%1 %2").arg(stone == Stone::black ? 'B' : 'W').arg(point ? QString::number(point->x * 19 + point->y) : QStringLiteral("--"));
}

// The moves of an SGF text, or of a game, as words ("B 60", "W --").
QStringList movesOf(const QString& sgf)
{
    QStringList out;
    try {
        for (const SgfMove& m : parseSgf(sgf).moves)
            out << moveWord(m.stone, m.point);
    } catch (const SgfException&) {
        out << QStringLiteral("<unreadable>");
    }
    return out;
}

QStringList movesOf(const std::vector<Move>& moves)
{
    QStringList out;
    for (const Move& m : moves)
        out << moveWord(m.stone, m.point);
    return out;
}

// The backend's records: what it was sent, under the user whose token sent it.
class FakeCloud {
public:
    enum class Posts {
        answer,             // stored, and the id told
        fail,               // HTTP 500, nothing stored
        hang,               // nothing stored, no answer
        storeThenHang,      // stored, no answer
        storeThenCut,       // stored, the answer cut short
    };
    struct Record {
        qint64 id = 0;
        qint64 owner = 0;
        QJsonObject body;
    };

    explicit FakeCloud(LoopbackBackend& server)
    {
        server.on("POST", "/api/kavarin/stat/event", LoopbackReply::ok());
        server.on("POST", "/api/kavarin/c/auth/logout", LoopbackReply::ok());
        server.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"nickname":"小明","phone":"138"})"));
        server.respond([this](const LoopbackRequest& r) { return answer(r); });
    }

    Posts posts = Posts::answer;
    bool listReadable = true;
    bool down = false;  // every request of the records fails (500), nothing stored
    std::vector<Record> records;
    int postsSeen = 0;

    std::vector<const Record*> of(qint64 owner) const
    {
        std::vector<const Record*> mine;
        for (const Record& r : records)
            if (r.owner == owner)
                mine.push_back(&r);
        return mine;
    }

private:
    static std::optional<qint64> userOf(const LoopbackRequest& r)
    {
        const std::optional<QByteArray> token = r.header("X-Auth-Token");
        if (!token || !token->startsWith("tok-"))
            return std::nullopt;
        return token->mid(4).toLongLong();
    }

    std::optional<LoopbackReply> answer(const LoopbackRequest& r)
    {
        if (!r.path.startsWith(kGames))
            return std::nullopt;
        const std::optional<qint64> user = userOf(r);
        if (!user)
            return LoopbackReply::json(401, R"({"status":401,"message":"未登录"})");
        if (down)
            return LoopbackReply::json(500, R"({"message":"忙"})");
        if (r.method == "POST" && r.path == kGames) {
            ++postsSeen;
            if (posts == Posts::fail)
                return LoopbackReply::json(500, R"({"message":"忙"})");
            if (posts == Posts::hang)
                return LoopbackReply::silent();
            QJsonObject body = r.json();
            qint64 id = 0;
            if (body.contains("id")) {
                id = body.value("id").toInteger();
                const auto at = std::find_if(records.begin(), records.end(), [&](const Record& k) { return k.id == id; });
                if (at == records.end() || at->owner != *user)
                    return LoopbackReply::json(200, R"({"status":404,"code":"40400","message":"没有这局"})");
                body.remove("id");
                // An update keeps what it does not carry (a review summary carries no moves).
                for (auto it = body.begin(); it != body.end(); ++it)
                    at->body.insert(it.key(), it.value());
            } else {
                id = nextId_++;
                records.push_back({id, *user, body});
            }
            if (posts == Posts::storeThenHang)
                return LoopbackReply::silent();
            if (posts == Posts::storeThenCut)
                return LoopbackReply::json(200, R"({"status":200,"code":"20000","data":{"id":)");
            return LoopbackReply::ok(QStringLiteral(R"({"id":%1})").arg(id).toUtf8());
        }
        if (!listReadable)
            return LoopbackReply::json(200, R"({"status":200,"code":"20000","data":{"content":[)");
        if (r.method == "GET" && r.path == kGames) {
            QJsonArray content;
            for (auto it = records.rbegin(); it != records.rend(); ++it) {
                if (it->owner != *user)
                    continue;
                QJsonObject item{{"id", it->id}, {"boardSize", it->body.value("boardSize")},
                                 {"moveCount", it->body.value("moveCount")}};
                for (const char* key : {"humanColor", "aiRankLabel", "humanWon"})
                    if (it->body.contains(key))
                        item.insert(key, it->body.value(key));
                content.append(item);
                if (content.size() == 20)
                    break;
            }
            return LoopbackReply::ok(QJsonDocument(QJsonObject{{"content", content}, {"totalPages", 1}}).toJson(QJsonDocument::Compact));
        }
        if (r.method == "GET") {
            const qint64 id = r.path.mid(kGames.size() + 1).toLongLong();
            for (const Record& k : records)
                if (k.id == id && k.owner == *user)
                    return LoopbackReply::ok(QJsonDocument(QJsonObject{{"id", id}, {"sgf", k.body.value("sgf")}}).toJson(QJsonDocument::Compact));
            return LoopbackReply::json(200, R"({"status":404,"code":"40400","message":"没有这局"})");
        }
        return std::nullopt;
    }

    qint64 nextId_ = 40;
};

// What the user played: each game by its identity, as the board last showed it.
struct PlayedGame {
    QString id;
    std::optional<qint64> owner;  // none: played while nobody held it
    QStringList moves;
    std::set<QStringList> versions;  // every version the board showed
    bool finished = false;
    bool givenUp = false;  // replaced with under 12 moves, never in the cloud: the user's to drop
};

}  // namespace

class RecordRoads : public GamePageFixture {
protected:
    RecordRoads() : GamePageFixture({.settleMs = 10}) {}

    void SetUp() override
    {
        GamePageFixture::SetUp();
        GameRecordService::setRetryIntervals(300ms, 600ms);
        GameRecordService::setUnsureWait(std::chrono::hours(24));
        cloud = std::make_unique<FakeCloud>(backend);
        QFile f(files.filePath("record.sgf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("(;GM[1]SZ[19];B[ee];W[cc];B[gg])");
    }
    void TearDown() override
    {
        GamePageFixture::TearDown();
        GameRecordService::setRetryIntervals(30000ms, 600000ms);
        GameRecordService::setUnsureWait(std::chrono::hours(24));
    }

    // A run of its own: no files, no records, a healthy backend, nothing played.
    void freshRun()
    {
        for (const QString& name : QDir(profile.dataFile("")).entryList(QDir::Files))
            QFile::remove(profile.dataFile(name.toUtf8()));
        cloud->records.clear();
        cloud->posts = FakeCloud::Posts::answer;
        cloud->listReadable = true;
        played.clear();
        problems.clear();
        toasts.clear();
        sandbox.fake.setScript({});
        GameRecordService::setUnsureWait(std::chrono::hours(24));
    }

    // ---- The user's actions ----

    void start(std::optional<qint64> user)
    {
        if (user) {
            storeLogin(QStringLiteral("tok-%1").arg(*user), QByteArray::number(*user));
        } else {
            QFile::remove(profile.dataFile("token"));
            QFile::remove(profile.dataFile("auth_uid"));
        }
        AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
        GameRecordService::resetForTesting();
        showPage(pageOptions(), {1200, 800});
        flows = page->findChild<GameFlows*>(QStringLiteral("gameFlows"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return AuthService::instance().isLoggedIn() == user.has_value(); }, 30000));
        quiet();
    }
    // Closed, with its closing saves, and started again.
    void restart()
    {
        const std::optional<qint64> user = AuthService::instance().userId();
        for (AppDialog* d : openDialogs())
            d->reject();
        drainEvents();
        closePage();
        start(AuthService::instance().isLoggedIn() ? user : std::nullopt);
    }
    // Killed: the process ends without its closing saves. The disk is as it was before the
    // close, and nothing the close would have sent reaches the backend.
    void kill()
    {
        const std::optional<qint64> user =
            AuthService::instance().isLoggedIn() ? AuthService::instance().userId() : std::nullopt;
        QDir dir(profile.dataFile(""));
        std::map<QString, QByteArray> disk;
        for (const QString& name : dir.entryList(QDir::Files))
            disk[name] = profile.readData(name.toUtf8());
        cloud->down = true;
        closePage();
        // What the close sent never left a killed program: the service goes with it, and
        // what reached the backend meanwhile was refused.
        GameRecordService::resetForTesting();
        settle(300);
        for (const QString& name : dir.entryList(QDir::Files))
            if (!disk.contains(name))
                QFile::remove(dir.filePath(name));
        for (const auto& [name, bytes] : disk) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        cloud->down = false;
        start(user);
    }
    void signIn(qint64 user)
    {
        runTask(AuthService::instance().acceptSignIn(
            QJsonObject{{"token", QStringLiteral("tok-%1").arg(user)}, {"userId", user}}, "-"));
        quiet();
    }
    void signOut()
    {
        runTask(AuthService::instance().logout());
        quiet();
    }
    bool play()
    {
        if (c().isOver())
            return false;
        for (int tries = 0; tries < 40; ++tries) {
            const Point p{int(rng() % 19), int(rng() % 19)};
            if (c().game().board().stoneAt(p) != Stone::empty)
                continue;
            const std::size_t before = c().game().moves().size();
            runTask(c().humanPlay(p));
            if (c().game().moves().size() > before) {
                quiet();
                return true;
            }
        }
        return false;
    }
    void pass()
    {
        runTask(c().pass());
        quiet();
    }
    void closeDialogs()
    {
        if (page && !openDialogs(page.get()).empty())
            shownFor_.insert(c().gameId() + movesOf(c().game().moves()).join(','));
        for (AppDialog* d : openDialogs())
            d->reject();
        drainEvents();
    }
    void openFile()
    {
        messenger.results["openDialog"] = {.kind = platform::MethodResult::Kind::value, .value = files.filePath("record.sgf")};
        runTask(flows->openGame());
        quiet();
    }
    // A record of the cloud's opened from the history (and reviewed): it is looked at, never
    // a game of its own. Nothing when the history shows none.
    void openCloudRecord(unsigned which)
    {
        bool ended = false;
        fireAndForget([](GameFlows* f, bool* done) -> QCoro::Task<void> {
            co_await f->openHistory();
            *done = true;
        }(flows, &ended), QStringLiteral("history"));
        QPointer<GameHistoryDialog> dialog;
        (void)QTest::qWaitFor([&] {
            for (AppDialog* d : openDialogs())
                if (auto* h = qobject_cast<GameHistoryDialog*>(d))
                    dialog = h;
            return ended || (dialog && !dialog->isLoading());
        }, 30000);
        if (dialog && !ended) {
            const QList<GameHistoryTile*> tiles = dialog->findChildren<GameHistoryTile*>();
            if (tiles.isEmpty())
                dialog->reject();
            else
                QTest::mouseClick(tiles[int(which % unsigned(tiles.size()))], Qt::LeftButton);
            (void)QTest::qWaitFor([&] { return ended || !dialog || !dialog->isOpening(); }, 30000);
            if (!ended && dialog && dialog->isVisible())
                dialog->reject();
        }
        (void)QTest::qWaitFor([&] { return ended; }, 60000);
        quiet();
    }
    // Waits until nothing moves: the AI's turn, the count, the queue's send.
    void quiet()
    {
        const auto still = [&] {
            return !page || (!c().aiThinking() && !GameRecordService::instance().isFlushing() &&
                             !(c().isOver() && !c().resignedSide() && !c().judgeEval() && countRunning()));
        };
        (void)QTest::qWaitFor(still, 20000);
        settle();
        observe();
    }
    // The result flow is counting the board's game: ended by two passes, no count yet, no
    // result shown for this position yet.
    bool countRunning() const
    {
        const GameController& g = c();
        return g.isOver() && !g.resignedSide() && !g.judgeEval() && g.game().consecutivePasses() >= 2 &&
               openDialogs(page.get()).empty() && !shownFor_.contains(g.gameId() + movesOf(g.game().moves()).join(','));
    }

    // ---- The model ----

    // The board's game is the latest version of a game of the user's (an opened record
    // only once it is played on).
    void observe()
    {
        if (!page)
            return;
        const GameController& g = c();
        if (g.game().moves().empty()) {
            // Undone to an empty board: no game any more (a record of an earlier version may
            // stay in the cloud).
            if (const auto at = played.find(g.gameId()); at != played.end())
                at->second.givenUp = true;
            return;
        }
        if (g.importedRecord() && !g.recordPlayedOn())
            return;
        PlayedGame& game = played[g.gameId()];
        game.id = g.gameId();
        if (!game.owner)
            game.owner = g.gameOwner();
        game.moves = movesOf(g.game().moves());
        game.versions.insert(game.moves);
        game.finished = g.isOver();
        game.givenUp = false;
    }
    // 重新开始: a short unfinished game of which no version is in the cloud or on its way
    // there once it has left is given up (the user's to drop).
    void newGame()
    {
        const GameController& g = c();
        const QString leaving = g.gameId();
        const bool shortGame = g.game().moves().size() < 12 && !g.isOver() && !g.cloudGameId();
        runTask(c().newGame());
        const auto at = played.find(leaving);
        if (shortGame && at != played.end() && !GameRecordService::instance().knowsGame(leaving))
            at->second.givenUp = true;
        quiet();
    }

    struct Slotted {
        QString id;
        QStringList moves;
        std::optional<qint64> owner;
    };
    std::vector<Slotted> slots_() const
    {
        std::vector<Slotted> out;
        for (const QString& name : QDir(profile.dataFile("")).entryList({"resume_game*.json"})) {
            const auto saved = ResumableGame::fromJson(QJsonDocument::fromJson(profile.readData(name.toUtf8())).object());
            for (const ResumableGame* s = saved ? &*saved : nullptr; s; s = s->otherMode.get())
                out.push_back({s->gameId, movesOf(s->sgf), saved->ownerId});
        }
        return out;
    }
    std::vector<QJsonObject> queued() const
    {
        std::vector<QJsonObject> out;
        if (!QFile::exists(profile.dataFile("pending_games.jsonl")))
            return out;
        for (const QByteArray& line : profile.readData("pending_games.jsonl").split('\n'))
            if (!line.trimmed().isEmpty())
                out.push_back(QJsonDocument::fromJson(line).object());
        return out;
    }

    // Where the game's latest version is; empty when nowhere.
    QString whereIs(const PlayedGame& game) const
    {
        if (page && c().gameId() == game.id && movesOf(c().game().moves()) == game.moves)
            return "board";
        for (const Slotted& s : slots_())
            // (The shared slot holds games nobody held: they are the next account's.)
            if (s.id == game.id && s.moves == game.moves && !game.finished && (!game.owner || !s.owner || s.owner == game.owner))
                return "slot";
        for (const QJsonObject& line : queued()) {
            const QJsonValue owner = line.value("_ownerId");
            if (line.value("_gameId").toString() == game.id && movesOf(line.value("sgf").toString()) == game.moves &&
                (!game.owner || (owner.isDouble() && owner.toInteger() == *game.owner) || owner.isNull()))
                return "queue";
        }
        for (const FakeCloud::Record& r : cloud->records)
            if (movesOf(r.body.value("sgf").toString()) == game.moves && (!game.owner || r.owner == *game.owner))
                return "cloud";
        return {};
    }

    void check(const QString& when)
    {
        for (const auto& [id, game] : played) {
            if (game.givenUp)
                continue;
            if (whereIs(game).isEmpty()) {
                QStringList seen;
                if (page)
                    seen << QStringLiteral("board %1: %2").arg(c().gameId().left(8), movesOf(c().game().moves()).join(','));
                for (const Slotted& sl : slots_())
                    seen << QStringLiteral("slot %1: %2").arg(sl.id.left(8), sl.moves.join(','));
                for (const QJsonObject& line : queued())
                    seen << QStringLiteral("queue %1: %2").arg(line.value("_gameId").toString().left(8),
                                                               movesOf(line.value("sgf").toString()).join(','));
                problems << QStringLiteral("%1: the game %2 (%3, owner %4) is nowhere; %5")
                                .arg(when, id.left(8), game.moves.join(','),
                                     game.owner ? QString::number(*game.owner) : QStringLiteral("none"), seen.join("; "));
            }
        }
        for (const FakeCloud::Record& r : cloud->records) {
            const QString result = r.body.value("result").toString();
            if (!result.startsWith(QStringLiteral("未下完")) && !result.isEmpty() &&
                !parseSgf(r.body.value("sgf").toString()).result)
                problems << QStringLiteral("%1: record %2 says an open game ended (%3)").arg(when).arg(r.id).arg(result);
        }
    }
    // The backend healed, each owner signed in in turn: every game on the board, in its
    // owner's slot or in the cloud once, under its owner.
    void finalCheck()
    {
        closeDialogs();
        cloud->posts = FakeCloud::Posts::answer;
        cloud->listReadable = true;
        // A day later: a record that may be stored is posted once more where no check can tell.
        GameRecordService::setUnsureWait(0ms);
        for (const qint64 user : {7, 9, 7}) {
            signIn(user);
            (void)QTest::qWaitFor([&] { return !GameRecordService::instance().isFlushing(); }, 30000);
            runTask(GameRecordService::instance().flushPending());
            quiet();
        }
        check(QStringLiteral("at the end"));
        // Games alike (the same moves) are as many records as there are such games: each
        // finished one is a record, an open one on the board or in a slot may be one.
        std::map<QStringList, std::pair<int, int>> expected;  // by moves: at least, at most
        for (const auto& [id, game] : played) {
            const QString where = whereIs(game);
            if (where == "queue")
                problems << QStringLiteral("at the end: the game %1 still waits in the queue").arg(id.left(8));
            auto& [least, most] = expected[game.moves];
            // A game given up may have gone (on its way when it was replaced).
            const bool open = game.givenUp || (!game.finished && (where == "board" || where == "slot"));
            least += open ? 0 : 1;
            most += 1;
            // An earlier version of a game still open may stand in the cloud, alike move for
            // move to another game.
            if (open)
                for (const QStringList& version : game.versions)
                    if (version != game.moves)
                        expected[version].second += 1;
        }
        for (const auto& [moves, range] : expected) {
            int records = 0;
            for (const FakeCloud::Record& r : cloud->records)
                records += movesOf(r.body.value("sgf").toString()) == moves;
            if (records < range.first || records > range.second)
                problems << QStringLiteral("at the end: a game of %1 moves is %2 records (%3 to %4 due)")
                                .arg(moves.size()).arg(records).arg(range.first).arg(range.second);
        }
        // Every record is the latest version of a game of its owner's, or an earlier one of a
        // game still open on the board or in a slot, and one record per game at most.
        for (const FakeCloud::Record& r : cloud->records) {
            const QStringList moves = movesOf(r.body.value("sgf").toString());
            bool known = false;
            for (const auto& [id, game] : played) {
                // An earlier version may stand in the cloud while the game goes on (on the
                // board or in a slot): it is replaced when the game leaves or ends.
                const bool same = game.moves == moves;
                const QString where = whereIs(game);
                const bool earlier = game.versions.contains(moves) &&
                                     (game.givenUp || (!game.finished && (where == "board" || where == "slot")));
                if ((same || earlier) && (!game.owner || *game.owner == r.owner))
                    known = true;
            }
            const bool opened = moves == movesOf(QStringLiteral("(;GM[1]SZ[19];B[ee];W[cc];B[gg])"));
            if (!known && !opened)
                problems << QStringLiteral("at the end: record %1 (%2 moves, user %3, %4) is no game's latest version")
                                .arg(r.id).arg(moves.size()).arg(r.owner).arg(r.body.value("result").toString());
        }
        if (!problems.isEmpty()) {
            for (const auto& [id, game] : played)
                problems << QStringLiteral("  played %1 (owner %2, %3%4): %5")
                                .arg(id.left(8), game.owner ? QString::number(*game.owner) : QStringLiteral("none"),
                                     game.finished ? QStringLiteral("finished") : QStringLiteral("open"),
                                     game.givenUp ? QStringLiteral(", given up") : QString(), game.moves.join(','));
            for (const FakeCloud::Record& r : cloud->records)
                problems << QStringLiteral("  record %1 (user %2, %3): %4")
                                .arg(r.id).arg(r.owner).arg(r.body.value("result").toString(),
                                                            movesOf(r.body.value("sgf").toString()).join(','));
        }
    }

    std::unique_ptr<FakeCloud> cloud;
    GameFlows* flows = nullptr;
    QTemporaryDir files;
    std::map<QString, PlayedGame> played;
    QStringList problems;
    std::mt19937 rng{1};
    std::set<QString> shownFor_;  // positions whose result was shown
};

// ---- The roads users met ----

TEST_F(RecordRoads, RoadsUsersMet)
{
    const ShortBackendIntervals shortWaits({.connect = 2000ms, .replyBegin = 800ms, .idle = 800ms});
    struct Row {
        const char* name;
        std::function<void()> play;
    };
    const auto freePlay = [this] {
        runTask(c().setMode(GameMode::freePlay));
        quiet();
    };
    const auto moves = [this](int n) {
        for (int i = 0; i < n; ++i)
            play();
    };
    // The same two moves each time, then given up: games alike move for move.
    const auto sameShortGame = [this] {
        for (const Point p : {Point{3, 3}, Point{15, 15}})
            runTask(c().humanPlay(p));
        c().resign();
        quiet();
        closeDialogs();
    };
    const Row rows[] = {
        {"an ending taken back by an undo is superseded, not kept",
         [&] {
             start(7);
             freePlay();
             cloud->posts = FakeCloud::Posts::hang;
             moves(2);
             pass();
             pass();
             closeDialogs();
             runTask(c().undo());
             quiet();
             moves(3);
             pass();
             pass();
             closeDialogs();
             cloud->posts = FakeCloud::Posts::answer;
         }},
        {"an undo while the AI counts shows no result and sends no finished record",
         [&] {
             sandbox.fake.setScript("analysis: delay 1500 final_score\n");
             start(7);
             freePlay();
             moves(2);
             runTask(c().pass());
             runTask(c().pass());
             ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.size() && toasts.back().text == QStringLiteral("正在用 AI 数子…"); }, 30000));
             runTask(c().undo());
             settle(2500);
             EXPECT_TRUE(openDialogs(page.get()).empty()) << "no result for the game open again";
             quiet();
         }},
        {"a finished game reopened by an undo and replaced updates its record",
         [&] {
             start(7);
             freePlay();
             moves(12);
             pass();
             pass();
             closeDialogs();
             runTask(c().undo());
             quiet();
             moves(4);
             newGame();
         }},
        {"a game opened over and restored is one record, and the opened game's moves are kept",
         [&] {
             start(7);
             moves(7);  // 14 moves with the AI's
             openFile();
             restart();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !c().game().moves().empty(); }, 30000));
             quiet();
             c().resign();
             quiet();
             closeDialogs();
         }},
        {"the first sign-in of a run keeps the user's saved game",
         [&] {
             start(7);
             moves(10);  // her 20-move game against the AI
             signOut();
             restart();
             freePlay();
             moves(3);
             signIn(7);
         }},
        {"a game no account held is kept when the next user has a game of her own",
         [&] {
             start(10);
             moves(2);  // her game, in her slot
             signIn(7);
             signOut();
             freePlay();
             newGame();
             moves(5);  // nobody's
             signIn(10);
             ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == 4u; }, 30000)) << "her game back";
             play();
         }},
        {"a record stored with an unreadable answer and an unreadable check goes once",
         [&] {
             start(7);
             freePlay();
             cloud->posts = FakeCloud::Posts::storeThenCut;
             cloud->listReadable = false;
             moves(3);
             c().resign();
             quiet();
             for (int i = 0; i < 4; ++i) {
                 runTask(GameRecordService::instance().flushPending());
                 settle(400);
             }
             EXPECT_EQ(cloud->records.size(), 1u) << "posted once while it cannot be told";
             closeDialogs();
         }},
        {"a second identical game whose upload got no answer is not taken for the first",
         [&] {
             start(7);
             freePlay();
             sameShortGame();
             runTask(c().newGame());
             cloud->posts = FakeCloud::Posts::hang;
             sameShortGame();
             cloud->posts = FakeCloud::Posts::answer;
             EXPECT_EQ(played.size(), 2u);
         }},
        {"a game re-ended after an undo, its first ending stored, updates its record",
         [&] {
             start(7);
             freePlay();
             moves(3);
             pass();
             pass();
             closeDialogs();
             ASSERT_EQ(cloud->records.size(), 1u);
             runTask(c().undo());
             quiet();
             moves(2);
             pass();
             pass();
             closeDialogs();
             ASSERT_EQ(cloud->records.size(), 1u) << "an update of the record, not a second one";
             EXPECT_EQ(movesOf(cloud->records[0].body.value("sgf").toString()), movesOf(c().game().moves()));
         }},
        {"two identical games both stored without an answer are a record each",
         [&] {
             start(7);
             freePlay();
             cloud->posts = FakeCloud::Posts::storeThenHang;
             for (int game = 0; game < 2; ++game) {
                 if (game)
                     runTask(c().newGame());
                 sameShortGame();
             }
             cloud->posts = FakeCloud::Posts::answer;
             runTask(GameRecordService::instance().flushPending());
             quiet();
             EXPECT_EQ(cloud->records.size(), 2u);
         }},
        {"a game undone after its ending was queued and played on is not sent as ended",
         [&] {
             start(std::nullopt);
             freePlay();
             moves(2);
             pass();
             pass();
             closeDialogs();  // its ending queued, nobody signed in
             runTask(c().undo());
             quiet();
             play();
             runTask(c().setMode(GameMode::vsAI));
             quiet();
             signIn(7);
             for (const FakeCloud::Record& r : cloud->records)
                 EXPECT_TRUE(r.body.value("result").toString().startsWith(QStringLiteral("未下完")))
                     << "the ending of a game still open: " << r.body.value("result").toString().toStdString();
         }},
        {"a record opened from the cloud over an open game is looked at, and the open game kept",
         [&] {
             start(7);
             freePlay();
             moves(3);
             c().resign();
             quiet();
             closeDialogs();
             newGame();
             moves(4);
             openCloudRecord(0);
             EXPECT_TRUE(c().importedRecord()) << "the record is on the board";
             play();  // looked at, never played on as a game of its own
             kill();
             ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == 4u; }, 30000)) << "the open game back";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshRun();
        row.play();
        if (::testing::Test::HasFatalFailure())
            return;
        finalCheck();
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        if (page)
            closePage();
    }
}

// What an earlier version left: a slot and queue lines without identity, one of the lines
// stored already (its answer lost). Each is one record, the slot's game once it ends.
TEST_F(RecordRoads, FilesAnEarlierVersionLeftAreReadOnce)
{
    const ShortBackendIntervals shortWaits({.connect = 2000ms, .replyBegin = 800ms, .idle = 800ms});
    freshRun();
    const auto line = [](const char* sgf, int moves, const char* queueId) {
        return QStringLiteral(R"({"boardSize":19,"komi":7.5,"humanColor":"black","aiRank":"rank_3d","result":"黑棋 认输，白棋 胜",)"
                              R"("humanWon":false,"moveCount":%1,"sgf":"%2","appVersion":"1.0","platform":"linux","_queueId":"%3","_ownerId":7})")
            .arg(moves).arg(QLatin1String(sgf), QLatin1String(queueId)).toUtf8();
    };
    const char* storedSgf = "(;GM[1]SZ[19];B[dd];W[pp];B[dp];W[pd])";
    const char* unsentSgf = "(;GM[1]SZ[19];B[cc];W[qq];B[cq])";
    profile.writeData("pending_games.jsonl", line(storedSgf, 4, "q-1") + "\n" + line(unsentSgf, 3, "q-2") + "\n");
    profile.writeData("resume_game_7.json",
                      R"x({"sgf":"(;GM[1]FF[4]SZ[19]KM[7.5];B[dd];W[pp];B[dp];W[pd];B[jj];W[jd])","boardSize":19,"komi":7.5,)x"
                      R"("mode":"vsAI","rankProfile":"rank_3d","humanColor":"black","ownerId":7,"savedAt":"2026-12-17T10:00:00.000"})");
    cloud->records.push_back({12, 7, QJsonObject{{"boardSize", 19}, {"moveCount", 4}, {"sgf", storedSgf}}});

    start(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == 6u; }, 30000)) << "the slot's game back";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(profile.dataFile("pending_games.jsonl")); }, 30000));
    play();
    restart();  // the same game, under the name it was given when read
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == 8u; }, 30000));
    c().resign();
    quiet();
    closeDialogs();
    runTask(GameRecordService::instance().flushPending());
    quiet();

    std::map<int, int> recordsOf;  // by moves
    for (const FakeCloud::Record& r : cloud->records)
        ++recordsOf[movesOf(r.body.value("sgf").toString()).size()];
    EXPECT_EQ(recordsOf, (std::map<int, int>{{3, 1}, {4, 1}, {8, 1}}));
    EXPECT_EQ(cloud->of(7).size(), cloud->records.size());
}

// ---- Random sequences of user actions ----

namespace {

// Seeds that once failed, run before the others.
const unsigned kKeptSeeds[] = {1u, 3u, 26u, 43u, 163u, 180u, 207u, 1161u, 4170u, 8034u};

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

}  // namespace

TEST_F(RecordRoads, RandomSequencesKeepEveryGameOnceUnderItsOwner)
{
    const ShortBackendIntervals shortWaits({.connect = 2000ms, .replyBegin = 800ms, .idle = 800ms});
    std::vector<unsigned> seeds(std::begin(kKeptSeeds), std::end(kKeptSeeds));
    const unsigned first = unsigned(envInt("KAVARIN_RECORD_SEED", 1));
    for (int i = 0; i < envInt("KAVARIN_RECORD_SEQUENCES", 8); ++i)
        seeds.push_back(first + unsigned(i));

    for (const unsigned seed : seeds) {
        if (page)
            closePage();
        freshRun();
        rng.seed(seed);
        std::mt19937 side(seed);
        QStringList steps;
        const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const std::optional<qint64> users[] = {std::nullopt, 7, 9};
        const std::optional<qint64> firstUser = users[pick(3)];
        steps << QStringLiteral("start %1").arg(firstUser ? QString::number(*firstUser) : QStringLiteral("signed out"));
        start(firstUser);
        const int count = 14 + pick(8);
        for (int step = 0; step < count && problems.isEmpty(); ++step) {
            const int action = pick(20);
            QString name;
            if (action < 7) {
                name = QStringLiteral("move");
                play();
            } else if (action == 7) {
                name = QStringLiteral("pass");
                pass();
            } else if (action == 8) {
                name = QStringLiteral("pass, pass");
                runTask(c().pass());
                pass();
            } else if (action == 9) {
                name = QStringLiteral("undo");
                runTask(c().undo());
                quiet();
            } else if (action == 10) {
                name = QStringLiteral("pass, pass, undo during the count");
                runTask(c().pass());
                runTask(c().pass());
                runTask(c().undo());
                quiet();
            } else if (action == 11) {
                name = QStringLiteral("resign");
                c().resign();
                quiet();
            } else if (action == 12) {
                name = QStringLiteral("重新开始");
                newGame();
            } else if (action == 13) {
                name = QStringLiteral("mode switch");
                runTask(c().setMode(c().mode() == GameMode::vsAI ? GameMode::freePlay : GameMode::vsAI));
                quiet();
            } else if (action == 14) {
                // (Drawn apart, so that the seeds kept take the steps they took.)
                if (AuthService::instance().isLoggedIn() && side() % 2) {
                    name = QStringLiteral("open a cloud record");
                    openCloudRecord(side());
                } else {
                    name = QStringLiteral("open a file");
                    openFile();
                }
            } else if (action == 15) {
                const qint64 user = pick(2) ? 7 : 9;
                name = QStringLiteral("sign in as %1").arg(user);
                signIn(user);
            } else if (action == 16) {
                name = QStringLiteral("sign out");
                signOut();
            } else if (action == 17) {
                if (pick(2)) {
                    name = QStringLiteral("restart");
                    restart();
                } else {
                    name = QStringLiteral("kill");
                    kill();
                }
            } else if (action == 18) {
                const FakeCloud::Posts modes[] = {FakeCloud::Posts::answer, FakeCloud::Posts::fail, FakeCloud::Posts::hang,
                                                  FakeCloud::Posts::storeThenHang, FakeCloud::Posts::storeThenCut};
                const char* names[] = {"answers", "fails (500)", "hangs", "stores, then hangs", "stores, then cuts its answer"};
                const int mode = pick(5);
                cloud->posts = modes[mode];
                name = QStringLiteral("the backend %1").arg(QLatin1String(names[mode]));
            } else {
                cloud->listReadable = !cloud->listReadable;
                name = cloud->listReadable ? QStringLiteral("the list reads") : QStringLiteral("the list cannot be read");
            }
            closeDialogs();
            steps << name;
            check(QStringLiteral("after step %1 (%2)").arg(step + 1).arg(name));
        }
        if (problems.isEmpty())
            finalCheck();
        if (!problems.isEmpty()) {
            ADD_FAILURE() << "seed " << seed << " (keep it in kKeptSeeds once mended):\n  "
                          << steps.join(QStringLiteral("\n  ")).toStdString() << "\n"
                          << problems.join('\n').toStdString();
            return;
        }
    }
}
