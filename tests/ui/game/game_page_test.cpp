// The game screen over the real controller (the fake KataGo as its engine) and the real
// services (the loopback backend): the resume at start and after an account switch, the
// controller's toasts and end of game, the notice banner's schedule, the arrangements of
// the window and the drawer, and what the page's end leaves behind.
#include "game_page_fixture.h"
#include "ui/game/review_panel.h"

#include "records/game_resume_store.h"
#include "support/run_task.h"
#include "support/test_shots.h"
#include "ui/game/ai_area.h"
#include "ui/coach/chat_panel.h"
#include "ui/widgets/reading_order.h"
#include "ui/game/analysis_progress_panel.h"
#include "ui/game/review_session.h"
#include "ui/game/status_banner.h"
#include "ui/game/whats_new_dialog.h"
#include "ui/widgets/selectable_text.h"
#include "ui/widgets/app_toast.h"
#include "app_globals.h"
#include "appshell/whats_new.h"
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>

#include <QSignalSpy>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Where this suite's screenshots go, to be looked at.
QString screenShot(const QString& name)
{
    return testShotDir(QStringLiteral("game-page")) + u'/' + name + QStringLiteral(".png");
}

}  // namespace

// Adds to the page fixture what these tests steer by hand: the time, the saved games and the
// binding prompt. googletest makes a new object for each test, so nowMs and bindPrompts start
// afresh, while the notice service lives on between tests and is cleared by the fixture's SetUp
// and TearDown.
class GamePageTest : public GamePageFixture {
protected:
    // Only the settle pause is raised, from 30 to 50 ms; aiReplyMs is left out and so keeps its
    // default of 30000.
    GamePageTest() : GamePageFixture({.settleMs = 50}) {}

    // The page with the test's clock and a binding prompt that counts its calls.
    GamePage& makePage(QSize size = {1400, 800})
    {
        // pageOptions() copies sandbox.site into the engine factory at this moment. A test that
        // wants another site has to assign it before makePage(); a later change does not reach a
        // page already made.
        GamePageOptions options = pageOptions();
        // The lambda reads nowMs at each call, so adding to nowMs moves the time of a page that is
        // already open and no test has to sleep through a deadline.
        options.clock = [this] { return nowMs; };
        // Ends at once with false and opens no window, so the page is never held up by a dialog
        // and the test needs only the count.
        options.bindAccountDialog = [this](QWidget*) -> QCoro::Task<bool> {
            ++bindPrompts;
            co_return false;
        };
        // showPage() builds the new page before the assignment destroys the one in `page`. Tests
        // that make several pages therefore close the old one first, or two would be alive
        // together for a moment.
        return showPage(std::move(options), size);
    }

    // An unfinished game in the slot of `owner` (the shared one without).
    void storeUnfinished(const QString& sgf, std::optional<qint64> owner, const QString& mode = "vsAI")
    {
        ResumableGame game;
        game.sgf = sgf;
        game.mode = mode;
        game.ownerId = owner;
        // The slot's name and the ownerId inside the JSON come from the same `owner`, so the two
        // agree. The data must be written before whatever looks for it: before makePage() for the
        // resume at start, before the sign-in for an account switch.
        profile.writeData(GameResumeStore::slotName(owner), game.toJson());
    }

    int toastsSaying(const QString& text) const
    {
        // Compares the whole text, so the free-play and the vsAI resume toasts, which begin alike,
        // are counted apart.
        return int(std::count_if(toasts.begin(), toasts.end(), [&](const Toast& t) { return t.text == text; }));
    }

    // `expected` prompts are waited for; none expected, the refresh's answer is given a
    // few seconds to bring one that should not come.
    int bindPromptsAtStartWith(LoopbackReply me, int expected);

    qint64 nowMs = 1'000'000;
    int bindPrompts = 0;
};

// Runs the same start twice, with a restore that needs no engine and with one that has to wait for
// a move by the AI. Both must end in a single toast, so the moment at which the restore finishes
// may not matter.
TEST_F(GamePageTest, StoredLoginRestoresOnceWithOneToastWhetherTheRestoreWaitsOrNot)
{
    const QString resumed = QStringLiteral("已恢复上次未下完的对局");
    struct Case {
        const char* what;
        QString sgf;
        QString mode;
        QString toast;
    };
    // The first record ends with White's move and is in free play, so nobody has to answer. The
    // second holds one black stone against the AI, so White is to move and the engine is asked.
    const Case cases[] = {
        {"free play: done at once", "(;GM[1]SZ[19];B[dd];W[pp])", "freePlay",
         QStringLiteral("已恢复上次未下完的对局（自由模式，AI 不应手）")},
        {"the AI to move: done after the engine's answer", "(;GM[1]SZ[19];B[dd])", "vsAI", resumed},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        sandbox.fake.setScript("play: delay 300 genmove\n");
        backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"nickname":"小明","phone":"138"})"));
        storeLogin("tok-1", "12");
        // Owner 12 is the user id stored with the login a line above; under another id the game
        // would lie in a slot this account does not look in.
        storeUnfinished(k.sgf, 12, k.mode);
        // SetUp made its service before this login was stored. A new one has to be created now, so
        // that it starts with the login in place.
        AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
        toasts.clear();
        makePage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return toastsSaying(k.toast) == 1; }, 20000));
        // The first toast alone would not show a repeat, so 400 ms more are given for a second
        // one. The check that follows counts every toast, not just those with the expected text.
        settle(400);
        EXPECT_EQ(toasts.size(), 1u);
        // A lower bound that fits both cases: the free-play record has two moves, the other begins
        // with one and gains a second when the AI has answered.
        EXPECT_GE(c().game().moves().size(), 1u);
        EXPECT_EQ(AuthService::instance().userId(), 12);
        page.reset();
        // Runs what the destroyed page left in the event queue, so that none of it falls into the
        // next case, which clears the toasts and counts them anew.
        drainEvents();
    }
}

TEST_F(GamePageTest, SignedOutStartRestoresTheSharedGameAndReportsTheStart)
{
    // Without an owner the game goes into the shared slot, the one a start without a login
    // restores from. Free play keeps the count at the two recorded moves, as no AI reply is added.
    storeUnfinished("(;GM[1]SZ[19];B[dd];W[pp])", std::nullopt, "freePlay");
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.size() == 1; }, 30000));
    EXPECT_EQ(toasts[0].text, QStringLiteral("已恢复上次未下完的对局（自由模式，AI 不应手）"));
    EXPECT_EQ(c().game().moves().size(), 2u);
    EXPECT_TRUE(c().backgroundEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !backend.requestsTo("/api/kavarin/stat/open").empty(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return updateChecks == 1; }, 30000)) << "after the first frame";
}

// Holds back the paints of the object it watches while `holding`.
class PaintHold : public QObject {
public:
    bool holding = true;

protected:
    // Returning true from an event filter stops the event before the watched object sees it. Only
    // paints are held; show, resize and timer events pass, so the page is otherwise fully started
    // while it waits for its first frame.
    bool eventFilter(QObject*, QEvent* event) override { return holding && event->type() == QEvent::Paint; }
};

TEST_F(GamePageTest, TheEnginesStartAndTheUpdateCheckWaitForTheFirstFrame)
{
    // Both start processes and the network: the first frame goes first.
    PaintHold hold;
    // Built by hand instead of with makePage(), because showPage() shows the page at once and the
    // filter has to be in place before show(), or the first paint could slip through.
    auto shown = std::make_unique<GamePage>(pageOptions());
    shown->installEventFilter(&hold);
    shown->resize(1400, 800);
    shown->show();
    drainEvents();
    EXPECT_EQ(updateChecks, 0);
    EXPECT_TRUE(made.expired()) << "no engine is made before the first frame";
    hold.holding = false;
    // The paint that was held is gone, not postponed, so a new one has to be asked for; without
    // this the page might wait for its first frame until something else repaints it.
    shown->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return updateChecks == 1; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !made.expired(); }, 30000)) << "the engine warms up after it";
    // From here the fixture owns the page, and its TearDown closes it and waits for the engine to
    // end. `hold` goes out of scope earlier; Qt takes a destroyed filter off the object it was
    // watching.
    page = std::move(shown);
}

TEST_F(GamePageTest, AccountSwitchResetsOnlyForAnotherUser)
{
    makePage();
    // Lets the start finish with nothing to restore, as user 6's game is stored only after this.
    // Whatever changes on the board later is then the work of the sign-ins.
    settle(200);
    AuthService& auth = AuthService::instance();
    storeUnfinished("(;GM[1]SZ[19];B[dd];W[pp];B[dp];W[pd])", 6, "freePlay");

    // A first sign-in while the board holds a game keeps it.
    runTask(c().setMode(GameMode::freePlay));
    // One move in free play, where the AI does not answer, so the count stays at 1. User 6's
    // stored game has four moves, which makes a kept board and a restored one easy to tell apart.
    runTask(c().humanPlay({3, 3}));
    scriptSignIn("/api/kavarin/c/auth/login", R"({"token":"tok-5","userId":5,"nickname":"甲"})");
    runTask(auth.login("a", "b"));
    settle();
    EXPECT_EQ(c().game().moves().size(), 1u);

    // The cloud id, the half-typed question and the move on the board are three marks of a session
    // in use. The same user's return must leave them all as they are, and another user's sign-in
    // must replace or clear them.
    page->setCloudGameId(77);
    page->chatSession().input()->setPlainText(QStringLiteral("半句问题"));
    auto inputText = [this] { return page->chatSession().input()->toPlainText(); };
    runTask(auth.logout());
    // The sign-in scripted above still answers with user 5, so this is the same account returning
    // after a sign-out, not a switch.
    runTask(auth.login("a", "b"));
    settle();
    EXPECT_EQ(c().game().moves().size(), 1u) << "sign-out and the same user again change nothing";
    EXPECT_EQ(page->cloudGameId(), 77);
    EXPECT_EQ(inputText(), "半句问题");

    bool reviewReset = false;
    QObject::connect(&page->reviewSession(), &ReviewSession::changed, [&] { reviewReset = true; });
    scriptSignIn("/api/kavarin/c/auth/login-code", R"({"token":"tok-6","userId":6,"nickname":"乙"})");
    runTask(auth.loginByCode("c", "123456"));
    ASSERT_EQ(auth.userId(), 6);
    // The restore goes on after the sign-in has returned, so it is waited for. Four moves can only
    // come from user 6's slot: the old board has one and an emptied board none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == 4; }, 30000)) << "B's game restored";
    EXPECT_EQ(page->cloudGameId(), std::nullopt);
    EXPECT_TRUE(reviewReset);
    EXPECT_EQ(inputText(), "") << "the conversation and its input are reset";
    EXPECT_EQ(toastsSaying(QStringLiteral("已恢复上次未下完的对局（自由模式，AI 不应手）")), 1);
}

TEST_F(GamePageTest, RefusalPassAndResultAreToldOnce)
{
    makePage();
    settle(200);
    runTask(c().setMode(GameMode::freePlay));
    runTask(c().tapPoint({3, 3}));
    // The first tap puts a stone on the empty point and the second finds it taken, which gives the
    // refusal this test follows.
    runTask(c().tapPoint({3, 3}));
    ASSERT_TRUE(eventually([&] { return !toasts.empty(); }));
    settle();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, AppToastKind::error);
    const QString refusal = toasts[0].text;
    // The same refusal comes by another way in, humanPlay() instead of tapPoint(). It must not be
    // told again, since no move was played in between.
    runTask(c().humanPlay({3, 3}));
    settle();
    EXPECT_EQ(toastsSaying(refusal), 1) << "the same refusal again";
    runTask(c().tapPoint({4, 4}));  // a played move clears it
    settle();
    runTask(c().tapPoint({4, 4}));
    EXPECT_TRUE(eventually([&] { return toastsSaying(refusal) == 2; })) << "cleared, then refused again";

    // The flag is raised by hand, with no engine passing. The setting changed next gives the page
    // an occasion to look at it; the page then tells the pass and takes the flag down, as the last
    // check of this part shows.
    c().setAiPassedNotice(true);
    c().setConfirmMove(false);  // any notification
    (void)eventually([&] { return !c().aiPassedNotice(); });
    settle();
    EXPECT_EQ(toastsSaying(QStringLiteral("AI 停了一手：如果你也觉得下完了，点「停一手」即可自动数子分胜负；还有棋可下也可以继续落子")), 1);
    EXPECT_FALSE(c().aiPassedNotice());

    // Set up before the first resign(), as a spy records only the signals sent after it was made.
    QSignalSpy results(page.get(), &GamePage::showResultRequested);
    c().resign();
    ASSERT_TRUE(eventually([&] { return results.size() == 1; }));
    // Another notification while the game is still over. A page that asked for the result whenever
    // it saw a finished game would ask a second time here.
    c().setConfirmMove(true);
    settle();
    EXPECT_EQ(results.size(), 1) << "once per end";
    runTask(c().newGame());
    settle();
    c().resign();
    EXPECT_TRUE(eventually([&] { return results.size() == 2; })) << "over, not over, over again";
}

TEST_F(GamePageTest, BannerNoticeShowsOnAFreeLineAndGoesWithTheFirstMoveOfANewGame)
{
    // The default mode is against the AI, and after two moves it is Black's turn. The AI has
    // nothing to think about, so the banner's line is free for the notice.
    storeUnfinished("(;GM[1]SZ[19];B[dd];W[pp])", std::nullopt);
    LoopbackReply notices = LoopbackReply::ok(R"({"rows":[{"id":41,"title":"新版本上线","showInBanner":true}]})");
    notices.delay = milliseconds(300);  // after the resume
    backend.on("GET", "/api/kavarin/c/notices", notices);
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return NoticeService::instance().bannerNotice().value().has_value(); }, 30000));
    EXPECT_EQ(c().game().moves().size(), 2u);
    settle();
    EXPECT_EQ(page->banner()->state().row, 10);
    EXPECT_EQ(page->banner()->state().text, QStringLiteral("新版本上线"));

    // The count of moves falls from 2 to 0 here. A rule that dropped the notice on any change of
    // the count would fail; only a move played in the new game may remove it.
    runTask(c().newGame());
    settle();
    EXPECT_TRUE(NoticeService::instance().bannerNotice().value()) << "fewer moves keep it";
    sandbox.fake.setScript("play: delay 100 genmove\n");
    runTask(c().humanPlay({15, 15}));
    settle();
    EXPECT_FALSE(NoticeService::instance().bannerNotice().value()) << "the first move of the new game";
    EXPECT_NE(page->banner()->state().row, 10);
}

TEST_F(GamePageTest, BannerNoticeOnABusyLineIsDroppedAfterItsDeadline)
{
    // One wait on each side of the 120,000 ms limit: after 1,000 ms the held notice still appears
    // once the line is free, after 121,000 ms it has been dropped.
    for (const qint64 wait : {1'000, 121'000}) {
        SCOPED_TRACE(wait);
        LoopbackReply notices = LoopbackReply::ok(R"({"rows":[{"id":42,"title":"活动","showInBanner":true}]})");
        notices.delay = milliseconds(300);
        backend.on("GET", "/api/kavarin/c/notices", notices);
        // The backend keeps the requests of the earlier round. Waiting for more than this number
        // makes the second round wait for its own request instead of being satisfied by the first
        // one's.
        const std::size_t asked = backend.requestsTo("/api/kavarin/c/notices").size();
        NoticeService::instance().unreadNotices().publish({});  // the reply below fills it again
        makePage();
        // Has to come before the reply, which is delayed by 300 ms, so that the notice finds the
        // line already taken.
        runTask(c().setMode(GameMode::freePlay));  // free play: the banner's line is taken
        ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requestsTo("/api/kavarin/c/notices").size() > asked; }, 30000));
        ASSERT_TRUE(eventually([&] { return !NoticeService::instance().unreadNotices().value().empty(); }))
            << "the reply has come";
        settle();
        EXPECT_FALSE(NoticeService::instance().bannerNotice().value()) << "not on a busy line";
        // The time moves only after the notice has arrived and been held back, so the whole step
        // counts towards its deadline. Going back to play against the AI then frees the line and
        // makes the page decide.
        nowMs += wait;
        runTask(c().setMode(GameMode::vsAI));
        settle();
        EXPECT_EQ(NoticeService::instance().bannerNotice().value().has_value(), wait < 120'000);
        page.reset();
        // The service outlives the page, and in the first round its notice is showing by now. Left
        // there, it would make the second round's check for a busy line fail.
        NoticeService::instance().dismissBanner();
        drainEvents();
    }
}

TEST_F(GamePageTest, ClosingThePageEndsTheEngineAndTheMusic)
{
    sandbox.fake.setScript("play: delay 50 genmove\n");
    makePage();
    runTask(c().humanPlay({3, 3}));
    // The move made sure of an engine. Without this check the wait below could pass simply because
    // none had ever been made.
    ASSERT_FALSE(made.expired());
    page.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return made.expired(); }, 30000)) << "no KataGo left";
    drainEvents();
    // The messenger belongs to the fixture and outlives the page, so calls made while the page was
    // being destroyed can still be read here.
    const std::vector<QString> methods = messenger.methods();
    EXPECT_NE(std::find(methods.begin(), methods.end(), QStringLiteral("stopBgm")), methods.end());
}

TEST_F(GamePageTest, ArrangementsFollowTheWindow)
{
    GamePage& p = makePage({1400, 800});
    QWidget* main = p.findChild<QWidget*>(QStringLiteral("gameMain"));
    ASSERT_TRUE(main);
    settle(300);
    ASSERT_EQ(p.arrangement(), Arrangement::wide);
    // The expected sizes come from the layout functions, fed with the main area's own size instead
    // of the window's 1400 by 800. The test thus checks that the page applies the layout with the
    // right input and rounding, not the formula itself.
    const WideLayout w = wideLayout(main->width(), main->height(), {});
    EXPECT_EQ(p.leftBox()->width(), 240);
    EXPECT_EQ(p.rightBox()->width(), int(std::lround(w.right)));
    EXPECT_EQ(p.boardColumn()->height(), int(std::floor(w.board))) << "the board's square";
    EXPECT_GE(p.boardColumn()->width(), p.boardColumn()->height());
    EXPECT_TRUE(p.aiArea()->isVisible());
    EXPECT_EQ(p.aiArea()->currentContent()->objectName(), QStringLiteral("chatPanelSlot"));
    EXPECT_TRUE(p.banner()->isVisible());
    p.grab().save(QStringLiteral("/tmp/game_page_wide.png"));

    p.setRightCollapsed(true);
    // The width is animated and needs a wait. The collapsed flag changes at once, which is why the
    // unfold click further down is checked directly.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.rightBox()->width() == 44; }, 30000)) << "after its animation";
    EXPECT_TRUE(p.rightRail()->isVisible());
    QTest::mouseClick(p.rightRail()->findChild<QToolButton*>(QStringLiteral("aiUnfold")), Qt::LeftButton);
    EXPECT_FALSE(p.rightCollapsed());

    p.resize(800, 1000);
    settle(300);
    ASSERT_EQ(p.arrangement(), Arrangement::narrow);
    const NarrowLayout n = narrowLayout(main->width(), main->height());
    EXPECT_DOUBLE_EQ(p.aiMaxRatio(), n.maxRatio);
    EXPECT_EQ(p.boardColumn()->size(), QSize(int(n.boardBox), int(n.boardBox)));
    EXPECT_EQ(p.drawer()->height(), 182) << "resting";
    EXPECT_EQ(p.aiArea()->parentWidget(), p.drawer()) << "the one AI area moved into the drawer";
    EXPECT_FALSE(p.veil()->isVisible());
    p.grab().save(QStringLiteral("/tmp/game_page_narrow.png"));

    p.drawerHandleTapped();
    const double open = drawer::defaultOpenRatio(n.maxRatio, main->height());
    EXPECT_DOUBLE_EQ(p.aiOpenRatio(), open);
    // The open height is the resting 182 px plus the rise, rounded only after the sum. Rounding
    // the rise in another way could leave the wait below one pixel off for ever, since it asks for
    // equality.
    const int openHeight = int(std::lround(182 + drawerRise(main->height(), open, n.maxRise)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.drawer()->height() == openHeight; }, 30000)) << p.drawer()->height();
    EXPECT_TRUE(p.veil()->isVisible());
    EXPECT_TRUE(p.tapCatcher()->isVisible());
    EXPECT_TRUE(p.aiArea()->closeButton()->isVisible());
    p.grab().save(QStringLiteral("/tmp/game_page_narrow_open.png"));
    QTest::mouseClick(p.tapCatcher(), Qt::LeftButton);
    // The ratio is the target and drops to 0 with the click, while the height follows through the
    // animation. Hence a plain check here and a wait for 182 px below.
    EXPECT_EQ(p.aiOpenRatio(), 0) << "a tap beside the drawer closes it";
    EXPECT_FALSE(p.tapCatcher()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.drawer()->height() == 182; }, 30000));

    // A drag up by 300 px, let go slowly: the nearest stop.
    QWidget* drawer = reinterpret_cast<QWidget*>(p.drawer());
    const QPoint grip(drawer->width() / 2, 7);
    QTest::mousePress(drawer, Qt::LeftButton, {}, grip);
    for (int dy = 10; dy <= 300; dy += 10)
        QTest::mouseMove(drawer, grip - QPoint(0, dy));
    // The pause before the release lets the speed of the drag die away. Released at once, the drag
    // could count as a flick, and the stop would then not depend on the position alone.
    QTest::qWait(200);
    QTest::mouseRelease(drawer, Qt::LeftButton, {}, grip - QPoint(0, 300));
    // In a page 1000 px high the drag adds 300 / 1000 = 0.3, so releaseRatio() gets 0.6 together
    // with a speed of 0 and picks the stop.
    EXPECT_DOUBLE_EQ(p.aiOpenRatio(), drawer::releaseRatio(0.3 + 300.0 / p.height(), 0, n.maxRatio));

    // Study mode in a narrow window: the board over the study panel, no drawer.
    runTask(c().enterStudy());
    settle(300);
    EXPECT_FALSE(p.drawer()->isVisible());
    EXPECT_EQ(p.aiArea()->currentContent()->objectName(), QStringLiteral("studyPanelSlot"));
    // The smaller of the two limits decides. With a main area of 800 by 950, for instance, it is
    // min(792, 650) = 650, so the height is what bounds the board and 300 px stay for the panel.
    EXPECT_EQ(p.boardColumn()->height(), std::min(main->width() - 8, main->height() - 300));
    p.grab().save(QStringLiteral("/tmp/game_page_study_narrow.png"));
    c().cancelSetup();
    runTask(c().setMode(GameMode::vsAI));
    settle(300);
    EXPECT_TRUE(p.drawer()->isVisible());

    p.resize(1400, 800);
    settle(300);
    // There is one AI area, moved between the two parents. Code that keeps a pointer to it may go
    // on using it after a resize, but must not assume which box holds it.
    EXPECT_EQ(p.aiArea()->parentWidget(), p.rightBox()) << "and back into the right column";

    p.setFocusMode(true);
    settle(100);
    EXPECT_EQ(p.arrangement(), Arrangement::focus);
    EXPECT_FALSE(p.banner()->isVisible());
    EXPECT_EQ(p.focusPill()->text(), QStringLiteral("轮到黑棋 · 第 1 手"));
    EXPECT_EQ(p.focusExit()->toolTip(), QStringLiteral("退出专注模式（Esc）"));
    p.grab().save(QStringLiteral("/tmp/game_page_focus.png"));
    p.activateWindow();
    p.setFocus();
    QTest::keyClick(&p, Qt::Key_Escape);
    EXPECT_FALSE(p.focusMode()) << "Esc leaves focus mode";
    QTest::keyClick(&p, Qt::Key_Escape);
    EXPECT_FALSE(p.focusMode()) << "and does nothing outside it";
}

TEST_F(GamePageTest, AiAreaShowsTheProgressWhileTheGameIsAnalysedAndTheSlotsOtherwise)
{
    EXPECT_EQ(aiContentFor(true, false, false, false), AiContent::study);
    EXPECT_EQ(aiContentFor(true, false, false, true), AiContent::chat) << "no study panel in the drawer";
    // The first three flags are all set here, and review wins over both the study panel and the
    // progress.
    EXPECT_EQ(aiContentFor(true, true, true, false), AiContent::review);
    EXPECT_EQ(aiContentFor(false, false, true, false), AiContent::progress);
    // 42.6 percent must be rounded to 43; cutting off the fraction would give 42.
    EXPECT_EQ(AnalysisProgressPanel::progressLine(0.426), QStringLiteral("正在逐手分析对局 43%"));

    GamePage& p = makePage();
    auto* chat = new QWidget;
    chat->setObjectName(QStringLiteral("someChatPanel"));
    p.setSlotWidget(GameSlot::chatPanel, chat);
    EXPECT_EQ(p.slotWidget(GameSlot::chatPanel), chat);
    QWidget* review = p.slotWidget(GameSlot::reviewPanel);
    ASSERT_NE(qobject_cast<ReviewPanel*>(review), nullptr);
    settle();
    EXPECT_TRUE(chat->isVisible());
    EXPECT_FALSE(review->isVisible()) << "shown only in review";
}

TEST_F(GamePageTest, WhatsNewShowsOnceAfterAnUpdate)
{
    // A stored identity marks an existing installation. Together with the older last-seen version
    // it makes this start an update, while the next test has neither and counts as a fresh
    // install.
    profile.writeData("device_id", "0b6f1c2e-1111-4a4a-8b8b-123456789abc");
    profile.writeData("last_seen_version", "1.2.1");
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openDialogs(page.get()).empty(); }, 30000));
    auto* dialog = qobject_cast<WhatsNewDialog*>(openDialogs(page.get()).front());
    ASSERT_TRUE(dialog);
    const auto& table = WhatsNew::notesTable();
    // The version is written out here, in the title and in the last-seen checks of this test and
    // the next. When the application's version moves on, all of these have to follow.
    const auto current = std::find_if(table.begin(), table.end(), [](const auto& entry) { return entry.first == "1.2.2"; });
    ASSERT_NE(current, table.end());
    EXPECT_EQ(dialog->notes(), current->second) << "in order";
    const QList<QLabel*> rows = dialog->findChildren<QLabel*>(QStringLiteral("whatsNewNote"));
    ASSERT_EQ(rows.size(), current->second.size());
    EXPECT_EQ(rows.front()->text(), current->second.front());
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("whatsNewTitle"))->text(), QStringLiteral("已更新到 1.2.2"));
    settle(100);
    page->grab().save(QStringLiteral("/tmp/whats_new.png"));
    EXPECT_FALSE(dialog->noteList()->verticalScrollBar()->isVisible()) << "four notes fit";
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("whatsNewOk")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return openDialogs(page.get()).empty(); }, 30000));
    EXPECT_EQ(profile.readData("last_seen_version").trimmed(), "1.2.2");

    // closePage() also waits for the first page's engine to end. The next page's engine overwrites
    // `made`, after which the first one could no longer be watched.
    closePage();
    makePage();
    settle(300);
    EXPECT_TRUE(openDialogs(page.get()).empty()) << "the next start shows nothing";
}

TEST_F(GamePageTest, WhatsNewShowsNothingOnAFreshInstallOrWithoutItsScreen)
{
    makePage();  // no identity and no last-seen version: a new installation
    settle(300);
    EXPECT_TRUE(openDialogs(page.get()).empty());
    EXPECT_EQ(profile.readData("last_seen_version").trimmed(), "1.2.2");

    profile.writeData("last_seen_version", "1.2.1");
    runTask(maybeShowWhatsNew(nullptr));  // the screen went before the notes were known
    EXPECT_TRUE(openDialogs(page.get()).empty());
    EXPECT_EQ(WhatsNew::pendingFor(false), std::nullopt) << "and they count as seen";
}

TEST_F(GamePageTest, ATapOnTheBoardPlaysAndTheAiReplyShows)
{
    // The delay keeps the AI thinking long enough for the banner's text to be seen; an immediate
    // reply could pass between two looks of the wait.
    sandbox.fake.setScript("play: delay 300 genmove\n");
    makePage();
    BoardView* board = page->boardColumn()->boardView();
    settle(300);
    QTest::mouseClick(board, Qt::LeftButton, {}, board->pointPosition({3, 3}).toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->banner()->state().text == QStringLiteral("AI 思考中…"); }, 20000));
    // Reads the picture the board view draws from, not the controller's game, so the wait ends
    // only when the reply has reached the screen's side.
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->picture().board.stoneCount() == 2; }, 20000));
    // Two stones on the board after a single tap mean that the last move is the AI's stone and not
    // a pass, so its point is there to be read.
    const Point reply = *c().game().moves().back().point;
    EXPECT_EQ(board->picture().board.stoneAt(reply), Stone::white);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->banner()->state().row == 9; }, 30000));
}

TEST_F(GamePageTest, WithoutAnEngineTheBannerSaysSoAndTheStoneStays)
{
    EngineSandbox bare(false);
    // Replaced before makePage(), which copies the site into the page's engine factory. The page
    // therefore looks in the bare sandbox, where no engine is installed yet.
    sandbox.site = bare.site;
    makePage({1366, 768});
    BoardView* board = page->boardColumn()->boardView();
    settle(300);
    QTest::mouseClick(board, Qt::LeftButton, {}, board->pointPosition({2, 2}).toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->banner()->state().row == 4; }, 20000));
    EXPECT_EQ(c().game().board().stoneCount(), 1);
    // The banner whole: where it looked and where KataGo and its networks come from, every
    // line of it inside the window; the card in one line that points to it.
    settle();
    auto* banner = page->banner()->findChild<SelectableText*>(QStringLiteral("bannerErrorText"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->text().startsWith(QStringLiteral("未找到 AI 引擎程序 katago（已查找："))) << "and where it looked";
    EXPECT_TRUE(banner->text().contains(QStringLiteral("https://github.com/lightvector/KataGo/releases")));
    // The document's height is what the wrapped text needs. A widget lower than that would hide
    // its last lines, even though text() still returned all of them.
    EXPECT_GE(banner->height(), int(banner->document()->size().height())) << "every line shown";
    EXPECT_TRUE(page->banner()->rect().contains(QRect(banner->pos(), banner->size())));
    auto* card = page->findChild<SelectableText*>(QStringLiteral("opponentErrorText"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text(), QStringLiteral("未找到 AI 引擎程序。文件位置和下载地址见窗口上方的提示。"));
    const QRect shown(card->mapTo(page.get(), QPoint(0, 0)), card->size());
    EXPECT_LE(shown.bottom(), page->height()) << "not cut at the window's bottom";
    page->grab().save(screenShot(QStringLiteral("no-engine-1366x768")));
    page->resize(800, 1000);
    settle();
    page->grab().save(screenShot(QStringLiteral("no-engine-800x1000")));

    // The user installs KataGo; the next tap is not lost: the AI's turn runs again.
    EngineSandbox::install(bare.runtime());
    QTest::mouseClick(board, Qt::LeftButton, {}, board->pointPosition({3, 3}).toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return c().game().board().stoneCount() == 2; }, 20000));
    // Compared with black and not with an empty point, because the AI is free to choose this very
    // point for its own white stone.
    EXPECT_NE(c().game().board().stoneAt(3, 3), Stone::black) << "the tap ran the AI's turn, not a move";
}

// A start with a stored login whose profile refresh gets `me`: the binding prompts seen.
int GamePageTest::bindPromptsAtStartWith(LoopbackReply me, int expected)
{
    backend.on("GET", "/api/kavarin/c/auth/me", std::move(me));
    storeLogin("tok-1", "12");
    AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
    makePage();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !backend.requestsTo("/api/kavarin/c/auth/me").empty(); }, 30000));
    // The prompt follows the refresh's answer; on a loaded machine that takes a while.
    (void)QTest::qWaitFor([&] { return bindPrompts > 0; }, expected > 0 ? 30000 : 3000);
    // The wait above ends with the first prompt. This pause gives a second one the chance to come,
    // so that a result of 1 really means once.
    settle(200);
    return bindPrompts;
}

TEST_F(GamePageTest, BindingIsAskedWhenTheFreshProfileHasNoPhoneOrEmail)
{
    EXPECT_EQ(bindPromptsAtStartWith(LoopbackReply::ok(R"({"nickname":"小明"})"), 1), 1);
}

TEST_F(GamePageTest, BindingIsNotAskedWithAPhoneBound)
{
    EXPECT_EQ(bindPromptsAtStartWith(LoopbackReply::ok(R"({"nickname":"小明","phone":"138"})"), 0), 0);
}

TEST_F(GamePageTest, BindingIsNotAskedWhenTheProfileCouldNotBeRefreshed)
{
    // Offline, phone and e-mail are unknown, not empty.
    EXPECT_EQ(bindPromptsAtStartWith(LoopbackReply::json(500, "{}"), 0), 0);
}

// A narrow window's drawer for the keyboard: its grip is a Tab stop that Space and Enter
// open and close; once open, the close button is read with the panel's title, and nothing
// the drawer and its veil cover (the board, its confirm button) is a Tab stop.
TEST_F(GamePageTest, TheDrawersGripIsATabStopAndWhatTheOpenDrawerCoversIsNone)
{
    GamePage& p = makePage({800, 1000});
    c().setConfirmMove(true);
    settle(300);
    ASSERT_EQ(p.arrangement(), Arrangement::narrow);
    // With confirmation switched on, the tap only places a stone that waits. No move is recorded
    // yet, which the check at the end of each round relies on.
    tapBoard({3, 3});
    settle();
    auto* confirm = p.boardColumn()->findChild<QWidget*>(QStringLiteral("confirmMoveButton"));
    ASSERT_TRUE(confirm && confirm->isVisible()) << "a stone waits for its confirmation";
    QWidget* grip = p.drawer()->findChild<QWidget*>(QStringLiteral("aiDrawerHandle"));
    ASSERT_NE(grip, nullptr);
    const auto stops = [&] { return tabStopsInReadingOrder(&p); };
    // The chain is collected anew at each call, because opening and closing the drawer changes it.
    // The result is a place in the reading order, or -1 for a widget the Tab key does not reach.
    const auto indexOf = [&](const QWidget* w) {
        const std::vector<QWidget*> all = stops();
        const auto at = std::find(all.begin(), all.end(), w);
        return at == all.end() ? -1 : int(at - all.begin());
    };
    EXPECT_GE(indexOf(confirm), 0) << "the drawer closed, the button is in view";
    EXPECT_GE(indexOf(grip), 0);

    // Each key opens the drawer and closes it again, so the second key starts from the same closed
    // state as the first.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(int(key));
        grip->setFocus(Qt::TabFocusReason);
        QTest::keyClick(grip, key);
        settle(300);
        ASSERT_GT(p.aiOpenRatio(), 0);
        EXPECT_TRUE(p.tapCatcher()->isVisible());
        for (QWidget* stop : stops())
            EXPECT_FALSE(p.boardColumn()->isAncestorOf(stop)) << stop->objectName().toStdString() << " under the drawer";
        QWidget* close = p.aiArea()->closeButton();
        ASSERT_GE(indexOf(close), 0);
        auto* chat = qobject_cast<ChatPanel*>(p.slotWidget(GameSlot::chatPanel));
        ASSERT_NE(chat, nullptr);
        EXPECT_LT(indexOf(grip), indexOf(close));
        EXPECT_LT(indexOf(close), indexOf(chat->input())) << "the title's button before the input under it";
        p.grab().save(uiShot(QStringLiteral("drawer-open-by-keyboard-800x1000.png")));
        QTest::keyClick(grip, key);
        settle(300);
        EXPECT_EQ(p.aiOpenRatio(), 0);
        EXPECT_GE(indexOf(confirm), 0) << "back in the chain once the drawer is down";
        EXPECT_EQ(QApplication::focusWidget(), grip) << "the keyboard stays on the grip";
        // The waiting stone is still unconfirmed, so a key that got through to the board or to its
        // confirm button would show up here as a move.
        EXPECT_TRUE(c().game().moves().empty()) << "the grip's key played no stone";
    }
}

// The closed drawer leaves the conversation no height: a control of it (an answer's read-aloud
// button) taking the keyboard there would be a Tab stop nobody sees, Space on it reading aloud.
TEST_F(GamePageTest, TheClosedDrawersHiddenConversationIsNoTabStop)
{
    GamePage& p = makePage({800, 1000});
    settle(300);
    ASSERT_EQ(p.arrangement(), Arrangement::narrow);
    ChatSession& chat = p.chatSession();
    // The message is added inside mutate(), so that the change is announced as well as made; the
    // page answers it by opening the drawer, which the next check confirms.
    chat.mutate([&] { chat.messages.push_back(std::make_shared<TextMessage>(ChatRole::assistant, QStringLiteral("先占角，再守边。"))); });
    settle(300);
    ASSERT_GT(p.aiOpenRatio(), 0) << "an answer opens the drawer";
    auto* panel = qobject_cast<ChatPanel*>(p.slotWidget(GameSlot::chatPanel));
    ASSERT_NE(panel, nullptr);
    auto* list = panel->findChild<QScrollArea*>(QStringLiteral("messageList"));
    ASSERT_NE(list, nullptr);
    const auto inList = [&] {
        std::vector<QWidget*> found;
        for (QWidget* stop : tabStopsInReadingOrder(&p))
            if (list->isAncestorOf(stop))
                found.push_back(stop);
        return found;
    };
    // Shows that the helper does find controls while the drawer is open. Without this, the empty
    // result expected for the closed drawer would prove nothing.
    EXPECT_FALSE(inList().empty()) << "the open drawer's answer has its controls in the chain";
    QWidget* grip = p.drawer()->findChild<QWidget*>(QStringLiteral("aiDrawerHandle"));
    ASSERT_NE(grip, nullptr);
    grip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(grip, Qt::Key_Space);
    settle(300);
    ASSERT_EQ(p.aiOpenRatio(), 0);
    ASSERT_EQ(list->height(), 0) << "the resting drawer shows no conversation";
    // The input's rectangle is mapped into the drawer's coordinates, as its own position is
    // relative to a parent further down. The conversation shrinks to nothing, yet the input must
    // remain wholly inside.
    const QRect input(panel->input()->mapTo(p.drawer(), QPoint(0, 0)), panel->input()->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), p.drawer()->size()).contains(input)) << "the input stays whole in the resting drawer";
    for (QWidget* stop : inList())
        ADD_FAILURE() << stop->objectName().toStdString() << " is a Tab stop in the conversation the closed drawer hides";
    QTest::keyClick(grip, Qt::Key_Space);
    settle(300);
    EXPECT_FALSE(inList().empty()) << "open again, the answer's controls are back in the chain";
}

// Free play works without the engine; its tools do not. 形势判断 says what it needs and the
// banner, in brown rather than red, where it goes and where it comes from; the card's note
// is no red error either. Against the AI a failed review's red toast stands under the red
// banner, not over its first line.
TEST_F(GamePageTest, WithoutAnEngineFreePlaySaysWhatNeedsItAndWhereWithoutRed)
{
    EngineSandbox bare(false);
    sandbox.site = bare.site;
    makePage({1400, 800});
    settle(300);

    // Against the AI, the review cannot start: its toast (the program's own) under the banner.
    tapBoard({2, 2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->banner()->state().row == 4; }, 20000));
    settle();
    // showAppToast() is called directly here and not through the page's recorded toast option, so
    // a real toast window appears. It needs a root view, which this fixture, unlike
    // CoachPageFixture, does not install by itself.
    rootNavigatorKey().install(page.get());
    showAppToast(QStringLiteral("复盘需要 AI 引擎：未找到 AI 引擎程序。文件位置和下载地址见窗口上方的提示。"), AppToastKind::error);
    QWidget* toast = currentAppToast();
    ASSERT_TRUE(toast && QTest::qWaitFor([toast] { return toast->windowOpacity() == 1.0; }, 30000));
    const int bannerBottom = page->banner()->mapToGlobal(QPoint(0, page->banner()->height())).y();
    // The visible pill begins 16 px below the top of the toast's window. With a banner ending at y
    // = 100, the window may therefore start at 84 but no higher.
    EXPECT_GE(toast->geometry().top() + 16, bannerBottom) << "the pill starts under the banner";
    QImage shot = page->grab().toImage();
    QPainter paint(&shot);
    // The toast is a window of its own and is missing from the page's grab. It is painted in at
    // its screen position less the page's origin, which gives the place where a user sees it.
    paint.drawPixmap(toast->geometry().topLeft() - page->mapToGlobal(QPoint(0, 0)), toast->grab());
    paint.end();
    shot.save(uiShot(QStringLiteral("no-engine-toast-under-banner-1400x800.png")));
    // Taken back before the test ends, since TearDown destroys the page and this fixture does not
    // clear the key, which would be left pointing at it.
    rootNavigatorKey().install(nullptr);

    runTask(c().setMode(GameMode::freePlay));
    settle(300);
    // Has the widgets that are otherwise made later built now, so that the chip can be looked up
    // straight away.
    page->buildLazyWidgets();
    auto* chat = qobject_cast<ChatPanel*>(page->slotWidget(GameSlot::chatPanel));
    ASSERT_NE(chat, nullptr);
    auto* eval = chat->findChild<QAbstractButton*>(QStringLiteral("evalChip"));
    ASSERT_NE(eval, nullptr);
    QTest::mouseClick(eval, Qt::LeftButton);
    // Row 3 is the free-play line and can be showing before the click. The wait also asks for
    // `whole`, so that it ends with the long text about the engine and not with the usual short
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->banner()->state().row == 3 && page->banner()->state().whole; }, 20000));
    const BannerState& state = page->banner()->state();
    EXPECT_EQ(state.background, QColor(0xFF6B4A2B)) << "the free-play line's brown";
    // Compared only up to the words for "not found", because the places searched come next and
    // differ from machine to machine.
    EXPECT_TRUE(state.text.startsWith(QStringLiteral("黑白都由你落子，AI 不应手。形势判断、AI 支招和复盘分析要用 AI 引擎：未找到")));
    EXPECT_TRUE(state.text.contains(QStringLiteral("https://katagotraining.org/networks/")));
    // The conversation holds messages of several kinds through a common base. The cast gives null
    // for another kind, so the check after it also confirms that the answer is plain text.
    const auto* said = dynamic_cast<const TextMessage*>(page->chatSession().messages.back().get());
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text, QStringLiteral("未找到 AI 引擎程序。自由模式下棋不用它，形势判断、AI 支招和复盘分析要用："
                                         "放在哪里、去哪里下载见窗口上方的提示。"));
    auto* note = page->findChild<QWidget*>(QStringLiteral("opponentError"));
    ASSERT_TRUE(note && note->isVisible());
    EXPECT_FALSE(note->styleSheet().contains(QStringLiteral("#FDECEA"))) << "no red box in free play";
    for (const QSize size : {QSize(1400, 800), QSize(1366, 768), QSize(800, 1000)}) {
        page->resize(size);
        settle(300);
        page->grab().save(uiShot(QStringLiteral("free-play-no-engine-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}
