// The controller's modes, new games, records and resume against the fake KataGo: new games
// and the human's colour, each mode keeping its own game, SGF records in and out (colours
// as recorded, refusals reported, results in SGF notation), the unfinished-game snapshot on
// disk, the account switch, and stone labels.
#include "controller_fixture.h"
#include "loopback_backend.h"
#include "support/log_capture.h"

#include "core/sgf.h"
#include "records/game_resume_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

using namespace kavarin;
using namespace kavarin::testing;
using Access = GameControllerTestAccess;

namespace {

// Points count columns from the left and rows from the top, both from 0, and the letters leave out
// I. On 19 lines {2, 2} is C17 and {16, 16} is R3. On 9 lines the same {2, 2} is C7, while {16,
// 16} is off the board, so kR3 goes with 19-line games only.
constexpr Point kC17{2, 2};
constexpr Point kR3{16, 16};

// One letter for each move in order of play, passes included: two passes by black and white give
// "BW". Set-up stones are not moves and add nothing, so a record that holds only a set-up gives an
// empty string.
QString colours(const GoGame& game)
{
    QString text;
    for (const Move& m : game.moves())
        text += m.stone == Stone::black ? u'B' : u'W';
    return text;
}

// The moves with their colours, e.g. "B cc, W pass".
QString movesOf(const GoGame& game)
{
    // A pass has no point and is written out as the word. The vertex depends on the board's size,
    // since rows are named from the bottom: {2, 2} reads C17 on 19 lines and C7 on 9.
    QStringList moves;
    for (const Move& m : game.moves())
        moves << QStringLiteral("%1 %2").arg(m.stone == Stone::black ? "B" : "W", m.point ? toVertex(*m.point, game.size()) : "pass");
    return moves.join(", ");
}

// Adds direct access to the saved files and scripted sign-ins to the controller fixture. Reading
// the slot from disk lets a test tell what a restart would find from what the controller merely
// holds in memory, and writing it lets a test start from a snapshot no controller made.
class ModesTest : public ControllerTest {
protected:
    bool hasSlot(const QString& name) const { return QFile::exists(profile.dataFile(name)); }

    // Text that is not a JSON object yields an empty object, so a lookup in it gives an undefined
    // value and a comparison with an expected string fails as an ordinary expectation.
    QJsonObject slot(const QString& name) const
    {
        return QJsonDocument::fromJson(profile.readData(name)).object();
    }

    // The owner decides the file: without an ownerId the snapshot goes to resume_game.json, with
    // ownerId 5 to resume_game_5.json. A controller finds it only while the same user, or nobody,
    // is signed in.
    void writeSlot(const ResumableGame& saved) const
    {
        profile.writeData(GameResumeStore::slotName(saved.ownerId), saved.toJson());
    }

    // The loopback backend answers the sign-ins in this order.
    void scriptSignIns(const std::vector<std::pair<qint64, QString>>& users)
    {
        // The client has to be pointed at the loopback server before the first sign-in. One reply
        // is queued for each entry, so a user who signs in twice must be listed twice, at the
        // places where those sign-ins happen.
        profile.useBackend(backend.origin());
        for (const auto& [id, nickname] : users) {
            // The first arg() fills both places of %1 and the second fills %2: for id 5 the token
            // is "tok-5" and the userId 5.
            backend.on("POST", "/api/kavarin/c/auth/login",
                       LoopbackReply::ok(
                           QStringLiteral(R"({"token":"tok-%1","userId":%1,"nickname":"%2"})").arg(id).arg(nickname).toUtf8()));
        }
    }

    // The account and password are the same for every user; who gets signed in is decided by the
    // next scripted reply. The id is therefore checked, so that a test whose sign-ins run out of
    // step with its script fails here. A failed ASSERT leaves only this helper, not the calling
    // test.
    void signIn(qint64 userId)
    {
        await(AuthService::instance().login("account", "password"));
        ASSERT_EQ(AuthService::instance().userId(), userId);
    }

    LoopbackBackend backend;
};

}  // namespace

TEST_F(ModesTest, NewGamesAndTheHumansColour)
{
    GameController& c = make();
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    // Awaiting humanPlay against the AI covers the AI's reply as well, so one human move leaves
    // two moves on the board.
    ASSERT_EQ(c.game().moves().size(), 2u);
    const QJsonObject saved = slot("resume_game.json");
    const QString sgf = saved["sgf"].toString();
    EXPECT_TRUE(sgf.contains("PB[棋友]PW[青岚围棋 AI（业余3段）]")) << sgf.toStdString();
    EXPECT_FALSE(sgf.contains("RE[")) << "the snapshot has neither result nor date";
    EXPECT_FALSE(sgf.contains("DT["));
    EXPECT_EQ(saved["mode"], "vsAI");
    EXPECT_EQ(saved["rankProfile"], "rank_3d");
    EXPECT_EQ(saved["humanColor"], "black");
    EXPECT_FALSE(saved.contains("ownerId")) << "nobody is signed in";

    // The replaced game goes to the hook as it was, under the colour it was played with.
    std::vector<std::pair<Stone, QString>> hookSaw;
    c.setBeforeReplaceGame([&c, &hookSaw]() -> QCoro::Task<void> {
        hookSaw.emplace_back(c.humanColor(), c.exportSgf());
        co_return;
    });
    // A list instead of a flag: comparing it with {false} proves both that the callback ran
    // exactly once and that the slot was already gone when it ran.
    std::vector<bool> slotAtNewGame;
    c.setOnNewGame([this, &slotAtNewGame] { slotAtNewGame.push_back(hasSlot("resume_game.json")); });
    // Changing the colour starts a new game, which is why it goes through the same hook as
    // newGame. The hook must still see black as the human's colour, or the replaced game would be
    // exported with the players' names swapped.
    await(c.setHumanColor(Stone::white));
    ASSERT_EQ(hookSaw.size(), 1u);
    EXPECT_EQ(hookSaw[0].first, Stone::black);
    EXPECT_TRUE(hookSaw[0].second.contains("PB[棋友]PW[青岚围棋 AI（业余3段）]"));
    EXPECT_EQ(slotAtNewGame, std::vector<bool>{false}) << "the empty game has cleared the snapshot by then";
    EXPECT_EQ(c.humanColor(), Stone::white);
    EXPECT_EQ(colours(c.game()), "B") << "the AI opens at once";
    EXPECT_FALSE(c.aiThinking());
    EXPECT_EQ(slot("resume_game.json")["humanColor"], "white");
    expectEngineAtGame();

    // The new size does not reset the human's colour: white stays with the human, so the AI opens
    // on 9 lines too and the game already holds one black move.
    await(c.newGame(9));
    EXPECT_EQ(c.boardSize(), 9);
    EXPECT_EQ(c.komi(), 7.5);
    EXPECT_EQ(colours(c.game()), "B");
    expectEngineAtGame();

    // Saves and clears land in the order they were asked for, without awaiting in between.
    await(c.setHumanColor(Stone::black));
    Access::setMode(c, GameMode::freePlay);
    // A QCoro task starts running when it is called, so both operations are under way before
    // either is awaited. Here the save of the move is asked for first and the clearing of the new
    // game second, so no file may remain; below the order is reversed and the file must be there.
    // Free play keeps an AI reply from adding saves of its own.
    QCoro::Task<bool> move = c.humanPlay(kC17);
    QCoro::Task<void> fresh = c.newGame();
    await(std::move(move));
    await(std::move(fresh));
    EXPECT_FALSE(hasSlot("resume_game.json"));
    fresh = c.newGame();
    move = c.humanPlay(kC17);
    await(std::move(fresh));
    await(std::move(move));
    EXPECT_TRUE(hasSlot("resume_game.json"));
}

TEST_F(ModesTest, EachModeKeepsItsOwnGame)
{
    GameController& c = make();
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    // The address is kept, not a copy, so the later comparison shows that switching back brings
    // out the very same game object and not an equal one rebuilt from a record.
    const GoGame* versus = &c.game();
    const std::optional<Point> aiMove = c.lastMove();

    await(c.setMode(GameMode::freePlay));
    EXPECT_EQ(c.mode(), GameMode::freePlay);
    EXPECT_TRUE(c.game().moves().empty()) << "a blank game the first time";
    await(c.newGame(9));
    // Black captures white's corner stone.
    for (const Point p : {Point{1, 0}, Point{0, 0}, Point{0, 1}})
        ASSERT_TRUE(await(c.humanPlay(p)));
    // White's stone at {0, 0} has only two neighbours, {1, 0} and {0, 1}. Black's second stone
    // fills the last liberty, so one capture is counted. The count must travel with this game: 0
    // after the switch to the AI game, 1 again on the way back.
    ASSERT_EQ(c.blackCaptures(), 1);
    const GoGame* free = &c.game();
    EXPECT_EQ(slot("resume_game.json")["mode"], "freePlay");

    await(c.setMode(GameMode::vsAI));
    EXPECT_EQ(&c.game(), versus);
    EXPECT_EQ(c.boardSize(), 19);
    EXPECT_EQ(c.lastMove(), aiMove);
    EXPECT_EQ(c.blackCaptures(), 0);
    EXPECT_EQ(slot("resume_game.json")["mode"], "vsAI");
    expectEngineAtGame();

    await(c.setMode(GameMode::freePlay));
    EXPECT_EQ(&c.game(), free);
    EXPECT_EQ(c.boardSize(), 9);
    EXPECT_EQ(c.lastMove(), (Point{0, 1}));
    EXPECT_EQ(c.blackCaptures(), 1);
}

TEST_F(ModesTest, AStudySessionIsNotKeptAndAFailedStartKeepsTheMode)
{
    GameController& c = make();
    await(c.setMode(GameMode::freePlay));
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    // Marks the running free game as a study session. The switch to the AI then has to drop that
    // game instead of putting it away, which the return to free play shows by a blank board.
    Access::setStudyMode(c, true);
    await(c.setMode(GameMode::vsAI));
    EXPECT_FALSE(c.studyMode());
    await(c.setMode(GameMode::freePlay));
    EXPECT_TRUE(c.game().moves().empty()) << "the game of the study session is gone";

    controller.reset();
    // No engine can be started from here on, so the switch to vsAI fails. The mode must stay at
    // free play, where no engine is needed to move, yet the study session has ended all the same,
    // and the reason stays readable in errorText().
    failFactoryFrom = 1;
    GameController& d = make();
    Access::setMode(d, GameMode::freePlay);
    Access::setStudyMode(d, true);
    await(d.setMode(GameMode::vsAI));
    EXPECT_EQ(d.mode(), GameMode::freePlay);
    EXPECT_FALSE(d.studyMode());
    ASSERT_TRUE(d.errorText());
    EXPECT_TRUE(d.errorText()->startsWith("GoEngineException: "));
}

TEST_F(ModesTest, ImportedRecords)
{
    // Describes one record and the state expected after loading it. The colours cover only the
    // moves that were accepted, toast is the message about a refused move, and result is what the
    // export writes as RE, with nullopt for no RE at all.
    struct Case {
        const char* name;
        QString sgf;
        QString colours;
        int setupStones;
        Stone toPlay;
        bool over;
        std::optional<QString> toast;
        std::optional<QString> result;  // RE of the export
    };
    // The player to move follows from the last accepted move unless the set-up says otherwise.
    // "BBW" leaves black to move although black has played twice, and a white move refused on an
    // occupied point leaves white to move. In the last case two passes end an empty game, so white
    // wins by the komi alone, W+7.5.
    const Case cases[] = {
        {"a result, kept as recorded", "(;SZ[19]KM[6.5]RE[b+resign];B[dd];W[pp])", "BW", 0, Stone::black, true,
         std::nullopt, "b+resign"},
        {"names with brackets", R"((;SZ[9]PB[a\]b;W[cc]]PW[x\\];B[cc];W[dd]))", "BW", 0, Stone::black, false,
         std::nullopt, std::nullopt},
        {"one colour twice in a row", "(;SZ[9];B[cc];B[dd];W[ee])", "BBW", 0, Stone::black, false, std::nullopt,
         std::nullopt},
        {"set-up, white first", "(;SZ[9]AB[cc][dc]AW[ee];W[gg];B[hh])", "WB", 3, Stone::white, false, std::nullopt,
         std::nullopt},
        {"set-up, white to move", "(;SZ[9]AB[cc]AW[ee]PL[W])", "", 2, Stone::white, false, std::nullopt, std::nullopt},
        {"a refused move", "(;SZ[9];B[cc];W[cc];B[dd])", "B", 0, Stone::white, false,
         "棋谱第 2 手不合规则（该点已有子），只载入了前 1 手", std::nullopt},
        {"a move after the end", "(;SZ[9];B[];W[];B[cc])", "BW", 0, Stone::black, true,
         "棋谱第 3 手不合规则（对局已结束），只载入了前 2 手", "W+7.5"},
    };
    GameController& c = make();
    // The engine is running before the first import, so each record must also be carried over to
    // an engine that still holds the previous case's position.
    await(c.warmUpEngine());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The second argument is the side the review looks at, the third opens the record for
        // review, where the AI is not asked to move. Without that, a record that leaves white to
        // move would gain an AI reply and the colours would not match.
        await(c.importSgf(k.sgf, Stone::white, true));
        EXPECT_TRUE(c.importedRecord());
        EXPECT_EQ(c.reviewFocus(), Stone::white);
        EXPECT_EQ(colours(c.game()), k.colours);
        EXPECT_EQ(int(c.game().setupStones().size()), k.setupStones);
        EXPECT_EQ(c.game().toPlay(), k.toPlay);
        EXPECT_EQ(c.isOver(), k.over);
        EXPECT_EQ(c.toastText(), k.toast);
        ASSERT_FALSE(c.events().empty());
        // The event counts the moves really loaded, not those written in the record: the record
        // with the refused second move holds three moves but is reported as one.
        EXPECT_EQ(c.events().back().text, QString("载入了一份棋谱（%1 手）").arg(k.colours.size()));
        if (k.sgf.contains("RE[")) {
            EXPECT_FALSE(c.canUndo()) << "a recorded result ends the game";
        }
        EXPECT_FALSE(hasSlot("resume_game.json")) << "an import is not an unfinished game";
        expectEngineAtGame();

        // Written out and read back, the record gives the same game.
        const QString exported = c.exportSgf();
        EXPECT_EQ(exported.contains("RE["), bool(k.result)) << exported.toStdString();
        if (k.result) {
            EXPECT_TRUE(exported.contains("RE[" + *k.result + "]")) << exported.toStdString();
        }
        // Copied before the second import, because that import replaces the game these lists
        // belong to.
        const std::vector<Move> moves = c.game().moves();
        const std::vector<SetupStone> setup = c.game().setupStones();
        // Opened for review: a record that leaves the AI to move is not played on then.
        await(c.importSgf(exported, std::nullopt, true));
        EXPECT_EQ(c.game().moves(), moves);
        EXPECT_EQ(c.game().setupStones(), setup);
        EXPECT_EQ(c.game().toPlay(), k.toPlay);
    }
}

TEST_F(ModesTest, ARecordThatCannotBeReadChangesNothing)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    bool hookRan = false;
    c.setBeforeReplaceGame([&hookRan]() -> QCoro::Task<void> {
        hookRan = true;
        co_return;
    });
    try {
        // Board size 25 is refused while the record is being read, before the hook runs or the
        // live game is touched. The exception comes out through await, so the checks after the
        // catch see the controller as the failed import left it.
        await(c.importSgf("(;SZ[25];B[aa])"));
        ADD_FAILURE() << "the import should fail";
    } catch (const SgfException& e) {
        EXPECT_EQ(e.message(), "不支持的棋盘大小 25（只支持 2 到 19 路）");
    }
    EXPECT_FALSE(hookRan);
    EXPECT_FALSE(c.importedRecord());
    EXPECT_EQ(c.game().moves().size(), 1u);
    // The live game is still saved as it goes on.
    ASSERT_TRUE(await(c.humanPlay(kR3)));
    EXPECT_EQ(parseSgf(slot("resume_game.json")["sgf"].toString()).moves.size(), 2u);
}

TEST_F(ModesTest, ExportedResultsInSgfNotation)
{
    // The function ends the game in its own way after one black move on 9 lines. The result is
    // what parseSgf reads back from the export, with nullopt for a game still going on.
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(GameController&)> end;
        std::optional<QString> result;
    };
    const Case cases[] = {
        {"going on", [](GameController&) -> QCoro::Task<void> { co_return; }, std::nullopt},
        {"white resigns",
         [](GameController& c) -> QCoro::Task<void> {
             // Black has just moved, so it is white's turn, and in free play the side to move is
             // the one that resigns: the result is B+R.
             c.resign();
             co_return;
         },
         "B+R"},
        {"two passes", [](GameController& c) -> QCoro::Task<void> {
             // Black's single stone is alone on the board, so all 81 points count for black, and
             // 81 less the komi of 7.5 gives 73.5. White passes first, then black, and the second
             // pass in a row ends the game.
             co_await c.pass();
             co_await c.pass();
         },
         "B+73.5"},
        {"an accepted judgement",
         [](GameController& c) -> QCoro::Task<void> {
             // The lead is written with one decimal, so 3.26 becomes B+3.3.
             Access::acceptJudgement(c, 3.26);
             co_return;
         },
         "B+3.3"},
        {"a judged draw",
         [](GameController& c) -> QCoro::Task<void> {
             // Whether the game is drawn is decided after rounding: -0.02 to one decimal is zero,
             // which must be written as "0" and not as a win for white by nothing.
             Access::acceptJudgement(c, -0.02);
             co_return;
         },
         "0"},
    };
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        await(c.newGame(9));
        ASSERT_TRUE(await(c.humanPlay(kC17)));
        await(k.end(c));
        const QString exported = c.exportSgf();
        EXPECT_TRUE(exported.contains("PB[黑方]PW[白方]")) << exported.toStdString();
        EXPECT_TRUE(exported.contains("DT[" + QDate::currentDate().toString(Qt::ISODate) + "]"));
        EXPECT_EQ(parseSgf(exported).result, k.result);
    }
}

TEST_F(ModesTest, RestoringTheUnfinishedGame)
{
    // The stored strings go in as they stand in the file, old or unknown values included. The
    // expected mode, label and moves are those after the restore has interpreted them.
    struct Case {
        const char* name;
        QString sgf;
        QString mode;
        QString rankProfile;
        QString humanColor;
        bool restored;
        GameMode restoredMode;
        QString rankLabel;
        QString colours;  // after the restore, the AI's reply included
    };
    // An unknown strength falls back to 业余3段. In the third case the human has white and the record
    // stops after black and white, so the AI plays black's next move and "BW" becomes "BWB". The
    // last case stores rank_1d, but nothing is restored and the label stays 业余3段: a refused
    // snapshot must not leave its settings behind.
    const Case cases[] = {
        {"the old name of free play", "(;SZ[9]KM[7.5];B[cc])", "twoPlayer", "rank_3d", "black", true,
         GameMode::freePlay, "业余3段", "B"},
        {"an unknown strength", "(;SZ[19]KM[7.5];B[cc];W[dd])", "vsAI", "rank_9p", "black", true, GameMode::vsAI,
         "业余3段", "BW"},
        {"the AI to move, another strength", "(;SZ[19]KM[7.5];B[cc];W[dd])", "vsAI", "rank_1d", "white", true,
         GameMode::vsAI, "业余1段", "BWB"},
        {"no moves", "(;SZ[19]KM[7.5])", "vsAI", "rank_1d", "black", false, GameMode::vsAI, "业余3段", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = make();
        // Started before the restore on purpose: an engine that already runs has to be told the
        // restored strength, while one started later could simply be started with it.
        await(c.warmUpEngine());
        writeSlot(ResumableGame{.sgf = k.sgf,
                                .boardSize = parseSgf(k.sgf).size,
                                .komi = 375,  // an old form of 7.5
                                .mode = k.mode,
                                .rankProfile = k.rankProfile,
                                .humanColor = k.humanColor,
                                .cloudGameId = 42});
        EXPECT_EQ(await(c.restoreUnfinished()), k.restored);
        EXPECT_EQ(c.mode(), k.restoredMode);
        EXPECT_EQ(c.rank().label, k.rankLabel);
        EXPECT_EQ(colours(c.game()), k.colours);
        EXPECT_EQ(hasSlot("resume_game.json"), k.restored) << "a snapshot without moves is deleted";
        if (!k.restored)
            continue;
        EXPECT_EQ(c.komi(), 7.5);
        EXPECT_EQ(c.cloudGameId(), 42);
        EXPECT_EQ(c.lastMove(), c.game().moves().back().point);
        EXPECT_FALSE(c.importedRecord());
        EXPECT_TRUE(received("play", "kata-set-param humanSLProfile " + c.rank().humanProfile))
            << "the running engine plays at the restored strength";
        if (c.mode() == GameMode::vsAI)
            expectEngineAtGame();
    }
}

TEST_F(ModesTest, ARestoredGamesMovesAreSearchedAgain)
{
    // The searches of a game's moves live only as long as the program: a restored game's
    // moves are searched again in the background, newest first, without waiting for a move.
    GameController& c = make();
    c.setBackgroundEnabled(true);
    await(c.warmUpEngine());
    writeSlot(ResumableGame{.sgf = "(;SZ[9]KM[7];B[cc];W[gg];B[cg])", .boardSize = 9, .komi = 7, .mode = "freePlay"});
    ASSERT_TRUE(await(c.restoreUnfinished()));
    ASSERT_EQ(c.game().moves().size(), 3u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.liveFactsAt(1) && c.liveFactsAt(2) && c.liveFactsAt(3); }, 30000));
    // Keeps only the searches of this exact form and leaves out whatever else was sent to the
    // analysis engine. The second word of each is the side searched for.
    const QStringList searches =
        sandbox.fake.received("analysis").filter(QRegularExpression("^kata-analyze \\w+ interval 20 maxmoves"));
    QStringList sides;
    for (const QString& search : searches)
        sides << search.section(' ', 1, 1);
    // Three moves give three such searches, each for the side that made the move: black, white,
    // black. A longer list would mean that a position had been searched more than once.
    EXPECT_EQ(sides, QStringList({"black", "white", "black"}));
    c.setBackgroundEnabled(false);
    expectEngineAtGame();
}

TEST_F(ModesTest, ARestoredGameIsSearchedWhateverTheOrderOfTheEnginesStart)
{
    // The screen restores first and warms the engine up after its first frame (against the
    // AI); free play warms nothing up. Either way the restored moves are searched without a
    // move being played, and so are they after the engine is started again.
    struct Case {
        const char* name;
        const char* mode;
        bool warmUp;
    };
    for (const Case& k : {Case{"against the AI, the warm-up after the restore", "vsAI", true},
                          Case{"free play, nothing warmed up", "freePlay", false}}) {
        SCOPED_TRACE(k.name);
        // The counter belongs to the fixture and the loop runs twice in one test, so it has to
        // start from zero for each case. Expecting 1 afterwards shows that the restore, the
        // warm-up and the background searches share a single engine start.
        factoryCalls = 0;
        GameController& c = make();
        c.setBackgroundEnabled(true);
        writeSlot(ResumableGame{.sgf = "(;SZ[9]KM[7];B[cc];W[gg])", .boardSize = 9, .komi = 7, .mode = k.mode});
        ASSERT_TRUE(await(c.restoreUnfinished()));
        if (k.warmUp)
            await(c.warmUpEngine());
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.liveFactsAt(1) && c.liveFactsAt(2); }, 30000));
        EXPECT_EQ(factoryCalls, 1);

        // Facts of one move only, as after a restart that lost the searches of the other.
        c.setBackgroundEnabled(false);
        ASSERT_TRUE(await(Access::sync(c)));
        // Only the first move's facts are removed, while the background is off, so no running
        // search can put them back in between. The second move keeps its facts, which makes this a
        // gap in the middle of a game and not a game without facts.
        Access::dropFacts(c, 1);
        c.setBackgroundEnabled(true);
        ASSERT_TRUE(await(Access::startEngineAgain(c)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.liveFactsAt(1).has_value(); }, 30000)) << "after a restart";
        c.setBackgroundEnabled(false);
        expectEngineAtGame();
    }
}

// A game that ends by resignation or by an accepted judgement leaves nothing to resume.
TEST_F(ModesTest, AFinishedGameIsNotKeptForResuming)
{
    for (bool byJudgement : {false, true}) {
        SCOPED_TRACE(byJudgement ? "accepted judgement" : "resignation");
        GameController& c = make();
        Access::setMode(c, GameMode::freePlay);
        ASSERT_TRUE(await(c.humanPlay(kC17)));
        // The file has to exist first; otherwise its absence after the end of the game would prove
        // nothing.
        ASSERT_TRUE(hasSlot("resume_game.json"));
        if (byJudgement) {
            // An evaluation is put in place directly, because acceptJudge needs a judgement to
            // accept and free play has run none here. A lead of 3.5 is enough to end the game with
            // a result.
            Access::setJudgeEval(c, BoardEval{.scoreLead = 3.5, .size = c.boardSize()});
            c.acceptJudge();
        } else {
            c.resign();
        }
        EXPECT_TRUE(c.isOver());
        EXPECT_FALSE(hasSlot("resume_game.json"));
    }
}

TEST_F(ModesTest, OneRestoreAtATime)
{
    // The delay holds the AI's reply back, so the first restore is still waiting for it when the
    // second is asked for. Without it the first could be finished by then and nothing would
    // overlap.
    GameController& c = make("play: delay 500 genmove\n");
    writeSlot(ResumableGame{.sgf = "(;SZ[19]KM[7.5];B[cc];W[dd])", .humanColor = "white"});
    // The task runs up to its first real wait as soon as it is called: the two recorded moves are
    // on the board and the AI has been asked when control returns here. The second call must then
    // be refused, not queued.
    QCoro::Task<bool> first = c.restoreUnfinished();
    ASSERT_TRUE(c.aiThinking());
    EXPECT_FALSE(await(c.restoreUnfinished()));
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_EQ(colours(c.game()), "BWB");
    EXPECT_TRUE(await(c.restoreUnfinished())) << "once the first has ended, the next may run";
    expectEngineAtGame();
}

// Another user signs in while the AI still thinks in the restored game of the previous one
// (on white, so the AI opens an empty board): the new user's own unfinished game comes back,
// neither overwritten by an opening move nor turned away by the restore given up.
TEST_F(ModesTest, AnAccountSwitchKeepsTheNewUsersGameAndGivesUpARunningRestore)
{
    scriptSignIns({{5, "小明"}, {6, "小红"}});
    signIn(5);
    GameController& c = make("play: delay 1000 genmove\n");
    writeSlot(ResumableGame{.sgf = "(;SZ[19]KM[7.5];B[cc];W[dd])", .humanColor = "white", .ownerId = 5});
    // Black, white, black with the human on white: it is the human's turn after the restore, so
    // exactly three moves are expected and any fourth would come from the AI still thinking in the
    // other user's game.
    writeSlot(ResumableGame{.sgf = "(;SZ[19]KM[7.5];B[pp];W[dp];B[pd])", .humanColor = "white", .ownerId = 6});
    QCoro::Task<bool> first = c.restoreUnfinished();
    signIn(6);
    ASSERT_TRUE(c.aiThinking()) << "the previous user's restore is still running";
    // The order matters: the sign-in changes whose slot is read, this call drops the previous
    // user's game, and only then does the new restore run. The first restore is awaited last, so
    // that its late AI reply arrives with the new game already on the board.
    await(c.discardForUserSwitch());
    EXPECT_TRUE(c.game().moves().empty()) << "no opening move over the new user's game";
    EXPECT_TRUE(await(c.restoreUnfinished()));
    EXPECT_FALSE(await(std::move(first))) << "the restore given up does not report its game";
    EXPECT_EQ(c.game().moves().size(), 3u);
    EXPECT_EQ(c.lastMove(), (Point{15, 3}));
    EXPECT_TRUE(c.isHumanTurn());
    EXPECT_TRUE(slot("resume_game_6.json")["sgf"].toString().contains("B[pd]"));
    // The previous user's file must still hold that user's game: neither the switch nor the late
    // reply may write the new game into it.
    EXPECT_TRUE(slot("resume_game_5.json")["sgf"].toString().contains("W[dd]"));
    expectEngineAtGame();
}

TEST_F(ModesTest, ReplacingAGameEndsItsTrialAndSetUp)
{
    // Each function replaces the running game in a different way; moves is the length of the game
    // that takes its place, so a trial or set-up that was undone too late would show up as a wrong
    // count.
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(GameController&)> replace;
        size_t moves;  // of the new game
    };
    const Case cases[] = {
        {"a new game", [](GameController& c) { return c.newGame(); }, 0},
        {"an import", [](GameController& c) { return c.importSgf("(;SZ[19];B[aa];W[bb])"); }, 2},
        {"an account switch", [](GameController& c) { return c.discardForUserSwitch(); }, 0},
        {"a restore", [](GameController& c) -> QCoro::Task<void> { co_await c.restoreUnfinished(); }, 3},
    };
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        await(c.newGame());
        ASSERT_TRUE(await(c.humanPlay(kC17)));
        Access::startTrial(c);
        ASSERT_TRUE(await(c.humanPlay(kR3)));
        Access::startSetup(c);
        // Written only now, because playing C17 saved the live game to this same slot. The last
        // case restores this record; for the others it is just a file that is there.
        writeSlot(ResumableGame{.sgf = "(;SZ[19];B[aa];W[bb];B[cc])", .mode = "freePlay"});
        await(k.replace(c));
        EXPECT_FALSE(c.trialActive());
        EXPECT_FALSE(c.setupActive());
        EXPECT_EQ(c.game().moves().size(), k.moves) << "the new game's moves stay";
    }

    // Switching modes ends the trial with its moves taken back: the game kept is the game.
    Access::startTrial(c);
    // This fourth move belongs to the trial. After the way to the AI game and back the count must
    // be 3, so the trial's stone was taken off before the game was put away.
    ASSERT_TRUE(await(c.humanPlay(Point{5, 5})));
    await(c.setMode(GameMode::vsAI));
    EXPECT_FALSE(c.trialActive());
    await(c.setMode(GameMode::freePlay));
    EXPECT_EQ(c.game().moves().size(), 3u);
}

TEST_F(ModesTest, AnotherUserGetsNothingOfThePreviousOne)
{
    // The first user appears twice, since that user comes back at the end of the test.
    scriptSignIns({{5, "小明"}, {6, "小红"}, {5, "小明"}});
    signIn(5);
    GameController& c = make();
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    EXPECT_TRUE(slot("resume_game_5.json")["sgf"].toString().contains("PB[小明]"));
    await(c.setMode(GameMode::freePlay));
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    // Gives the first user one of everything that could leak: a cloud record, a logged action, a
    // trial, a study session and, through the earlier switch, a game put away under the other
    // mode.
    c.setCloudGameId(77);
    Access::logEvent(c, "点了形势判断");
    Access::startTrial(c);
    Access::setStudyMode(c, true);

    signIn(6);
    await(c.discardForUserSwitch());
    EXPECT_TRUE(c.game().moves().empty());
    EXPECT_TRUE(c.events().empty()) << "the coach hears nothing of the previous user's actions";
    EXPECT_FALSE(c.trialActive());
    EXPECT_FALSE(c.studyMode());
    EXPECT_FALSE(c.cloudGameId());
    EXPECT_EQ(c.mode(), GameMode::freePlay);
    EXPECT_FALSE(await(c.restoreUnfinished())) << "the new user has no unfinished game";
    // The first user's AI game was put away in memory, not only on disk. This switch would bring
    // it out again if the account switch had cleared just the game shown.
    await(c.setMode(GameMode::vsAI));
    EXPECT_TRUE(c.game().moves().empty()) << "not the previous user's game of the other mode";
    EXPECT_FALSE(c.cloudGameId());
    ASSERT_TRUE(await(c.humanPlay(kR3)));
    EXPECT_TRUE(slot("resume_game_6.json")["sgf"].toString().contains("PB[小红]"));
    EXPECT_EQ(slot("resume_game_5.json")["mode"], "freePlay") << "the previous user's game stays on disk";
    expectEngineAtGame();

    // The second user's free play held no moves when the mode changed, and an empty game is not
    // stored beside the AI game.
    EXPECT_FALSE(slot("resume_game_6.json").contains("otherMode"));

    signIn(5);
    await(c.discardForUserSwitch());
    EXPECT_TRUE(await(c.restoreUnfinished()));
    EXPECT_EQ(c.mode(), GameMode::freePlay);
    EXPECT_EQ(c.game().moves().size(), 1u);
    // After the account switch memory holds nothing of this AI game any more, so it can come only
    // from the part of the slot that was stored beside the free game.
    await(c.setMode(GameMode::vsAI));
    EXPECT_EQ(colours(c.game()), "BW") << "the game against the AI that the switch to free play put away is back";
    expectEngineAtGame();
}

TEST_F(ModesTest, StoneLabels)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    for (const Point p : {Point{0, 18}, Point{18, 0}})
        ASSERT_TRUE(await(c.humanPlay(p)));
    EXPECT_TRUE(c.stoneLabels().empty()) << "no labels by default";
    await(c.setStoneLabelMode(StoneLabelMode::coordinate));
    EXPECT_EQ(profile.readData("stone_labels"), "coordinate");
    EXPECT_EQ(c.stoneLabels(), (std::vector<StoneLabel>{{{18, 0}, "T19"}, {{0, 18}, "A1"}}));
    // The points passed in are left out of the labels, so only A1 remains.
    EXPECT_EQ(c.stoneLabels({Point{18, 0}}), (std::vector<StoneLabel>{{{0, 18}, "A1"}}));

    // Black takes white's corner stone; a pass counts; black plays the corner again.
    await(c.setStoneLabelMode(StoneLabelMode::moveNumber));
    await(c.newGame(9));
    for (const Point p : {Point{1, 0}, Point{0, 0}, Point{0, 1}})
        ASSERT_TRUE(await(c.humanPlay(p)));
    // The pass takes number 4 although it puts no stone down, so the next two stones are 5 and 6.
    await(c.pass());
    for (const Point p : {Point{5, 5}, Point{6, 6}})
        ASSERT_TRUE(await(c.humanPlay(p)));
    EXPECT_EQ(c.stoneLabels(), (std::vector<StoneLabel>{{{1, 0}, "1"}, {{0, 1}, "3"}, {{5, 5}, "5"}, {{6, 6}, "6"}}))
        << "a captured stone has no label";
    ASSERT_TRUE(await(c.humanPlay(Point{0, 0})));
    // Each point keeps the place of its first move in the list. The corner was first played as
    // move 2, so it stands between 1 and 3 even though its label is now 7, the number of the stone
    // that lies there.
    EXPECT_EQ(c.stoneLabels(),
              (std::vector<StoneLabel>{{{1, 0}, "1"}, {{0, 0}, "7"}, {{0, 1}, "3"}, {{5, 5}, "5"}, {{6, 6}, "6"}}));

    // Read at start: a missing file leaves the mode; anything but a mode's name is none.
    struct Stored {
        std::optional<QByteArray> file;
        StoneLabelMode loaded;
    };
    // The order of the rows counts: the first, without a file, expects the move numbers that were
    // set above to stay. The second shows that white space around the name is ignored.
    const Stored stored[] = {
        {std::nullopt, StoneLabelMode::moveNumber},
        {" coordinate\n", StoneLabelMode::coordinate},
        {"bogus", StoneLabelMode::none},
    };
    for (const Stored& s : stored) {
        SCOPED_TRACE(s.file.value_or("(none)").toStdString());
        QFile::remove(profile.dataFile("stone_labels"));
        if (s.file)
            profile.writeData("stone_labels", *s.file);
        await(c.loadStoneLabelMode());
        EXPECT_EQ(c.stoneLabelMode(), s.loaded);
    }
}

TEST_F(ModesTest, TheAiMovesWhenANewBoardLeavesItToMove)
{
    // The human on white switches to a user whose slot holds this, and the screen's restore
    // follows the switch.
    const auto switchToSlotHolding = [this](const char* sgf, const char* rankProfile = "rank_3d") {
        // The captured values live in this lambda object and not in the coroutine it starts, so
        // the object must outlive the task. The table of cases holds it until the task has been
        // awaited.
        return [this, sgf, rankProfile](GameController& c) -> QCoro::Task<void> {
            Access::setHumanColor(c, Stone::white);
            writeSlot(ResumableGame{.sgf = sgf, .rankProfile = rankProfile, .humanColor = "white"});
            co_await c.discardForUserSwitch();
            co_await c.restoreUnfinished();
        };
    };
    // The count includes the AI's move: an empty board with the AI on black ends at 1, a restored
    // game of two moves at 3. aiMoved is false only where the AI is meant to stay silent, and is
    // compared with isHumanTurn().
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(GameController&)> replace;
        size_t moves;  // after the AI's reply
        bool aiMoved = true;
        QString script = {};
    };
    const Case cases[] = {
        {"an account switch to a user with no saved game",
         [](GameController& c) -> QCoro::Task<void> {
             Access::setHumanColor(c, Stone::white);
             co_await c.discardForUserSwitch();
             co_await c.restoreUnfinished();
         },
         1},
        {"an account switch to a user whose saved game has no moves", switchToSlotHolding("(;SZ[19]KM[7.5])"), 1},
        {"an account switch to a user whose saved game cannot be read", switchToSlotHolding("(;SZ[19]KM[7.5];B[cc"),
         1},
        {"an account switch to a user whose saved game is restored", switchToSlotHolding("(;SZ[19]KM[7.5];B[cc];W[dd])"),
         3},
        // The switch left the AI's opening to the restore, which then found nothing.
        {"an account switch whose saved game is gone when the restore reads it",
         [this](GameController& c) -> QCoro::Task<void> {
             Access::setHumanColor(c, Stone::white);
             writeSlot(ResumableGame{.sgf = "(;SZ[19]KM[7.5];B[cc];W[dd])", .humanColor = "white"});
             co_await c.discardForUserSwitch();
             // The file goes between the switch and the restore. The switch saw a saved game and
             // did not let the AI open, so the restore must ask for the opening when it finds
             // nothing, or the board would stay empty with the AI to move.
             QFile::remove(profile.dataFile("resume_game.json"));
             EXPECT_FALSE(co_await c.restoreUnfinished());
         },
         1},
        {"an account switch to a user whose slot cannot be read",
         [this](GameController& c) -> QCoro::Task<void> {
             Access::setHumanColor(c, Stone::white);
             // A JSON text cut off in the middle. With nobody signed in the owner is nullopt,
             // which names resume_game.json, the file the restore will read.
             profile.writeData(GameResumeStore::slotName(std::nullopt), "{\"sgf\": ");
             co_await c.discardForUserSwitch();
             co_await c.restoreUnfinished();
         },
         1},
        {"an account switch to a user whose game is restored at another strength",
         switchToSlotHolding("(;SZ[19]KM[7.5];B[cc];W[dd])", "rank_1d"), 3},
        {"a restore given up for another account switch",
         [this](GameController& c) -> QCoro::Task<void> {
             Access::setHumanColor(c, Stone::white);
             writeSlot(ResumableGame{.sgf = "(;SZ[19]KM[7.5];B[cc];W[dd])", .humanColor = "white"});
             QCoro::Task<bool> first = c.restoreUnfinished();
             // The delayed reply keeps the first restore at its two recorded moves. After the file
             // is removed and the user switched, only the AI's opening may be on the board: the
             // reply still on its way belongs to a game that is gone.
             EXPECT_EQ(c.game().moves().size(), 2u) << "restored, the AI to be asked";
             QFile::remove(profile.dataFile("resume_game.json"));
             co_await c.discardForUserSwitch();
             co_await c.restoreUnfinished();
             EXPECT_FALSE(co_await std::move(first));
         },
         1, true, "play: delay 300 genmove\n"},
        {"a record that leaves white to move", [](GameController& c) { return c.importSgf("(;SZ[19]KM[7.5];B[cc])"); },
         2},
        {"a record opened for review only",
         [](GameController& c) { return c.importSgf("(;SZ[19]KM[7.5];B[cc])", std::nullopt, true); }, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = make(k.script);
        await(c.warmUpEngine());
        await(k.replace(c));
        EXPECT_EQ(c.game().moves().size(), k.moves);
        EXPECT_FALSE(c.aiThinking());
        EXPECT_EQ(c.isHumanTurn(), k.aiMoved) << "the AI is not left to move with nothing asking it";
        expectEngineAtGame();
        // Ends the case by hand so that the next one builds its controller anew. GoogleTest calls
        // TearDown once more after the test, so it has to bear being run twice.
        TearDown();
    }
}

TEST_F(ModesTest, EachModesGameStaysSavedUntilItsOwnModeReplacesIt)
{
    GameController& c = make();
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    await(c.setMode(GameMode::freePlay));
    ASSERT_TRUE(hasSlot("resume_game.json")) << "the game against the AI is still there to resume";
    EXPECT_EQ(slot("resume_game.json")["mode"], "vsAI");
    await(c.newGame(9));
    // The slot belongs to the game that was last worth saving. An empty free game, even a new one
    // on another size, is not, so the AI game stays until a new game in its own mode replaces it.
    EXPECT_EQ(slot("resume_game.json")["mode"], "vsAI") << "free play's new game replaces no game of its own";
    await(c.setMode(GameMode::vsAI));
    EXPECT_TRUE(slot("resume_game.json")["sgf"].toString().contains("B[cc]"));
    await(c.newGame());
    EXPECT_FALSE(hasSlot("resume_game.json")) << "a new game against the AI replaces it";
}

// Another user signs in while a new game or a record waits for the hook (the upload of the
// game it replaces), or while a switch to play against the AI waits for the engine: the new
// user's game comes back, and the operation overtaken puts nothing over it when it goes on.
TEST_F(ModesTest, AnOperationOvertakenByAnAccountSwitchChangesNothing)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(GameController&)> start;
        bool waitsForTheEngine = false;
    };
    const Case cases[] = {
        {"a new game", [](GameController& c) { return c.newGame(9); }},
        {"a record", [](GameController& c) { return c.importSgf("(;SZ[9]KM[7.5];B[cc];W[dd])"); }},
        {"a record opened for review", [](GameController& c) { return c.importSgf("(;SZ[9]KM[7.5];B[cc])", Stone::black, true); }},
        {"a switch to play against the AI", [](GameController& c) { return c.setMode(GameMode::vsAI); }, true},
    };
    // Two sign-ins for each of the four cases, the first user and then the second; another case
    // needs another pair.
    scriptSignIns({{5, "小明"}, {6, "小红"}, {5, "小明"}, {6, "小红"}, {5, "小明"}, {6, "小红"}, {5, "小明"}, {6, "小红"}});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        signIn(5);
        GameController& c = make();
        Access::setMode(c, GameMode::freePlay);
        ASSERT_TRUE(await(c.humanPlay(kC17)));
        // The exact bytes of both files are kept, so that even a rewrite with the same moves but
        // another time or field would be noticed at the end.
        const QByteArray previousUsersSlot = profile.readData("resume_game_5.json");
        writeSlot(ResumableGame{.sgf = "(;SZ[19]KM[7.5];B[pp];W[dp];B[pd])", .mode = "freePlay", .ownerId = 6});
        const QByteArray newUsersSlot = profile.readData("resume_game_6.json");
        // Two gates hold the operation at its waiting point: the hook for a new game or a record,
        // the engine factory for the switch to play against the AI. The hook captures a copy of
        // the future and is released by completing this one, since both share one state.
        SharedFuture<bool> hookGate;
        c.setBeforeReplaceGame([hookGate]() -> QCoro::Task<void> { co_await hookGate; });
        factoryGate = SharedFuture<bool>();

        QCoro::Task<void> overtaken = k.start(c);
        signIn(6);
        await(c.discardForUserSwitch());
        EXPECT_TRUE(await(c.restoreUnfinished()));
        ASSERT_EQ(c.game().moves().size(), 3u);
        // Opened only after the new user's game is back on the board, so the operation overtaken
        // goes on at the moment it could do harm. Both gates are completed because the cases
        // differ in which one they wait at.
        hookGate.complete(true);
        factoryGate->complete(true);
        factoryGate.reset();
        await(std::move(overtaken));

        EXPECT_EQ(c.game().moves().size(), 3u) << "the new user's game stays on the board";
        EXPECT_EQ(c.lastMove(), (Point{15, 3}));
        EXPECT_EQ(c.mode(), GameMode::freePlay);
        EXPECT_EQ(c.boardSize(), 19);
        EXPECT_FALSE(c.importedRecord());
        EXPECT_EQ(profile.readData("resume_game_6.json"), newUsersSlot) << "and in its slot";
        EXPECT_EQ(profile.readData("resume_game_5.json"), previousUsersSlot);
        // Looks behind the board: if the overtaken operation had put a game away or replaced the
        // one put away, this round trip would bring the wrong game out.
        await(c.setMode(GameMode::vsAI));
        await(c.setMode(GameMode::freePlay));
        EXPECT_EQ(c.game().moves().size(), 3u) << "nor was it put away under another mode";
        TearDown();
    }
}

// A short unfinished game (never uploaded: the slot is its only copy) stays in the slot
// while records are looked at, played on and left, and comes back at the next start; the
// next game of the user's own takes the slot.
TEST_F(ModesTest, OpeningARecordLeavesTheUnfinishedGameInTheSlot)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    for (const Point p : {kC17, kR3, Point{9, 9}})
        ASSERT_TRUE(await(c.humanPlay(p)));
    // Compared byte for byte later, so that a save of the same game while a record is open would
    // show as well.
    const QByteArray unfinished = profile.readData("resume_game.json");
    ASSERT_FALSE(unfinished.isEmpty());

    await(c.importSgf("(;SZ[9]KM[7.5];B[cc];W[gg])"));
    EXPECT_EQ(profile.readData("resume_game.json"), unfinished) << "opened";
    await(c.importSgf("(;SZ[9]KM[7.5]RE[W+R];B[cc])", std::nullopt, true));
    await(c.enterReview());
    ASSERT_TRUE(c.reviewing());
    await(c.exitReview());
    EXPECT_TRUE(c.game().moves().empty()) << "leaving the review of a record starts a new game";
    EXPECT_EQ(profile.readData("resume_game.json"), unfinished) << "left for a new game";

    // The program closed here: the next start brings the unfinished game back.
    TearDown();
    GameController& next = make();
    EXPECT_TRUE(await(next.restoreUnfinished()));
    EXPECT_EQ(next.game().moves().size(), 3u);
    EXPECT_EQ(next.mode(), GameMode::freePlay);
    EXPECT_FALSE(next.importedRecord());

    // Not closed: the next game of the user's own is saved over it.
    await(next.importSgf("(;SZ[9]KM[7.5];B[cc])"));
    // Replaces the record, not the user's saved game: the slot is not the record's to clear. Only
    // the first move of the new game takes the slot over, leaving a record of one move there.
    await(next.newGame());
    EXPECT_EQ(profile.readData("resume_game.json"), unfinished) << "an empty game replaces no game of the user's";
    ASSERT_TRUE(await(next.humanPlay(Point{4, 4})));
    EXPECT_EQ(parseSgf(slot("resume_game.json")["sgf"].toString()).moves.size(), 1u);
    // Taking back the only move empties a game that already owns the slot, so this time the file
    // is deleted. The earlier game does not come back, as it was overwritten by the first move.
    await(next.undo());
    EXPECT_FALSE(hasSlot("resume_game.json")) << "and given up as it empties";

    // Played on beyond its own moves, an opened record is a game of the user's: its moves
    // take the slot, and the game it took the place of there goes to the hook.
    std::vector<ResumableGame> displaced;
    next.setOnGamesDisplaced(
        [&](const std::vector<ResumableGame>& games) { displaced.insert(displaced.end(), games.begin(), games.end()); });
    ASSERT_TRUE(await(next.humanPlay(Point{4, 4})));
    // The id of the game now in the slot, kept to recognise it when the record played on pushes it
    // out.
    const QString own = next.gameId();
    await(next.importSgf("(;SZ[9]KM[7.5];B[cc];W[gg])"));
    EXPECT_EQ(parseSgf(slot("resume_game.json")["sgf"].toString()).moves.size(), 1u) << "opened";
    // The record brings two moves and this is the third, the first of the user's own. From here on
    // the record is saved under its own gameId, and the game it displaces is reported once.
    ASSERT_TRUE(await(next.humanPlay(Point{4, 4})));
    EXPECT_EQ(parseSgf(slot("resume_game.json")["sgf"].toString()).moves.size(), 3u) << "played on";
    EXPECT_EQ(slot("resume_game.json")["gameId"].toString(), next.gameId());
    ASSERT_EQ(displaced.size(), 1u);
    EXPECT_EQ(displaced[0].gameId, own);
    // After black, white and black it is white's turn, so these are white's pass and black's pass,
    // which end the game. Its slot is cleared, and ending it displaces no further game.
    await(next.pass());
    await(next.pass());
    EXPECT_TRUE(next.isOver());
    EXPECT_FALSE(hasSlot("resume_game.json")) << "played on to its end";
    EXPECT_EQ(displaced.size(), 1u);
}

// Each mode's unfinished game survives the program's close: the slot holds the game shown
// and, beside it, the game the last switch put away, which a switch after the next start
// brings back as it was (moves, last move, captures, colour, cloud record).
TEST_F(ModesTest, TheGamePutAwayByAModeSwitchComesBackAfterARestart)
{
    // The first mode's game is the one put away before the close; human is the colour that has to
    // come back with it.
    struct Case {
        const char* name;
        GameMode first;
        Stone human;
    };
    const Case cases[] = {
        {"against the AI on white, put away for free play", GameMode::vsAI, Stone::white},
        {"free play, put away for play against the AI", GameMode::freePlay, Stone::black},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = make();
        const GameMode second = k.first == GameMode::vsAI ? GameMode::freePlay : GameMode::vsAI;
        if (k.first == GameMode::vsAI) {
            await(c.setHumanColor(k.human));
            ASSERT_TRUE(await(c.humanPlay(kC17)));
            ASSERT_TRUE(await(c.humanPlay(kR3)));
        } else {
            await(c.setMode(GameMode::freePlay));
            await(c.newGame(9));
            // Black captures white's corner stone.
            for (const Point p : {Point{1, 0}, Point{0, 0}, Point{0, 1}})
                ASSERT_TRUE(await(c.humanPlay(p)));
        }
        c.setCloudGameId(77);
        // Taken as text before the switch, because the AI's moves cannot be known beforehand and
        // the game object does not survive the close of the program.
        const QString firstMoves = movesOf(c.game());
        const std::optional<Point> lastMove = c.lastMove();
        const int captures = c.blackCaptures();
        const int size = c.boardSize();

        await(c.setMode(second));
        ASSERT_TRUE(await(c.humanPlay(Point{3, 3})));
        const QString secondMoves = movesOf(c.game());
        EXPECT_EQ(slot("resume_game.json")["mode"].toString(), toString(second)) << "the game shown is the slot's own";

        // The program closed here.
        TearDown();
        GameController& next = make();
        // The restore shows the second mode's game, the one on the board at the close. The first
        // mode's game is only put away again, ready for the switch below.
        EXPECT_TRUE(await(next.restoreUnfinished()));
        EXPECT_EQ(next.mode(), second);
        EXPECT_EQ(movesOf(next.game()), secondMoves);

        await(next.setMode(k.first));
        EXPECT_EQ(movesOf(next.game()), firstMoves);
        EXPECT_EQ(next.lastMove(), lastMove);
        EXPECT_EQ(next.blackCaptures(), captures);
        // The colour belongs to the game put away and not to the game shown last, so a human on
        // white must be on white again; otherwise the AI would take the wrong side of the restored
        // position.
        EXPECT_EQ(next.humanColor(), k.human);
        EXPECT_EQ(next.boardSize(), size);
        EXPECT_EQ(next.cloudGameId(), 77);
        if (k.first == GameMode::vsAI) {
            EXPECT_TRUE(next.isHumanTurn());
            expectEngineAtGame();
        }
        await(next.setMode(second));
        EXPECT_EQ(movesOf(next.game()), secondMoves) << "and the game shown at the close is put away in its turn";
        TearDown();
    }
}

// Slot files as earlier versions wrote them restore as before; the other mode's game
// beside the game is put away for its mode, and one that cannot be read costs nothing else.
TEST_F(ModesTest, SlotFilesOfEachFormRestore)
{
    // The members without the enclosing braces, so that each case can append its own text before
    // the object is closed.
    const QByteArray game = R"j("sgf":"(;SZ[9]KM[7.5];B[cc];W[gg])","boardSize":9,"komi":7.5,"mode":"vsAI",)j"
                            R"j("rankProfile":"rank_3d","humanColor":"black","savedAt":"2026-12-01T10:00:00.000")j";
    struct Case {
        const char* name;
        // Begins with a comma, since it is joined directly behind the last member of the game
        // above. Empty means the older form with no such key.
        QByteArray otherMode;  // the key and its value, or nothing
        QString putAway;       // free play's game after the switch
        bool logged = false;
    };
    // Text that cannot be read as a game, such as a boardSize given as a string, costs one log
    // line and leaves free play blank. A readable game of the slot's own mode is passed over
    // without a log line, as there is no other mode for it to belong to.
    const Case cases[] = {
        {"as earlier versions wrote it", "", ""},
        {"with free play's game beside it",
         R"j(,"otherMode":{"sgf":"(;SZ[13]KM[6.5];B[dd];W[ee];B[ff])","boardSize":13,"komi":6.5,"mode":"freePlay",)j"
         R"j("rankProfile":"rank_3d","humanColor":"black","savedAt":"2026-12-01T09:00:00.000"})j",
         "B D10, W E9, B F8"},
        {"a game beside it that cannot be read", R"j(,"otherMode":{"sgf":"(;SZ[13];B[dd])","boardSize":"13"})j", "",
         true},
        {"something else beside it", R"j(,"otherMode":[1])j", "", true},
        {"a game of the same mode beside it", R"j(,"otherMode":{"sgf":"(;SZ[9];B[dd])","mode":"vsAI"})j", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        profile.writeData("resume_game.json", "{" + game + k.otherMode + "}");
        GameController& c = make();
        LogCapture log;
        EXPECT_TRUE(await(c.restoreUnfinished()));
        EXPECT_EQ(log.linesStartingWith("GameResumeStore：另一模式的棋局").size(), k.logged ? 1 : 0);
        EXPECT_EQ(c.mode(), GameMode::vsAI);
        // On 9 lines cc is C7 and gg is G3. The game shown must come back the same in each case,
        // whatever stands beside it.
        EXPECT_EQ(movesOf(c.game()), "B C7, W G3");
        await(c.setMode(GameMode::freePlay));
        EXPECT_EQ(movesOf(c.game()), k.putAway);
        if (!k.putAway.isEmpty()) {
            EXPECT_EQ(c.boardSize(), 13);
            EXPECT_EQ(c.komi(), 6.5);
        }
        TearDown();
    }
}

// A mode's game that ends, or gives way to a new game, leaves the slot with it, also while
// the other mode's game is put away: the next start brings neither back.
TEST_F(ModesTest, AGameEndedOrReplacedIsNotBroughtBackBesideTheOther)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(GameController&)> end;
    };
    const Case cases[] = {
        {"resigned", [](GameController& c) -> QCoro::Task<void> { c.resign(); co_return; }},
        {"ended by two passes", [](GameController& c) -> QCoro::Task<void> {
             co_await c.pass();
             co_await c.pass();
         }},
        {"replaced by a new game", [](GameController& c) { return c.newGame(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = make();
        ASSERT_TRUE(await(c.humanPlay(kC17)));
        await(c.setMode(GameMode::freePlay));
        ASSERT_TRUE(await(c.humanPlay(kR3)));
        await(k.end(c));
        // When the game shown ends, the one put away moves up to be the slot's own game and the
        // otherMode key goes. Left in place, that key would bring the ended game back at the next
        // start.
        EXPECT_EQ(slot("resume_game.json")["mode"], "vsAI");
        EXPECT_FALSE(slot("resume_game.json").contains("otherMode"));
        TearDown();

        GameController& next = make();
        EXPECT_TRUE(await(next.restoreUnfinished()));
        EXPECT_EQ(next.mode(), GameMode::vsAI);
        EXPECT_EQ(colours(next.game()), "BW");
        await(next.setMode(GameMode::freePlay));
        EXPECT_TRUE(next.game().moves().empty()) << "free play's game is not brought back";
        TearDown();
    }

    // The game put away ends after the switch back to its mode.
    GameController& c = make();
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    await(c.setMode(GameMode::freePlay));
    ASSERT_TRUE(await(c.humanPlay(kR3)));
    await(c.setMode(GameMode::vsAI));
    await(c.newGame());
    EXPECT_EQ(slot("resume_game.json")["mode"], "freePlay");
    EXPECT_FALSE(slot("resume_game.json").contains("otherMode"));
    TearDown();
    GameController& next = make();
    EXPECT_TRUE(await(next.restoreUnfinished()));
    EXPECT_EQ(next.mode(), GameMode::freePlay);
    await(next.setMode(GameMode::vsAI));
    EXPECT_TRUE(next.game().moves().empty()) << "the new game against the AI stands";
}

// A record opened while the other mode's game is put away leaves both games in the slot,
// also once the record is put away itself by a switch: after a restart each mode has the
// user's own game back.
TEST_F(ModesTest, AnOpenedRecordLeavesBothModesGamesInTheSlot)
{
    GameController& c = make();
    ASSERT_TRUE(await(c.humanPlay(kC17)));
    await(c.setMode(GameMode::freePlay));
    ASSERT_TRUE(await(c.humanPlay(kR3)));
    // Holds two games: free play's own with the AI game beside it. Opening a record must leave
    // both as they are, down to the byte.
    const QByteArray both = profile.readData("resume_game.json");
    ASSERT_TRUE(slot("resume_game.json").contains("otherMode"));

    await(c.importSgf("(;SZ[9]KM[7.5];B[cc];W[gg])"));
    EXPECT_EQ(profile.readData("resume_game.json"), both) << "opened";
    // The switch swaps the two within the slot: the AI game becomes the main one and free play
    // goes under otherMode. What goes there is the user's own game with R3, written qq in the
    // record, and not the opened record that was on the board.
    await(c.setMode(GameMode::vsAI));
    EXPECT_EQ(colours(c.game()), "BW");
    EXPECT_EQ(slot("resume_game.json")["mode"], "vsAI");
    EXPECT_TRUE(slot("resume_game.json")["otherMode"].toObject()["sgf"].toString().contains("B[qq]"))
        << "the record put away leaves free play's own game in the slot";

    TearDown();
    GameController& next = make();
    EXPECT_TRUE(await(next.restoreUnfinished()));
    EXPECT_EQ(colours(next.game()), "BW");
    await(next.setMode(GameMode::freePlay));
    // Read from the slot after the restart, so one black stone at R3 and no import flag show that
    // the opened record left no trace in the saved games.
    EXPECT_EQ(movesOf(next.game()), "B R3");
    EXPECT_FALSE(next.importedRecord());
}
