/*
 * Drives the growth report dialog against a scripted loopback backend and reads back what it shows
 * through the object names of its widgets. A test queues its stats replies first, then opens the
 * dialog as an awaited task, waits for loading to end and checks labels and charts. The slot
 * filled when that task ends is shared through the fixture, so a test that opens the dialog
 * repeatedly waits for it before the next opening. The last test also calls the figure formatting
 * directly, with no dialog in between.
 */
#include "ui/records/growth_report_dialog.h"

#include "records_test_support.h"

#include "support/keyboard_sweep.h"
#include "ui/records/growth_charts.h"

#include <gtest/gtest.h>


using namespace kavarin;
using namespace kavarin::testing;

namespace {

const QByteArray kStats = "/api/kavarin/c/games/stats";

// The report gives nothing back; this makes its end awaitable like the other dialogs.
QCoro::Task<bool> showGrowthReportForTest()
{
    co_await showGrowthReportDialog();
    co_return true;
}

class GrowthReportTest : public RecordsDialogTest {
protected:
    // Runs the event loop until loading ends, and gives false after 30 seconds. A failed request
    // also counts as loaded, so the error case can use it. The pointer is dereferenced at once, so
    // callers check it for null first.
    static bool loaded(GrowthReportDialog* dialog)
    {
        return QTest::qWaitFor([&] { return !dialog->isLoading(); }, 30000);
    }
    static QString figure(QWidget* dialog, const char* name) { return child<QLabel>(dialog, name)->text(); }

    // Empty while the report is open and set once its task ends. Its value is true whatever
    // happened in the dialog, so tests look only at whether it is there.
    std::shared_ptr<std::optional<bool>> done;
};

TEST_F(GrowthReportTest, SignedOutCancelledSignInOpensNothing)
{
    done = await(showGrowthReportForTest());
    LoginDialog* login = loginOver(root);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(loginHint(login), QStringLiteral("登录后即可查看成长报告"));
    login->reject();
    // Cancelling the sign-in has to end the waiting report task too, or this slot would stay empty
    // until the timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done->has_value(); }, 30000));
    EXPECT_TRUE(openDialogs(root).empty());
    EXPECT_EQ(sentTo(kStats), 0u);
}

TEST_F(GrowthReportTest, FiguresAndChartsOfTheLastNinetyDays)
{
    signInAndReset();
    // The days add up to the totals: 2+3+1+4+4 = 14 games and 1+3+0+3+2 = 9 wins. The rate
    // deliberately differs from 9/14, about 64%, so the 67% below can only come from the sent
    // 0.665, rounded up from 66.5. One day has no blunder average.
    backend.on("GET", kStats, LoopbackReply::ok(R"({"total":14,"wins":9,"winRate":0.665,"series":[
        {"date":"2026-02-16","games":2,"wins":1,"avgBlunders":1.5},
        {"date":"2026-02-19","games":3,"wins":3},
        {"date":"2026-02-22","games":1,"wins":0,"avgBlunders":3.25},
        {"date":"2026-02-23","games":4,"wins":3,"avgBlunders":0.5},
        {"date":"2026-03-04","games":4,"wins":2,"avgBlunders":1.0}]})"));
    done = await(showGrowthReportForTest());
    auto* dialog = topDialog<GrowthReportDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(loaded(dialog));
    EXPECT_EQ(figure(dialog, "growthTotal"), QStringLiteral("14"));
    EXPECT_EQ(figure(dialog, "growthWins"), QStringLiteral("9"));
    EXPECT_EQ(figure(dialog, "growthWinRate"), QStringLiteral("67%"));
    for (const char* chart : {"growthWinChart", "growthBlunderChart", "growthWeekChart"}) {
        auto* box = child<QWidget>(dialog, chart);
        EXPECT_TRUE(box->isVisible()) << chart;
        // Charts keep a width to height ratio of 8:3. One pixel of height moves the product by
        // about 2.67, hence the tolerance of 3.
        EXPECT_NEAR(box->height() * 8.0 / 3, box->width(), 3) << chart;
    }
    // Each chart says which days it spans: the rolling rate and the blunders from the first
    // day to the last, the weeks by their Mondays.
    const auto dates = [&](const char* row) {
        QStringList texts;
        for (QLabel* label : child<QWidget>(dialog, row)->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    };
    EXPECT_EQ(dates("growthWinDates"), (QStringList{"2月16日", "3月4日"}));
    EXPECT_EQ(dates("growthBlunderDates"), (QStringList{"2月16日", "3月4日"}));
    // 16 February 2026 is itself a Monday; the last day, 4 March, is a Wednesday, so its week
    // carries the date of Monday 2 March.
    EXPECT_EQ(dates("growthWeekDates"), (QStringList{"2月16日", "3月2日"}));
    EXPECT_FALSE(child<QWidget>(dialog, "growthEmpty")->isVisible());
    EXPECT_EQ(queryItem(backend.requestsTo(kStats).back(), "days"), QStringLiteral("90"));
    shoot(QStringLiteral("growth-report"));
}

TEST_F(GrowthReportTest, NoGamesNoRateAndFailures)
{
    signInAndReset();
    // The four replies are used up in this order, one per request: three openings, then the retry.
    backend.on("GET", kStats, LoopbackReply::ok(R"({"total":0,"wins":0,"winRate":null,"series":[]})"));
    backend.on("GET", kStats, LoopbackReply::ok(R"({"total":2,"wins":0,"winRate":null,"series":[{"date":"2026-03-01","games":2,"wins":0}]})"));
    // The HTTP status is 200 and the failure sits in the body, so the dialog has to look there
    // too.
    backend.on("GET", kStats, LoopbackReply::json(200, R"({"status":500,"message":"统计暂不可用"})"));
    backend.on("GET", kStats, LoopbackReply::ok(R"({"total":1,"wins":1,"winRate":1,"series":[{"date":"2026-03-01","games":1,"wins":1}]})"));

    done = await(showGrowthReportForTest());
    auto* dialog = topDialog<GrowthReportDialog>();
    ASSERT_TRUE(dialog && loaded(dialog));
    EXPECT_TRUE(child<QWidget>(dialog, "growthEmpty")->isVisible());
    EXPECT_EQ(child<QLabel>(dialog, "growthEmpty")->text(),
              QStringLiteral("最近 90 天还没有下完的对局。\n成长报告只统计分出胜负的局；下到一半的半局仍在「对局历史」里，随时可以回看。"));
    // With no games the chart is not built at all, rather than built and hidden.
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("growthWinChart")), nullptr);
    shoot(QStringLiteral("growth-empty"));
    click(dialog, "dialogClose");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done->has_value(); }, 30000));

    done = await(showGrowthReportForTest());
    dialog = topDialog<GrowthReportDialog>();
    ASSERT_TRUE(dialog && loaded(dialog));
    // A null rate shows as a dash, not as 0%, even though two games were counted.
    EXPECT_EQ(figure(dialog, "growthWinRate"), QStringLiteral("—"));
    shoot(QStringLiteral("growth-no-blunders"));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done->has_value(); }, 30000));

    done = await(showGrowthReportForTest());
    dialog = topDialog<GrowthReportDialog>();
    ASSERT_TRUE(dialog && loaded(dialog));
    EXPECT_EQ(dialog->error(), QStringLiteral("统计暂不可用"));
    EXPECT_TRUE(child<QWidget>(dialog, "growthError")->isVisible());
    expectCopyable(child<QLabel>(dialog, "growthError"));
    click(dialog, "growthRetry");
    // Loading is already over after the failure, so waiting for that alone could succeed before
    // the retry has its answer; the stats must be there as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->stats().has_value() && !dialog->isLoading(); }, 30000));
    EXPECT_EQ(figure(dialog, "growthWinRate"), QStringLiteral("100%"));
}

TEST_F(GrowthReportTest, AnExpiredSignInHandsOverToSignIn)
{
    signInAndReset();
    backend.on("GET", kStats, LoopbackReply::json(401, R"({"message":"过期"})"));
    done = await(showGrowthReportForTest());
    // Nothing here closes the report: the 401 ends it, and its task finishes while the sign-in
    // dialog is still unanswered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done->has_value(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loginOver(root) != nullptr; }, 30000));
    EXPECT_EQ(loginHint(loginOver(root)), QStringLiteral("登录后即可查看成长报告"));
    EXPECT_EQ(topDialog<GrowthReportDialog>(), nullptr);
}

}  // namespace

TEST_F(GrowthReportTest, AHostileGameCountNeitherFreezesNorKillsTheReport)
{
    signInAndReset();
    // The count fits a 32-bit int, but twice it would not, and work or memory spent per game would
    // never finish in time.
    backend.on("GET", kStats, LoopbackReply::ok(R"({"total":2000000000,"wins":1000000000,"winRate":0.5,"series":[
        {"date":"2026-03-02","games":2000000000,"wins":1000000000,"avgBlunders":1.5}]})"));
    done = await(showGrowthReportForTest());
    auto* dialog = topDialog<GrowthReportDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(loaded(dialog));
    EXPECT_EQ(figure(dialog, "growthTotal"), QStringLiteral("2000000000"));
    EXPECT_TRUE(child<QWidget>(dialog, "growthWinChart")->isVisible());
    shoot(QStringLiteral("growth-report-hostile"));
}

// Figures no real report has are not shown as sent: a negative count, more wins than
// games, a rate over 100 % or a huge one.
TEST_F(GrowthReportTest, ImpossibleFiguresShowAsUnknown)
{
    signInAndReset();
    backend.on("GET", kStats, LoopbackReply::ok(R"({"total":-5,"wins":7,"winRate":3.0,"series":[
        {"date":"2026-03-02","games":3,"wins":2,"avgBlunders":1.5}]})"));
    done = await(showGrowthReportForTest());
    auto* dialog = topDialog<GrowthReportDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(loaded(dialog));
    EXPECT_EQ(figure(dialog, "growthTotal"), QStringLiteral("—"));
    // Wins are held against the total only when that total is itself possible; compared with -5,
    // the 7 would have become a dash.
    EXPECT_EQ(figure(dialog, "growthWins"), QStringLiteral("7")) << "no total to compare with";
    EXPECT_EQ(figure(dialog, "growthWinRate"), QStringLiteral("—"));
    shoot(QStringLiteral("growth-report-impossible"));

    // Each figure is judged by itself: 12 wins of 10 games become a dash while the 50% stays. A
    // rate of exactly 1.0 is still accepted, even with no games. As a percentage, 9.3e16 becomes
    // 9.3e18, more than a 64-bit signed integer holds, so it must be turned away before any
    // conversion.
    const struct {
        int total, wins;
        std::optional<double> rate;
        const char *shownTotal, *shownWins, *shownRate;
    } cases[] = {
        {10, 12, 0.5, "10", "—", "50%"},
        {10, -3, -0.2, "10", "—", "—"},
        {10, 4, 9.3e16, "10", "4", "—"},
        {10, 4, std::nullopt, "10", "4", "—"},
        {0, 0, 1.0, "0", "0", "100%"},
    };
    for (const auto& c : cases) {
        const GrowthFigures f = growthFigures({.total = c.total, .wins = c.wins, .winRate = c.rate});
        EXPECT_EQ(f.total, QString::fromUtf8(c.shownTotal)) << c.total;
        EXPECT_EQ(f.wins, QString::fromUtf8(c.shownWins)) << c.wins;
        // The -1 only labels a missing rate in the failure message.
        EXPECT_EQ(f.winRate, QString::fromUtf8(c.shownRate)) << c.rate.value_or(-1);
    }
}
