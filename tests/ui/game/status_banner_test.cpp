// The status banner: which row wins, the idle line, the short engine errors, the site's
// address, the notice's close mark, tap and entry animation, and the size it tells the page.
#include "ui/game/status_banner.h"
#include "ui/widgets/selectable_text.h"

#include "engine/engine_bootstrap.h"

#include <QAbstractAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kavarin;

namespace {

Notice notice(qint64 id, QString title)
{
    Notice n;
    n.id = id;
    n.title = std::move(title);
    n.showInBanner = true;
    return n;
}

// The baseline: nothing but a rank, which bannerState gives row 9. Tests switch single inputs on
// from here, so a different result comes from those inputs alone.
BannerInputs idle()
{
    return {.rankLabel = QStringLiteral("业余3段")};
}

// Counts the layout requests a widget receives.
class LayoutRequests : public QObject {
public:
    explicit LayoutRequests(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    // Returning false passes the event on, so counting does not keep the watched widget from
    // laying itself out.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

}  // namespace

TEST(StatusBanner, RowTable)
{
    const QString error = QStringLiteral("GoEngineException: 引擎崩了");
    struct Case {
        const char* what;
        BannerInputs in;
        int row;
    };
    // Starts from a fresh idle() on each call, so no case sees another's changes. The parameter is
    // generic because each lambda has a type of its own.
    auto with = [](auto change) {
        BannerInputs in = idle();
        change(in);
        return in;
    };
    // The row numbers are names, not ranks: an error (4) beats set-up stones (2), yet yields to a
    // set-up in progress (1) and to free play (3), and a notice (10) beats idle (9). Before
    // changing the order in bannerState, look at the cases that combine two inputs, as those are
    // what fix which one wins.
    const Case cases[] = {
        {"study mode, nothing else: hidden", with([](auto& i) { i.studyMode = true; }), 0},
        {"study mode in review", with([](auto& i) { i.studyMode = i.reviewing = true; }), 9},
        {"study mode + notice, set-up wins", with([](auto& i) { i.studyMode = i.setupActive = true; i.notice = notice(1, "新"); }), 1},
        {"set-up wins over an error", with([&](auto& i) { i.studyMode = i.setupActive = true; i.errorText = error; }), 1},
        {"set-up stones", with([](auto& i) { i.hasSetup = true; }), 2},
        {"set-up stones with an error", with([&](auto& i) { i.hasSetup = true; i.errorText = error; }), 4},
        {"free play", with([](auto& i) { i.freePlay = true; }), 3},
        {"free play needs no engine: its line over an error", with([&](auto& i) { i.freePlay = true; i.errorText = error; }), 3},
        {"error over a restart", with([&](auto& i) { i.engineRestarting = true; i.errorText = error; }), 4},
        {"restart over thinking", with([](auto& i) { i.engineRestarting = i.aiThinking = true; }), 5},
        {"slow start", with([](auto& i) { i.engineStartingShown = i.engineSlowShown = true; }), 6},
        {"start", with([](auto& i) { i.engineStartingShown = true; }), 7},
        {"thinking", with([](auto& i) { i.aiThinking = true; }), 8},
        {"idle", idle(), 9},
        {"notice", with([](auto& i) { i.notice = notice(1, "新版本"); }), 10},
        {"free play keeps its text under a notice", with([](auto& i) { i.freePlay = true; i.notice = notice(1, "新"); }), 3},
    };
    for (const Case& c : cases) {
        const BannerState s = bannerState(c.in);
        EXPECT_EQ(s.row, c.row) << c.what;
    }
    EXPECT_EQ(bannerState(with([](auto& i) { i.engineStartingShown = i.engineSlowShown = true; })).text,
              QStringLiteral("首次运行正在优化 AI 引擎，机器越老越慢，请耐心等待、不要关闭——只需这一次"));
    EXPECT_EQ(bannerState(with([](auto& i) { i.notice = notice(1, "新版本"); })).text, QStringLiteral("新版本"));
    EXPECT_EQ(bannerState(with([](auto& i) { i.notice = notice(1, "新版本"); })).background, QColor(0xFF227A57));
    EXPECT_EQ(bannerState(with([&](auto& i) { i.errorText = error; })).text, QStringLiteral("引擎崩了"));

    // Free play works without the engine: no red, but what needs it and where it comes from,
    // whole and selectable as against the AI.
    const QString noProgram = QStringLiteral("GoEngineException: 未找到 AI 引擎程序 katago（已查找：/opt/k/katago_runtime、"
                                             "/home/u/.katago）。安装方法见 README。");
    // Free play keeps its own row though there is an error, and appends the error to its line. For
    // a missing program a lead first names the tools that need the engine; another failure is
    // appended without it, as the check after these shows.
    const BannerState free = bannerState(with([&](auto& i) { i.freePlay = true; i.errorText = noProgram; }));
    EXPECT_EQ(free.background, QColor(0xFF6B4A2B));
    EXPECT_EQ(free.text, QStringLiteral("黑白都由你落子，AI 不应手。形势判断、AI 支招和复盘分析要用 AI 引擎：") +
                             bannerError(noProgram));
    EXPECT_TRUE(free.whole);
    EXPECT_EQ(bannerState(with([&](auto& i) { i.freePlay = true; i.errorText = error; })).text,
              QStringLiteral("黑白都由你落子，AI 不应手。引擎崩了"))
        << "another failure without the tools' lead";
    // An error's text is marked to be shown whole, and so is free play's line once it carries the
    // missing program; the plain free-play line is not.
    EXPECT_TRUE(bannerState(with([&](auto& i) { i.errorText = error; })).whole);
    EXPECT_FALSE(bannerState(with([](auto& i) { i.freePlay = true; })).whole);

    // Idle for the address: not the mode, the set-up stones nor the restart.
    EXPECT_TRUE(bannerState(with([](auto& i) { i.freePlay = true; })).idle);
    EXPECT_TRUE(bannerState(with([](auto& i) { i.engineRestarting = true; })).idle);
    EXPECT_FALSE(bannerState(with([](auto& i) { i.aiThinking = true; })).idle);
    EXPECT_FALSE(bannerState(with([](auto& i) { i.notice = notice(1, "x"); })).idle);
}

TEST(StatusBanner, IdleLine)
{
    // The arguments are the rank, whether the user has Black, and the stones taken by Black and by
    // White. With both counts at 0 the capture part is left out; one above 0 brings in both, so 0
    // and 1 give 黑提 0 · 白提 1.
    EXPECT_EQ(idleBannerLine(QStringLiteral("业余3段"), true, 0, 0), QStringLiteral("业余3段 · 你执黑 · 先手"));
    EXPECT_EQ(idleBannerLine(QStringLiteral("业余3段"), true, 2, 0), QStringLiteral("业余3段 · 你执黑 · 先手 · 黑提 2 · 白提 0"));
    EXPECT_EQ(idleBannerLine(QStringLiteral("业余3段"), false, 0, 1), QStringLiteral("业余3段 · 你执白 · AI 先手 · 黑提 0 · 白提 1"));
    EXPECT_TRUE(worstBannerText().endsWith(QStringLiteral(" · 你执白 · AI 先手")));
}

TEST(StatusBanner, ShortErrors)
{
    const QString permission = shortError(QStringLiteral("GoEngineException: spawn failed: Permission Denied"));
    EXPECT_TRUE(permission.startsWith(QStringLiteral("AI 引擎没有执行权限"))) << permission.toStdString();
    EXPECT_TRUE(permission.contains(QStringLiteral("katago_runtime"))) << "names where it looked";
    EXPECT_EQ(shortError(QStringLiteral("Operation not permitted")), permission);
    const QString missing = shortError(QStringLiteral("GoEngineException: exec: No such file or directory"));
    EXPECT_TRUE(missing.startsWith(QStringLiteral("安装包里缺少 AI 引擎文件"))) << missing.toStdString();
    EXPECT_TRUE(missing.endsWith(QStringLiteral("请从官网重新下载安装。")));
    const QString cpu = shortError(QStringLiteral("Bad CPU type in executable"));
    EXPECT_FALSE(cpu.contains(QStringLiteral("Mac")));
    EXPECT_FALSE(cpu.contains(QStringLiteral("已反馈"))) << "no report is sent";

    // The limit is 80 UTF-16 units before the ellipsis: 80 pass unchanged, 81 become the first 80
    // plus the ellipsis, so a cut text can itself be 81 long.
    const QString eighty(80, QLatin1Char('x'));
    EXPECT_EQ(shortError(eighty), eighty);
    EXPECT_EQ(shortError(eighty + QLatin1Char('y')), eighty + QStringLiteral("…"));
    EXPECT_EQ(shortError(QStringLiteral("GoEngineException: GoEngineException: x")), QStringLiteral("GoEngineException: x"))
        << "only the first prefix goes";
    // A character outside the basic plane across the cut is not split.
    const QString pair = QString(79, QLatin1Char('x')) + QString::fromUcs4(U"😀") + QStringLiteral("tail");
    // The face takes two UTF-16 units, at indexes 79 and 80, so a cut after 80 units would keep
    // only half of it. The cut steps back to 79.
    EXPECT_EQ(shortError(pair), QString(79, QLatin1Char('x')) + QStringLiteral("…"));
}

// Missing networks: the banner shows the whole text, every path whole, with the download
// addresses; the short form names them and points to the banner.
TEST(StatusBanner, MissingNetworksWholeInTheBannerShortElsewhere)
{
    const QString home = QStringLiteral("/home/newcomer/with a rather long name/.katago/models/");
    const QString full = missingNetworksText({{EngineNetwork::normal, home + QStringLiteral("normal.bin.gz")},
                                              {EngineNetwork::human, home + QStringLiteral("b18c384nbt-humanv0.bin.gz")}});
    const QString error = QStringLiteral("GoEngineException: ") + full;
    EXPECT_EQ(shortError(error), QStringLiteral("找到了 AI 引擎程序，但缺少 KataGo 神经网络：普通网络、人类风格网络。"
                                                "文件位置和下载地址见窗口上方的提示。"));
    EXPECT_LE(shortError(error).size(), 80);
    // The whole form drops the exception's name and nothing else, then adds the download guide on
    // a new line.
    EXPECT_EQ(bannerError(error), full + u'\n' + engineDownloadGuide());
    EXPECT_TRUE(bannerError(error).contains(home + QStringLiteral("b18c384nbt-humanv0.bin.gz")));
    EXPECT_FALSE(full.contains(QStringLiteral("human ")) || full.contains(QStringLiteral("模型："))) << "Chinese names only";

    // Any other text as the short form: the known causes in plain words, the rest cut.
    EXPECT_EQ(bannerError(QStringLiteral("Permission denied")), shortError(QStringLiteral("Permission denied")));
    EXPECT_EQ(bannerError(QString(90, QLatin1Char('x'))), QString(80, QLatin1Char('x')) + QStringLiteral("…"));
}

// No program: the banner names the folders searched and where KataGo and its networks come
// from; the card, the coach and the toasts say so in one line and point to the banner.
TEST(StatusBanner, MissingProgramWholeInTheBannerShortElsewhere)
{
    const QString full = QStringLiteral("未找到 AI 引擎程序 katago（已查找：/home/newcomer/kavarin/build/release/runner/"
                                        "katago_runtime、/home/newcomer/.katago、/usr/local/bin）。安装方法见 README。");
    const QString shortForm = QStringLiteral("未找到 AI 引擎程序。文件位置和下载地址见窗口上方的提示。");
    EXPECT_EQ(shortError(QStringLiteral("GoEngineException: ") + full), shortForm);
    // The exception's name is cut out although it stands in the middle, and the words before it
    // remain, so the message still tells which tool failed.
    EXPECT_EQ(shortError(QStringLiteral("形势判断失败：GoEngineException: ") + full), QStringLiteral("形势判断失败：") + shortForm)
        << "a tool's lead stays";
    // The hint selects another wording for the same cause: in free play the sentence adds that
    // playing does not need the engine and names the tools that do.
    EXPECT_EQ(shortError(full, EngineHint::freePlay),
              QStringLiteral("未找到 AI 引擎程序。自由模式下棋不用它，形势判断、AI 支招和复盘分析要用：放在哪里、去哪里下载见窗口上方的提示。"));
    EXPECT_EQ(bannerError(QStringLiteral("GoEngineException: ") + full), full + u'\n' + engineDownloadGuide());
    for (const char* address : {"https://github.com/lightvector/KataGo/releases", "https://katagotraining.org/networks/",
                                "b18c384nbt-humanv0.bin.gz", "1.15.0"})
        EXPECT_TRUE(engineDownloadGuide().contains(QLatin1String(address))) << address;
    // An older text without the folders gets the engine's folders.
    EXPECT_TRUE(bannerError(QStringLiteral("GoEngineException: 未找到 AI 引擎程序")).contains(QStringLiteral(".katago")));
}

// An engine error in the banner is whole (however many lines it takes) and selectable, so
// that the folder it names can be copied; other rows are painted.
TEST(StatusBanner, AnErrorIsShownWholeAndSelectable)
{
    StatusBanner banner;
    banner.resize(420, 40);
    banner.show();
    const QString text = QStringLiteral("未找到 AI 引擎程序 katago（已查找：/home/newcomer/kavarin/build/release/runner/katago_runtime、"
                                        "/home/newcomer/.katago、/usr/local/bin）。安装方法见 README。");
    BannerInputs in;
    in.errorText = text;
    banner.showState(bannerState(in), std::nullopt);
    // At 420 pixels the text needs several lines, and the height of 40 was only a start. This
    // banner has no parent layout to make it taller, so the test applies heightForWidth itself
    // once the state is set.
    banner.resize(420, banner.heightForWidth(420));
    QTest::qWait(10);
    auto* shown = banner.findChild<QTextEdit*>(QStringLiteral("bannerErrorText"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(qobject_cast<SelectableText*>(shown)->text(), bannerError(text));
    EXPECT_TRUE(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_GT(banner.height(), 3 * banner.fontMetrics().height()) << "more than two lines, none cut";
    // The document's height is what the wrapped text needs. A view at least as tall has nothing to
    // scroll, and the next check keeps that view inside the banner.
    EXPECT_GE(shown->height(), int(shown->document()->size().height()));
    EXPECT_TRUE(banner.rect().contains(shown->geometry()));
    // A tap on it that selects nothing is still the banner's tap (it closes the drawer).
    QSignalSpy tapped(&banner, &StatusBanner::tapped);
    // A QTextEdit receives its mouse events on the viewport, so the click has to go there; the
    // banner must still report it as its own tap.
    QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(tapped.count(), 1);

    // Without an error the text widget is hidden, not deleted: the pointer found earlier is read
    // again below, and would dangle if the banner destroyed the widget.
    in.errorText.reset();
    banner.showState(bannerState(in), std::nullopt);
    EXPECT_FALSE(shown->isVisible());
}

TEST(StatusBanner, SiteAddressOnlyOnAWideIdleBanner)
{
    StatusBanner banner;
    banner.resize(1200, 40);
    banner.show();
    banner.showState(bannerState(idle()), std::nullopt);
    EXPECT_TRUE(banner.addressShown());
    banner.showState(bannerState(BannerInputs{.aiThinking = true}), std::nullopt);
    EXPECT_FALSE(banner.addressShown()) << "thinking";
    const Notice n = notice(7, QStringLiteral("新版本"));
    BannerInputs withNotice = idle();
    // The notice goes in twice, in the inputs that choose the row and as showState's second
    // argument; in these tests the two agree.
    withNotice.notice = n;
    banner.showState(bannerState(withNotice), n);
    EXPECT_FALSE(banner.addressShown()) << "a notice";
    banner.showState(bannerState(idle()), std::nullopt);
    // No showState follows the resize, so the banner must judge the address again from its new
    // width alone.
    banner.resize(300, 40);
    EXPECT_FALSE(banner.addressShown()) << "narrow";
    // Study mode with nothing else is row 0: the banner hides itself and also asks for no height,
    // so it claims no room on the page.
    banner.showState(bannerState(BannerInputs{.studyMode = true}), std::nullopt);
    EXPECT_FALSE(banner.isVisible());
    EXPECT_EQ(banner.heightForWidth(300), 0);
}

TEST(StatusBanner, NoticeCloseMarkAndTap)
{
    StatusBanner banner;
    banner.resize(900, 40);
    banner.show();
    QSignalSpy closes(&banner, &StatusBanner::closeRequested);
    QSignalSpy taps(&banner, &StatusBanner::noticeTapped);
    const Notice n = notice(7, QStringLiteral("新版本"));
    BannerInputs in = idle();
    // Free play holds row 3 and its text, yet the notice can still be closed or tapped: both
    // depend on a notice being present, not on row 10 having won.
    in.freePlay = true;
    in.notice = n;
    banner.showState(bannerState(in), n);
    EXPECT_EQ(banner.state().row, 3);
    ASSERT_TRUE(banner.closeMark()->isVisible());
    QTest::mouseClick(banner.closeMark(), Qt::LeftButton);
    EXPECT_EQ(closes.size(), 1);
    EXPECT_EQ(taps.size(), 0) << "the close mark does only this";
    // The point 100 pixels in, at half height, lies on the banner's body and not on the close
    // mark, so only the notice tap may fire.
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(100, banner.height() / 2));
    EXPECT_EQ(taps.size(), 1);
    EXPECT_EQ(closes.size(), 1);

    banner.showState(bannerState(idle()), std::nullopt);
    EXPECT_FALSE(banner.closeMark()->isVisible());
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(100, banner.height() / 2));
    EXPECT_EQ(taps.size(), 1) << "no notice, no notice tap";
}

TEST(StatusBanner, EntryAnimationOnlyForANewNotice)
{
    StatusBanner banner;
    banner.resize(900, 40);
    banner.show();
    const Notice first = notice(1, QStringLiteral("一")), second = notice(2, QStringLiteral("二"));
    BannerInputs in = idle();
    in.notice = first;
    banner.showState(bannerState(in), first);
    // The running animation is a child of the banner, so counting such children tells whether one
    // runs. It is gone once it ends, which the next wait relies on; 30 seconds is only an upper
    // bound.
    EXPECT_EQ(banner.findChildren<QAbstractAnimation*>().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return banner.findChildren<QAbstractAnimation*>().empty(); }, 30000));
    banner.showState(bannerState(in), first);
    EXPECT_TRUE(banner.findChildren<QAbstractAnimation*>().empty()) << "a refresh does not replay it";
    in.notice = second;
    banner.showState(bannerState(in), second);
    EXPECT_EQ(banner.findChildren<QAbstractAnimation*>().size(), 1);
}

// The page refreshes the banner on every change of the game: one that leaves its height as
// it was must not lay the window out again, one that changes it must.
TEST(StatusBanner, TellsThePageOnlyOfANewHeight)
{
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* banner = new StatusBanner(&page);
    column->addWidget(banner);
    column->addStretch();
    page.resize(420, 600);
    page.show();
    banner->showState(bannerState(idle()), std::nullopt);
    // The first state brings layout work of its own. It is delivered before the counter exists, so
    // the count starts from a settled page.
    QCoreApplication::sendPostedEvents(&page, QEvent::LayoutRequest);
    const LayoutRequests requests(&page);
    banner->showState(bannerState(idle()), std::nullopt);
    banner->showState(bannerState(BannerInputs{.aiThinking = true}), std::nullopt);
    banner->showState(bannerState(idle()), std::nullopt);
    // Layout requests are posted, not sent, so without this a count of 0 could just mean that they
    // were still queued.
    QCoreApplication::sendPostedEvents(&page, QEvent::LayoutRequest);
    EXPECT_EQ(requests.count, 0) << "the same height";

    BannerInputs error;
    error.errorText = QStringLiteral("未找到 AI 引擎程序 katago（已查找：/home/newcomer/kavarin/build/release/runner/"
                                     "katago_runtime、/home/newcomer/.katago、/usr/local/bin）。安装方法见 README。");
    // At 420 pixels the long error wraps over several lines, so here the height does change.
    banner->showState(bannerState(error), std::nullopt);
    QCoreApplication::sendPostedEvents(&page, QEvent::LayoutRequest);
    // Only the minimum is fixed, since Qt may merge posted requests and the banner may ask more
    // than once.
    EXPECT_GE(requests.count, 1) << "a taller banner";
    EXPECT_EQ(banner->height(), banner->heightForWidth(banner->width()));
}
