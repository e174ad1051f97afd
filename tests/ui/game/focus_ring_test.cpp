// Where the keyboard is: Tab reaches every button of the header, and each shows a ring
// while it has the focus from the keyboard; a click's focus shows none; a dialog's buttons
// show it too.
#include "game_page_fixture.h"

#include "support/run_task.h"
#include "ui/game/control_cards.h"
#include "ui/widgets/focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <set>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

class FocusRingTest : public GamePageFixture {};

QImage picture(QWidget* w)
{
    return w->grab().toImage();
}

}  // namespace

TEST_F(FocusRingTest, TabReachesEveryHeaderButtonAndEachShowsItsFocus)
{
    for (QSize size : {QSize(1366, 768), QSize(800, 1000)}) {
        SCOPED_TRACE(size.width());
        showPage(pageOptions(), size);
        QApplication::setActiveWindow(page.get());
        settle(150);
        std::vector<QAbstractButton*> buttons;
        for (QAbstractButton* b : header()->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && b->isEnabled() && (b->focusPolicy() & Qt::TabFocus))
                buttons.push_back(b);
        }
        ASSERT_GE(buttons.size(), 4u);
        std::map<QAbstractButton*, QImage> plain;
        for (QAbstractButton* b : buttons)
            plain[b] = picture(b);

        std::set<QAbstractButton*> reached;
        for (int i = 0; i < 120 && reached.size() < buttons.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page.get(), Qt::Key_Tab);
            auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            if (!b || !plain.count(b) || reached.count(b))
                continue;
            reached.insert(b);
            EXPECT_NE(focusRingOf(b), nullptr) << b->objectName().toStdString();
            EXPECT_NE(picture(b), plain[b]) << b->objectName().toStdString() << " looks the same with the focus";
            if (b == buttons.front()) {
                QDir().mkpath("/tmp/kavarin-focus");
                header()->grab().save(QStringLiteral("/tmp/kavarin-focus/header-%1.png").arg(size.width()));
            }
        }
        for (QAbstractButton* b : buttons)
            EXPECT_TRUE(reached.count(b)) << b->objectName().toStdString() << " is never reached by Tab";

        // A click's focus shows no ring; the keyboard's comes back with Tab.
        buttons.front()->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(focusRingOf(buttons.front()), nullptr);
        closePage();
    }
}

TEST_F(FocusRingTest, ADialogsButtonsShowTheirFocus)
{
    showPage(pageOptions(), {1366, 768});
    QApplication::setActiveWindow(page.get());
    settle();
    auto* dialog = new ResignDialog(page.get());
    QCoro::Task<bool> answer = showModalAccepted(dialog);
    settle();
    auto* confirm = dialog->findChild<QAbstractButton*>("resignConfirm");
    auto* cancel = dialog->findChild<QAbstractButton*>("resignCancel");
    // (It opens on the button Enter presses; the picture without the focus first.)
    cancel->setFocus(Qt::MouseFocusReason);
    const QImage before = picture(confirm);
    for (int i = 0; i < 6 && QApplication::focusWidget() != confirm; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), confirm);
    EXPECT_NE(focusRingOf(confirm), nullptr);
    EXPECT_NE(picture(confirm), before);
    QDir().mkpath("/tmp/kavarin-focus");
    dialog->card()->grab().save("/tmp/kavarin-focus/resign-dialog.png");
    QTest::keyClick(confirm, Qt::Key_Tab);
    EXPECT_EQ(focusRingOf(confirm), nullptr) << "the ring goes with the focus";
    ASSERT_EQ(QApplication::focusWidget(), cancel) << "Tab cycles within the dialog";
    EXPECT_NE(focusRingOf(cancel), nullptr);
    // After a click, a focus Qt moves on by itself (from a button just disabled) shows none.
    QTest::mouseClick(dialog->card(), Qt::LeftButton, {}, QPoint(4, 4));
    confirm->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(focusRingOf(confirm), nullptr);
    dialog->reject();
    EXPECT_FALSE(runTask(std::move(answer)));
}

// A sign-in done from the keyboard: once the dialog closes, the keyboard is on the header's
// account button that took the sign-in button's place, with its ring.
TEST_F(FocusRingTest, ASignInFromTheKeyboardLeavesTheFocusOnTheAccountButton)
{
    backend.on("POST", "/api/kavarin/c/auth/login", LoopbackReply::ok(R"({"token":"t1","userId":11,"nickname":"小明"})"));
    backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"userId":11,"nickname":"小明"})"));
    showPage(pageOptions(), {1366, 768});
    QApplication::setActiveWindow(page.get());
    settle(150);
    auto* login = header()->findChild<QWidget*>(QStringLiteral("headerLogin"));
    ASSERT_TRUE(login && login->isVisible());
    login->setFocus(Qt::TabFocusReason);
    QTest::keyClick(login, Qt::Key_Space);
    settle();
    ASSERT_EQ(openDialogs(page.get()).size(), 1u);
    AppDialog* dialog = openDialogs(page.get()).back();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("u"));
    auto* password = dialog->findChild<QWidget*>(QStringLiteral("loginPassword"));
    password->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(password, QStringLiteral("secret"));
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs(page.get()).empty(); }, 30000));
    settle(100);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(header()->isAncestorOf(focus)) << focus->objectName().toStdString();
    EXPECT_TRUE(focus->isVisible() && focus->isEnabled()) << focus->objectName().toStdString();
    EXPECT_NE(focusRingOf(focus), nullptr) << focus->objectName().toStdString();
}
