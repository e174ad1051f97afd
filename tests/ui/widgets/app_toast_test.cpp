/*
 * Shows toasts over a real main window and inspects the widget that currentAppToast hands back.
 * There is one current toast at a time, so a test gets a fresh one by showing another, which
 * replaces the last. Positions are screen positions, read once windowOpacity reaches 1.0, as the
 * toast is animated in. The visible pill is taken to start 16 px inside the toast's window, which
 * is why 16 is added wherever its edge is measured.
 */
#include "ui/widgets/app_toast.h"

#include "app_globals.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kavarin;
using namespace std::chrono_literals;

namespace {

class AppToastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.resize(900, 700);
        // Off the screen's corner, so a toast placed against the screen instead of the window
        // would miss the expected spot.
        root.move(40, 30);
        root.show();
        rootNavigatorKey().install(&root);
    }
    void TearDown() override { rootNavigatorKey().install(nullptr); }

    static QString text(QWidget* toast) { return toast->findChild<QLabel*>(QStringLiteral("appToastText"))->text(); }

    QWidget root;
};

}  // namespace

TEST(AppToastBeforeRoot, ShowsNothing)
{
    rootNavigatorKey().install(nullptr);
    showAppToast(QStringLiteral("没有窗口"));
    EXPECT_EQ(currentAppToast(), nullptr);
}

TEST_F(AppToastTest, NewToastReplacesTheOldAtOnceAndOldTimerLeavesItAlone)
{
    showAppToast(QStringLiteral("第一条"), AppToastKind::success, 60ms);
    QPointer<QWidget> first = currentAppToast();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    showAppToast(QStringLiteral("第二条"), AppToastKind::error, 4000ms);
    QPointer<QWidget> second = currentAppToast();
    // The QPointer may be null already or still hold a hidden widget; either counts as gone.
    EXPECT_TRUE(!first || !first->isVisible()) << "the first toast goes at once";
    ASSERT_TRUE(second);
    EXPECT_TRUE(text(second).contains(QStringLiteral("第二条")));

    // Ten times the first toast's time, and far from the second's end.
    QTest::qWait(600);
    // Had the first toast's timer closed whatever toast is current, this one would be down by now.
    EXPECT_EQ(currentAppToast(), second.data());
    EXPECT_TRUE(second->isVisible());
    // Its own time plus the exit animation, then it is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return currentAppToast() == nullptr; }, 30000));
}

// A failure's type name never reaches the user, wherever in the text it stands.
TEST_F(AppToastTest, ShowsNoExceptionsTypeName)
{
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"GoEngineException: 未找到 AI 引擎程序", "未找到 AI 引擎程序"},
        {"复盘分析失败：GoEngineException: 引擎未启动", "复盘分析失败：引擎未启动"},
        {"已保存棋谱", "已保存棋谱"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(userErrorText(QString::fromUtf8(c.given)), QString::fromUtf8(c.shown));
        showAppToast(QString::fromUtf8(c.given), AppToastKind::error);
        ASSERT_TRUE(currentAppToast());
        EXPECT_TRUE(text(currentAppToast()).contains(QString::fromUtf8(c.shown))) << c.given;
        // Needed beside the check above, since the unshortened text contains the expected words
        // too.
        EXPECT_FALSE(text(currentAppToast()).contains(QStringLiteral("Exception"))) << c.given;
    }
}

TEST_F(AppToastTest, SitsNearTheTopAboveAnOpenDialog)
{
    QDialog dialog(&root);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.resize(400, 300);
    // open() returns at once, unlike exec(), so the toast can be shown while the dialog is up.
    dialog.open();
    showAppToast(QStringLiteral("已解绑"));
    QWidget* toast = currentAppToast();
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isWindow());
    EXPECT_TRUE(toast->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    // Once the entry animation is done: centred over the window, 56 px from its top.
    ASSERT_TRUE(QTest::qWaitFor([toast] { return toast->windowOpacity() == 1.0; }, 30000));
    const QRect frame = root.geometry();
    (void)QTest::qWaitFor([&] { return std::abs(toast->geometry().top() + 16 - (frame.top() + 56)) <= 2; }, 30000);
    EXPECT_NEAR(toast->geometry().center().x(), frame.center().x(), 2);
    EXPECT_NEAR(toast->geometry().top() + 16, frame.top() + 56, 2);
    EXPECT_EQ(QApplication::topLevelAt(toast->geometry().center()), toast);
}

TEST_F(AppToastTest, KindsPaintTheirColours)
{
    showAppToast(QStringLiteral("出错了"), AppToastKind::error);
    // grab() renders the widget without its window's opacity, so the entry animation need not
    // finish first.
    QImage error = currentAppToast()->grab().toImage();
    showAppToast(QStringLiteral("好的"));
    QImage info = currentAppToast()->grab().toImage();
    auto inside = [](const QImage& image) { return image.pixelColor(16 + 6, image.height() / 2); };
    // The mask drops the alpha byte that rgb() carries, leaving the three colour bytes.
    EXPECT_EQ(inside(error).rgb() & 0xFFFFFF, 0xB3261Eu);
    EXPECT_NEAR(inside(info).green(), 0x6E, 12);
    EXPECT_LT(inside(info).red(), 0x30);
}

TEST_F(AppToastTest, ShortTextsStayOnOneLine)
{
    for (const char* message : {"已保存棋谱", "已复制到剪贴板", "SGF 已导出"}) {
        showAppToast(QString::fromUtf8(message));
        const auto* label = currentAppToast()->findChild<QLabel*>(QStringLiteral("appToastText"));
        ASSERT_TRUE(label);
        // 2000 px is ample for one of these texts on a single line, so equal heights mean the
        // label's own width is enough too.
        EXPECT_EQ(label->heightForWidth(label->width()), label->heightForWidth(2000)) << message << " wraps";
    }
}

// A band (the status banner) pushes the toast under it while it is shown, and only then.
TEST_F(AppToastTest, StandsUnderItsBandWhileTheBandShows)
{
    QWidget band(&root);
    // Covers 56 to 116 px below the window's top, just where the toast would stand, so the pill is
    // expected at 116 + 8 = 124.
    band.setGeometry(0, 56, 900, 60);
    band.show();
    setAppToastBand(&band);
    const QRect frame = root.geometry();
    const auto pillTop = [] {
        QWidget* toast = currentAppToast();
        EXPECT_TRUE(toast && QTest::qWaitFor([toast] { return toast->windowOpacity() == 1.0; }, 30000));
        return toast ? toast->geometry().top() + 16 : -1;
    };
    showAppToast(QStringLiteral("复盘需要 AI 引擎"), AppToastKind::error);
    EXPECT_NEAR(pillTop(), frame.top() + 56 + 60 + 8, 2) << "under the band, not over its first line";
    // Still registered, merely hidden: visibility decides, so the next toast goes back to 56 px.
    band.hide();
    showAppToast(QStringLiteral("已保存棋谱"));
    EXPECT_NEAR(pillTop(), frame.top() + 56, 2);
    // band is a local, so the setting, which outlives this test, must let go of it first.
    setAppToastBand(nullptr);
}
