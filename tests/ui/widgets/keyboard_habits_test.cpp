// The desktop's keyboard habits that the shared widgets give every screen and dialog: Tab
// and Shift+Tab leave a multi-line input as they leave a line input (unless the input is
// for tab characters), and Tab follows where the controls stand, not the order they were
// made in.
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/reading_order.h"
#include "ui/widgets/tab_leaves_inputs.h"

#include "support/drain_events.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

QString textOf(QWidget* input)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(input))
        return plain->toPlainText();
    return static_cast<QTextEdit*>(input)->toPlainText();
}

}  // namespace

TEST(KeyboardHabits, MultiLineInputsLeaveOnTabUnlessTheyAreForTabs)
{
    installFocusRing();
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
        bool typesTabs;
    };
    const std::vector<Case> cases = {
        {"plain text", [](QWidget* p) { return new QPlainTextEdit(p); }, false},
        {"rich text", [](QWidget* p) { return new QTextEdit(p); }, false},
        // Its maker asked for tab characters the Qt way: it leaves all the same.
        {"plain text told to keep Tab",
         [](QWidget* p) {
             auto* e = new QPlainTextEdit(p);
             e->setTabChangesFocus(false);
             return e;
         },
         false},
        {"an input for tab characters",
         [](QWidget* p) {
             auto* e = new QPlainTextEdit(p);
             setTypesTabs(e);
             return e;
         },
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        auto* before = new QLineEdit(window.get());
        QWidget* input = row.make(window.get());
        auto* after = new QPushButton(QStringLiteral("发送"), window.get());
        layout->addWidget(before);
        layout->addWidget(input);
        layout->addWidget(after);
        window->show();
        QApplication::setActiveWindow(window.get());
        drainEvents();
        input->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(input, QStringLiteral("d4 q16"));
        QTest::keyClick(input, Qt::Key_Tab);
        if (row.typesTabs) {
            EXPECT_EQ(QApplication::focusWidget(), input);
            EXPECT_EQ(textOf(input), QStringLiteral("d4 q16\t"));
            continue;
        }
        EXPECT_EQ(textOf(input), QStringLiteral("d4 q16")) << "no tab character typed";
        EXPECT_EQ(QApplication::focusWidget(), after) << "Tab went on";
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), input);
        QTest::keyClick(input, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), before) << "Shift+Tab went back";
        EXPECT_EQ(textOf(input), QStringLiteral("d4 q16"));
    }
}

// Controls made in any order are reached as one reads them: the row at the top left to
// right, then two columns side by side each whole, the left first; hidden and disabled ones
// and those that take no Tab are passed over.
TEST(KeyboardHabits, TabFollowsReadingOrder)
{
    QWidget window;
    window.resize(600, 400);
    const auto place = [&](QWidget* parent, const char* name, QRect where) {
        auto* b = new QPushButton(QString::fromLatin1(name), parent);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(where);
        return b;
    };
    auto* right = new QWidget(&window);
    right->setGeometry(300, 60, 300, 340);
    auto* left = new QWidget(&window);
    left->setGeometry(0, 60, 300, 340);
    place(right, "rightLower", {10, 200, 100, 30});
    place(left, "leftLower", {10, 200, 100, 30});
    place(&window, "headerEnd", {500, 10, 90, 30});
    place(right, "rightUpper", {10, 10, 100, 30});
    place(left, "leftUpperRight", {150, 12, 100, 30});
    place(left, "leftUpper", {10, 10, 100, 30});
    place(&window, "headerStart", {10, 10, 90, 30});
    place(left, "hidden", {10, 100, 100, 30})->hide();
    place(left, "disabled", {10, 140, 100, 30})->setEnabled(false);
    place(right, "noTab", {10, 100, 100, 30})->setFocusPolicy(Qt::ClickFocus);
    // A strip with no height yet (a layout not run) is read past.
    (new QWidget(left))->setGeometry(0, 120, 300, 0);
    window.show();
    QApplication::setActiveWindow(&window);
    drainEvents();

    const QStringList expected = {"headerStart", "headerEnd", "leftUpper", "leftUpperRight", "leftLower", "rightUpper",
                                  "rightLower"};
    QStringList order;
    for (QWidget* w : tabStopsInReadingOrder(&window))
        order << w->objectName();
    EXPECT_EQ(order, expected);

    QStringList visited;
    for (int i = 0; i < int(expected.size()) + 1; ++i) {
        ASSERT_TRUE(focusInReadingOrder(&window, true));
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, expected + QStringList{"headerStart"}) << "round from the last to the first";
    ASSERT_TRUE(focusInReadingOrder(&window, false));
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("rightLower")) << "and back";
}

// Reading order as a person reads: rows of the controls that stand beside the topmost one
// still left (overlapping it from above or below), each row left to right, rows top to
// bottom. The model walks every control left for every row; the program's order must be the
// model's for seeded scatters of controls, tall and short, side by side and overlapping.
TEST(KeyboardHabits, ReadingOrderIsRowsOfWhatStandsBesideTheTopmostControlLeft)
{
    const auto model = [](std::vector<QWidget*> left) {
        std::stable_sort(left.begin(), left.end(), [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
        QStringList order;
        while (!left.empty()) {
            const QRect first = left.front()->geometry();
            std::vector<QWidget*> row{left.front()}, rest;
            for (auto it = left.begin() + 1; it != left.end(); ++it) {
                const QRect g = (*it)->geometry();
                (g.top() <= first.bottom() && g.bottom() >= first.top() ? row : rest).push_back(*it);
            }
            std::stable_sort(row.begin(), row.end(), [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
            for (QWidget* w : row)
                order << w->objectName();
            left = std::move(rest);
        }
        return order;
    };
    std::mt19937 random(64);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        QWidget window;
        window.resize(800, 2000);
        std::vector<QWidget*> controls;
        const int count = std::uniform_int_distribution<int>(1, 60)(random);
        for (int i = 0; i < count; ++i) {
            auto* b = new QPushButton(&window);
            b->setObjectName(QStringLiteral("c%1").arg(i));
            // Coarse positions, so that tops and lefts tie too.
            const int x = std::uniform_int_distribution<int>(0, 15)(random) * 40;
            const int y = std::uniform_int_distribution<int>(0, 40)(random) * 40;
            const int h = std::uniform_int_distribution<int>(0, 4)(random) == 0 ? 200 : 30;
            b->setGeometry(x, y, 40, h);
            controls.push_back(b);
        }
        window.show();
        drainEvents();
        QStringList order;
        for (QWidget* w : tabStopsInReadingOrder(&window))
            order << w->objectName();
        EXPECT_EQ(order, model(controls));
    }
}

// What a parent cuts away is no stop: a drawer lower than its panel cuts the panel's lower
// rows (a row cut through its middle shows too little to be read), and a list the drawer cuts
// in half scrolls a row into the part that shows, its last row out of reach. The screen, held
// in the program's window as the game screen is, goes on from itself to its first control.
TEST(KeyboardHabits, TabPassesWhatItsParentsCutAway)
{
    QWidget window;
    window.resize(400, 400);
    auto* screen = new QWidget(&window);
    screen->setObjectName(QStringLiteral("screen"));
    screen->setFocusPolicy(Qt::StrongFocus);
    screen->setGeometry(0, 0, 400, 400);
    auto* drawer = new QWidget(screen);
    drawer->setGeometry(0, 300, 400, 100);
    auto* panel = new QWidget(drawer);
    panel->setGeometry(0, 0, 200, 400);
    const auto button = [](QWidget* parent, const QString& name, int y) {
        auto* b = new QPushButton(name, parent);
        b->setObjectName(name);
        b->setGeometry(10, y, 100, 30);
        return b;
    };
    button(panel, QStringLiteral("shown"), 10);
    button(panel, QStringLiteral("halfCut"), 80);   // its middle, 95, shows
    button(panel, QStringLiteral("cutThrough"), 90);  // its middle, 105, does not
    button(panel, QStringLiteral("below"), 200);
    // A list whose lower part the drawer cuts away.
    auto* list = new QScrollArea(drawer);
    list->setGeometry(200, 0, 200, 160);
    list->setFrameShape(QFrame::NoFrame);
    auto* rows = new QWidget;
    rows->resize(180, 400);
    for (int i = 0; i < 10; ++i)
        button(rows, QStringLiteral("row%1").arg(i), i * 40);
    list->setWidget(rows);
    window.show();
    QApplication::setActiveWindow(&window);
    screen->setFocus();
    drainEvents();

    QStringList order;
    for (QWidget* w : tabStopsInReadingOrder(screen))
        order << w->objectName();
    // (The list scrolls no further than its end: its last row stays below the drawer's edge.)
    const QStringList reached = {"shown", "halfCut", "row0", "row1", "row2", "row3", "row4", "row5", "row6", "row7", "row8"};
    EXPECT_EQ(order, reached);

    QStringList visited;
    for (const QString& name : reached) {
        ASSERT_TRUE(focusInReadingOrder(screen, true)) << "after " << visited.join(u' ').toStdString();
        QWidget* focus = QApplication::focusWidget();
        visited << focus->objectName();
        const QRect inDrawer(focus->mapTo(drawer, QPoint(0, 0)), focus->size());
        EXPECT_TRUE(drawer->rect().contains(inDrawer.center())) << name.toStdString() << " is not in view";
    }
    EXPECT_EQ(visited, reached) << "from the screen itself";
}

// A control at work keeps the keyboard however often its screen refreshes it as disabled
// (each refresh says so again), takes no key that would act, a drop-down not its arrows
// either, and takes input again once enabled.
TEST(KeyboardHabits, AControlAtWorkKeepsTheKeyboardThroughEveryRefresh)
{
    installFocusKeeper();
    for (const bool dropDown : {false, true}) {
        SCOPED_TRACE(dropDown ? "drop-down" : "button");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* control = nullptr;
        int acted = 0;
        if (dropDown) {
            auto* combo = new QComboBox(&window);
            combo->addItems({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
            QObject::connect(combo, &QComboBox::activated, [&] { ++acted; });
            control = combo;
        } else {
            auto* button = new QPushButton(QStringLiteral("支招"), &window);
            QObject::connect(button, &QPushButton::clicked, [&] { ++acted; });
            control = button;
        }
        control->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(control);
        layout->addWidget(new QPushButton(QStringLiteral("下一个"), &window));
        window.show();
        QApplication::setActiveWindow(&window);
        control->setFocus(Qt::TabFocusReason);
        drainEvents();
        for (int refresh = 0; refresh < 3; ++refresh) {
            setEnabledKeepingFocus(control, false);
            drainEvents();
            EXPECT_EQ(QApplication::focusWidget(), control) << "refresh " << refresh;
            EXPECT_TRUE(isAtRest(control));
        }
        for (const Qt::Key k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Down, Qt::Key_End})
            QTest::keyClick(control, k);
        drainEvents();
        EXPECT_EQ(acted, 0);
        setEnabledKeepingFocus(control, true);
        drainEvents();
        EXPECT_TRUE(control->isEnabled());
        EXPECT_FALSE(isAtRest(control));
        EXPECT_EQ(QApplication::focusWidget(), control);
    }
}
