/*
 * Runs the game history dialog and the share dialog it opens against a loopback backend, with row
 * texts checked first without any window. A test signs in, registers replies for the paths it
 * needs, opens the dialog, and then clicks or types while waiting on the dialog's own state.
 * Replies registered for the same path and method are used in the order they were added, so that
 * order has to follow the requests. The checks look both at what is shown and at which requests
 * reached the backend.
 */
#include "ui/records/confirm_dialog.h"
#include "ui/records/game_history_dialog.h"
#include "ui/records/game_history_tile.h"
#include "ui/records/game_share_dialog.h"

#include "records_test_support.h"

#include "support/keyboard_sweep.h"

#include "settings/app_config.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Requests are counted by exact path, without the query: deleting under this path does not add to
// the count for the list itself, which the reload checks rely on.
const QByteArray kGames = "/api/kavarin/c/games";

// A finished, private 19-line game, as the backend would send it. Keys in extra replace the
// defaults, so passing null gives a field that is there but has no value.
QJsonObject record(qint64 id, QJsonObject extra = {})
{
    QJsonObject object{{"id", id}, {"boardSize", 19}, {"humanColor", "black"}, {"aiRankLabel", "3段"}, {"humanWon", true},
                       {"moveCount", 180}, {"blunderCount", 2}, {"mistakeCount", 5}, {"createdAt", "2026-03-01T20:05:00+08:00"},
                       {"visibility", "private"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object[it.key()] = it.value();
    return object;
}

// One page of the list in the backend's shape. Page numbers count from 0, so the last page of 3
// has number 2. A delay holds the reply back, which lets a test act while the request is pending.
LoopbackReply page(std::vector<QJsonObject> records, int totalPages, int pageNumber, milliseconds delay = milliseconds{0})
{
    QJsonArray content;
    for (const QJsonObject& r : records)
        content.append(r);
    LoopbackReply reply = LoopbackReply::ok(
        QJsonDocument(QJsonObject{{"content", content}, {"totalPages", totalPages}, {"pageNumber", pageNumber}}).toJson(QJsonDocument::Compact));
    reply.delay = delay;
    return reply;
}

// Goes through fromJson rather than filling the struct, so the row texts are checked together with
// how nulls and absent fields are read.
GameRecordSummary summary(QJsonObject extra)
{
    return GameRecordSummary::fromJson(record(1, std::move(extra)));
}

using Item = GameHistoryTileTexts::Item;

TEST(GameHistoryTileTexts, WhatARowShows)
{
    const QColor grey(0xFF8A8F8A), blunder(0xFFD84315), mistake(0xFFE09112);
    // The mistake count includes the blunders, and the row shows the rest: 5 mistakes with 2
    // blunders among them read as 2 and 3.
    const auto full = gameHistoryTileTexts(summary({}));
    EXPECT_FALSE(full.whiteStone);
    EXPECT_EQ(full.title, QStringLiteral("19 路"));
    EXPECT_EQ(full.opponent, QStringLiteral("vs 3段"));
    EXPECT_EQ(full.result, QStringLiteral("胜"));
    EXPECT_EQ(full.resultColor, QColor(0xFF1B6E4F));
    // The time as the record gives it, with no change of zone.
    EXPECT_EQ(full.subtitle, (std::vector<Item>{{"2026-03-01 20:05", grey}, {"180 手", grey}, {"恶手 2", blunder}, {"失误 3", mistake}}));
    EXPECT_FALSE(full.sharedLink);
    EXPECT_EQ(full.shareTooltip, QStringLiteral("分享"));

    struct Case {
        QJsonObject extra;
        std::vector<Item> counts;  // after the time and the moves
    };
    // The difference is held to 0 … 999: 2 − 5 shows 0, and 1205 − 5 = 1200 shows 999. A zero is
    // grey whichever count it is. Without a mistake count the blunders stand alone; without a
    // blunder count neither is shown, as there is nothing to subtract.
    const std::vector<Case> cases = {
        {{{"mistakeCount", 2}, {"blunderCount", 5}}, {{"恶手 5", blunder}, {"失误 0", grey}}},
        {{{"mistakeCount", 1205}, {"blunderCount", 5}}, {{"恶手 5", blunder}, {"失误 999", mistake}}},
        {{{"mistakeCount", 0}, {"blunderCount", 0}}, {{"恶手 0", grey}, {"失误 0", grey}}},
        {{{"mistakeCount", QJsonValue::Null}, {"blunderCount", 3}}, {{"恶手 3", blunder}}},
        {{{"mistakeCount", 4}, {"blunderCount", QJsonValue::Null}}, {}},
    };
    for (const Case& c : cases) {
        const auto texts = gameHistoryTileTexts(summary(c.extra));
        // Skipping two items is valid because no case overrides createdAt or moveCount, so the
        // time and the moves are there in each.
        std::vector<Item> counts(texts.subtitle.begin() + 2, texts.subtitle.end());
        EXPECT_EQ(counts, c.counts) << QJsonDocument(c.extra).toJson().toStdString();
    }

    // With most fields absent the time still takes its place as an empty text, while the moves and
    // both counts drop out.
    const auto bare = gameHistoryTileTexts(GameRecordSummary::fromJson(
        QJsonObject{{"id", 3}, {"boardSize", 9}, {"humanColor", "white"}, {"humanWon", false}, {"visibility", "public"}}));
    EXPECT_TRUE(bare.whiteStone);
    EXPECT_EQ(bare.title, QStringLiteral("9 路"));
    EXPECT_EQ(bare.opponent, std::nullopt);
    EXPECT_EQ(bare.result, QStringLiteral("负"));
    EXPECT_EQ(bare.subtitle, (std::vector<Item>{{"", grey}}));
    EXPECT_TRUE(bare.sharedLink);
    EXPECT_EQ(bare.shareTooltip, QStringLiteral("已公开"));
    EXPECT_EQ(gameHistoryTileTexts(summary({{"visibility", "link"}})).shareTooltip, QStringLiteral("已生成分享链接"));
    // Null is not a loss: an unknown result shows nothing, where false shows 负.
    EXPECT_EQ(gameHistoryTileTexts(summary({{"humanWon", QJsonValue::Null}})).result, std::nullopt);
}

class GameHistoryTest : public RecordsDialogTest {
protected:
    // Keeps the pending answer and collects the ids reported as deleted. EXPECT is used because
    // gtest's ASSERT cannot stand in a function that returns a value, so a missing dialog does not
    // stop the caller here.
    GameHistoryDialog* openHistory()
    {
        answer = await(showGameHistoryDialog(nullptr, [this](qint64 id) { deleted.push_back(id); }));
        auto* dialog = topDialog<GameHistoryDialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    // Becomes true when the first page has been dealt with, failed or not; a test still has to
    // check which of the two it got.
    bool loaded(GameHistoryDialog* dialog)
    {
        return QTest::qWaitFor([&] { return !dialog->isLoading(); }, 30000);
    }
    // Looked up afresh at each call, since rows come and go. The tests use the index as the row
    // number, in the same order as ids.
    static std::vector<GameHistoryTile*> tiles(QWidget* dialog) 
    {
        const QList<GameHistoryTile*> found = dialog->findChildren<GameHistoryTile*>();
        return {found.begin(), found.end()};
    }
    static std::vector<qint64> ids(GameHistoryDialog* dialog)
    {
        std::vector<qint64> out;
        for (const GameRecordSummary& r : dialog->records())
            out.push_back(r.id);
        return out;
    }
    QPushButton* more(QWidget* dialog) { return child<QPushButton>(dialog, "historyMore"); }

    // Two layers: the outer optional is empty while the dialog has not answered, the inner one is
    // empty when it closed without a game being picked.
    std::shared_ptr<std::optional<std::optional<GameHistoryPick>>> answer;
    std::vector<qint64> deleted;
};

TEST_F(GameHistoryTest, SignedOutCancelledSignInGivesNothing)
{
    answer = await(showGameHistoryDialog());
    LoginDialog* login = loginOver(root);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(loginHint(login), QStringLiteral("登录后即可查看云端对局历史"));
    login->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 30000));
    // The first star is the shared pointer, the second the outer optional; what is left says that
    // no game was picked.
    EXPECT_EQ(**answer, std::nullopt);
    EXPECT_TRUE(openDialogs(root).empty());
    EXPECT_EQ(sentTo(kGames), 0u);
}

TEST_F(GameHistoryTest, AnEmptyAccountSaysSo)
{
    signInAndReset();
    // One page in all and nothing in it: the hint takes the list's place, and there is no further
    // page to offer.
    backend.on("GET", kGames, page({}, 1, 0));
    GameHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(loaded(dialog));
    EXPECT_TRUE(child<QLabel>(dialog, "historyEmpty")->isVisible());
    EXPECT_EQ(child<QLabel>(dialog, "historyEmpty")->text(), QStringLiteral("还没有云端对局。\n登录后下完一局会自动保存到这里。"));
    EXPECT_FALSE(more(dialog)->isVisible());
    shoot(QStringLiteral("history-empty"));
}

TEST_F(GameHistoryTest, LoadMoreFollowsThePagesToTheLast)
{
    signInAndReset();
    // Three pages for three requests. The records also vary in colour, result, board size and a
    // very long rank label, so the picture taken at the end shows rows of different shapes.
    backend.on("GET", kGames, page({record(1), record(2, {{"humanColor", "white"}, {"humanWon", false}, {"visibility", "link"}})}, 3, 0));
    backend.on("GET", kGames, page({record(3, {{"boardSize", 13}, {"aiRankLabel", "业余 5 段（人类风格）非常长的名字"}})}, 3, 1));
    backend.on("GET", kGames, page({record(4, {{"blunderCount", 0}, {"mistakeCount", 0}})}, 3, 2));
    // Requests made before the dialog opened are left out of the count below.
    const std::size_t before = sentTo(kGames);
    GameHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(loaded(dialog));
    EXPECT_EQ(ids(dialog), (std::vector<qint64>{1, 2}));
    EXPECT_EQ(tiles(dialog).size(), 2u);
    ASSERT_TRUE(more(dialog)->isVisible());
    EXPECT_EQ(more(dialog)->text(), QStringLiteral("加载更多"));
    QTest::mouseClick(more(dialog), Qt::LeftButton);
    // The label changes within the click itself, before any reply can have come, so it is checked
    // without waiting.
    EXPECT_EQ(more(dialog)->text(), QStringLiteral("加载中…"));
    // A second press while the page is on its way asks for nothing more.
    QTest::mouseClick(more(dialog), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoadingMore(); }, 30000));
    EXPECT_EQ(ids(dialog), (std::vector<qint64>{1, 2, 3}));
    QTest::mouseClick(more(dialog), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoadingMore(); }, 30000));
    EXPECT_EQ(ids(dialog), (std::vector<qint64>{1, 2, 3, 4}));
    // Page 2 was the last of 3, so the button goes.
    EXPECT_FALSE(more(dialog)->isVisible());
    shoot(QStringLiteral("history-list"));

    const auto sent = backend.requestsTo(kGames);
    // Three requests for four presses and openings together: the press made while loading sent
    // none. They carry page numbers 0, 1 and 2.
    ASSERT_EQ(sent.size() - before, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(queryItem(sent[before + i], "pageNumber"), QString::number(i));
        EXPECT_EQ(queryItem(sent[before + i], "pageSize"), QStringLiteral("20"));
    }
}

TEST_F(GameHistoryTest, AFailedFirstPageCanBeRetried)
{
    signInAndReset();
    // The HTTP status is 200 and the failure is in the body's own status field; the dialog must
    // read that one and show the message that came with it.
    backend.on("GET", kGames, LoopbackReply::json(200, R"({"status":500,"message":"服务器忙"})"));
    backend.on("GET", kGames, page({record(1)}, 1, 0));
    GameHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(loaded(dialog));
    EXPECT_EQ(child<QLabel>(dialog, "historyError")->text(), QStringLiteral("服务器忙"));
    expectCopyable(child<QLabel>(dialog, "historyError"));
    shoot(QStringLiteral("history-error"));
    click(dialog, "historyRetry");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->records().size() == 1; }, 30000));
    EXPECT_EQ(tiles(dialog).size(), 1u);
}

TEST_F(GameHistoryTest, AnExpiredSignInOnTheFirstPageHandsOverToSignIn)
{
    signInAndReset();
    // A real 401, unlike the failure inside a 200 reply: the history does not offer a retry but
    // closes with no pick, and the sign-in dialog comes up in its stead.
    backend.on("GET", kGames, LoopbackReply::json(401, R"({"message":"未登录"})"));
    openHistory();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 30000));
    EXPECT_EQ(**answer, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loginOver(root) != nullptr; }, 30000));
    EXPECT_EQ(loginHint(loginOver(root)), QStringLiteral("登录后即可查看云端对局历史"));
    EXPECT_EQ(topDialog<GameHistoryDialog>(), nullptr);
}

TEST_F(GameHistoryTest, OpeningGivesTheRecordOrSaysWhyNot)
{
    signInAndReset();
    backend.on("GET", kGames, page({record(7, {{"humanColor", "white"}}), record(8, {{"humanColor", QJsonValue::Null}})}, 1, 0));
    backend.on("GET", kGames + "/8", LoopbackReply::ok(R"({"sgf":""})"));
    // The raw string needs its own delimiter, as the record's closing bracket and quote would
    // otherwise end it.
    backend.on("GET", kGames + "/7", LoopbackReply::ok(R"x({"sgf":"(;GM[1]SZ[19];B[pd])"})x"));
    GameHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(loaded(dialog));
    ASSERT_EQ(tiles(dialog).size(), 2u);

    // Row 1 is record 8, whose reply has an empty sgf. That counts as a failure even though the
    // request went well, and the dialog stays open for another choice.
    QTest::mouseClick(tiles(dialog)[1], Qt::LeftButton);
    EXPECT_TRUE(dialog->isOpening());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isOpening(); }, 30000));
    EXPECT_EQ(toastText(), QStringLiteral("打开失败：这局棋谱数据缺失"));
    EXPECT_TRUE(dialog->isOpen());

    QTest::mouseClick(tiles(dialog)[0], Qt::LeftButton);
    // Rows do not take a second tap while a record is being fetched.
    QTest::mouseClick(tiles(dialog)[1], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 30000));
    ASSERT_TRUE(answer->value().has_value());
    const GameHistoryPick pick = *answer->value();
    EXPECT_EQ(pick.sgf, QStringLiteral("(;GM[1]SZ[19];B[pd])"));
    // The reply holds nothing but the sgf, so the id and the colour must come from the row that
    // was clicked.
    EXPECT_EQ(pick.id, 7);
    EXPECT_EQ(pick.humanColor, QStringLiteral("white"));
    // Still the one request from the failed opening: the click made while record 7 was loading
    // sent nothing.
    EXPECT_EQ(backend.requestsTo(kGames + "/8").size(), 1u);
}

// The keyboard reaches every row (and its share and delete buttons); Enter or Space on the
// focused row opens its game, and does not close the dialog as Enter elsewhere does.
TEST_F(GameHistoryTest, TheKeyboardReachesAndOpensARecord)
{
    signInAndReset();
    backend.on("GET", kGames, page({record(7), record(8)}, 1, 0));
    backend.on("GET", kGames + "/8", LoopbackReply::ok(R"x({"sgf":"(;GM[1]SZ[19];B[dd])"})x"));
    GameHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(loaded(dialog));
    drainEvents();
    const std::vector<GameHistoryTile*> rows = tiles(dialog);
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<QWidget*> round = sweep(dialog);
    for (GameHistoryTile* row : rows) {
        const auto at = std::find(round.begin(), round.end(), row);
        ASSERT_NE(at, round.end());
        EXPECT_EQ(*(at + 1), child<QWidget>(row, "tileShare")) << "the row, then its buttons";
    }
    // Tab is pressed until the second row has the focus. The loop comes to an end because the
    // round above has just been checked to contain both rows.
    for (QWidget* w = QApplication::focusWidget(); w != rows[1]; w = QApplication::focusWidget())
        pressOnFocus(dialog, Qt::Key_Tab);
    EXPECT_NE(focusRingOf(rows[1]), nullptr);
    pressOnFocus(dialog, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 30000));
    ASSERT_TRUE(answer->value().has_value()) << "Enter opened the focused record, not the close";
    EXPECT_EQ(answer->value()->id, 8);
}

TEST_F(GameHistoryTest, DeletionAsksFirstAndRemovesTheRowWithoutReloading)
{
    signInAndReset();
    backend.on("GET", kGames, page({record(1), record(2), record(3)}, 1, 0));
    backend.on("DELETE", kGames + "/2", LoopbackReply::ok());
    backend.on("DELETE", kGames + "/3", LoopbackReply::json(200, R"({"status":500,"message":"删不了"})"));
    // Two replies for record 3, one for each of the two tries below: first a refusal with a
    // message, then an expired sign-in.
    backend.on("DELETE", kGames + "/3", LoopbackReply::json(401, R"({"message":"过期"})"));
    GameHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(loaded(dialog));
    const std::size_t lists = sentTo(kGames);

    // Opens the confirmation from a row's delete button and answers it. A failed ASSERT in here
    // leaves just the lambda, not the test around it.
    const auto confirmDelete = [&](std::size_t row, bool yes) {
        click(tiles(dialog)[row], "tileDelete");
        auto* confirm = topDialog<ConfirmDialog>();
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(child<QLabel>(confirm, "dialogTitle")->text(), QStringLiteral("删除这局？"));
        EXPECT_EQ(child<QLabel>(confirm, "confirmText")->text(), QStringLiteral("删除后云端不再保留这局棋谱。"));
        if (deleted.empty())
            shoot(QStringLiteral("history-confirm"));
        click(confirm, yes ? "confirmAccept" : "confirmCancel");
    };
    confirmDelete(1, false);
    // Gives a request sent by mistake the time to arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(sentTo(kGames + "/2"), 0u);

    confirmDelete(1, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deleted.empty(); }, 30000));
    // The callback runs once the backend has agreed, with the id of the deleted record; the row is
    // gone by then.
    EXPECT_EQ(deleted, (std::vector<qint64>{2}));
    EXPECT_EQ(ids(dialog), (std::vector<qint64>{1, 3}));
    EXPECT_EQ(tiles(dialog).size(), 2u);
    EXPECT_EQ(toastText(), QStringLiteral("已删除"));

    // Row 1 is now record 3, since record 2 has left the list.
    confirmDelete(1, true);
    // Waits for this very text, as the toast of the deletion before may still be up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("删除失败：删不了"); }, 30000));
    confirmDelete(1, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loginOver(root) != nullptr; }, 30000));
    EXPECT_EQ(loginHint(loginOver(root)), QStringLiteral("登录已过期，重新登录后即可管理云端棋谱"));
    // Here an expired sign-in leaves the history open beneath the sign-in dialog, unlike a 401 on
    // the first page. The row stays, and neither failure was reported as a deletion.
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_EQ(ids(dialog), (std::vector<qint64>{1, 3}));
    EXPECT_EQ(deleted, (std::vector<qint64>{2}));
    // The list was never fetched again: the one row was taken out in place.
    EXPECT_EQ(sentTo(kGames), lists);
}

// Adds what sharing needs to the history fixture: the dialog is reached through a row's share
// button, as a user would.
class GameShareTest : public GameHistoryTest {
protected:
    GameShareDialog* openShare(GameHistoryDialog* dialog, std::size_t row)
    {
        click(tiles(dialog)[row], "tileShare");
        auto* share = topDialog<GameShareDialog>();
        EXPECT_NE(share, nullptr);
        return share;
    }
    // Sets the address that share links start with. The written config holds just these two keys,
    // so the backend's origin must be among them for requests to go on reaching the loopback. The
    // config is then dropped and loaded again, which both callers do before signing in.
    void useSite(const QString& site)
    {
        profile.writeData(QStringLiteral("config.json"),
                          QJsonDocument(QJsonObject{{"backend_url", backend.origin()}, {"site_url", site}}).toJson());
        AppConfig::resetForTesting();
        AppConfig::load();
    }
    // The value is put into the JSON as it is, so it must not contain a quote or a backslash.
    static LoopbackReply token(const char* value)
    {
        return LoopbackReply::ok(QByteArray(R"({"shareToken":")") + value + "\"}");
    }
};

TEST_F(GameShareTest, SwitchOnShowsTheLinkAndDoneReloadsTheList)
{
    useSite(QStringLiteral("https://site.example"));
    signInAndReset();
    backend.on("GET", kGames, page({record(5, {{"note", " 旧备注 "}})}, 1, 0));
    backend.on("POST", kGames + "/5/visibility", token("T9"));
    GameHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(loaded(dialog));
    GameShareDialog* share = openShare(dialog, 0);
    EXPECT_FALSE(share->isShared());
    EXPECT_FALSE(child<QPlainTextEdit>(share, "shareNote")->isEnabled());
    EXPECT_FALSE(child<QWidget>(share, "shareLink")->isVisible());
    EXPECT_EQ(child<QLabel>(share, "shareSwitchNote")->text(), QStringLiteral("仅自己可见。别人拿到链接也打不开"));
    shoot(QStringLiteral("share-private"));
    EXPECT_TRUE(textsFit(share));

    click(share, "shareSwitch");
    // Busy from the click on, so the wait after it cannot pass before the request has been made.
    EXPECT_TRUE(share->isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !share->isBusy(); }, 30000));
    const auto sent = backend.requestsTo(kGames + "/5/visibility");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(queryItem(sent[0], "visibility"), QStringLiteral("link"));
    // The note goes along with the switch, without the spaces it had in the record.
    EXPECT_EQ(queryItem(sent[0], "note"), QStringLiteral("旧备注"));
    EXPECT_TRUE(share->isShared());
    EXPECT_TRUE(child<QPlainTextEdit>(share, "shareNote")->isEnabled());
    EXPECT_EQ(child<QLabel>(share, "shareSwitchNote")->text(), QStringLiteral("拿到链接的人能看这局，不需要登录"));
    // The token comes from the reply to the switch; the record in the list had none. Site, "/g/"
    // and token make up the link.
    EXPECT_EQ(child<QLabel>(share, "shareLink")->text(), QStringLiteral("https://site.example/g/T9"));
    drainEvents();  // the link box has just been laid out
    click(share, "shareCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://site.example/g/T9"));
    EXPECT_EQ(toastText(), QStringLiteral("链接已复制"));
    shoot(QStringLiteral("share-shared"));
    EXPECT_TRUE(textsFit(share)) << "the hint under the link wraps";

    const std::size_t lists = sentTo(kGames);
    // Sharing has changed, so closing makes the history fetch its list again, from page 0 as
    // checked below.
    click(share, "shareDone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(kGames) == lists + 1; }, 30000));
    ASSERT_TRUE(loaded(dialog));
    // Nothing more went: the note had not changed since the switch sent it.
    EXPECT_EQ(backend.requestsTo(kGames + "/5/visibility").size(), 1u);
    EXPECT_EQ(queryItem(backend.requestsTo(kGames).back(), "pageNumber"), QStringLiteral("0"));
}

TEST_F(GameShareTest, ALongLinkAndItsHintWrapInANarrowWindow)
{
    useSite(QStringLiteral("https://site.example"));
    signInAndReset();
    // Forty letters without a break make a link of 63 characters (20 for the site, 3 for "/g/"),
    // which has no space to wrap at.
    const QByteArray longToken(40, 'k');
    // Already shared and with its token, so the link is there at once and no request to the
    // visibility path is needed.
    backend.on("GET", kGames, page({record(5, {{"visibility", "link"}, {"shareToken", QString::fromLatin1(longToken)}})}, 1, 0));
    // The window is narrowed before the dialogs open, so they are laid out for this width from the
    // start.
    root->resize(400, 720);
    GameHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(loaded(dialog));
    GameShareDialog* share = openShare(dialog, 0);
    QTest::qWait(50);
    shoot(QStringLiteral("share-narrow"));
    EXPECT_TRUE(textsFit(share));
}

TEST_F(GameShareTest, EveryCloseReportsAChangeAndSendsAnEditedNote)
{
    signInAndReset();
    backend.on("GET", kGames,
               page({record(5, {{"visibility", "link"}, {"shareToken", "OLD"}, {"note", "甲"}}),
                     record(6, {{"visibility", "private"}, {"shareToken", "DEAD"}})},
                    1, 0));
    backend.on("POST", kGames + "/5/visibility", LoopbackReply::json(200, R"({"status":500,"message":"网络不好"})"));
    // The second reply is not used: the count at the end shows that one request was made.
    backend.on("POST", kGames + "/5/visibility", LoopbackReply::ok("{}"));
    backend.on("POST", kGames + "/6/visibility", LoopbackReply::json(200, R"({"status":500,"message":"开不了"})"));
    GameHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(loaded(dialog));

    // A private record's old token is no link to show.
    GameShareDialog* share = openShare(dialog, 1);
    EXPECT_EQ(share->shareUrl(), std::nullopt);
    click(share, "shareSwitch");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("开不了"); }, 30000));
    // A refused switch falls back to private, and as nothing has changed the close below must not
    // reload the list.
    EXPECT_FALSE(share->isShared());
    std::size_t lists = sentTo(kGames);
    QTest::mouseClick(share, Qt::LeftButton, {}, QPoint(5, 5));  // outside the card
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<GameShareDialog>() == nullptr; }, 30000));
    QTest::qWait(50);
    EXPECT_EQ(sentTo(kGames), lists);

    // A note edited on a shared record goes when the dialog closes, sharing kept; a
    // failure says so once in the dialog, and the next close leaves without the note.
    share = openShare(dialog, 0);
    // A shared record's token from the list is enough for the link, with no request.
    EXPECT_EQ(share->shareUrl(), AppConfig::siteUrl() + QStringLiteral("/g/OLD"));
    // 8 + 300 characters are cut to the limit of 200. The short note is then set again for the
    // part about closing.
    child<QPlainTextEdit>(share, "shareNote")->setPlainText(QStringLiteral("  新的备注  ") + QString(300, u'长'));
    EXPECT_EQ(child<QPlainTextEdit>(share, "shareNote")->toPlainText().size(), 200);
    child<QPlainTextEdit>(share, "shareNote")->setPlainText(QStringLiteral("  新的备注  "));
    // The first close sends the edited note and, when that fails, does not close but shows why.
    QTest::mouseClick(share, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(share, "shareNoteError")->isVisible(); }, 30000));
    EXPECT_EQ(child<QLabel>(share, "shareNoteError")->text(),
              QStringLiteral("备注没有保存：网络不好。再关一次就不保存，直接离开。"));
    EXPECT_TRUE(share->isOpen());
    QTest::mouseClick(share, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<GameShareDialog>() == nullptr; }, 30000));
    const auto sent = backend.requestsTo(kGames + "/5/visibility");
    ASSERT_EQ(sent.size(), 1u) << "the next close sends nothing";
    EXPECT_EQ(queryItem(sent[0], "visibility"), QStringLiteral("link"));
    // Trimmed before it was sent, and with visibility still "link", so saving a note does not end
    // the sharing.
    EXPECT_EQ(queryItem(sent[0], "note"), QStringLiteral("新的备注"));
}

TEST_F(GameShareTest, ANoteThatCannotBeSavedNeverHoldsTheDialog)
{
    // The sign-in has expired: every try is refused, and the user signed out.
    signInAndReset();
    backend.on("GET", kGames, page({record(5, {{"visibility", "link"}, {"shareToken", "T"}, {"note", "甲"}})}, 1, 0));
    backend.on("POST", kGames + "/5/visibility", LoopbackReply::json(401, R"({"message":"expired"})"));
    GameHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(loaded(dialog));
    GameShareDialog* share = openShare(dialog, 0);
    child<QPlainTextEdit>(share, "shareNote")->setPlainText(QStringLiteral("乙"));
    // Escape is held to the same rule as a press outside the card: the first close tries to save.
    // The Done button below then counts as the second close and leaves.
    QTest::keyClick(share, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QLabel>(share, "shareNoteError")->isVisible(); }, 30000));
    // For a 401 the dialog gives its own sentence about signing in, not the message in the reply.
    EXPECT_EQ(child<QLabel>(share, "shareNoteError")->text(),
              QStringLiteral("备注没有保存：未登录或登录已过期，请先登录。再关一次就不保存，直接离开。"));
    shoot(QStringLiteral("share-note-unsaved"));
    EXPECT_TRUE(textsFit(share));
    click(share, "shareDone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return topDialog<GameShareDialog>() == nullptr; }, 30000));
    EXPECT_EQ(backend.requestsTo(kGames + "/5/visibility").size(), 1u);
}

TEST_F(GameShareTest, AReloadDropsAPageLoadedForTheListBefore)
{
    signInAndReset();
    backend.on("GET", kGames, page({record(1), record(2)}, 2, 0));
    // The second page answers long after the reload has gone out, however slow the machine.
    constexpr milliseconds kSecondPageLate{2500};
    backend.on("GET", kGames, page({record(3)}, 2, 1, kSecondPageLate));
    // Answers the third request, the reload. It overtakes the second page, which is still being
    // held back, and shows record 1 as shared now.
    backend.on("GET", kGames, page({record(1, {{"visibility", "link"}, {"shareToken", "N"}}), record(2)}, 2, 0));
    backend.on("POST", kGames + "/1/visibility", token("N"));
    GameHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(loaded(dialog));
    QTest::mouseClick(more(dialog), Qt::LeftButton);
    // Measured from the press, so the wait near the end can be cut by the time already spent.
    QElapsedTimer sinceMore;
    sinceMore.start();
    ASSERT_TRUE(dialog->isLoadingMore());

    GameShareDialog* share = openShare(dialog, 0);
    click(share, "shareSwitch");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !share->isBusy(); }, 30000));
    // Without this the late page might have arrived before the reload, and the test would no
    // longer cover the overlap.
    ASSERT_TRUE(dialog->isLoadingMore()) << "the second page is still on its way";
    click(share, "shareDone");
    // The first page, the late second page and the reload make three.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(kGames) == 3u; }, 30000)) << "the reload";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoadingMore() && !dialog->isLoading(); }, 30000));
    // Past the second page's answer (the loopback sends it on time unless the machine is
    // starved, and then the test can only miss a fault): it was dropped.
    QTest::qWait(int(std::max<qint64>(0, kSecondPageLate.count() + 500 - sinceMore.elapsed())));
    drainEvents();
    // Record 3 from the late page must not be added to the new list, and the link visibility shows
    // that the reload's own records are in place.
    EXPECT_EQ(ids(dialog), (std::vector<qint64>{1, 2}));
    EXPECT_EQ(dialog->records()[0].visibility, QStringLiteral("link"));
    // The list is back on its first page, so the second can still be loaded.
    EXPECT_TRUE(more(dialog)->isVisible());
}

}  // namespace
