// The bars above the board and the strip: the variation player's keys, counter and
// candidate drop-down (which stays open through the autoplay's steps), the trial bar, the
// order of the bars above the board against the strip's priority, finishing a set-up with
// its question and toasts, and the info line.
#include "board_screen_fixture.h"

#include "ui/widgets/board_coord.h"

#include <QAbstractItemView>
#include <QComboBox>
#include "ui/widgets/app_dialog.h"
#include "ui/widgets/dialog_widgets.h"
#include <QPointer>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// The size must match the board in play: the 9×9 tests rely on the default, while the trial test
// passes 19 for D4 and Q16.
Point at(const char* vertex, int size = 9)
{
    return parseVertex(QString::fromLatin1(vertex), size);
}

// Neighbouring points (0,0), (1,0) and so on, so a variation made from them has steps 1 to n; n
// must not exceed the board's width.
std::vector<Point> line(int n)
{
    std::vector<Point> points;
    for (int i = 0; i < n; ++i)
        points.push_back({i, 0});
    return points;
}

// The dialog open over the screen's window, once it shows.
AppDialog* openDialog(QWidget* window)
{
    // Each poll looks again and takes the last dialog in the list, so after the wait this holds
    // the latest find. It is null when none appeared within five seconds, which is why callers
    // assert it before use.
    AppDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
        const std::vector<AppDialog*> open = openDialogs(window);
        found = open.empty() ? nullptr : open.back();
        return found && found->isOpen();
    }, 5000);
    return found;
}

class StateBarsTest : public BoardScreenTest {};

}  // namespace

TEST_F(StateBarsTest, VariationKeysFollowTheStep)
{
    GameController& c = screen({}, ControllerTimings{.variationStepMs = 40});
    c.startVariation(line(5), Stone::black, {}, false);
    settle();
    VariationBar* bar = column->variationBar();
    ASSERT_TRUE(bar->isVisible());
    struct Case {
        int step;
        bool back;
        bool forward;
        const char* playTip;
    };
    // Both ends and a middle step of five stones. At 1 there is nothing to go back to; at 5 there
    // is nothing ahead, and the play key offers a replay instead.
    for (const Case k : {Case{1, false, true, "播放"}, Case{3, true, true, "播放"}, Case{5, true, false, "重播"}}) {
        // The step is written straight into the controller, so the change signal is emitted by
        // hand for the bar to refresh.
        Access::setVariation(c, line(5), Stone::black, {}, k.step, 0);
        emit c.changed();
        settle();
        EXPECT_EQ(bar->counterText(), QString::number(k.step) + QStringLiteral(" / 5"));
        EXPECT_EQ(key("variationFirst", bar)->isEnabled(), k.back) << k.step;
        EXPECT_EQ(key("variationPrev", bar)->isEnabled(), k.back) << k.step;
        EXPECT_EQ(key("variationNext", bar)->isEnabled(), k.forward) << k.step;
        EXPECT_EQ(key("variationLast", bar)->isEnabled(), k.forward) << k.step;
        EXPECT_EQ(key("variationPlay", bar)->toolTip(), QString::fromUtf8(k.playTip)) << k.step;
    }
    EXPECT_FALSE(key<QWidget>("variationCandidates", bar)->isVisible()) << "no candidates outside review";

    press("variationPlay", bar);  // replays from the first stone
    EXPECT_TRUE(c.variationPlaying());
    EXPECT_EQ(key("variationPlay", bar)->toolTip(), QStringLiteral("暂停"));
    press("variationPlay", bar);
    EXPECT_FALSE(c.variationPlaying());
    // The pause above may fall on any step, so the last key first brings the variation to a known
    // 5. The keys then lead to 4, to 1, and on to 2.
    press("variationLast", bar);
    EXPECT_EQ(c.variationStep(), 5);
    press("variationPrev", bar);
    press("variationFirst", bar);
    EXPECT_EQ(c.variationStep(), 1);
    press("variationNext", bar);
    EXPECT_EQ(c.variationStep(), 2);
    press("variationClose", bar);
    EXPECT_FALSE(c.showingVariation());
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(StateBarsTest, CandidateDropDownInReview)
{
    GameController& c = screen({}, ControllerTimings{.variationStepMs = 40});
    Access::setMode(c, GameMode::freePlay);
    Access::setGame(c, gameOf({"C3", "G7", "C7", "G3"}));
    await(c.enterReview());
    await(c.reviewShowVariation());
    settle();
    const std::vector<ReviewCandidate> candidates = c.variationCandidates();
    // A second entry is needed for the choice made below, and a list of at most one goes with a
    // hidden drop-down at the end of this test.
    ASSERT_GT(candidates.size(), 1u) << "the fake gives several";
    VariationBar* bar = column->variationBar();
    auto* combo = key<QComboBox>("variationCandidates", bar);
    ASSERT_TRUE(combo->isVisible());
    ASSERT_EQ(combo->count(), int(candidates.size()));
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_EQ(combo->itemText(i), coordLabel(candidates[size_t(i)].point, 9));
    EXPECT_EQ(combo->currentIndex(), 0);
    shoot("variation-candidates");

    // The list stays open while the autoplay steps, and the same widgets show.
    QPointer<QComboBox> same(combo);
    // Lets any autoplay end, so that the toggle below starts a run instead of pausing one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.variationPlaying(); }, 30000));
    const int length = int(c.variationPoints().size());
    ASSERT_GE(length, 2);
    c.variationFirst();
    combo->showPopup();
    ASSERT_TRUE(combo->view()->isVisible());
    c.variationTogglePlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.variationStep() == length; }, 30000));
    settle();
    // The QPointer turns null if the combo is deleted, so this fails both when a step rebuilds the
    // drop-down and when it merely closes the list.
    EXPECT_TRUE(same && combo->view()->isVisible());
    combo->hidePopup();

    // Choosing an entry (a user's activation) shows that candidate.
    const int last = combo->count() - 1;
    combo->setCurrentIndex(last);  // by program: nothing is chosen
    settle();
    EXPECT_EQ(c.selectedCandidate(), 0);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself. A bar that listened to currentIndexChanged would already have failed the check
    // above.
    emit combo->activated(last);
    settle();
    EXPECT_EQ(c.selectedCandidate(), last);
    EXPECT_EQ(combo->currentIndex(), last);
    EXPECT_TRUE(c.variationLabel().contains(coordLabel(candidates[size_t(last)].point, 9)));

    // No candidates cached for the position: no drop-down.
    c.reviewSeek(0);
    c.startVariation(line(2), Stone::black, {}, false);
    settle();
    EXPECT_LE(c.variationCandidates().size(), 1u);
    EXPECT_FALSE(combo->isVisible());
}

TEST_F(StateBarsTest, BarsAboveTheBoardAndTheStripsChoice)
{
    GameController& c = screen();
    Access::setMode(c, GameMode::freePlay);
    EXPECT_TRUE(column->barsShown().isEmpty());
    EXPECT_EQ(strip->shownKind(), StateBarKind::none);

    // A trial's stones go into the game's own move list: two clicks make 2 moves, the undo leaves
    // 1, and closing the trial takes the list back to 0.
    Access::startTrial(c);
    click(at("D4", 19));
    click(at("Q16", 19));
    EXPECT_EQ(strip->shownKind(), StateBarKind::trial);
    EXPECT_TRUE(key("trialUndo", strip)->isEnabled());
    press("trialUndo", strip);
    EXPECT_EQ(c.game().moves().size(), 1u);
    press("trialClose", strip);
    EXPECT_FALSE(c.trialActive());
    EXPECT_EQ(c.game().moves().size(), 0u);

    // A variation shown during a trial: both bars, one above the other over the board; the
    // strip has room for one, the trial's.
    Access::startTrial(c);
    c.startVariation(line(3), Stone::black, {}, false);
    settle();
    // The list runs from top to bottom, variation first, and the geometry checks below hold the
    // layout to the same order.
    EXPECT_EQ(column->barsShown(), (QList<QWidget*>{column->variationBar(), column->trialBar()}));
    EXPECT_EQ(strip->shownKind(), StateBarKind::trial);
    // QRect's bottom is the last row inside the rectangle, so a strict less-than means that the
    // two bars share no row.
    EXPECT_LT(column->variationBar()->geometry().bottom(), column->trialBar()->geometry().top());
    EXPECT_LT(column->trialBar()->geometry().bottom(), board()->geometry().top());
    shoot("trial-and-variation");
    press("trialClose", strip);
    c.stopVariation();

    // A set-up's bar stands alone: nothing else acts on a board being set up.
    c.enterSetup();
    c.startVariation(line(3), Stone::black, {}, false);
    settle();
    EXPECT_EQ(column->barsShown(), (QList<QWidget*>{column->setupBar()}));
    EXPECT_EQ(strip->shownKind(), StateBarKind::setup);
    EXPECT_LT(column->setupBar()->geometry().bottom(), board()->geometry().top());
    EXPECT_EQ(info->text(), QStringLiteral("摆棋中 · 点棋盘放子"));
    shoot("setup-bar-alone");

    // Too narrow a strip scales its bar down, never up.
    strip->setFixedWidth(200);
    settle();
    EXPECT_LE(strip->shownBar()->width(), 200);
    EXPECT_LT(strip->shownBar()->scale(), 1.0);
    strip->setMinimumWidth(0);
    strip->setMaximumWidth(QWIDGETSIZE_MAX);
    column->setToolbarsAbove(false);
    settle();
    EXPECT_TRUE(column->barsShown().isEmpty());
}

TEST_F(StateBarsTest, SetupPaletteAndFinishing)
{
    GameController& c = screen();
    Access::setGame(c, gameOf({}));
    c.enterSetup();
    settle();
    SetupBar* bar = column->setupBar();
    press("setupDone", bar);
    EXPECT_EQ(toastText(), QStringLiteral("棋盘还是空的，先摆几颗子"));
    EXPECT_TRUE(c.setupActive());

    // A white stone in the corner with two black stones around it: no liberty left.
    press("setupWhite", bar);
    EXPECT_EQ(c.setupBrush(), Stone::white);
    EXPECT_TRUE(key<BarKey>("setupWhite", bar)->highlighted());
    EXPECT_FALSE(key<BarKey>("setupBlack", bar)->highlighted());
    // White stones go into two opposite corners, each then hemmed in by two black ones. Set-up
    // captures nothing as stones go down, hence the count of 2 + 4 = 6.
    click({0, 0});
    click({8, 8});
    press("setupBlack", bar);
    click({1, 0});
    click({0, 1});
    click({7, 8});
    click({8, 7});
    EXPECT_EQ(c.game().board().stoneCount(), 6);
    // Undo takes away the last stone, 6 to 5. The clear then counts as one step of its own, so a
    // single undo brings back all five.
    press("setupUndo", bar);
    press("setupClear", bar);
    EXPECT_EQ(c.game().board().stoneCount(), 0);
    press("setupUndo", bar);
    EXPECT_EQ(c.game().board().stoneCount(), 5);
    click({8, 7});
    shoot("setup");

    // Dismissed: set-up goes on.
    press("setupDone", bar);
    AppDialog* dialog = openDialog(window.get());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<DialogTitleRow*>()->title(), QStringLiteral("摆好了，谁先走？"));
    EXPECT_EQ(dialog->findChild<QLabel*>("setupDoneNote")->text(), QStringLiteral("你选的那一方由你走，另一方交给 AI。"));
    shoot("setup-done-dialog");
    QTest::mouseClick(dialog->findChild<QAbstractButton*>("setupDoneLater"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(c.setupActive());
    EXPECT_EQ(c.game().board().stoneCount(), 6);

    // White to play: the two stones without liberties go, and a toast says so.
    Access::setMode(c, GameMode::freePlay);
    press("setupDone", bar);
    dialog = openDialog(window.get());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>("setupDoneNote")->text(), QStringLiteral("两方都由你自己走，AI 只在你问的时候支招。"));
    QTest::mouseClick(dialog->findChild<QAbstractButton*>("setupDoneWhite"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.setupActive(); }, 30000));
    settle();
    EXPECT_EQ(c.humanColor(), Stone::white);
    EXPECT_EQ(c.game().toPlay(), Stone::white);
    EXPECT_EQ(c.game().board().stoneCount(), 4);
    EXPECT_EQ(toastText(), QStringLiteral("已提掉 2 颗没气的子"));
    EXPECT_FALSE(bar->isVisible());
    // Set-up stones are not counted as moves, so play starts at move 1.
    EXPECT_EQ(info->text(), QStringLiteral("轮到白棋 · 第 1 手"));
}

TEST_F(StateBarsTest, InfoLineTellsTurnMoveAndCaptures)
{
    GameController& c = screen();
    Access::setMode(c, GameMode::freePlay);
    Access::setGame(c, gameOf({}));
    emit c.changed();
    settle();
    EXPECT_EQ(info->text(), QStringLiteral("轮到黑棋 · 第 1 手"));
    // Black B9, White A9, Black E5, White E4: four moves, so Black is due with move 5. The corner
    // stone A9 has only two neighbours, B9 and A8, which leaves A8 as its last liberty.
    for (const char* m : {"B9", "A9", "E5", "E4"})
        click(at(m));
    EXPECT_EQ(info->text(), QStringLiteral("轮到黑棋 · 第 5 手")) << "no captures yet";
    click(at("A8"));
    EXPECT_EQ(c.game().board().stoneAt(at("A9")), Stone::empty) << "taken by A8";
    // The capture part joins the line only once a stone has been taken; both counts then appear,
    // even the one still at zero.
    EXPECT_EQ(info->text(), QStringLiteral("轮到白棋 · 第 6 手   ·   黑提 1 · 白提 0"));
    shoot("info-line", info);
}
