// The game screen's flows over the real controller (the fake KataGo as its engine), the
// real record service on the loopback backend and file dialogs answered with paths in a
// temporary folder: the result dialog and the uploads, the final count that fails, the
// judgement dialogs, saving and opening files, opened records, the cloud history with its
// deletions, and one whole game from the first move to the file opened again.
#include "ui/game/game_flows.h"

#include "game_page_fixture.h"

#include "common/fire_and_forget.h"
#include "core/sgf.h"
#include "records/game_resume_store.h"
#include "settings/app_config.h"
#include "support/backend_test_support.h"
#include "support/run_task.h"
#include "ui/account/login_dialog.h"
#include "ui/game/judge_dialog.h"
#include "ui/game/result_dialog.h"
#include "ui/records/confirm_dialog.h"
#include "ui/records/game_history_dialog.h"
#include "ui/records/game_history_tile.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

const QByteArray kGames = "/api/kavarin/c/games";

platform::MethodResult pathAnswer(const QString& path)
{
    return {.kind = platform::MethodResult::Kind::value, .value = path};
}

}  // namespace

class GameFlowsTest : public GamePageFixture {
protected:
    void SetUp() override
    {
        GamePageFixture::SetUp();
        backend.on("POST", "/api/kavarin/stat/event", LoopbackReply::ok());
        if (answerUploads_)
            backend.on("POST", kGames, LoopbackReply::ok(R"({"id":55})"));
    }

    void signIn()
    {
        storeLogin(QStringLiteral("tok-7"), QByteArray("7"));
        backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"nickname":"小明","phone":"138"})"));
        AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
        GameRecordService::resetForTesting();
    }

    GamePage& makePage(const QString& script = {})
    {
        if (!script.isEmpty())
            sandbox.fake.setScript(script);
        showPage(pageOptions(), {1400, 860});
        flows = page->findChild<GameFlows*>(QStringLiteral("gameFlows"));
        EXPECT_NE(flows, nullptr);
        settle();
        return *page;
    }

    template <typename D>
    D* waitForDialog(int ms = 20000)
    {
        D* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                const std::vector<AppDialog*> open = openDialogs(page.get());
                found = open.empty() ? nullptr : qobject_cast<D*>(open.back());
                return found && found->isOpen();
            },
            ms);
        return found;
    }
    static QString labelText(QWidget* in, const char* name)
    {
        auto* label = in->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    static void press(QWidget* in, const char* name)
    {
        auto* button = in->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // A tap on the dim barrier beside the dialog's card.
    static void tapOutside(AppDialog* dialog) { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4)); }

    std::vector<LoopbackRequest> gameUploads() const
    {
        std::vector<LoopbackRequest> posts;
        for (const LoopbackRequest& r : backend.requestsTo(kGames))
            if (r.method == "POST")
                posts.push_back(r);
        return posts;
    }
    std::vector<QString> toastTexts() const
    {
        std::vector<QString> texts;
        for (const Toast& t : toasts)
            texts.push_back(t.text);
        return texts;
    }
    bool toasted(const QString& text, AppToastKind kind) const
    {
        return std::any_of(toasts.begin(), toasts.end(), [&](const Toast& t) { return t.text == text && t.kind == kind; });
    }
    // Free-play moves on the 19 x 19 board, in turn from Black; `from` skips the points of
    // moves already played.
    void playFree(int moves, int from = 0)
    {
        for (int i = from; i < from + moves; ++i)
            ASSERT_TRUE(runTask(c().humanPlay({2 + (i % 15), 2 + 2 * (i / 15) + (i % 2)})));
    }
    void shoot(const QString& name)
    {
        QTest::qWait(400);
        QDir().mkpath(QStringLiteral("/tmp/kavarin-flows"));
        page->grab().save(QStringLiteral("/tmp/kavarin-flows/%1.png").arg(name));
    }

    bool pendingExists() const { return QFile::exists(profile.dataFile("pending_games.jsonl")); }
    QByteArray pending() const { return pendingExists() ? profile.readData("pending_games.jsonl") : QByteArray(); }

    GameFlows* flows = nullptr;
    QTemporaryDir files;
    bool answerUploads_ = true;  // the uploads answered with id 55 unless a test scripts its own
};

// The flows over the record queue, the backend's answers to uploads scripted by each test.
class GameFlowsQueueTest : public GameFlowsTest {
protected:
    GameFlowsQueueTest() { answerUploads_ = false; }
};

TEST_F(GameFlowsTest, FinishedGameShowsItsResultAndGoesUpEachTimeWithTheIdItGot)
{
    signIn();
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([] { return AuthService::instance().isLoggedIn(); }, 30000));
    ASSERT_TRUE(runTask(c().humanPlay({3, 3})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == 2 && !c().aiThinking(); }, 20000));
    c().resign();

    ResultDialog* dialog = waitForDialog<ResultDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labelText(dialog, "dialogTitle"), QStringLiteral("终局"));
    EXPECT_EQ(labelText(dialog, "resultText"), QStringLiteral("黑棋 认输，白棋 胜\n\n认输结束"));
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("resultSignInHint")), nullptr) << "signed in";
    ASSERT_TRUE(QTest::qWaitFor([&] { return gameUploads().size() == 1; }, 30000));
    const QJsonObject first = gameUploads()[0].json();
    EXPECT_FALSE(first.contains("id"));
    EXPECT_EQ(first["boardSize"].toInt(), 19);
    EXPECT_EQ(first["komi"].toDouble(), 7.5);
    EXPECT_EQ(first["humanColor"].toString(), "black");
    EXPECT_EQ(first["aiRank"].toString(), "rank_3d");
    EXPECT_EQ(first["aiRankLabel"].toString(), QStringLiteral("业余3段"));
    EXPECT_EQ(first["result"].toString(), QStringLiteral("黑棋 认输，白棋 胜"));
    EXPECT_EQ(first["humanWon"], QJsonValue(false));
    EXPECT_EQ(first["moveCount"].toInt(), 2);
    EXPECT_TRUE(first["sgf"].toString().contains("B[dd]"));
    EXPECT_FALSE(first.contains("blunderCount"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->cloudGameId() == 55; }, 30000));
    EXPECT_EQ(c().cloudGameId(), 55);
    shoot("result_signed_in");

    press(dialog, "resultClose");
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs(page.get()).empty(); }, 30000));
    // The status card's result button shows it again: the cloud holds this version of the
    // game already, and nothing is sent again, as the game leaves either.
    page->runFlow(ScreenFlow::showResult);
    dialog = waitForDialog<ResultDialog>();
    ASSERT_NE(dialog, nullptr);
    press(dialog, "resultNewGame");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().empty() && !c().isOver(); }, 30000));
    settle(500);
    EXPECT_EQ(page->cloudGameId(), std::nullopt) << "the old game's id stays with it";
    EXPECT_EQ(c().cloudGameId(), std::nullopt);
    EXPECT_EQ(gameUploads().size(), 1u) << "one game, one record";
    EXPECT_EQ(eventsNamed("game_over"), 2);
    EXPECT_EQ(eventsNamed("game_start"), 1);
}

TEST_F(GameFlowsTest, UnfinishedGamesGoUpOnceFromTheTwelfthMoveAndOpenedRecordsNever)
{
    signIn();
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([] { return AuthService::instance().isLoggedIn(); }, 30000));
    runTask(c().setMode(GameMode::freePlay));

    playFree(11);
    runTask(c().newGame());
    settle(150);
    EXPECT_EQ(gameUploads().size(), 0u) << "11 moves";

    playFree(12);
    runTask(c().newGame());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gameUploads().size() == 1; }, 30000));
    const QJsonObject up = gameUploads()[0].json();
    EXPECT_EQ(up["result"].toString(), QStringLiteral("未下完（第 12 手）"));
    EXPECT_EQ(up["moveCount"].toInt(), 12);
    for (const char* absent : {"humanWon", "humanColor", "aiRank", "aiRankLabel", "id"})
        EXPECT_FALSE(up.contains(absent)) << absent;
    settle(150);
    EXPECT_EQ(page->cloudGameId(), std::nullopt) << "the id of the game that left stays with it";

    // A game that went up once is not sent again when it is replaced.
    playFree(13);
    flows->uploadGameRecord(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gameUploads().size() == 2; }, 30000));
    runTask(c().newGame());
    settle(150);
    EXPECT_EQ(gameUploads().size(), 2u);

    // An opened record is no game of the user's.
    QString record = QStringLiteral("(;GM[1]SZ[19]");
    for (int i = 0; i < 14; ++i)
        record += QStringLiteral(";%1[%2%3]")
                      .arg(QLatin1Char(i % 2 ? 'W' : 'B'))
                      .arg(QLatin1Char(char('c' + i)))
                      .arg(QLatin1Char(i % 2 ? 'q' : 'd'));
    runTask(c().importSgf(record + u')'));
    ASSERT_EQ(c().game().moves().size(), 14u);
    runTask(c().newGame());
    settle(150);
    EXPECT_EQ(gameUploads().size(), 2u);
}

TEST_F(GameFlowsTest, SignedOutTheResultOffersTheSignInAndAGameWithoutMovesGoesNowhere)
{
    makePage();
    c().resign();
    ResultDialog* dialog = waitForDialog<ResultDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labelText(dialog, "resultSignInText"), QStringLiteral("登录后这盘棋会自动存入云端对局历史"));
    shoot("result_signed_out");
    settle(200);
    EXPECT_FALSE(QFile::exists(profile.dataFile("pending_games.jsonl"))) << "no moves: nothing to keep";

    press(dialog, "resultSignIn");
    LoginDialog* login = waitForDialog<LoginDialog>();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(labelText(login, "loginHint"), QStringLiteral("登录后对局自动保存到云端，换设备也能找回"));
    login->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs(page.get()).empty(); }, 30000));

    // A finished game of a signed-out user waits in the queue for a sign-in.
    runTask(c().setMode(GameMode::freePlay));
    playFree(2);
    settle();
    c().resign();
    ASSERT_NE(waitForDialog<ResultDialog>(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(profile.dataFile("pending_games.jsonl")); }, 30000));
    EXPECT_TRUE(profile.readData("pending_games.jsonl").contains("\"moveCount\":2"));
    EXPECT_TRUE(gameUploads().empty());
}

TEST_F(GameFlowsTest, AFailedFinalCountGoesOnWithTheAreaCount)
{
    signIn();
    // The engine ends while it counts.
    makePage("analysis: exit 1 kata-set-param maxVisits 600\n");
    ASSERT_TRUE(QTest::qWaitFor([] { return AuthService::instance().isLoggedIn(); }, 30000));
    runTask(c().setMode(GameMode::freePlay));
    playFree(2);
    runTask(c().pass());
    runTask(c().pass());
    ResultDialog* dialog = waitForDialog<ResultDialog>(30000);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(toasted(QStringLiteral("正在用 AI 数子…"), AppToastKind::info));
    EXPECT_EQ(c().judgeEval().has_value(), false);
    EXPECT_EQ(labelText(dialog, "resultText"), c().resultText() + QStringLiteral("\n\n黑 1 子\u3000白 1 子\n贴目 7.5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gameUploads().size() == 1; }, 30000));
    EXPECT_EQ(gameUploads()[0].json()["result"].toString(), c().resultText());
    EXPECT_EQ(gameUploads()[0].json()["moveCount"].toInt(), 4);
}

TEST_F(GameFlowsTest, JudgementDialogsFollowTheWinRate)
{
    makePage();
    runTask(c().setMode(GameMode::freePlay));
    playFree(2);
    // Even stones: Black's win rate is far from both limits.
    page->runFlow(ScreenFlow::runJudge);
    JudgeUndecidedDialog* undecided = waitForDialog<JudgeUndecidedDialog>(30000);
    ASSERT_NE(undecided, nullptr);
    EXPECT_EQ(labelText(undecided, "dialogTitle"), QStringLiteral("胜负未定"));
    EXPECT_TRUE(labelText(undecided, "judgeText").startsWith(QStringLiteral("棋局还在进行中，目前 黑棋 略优（领先约 ")))
        << labelText(undecided, "judgeText").toStdString();
    EXPECT_FALSE(c().judgeEval()) << "an open game keeps no judgement";
    shoot("judge_undecided");
    press(undecided, "judgePlayOn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs(page.get()).empty(); }, 30000));

    // Black far ahead: twenty stones against passes.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(runTask(c().humanPlay({2 + i % 15, 10 + 2 * (i / 15)})));
        runTask(c().pass());
    }
    page->runFlow(ScreenFlow::runJudge);
    JudgeDecisionDialog* decision = waitForDialog<JudgeDecisionDialog>(30000);
    ASSERT_NE(decision, nullptr);
    EXPECT_EQ(labelText(decision, "dialogTitle"), QStringLiteral("AI 判定结果"));
    EXPECT_TRUE(labelText(decision, "judgeHeadline").startsWith(QStringLiteral("黑棋 领先约 ")));
    EXPECT_TRUE(labelText(decision, "judgeWinrate").startsWith(QStringLiteral("黑棋胜率约 ")));
    shoot("judge_decision");
    tapOutside(decision);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c().judgeEval(); }, 30000)) << "a tap outside plays on";
    EXPECT_FALSE(c().isOver());

    page->runFlow(ScreenFlow::runJudge);
    decision = waitForDialog<JudgeDecisionDialog>(30000);
    ASSERT_NE(decision, nullptr);
    press(decision, "judgeAccept");
    ResultDialog* result = waitForDialog<ResultDialog>();
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(c().judgeAccepted());
    EXPECT_TRUE(labelText(result, "resultText").contains(QStringLiteral("（AI 判定）\n\nAI 数子 · 黑棋胜率 ")))
        << labelText(result, "resultText").toStdString();
}

// A save writes the game the board shows. While a position is set up, the board shows
// neither the game underneath nor a game yet (no side to move): the save asks for 摆好了.
TEST_F(GameFlowsTest, ASaveWritesWhatTheBoardShowsOrSaysWhatItWaitsFor)
{
    makePage();
    const QString target = files.filePath(QStringLiteral("摆棋.sgf"));
    messenger.results["saveDialog"] = pathAnswer(target);
    runTask(c().setMode(GameMode::freePlay));
    const auto at = [](const char* vertex) { return parseVertex(QString::fromLatin1(vertex), 19); };
    struct Row {
        const char* what;
        std::function<void()> before;
        QString toast;        // the info toast, when the save writes nothing
        QStringList written;  // pieces of the written file, when it writes
    };
    const Row rows[] = {
        {"nothing played", [] {}, QStringLiteral("还没有落子，无需保存"), {}},
        {"two moves", [&] { for (const char* m : {"Q16", "K10"}) ASSERT_TRUE(runTask(c().humanPlay(at(m)))); },
         {}, {QStringLiteral(";B[pd];W[jj]")}},
        {"four stones set up over them",
         [&] {
             runTask(c().enterStudy());
             for (const char* m : {"Q16", "K10", "D4", "C3"})
                 c().setupStoneAt(at(m).x, at(m).y);
         },
         QStringLiteral("摆棋中，先点「摆好了」再保存"), {}},
        {"the position set, a move on it",
         [&] {
             runTask(c().commitSetup(Stone::black));
             ASSERT_TRUE(runTask(c().humanPlay(at("R4"))));
         },
         {}, {QStringLiteral("AB["), QStringLiteral("[dp]"), QStringLiteral("[cq]"), QStringLiteral(";B[qp]")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.before();
        toasts.clear();
        QFile::remove(target);
        runTask(flows->saveGame());
        if (row.toast.isEmpty()) {
            EXPECT_TRUE(toasted(QStringLiteral("已保存棋谱"), AppToastKind::success));
            QFile saved(target);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            const QString sgf = QString::fromUtf8(saved.readAll());
            for (const QString& piece : row.written)
                EXPECT_TRUE(sgf.contains(piece)) << piece.toStdString() << " in " << sgf.toStdString();
        } else {
            EXPECT_EQ(toastTexts(), std::vector<QString>{row.toast});
            EXPECT_FALSE(QFile::exists(target)) << "nothing written";
        }
    }
}

TEST_F(GameFlowsTest, SavingWritesTheWholeFileOrLeavesTheOldOne)
{
    makePage();
    flows->setClock([] { return QDateTime(QDate(2026, 1, 1), QTime(9, 7, 30)); });
    runTask(flows->saveGame());
    EXPECT_EQ(toastTexts(), std::vector<QString>{QStringLiteral("还没有落子，无需保存")});
    EXPECT_TRUE(messenger.calls.empty() || messenger.methods().back() != "saveDialog");

    runTask(c().setMode(GameMode::freePlay));
    playFree(3);
    toasts.clear();
    runTask(flows->saveGame());
    ASSERT_FALSE(messenger.calls.empty());
    EXPECT_EQ(messenger.calls.back().method, "saveDialog");
    EXPECT_EQ(messenger.calls.back().arguments.value("name").toString(), QStringLiteral("对局_2026-01-01-09-07.sgf"));
    EXPECT_TRUE(toasts.empty()) << "a cancelled dialog says nothing";

    const QString target = files.filePath(QStringLiteral("对局.sgf"));
    messenger.results["saveDialog"] = pathAnswer(target);
    runTask(flows->saveGame());
    EXPECT_TRUE(toasted(QStringLiteral("已保存棋谱"), AppToastKind::success));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray old = saved.readAll();
    saved.close();
    EXPECT_EQ(QString::fromUtf8(old), c().exportSgf());

    playFree(1, 3);
    struct Case {
        const char* what;
        QString path;
        bool fileSizeLimit = false;
    };
    const Case cases[] = {
        {"a place nobody may write to", QStringLiteral("/proc/kavarin-flows.sgf")},
        {"a folder", files.path()},
        {"a write that stops half-way", target, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        toasts.clear();
        messenger.results["saveDialog"] = pathAnswer(k.path);
        rlimit before{};
        if (k.fileSizeLimit) {
            // As a full disk: no file of this process grows past 16 bytes.
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &before);
            rlimit small = before;
            small.rlim_cur = 16;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        runTask(flows->saveGame());
        if (k.fileSizeLimit)
            setrlimit(RLIMIT_FSIZE, &before);
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_TRUE(toasts[0].text.startsWith(QStringLiteral("保存失败："))) << toasts[0].text.toStdString();
        EXPECT_EQ(toasts[0].kind, AppToastKind::error);
    }
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), old) << "the old file stays whole";
    EXPECT_EQ(QDir(files.path()).entryList(QDir::Files), QStringList{QStringLiteral("对局.sgf")}) << "nothing left behind";
}

TEST_F(GameFlowsTest, OpeningReadsLenientlyAndSaysWhyAFileCannotBeOpened)
{
    makePage();
    runTask(c().setMode(GameMode::freePlay));
    const auto fileWith = [&](const char* name, const QByteArray& bytes) {
        const QString path = files.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    const QString big = fileWith("big.sgf", "(;GM[1]SZ[19]");
    QFile(big).resize(kMaxSgfFileBytes + 1);
    const QString limit = fileWith("limit.sgf", "(;GM[1]SZ[9]C[");
    {
        QFile f(limit);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(int(kMaxSgfFileBytes - f.size() - 2), 'x') + "])");
    }

    struct Case {
        const char* what;
        QString path;
        QString toast;  // a failure's beginning, or the success
        int moves;      // on the board afterwards
    };
    const QString loaded = QStringLiteral("已载入棋谱");
    const Case cases[] = {
        {"invalid UTF-8", fileWith("bytes.sgf", "(;GM[1]SZ[9]PB[\xff\xfe]C[\xe9t\xe9];B[ee];W[cc])"), loaded, 2},
        {"a folder", files.path(), QStringLiteral("打开失败：无法读取文件（这是一个文件夹）"), 2},
        {"a file that is gone", files.filePath("gone.sgf"), QStringLiteral("打开失败：无法读取文件（"), 2},
        {"over 10 MB", big, QStringLiteral("打开失败：文件超过 10 MB，不是一份棋谱"), 2},
        {"a size no board has", fileWith("size.sgf", "(;GM[1]SZ[25];B[aa])"), QStringLiteral("打开失败："), 2},
        {"exactly 10 MB", limit, loaded, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        toasts.clear();
        messenger.results["openDialog"] = pathAnswer(k.path);
        runTask(flows->openGame());
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_TRUE(toasts[0].text.startsWith(k.toast)) << toasts[0].text.toStdString();
        EXPECT_EQ(toasts[0].kind, k.toast == loaded ? AppToastKind::success : AppToastKind::error);
        EXPECT_EQ(int(c().game().moves().size()), k.moves);
    }
    messenger.results.erase("openDialog");
    toasts.clear();
    runTask(flows->openGame());
    EXPECT_TRUE(toasts.empty()) << "a cancelled dialog says nothing";
}

// A finished game that is opened did not end here: it goes to its review with its own
// result, with no game-over dialog (which would offer a review, a new game and, signed
// out, a cloud save of a file), and it is never uploaded.
TEST_F(GameFlowsTest, AnOpenedFinishedRecordGoesToItsReviewWithoutTheGameOverDialog)
{
    makePage();
    const QString path = files.filePath(QStringLiteral("pro.sgf"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Resigned with Black ahead on the board: the record's result, not the count, stands.
        f.write("(;GM[1]FF[4]SZ[9]KM[7.5]RE[W+R];B[ee];W[cc];B[gg];W[gc];B[cg])");
    }
    messenger.results["openDialog"] = pathAnswer(path);
    fireAndForget(flows->openGame(), QStringLiteral("打开"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().reviewing(); }, 30000));
    EXPECT_EQ(c().reviewResultText(), QStringLiteral("白棋中盘胜"));
    EXPECT_TRUE(toasted(QStringLiteral("已载入棋谱"), AppToastKind::success));
    settle(300);
    EXPECT_EQ(waitForDialog<ResultDialog>(300), nullptr) << "no 终局 over the review";
    EXPECT_TRUE(gameUploads().empty());

    // Played to its end here, an opened game that had no result is a game that ended.
    runTask(c().exitReview());
    runTask(c().setMode(GameMode::freePlay));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("(;GM[1]FF[4]SZ[9]KM[7.5];B[ee];W[cc])");
    }
    runTask(flows->openGame());
    ASSERT_FALSE(c().reviewing()) << "an unfinished record stays on the board to be played";
    runTask(c().pass());
    runTask(c().pass());
    EXPECT_NE(waitForDialog<ResultDialog>(), nullptr);
}

TEST_F(GameFlowsTest, HistoryOpensARecordForReviewAndItsDeletionLeavesTheBoard)
{
    signIn();
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([] { return AuthService::instance().isLoggedIn(); }, 30000));
    const auto row = [](qint64 id, const char* colour) {
        return QJsonObject{{"id", id}, {"boardSize", 9}, {"humanColor", colour}, {"humanWon", true}, {"moveCount", 4},
                           {"createdAt", "2026-03-01T20:05:00+08:00"}, {"visibility", "private"}};
    };
    const QJsonObject list{{"content", QJsonArray{row(7, "white"), row(8, "black")}}, {"totalPages", 1}, {"pageNumber", 0}};
    backend.on("GET", kGames, LoopbackReply::ok(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    backend.on("GET", kGames + "/7", LoopbackReply::ok(R"x({"sgf":"(;GM[1]SZ[9]KM[7.5];B[ee];W[cc];B[gg];W[gc])"})x"));
    backend.on("DELETE", kGames + "/8", LoopbackReply::ok());
    backend.on("DELETE", kGames + "/7", LoopbackReply::ok());
    const auto tiles = [](QWidget* dialog) { return dialog->findChildren<GameHistoryTile*>(); };
    const auto openList = [&]() -> GameHistoryDialog* {
        page->runFlow(ScreenFlow::openHistory);
        GameHistoryDialog* history = waitForDialog<GameHistoryDialog>();
        EXPECT_TRUE(history && QTest::qWaitFor([&] { return !history->isLoading(); }, 30000));
        return history;
    };

    GameHistoryDialog* history = openList();
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(tiles(history).size(), 2);
    QTest::mouseClick(tiles(history)[0], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().reviewing(); }, 30000));
    EXPECT_EQ(page->cloudGameId(), 7);
    EXPECT_EQ(c().cloudGameId(), 7) << "one id, the game's own";
    EXPECT_TRUE(c().importedRecord());
    EXPECT_EQ(c().reviewFocus(), Stone::white);
    // The review summary of White's moves goes to the record; the record itself is not sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gameUploads().size() == 1; }, 30000));
    const QJsonObject summary = gameUploads()[0].json();
    EXPECT_EQ(summary["id"].toInteger(), 7);
    EXPECT_EQ(summary["humanColor"].toString(), "white");
    EXPECT_EQ(summary["moveCount"].toInt(), 4);
    for (const char* sent : {"blunderCount", "mistakeCount", "avgLoss"})
        EXPECT_TRUE(summary.contains(sent)) << sent;
    for (const char* absent : {"sgf", "result", "humanWon"})
        EXPECT_FALSE(summary.contains(absent)) << absent;

    const auto deleteRow = [&](GameHistoryDialog* dialog, int index) {
        QTest::mouseClick(tiles(dialog)[index]->findChild<QAbstractButton*>(QStringLiteral("tileDelete")), Qt::LeftButton);
        ConfirmDialog* confirm = waitForDialog<ConfirmDialog>();
        ASSERT_NE(confirm, nullptr);
        press(confirm, "confirmAccept");
    };
    history = openList();
    ASSERT_NE(history, nullptr);
    deleteRow(history, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles(history).size() == 1; }, 30000));
    settle(200);
    EXPECT_TRUE(c().reviewing()) << "another record's deletion changes nothing";
    EXPECT_EQ(page->cloudGameId(), 7);

    deleteRow(history, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c().reviewing() && c().game().moves().empty(); }, 30000));
    EXPECT_FALSE(c().importedRecord());
    EXPECT_EQ(page->cloudGameId(), std::nullopt);
    EXPECT_EQ(gameUploads().size(), 1u);
}

// The whole screen, as a user goes through it: a game played on the board and ended with two
// passes, the result, the review, the file saved and opened again.
TEST_F(GameFlowsTest, AWholeGameIsPlayedReviewedSavedAndOpenedAgain)
{
    makePage();
    runTask(c().setMode(GameMode::freePlay));
    BoardView* board = page->boardColumn()->boardView();
    for (const Point p : {Point{2, 2}, Point{6, 6}, Point{2, 6}, Point{6, 2}}) {
        const std::size_t before = c().game().moves().size();
        QTest::mouseClick(board, Qt::LeftButton, {}, board->pointPosition(p).toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == before + 1; }, 30000));
    }
    const auto clickButton = [&](const char* name) {
        auto* button = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name;
        button->click();
    };
    clickButton("cardPass");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().consecutivePasses() == 1; }, 30000));
    clickButton("cardPass");

    ResultDialog* result = waitForDialog<ResultDialog>(30000);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(labelText(result, "resultText").contains(QStringLiteral("\n\nAI 数子 · 黑棋胜率 ")))
        << labelText(result, "resultText").toStdString();
    EXPECT_TRUE(c().judgeEval()) << "the engine counted";
    shoot("whole_game_result");
    press(result, "resultReview");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().reviewing(); }, 30000));
    shoot("whole_game_review");

    const QString path = files.filePath(QStringLiteral("whole.sgf"));
    messenger.results["saveDialog"] = pathAnswer(path);
    clickButton("headerSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasted(QStringLiteral("已保存棋谱"), AppToastKind::success); }, 30000));
    const QString expectedResult = *c().reviewResultText();

    messenger.results["openDialog"] = pathAnswer(path);
    clickButton("headerOpen");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasted(QStringLiteral("已载入棋谱"), AppToastKind::success); }, 30000));
    EXPECT_TRUE(c().importedRecord());
    EXPECT_EQ(c().game().moves().size(), 6u);
    // Finished, it goes to its review, with the record's RE read back: the same winner as
    // the game that was saved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().reviewing(); }, 30000));
    EXPECT_EQ(c().reviewResultText()->left(2), expectedResult.left(2));
    EXPECT_EQ(waitForDialog<ResultDialog>(300), nullptr);
}

// The final count takes a while; a game that leaves the board meanwhile goes as the finished
// game it is, with the result it has, and the game shown then is neither told a result nor
// sent as finished.
TEST_F(GameFlowsTest, AResultCountedForAGameThatLeftGoesWithIt)
{
    signIn();
    makePage("analysis: delay 1500 final_score\n");
    ASSERT_TRUE(QTest::qWaitFor([] { return AuthService::instance().isLoggedIn(); }, 30000));
    ASSERT_TRUE(runTask(c().humanPlay({3, 3})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == 2 && !c().aiThinking(); }, 20000));
    runTask(c().setMode(GameMode::freePlay));
    playFree(2);
    runTask(c().pass());
    runTask(c().pass());
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasted(QStringLiteral("正在用 AI 数子…"), AppToastKind::info); }, 30000));
    const QString areaCount = c().resultText();

    // Back to the game against the AI, which goes on, while the free game is counted: the
    // free game leaves the board finished, with the result it has (the area count).
    runTask(c().setMode(GameMode::vsAI));
    settle(2500);
    EXPECT_TRUE(openDialogs(page.get()).empty()) << "no result for the game going on";
    ASSERT_EQ(gameUploads().size(), 1u);
    EXPECT_EQ(gameUploads()[0].json()["result"].toString(), areaCount);

    // The free game, shown again, is counted and told as ever.
    runTask(c().setMode(GameMode::freePlay));
    ResultDialog* dialog = waitForDialog<ResultDialog>(30000);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(labelText(dialog, "resultText").contains(QStringLiteral("\n\nAI 数子 · 黑棋胜率 ")))
        << labelText(dialog, "resultText").toStdString();
    // Its record takes the count in the place of the area count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gameUploads().size() == 2; }, 30000));
    settle(200);
    ASSERT_EQ(gameUploads().size(), 2u) << "one record, updated once";
    EXPECT_EQ(gameUploads()[1].json()["id"].toInt(), 55);
    EXPECT_EQ(gameUploads()[1].json()["moveCount"].toInt(), 4);
    EXPECT_NE(gameUploads()[1].json()["result"].toString(), areaCount);
}

// A record from the history that another game replaced while the engine was brought to it:
// the record's id and its review stay with the record.
TEST_F(GameFlowsTest, AHistoryRecordReplacedWhileItLoadsKeepsItsIdToItself)
{
    signIn();
    const QJsonObject row{{"id", 7},          {"boardSize", 9},     {"humanColor", "black"},
                          {"humanWon", true}, {"moveCount", 4},     {"createdAt", "2026-03-01T20:05:00+08:00"},
                          {"visibility", "private"}};
    const QJsonObject list{{"content", QJsonArray{row}}, {"totalPages", 1}, {"pageNumber", 0}};
    backend.on("GET", kGames, LoopbackReply::ok(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    backend.on("GET", kGames + "/7", LoopbackReply::ok(R"x({"sgf":"(;GM[1]SZ[9]KM[7.5];B[ee];W[cc];B[gg];W[gc])"})x"));
    struct Case {
        const char* what;
        std::function<QCoro::Task<void>(GameController&)> replace;
    };
    const Case cases[] = {
        {"a new game", [](GameController& c) { return c.newGame(); }},
        {"the other mode's game", [](GameController& c) { return c.setMode(GameMode::freePlay); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        makePage("play: delay 1500 boardsize 9\n");
        ASSERT_TRUE(QTest::qWaitFor([] { return AuthService::instance().isLoggedIn(); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return c().engineReady(); }, 20000));
        page->runFlow(ScreenFlow::openHistory);
        GameHistoryDialog* history = waitForDialog<GameHistoryDialog>();
        ASSERT_TRUE(history && QTest::qWaitFor([&] { return !history->isLoading(); }, 30000));
        const QList<GameHistoryTile*> tiles = history->findChildren<GameHistoryTile*>();
        ASSERT_EQ(tiles.size(), 1);
        QTest::mouseClick(tiles[0], Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c().importedRecord(); }, 30000));
        fireAndForget(k.replace(c()), QStringLiteral("换下棋谱"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c().importedRecord() && c().game().moves().empty(); }, 30000));
        settle(3000);
        EXPECT_FALSE(c().reviewing());
        EXPECT_EQ(page->cloudGameId(), std::nullopt) << "the game shown is no record of the cloud's";
        EXPECT_TRUE(gameUploads().empty());
        page.reset();
        drainEvents();
    }
}

// Leaving the review of a record from the history takes the record off the board already; its
// deletion then starts no second new game over the one that came (in study mode, the set-up).
TEST_F(GameFlowsTest, DeletingTheRecordInReviewLeavesItOnce)
{
    makePage();
    runTask(c().enterStudy());
    ASSERT_TRUE(c().setupActive());
    runTask(c().importSgf(QStringLiteral("(;GM[1]SZ[9]KM[7.5];B[ee];W[cc];B[gg];W[gc])"), Stone::white, true));
    page->setCloudGameId(7);
    runTask(flows->runReview());
    ASSERT_TRUE(c().reviewing());

    flows->recordDeleted(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c().reviewing() && c().game().moves().empty(); }, 30000));
    settle(500);
    EXPECT_FALSE(c().importedRecord());
    EXPECT_TRUE(c().studyMode());
    EXPECT_TRUE(c().setupActive()) << "the study's set-up that leaving the review began";
}

// A finished game is on disk before its upload is answered; its cloud id comes with whichever
// send of the queue gets it through, and reaches that game only, never the one after it.
TEST_F(GameFlowsQueueTest, AFinishedGameIsOnDiskFirstAndItsIdReachesItAlone)
{
    const ShortBackendIntervals shortIntervals({.connect = 5000ms, .replyBegin = 1500ms, .idle = 1500ms});
    signIn();
    backend.on("POST", kGames, LoopbackReply::silent());            // the first game, first try
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":55})"));  // its next try
    backend.on("POST", kGames, LoopbackReply::silent());            // the second game, first try
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":66})"));  // its next try
    backend.on("GET", kGames, LoopbackReply::ok(R"({"content":[]})"));  // neither was stored
    makePage();
    // The start's profile refresh is in (its notification would ask for one more send).
    ASSERT_TRUE(QTest::qWaitFor([] { return AuthService::instance().nickname() == QStringLiteral("小明"); }, 30000));
    runTask(c().setMode(GameMode::freePlay));
    GameRecordService& records = GameRecordService::instance();

    playFree(3);
    c().resign();
    ResultDialog* dialog = waitForDialog<ResultDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gameUploads().size() == 1; }, 30000));
    EXPECT_TRUE(pending().contains("\"moveCount\":3")) << "on disk while its upload is out";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !records.isFlushing(); }, 30000));
    EXPECT_TRUE(pending().contains("\"moveCount\":3")) << "kept after no answer";
    EXPECT_EQ(page->cloudGameId(), std::nullopt);
    // The next send (here the profile's refresh) gets it through, and the game its id.
    runTask(AuthService::instance().refreshMe());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->cloudGameId() == 55; }, 30000));
    EXPECT_EQ(c().cloudGameId(), 55);
    EXPECT_FALSE(pendingExists());

    // The next game ends too, and its upload gets through only once a third game has begun.
    press(dialog, "resultNewGame");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().empty() && !c().isOver(); }, 30000));
    playFree(3);
    c().resign();
    dialog = waitForDialog<ResultDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gameUploads().size() == 3; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !records.isFlushing(); }, 30000));
    press(dialog, "resultNewGame");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().empty() && !c().isOver(); }, 30000));
    runTask(AuthService::instance().refreshMe());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pendingExists() && !records.isFlushing(); }, 30000));
    EXPECT_EQ(gameUploads().back().json()["moveCount"].toInt(), 3);
    settle(100);
    EXPECT_EQ(page->cloudGameId(), std::nullopt) << "the id of the game that left stays with it";
    EXPECT_EQ(c().cloudGameId(), std::nullopt);
}

// 重新开始 while the backend does not answer: the game that leaves goes into the queue, and the
// new game is there at once and keeps its moves.
TEST_F(GameFlowsQueueTest, ANewGameComesAtOnceWhileTheBackendStalls)
{
    const ShortBackendIntervals longWaits({.connect = 5000ms, .replyBegin = 120000ms, .idle = 120000ms});
    signIn();
    backend.on("POST", kGames, LoopbackReply::silent());
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([] { return AuthService::instance().isLoggedIn(); }, 30000));
    runTask(c().setMode(GameMode::freePlay));
    playFree(12);
    settle();
    press(page.get(), "cardNewGame");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().empty(); }, 30000)) << "the new game came at once";
    EXPECT_TRUE(pending().contains(QStringLiteral("未下完（第 12 手）").toUtf8())) << pending().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gameUploads().size() == 1; }, 30000));
    EXPECT_TRUE(GameRecordService::instance().isFlushing()) << "its upload is still out";
    playFree(2);
    settle(200);
    EXPECT_EQ(c().game().moves().size(), 2u) << "the new game keeps its moves";
}

// A game that two passes ended is on disk while the engine counts it, and goes, with its count,
// only once counted.
TEST_F(GameFlowsQueueTest, AGameBeingCountedIsOnDiskAndGoesWithItsCount)
{
    signIn();
    backend.on("POST", kGames, LoopbackReply::ok(R"({"id":55})"));
    std::optional<QByteArray> whileCounted;
    std::optional<std::size_t> sentWhileCounted;
    GamePageOptions options = pageOptions();
    const auto toast = options.toast;
    options.toast = [&, toast](const QString& text, AppToastKind kind) {
        if (text == QStringLiteral("正在用 AI 数子…")) {
            whileCounted = pending();
            sentWhileCounted = gameUploads().size();
        }
        toast(text, kind);
    };
    sandbox.fake.setScript("analysis: delay 1500 final_score\n");
    showPage(std::move(options), {1400, 860});
    ASSERT_TRUE(QTest::qWaitFor([] { return AuthService::instance().isLoggedIn(); }, 30000));
    runTask(c().setMode(GameMode::freePlay));
    playFree(2);
    runTask(c().pass());
    runTask(c().pass());
    ASSERT_TRUE(QTest::qWaitFor([&] { return whileCounted.has_value(); }, 30000));
    EXPECT_TRUE(whileCounted->contains("\"moveCount\":4")) << "on disk while counted: " << whileCounted->toStdString();
    EXPECT_EQ(sentWhileCounted, 0u);

    ASSERT_NE(waitForDialog<ResultDialog>(30000), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->cloudGameId() == 55; }, 30000));
    ASSERT_EQ(gameUploads().size(), 1u);
    EXPECT_EQ(gameUploads()[0].json()["result"].toString(), c().resultText()) << "sent with its count";
    EXPECT_TRUE(c().judgeEval().has_value());
    EXPECT_FALSE(pendingExists());
}

// Every road by which a game leaves the board, at every moment of it: afterwards the game is
// on disk (its slot or the record queue) with the result it has, and after a restart it is
// on the board again or sent, once.
TEST_F(GameFlowsQueueTest, EveryRoadOffTheBoardKeepsTheGame)
{
    const ShortBackendIntervals longWaits({.connect = 5000ms, .replyBegin = 120000ms, .idle = 120000ms});
    enum class Moment { humanToMove, aiThinking, countRunning, uploadHanging };
    enum class Road { newGame, openFile, notAGame, modeSwitch, accountSwitch, close };
    const QString recordFile = files.filePath("record.sgf");
    const QString helloFile = files.filePath("hello.txt");
    {
        QFile f(recordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("(;GM[1]SZ[9];B[ee];W[cc];B[gg];W[cg];B[gc];W[dd])");
        QFile h(helloFile);
        ASSERT_TRUE(h.open(QIODevice::WriteOnly));
        h.write("hello world");
    }
    // A game of this many moves in the slot of user 7, restored at start.
    const auto slotGame = [&](int moves, const char* mode) {
        QString sgf = QStringLiteral("(;GM[1]SZ[19]");
        for (int i = 0; i < moves; ++i)
            sgf += QStringLiteral(";%1[%2%3]").arg(QLatin1Char(i % 2 ? 'W' : 'B')).arg(QLatin1Char(char('c' + i % 15))).arg(QLatin1Char(char(i / 15 * 2 + (i % 2 ? 'p' : 'd'))));
        ResumableGame game;
        game.sgf = sgf + u')';
        game.mode = QString::fromLatin1(mode);
        game.ownerId = 7;
        profile.writeData(GameResumeStore::slotName(7), game.toJson());
    };
    // The game of `moves` moves in a queued line with this result's beginning, or in a slot.
    const auto inQueue = [&](int moves, const QString& result) {
        for (const QByteArray& line : pending().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("moveCount").toInt() == moves && o.value("result").toString().startsWith(result))
                return true;
        }
        return false;
    };
    const auto inSlot = [&](int moves) {
        for (const char* name : {"resume_game.json", "resume_game_7.json", "resume_game_9.json"}) {
            if (!QFile::exists(profile.dataFile(name)))
                continue;
            const auto saved = ResumableGame::fromJson(QJsonDocument::fromJson(profile.readData(name)).object());
            for (const ResumableGame* g = saved ? &*saved : nullptr; g; g = g->otherMode.get()) {
                if (int(parseSgf(g->sgf).moves.size()) == moves)
                    return true;
            }
        }
        return false;
    };
    const auto serve = [](LoopbackBackend& server, LoopbackReply games) {
        server.on("POST", "/api/kavarin/stat/event", LoopbackReply::ok());
        server.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"nickname":"小明","phone":"138"})"));
        server.on("GET", kGames, LoopbackReply::ok(R"({"content":[]})"));
        server.on("POST", kGames, std::move(games));
    };
    const auto postsOf = [](const LoopbackBackend& server, int moves) {
        int n = 0;
        for (const LoopbackRequest& r : server.requestsTo(kGames))
            n += r.method == "POST" && r.json().value("moveCount").toInt() == moves;
        return n;
    };

    const Moment moments[] = {Moment::humanToMove, Moment::aiThinking, Moment::countRunning, Moment::uploadHanging};
    const Road roads[] = {Road::newGame, Road::openFile, Road::notAGame, Road::modeSwitch, Road::accountSwitch, Road::close};
    for (const Moment moment : moments) {
        for (const Road road : roads) {
            SCOPED_TRACE(::testing::Message() << "moment " << int(moment) << ", road " << int(road));
            for (const char* name : {"pending_games.jsonl", "pending_unsure.json", "cloud_games.json", "resume_game.json",
                                     "resume_game_7.json", "resume_game_9.json"})
                QFile::remove(profile.dataFile(name));
            toasts.clear();
            LoopbackBackend before;
            serve(before, LoopbackReply::silent());
            AppConfig::resetForTesting();
            profile.useBackend(before.origin());
            signIn();

            int moves = 0;
            int countsBefore = 0;  // the counts the fake was asked for in earlier cases
            QString result;  // the beginning of the result the game has
            switch (moment) {
            case Moment::humanToMove:
                moves = 12;
                slotGame(moves, "freePlay");
                makePage();
                ASSERT_TRUE(QTest::qWaitFor([&] { return int(c().game().moves().size()) == moves; }, 30000));
                result = QStringLiteral("未下完");
                break;
            case Moment::aiThinking:
                moves = 13;
                slotGame(moves, "vsAI");
                makePage("play: delay 60000 genmove\n");
                ASSERT_TRUE(QTest::qWaitFor([&] { return int(c().game().moves().size()) == moves && c().aiThinking(); }, 30000));
                result = QStringLiteral("未下完");
                break;
            case Moment::countRunning:
                countsBefore = int(sandbox.fake.received().filter(QRegularExpression("^final_score")).size());
                slotGame(2, "freePlay");
                makePage("analysis: delay 1500 final_score\n");
                ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == 2u; }, 30000));
                runTask(c().pass());
                runTask(c().pass());
                moves = 4;
                ASSERT_TRUE(QTest::qWaitFor([&] { return toasted(QStringLiteral("正在用 AI 数子…"), AppToastKind::info); }, 30000));
                result = c().resultText();  // the area count: the engine's has not come
                ASSERT_FALSE(c().judgeEval().has_value());
                break;
            case Moment::uploadHanging:
                moves = 3;
                slotGame(moves, "freePlay");
                makePage();
                ASSERT_TRUE(QTest::qWaitFor([&] { return int(c().game().moves().size()) == moves; }, 30000));
                c().resign();
                ASSERT_TRUE(QTest::qWaitFor([&] { return postsOf(before, moves) == 1; }, 30000));
                result = c().resultText();
                break;
            }
            const bool finished = moment == Moment::countRunning || moment == Moment::uploadHanging;

            switch (road) {
            case Road::newGame:
                runTask(c().newGame());
                break;
            case Road::openFile:
            case Road::notAGame:
                messenger.results["openDialog"] = pathAnswer(road == Road::openFile ? recordFile : helloFile);
                runTask(flows->openGame());
                break;
            case Road::modeSwitch:
                runTask(c().setMode(c().mode() == GameMode::vsAI ? GameMode::freePlay : GameMode::vsAI));
                break;
            case Road::accountSwitch:
                runTask(AuthService::instance().acceptSignIn(QJsonObject{{"token", "tok-9"}, {"userId", 9}}, "-"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return int(c().game().moves().size()) != moves; }, 30000));
                break;
            case Road::close:
                closePage();
                break;
            }
            if (moment == Moment::countRunning && road != Road::close) {
                // The count, if it goes on, ends after the game has left: what comes of it
                // is seen here too.
                const auto asked = [&]() -> std::optional<qint64> {
                    int seen = 0;
                    for (const TimedLine& l : sandbox.fake.receivedAt())
                        if (l.line.startsWith("final_score") && ++seen > countsBefore)
                            return l.ms;
                    return std::nullopt;
                };
                if (QTest::qWaitFor([&] { return asked().has_value(); }, 5000))
                    ASSERT_TRUE(QTest::qWaitFor([&] { return steadyNowMs() > *asked() + 1500; }, 30000));
            }
            settle();
            if (road == Road::notAGame) {
                EXPECT_EQ(int(c().game().moves().size()), moves) << "a text with no game in it replaces nothing";
                EXPECT_TRUE(toasts.back().text.startsWith(QStringLiteral("打开失败："))) << toasts.back().text.toStdString();
            }
            if (finished)
                EXPECT_TRUE(inQueue(moves, result)) << "queued with its result: " << pending().toStdString();
            else
                EXPECT_TRUE(inSlot(moves) || inQueue(moves, result)) << pending().toStdString();

            const QByteArray left = pending();
            // The program starts again, signed in as the game's owner.
            closePage();
            LoopbackBackend after;
            serve(after, LoopbackReply::ok(R"({"id":90})"));
            AppConfig::resetForTesting();
            profile.useBackend(after.origin());
            signIn();
            makePage();
            const bool replaced = road == Road::newGame || road == Road::openFile;
            if (finished || replaced) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return postsOf(after, moves) >= 1 && !GameRecordService::instance().isFlushing(); }, 30000));
                const QJsonObject sent = [&] {
                    for (const LoopbackRequest& r : after.requestsTo(kGames))
                        if (r.method == "POST" && r.json().value("moveCount").toInt() == moves)
                            return r.json();
                    return QJsonObject();
                }();
                EXPECT_TRUE(sent.value("result").toString().startsWith(result)) << sent.value("result").toString().toStdString();
            } else {
                EXPECT_TRUE(QTest::qWaitFor([&] { return int(c().game().moves().size()) == moves; }, 30000))
                    << "back on the board";
            }
            settle(100);
            EXPECT_LE(postsOf(after, moves), 1) << "sent once; queued before: " << left.toStdString();
            closePage();
        }
    }
}

// A count belongs to the position it counted: the undo that reopens the game drops it (and
// the lead the status card showed), and the next ending is counted anew.
TEST_F(GameFlowsTest, AnUndoThatReopensACountedGameCountsItsNextEndAnew)
{
    signIn();
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([] { return AuthService::instance().isLoggedIn(); }, 30000));
    runTask(c().setMode(GameMode::freePlay));
    playFree(2);
    runTask(c().pass());
    runTask(c().pass());
    ResultDialog* dialog = waitForDialog<ResultDialog>(30000);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(c().judgeEval().has_value());
    press(dialog, "resultClose");
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs(page.get()).empty(); }, 30000));
    const auto counts = [&] { return sandbox.fake.received().filter(QRegularExpression("^final_score")).size(); };
    ASSERT_EQ(counts(), 1);

    runTask(c().undo());
    settle();
    EXPECT_FALSE(c().isOver());
    EXPECT_FALSE(c().judgeEval().has_value());
    EXPECT_FALSE(c().positionEval().has_value()) << "the status card shows no lead of the old count";
    playFree(3, 2);
    runTask(c().pass());
    runTask(c().pass());
    dialog = waitForDialog<ResultDialog>(30000);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(counts(), 2) << "counted anew";
    ASSERT_TRUE(QTest::qWaitFor([&] { return gameUploads().size() == 2; }, 30000));
    EXPECT_EQ(gameUploads()[1].json()["result"].toString(), c().resultText());
    EXPECT_EQ(gameUploads()[1].json()["moveCount"].toInt(), 8);
    EXPECT_EQ(parseSgf(gameUploads()[1].json()["sgf"].toString()).result, parseSgf(c().exportSgf()).result);
}

// A game an account held stays that account's when it is played on after a sign-out: the
// next account's sign-in finds its own board, the owner finds the game again with every move,
// and a finished one is recorded under its owner alone.
TEST_F(GameFlowsTest, AGamePlayedOnAfterASignOutStaysItsOwners)
{
    signIn();
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([] { return AuthService::instance().isLoggedIn(); }, 30000));
    AuthService& auth = AuthService::instance();
    runTask(c().setMode(GameMode::freePlay));
    playFree(8);
    runTask(auth.logout());
    playFree(1, 8);
    EXPECT_FALSE(QFile::exists(profile.dataFile("resume_game.json"))) << "not the shared slot of signed-out play";

    runTask(auth.acceptSignIn(QJsonObject{{"token", "tok-10"}, {"userId", 10}}, "-"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().empty(); }, 30000)) << "her own board";
    playFree(2);
    runTask(auth.acceptSignIn(QJsonObject{{"token", "tok-7"}, {"userId", 7}}, "-"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == 9u; }, 30000)) << "his game, every move";

    // Finished while signed out: queued for him, passed over for her, sent once he is back.
    runTask(auth.logout());
    c().resign();
    ASSERT_NE(waitForDialog<ResultDialog>(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending().contains("\"moveCount\":9"); }, 30000));
    EXPECT_TRUE(pending().contains("\"_ownerId\":7}")) << pending().toStdString();
    for (AppDialog* d : openDialogs())
        d->reject();
    runTask(auth.acceptSignIn(QJsonObject{{"token", "tok-10"}, {"userId", 10}}, "-"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !GameRecordService::instance().isFlushing(); }, 30000));
    settle(100);
    EXPECT_TRUE(pending().contains("\"moveCount\":9"));
    EXPECT_TRUE(gameUploads().empty() || gameUploads().back().json()["moveCount"].toInt() != 9);
    runTask(auth.acceptSignIn(QJsonObject{{"token", "tok-7"}, {"userId", 7}}, "-"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pendingExists(); }, 30000));
    ASSERT_FALSE(gameUploads().empty());
    EXPECT_EQ(gameUploads().back().json()["moveCount"].toInt(), 9);
    EXPECT_EQ(gameUploads().back().header("X-Auth-Token"), "tok-7");
}
