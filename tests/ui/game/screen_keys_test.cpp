// The game screen from the keyboard: Tab goes round every control in reading order (the
// header, the board's column, the right column, in the chat panel the chips before the
// input and the input's buttons after it), leaves the chat input, shows a ring on each
// control and Space presses it; in a review the arrow keys, Home, End and the wheel over the
// board step as the review's buttons do; the platform's open, save and undo keys; Enter
// puts down a stone waiting for confirmation. A text input keeps its own keys.
#include "board_screen_fixture.h"
#include "game_page_fixture.h"

#include "support/keyboard_sweep.h"
#include "ui/coach/chat_panel.h"
#include "ui/game/board_column.h"
#include "ui/game/board_view.h"
#include "ui/game/game_slot.h"
#include "ui/game/header_bar.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/focus_keeper.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

const std::vector<const char*> kTenMoves = {"C3", "G7", "C7", "G3", "E5", "E3", "D4", "F6", "B5", "H5"};

std::vector<MoveAnalysis> analysisOf(const GoGame& game)
{
    std::vector<MoveAnalysis> entries{{.moveNumber = 0, .winrate = 0.5, .scoreLead = 0.5}};
    for (size_t i = 0; i < game.moves().size(); ++i)
        entries.push_back({.moveNumber = int(i) + 1, .stone = game.moves()[i].stone, .point = game.moves()[i].point,
                           .winrate = 0.5, .scoreLead = 0.5});
    return entries;
}

std::ptrdiff_t indexIn(const std::vector<QWidget*>& round, const QWidget* w)
{
    const auto at = std::find(round.begin(), round.end(), w);
    return at == round.end() ? -1 : at - round.begin();
}

void wheel(QWidget* w, int delta)
{
    const QPointF at = QPointF(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(w, &event);
}

}  // namespace

class ScreenKeysTest : public CoachPageFixture {
protected:
    GamePage& shownPage(QSize size)
    {
        makePage(size);
        QApplication::setActiveWindow(page.get());
        page->buildLazyWidgets();
        drainEvents();
        QTest::qWait(300);  // the side columns' width animation
        drainEvents();
        return *page;
    }
    GamePage& reviewingPage(QSize size)
    {
        shownPage(size);
        GameController& c = page->controller();
        Access::setMode(c, GameMode::freePlay);
        auto game = gameOf(kTenMoves);
        Access::setGameAnalysis(c, analysisOf(*game));
        Access::setGame(c, game);
        await(c.enterReview());
        drainEvents();
        return *page;
    }
    HeaderBar* header() const { return page->findChild<HeaderBar*>(QStringLiteral("headerBar")); }
    QWidget* named(const char* name) const { return page->findChild<QWidget*>(QLatin1String(name)); }
};

TEST_F(ScreenKeysTest, TabGoesRoundTheScreenInReadingOrderAndLeavesTheChatInput)
{
    for (QSize size : {QSize(1366, 768), QSize(800, 1000)}) {
        SCOPED_TRACE(size.width());
        GamePage& g = shownPage(size);
        if (g.arrangement() == Arrangement::narrow) {
            g.expandAiPanel();
            QTest::qWait(400);
            drainEvents();
        }
        auto* input = page->findChild<QPlainTextEdit*>(QStringLiteral("chatInput"));
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(input->isVisible());
        input->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(input, QStringLiteral("why d4"));
        const std::vector<QWidget*> round = sweep(page.get());
        EXPECT_EQ(input->toPlainText(), QStringLiteral("why d4"));
        ASSERT_GE(round.size(), 8u);

        // Read from the header's first control on: the header whole, the right column last.
        std::vector<QWidget*> read = round;
        const auto first = std::find_if(read.begin(), read.end(), [&](QWidget* w) { return header()->isAncestorOf(w); });
        ASSERT_NE(first, read.end());
        std::rotate(read.begin(), first, read.end());
        std::size_t inHeader = 0;
        while (inHeader < read.size() && header()->isAncestorOf(read[inHeader]))
            ++inHeader;
        for (std::size_t i = inHeader; i < read.size(); ++i)
            EXPECT_FALSE(header()->isAncestorOf(read[i])) << nameOf(read[i]) << " of the header comes after other controls";
        if (g.arrangement() != Arrangement::narrow) {
            std::ptrdiff_t lastLeft = -1, firstRight = std::ptrdiff_t(read.size());
            for (std::size_t i = 0; i < read.size(); ++i) {
                if (g.boardColumn()->isAncestorOf(read[i]))
                    lastLeft = std::ptrdiff_t(i);
                if (g.rightBox()->isAncestorOf(read[i]))
                    firstRight = std::min(firstRight, std::ptrdiff_t(i));
            }
            EXPECT_LT(lastLeft, firstRight) << "the board's column before the right column";
        }
        // The chat panel: its chips, the input, then the microphone and send.
        std::vector<std::ptrdiff_t> chat;
        for (const char* name : {"chipBarHolder", "chatInput", "micButton", "sendButton"}) {
            QWidget* w = named(name);
            ASSERT_NE(w, nullptr) << name;
            std::ptrdiff_t at = indexIn(read, w);
            // The chips: the first control inside their holder.
            for (std::size_t i = 0; at < 0 && i < read.size(); ++i)
                if (w->isAncestorOf(read[i]))
                    at = std::ptrdiff_t(i);
            if (at >= 0)
                chat.push_back(at);
            else
                EXPECT_FALSE(w->isVisible() && w->isEnabled()) << name << " is shown and never reached";
        }
        EXPECT_TRUE(std::is_sorted(chat.begin(), chat.end())) << "the chat panel out of reading order";

        spacePressesEachButton(round);
        // What the keyboard sees: a header button with its ring.
        QWidget* shown = read.front();
        shown->setFocus(Qt::TabFocusReason);
        QDir().mkpath("/tmp/kavarin-focus");
        g.grab().save(QStringLiteral("/tmp/kavarin-focus/screen-%1.png").arg(size.width()));
        EXPECT_NE(focusRingOf(shown), nullptr);
        rootNavigatorKey().install(nullptr);
        page.reset();
    }
}

TEST_F(ScreenKeysTest, AReviewStepsByTheArrowsHomeEndAndTheWheelAsItsButtonsDo)
{
    GamePage& g = reviewingPage({1400, 800});
    GameController& c = g.controller();
    ASSERT_TRUE(c.reviewing());
    c.reviewSeek(5);
    drainEvents();
    // The keyboard on a header button: the keys step the review.
    QWidget* button = named("headerSound");
    ASSERT_NE(button, nullptr);
    button->setFocus(Qt::TabFocusReason);
    struct Step {
        Qt::Key key;
        int cursor;
    };
    for (Step s : std::vector<Step>{{Qt::Key_Left, 4}, {Qt::Key_Right, 5}, {Qt::Key_Home, 0}, {Qt::Key_Left, 0},
                                    {Qt::Key_End, 10}, {Qt::Key_Right, 10}, {Qt::Key_Left, 9}}) {
        pressOnFocus(page.get(), s.key);
        EXPECT_EQ(c.reviewCursor(), s.cursor) << QKeySequence(s.key).toString().toStdString();
    }
    drainEvents();
    EXPECT_TRUE(named("reviewNext")->isEnabled());
    pressOnFocus(page.get(), Qt::Key_End);
    drainEvents();
    EXPECT_FALSE(named("reviewNext")->isEnabled()) << "the buttons follow";

    // The wheel over the board: away a move back, towards a move on; a touchpad's small
    // turns add up to a notch.
    BoardView* board = g.boardColumn()->boardView();
    wheel(board, 120);
    EXPECT_EQ(c.reviewCursor(), 9);
    wheel(board, 240);
    EXPECT_EQ(c.reviewCursor(), 7);
    wheel(board, -40);
    wheel(board, -40);
    EXPECT_EQ(c.reviewCursor(), 7);
    wheel(board, -40);
    EXPECT_EQ(c.reviewCursor(), 8);

    // A text input keeps its arrows and Home.
    auto* input = new QLineEdit(g.boardColumn());
    input->show();
    input->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(input, QStringLiteral("move 8"));
    QTest::keyClick(input, Qt::Key_Left);
    QTest::keyClick(input, Qt::Key_Home);
    EXPECT_EQ(c.reviewCursor(), 8);
    EXPECT_EQ(input->cursorPosition(), 0);
    delete input;

    // Out of review the keys are the controls' own again.
    await(c.exitReview());
    drainEvents();
    button->setFocus(Qt::TabFocusReason);
    pressOnFocus(page.get(), Qt::Key_Left);
    wheel(board, 120);
    EXPECT_FALSE(c.reviewing());
}

TEST_F(ScreenKeysTest, ThePlatformsOpenSaveAndUndoKeysWhereTheControlIsThere)
{
    for (QSize size : {QSize(1366, 768), QSize(860, 900)}) {
        SCOPED_TRACE(size.width());
        GamePage& g = shownPage(size);
        int opened = 0, saved = 0;
        g.setFlow(ScreenFlow::openGame, [&] { ++opened; });
        g.setFlow(ScreenFlow::saveGame, [&] { ++saved; });
        SCOPED_TRACE(named("headerOpen")->isVisible() ? "as buttons" : "in 更多");
        g.setFocus(Qt::OtherFocusReason);
        QTest::keySequence(page.get(), QKeySequence::Open);
        QTest::keySequence(page.get(), QKeySequence::Save);
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(saved, 1);

        GameController& c = g.controller();
        Access::setMode(c, GameMode::freePlay);
        Access::setGame(c, gameOf({"C3", "G7"}));
        c.setConfirmMove(true);  // any notification
        c.setConfirmMove(false);
        drainEvents();
        QWidget* undo = nullptr;
        for (const char* name : {"cardUndo", "railUndo", "barUndo", "setupBarUndo", "studyUndo"})
            for (QWidget* w : page->findChildren<QWidget*>(QLatin1String(name)))
                if (w->isVisible())
                    undo = w;
        ASSERT_TRUE(undo && undo->isEnabled());
        // Ctrl+Z in the chat input undoes its typing, not a move.
        auto* input = page->findChild<QPlainTextEdit*>(QStringLiteral("chatInput"));
        if (input && input->isVisible()) {
            input->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(input, Qt::Key_K);
            QTest::keySequence(input, QKeySequence::Undo);
            EXPECT_EQ(input->toPlainText(), QString());
            EXPECT_EQ(c.game().moves().size(), 2u);
        }
        g.setFocus(Qt::OtherFocusReason);
        QTest::keySequence(page.get(), QKeySequence::Undo);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.game().moves().size() == 1u; }, 30000));
        QTest::keySequence(page.get(), QKeySequence::Undo);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.game().moves().empty(); }, 30000));
        drainEvents();
        EXPECT_FALSE(undo->isEnabled());
        QTest::keySequence(page.get(), QKeySequence::Undo);
        drainEvents();
        EXPECT_TRUE(c.game().moves().empty());
        rootNavigatorKey().install(nullptr);
        page.reset();
    }
}

TEST_F(ScreenKeysTest, EnterPutsDownTheStoneWaitingForConfirmation)
{
    GamePage& g = shownPage({1366, 768});
    GameController& c = g.controller();
    Access::setMode(c, GameMode::freePlay);
    Access::setGame(c, gameOf({}));
    c.setConfirmMove(true);
    drainEvents();
    BoardView* board = g.boardColumn()->boardView();
    QTest::mouseClick(board, Qt::LeftButton, {}, board->pointPosition({3, 3}).toPoint());
    drainEvents();
    ASSERT_TRUE(c.pendingPoint().has_value());
    ASSERT_TRUE(board->confirmButton()->isVisible());
    // Enter in the chat input is the input's own.
    auto* input = page->findChild<QPlainTextEdit*>(QStringLiteral("chatInput"));
    ASSERT_TRUE(input && input->isVisible());
    input->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(input, Qt::Key_Return);
    drainEvents();
    EXPECT_TRUE(c.game().moves().empty());
    // Elsewhere it confirms.
    named("headerSound")->setFocus(Qt::TabFocusReason);
    pressOnFocus(page.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.game().moves().size() == 1u; }, 30000));
    EXPECT_FALSE(c.pendingPoint().has_value());

    // A tap and Enter read in one turn of a busy loop: the button has not shown yet.
    drainEvents();
    QTest::mouseClick(board, Qt::LeftButton, {}, board->pointPosition({5, 5}).toPoint());
    ASSERT_EQ(c.pendingPoint(), (Point{5, 5}));
    ASSERT_FALSE(board->confirmButton()->isVisible());
    pressOnFocus(page.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.game().moves().size() == 2u; }, 30000));
    EXPECT_EQ(c.game().board().stoneAt({5, 5}), Stone::white);
    drainEvents();
    EXPECT_FALSE(board->confirmButton()->isVisible()) << "no ghost left";
    EXPECT_FALSE(board->picture().marks.ghost.has_value());
}

namespace {

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += "\n  " + line;
    return out;
}

}  // namespace

// Every control of the screen that Tab reaches, activated from the keyboard (Space, or a
// question typed and sent by Enter), in play at the wide and the narrow size and in a review:
// after the key, in every menu, dialog and mode it opens and after each closes, the focus is
// on a shown, enabled control with its ring, the control itself or what follows it in reading
// order, and back on it once what it opened has closed.
TEST_F(ScreenKeysTest, EveryControlActivatedFromTheKeyboardLeavesTheFocusOnAControlWithItsRing)
{
    struct Pass {
        QSize size;
        bool review;
    };
    for (Pass pass : {Pass{{1366, 768}, false}, Pass{{800, 1000}, false}, Pass{{1400, 800}, true}}) {
        SCOPED_TRACE(std::to_string(pass.size.width()) + (pass.review ? " review" : " play"));
        backend.on("POST", kChatPath, chatReply({{0ms, "这手"}, {100ms, "不错。"}}));
        GamePage& g = pass.review ? reviewingPage(pass.size) : shownPage(pass.size);
        if (!pass.review) {
            // A game under way: undo, judge, resign and review can act.
            Access::setMode(g.controller(), GameMode::freePlay);
            Access::setGame(g.controller(), gameOf({"C3", "G7", "C7", "G3"}));
            g.controller().setConfirmMove(true);  // any notification
            g.controller().setConfirmMove(false);
            drainEvents();
        }
        g.setFlow(ScreenFlow::openGame, [] {});
        g.setFlow(ScreenFlow::saveGame, [] {});
        if (g.arrangement() == Arrangement::narrow) {
            g.expandAiPanel();
            QTest::qWait(400);
            drainEvents();
        }
        GameController& c = g.controller();
        auto* chat = page->findChild<ChatPanel*>();
        SweepHooks hooks{
            .inMode = [&g] { return g.focusMode(); },
            .quiet =
                [&] {
                    QTest::qWaitFor([&] { return !c.aiThinking() && !c.analysing() && !(chat && chat->busy()); }, 20000);
                    QTest::qWait(50);
                },
            .typed = QStringLiteral("why d4"),
            .reset =
                [&] {
                    if (g.railCollapsed())
                        g.setRailCollapsed(false);
                    QTest::qWaitFor([&] { return !c.analysingGame(); }, 20000);
                    if (pass.review != c.reviewing())
                        await(pass.review ? c.enterReview() : c.exitReview());
                    if (g.arrangement() == Arrangement::narrow)
                        g.expandAiPanel();
                    QTest::qWait(300);  // the columns' and the drawer's animations
                },
        };
        QWidget* first = tabStopsInReadingOrder(page.get()).front();
        first->setFocus(Qt::TabFocusReason);
        std::vector<QPointer<QWidget>> round;
        for (QWidget* w : tabRound(page.get()))
            round.emplace_back(w);
        ActivationSweep sweep(page.get(), hooks);
        for (const QPointer<QWidget>& w : round) {
            if (!w || !w->isVisible() || !w->isEnabled())
                continue;
            sweep.activate(w, nameOf(w));
            // (An answer or a hint the row started does not reach into the next row.)
            for (AppDialog* d : openDialogs(page.get()))
                d->reject();
            drainEvents();
        }
        EXPECT_TRUE(sweep.faults.empty()) << joined(sweep.faults);
        // What the keyboard sees at the end: the review's list tab, else the first chip,
        // with its ring (pictures under the build tree).
        QWidget* shown = named(pass.review ? "reviewListTab" : "suggestChip");
        if (!shown || !shown->isVisible() || !shown->isEnabled())
            shown = tabStopsInReadingOrder(page.get()).front();
        {
            pressNothing(shown);
            shown->setFocus(Qt::TabFocusReason);
            drainEvents();
            EXPECT_NE(focusRingOf(shown), nullptr) << nameOf(shown);
            QDir().mkpath(QStringLiteral("focus-shots"));
            g.grab().save(QStringLiteral("focus-shots/%1x%2-%3.png")
                              .arg(pass.size.width())
                              .arg(pass.size.height())
                              .arg(pass.review ? "review" : "play"));
        }
        rootNavigatorKey().install(nullptr);
        page.reset();
    }
}

// What the coach sends back while the user types a question (a hint, a judgement asked for
// by the pointer) leaves the keyboard and what was typed in the input (which takes no keys
// while the coach answers, and has the keyboard back after).
TEST_F(ScreenKeysTest, AnAnswerArrivingWhileTheUserTypesLeavesTheKeyboardInTheInput)
{
    for (const char* chipName : {"suggestChip", "evalChip"}) {
        SCOPED_TRACE(chipName);
        backend.on("POST", kChatPath, chatReply({{0ms, "这手"}, {100ms, "不错。"}}));
        GamePage& g = shownPage({1366, 768});
        Access::setMode(g.controller(), GameMode::freePlay);
        Access::setGame(g.controller(), gameOf({"C3", "G7", "C7", "G3"}));
        g.controller().setConfirmMove(true);
        g.controller().setConfirmMove(false);
        drainEvents();
        auto* chat = page->findChild<ChatPanel*>();
        auto* chip = page->findChild<QAbstractButton*>(QLatin1String(chipName));
        ASSERT_TRUE(chat && chip);
        ASSERT_TRUE(QTest::qWaitFor([&] { return chip->isEnabled(); }, 20000));
        chat->input()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(chat->input(), QStringLiteral("why"));
        chip->click();
        GameController& c = g.controller();
        QTest::qWaitFor([&] { return !c.aiThinking() && !c.analysing() && !chat->busy(); }, 20000);
        drainEvents();
        EXPECT_EQ(QApplication::focusWidget(), chat->input()) << nameOf(QApplication::focusWidget());
        EXPECT_EQ(chat->input()->toPlainText(), QStringLiteral("why"));
        rootNavigatorKey().install(nullptr);
        page.reset();
    }
}

// A chip pressed by Space whose result is to be seen on the board: a wide window keeps the
// keyboard on the chip (its column stays), as does a narrow one whose chip stays in sight;
// never to nothing.
TEST_F(ScreenKeysTest, AHintAskedForBySpaceLeavesTheKeyboardOnTheChip)
{
    for (const QSize size : {QSize(1366, 768), QSize(1400, 800), QSize(800, 1000)}) {
        SCOPED_TRACE(std::to_string(size.width()));
        backend.on("POST", kChatPath, chatReply({{0ms, "这手"}, {100ms, "不错。"}}));
        GamePage& g = shownPage(size);
        Access::setMode(g.controller(), GameMode::freePlay);
        Access::setGame(g.controller(), gameOf({"C3", "G7", "C7", "G3"}));
        g.controller().setConfirmMove(true);
        g.controller().setConfirmMove(false);
        const bool narrow = g.arrangement() == Arrangement::narrow;
        if (narrow) {
            g.expandAiPanel();
            QTest::qWait(400);  // the drawer's animation
        }
        drainEvents();
        auto* chat = page->findChild<ChatPanel*>();
        auto* chip = page->findChild<QAbstractButton*>(QStringLiteral("suggestChip"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return chip->isVisible() && chip->isEnabled(); }, 20000));
        chip->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chip, Qt::Key_Space);
        GameController& c = g.controller();
        // (Whether to read the explanation aloud: asked once, and left.)
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (AppDialog* d : openDialogs(page.get()))
                    d->reject();
                return c.suggestions() && !c.suggestions()->empty() && !c.analysing() && !chat->busy();
            },
            20000));
        QTest::qWait(400);  // the drawer's animation
        drainEvents();
        QTest::qWaitFor(
            [&] {
                for (AppDialog* d : openDialogs(page.get()))
                    d->reject();
                return QApplication::focusWidget() == chip;
            },
            5000);
        QWidget* now = QApplication::focusWidget();
        if (narrow && !chip->isVisible())
            EXPECT_TRUE(now && now->isVisible() && now->isEnabled() && !isFocusContainer(now)) << nameOf(now);
        else
            EXPECT_EQ(now, chip) << nameOf(now);
        rootNavigatorKey().install(nullptr);
        page.reset();
    }
}
