/*
 * Opens in-window modal dialogs over a real 900 by 700 widget and checks how each one ends. The
 * fixture installs that widget as the root, open() builds a dialog with one input in its card, and
 * a coroutine awaits it and writes the outcome into an optional slot. An empty slot means the
 * dialog has not resolved yet, so a test drives the dialog with made-up mouse and key events, runs
 * the event loop until the slot fills, and then reads it. Slots and tasks belong to the fixture
 * because a dialog may end after the test body.
 */
#include "ui/widgets/app_dialog.h"

#include "app_globals.h"
#include "support/drain_events.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>

using namespace kavarin;
using kavarin::testing::drainEvents;

namespace {

// A dialog whose rule for a tap outside the test sets.
class ProbeDialog : public AppDialog {
public:
    using AppDialog::AppDialog;
    // While busy is set the base rule is not asked, so a test has to clear busy before it can see
    // what setDismissible does.
    bool closesOnOutsideTap() const override { return !busy && AppDialog::closesOnOutsideTap(); }
    bool busy = false;
};

// The awaiting caller, as a plain coroutine (a capturing lambda would die before it ends).
QCoro::Task<void> awaitAccepted(AppDialog* dialog, std::optional<bool>* out)
{
    *out = co_await showModalAccepted(dialog);
}

// Two layers of optional: the outer one is filled when the coroutine resumes, the inner one if the
// dialog gave an answer. finishWith leaves both filled, reject leaves a filled outer and an empty
// inner.
QCoro::Task<void> awaitAnswer(AppDialog* dialog, std::optional<std::optional<QString>>* out)
{
    *out = co_await showModal<QString>(dialog);
}

class AppDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = new QWidget;
        root->resize(900, 700);
        auto* layout = new QVBoxLayout(root);
        beneath = new QLineEdit(root);
        beneath->setObjectName(QStringLiteral("beneath"));
        layout->addWidget(beneath);
        root->show();
        rootNavigatorKey().install(root);
    }
    // Runs before the fixture's members are destroyed, so a dialog still open ends here, while the
    // slot its coroutine writes to exists. The root leaves the key first, so that no dialog can be
    // placed on a widget being deleted.
    void TearDown() override
    {
        rootNavigatorKey().install(nullptr);
        delete root.data();
        drainEvents();
    }

    // A dialog with an input in its card, opened and awaited.
    ProbeDialog* open(std::optional<bool>* result)
    {
        // Made without a parent. Showing it puts it on the installed root, so deleting the root
        // deletes the dialog too.
        auto* dialog = new ProbeDialog;
        dialog->cardLayout()->addWidget(new QLabel(QStringLiteral("内容"), dialog->card()));
        auto* input = new QLineEdit(dialog->card());
        input->setObjectName(QStringLiteral("inside"));
        dialog->cardLayout()->addWidget(input);
        // The coroutine runs up to its first wait inside this call, so the dialog is already open
        // when open() returns.
        pending.push_back(awaitAccepted(dialog, result));
        return dialog;
    }

    // In the dialog's own coordinates, 5 px in from the left and bottom edges: (5, 695) in the
    // full window, clear of the centred card.
    static QPoint outsideCard(AppDialog* dialog) { return {5, dialog->height() - 5}; }

    // A QPointer because one test deletes the window itself; it then reads null and the delete in
    // TearDown does nothing.
    QPointer<QWidget> root;
    QLineEdit* beneath = nullptr;
    std::vector<QCoro::Task<void>> pending;
    // Results live as long as the test object: a dialog may end after its test's body.
    std::deque<std::optional<bool>> results;
    // A deque, like results, because emplace_back leaves references to earlier elements valid; a
    // vector could move a slot while a coroutine still holds its address.
    std::deque<std::optional<std::optional<QString>>> answers;
};

TEST_F(AppDialogTest, CoversTheWindowWithTheCardCentredAndNoWiderThanAllowed)
{
    std::optional<bool>& result = results.emplace_back();
    auto* dialog = open(&result);
    dialog->setCardMaxWidth(340);
    ASSERT_TRUE(dialog->isOpen());
    EXPECT_FALSE(dialog->isWindow());
    EXPECT_EQ(dialog->geometry(), root->rect());
    EXPECT_EQ(dialog->card()->width(), 340);
    EXPECT_NEAR(dialog->card()->geometry().center().x(), root->rect().center().x(), 1);
    EXPECT_EQ(openDialogs(), std::vector<AppDialog*>{dialog});

    // A narrow window narrows the card and the barrier follows the window.
    root->resize(300, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->geometry(), root->rect());
    // 300 - 80 = 220 is below the limit of 340, so here the window decides the width and not
    // setCardMaxWidth.
    EXPECT_EQ(dialog->card()->width(), 300 - 80);
    dialog->reject();
}

TEST_F(AppDialogTest, ResolvesOnAcceptRejectOutsideTapAndEscape)
{
    struct Case {
        const char* name;
        std::function<void(ProbeDialog*)> end;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"accept", [](ProbeDialog* d) { d->accept(); }, true},
        {"reject", [](ProbeDialog* d) { d->reject(); }, false},
        {"tap outside", [](ProbeDialog* d) { QTest::mouseClick(d, Qt::LeftButton, {}, outsideCard(d)); }, false},
        {"escape", [](ProbeDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<bool>& result = results.emplace_back();
        QPointer<ProbeDialog> dialog = open(&result);
        c.end(dialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
        EXPECT_EQ(*result, c.accepted);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000)) << "the finished dialog is deleted";
    }
}

TEST_F(AppDialogTest, OutsideTapAndEscapeKeepTheDialogWhenTheRuleRefuses)
{
    std::optional<bool>& result = results.emplace_back();
    auto* dialog = open(&result);
    dialog->busy = true;
    QTest::mouseClick(dialog, Qt::LeftButton, {}, outsideCard(dialog));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Back to false so that the next tap is refused by setDismissible alone.
    dialog->busy = false;
    dialog->setDismissible(false);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, outsideCard(dialog));
    // A tap on the card itself never closes.
    dialog->setDismissible(true);
    // Qt hands a press that a widget ignores on to its parent, so a tap on the card can reach the
    // barrier. With the dialog dismissible again, just the position of the tap can keep it open.
    QTest::mouseClick(dialog->card(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::qWait(20);
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_FALSE(result);
    dialog->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
}

TEST_F(AppDialogTest, ResolvesWithNothingWhenTheDialogOrItsWindowIsDestroyed)
{
    std::optional<bool>& result = results.emplace_back();
    ProbeDialog* dialog = open(&result);
    // Ended with neither accept nor reject; the awaiting coroutine must still resume, and with
    // false.
    delete dialog;
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    EXPECT_FALSE(*result);

    std::optional<bool>& second = results.emplace_back();
    open(&second);
    delete root.data();  // the window goes with the dialog on it
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 30000));
    EXPECT_FALSE(*second);
}

TEST_F(AppDialogTest, AnswerAndLivenessGuard)
{
    std::optional<std::optional<QString>>& answer = answers.emplace_back();
    auto* dialog = new AppDialog;
    pending.push_back(awaitAnswer(dialog, &answer));
    const auto alive = dialog->liveness();
    EXPECT_TRUE(alive);
    dialog->finishWith(QStringLiteral("棋谱"));
    // alive is a live guard, not a copied flag: the same object read true above, and no event loop
    // has run since finishWith.
    EXPECT_FALSE(alive) << "a finished dialog counts as gone before it is deleted";
    EXPECT_FALSE(dialog->isOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    EXPECT_EQ(*answer, QStringLiteral("棋谱"));

    // Rejected: no answer; a deleted dialog's guard is false too.
    std::optional<std::optional<QString>>& none = answers.emplace_back();
    auto* other = new AppDialog;
    pending.push_back(awaitAnswer(other, &none));
    const auto otherAlive = other->liveness();
    other->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return none.has_value(); }, 30000));
    EXPECT_FALSE(none->has_value());
    drainEvents();
    EXPECT_FALSE(otherAlive);
}

TEST_F(AppDialogTest, KeyboardAndShortcutsBeneathAreShutOff)
{
    int fired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F5), root);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    auto* action = new QAction(root);
    action->setShortcut(QKeySequence(Qt::Key_F6));
    root->addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++fired; });
    QApplication::setActiveWindow(root);
    ASSERT_TRUE(QTest::qWaitForWindowActive(root));
    // The control: without a press that works here, the silence under the dialog would prove
    // nothing. The window was made active first because these shortcuts depend on it.
    QTest::keyClick(root, Qt::Key_F5);
    ASSERT_EQ(fired, 1) << "the shortcut works without a dialog";

    std::optional<bool>& result = results.emplace_back();
    auto* dialog = open(&result);
    auto* inside = dialog->findChild<QLineEdit*>(QStringLiteral("inside"));
    QTest::keyClick(root, Qt::Key_F5);
    QTest::keyClick(root, Qt::Key_F6);
    EXPECT_EQ(fired, 1);
    // QTest delivers the keys to the named widget whatever holds the focus, so moving the focus
    // into the dialog would not be enough to keep this text empty.
    QTest::keyClicks(beneath, QStringLiteral("x"));
    EXPECT_EQ(beneath->text(), QString());

    // Focus that lands beneath comes back into the dialog; Tab cycles inside it.
    beneath->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == dialog);
    inside->setFocus();
    // The card was given one input, so four presses run past the end of its tab order, where focus
    // could otherwise move on to beneath.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == dialog || dialog->isAncestorOf(focus)) << i;
    }
    QTest::keyClicks(inside, QStringLiteral("ok"));
    EXPECT_EQ(inside->text(), QStringLiteral("ok"));

    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    QTest::keyClick(root, Qt::Key_F5);
    EXPECT_EQ(fired, 2) << "the shortcut works again once the dialog is gone";
}

TEST_F(AppDialogTest, DialogsStackAndATapClosesOnlyTheTopOne)
{
    std::optional<bool>& lower = results.emplace_back();
    std::optional<bool>& upper = results.emplace_back();
    auto* first = open(&lower);
    auto* second = open(&upper);
    EXPECT_EQ(openDialogs(), (std::vector<AppDialog*>{first, second}));
    // A real click on the window, delivered to whatever lies at that point.
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, outsideCard(second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return upper.has_value(); }, 30000));
    EXPECT_FALSE(lower);
    EXPECT_TRUE(first->isOpen());
    EXPECT_EQ(openDialogs(), std::vector<AppDialog*>{first});
    first->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lower.has_value(); }, 30000));
    EXPECT_TRUE(*lower);
}

TEST(AppDialogWithoutWindow, BecomesAWindowOfItsOwn)
{
    // A plain TEST has no fixture to set the root, so the key is emptied here rather than left as
    // an earlier test had it.
    rootNavigatorKey().install(nullptr);
    std::optional<bool> result;
    auto* dialog = new AppDialog;
    auto task = awaitAccepted(dialog, &result);
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_TRUE(dialog->isVisible());
    dialog->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    EXPECT_TRUE(*result);
    drainEvents();
}

}  // namespace

TEST_F(AppDialogTest, TapBesideTheCardThatClosesAPopUpOfTheDialogLeavesTheDialogOpen)
{
    std::optional<bool>& result = results.emplace_back();
    auto* dialog = open(&result);
    auto* combo = new QComboBox(dialog->card());
    combo->addItems({QStringLiteral("甲"), QStringLiteral("乙")});
    dialog->cardLayout()->addWidget(combo);
    drainEvents();
    QWindow* window = root->windowHandle();
    const QPoint outside = dialog->mapTo(root, outsideCard(dialog));

    combo->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 30000));
    // Aimed at the main window, but Qt gives a press to the active pop-up first, so the list
    // closes and the dialog must not count it as a tap outside.
    QTest::mouseClick(window, Qt::LeftButton, {}, outside);
    drainEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the tap closes the list";
    EXPECT_TRUE(dialog->isOpen()) << "and only the list";
    EXPECT_FALSE(result.has_value());

    // Where the platform hands that press on to the widget beneath (as Windows does), the
    // barrier receives it once more, with the same time and place.
    combo->showPopup();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    const QPointF global = root->mapToGlobal(QPointF(outside));
    QMouseEvent press(QEvent::MouseButtonPress, popup->mapFromGlobal(global), global, Qt::LeftButton, Qt::LeftButton, {});
    // Both hand-made events carry this stamp and one global point, so they describe a single
    // press; the receiver and the local position differ.
    press.setTimestamp(4242);
    QApplication::sendEvent(popup, &press);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QMouseEvent replay(QEvent::MouseButtonPress, dialog->mapFromGlobal(global), global, Qt::LeftButton, Qt::LeftButton, {});
    replay.setTimestamp(4242);
    QApplication::sendEvent(dialog, &replay);
    drainEvents();
    ASSERT_FALSE(result.has_value()) << "the handed-on press";

    // With nothing popped up, the same tap closes the dialog.
    QTest::mouseClick(window, Qt::LeftButton, {}, outside);
    // A press of its own at the same point: the dialog must not go on ignoring taps after the
    // handed-on one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    EXPECT_FALSE(*result);
}
