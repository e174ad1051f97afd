/*
 * Checks GameResumeStore through real files: which slot a save writes, where a load or clear
 * looks, the exact JSON text, and what is logged when a file cannot be used. Games built by game()
 * go through the single store instance, and the tests then compare the returned values, the files
 * left on disk and the captured log lines. Each test that touches files starts with its own
 * TempProfile, because the folder's contents are the state that passes from one step to the next.
 * Steps within a test therefore depend on their order.
 */
#include "support/log_capture.h"
#include "support/temp_profile.h"

#include "records/game_resume_store.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// The board size stays 13 whatever SZ the sgf names. Komi 6.5, rank_5k and white differ from what
// load fills in for missing values (7.5, rank_3d, black), so a field lost on the way shows up. The
// save time, both ids and otherMode are left for the caller to set.
ResumableGame game(const QString& sgf, std::optional<qint64> owner)
{
    ResumableGame g;
    g.sgf = sgf;
    g.boardSize = 13;
    g.komi = 6.5;
    g.mode = "freePlay";
    g.rankProfile = "rank_5k";
    g.humanColor = "white";
    g.ownerId = owner;
    return g;
}

const QString shared = QStringLiteral("resume_game.json");

}  // namespace

TEST(GameResumeStore, SlotsOfUsersAndTheSharedSlot)
{
    TempProfile profile;
    const GameResumeStore& store = GameResumeStore::instance();
    LogCapture log;

    // A game played while signed out is found by whoever signs in, unless it names another owner.
    store.save(game("(;SZ[13];B[aa])", std::nullopt));
    EXPECT_TRUE(QFile::exists(profile.dataFile(shared)));
    // User 7 has no file yet, so this answer comes from the shared slot. ASSERT stops the test
    // before an empty optional is dereferenced below.
    ASSERT_TRUE(store.load(7));
    EXPECT_EQ(store.load(7)->sgf, "(;SZ[13];B[aa])");
    EXPECT_EQ(store.load(std::nullopt)->sgf, "(;SZ[13];B[aa])");

    // Written directly, because saving a game with an owner puts it into that owner's slot and
    // never leaves it in the shared one.
    profile.writeData(shared, game("(;B[bb])", 9).toJson());
    EXPECT_FALSE(store.load(7));
    // Comparing the whole list also shows that the earlier saves and loads logged nothing. Each
    // refused load could add a line, so load(7) runs just once before this check.
    EXPECT_EQ(log.lines(), QStringList{"GameResumeStore：共用槽里的存档属于用户 9，当前是 7，不恢复（文件保留）"});
    EXPECT_TRUE(QFile::exists(profile.dataFile(shared)));
    EXPECT_TRUE(store.load(9)) << "its owner gets it";

    // Saving for user 7 moves the game into user 7's slot.
    store.save(game("(;B[cc])", 7));
    EXPECT_TRUE(QFile::exists(profile.dataFile("resume_game_7.json")));
    EXPECT_FALSE(QFile::exists(profile.dataFile(shared)));
    EXPECT_EQ(store.load(7)->sgf, "(;B[cc])");
    EXPECT_FALSE(store.load(std::nullopt)) << "no owner never reads a user's slot";

    // Clearing without owner touches only the shared slot; with one, both.
    store.save(game("(;B[dd])", std::nullopt));
    store.clear(std::nullopt);
    EXPECT_FALSE(QFile::exists(profile.dataFile(shared)));
    EXPECT_TRUE(QFile::exists(profile.dataFile("resume_game_7.json")));
    // Fills the shared slot again, so that both files exist when user 7 clears.
    store.save(game("(;B[dd])", std::nullopt));
    store.clear(7);
    EXPECT_FALSE(QFile::exists(profile.dataFile(shared)));
    EXPECT_FALSE(QFile::exists(profile.dataFile("resume_game_7.json")));

    // Saves and clears take effect in the order they were made, nothing awaited.
    store.save(game("(;B[ee])", 8));
    store.clear(8);
    EXPECT_FALSE(store.load(8));
    store.clear(8);
    store.save(game("(;B[ff])", 8));
    EXPECT_EQ(store.load(8)->sgf, "(;B[ff])");
    // The full listing is compared, so any stray file fails the test, whatever its name.
    EXPECT_EQ(QDir(profile.dataDir()).entryList(QDir::Files), QStringList{"resume_game_8.json"})
        << "no temporary files are left behind";
    // Still only the refusal for user 9's game; a missing slot, as after clear(8), is not logged.
    EXPECT_EQ(log.lines().size(), 1);
}

TEST(GameResumeStore, FileFormat)
{
    TempProfile profile;
    ResumableGame g = game("(;SZ[13]PB[小明];B[aa])", 7);
    g.cloudGameId = 42;
    // 45 milliseconds must come out as .045, which checks the padding to three digits.
    g.savedAt = QDateTime(QDate(2024, 5, 1), QTime(10, 2, 3, 45));
    g.gameId = "g-1";
    GameResumeStore::instance().save(g);
    // A byte-for-byte comparison, so key order and the lack of spaces count too. The j delimiter
    // is needed because the sgf value ends in a parenthesis and a quote, which would close a plain
    // raw string early.
    EXPECT_EQ(profile.readData("resume_game_7.json"),
              R"j({"sgf":"(;SZ[13]PB[小明];B[aa])","boardSize":13,"komi":6.5,"mode":"freePlay","rankProfile":"rank_5k",)j"
              R"j("humanColor":"white","cloudGameId":42,"ownerId":7,"savedAt":"2024-05-01T10:02:03.045","gameId":"g-1"})j");

    const auto back = GameResumeStore::instance().load(7);
    ASSERT_TRUE(back);
    // Comparing the JSON of both games covers every written field at once.
    EXPECT_EQ(back->toJson(), g.toJson());

    // The other mode's game beside it: last, with the same keys, and read back.
    ResumableGame other = game("(;SZ[9];B[cc])", std::nullopt);
    other.mode = "vsAI";
    other.savedAt = g.savedAt;
    other.gameId = "g-2";
    // Holds a copy, so later changes to other would not reach g.
    g.otherMode = std::make_shared<const ResumableGame>(other);
    GameResumeStore::instance().save(g);
    EXPECT_TRUE(profile.readData("resume_game_7.json").endsWith(
        R"j("savedAt":"2024-05-01T10:02:03.045","gameId":"g-1","otherMode":{"sgf":"(;SZ[9];B[cc])","boardSize":13,)j"
        R"j("komi":6.5,"mode":"vsAI","rankProfile":"rank_5k","humanColor":"white","savedAt":"2024-05-01T10:02:03.045",)j"
        R"j("gameId":"g-2"}})j"));
    const auto both = GameResumeStore::instance().load(7);
    ASSERT_TRUE(both && both->otherMode);
    EXPECT_EQ(both->toJson(), g.toJson());

    // Values that are not set leave their keys out altogether instead of writing null.
    const QByteArray plain = game("(;B[aa])", std::nullopt).toJson();
    EXPECT_FALSE(plain.contains("cloudGameId"));
    EXPECT_FALSE(plain.contains("ownerId"));
    EXPECT_FALSE(plain.contains("otherMode"));
    // No save time was set here, so only the shape of the text can be checked.
    const QString savedAt = QJsonDocument::fromJson(plain).object().value("savedAt").toString();
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)").match(savedAt).hasMatch()) << savedAt.toStdString();
}

TEST(GameResumeStore, WhatASlotFileCanHold)
{
    TempProfile profile;
    struct Case {
        QByteArray content;
        bool found;
        bool logged;
    };
    // Blank text, a non-object, and an empty or absent sgf count as no game and stay quiet. Broken
    // JSON, or a string where boardSize or ownerId needs a number, is logged as a failure. The
    // usable case must stay last, because its file is still in the shared slot for the checks
    // after the loop.
    const std::vector<Case> cases = {
        {" \n\t", false, false},
        {"[1,2]", false, false},
        {R"j({"sgf":""})j", false, false},
        {R"({"boardSize":19})", false, false},
        {R"j({"sgf":"(;)","boardSize":"13"})j", false, true},
        {R"j({"sgf":"(;)","ownerId":"7"})j", false, true},
        {"{not json", false, true},
        {R"j({"sgf":"(;)","boardSize":13.0,"komi":null,"mode":5,"savedAt":"someday"})j", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        profile.writeData(shared, c.content);
        // A new capture for each case, so the counts start from zero.
        LogCapture log;
        const auto loaded = GameResumeStore::instance().load(std::nullopt);
        EXPECT_EQ(loaded.has_value(), c.found);
        EXPECT_EQ(log.linesStartingWith("GameResumeStore.load 失败（" + profile.dataFile(shared) + "）：").size(),
                  c.logged ? 1 : 0);
        EXPECT_EQ(log.lines().size(), c.logged ? 1 : 0);
        EXPECT_TRUE(QFile::exists(profile.dataFile(shared))) << "a file that cannot be used stays";
    }

    // Defaults of the last case.
    const auto loaded = GameResumeStore::instance().load(std::nullopt);
    EXPECT_EQ(loaded->boardSize, 13);
    // The file has null here, which is treated like a missing value; the number 5 given as mode is
    // turned into text instead.
    EXPECT_EQ(loaded->komi, 7.5);
    EXPECT_EQ(loaded->mode, "5");
    EXPECT_EQ(loaded->rankProfile, "rank_3d");
    EXPECT_EQ(loaded->humanColor, "black");
    EXPECT_EQ(loaded->cloudGameId, std::nullopt);
    EXPECT_LE(qAbs(loaded->savedAt.secsTo(QDateTime::currentDateTime())), 60) << "an unreadable time is now";

    // A broken user slot still lets the shared slot answer.
    profile.writeData("resume_game_3.json", "{broken");
    LogCapture log;
    EXPECT_TRUE(GameResumeStore::instance().load(3));
    EXPECT_EQ(log.lines().size(), 1);
}

TEST(GameResumeStore, WithoutADataFolderNothingThrows)
{
    TempProfile profile;
    const auto blocked = profile.blockDataFolder();
    LogCapture log;
    GameResumeStore::instance().save(game("(;B[aa])", 7));
    EXPECT_FALSE(GameResumeStore::instance().load(7));
    GameResumeStore::instance().clear(7);
    // One line from save, then two each from load and clear, which go on to the shared slot after
    // the user's slot fails. ASSERT guards the indexing below.
    ASSERT_EQ(log.lines().size(), 5);
    EXPECT_TRUE(log.lines()[0].startsWith("GameResumeStore.save 失败："));
    EXPECT_TRUE(log.lines()[1].startsWith("GameResumeStore.load 失败（resume_game_7.json）："));
    EXPECT_TRUE(log.lines()[2].startsWith("GameResumeStore.load 失败（resume_game.json）："));
    EXPECT_TRUE(log.lines()[3].startsWith("GameResumeStore.clear 失败（resume_game_7.json）："));
    EXPECT_TRUE(log.lines()[4].startsWith("GameResumeStore.clear 失败（resume_game.json）："));
}

TEST(GameResumeStore, WorthSavingNeedsAMoveAndAGameNotOver)
{
    GoGame g(9, 7.5);
    EXPECT_FALSE(GameResumeStore::worthSaving(g, false));
    g.playMove(2, 2);
    EXPECT_TRUE(GameResumeStore::worthSaving(g, false));
    EXPECT_FALSE(GameResumeStore::worthSaving(g, true));
    // Two passes in a row end the game, so isOver() supplies the true that makes the answer no,
    // although a move was played.
    g.pass();
    g.pass();
    EXPECT_FALSE(GameResumeStore::worthSaving(g, g.isOver()));
}

// A save or a clear gives back every game it took off the disk that the new content does not
// hold, with the owner of its file; the same game saved again is no other game, also when its
// file came from a version without identities (the game is then named after its moves).
TEST(GameResumeStore, ASaveGivesBackTheGamesItTookThePlaceOf)
{
    TempProfile profile;
    // Reduces games to id and owner, so that a result can be compared with a literal list, order
    // included.
    const auto ids = [](const std::vector<ResumableGame>& games) {
        std::vector<std::pair<QString, std::optional<qint64>>> out;
        for (const ResumableGame& g : games)
            out.emplace_back(g.gameId, g.ownerId);
        return out;
    };
    using Ids = std::vector<std::pair<QString, std::optional<qint64>>>;
    // Hides the file name constant of the same name for the rest of this test.
    ResumableGame shared = game("(;B[aa])", std::nullopt);
    shared.gameId = "s";
    EXPECT_TRUE(GameResumeStore::instance().save(shared).empty());
    ResumableGame mine = game("(;B[bb])", 7);
    mine.gameId = "m";
    ResumableGame other = game("(;B[cc])", std::nullopt);
    other.mode = "vsAI";
    other.gameId = "o";
    mine.otherMode = std::make_shared<const ResumableGame>(other);
    EXPECT_EQ(ids(GameResumeStore::instance().save(mine)), (Ids{{"s", std::nullopt}})) << "the shared slot's game";
    mine.sgf = "(;B[bb];W[dd])";
    // The moves differ but the ids m and o match those on disk, so neither game counts as
    // replaced.
    EXPECT_TRUE(GameResumeStore::instance().save(mine).empty()) << "the same games, a move on";
    mine.otherMode.reset();
    // The game was saved without an owner of its own; the 7 comes from the file that held it.
    EXPECT_EQ(ids(GameResumeStore::instance().save(mine)), (Ids{{"o", 7}})) << "the other mode's game";
    EXPECT_EQ(ids(GameResumeStore::instance().clear(7)), (Ids{{"m", 7}}));

    // A file of an earlier version: its game keeps the name its moves give it.
    profile.writeData("resume_game_9.json", R"j({"sgf":"(;B[ee])","ownerId":9})j");
    const std::optional<ResumableGame> old = GameResumeStore::instance().load(9);
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->gameId.isEmpty());
    // A second load gives the same name, so it must follow from the file's content and not be made
    // up on each read.
    EXPECT_EQ(GameResumeStore::instance().load(9)->gameId, old->gameId);
    ResumableGame restored = *old;
    restored.sgf = "(;B[ee];W[ff])";
    // The file still has no id while restored carries the derived one. The store has to derive the
    // same name from the old moves to see that this is the same game.
    EXPECT_TRUE(GameResumeStore::instance().save(restored).empty());
    // The moves have grown, yet the name stays, because the id given to save is kept instead of
    // being derived again.
    EXPECT_EQ(GameResumeStore::instance().load(9)->gameId, old->gameId);
    ResumableGame another = game("(;B[gg])", 9);
    another.gameId = "a";
    EXPECT_EQ(ids(GameResumeStore::instance().save(another)), (Ids{{old->gameId, 9}}));
}
