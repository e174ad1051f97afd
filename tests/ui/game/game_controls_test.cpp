// The game screen's controls over the real controller (the fake KataGo) and the real
// services (the loopback backend): the header at its widths, the mode picker, the account
// menu and the bell; the cards, the rail and the portrait bars following the controller;
// the resign confirmation; the study panel; the settings dialog and its dismissal; and
// screenshots of the screen in play, in study mode and in review.
#include "game_page_fixture.h"

#include "support/run_task.h"
#include "support/text_check.h"
#include "ui/game/control_cards.h"
#include "ui/game/game_settings_dialog.h"
#include "ui/game/study_panel.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/avatar_widget.h"
#include "ui/widgets/glyph_icon.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// The name of the icon a control shows (see glyphName), empty when it shows none of ours.
QString iconOf(const QObject* o)
{
    // The project's own widgets are asked for their glyph before the general QAbstractButton case,
    // which reads a QIcon name instead. A qobject_cast of null gives null, so a null object falls
    // through every case to the empty string, and iconOf(entry(...)) for a missing menu entry
    // fails its comparison instead of crashing.
    if (auto* mark = qobject_cast<const GlyphMark*>(o))
        return glyphName(mark->glyph());
    if (auto* b = qobject_cast<const RailButton*>(o))
        return glyphName(b->glyph());
    // An ActionButton may carry no glyph, so the optional value is tested before it is read.
    if (auto* b = qobject_cast<const ActionButton*>(o))
        return b->glyph() ? glyphName(*b->glyph()) : QString();
    if (auto* b = qobject_cast<const QAbstractButton*>(o))
        return b->icon().name();
    if (auto* a = qobject_cast<const QAction*>(o))
        return a->icon().name();
    return {};
}

// Looks an entry up by its data, not by the text on screen, and returns the first match. The
// result is null when no entry matches: iconOf accepts that, while a caller that uses the pointer
// directly relies on the entry being there.
QAction* entry(const QMenu* menu, const QString& data)
{
    for (QAction* a : menu->actions())
        if (a->data() == data)
            return a;
    return nullptr;
}

// Encodes the image in memory: the buffer writes straight into `bytes`, which then serves as the
// body of a loopback reply.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// How many pixels of `rect` in the image are close to `color`.
int pixelsNear(const QImage& image, const QRect& rect, QColor color, int tolerance = 40)
{
    int n = 0;
    // `rect` is in the image's own pixels, not logical ones, and must lie inside the image.
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence the <=:
    // a rect with top 0 and height 10 visits rows 0 to 9.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel is compared by itself and the limit is exclusive: with a tolerance of
            // 30 a difference of 29 counts and one of 30 does not.
            if (std::abs(c.red() - color.red()) < tolerance && std::abs(c.green() - color.green()) < tolerance &&
                std::abs(c.blue() - color.blue()) < tolerance)
                ++n;
        }
    }
    return n;
}

// Where the icon tests keep their pictures. Saving an image does not create directories, so each
// test that writes here calls mkpath first. The pictures of shot() go elsewhere, straight into
// /tmp.
const QString kShots = QDir::tempPath() + QStringLiteral("/kavarin-icons");

// Despite the name this lists the data of the entries, with separators left out. In the header's
// overflow menu the data is the Chinese label; in the account menu it is a key such as "logout",
// and the visible text has to be read separately.
QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->data().toString();
    return texts;
}

}  // namespace

// Adds lookups by object name to the page fixture, so the tests reach controls as a user sees them
// and not through members of the page. State is changed through the controls or the controller
// c(), then settle() runs before the widgets are read, since they follow the controller's signals.
class GameControlsTest : public GamePageFixture {
protected:
    // Shows a page of the given size and lets it settle, so its first layout is behind it when a
    // test starts reading. Whatever the page should find at its start (an engine script, a stored
    // login, backend replies) is set up before this call.
    GamePage& makePage(QSize size = {1400, 800})
    {
        showPage(pageOptions(), size);
        settle();
        return *page;
    }

    // Searches the whole tree below the page, hidden widgets included, for a child with both this
    // name and this type. EXPECT_NE records a failure but does not stop the test, so null can come
    // back: shown() checks for it, while enabled() and click() use the pointer at once and need
    // the control to exist.
    template <typename T = QAbstractButton>
    T* find(const QString& name) const
    {
        T* found = page->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Asks whether the widget would be visible if the page were, so the result does not depend on
    // the state of the page's window. A control that was never made also counts as a failure here,
    // even under EXPECT_FALSE; to check that something does not exist yet, use findChild directly.
    bool shown(const QString& name) const
    {
        QWidget* w = find<QWidget>(name);
        return w && w->isVisibleTo(page.get());
    }
    bool enabled(const QString& name) const { return find(name)->isEnabled(); }
    // QAbstractButton::click() does nothing on a disabled button, so the assertion turns a silent
    // no-op into a failure. An ASSERT inside a helper leaves only the helper: the test itself goes
    // on, which is why callers assert the expected result afterwards.
    void click(const QString& name)
    {
        QAbstractButton* b = find(name);
        ASSERT_TRUE(b->isEnabled()) << name.toStdString();
        b->click();
        settle();
    }
    // Keeps a picture for a person to look at; nothing compares it, and a failed save does not
    // fail the test.
    void shot(const QString& name) { page->grab().save(QStringLiteral("/tmp/controls_%1.png").arg(name)); }
};

TEST_F(GameControlsTest, HeaderButtonsFollowTheWindowWidth)
{
    makePage();
    struct Row {
        int width;
        QStringList shown, hidden;
    };
    const QStringList wideOnly = {"headerHistory", "headerOpen", "headerSave", "headerFeedback", "headerAbout"};
    // The widths come in pairs on either side of a breakpoint. From 699 to 700 the short title
    // gives way to the full title with its subtitle, and the focus and sound buttons appear; from
    // 899 to 900 the overflow button gives way to the buttons it stood for.
    const Row rows[] = {
        {699, {"headerShortTitle", "mode-picker", "headerBell", "headerMore", "headerLogin"},
         QStringList{"headerTitle", "headerSubtitle", "headerFocus", "headerSound"} + wideOnly},
        {700, {"headerTitle", "headerSubtitle", "headerFocus", "headerSound", "headerBell", "headerMore"},
         QStringList{"headerShortTitle"} + wideOnly},
        {899, {"headerFocus", "headerSound", "headerMore"}, wideOnly},
        {900, QStringList{"headerTitle", "headerFocus", "headerSound", "headerBell", "headerLogin"} + wideOnly,
         {"headerMore", "headerShortTitle"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        page->resize(r.width, 800);
        settle();
        for (const QString& name : r.shown)
            EXPECT_TRUE(shown(name)) << name.toStdString();
        for (const QString& name : r.hidden)
            EXPECT_FALSE(shown(name)) << name.toStdString();
    }
    // The page is still at 900, the width of the last row, so this is the picker's full width; the
    // narrow one is measured below 700.
    EXPECT_EQ(find<QToolButton>("mode-picker")->width(), 140);
    page->resize(699, 800);
    settle();
    EXPECT_EQ(find<QToolButton>("mode-picker")->width(), 104);
    EXPECT_TRUE(find<QLabel>("modePickerLabel")->text().contains("对弈"));

    // The overflow menu: the compact-only entries first below 700; dismissing runs nothing.
    click("headerMore");
    ASSERT_NE(header()->openMenu(), nullptr);
    EXPECT_EQ(menuTexts(header()->openMenu()),
              QStringList({"专注模式（只看棋盘）", "声音与朗读", "对局历史", "打开棋谱", "保存棋谱", "意见反馈",
                           "关于青岚围棋", "检查更新"}));
    header()->openMenu()->close();
    settle();
    // The first entry of the menu would have switched focus mode on, so this shows that closing
    // the menu did not trigger it.
    EXPECT_FALSE(page->focusMode());
    // At 800 focus and sound have their own buttons again, so the menu starts with the history
    // entry.
    page->resize(800, 800);
    settle();
    click("headerMore");
    ASSERT_NE(header()->openMenu(), nullptr);
    EXPECT_EQ(menuTexts(header()->openMenu()).first(), "对局历史");
    header()->openMenu()->close();
    settle();

    // The focus button hides the header; Esc brings it back.
    click("headerFocus");
    EXPECT_TRUE(page->focusMode());
    EXPECT_FALSE(header()->isVisibleTo(page.get()));
}

TEST_F(GameControlsTest, PickerLocksWhileTheAiThinksButNotForAnError)
{
    // Holds back the engine's answer to genmove, so that the thinking state lasts long enough for
    // the checks below to see it. It is set before the page is made.
    sandbox.fake.setScript("play: delay 1500 genmove\n");
    makePage();
    // The folded rail too, made hidden: it follows the game while the column shows.
    page->buildLazyWidgets();
    auto* picker = find<QToolButton>("mode-picker");
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(picker->toolTip(), "切换模式");
    picker->click();
    ASSERT_NE(header()->openMenu(), nullptr);
    EXPECT_EQ(menuTexts(header()->openMenu()), QStringList({"AI 对弈", "自由模式", "做题模式"}));
    header()->openMenu()->close();
    settle();

    // tapBoard is used because the test needs the moment between the move and the AI's answer.
    // After playAndWait that moment is over: the tests that use it find the reply already on the
    // board.
    tapBoard({3, 3});
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().aiThinking(); }, 20000));
    settle();
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_TRUE(picker->toolTip().isEmpty());
    EXPECT_EQ(find<TurnMark>("turnMark")->kind(), TurnMark::Kind::spinner);
    for (const char* name : {"cardNewGame", "cardUndo", "cardPass", "cardJudge", "cardResign", "railNewGame"})
        EXPECT_FALSE(enabled(name)) << name;
    // The click() helper would fail on the disabled picker and QAbstractButton::click() would
    // ignore it, so a real mouse event is sent to show that a press on the locked picker has no
    // effect.
    QTest::mouseClick(picker, Qt::LeftButton);
    settle();
    EXPECT_EQ(header()->openMenu(), nullptr) << "a locked picker opens nothing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c().aiThinking(); }, 20000));
    settle();
    EXPECT_TRUE(picker->isEnabled());
}

TEST_F(GameControlsTest, WithoutAnEngineFreePlayAndStudyAreStillReachable)
{
    EngineSandbox bare(false);
    // The engine files are swapped before the page is made, so the controller starts against the
    // sandbox that has none.
    sandbox.site = bare.site;
    makePage();
    tapBoard({2, 2});
    // The error is awaited before the picker is tried, because the point is that an error state
    // leaves the picker usable, unlike the thinking state of the test above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().errorText().has_value(); }, 20000));
    settle();
    EXPECT_TRUE(shown("opponentError"));
    ASSERT_TRUE(find<QToolButton>("mode-picker")->isEnabled());
    header()->chooseMode(ModeEntry::freePlay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().mode() == GameMode::freePlay; }, 30000));
    header()->chooseMode(ModeEntry::study);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c().studyMode() && c().setupActive(); }, 30000));
}

TEST_F(GameControlsTest, LeavingStudyDropsTheSetupAndStartsANewGameBeforeTheModeChanges)
{
    makePage();
    // The column is folded first so that its opening by the study entry can be observed.
    page->setRightCollapsed(true);
    header()->chooseMode(ModeEntry::study);
    EXPECT_FALSE(page->rightCollapsed()) << "study opens the AI column";
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().studyMode() && c().setupActive(); }, 30000));
    header()->chooseMode(ModeEntry::study);  // the current entry: nothing
    c().setupStoneAt(3, 3);
    // One stone on the board proves two things at once: choosing study a second time left the
    // set-up phase running, and there is now a position that could wrongly be kept when study is
    // left.
    ASSERT_EQ(c().game().board().stoneCount(), 1);

    // A copy of the controller's state at one changed() signal. The steps on the way out of study
    // can't be read back once the mode has changed, so each is recorded as it happens.
    struct Seen {
        bool setup, study;
        int stones;
        GameMode mode;
    };
    std::vector<Seen> seen;
    QObject::connect(&c(), &GameController::changed, page.get(), [&] {
        seen.push_back({c().setupActive(), c().studyMode(), c().game().board().stoneCount(), c().mode()});
    });
    header()->chooseMode(ModeEntry::vsAI);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c().studyMode() && c().mode() == GameMode::vsAI; }, 30000));
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.front().setup) << "the set-up is dropped first";
    EXPECT_TRUE(seen.front().study);
    EXPECT_EQ(seen.front().stones, 0) << "not committed";
    // The distance from the start is the index of the first snapshot outside study. It must be at
    // least 2: for instance 0 is the set-up dropped, 1 the new game still in study, and 2 the
    // change of mode. An index of 1 would mean that no step came between the first and the last.
    const auto modeChange = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return !s.study; });
    ASSERT_NE(modeChange, seen.end());
    EXPECT_GE(modeChange - seen.begin(), 2) << "a new game in study mode comes between";
    EXPECT_FALSE(c().game().hasSetup());
}

TEST_F(GameControlsTest, AccountButtonMenuAndBell)
{
    makePage();
    EXPECT_TRUE(shown("headerLogin"));
    EXPECT_FALSE(shown("headerAccount"));
    EXPECT_EQ(find("headerLogin")->toolTip(), "登录");

    backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"userId": 12})"));
    storeLogin("tok-1", "12");
    // The page is closed before AuthService is replaced and made again afterwards, so that the new
    // page is built on the new service and no page lives through the exchange. The login is
    // already in the vault that the new service receives.
    closePage();
    AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AuthService::instance().isLoggedIn(); }, 30000));
    settle();
    EXPECT_TRUE(shown("headerAccount"));
    EXPECT_FALSE(shown("headerLogin"));
    EXPECT_EQ(find("headerAccount")->toolTip(), "账号");
    click("headerAccount");
    ASSERT_NE(header()->openMenu(), nullptr);
    QStringList texts;
    for (const QAction* a : header()->openMenu()->actions())
        if (!a->isSeparator())
            texts << a->text();
    // The reply above carries only a user id, so the password entry offers to set one. With
    // hasPassword true in the reply the same entry reads "修改密码", as the avatar test checks.
    EXPECT_EQ(texts, QStringList({"棋友", "成长报告", "设置密码", "退出登录", "注销账号"}));
    EXPECT_EQ(menuTexts(header()->openMenu()),
              QStringList({"profile", "growth", "password", "logout", "delete_account"}));
    // Signing out from the menu brings the sign-in button back.
    for (QAction* a : header()->openMenu()->actions())
        if (a->data() == "logout")
            a->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("headerLogin"); }, 30000));

    // The bell: one dot for one notice or many, none for none.
    auto* bell = find<HeaderIconButton>("headerBell");
    EXPECT_FALSE(bell->hasDot());
    // Notices are published straight to the service's observable value, so the dot is tested
    // without a poll of the backend.
    NoticeService::instance().unreadNotices().publish({Notice{.id = 1}});
    settle();
    EXPECT_TRUE(bell->hasDot());
    NoticeService::instance().unreadNotices().publish(std::vector<Notice>(5, Notice{.id = 2}));
    settle();
    EXPECT_TRUE(bell->hasDot());
    NoticeService::instance().unreadNotices().publish({});
    settle();
    EXPECT_FALSE(bell->hasDot());
}

TEST_F(GameControlsTest, CardsFollowTheGameAndResignAsksFirst)
{
    makePage();
    // Makes the folded rail as well, hidden, so that its buttons can be looked up by name beside
    // those of the cards.
    page->buildLazyWidgets();
    // An empty game.
    EXPECT_FALSE(enabled("cardJudge"));
    EXPECT_FALSE(enabled("cardResign"));
    EXPECT_FALSE(enabled("cardReview"));
    EXPECT_FALSE(enabled("cardUndo"));
    // Passing is a move and is allowed on an empty board, while undo, judging, resigning and
    // review need something to have been played.
    EXPECT_TRUE(enabled("cardPass"));
    EXPECT_EQ(find<QLabel>("statusHeadline")->property("fullText").toString(), "轮到黑棋 · 第 1 手");
    EXPECT_FALSE(shown("statusLead"));
    shot("wide_start");

    playAndWait({3, 3});
    for (const char* name : {"cardJudge", "cardResign", "cardReview", "cardUndo", "railUndo"})
        EXPECT_TRUE(enabled(name)) << name;
    // The player's move and the AI's reply make two moves, so the next one is the third and it is
    // black's turn again.
    EXPECT_EQ(find<QLabel>("statusHeadline")->property("fullText").toString(), "轮到黑棋 · 第 3 手");

    // "再想想" changes nothing; "认输" ends the game.
    click("cardResign");
    ASSERT_EQ(openDialogs().size(), 1u);
    openDialogs().front()->findChild<QPushButton*>("resignCancel")->click();
    settle();
    EXPECT_FALSE(c().isOver());
    click("cardResign");
    // Exactly one dialog also shows that the cancelled one is gone and did not stay open behind
    // the new one.
    ASSERT_EQ(openDialogs().size(), 1u);
    openDialogs().front()->findChild<QPushButton*>("resignConfirm")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().isOver(); }, 30000));
    settle();
    EXPECT_EQ(c().resignedSide(), Stone::black);
    EXPECT_EQ(find<QLabel>("statusHeadline")->property("fullText").toString(), "对局结束");
    EXPECT_TRUE(shown("statusShowResult"));
    EXPECT_EQ(find("cardNewGame")->text(), "再来一局");
    EXPECT_EQ(find("railNewGame")->text(), "再来");
    for (const char* name : {"cardPass", "cardJudge", "cardResign"})
        EXPECT_FALSE(enabled(name)) << name;
    shot("wide_over");

    // A new game from the card reports its start.
    click("cardNewGame");
    // Both conditions are needed: a game that is not over could still hold the old moves, and the
    // board has to be empty for a new game.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c().isOver() && c().game().moves().empty(); }, 30000));
    // The count is one and not two, so the game the page opened with did not report a start of its
    // own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return eventsNamed("game_start") == 1; }, 30000));

    // Folding the column shows the rail with its unfold button.
    click("railFold");
    EXPECT_TRUE(page->railCollapsed());
    EXPECT_TRUE(shown("leftRail"));
    EXPECT_TRUE(shown("railUnfold"));
    click("railUnfold");
    EXPECT_FALSE(page->railCollapsed());
}

// The controller tells of many changes during a game that the screen does not show (a
// background search's progress, a lock taken and let go): such a change paints nothing and
// lays nothing out again, on a busy machine each frame sent to the screen holds it up.
TEST_F(GameControlsTest, AChangeTheScreenDoesNotShowPaintsNothing)
{
    makePage();
    page->buildLazyWidgets();
    playAndWait({3, 3});
    // A longer wait lets the repaints that belong to the move itself finish before the watching
    // starts; otherwise they would be counted against the signals below.
    settle(200);
    // Records which widget was painted or laid out, so that a failure names it. It returns false
    // for each event and therefore swallows none: the screen behaves as it would unwatched.
    struct Watch : QObject {
        QStringList painted;
        bool eventFilter(QObject* o, QEvent* event) override
        {
            if (event->type() == QEvent::Paint || event->type() == QEvent::LayoutRequest)
                painted << QStringLiteral("%1 %2").arg(o->objectName(), event->type() == QEvent::Paint ? "paint" : "layout");
            return false;
        }
    } watch;
    // A filter on the application object sees the events of every widget in the main thread, so
    // the watch covers the whole screen and not just the page.
    qApp->installEventFilter(&watch);
    for (int i = 0; i < 3; ++i) {
        // The signal is sent with the controller's state unchanged. Settling after each one lets
        // its posted events arrive before the next; three signals in a row could have their
        // repaints merged.
        emit c().changed();
        settle();
    }
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(watch.painted.isEmpty()) << watch.painted.join(u',').toStdString();
}

TEST_F(GameControlsTest, TheLeftColumnAndItsRailAreMadeWhenTheyFirstShowAndShowTheGameAsItIs)
{
    makePage({800, 1000});
    // findChild is called directly because find() would record a failure for the null that is
    // expected here.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("leftColumn")), nullptr) << "a narrow page has no left column";
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("leftRail")), nullptr);
    // The move is made while neither the column nor the rail exists, so they can't have heard of
    // it through a signal. Their buttons are right later only if they read the game when they are
    // made.
    playAndWait({3, 3});

    page->resize(1400, 800);
    settle();
    EXPECT_TRUE(shown("leftColumn"));
    EXPECT_TRUE(enabled("cardUndo")) << "the column comes with the game as it is";
    shot("wide_after_narrow");
    // Showing the column does not make the rail; folding the column does.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("leftRail")), nullptr);
    click("railFold");
    EXPECT_TRUE(shown("leftRail"));
    EXPECT_TRUE(enabled("railUndo"));
    EXPECT_TRUE(shown("railUnfold"));
}

TEST_F(GameControlsTest, StudyPanelFollowsTheSetupPhaseInBothForms)
{
    makePage();
    header()->chooseMode(ModeEntry::study);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().setupActive(); }, 30000));
    settle();
    auto* panel = find<StudyPanel>("studyPanel");
    ASSERT_TRUE(panel->isVisibleTo(page.get()));
    EXPECT_EQ(panel->findChild<QLabel*>("studyStatusText")->text(), "摆棋中 · 点棋盘放子");
    // Looks inside this panel and not in the whole page: the two forms of the panel are separate
    // widgets whose buttons share object names, so a search from the page could return the other
    // form's button.
    const auto button = [&](const char* name) { return panel->findChild<ActionButton*>(name); };
    EXPECT_TRUE(button("studyBlack")->filled());
    EXPECT_FALSE(button("studyWhite")->filled());
    EXPECT_FALSE(button("studyUndoSetup")->isEnabled());
    EXPECT_TRUE(button("studyClear")->isEnabled());
    EXPECT_TRUE(button("studyDone")->isEnabled());
    // Undo, restart and next belong to the play phase and rest while stones are being set up; the
    // set-up buttons change places with them after commitSetup.
    for (const char* name : {"studyUndo", "studyRestart", "studyNext"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    EXPECT_EQ(panel->statusBlock()->height(), 52);

    button("studyWhite")->click();
    settle();
    EXPECT_EQ(c().setupBrush(), Stone::white);
    EXPECT_TRUE(button("studyWhite")->filled());
    // setupStoneAt places a stone of the current brush, so this one is white and the one after the
    // brush change is black.
    c().setupStoneAt(3, 3);
    c().setSetupBrush(Stone::black);
    c().setupStoneAt(15, 15);
    settle();
    EXPECT_TRUE(button("studyUndoSetup")->isEnabled());
    shot("wide_study");
    // The argument is the side to move first, which is why the status then names black and move 1:
    // the set-up stones do not count as moves.
    runTask(c().commitSetup(Stone::black));
    settle();
    EXPECT_FALSE(button("studyBlack")->filled());
    EXPECT_FALSE(button("studyDone")->isEnabled());
    EXPECT_FALSE(button("studyRestart")->isEnabled()) << "until the first move";
    EXPECT_TRUE(button("studyNext")->isEnabled());
    EXPECT_EQ(panel->findChild<QLabel*>("studyStatusText")->text(), "轮到黑棋 · 第 1 手");
    EXPECT_EQ(panel->statusBlock()->height(), 52) << "the captures line does not move the buttons";
    tapBoard({9, 9});
    // The move list stays at one because nobody answers in study mode; against the AI the same tap
    // would lead to two moves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == 1; }, 30000));
    settle();
    EXPECT_TRUE(button("studyRestart")->isEnabled());
    EXPECT_TRUE(button("studyUndo")->isEnabled());

    // The narrower page switches to the second form of the panel. The first still exists but is
    // hidden, so the pointer `panel` stays usable for the check below.
    page->resize(800, 1000);
    settle();
    auto* two = find<StudyPanel>("studyPanelTwoColumn");
    EXPECT_TRUE(two->isVisibleTo(page.get()));
    EXPECT_FALSE(panel->isVisibleTo(page.get()));
    // Two columns: "擦掉" and "撤回" share a row.
    EXPECT_EQ(two->findChild<ActionButton*>("studyErase")->y(), two->findChild<ActionButton*>("studyUndoSetup")->y());
    shot("narrow_study");
}

// A game with set-up stones puts five buttons in the narrow action bar in place of the seven;
// the seven's others must go with them, not linger at the bar's corner as Tab stops that
// start a new game or resign unseen. The program makes the bar while it lays out its first
// frame, in an event delivered before its event loop runs: what is deleted later there is
// deleted only when that loop ends.
TEST_F(GameControlsTest, TheNarrowBarOfASetUpGameHoldsOnlyItsFiveButtons)
{
    makePage({800, 1000});
    // AB and AW place stones before the first move, which makes this a game with a set-up; B and W
    // are the two ordinary moves after it.
    runTask(c().importSgf(QStringLiteral("(;GM[1]FF[4]SZ[19]KM[7.5]AB[pd][dd]AW[pp];B[dp];W[jj])")));
    settle();
    ASSERT_TRUE(c().game().hasSetup());
    // Runs `make` from inside an event handler, which gives the deferred deletions in the bar's
    // constructor the same event nesting as in the program. Calling the constructor directly from
    // the test would not reproduce it.
    struct Maker : QObject {
        std::function<void()> make;
        bool event(QEvent* e) override
        {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            make();
            return true;
        }
    } maker;
    PortraitActionBar* bar = nullptr;
    maker.make = [&] { bar = new PortraitActionBar(*page, page.get()); };
    QEvent made(QEvent::User);
    // sendEvent delivers at once and takes no ownership, so the event may live on the stack and
    // `bar` is set when the call returns.
    QCoreApplication::sendEvent(&maker, &made);
    ASSERT_NE(bar, nullptr);
    // The test puts this bar in no layout, so it must be given its place and size by hand.
    bar->setGeometry(0, 0, 800, 52);
    bar->show();
    // The program's own event loop, as it runs after that first frame.
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    QStringList buttons;
    // Visibility is asked relative to the bar, so a button hidden on purpose is left out, while a
    // leftover that still shows would join the list and break the comparison.
    for (QAbstractButton* b : bar->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(bar))
            buttons << b->objectName();
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"setupBarNext", "setupBarRestart", "setupBarReview", "setupBarSettings", "setupBarUndo"}));
    // Deleting the bar also takes it out of the page's children, so the page does not delete it a
    // second time.
    delete bar;
}

TEST_F(GameControlsTest, SettingsDialogChoicesAndItsDismissalWhenTheColumnShows)
{
    makePage({800, 1000});
    ASSERT_EQ(page->arrangement(), Arrangement::narrow);
    EXPECT_TRUE(shown("portraitStatusBar"));
    EXPECT_TRUE(shown("barSettings"));
    EXPECT_FALSE(shown("setupBarUndo"));
    shot("narrow_start");
    click("barSettings");
    GameSettingsDialog* dialog = page->settingsDialog();
    ASSERT_NE(dialog, nullptr);
    settle(100);
    dialog->grab().save(QStringLiteral("/tmp/controls_settings_dialog.png"));
    auto* rank = dialog->findChild<QComboBox*>("opponentRank");
    QStringList labels;
    for (int i = 0; i < rank->count(); ++i)
        labels << rank->itemText(i);
    EXPECT_EQ(labels, QStringList({"入门 (10级)", "初级 (5级)", "业余1级", "业余1段", "业余2段", "业余3段", "业余4段",
                                   "业余5段"}));
    EXPECT_EQ(rank->currentText(), "业余3段");
    // activated is the signal of a choice made by the user; sending it does not move the combo
    // box's own index. The text can therefore change to the last of the eight entries, index 7,
    // only because the card follows the controller.
    emit rank->activated(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().rank().humanProfile == "rank_5d"; }, 30000));
    settle();
    // Both cards follow.
    EXPECT_EQ(rank->currentText(), "业余5段");
    EXPECT_EQ(page->findChild<QComboBox*>("opponentRank")->currentText(), "业余5段");

    auto* size = dialog->findChild<QComboBox*>("opponentSize");
    emit size->activated(size->findData(19));
    // Nothing is expected to happen, so there is no condition to wait for; the longer pause gives
    // a wrong start event time to arrive.
    settle(200);
    EXPECT_EQ(eventsNamed("game_start"), 0) << "the current size starts nothing";
    emit size->activated(size->findData(13));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().boardSize() == 13; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return eventsNamed("game_start") == 1; }, 30000));
    settle();
    EXPECT_EQ(size->currentText(), "13 路");
    EXPECT_TRUE(dialog->findChild<QLabel*>("confirmSubtitle")->text() == "先放虚子，再点一次或按\"确认\"才落子");

    // The colour button starts a game with the AI moving first.
    dialog->findChild<QPushButton*>("opponentColor")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().humanColor() == Stone::white; }, 30000));
    settle();
    EXPECT_EQ(dialog->findChild<QPushButton*>("opponentColor")->text(), "执白·AI先手");
    // With white for the player the AI opens, so one move appears without a tap. Waiting also for
    // the end of its thinking keeps the search from running into the resize below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == 1 && !c().aiThinking(); }, 20000));

    // Widening into the full left column closes the dialog after the frame.
    QPointer<GameSettingsDialog> watched(dialog);
    page->resize(1400, 800);
    settle(100);
    EXPECT_TRUE(!watched || !watched->isOpen());
    EXPECT_EQ(page->settingsDialog(), nullptr);
}

TEST_F(GameControlsTest, ReviewScreens)
{
    makePage();
    playAndWait({3, 3});
    playAndWait({15, 15});
    click("cardReview");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().reviewing(); }, 30000));
    settle(100);
    EXPECT_FALSE(shown("leftColumn")) << "review takes the left column's place";
    EXPECT_FALSE(find<QToolButton>("mode-picker")->isEnabled());
    shot("wide_review");
    page->resize(800, 1000);
    settle(300);
    // Two moves by the player and two replies make the four that the headline counts.
    EXPECT_EQ(find<QLabel>("portraitHeadline")->text(), "对局复盘 · 共 4 手");
    shot("narrow_review");
    page->resize(800, 1000);
    runTask(c().exitReview());
    settle(300);
    // Another move after leaving review shows that the game takes moves again and has not just
    // changed its look.
    playAndWait({3, 15});
    shot("narrow_play");
}

// Every icon the screen names, as named: the header's buttons, the cards, the rail, the
// portrait bar, the study panel and the state of the music; at the three sizes looked at.
TEST_F(GameControlsTest, IconsAreTheOnesTheirControlsName)
{
    makePage();
    // The portrait bar, the set-up bar and the study panel are made when they first show.
    page->buildLazyWidgets();
    const struct {
        const char* control;
        const char* icon;
    } named[] = {
        {"headerFocus", "fullscreen"},  {"headerHistory", "history"},  {"headerBell", "bell"},
        {"headerOpen", "folderOpen"},   {"headerSave", "save"},        {"headerSound", "musicOff"},
        {"headerMore", "moreHoriz"},    {"headerFeedback", "feedback"}, {"headerAbout", "info"},
        {"headerLogin", "login"},       {"cardNewGame", "refresh"},    {"cardUndo", "undo"},
        {"cardPass", "skip"},           {"cardJudge", "gavel"},        {"cardResign", "flag"},
        {"cardReview", "timeline"},     {"railFold", "doubleLeft"},    {"railUnfold", "doubleRight"},
        {"railNewGame", "refresh"},     {"railUndo", "undo"},          {"railPass", "skip"},
        {"railJudge", "gavel"},         {"railResign", "flag"},        {"railReview", "timeline"},
        {"railSettings", "tune"},       {"barNewGame", "refresh"},     {"barPass", "skip"},
        {"barSettings", "tune"},        {"setupBarRestart", "refresh"}, {"setupBarNext", "grid"},
        {"studyRestart", "refresh"},    {"studyNext", "grid"},         {"quickStopReading", "stop"},
        {"quickHideTerritory", "layersClear"}, {"quickClearPins", "close"}, {"focusExit", "fullscreenExit"},
    };
    // A missing control ends the test here, while a wrong icon is recorded and the loop goes on,
    // so one run lists the mismatches. Controls are looked up as plain QObject because they are of
    // several classes, which iconOf tells apart.
    for (const auto& n : named) {
        QObject* control = page->findChild<QObject*>(QLatin1String(n.control));
        ASSERT_NE(control, nullptr) << n.control;
        EXPECT_EQ(iconOf(control), QLatin1String(n.icon)) << n.control;
    }
    // The mode picker shows its icon through a GlyphMark child, so the mark is looked for inside
    // the widget and not on it.
    const auto markIn = [&](const char* name) {
        auto* w = page->findChild<QWidget*>(QLatin1String(name));
        return w ? w->findChild<GlyphMark*>() : nullptr;
    };
    ASSERT_NE(markIn("mode-picker"), nullptr);
    EXPECT_EQ(iconOf(markIn("mode-picker")), "robot");

    // The sound button follows the music: on, the note; off, the note crossed out.
    page->soundService().bgmOn = true;
    header()->refresh();
    EXPECT_EQ(iconOf(find("headerSound")), "musicNote");
    page->soundService().bgmOn = false;
    header()->refresh();
    EXPECT_EQ(iconOf(find("headerSound")), "musicOff");

    // The menus' entries carry the icons their texts name.
    click("headerAbout");
    ASSERT_NE(header()->openMenu(), nullptr);
    EXPECT_EQ(iconOf(entry(header()->openMenu(), "about")), "info");
    EXPECT_EQ(iconOf(entry(header()->openMenu(), "update")), "systemUpdate");
    header()->openMenu()->close();
    settle();

    QDir().mkpath(kShots);
    for (const QSize size : {QSize(1366, 768), QSize(1400, 800), QSize(800, 1000)}) {
        SCOPED_TRACE(size.width());
        page->resize(size);
        settle();
        EXPECT_TRUE(textsFit(page.get()));
        page->grab().save(kShots + QStringLiteral("/page_%1x%2.png").arg(size.width()).arg(size.height()));
        // Below 900 the about button is hidden and the overflow button stands in for it, so the
        // 800-wide page opens the other menu.
        const char* menuButton = size.width() < 900 ? "headerMore" : "headerAbout";
        click(QLatin1String(menuButton));
        ASSERT_NE(header()->openMenu(), nullptr);
        EXPECT_TRUE(textsFitOnScreen(QLatin1String(menuButton)));
        if (size.width() < 900) {
            EXPECT_EQ(iconOf(entry(header()->openMenu(), "对局历史")), "history");
            EXPECT_EQ(iconOf(entry(header()->openMenu(), "检查更新")), "systemUpdate");
        }
        header()->openMenu()->grab().save(kShots + QStringLiteral("/menu_%1_%2.png").arg(QLatin1String(menuButton)).arg(size.width()));
        header()->openMenu()->close();
        settle();
    }
    // The left rail in place of the column.
    page->resize(1400, 800);
    page->setRailCollapsed(true);
    settle();
    EXPECT_TRUE(shown("railSettings"));
    page->grab().save(kShots + QStringLiteral("/page_rail_1400x800.png"));
}

// The mode menu marks the current mode: its text in the accent green, semi-bold; the
// others in black with grey icons.
TEST_F(GameControlsTest, ModeMenuMarksTheCurrentModeInGreen)
{
    makePage();
    click("mode-picker");
    QMenu* menu = header()->openMenu();
    ASSERT_NE(menu, nullptr);
    // The menu has to be on screen before it is grabbed, as its final geometry is used to pick out
    // pixels.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    settle();
    EXPECT_TRUE(textsFitOnScreen(QStringLiteral("mode menu")));
    QDir().mkpath(kShots);
    const QImage image = menu->grab().toImage();
    image.save(kShots + QStringLiteral("/menu_mode.png"));
    const qreal dpr = image.devicePixelRatio();
    const QColor green = QColor::fromRgba(kPrimaryGreen);
    const QStringList icons = {"robot", "people", "schoolCap"};
    int i = 0;
    for (QAction* a : menu->actions()) {
        SCOPED_TRACE(a->data().toString().toStdString());
        // value() returns an empty string past the end of the list, so an extra entry with an icon
        // would fail the comparison and not read out of bounds.
        EXPECT_EQ(iconOf(a), icons.value(i++));
        const bool current = a->data() == QStringLiteral("AI 对弈");
        EXPECT_EQ(a->font().weight() == QFont::DemiBold, current);
        // The text's part of the entry, right of its icon.
        const QRect row = menu->actionGeometry(a);
        // actionGeometry is in logical pixels and the image in device pixels, hence the scaling.
        // The first 44 logical pixels hold the icon and are skipped. At a ratio of 2, a row with
        // left 4 and width 160 gives a text area from x = 96, 232 pixels wide.
        const QRect text(int((row.left() + 44) * dpr), int(row.top() * dpr), int((row.width() - 44) * dpr), int(row.height() * dpr));
        // Smoothed edges blend the text colour with the background, so only the inner parts of the
        // strokes count as green. The current entry therefore needs just more than 20 such pixels,
        // and the others must have none.
        const int inGreen = pixelsNear(image, text, green, 30);
        if (current)
            EXPECT_GT(inGreen, 20);
        else
            EXPECT_EQ(inGreen, 0);
    }
    menu->close();
}

// The account menu's icons are drawn (no character a face lacks); a picture avatar served by
// the backend shows on the button (a rounded 34-px square) and in the menu (a 40-px circle);
// an emoji sits in its small disc.
TEST_F(GameControlsTest, AccountMenuIconsAndThePictureAvatar)
{
    // One flat colour, so that a single pixel is enough to tell whether the picture was drawn at a
    // point.
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(0xD0, 0x20, 0x20));
    backend.on("GET", "/api/up/me.png", LoopbackReply{200, {{"Content-Type", "image/png"}}, pngOf(red)});
    backend.on("GET", "/api/kavarin/c/auth/me",
               LoopbackReply::ok(R"({"userId": 12, "nickname": "小林", "avatar": "/api/up/me.png", "hasPassword": true})"));
    storeLogin("tok-1", "12");
    AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
    makePage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AuthService::instance().avatar() == std::optional<QString>("/api/up/me.png"); }, 30000));
    settle();
    auto* picture = page->findChild<AvatarWidget*>(QStringLiteral("headerAccountPicture"));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->shownForm() == QStringLiteral("image"); }, 30000));
    settle();
    EXPECT_TRUE(picture->isVisibleTo(page.get()));
    EXPECT_EQ(picture->size(), QSize(34, 34));
    QWidget* button = find<QWidget>("headerAccount");
    const QImage face = button->grab().toImage();
    QDir().mkpath(kShots);
    face.save(kShots + QStringLiteral("/account_picture.png"));
    header()->grab().save(kShots + QStringLiteral("/header_picture.png"));
    const qreal dpr = face.devicePixelRatio();
    // The middle of the 34-pixel button, scaled to device pixels: at a ratio of 2 this is pixel
    // (34, 34) of 68.
    EXPECT_EQ(face.pixelColor(QPoint(17, 17) * dpr), red.pixelColor(0, 0)) << "the picture fills the button";
    // Its corners are rounded off: the header shows through there.
    EXPECT_NE(face.pixelColor(0, 0), red.pixelColor(0, 0));

    click("headerAccount");
    QMenu* menu = header()->openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    settle();
    auto* profile = menu->findChild<AvatarWidget*>();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->size(), QSize(40, 40));
    EXPECT_EQ(profile->shownForm(), QStringLiteral("image"));
    EXPECT_EQ(iconOf(entry(menu, "growth")), "trendingUp");
    EXPECT_EQ(iconOf(entry(menu, "password")), "lock");
    EXPECT_EQ(iconOf(entry(menu, "logout")), "logout");
    EXPECT_EQ(iconOf(entry(menu, "delete_account")), "personRemove");
    EXPECT_EQ(entry(menu, "password")->text(), "修改密码");
    EXPECT_TRUE(textsFitOnScreen(QStringLiteral("account menu")));
    menu->grab().save(kShots + QStringLiteral("/menu_account.png"));
    // The profile entry answers the keys and a click as any entry does.
    int opened = 0;
    QObject::connect(entry(menu, "profile"), &QAction::triggered, [&opened] { ++opened; });
    // The first Down selects the profile entry and the second moves on to growth; Up then returns
    // to the profile, so keys pass through it in both directions.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), entry(menu, "growth"));
    QTest::keyClick(menu, Qt::Key_Up);
    ASSERT_EQ(menu->activeAction(), entry(menu, "profile"));
    // Return is sent to the widget that holds the keyboard focus, as a real key press would be,
    // and to the menu when none does.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : menu, Qt::Key_Return);
    EXPECT_EQ(opened, 1);
    // Triggering the profile entry may open a dialog; it is dismissed so that it does not stand in
    // the way of the next click.
    for (AppDialog* d : openDialogs())
        d->reject();
    settle();
    click("headerAccount");
    menu = header()->openMenu();
    ASSERT_NE(menu, nullptr);
    // The menu was opened anew and its entry is connected again for the second count. Two in total
    // means that the key and the click triggered the entry once each.
    QObject::connect(entry(menu, "profile"), &QAction::triggered, [&opened] { ++opened; });
    QTest::mouseClick(menu->findChild<QWidget*>(QStringLiteral("accountProfileEntry")), Qt::LeftButton);
    EXPECT_EQ(opened, 2);
    for (AppDialog* d : openDialogs())
        d->reject();
    settle();

    // An emoji avatar: drawn in the small disc on the button's square.
    backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"userId": 12, "nickname": "小林", "avatar": "🐱"})"));
    // The backend's replies go in order: the picture's is answered once more first.
    for (int i = 0; i < 3 && AuthService::instance().avatar() != std::optional<QString>("🐱"); ++i)
        runTask(AuthService::instance().refreshMe());
    ASSERT_EQ(AuthService::instance().avatar(), std::optional<QString>("🐱"));
    settle();
    auto* mark = page->findChild<AvatarWidget*>(QStringLiteral("headerAccountMark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisibleTo(page.get()));
    // The picture and the mark are two widgets on the same button, and the kind of avatar decides
    // which of them shows.
    EXPECT_FALSE(picture->isVisibleTo(page.get()));
    EXPECT_EQ(mark->shownForm(), QStringLiteral("text"));
    button->grab().save(kShots + QStringLiteral("/account_emoji.png"));
    header()->grab().save(kShots + QStringLiteral("/header_emoji.png"));
}

// During a trial the controls that would end the game rest (its moves are only tried); undo
// takes back the trial's own moves; after the trial they act again.
TEST_F(GameControlsTest, ATrialLeavesWhatWouldEndTheGameResting)
{
    makePage();
    page->buildLazyWidgets();
    playAndWait({3, 3});
    runTask(c().startTrial({15, 15}));
    settle();
    ASSERT_TRUE(c().trialActive());
    // Two moves of the real game, then the tried move and the reply to it. The trial's moves are
    // in the same list as the real ones, which is why ending the game from here has to be ruled
    // out.
    ASSERT_EQ(c().game().moves().size(), 4u);
    const char* const ending[] = {"cardPass", "cardJudge", "cardResign", "railPass", "railJudge", "railResign"};
    for (const char* name : ending)
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_TRUE(enabled("cardUndo"));
    EXPECT_TRUE(enabled("cardReview"));
    shot("wide_trial");
    runTask(c().exitTrial());
    settle();
    // The same list is used before and after, so each control that rested during the trial is also
    // checked to have come back.
    for (const char* name : ending)
        EXPECT_TRUE(enabled(name)) << name;
}
