#include "ui/records/growth_charts.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kavarin;

namespace {

GrowthDay day(const char* date, int games, int wins, std::optional<double> blunders = std::nullopt)
{
    return {QDateTime(QDate::fromString(QString::fromLatin1(date), Qt::ISODate), QTime(0, 0)), games, wins, blunders};
}

std::vector<double> values(const std::vector<TrendPoint>& points)
{
    std::vector<double> out;
    for (const TrendPoint& p : points)
        out.push_back(p.value);
    return out;
}

QImage paint(const std::function<void(QPainter&, QSizeF)>& draw, QSize size = {400, 150})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    draw(painter, QSizeF(size));
    return image;
}

TEST(GrowthCharts, RollingWinRateOverTheLastTenGames)
{
    // One day, 3 games, the first two won.
    const auto three = rollingWinRate({day("2026-03-01", 3, 2)});
    ASSERT_EQ(values(three).size(), 3u);
    EXPECT_DOUBLE_EQ(three[0].value, 1.0);
    EXPECT_DOUBLE_EQ(three[1].value, 1.0);
    EXPECT_NEAR(three[2].value, 2.0 / 3, 1e-12);
    EXPECT_EQ(percentLabel(three.front().value), QStringLiteral("100%"));
    EXPECT_EQ(percentLabel(three.back().value), QStringLiteral("67%"));

    // A loss, then eleven wins: the loss has left the window by the last game.
    const auto twelve = rollingWinRate({day("2026-03-01", 1, 0), day("2026-03-02", 11, 11)});
    ASSERT_EQ(twelve.size(), 12u);
    EXPECT_DOUBLE_EQ(twelve[9].value, 0.9);
    EXPECT_DOUBLE_EQ(twelve[10].value, 1.0);
    EXPECT_EQ(twelve[0].date, QDate(2026, 3, 1));
    EXPECT_EQ(twelve[11].date, QDate(2026, 3, 2));

    EXPECT_TRUE(rollingWinRate({}).empty());
    EXPECT_TRUE(rollingWinRate({day("2026-03-01", 0, 0)}).empty());
}

TEST(GrowthCharts, HostileCountsCostNoMoreThanRealOnes)
{
    // Two billion games a day: the points are a sample of them, first and last included,
    // the sums wide enough for them.
    constexpr int kHuge = 2000000000;
    const std::vector<GrowthDay> series = {day("2026-03-02", kHuge, 0), day("2026-03-03", kHuge, kHuge),
                                           day("2026-03-04", 5, 9), day("2026-03-05", -7, 3)};
    const auto points = rollingWinRate(series);
    ASSERT_EQ(points.size(), kMaxTrendPoints);
    EXPECT_EQ(points.front().date, QDate(2026, 3, 2));
    EXPECT_DOUBLE_EQ(points.front().value, 0.0);
    // The last game is the fourth day's fifth, all its games won (no more wins than games).
    EXPECT_EQ(points.back().date, QDate(2026, 3, 4));
    EXPECT_DOUBLE_EQ(points.back().value, 1.0);
    const auto weeks = weeklyCounts(series);
    ASSERT_EQ(weeks.size(), 1u);
    EXPECT_EQ(weeks[0].games, 2LL * kHuge + 5);
    const auto bars = layoutWeeklyBars(series, {400, 150});
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_DOUBLE_EQ(bars[0].bar.height(), 150 - 24);

    // Sampling keeps the window's rule: where a loss run meets a win run, the share grows
    // by tenths over the ten games after the meeting.
    const auto mixed = rollingWinRate({day("2026-03-02", 10, 0), day("2026-03-03", 10, 10)}, 20);
    ASSERT_EQ(mixed.size(), 20u);
    EXPECT_DOUBLE_EQ(mixed[9].value, 0.0);
    EXPECT_DOUBLE_EQ(mixed[14].value, 0.5);
    EXPECT_DOUBLE_EQ(mixed[19].value, 1.0);
    const auto sampled = rollingWinRate({day("2026-03-02", 10, 0), day("2026-03-03", 10, 10)}, 3);
    EXPECT_EQ(values(sampled), (std::vector<double>{0.0, 0.1, 1.0}));
}

TEST(GrowthCharts, BlunderTrendTakesOnlyReviewedDays)
{
    const auto points = blunderTrend({day("2026-03-01", 2, 1, 1.5), day("2026-03-02", 1, 0), day("2026-03-03", 1, 1, 0.0)});
    EXPECT_EQ(points, (std::vector<TrendPoint>{{QDate(2026, 3, 1), 1.5}, {QDate(2026, 3, 3), 0.0}}));
}

TEST(GrowthCharts, LabelsRoundHalvesAwayFromZero)
{
    struct Case {
        double value;
        QString percent, decimal;
    };
    const std::vector<Case> cases = {
        {0.665, "67%", "0.7"}, {0.005, "1%", "0.0"}, {0.25, "25%", "0.3"}, {1.0, "100%", "1.0"}, {2.35, "100%", "2.4"}, {0, "0%", "0.0"},
        // A share is held to 0 … 1: a hostile rate past what a whole number holds included.
        {9.3e16, "100%", "93000000000000000.0"}, {-0.4, "0%", "-0.4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percentLabel(c.value), c.percent) << c.value;
        EXPECT_EQ(oneDecimalLabel(c.value), c.decimal) << c.value;
    }
}

TEST(GrowthCharts, WeeksBeginOnMonday)
{
    // 2026-03-01 is a Sunday.
    EXPECT_EQ(weekOf(QDate(2026, 3, 1)), QDate(2026, 2, 23));
    EXPECT_EQ(weekOf(QDate(2026, 3, 2)), QDate(2026, 3, 2));
    EXPECT_EQ(weekOf(QDate(2026, 3, 8)), QDate(2026, 3, 2));
    // Sunday and the next Monday: two weeks; Monday and the Sunday after it: one. The
    // series order does not matter, and a week without games still counts.
    const auto weeks = weeklyCounts({day("2026-03-08", 2, 1), day("2026-03-01", 3, 1), day("2026-03-02", 1, 0), day("2026-03-09", 0, 0)});
    EXPECT_EQ(weeks, (std::vector<WeekCount>{{QDate(2026, 2, 23), 3}, {QDate(2026, 3, 2), 3}, {QDate(2026, 3, 9), 0}}));
}

TEST(GrowthCharts, TrendPointsSpreadEvenlyOnTheScale)
{
    const QSizeF size(428, 124);  // inner 400 × 100
    const auto one = layoutTrend({{QDate(2026, 3, 1), 0.5}}, 1.0, size);
    ASSERT_EQ(one.points.size(), 1u);
    EXPECT_EQ(one.points[0], QPointF(214, 62));
    ASSERT_EQ(one.labelAt.size(), 1u);
    EXPECT_EQ(one.labelAt[0], QPointF(14, 48));

    // Dates do not move points; without maxY the top is 1.2 × the largest value.
    const auto three = layoutTrend({{QDate(2026, 3, 1), 0}, {QDate(2026, 3, 20), 2.5}, {QDate(2026, 3, 21), 3}}, std::nullopt, size);
    EXPECT_DOUBLE_EQ(three.top, 3.6);
    ASSERT_EQ(three.points.size(), 3u);
    EXPECT_DOUBLE_EQ(three.points[0].x(), 14);
    EXPECT_DOUBLE_EQ(three.points[1].x(), 214);
    EXPECT_DOUBLE_EQ(three.points[2].x(), 414);
    EXPECT_DOUBLE_EQ(three.points[0].y(), 112);
    EXPECT_NEAR(three.points[2].y(), 12 + (1 - 3 / 3.6) * 100, 1e-9);
    ASSERT_EQ(three.labelAt.size(), 2u);
    EXPECT_DOUBLE_EQ(three.labelAt[1].x(), 428 - 44);

    // All zero: the top falls back to 1; values above maxY stay on the chart.
    EXPECT_DOUBLE_EQ(layoutTrend({{QDate(2026, 3, 1), 0}}, std::nullopt, size).top, 1);
    EXPECT_DOUBLE_EQ(layoutTrend({{QDate(2026, 3, 1), 1.5}}, 1.0, size).points[0].y(), 12);

    // A label stands 14 above its point while the canvas has room; near the top of the
    // scale it stops at the canvas's top, the first one moved right of its point's dot.
    struct Case {
        double value;
        double labelTop;
        double firstLeft;
    };
    for (const Case k : {Case{0.97, 1, 14}, Case{0.98, 0, 14}, Case{0.99, 0, 19}, Case{1.0, 0, 19}}) {
        SCOPED_TRACE(k.value);
        const auto both = layoutTrend({{QDate(2026, 3, 1), k.value}, {QDate(2026, 3, 2), k.value}}, 1.0, size);
        EXPECT_NEAR(both.labelAt[0].y(), k.labelTop, 1e-9);
        EXPECT_NEAR(both.labelAt[0].x(), k.firstLeft, 1e-9);
        EXPECT_NEAR(both.labelAt[1].y(), k.labelTop, 1e-9);
        EXPECT_NEAR(both.labelAt[1].x(), 428 - 44, 1e-9);
    }
}

TEST(GrowthCharts, BarWidthsStayBetweenFourAndTwentyEight)
{
    const auto wide = layoutWeeklyBars({day("2026-03-02", 4, 2)}, QSizeF(1000, 124));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_DOUBLE_EQ(wide[0].bar.width(), 28);
    EXPECT_DOUBLE_EQ(wide[0].bar.left(), 14 + (972 - 28) / 2.0);
    EXPECT_DOUBLE_EQ(wide[0].bar.height(), 100);
    EXPECT_DOUBLE_EQ(wide[0].bar.top(), 12);
    EXPECT_DOUBLE_EQ(wide[0].labelTop, 0) << "the busiest week's count is not cut by the canvas's top";

    std::vector<GrowthDay> many;
    for (int week = 0; week < 100; ++week)
        many.push_back({QDateTime(QDate(2024, 1, 1).addDays(7 * week), QTime(0, 0)), week % 3, 0, std::nullopt});
    const auto narrow = layoutWeeklyBars(many, QSizeF(300, 124));
    ASSERT_EQ(narrow.size(), 100u);
    for (const WeekBar& bar : narrow)
        EXPECT_DOUBLE_EQ(bar.bar.width(), 4);
    // A week without games is a flat bar on the base line, labelled 0.
    EXPECT_EQ(narrow[0].games, 0);
    EXPECT_DOUBLE_EQ(narrow[0].bar.height(), 0);
    EXPECT_DOUBLE_EQ(narrow[0].bar.top(), 112);
    EXPECT_DOUBLE_EQ(narrow[2].bar.height(), 100);
}

TEST(GrowthCharts, PaintersDrawTheirCases)
{
    const QColor background = QColor::fromRgbF(0.7 * 0xF1 / 255.0 + 0.3, 0.7 * 0xF0 / 255.0 + 0.3, 0.7 * 0xEC / 255.0 + 0.3);
    QDir().mkpath(QStringLiteral("/tmp/kavarin-dialogs"));

    // No points: "暂无数据" in the middle, no chart colour anywhere.
    const QImage empty = paint([](QPainter& p, QSizeF s) { paintTrendChart(p, s, {}, std::nullopt, kBlunderColor, oneDecimalLabel); });
    empty.save(QStringLiteral("/tmp/kavarin-dialogs/chart-empty.png"));
    bool sawColour = false;
    bool sawText = false;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x) {
            const QColor c = empty.pixelColor(x, y);
            sawColour |= c.red() > c.green() + 60;
            sawText |= c.lightness() < 180;
        }
    EXPECT_FALSE(sawColour);
    EXPECT_TRUE(sawText);
    // The corners stay outside the rounded background; the middle of an edge is inside it.
    EXPECT_EQ(empty.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_LE(std::abs(empty.pixelColor(200, 2).red() - background.red()), 2);

    // One point: a dot in the middle of the width, and no line towards the sides.
    const QImage one = paint([](QPainter& p, QSizeF s) {
        paintTrendChart(p, s, {{QDate(2026, 3, 1), 0.5}}, 1.0, kWinRateColor, percentLabel);
    });
    one.save(QStringLiteral("/tmp/kavarin-dialogs/chart-one.png"));
    EXPECT_EQ(one.pixelColor(200, 75), kWinRateColor);
    EXPECT_NE(one.pixelColor(150, 75), kWinRateColor);
    EXPECT_NE(one.pixelColor(250, 75), kWinRateColor);

    // Bars without weeks: the background alone.
    const QImage noBars = paint([](QPainter& p, QSizeF s) { paintWeeklyBars(p, s, {}); });
    for (int x = 14; x < 386; x += 20)
        EXPECT_LE(std::abs(noBars.pixelColor(x, 75).red() - background.red()), 2) << x;

    std::vector<GrowthDay> days;
    for (int d = 0; d < 30; d += 2)
        days.push_back(day(QDate(2026, 2, 1).addDays(d).toString(Qt::ISODate).toLatin1().constData(), 1 + d % 4, d % 3,
                           d % 5 ? std::optional<double>(0.3 * (d % 7)) : std::nullopt));
    paint([&](QPainter& p, QSizeF s) { paintTrendChart(p, s, rollingWinRate(days), 1.0, kWinRateColor, percentLabel); })
        .save(QStringLiteral("/tmp/kavarin-dialogs/chart-rolling.png"));
    paint([&](QPainter& p, QSizeF s) { paintWeeklyBars(p, s, days); }).save(QStringLiteral("/tmp/kavarin-dialogs/chart-weeks.png"));
}

}  // namespace
