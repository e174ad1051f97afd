/*
 * Checks application startup, the licence list, the guard round escaping exceptions and the box
 * put round a drop-down. Startup is tested by calling the entry function, then looking at the
 * window it returns and at the process-wide state it leaves: locale, navigator key and
 * translations. The tests share no fixture. Results that come through the event loop are polled
 * for, for up to 30 seconds.
 */
#include "main.h"

#include "support/log_capture.h"

#include "app_globals.h"
#include "common/fire_and_forget.h"
#include "ui/game/game_page.h"
#include "ui/game/license_registry.h"
#include "ui/widgets/ui_kit.h"
#include "loopback_backend.h"
#include "support/temp_profile.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QCoroTimer>
#include <QLayout>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace kavarin;
using kavarin::testing::LogCapture;

TEST(RootView, TitleLocaleHomeAndNavigatorKey)
{
    // The home screen starts the account, device and notice services: against a backend of
    // the test's own, in a profile of its own.
    const kavarin::testing::TempProfile profile;
    // Declared after the profile and before the window, so that at the end of the test the window
    // goes first, while the backend its services talk to is still there.
    kavarin::testing::LoopbackBackend backend;
    profile.useBackend(backend.origin());
    std::unique_ptr<QWidget> root(kavarinMain({QStringLiteral("--ignored")}, nullptr));
    const QByteArray title = root->windowTitle().toUtf8();
    EXPECT_EQ(title, QByteArray("\xE9\x9D\x92\xE5\xB2\x9A\xE5\x9B\xB4\xE6\xA3\x8B \xC2\xB7 Kavarin"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
    EXPECT_NE(root->findChild<GamePage*>(), nullptr);
    EXPECT_EQ(rootNavigatorKey().currentWindow(), root.get());
    // The Simplified Chinese face, whatever the system's locale (the tests run under C).
    if (QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK SC"))) {
        // QFontInfo tells the face really matched, where QFont::family() would only repeat the one
        // asked for.
        EXPECT_EQ(QFontInfo(root->font()).family(), QStringLiteral("Noto Sans CJK SC"));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !backend.requestsTo("/api/kavarin/stat/open").empty(); }, 30000))
        << "the start report goes to the configured backend";

    // Qt's own texts are Chinese.
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

TEST(RootView, LicenceRegistryHoldsTheEngineEntriesOnce)
{
    registerNativeLicenses();
    // The second call must add nothing: two entries are expected below, not four.
    registerNativeLicenses();
    const std::vector<LicenseEntry> entries = LicenseRegistry::licenses();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].packageName, QStringLiteral("KataGo"));
    const QStringList lines = entries[0].text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("KataGo —— 围棋 AI 引擎"));
    // indexOf gives -1 when the line is missing, so the assertion below also keeps lines[mit - 1]
    // inside the list.
    const qsizetype mit = lines.indexOf(QStringLiteral("MIT License"));
    ASSERT_GT(mit, 3);
    EXPECT_TRUE(lines[mit - 1].isEmpty());
    EXPECT_TRUE(lines[mit + 1].isEmpty());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("THE SOFTWARE IS PROVIDED")));
    EXPECT_EQ(entries[1].packageName, QStringLiteral("KataGo 神经网络模型"));
    EXPECT_EQ(entries[1].text, QStringLiteral("本应用内置的围棋神经网络权重来自 KataGo 项目开放发布的训练模型，用于本机离线对弈与分析。模型版权归 KataGo 项目及其贡献者所有。"));
}

TEST(ExceptionGuard, NothingEscapingAHandlerOrATaskEndsTheProgram)
{
    LogCapture log;
    bool after = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("boom"); });
    // Due after the throwing timer, so its flag shows that the event loop went on past the
    // exception.
    QTimer::singleShot(5, [&] { after = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return after; }, 30000));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("未处理的异常：boom")).size(), 1);

    fireAndForget([]() -> QCoro::Task<> {
        // Suspending first makes the task throw from the event loop, after fireAndForget has
        // returned, and not inside the call.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw std::runtime_error("bad move");
    }(), QStringLiteral("下棋"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !log.linesStartingWith(QStringLiteral("下棋失败：bad move")).isEmpty(); }, 30000));
}

TEST(DropdownBox, DefaultsAndGivenSizes)
{
    auto* combo = new QComboBox;
    combo->addItem(QStringLiteral("随机（每手略不同）"));
    std::unique_ptr<QWidget> box(dropdownBox(combo));
    box->show();
    EXPECT_EQ(box->layout()->contentsMargins(), QMargins(12, 4, 12, 4));
    // With no width given, the box is as wide as the combo asks plus the left and right margins,
    // 12 + 12 = 24.
    EXPECT_EQ(box->width(), combo->sizeHint().width() + 24);
    std::unique_ptr<QWidget> sized(dropdownBox(new QComboBox, 220, QMargins(2, 2, 2, 2)));
    EXPECT_EQ(sized->width(), 220);
    EXPECT_EQ(sized->layout()->contentsMargins(), QMargins(2, 2, 2, 2));
}
