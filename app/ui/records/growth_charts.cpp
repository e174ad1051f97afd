/*
 * Turns the daily series of the growth report into trend points, week totals, label texts and
 * finally painted charts. Data passes through in stages: rollingWinRate or blunderTrend makes
 * points that a caller hands to paintTrendChart, while paintWeeklyBars starts from the series
 * itself and has it summed by week on the way. Both painters leave the geometry to a layout
 * function that needs no QPainter, and draw what it returns. Nothing is kept between calls, and
 * counts are held to a usable range before they are summed or divided by.
 */
#include "ui/records/growth_charts.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>

namespace kavarin {

namespace {

// Room kept free on all four sides, so that a dot of radius 3 on the outermost point still lies
// wholly on the canvas.
constexpr double kInsetAcross = 14;
constexpr double kInsetDown = 12;
const QColor kBackground{0xFFF1F0EC};
const QColor kLabelGrey{0xFF6F746F};

// Leaves its rounded clip set on the painter, so that what is drawn next is cut at the corners
// too. The caller must therefore save the painter before and restore it after. The opacity is
// undone here and touches the fill alone.
void paintBackground(QPainter& painter, QSizeF size)
{
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
    painter.setClipPath(clip);
    painter.save();
    painter.setOpacity(0.7);
    painter.fillRect(QRectF(QPointF(0, 0), size), kBackground);
    painter.restore();
}

// A point's label stands 14 above it. Near the top of the scale that would leave the
// canvas, so the label stops at the canvas's top edge; the first label then moves right,
// clear of its point's dot (the last one ends left of its dot anyway).
constexpr double kLabelAbove = 14;
// The first point lies at x = 14 and its dot reaches 17, so a label moved by 5 starts at 19.
constexpr double kLabelClearOfDot = 5;

// A point at y = 40 gets its label top at 26; one at y = 12 would get -2 and is held to 0.
double labelTopFor(double pointY)
{
    return std::max(0.0, pointY - kLabelAbove);
}

// Sized in pixels because the offsets of 14 and 13 that place the labels are canvas units too.
QFont labelFont()
{
    QFont font;
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

QDate growthDate(const GrowthDay& day)
{
    return day.date.date();
}

// Keeps running totals per run, so that the wins in a window are the difference of two prefix
// counts. A day with 2 wins in 3 games, then one with 1 win in 1, gives runs starting at 0, 2 and
// 3; the point of game 2 is 2/3 and that of game 3 is 3/4.
std::vector<TrendPoint> rollingWinRate(const std::vector<GrowthDay>& series, std::size_t maxPoints)
{
    // The games as runs (a day's wins, then its losses), never one entry per game: the
    // counts come from the backend, and a hostile one must cost no more than a real one.
    struct Run {
        QDate date;
        bool wins = false;
        qint64 start = 0;       // index of its first game
        qint64 winsBefore = 0;  // wins among the games before it
    };
    std::vector<Run> runs;
    qint64 total = 0;
    qint64 winsSoFar = 0;
    for (const GrowthDay& day : series) {
        // A negative count becomes 0 and wins never exceed games, so the losses below cannot go
        // negative.
        const qint64 games = std::max(0, day.games);
        const qint64 wins = std::clamp<qint64>(day.wins, 0, games);
        for (const auto& [isWin, count] : {std::pair{true, wins}, std::pair{false, games - wins}}) {
            if (count == 0)
                continue;
            runs.push_back({growthDate(day), isWin, total, winsSoFar});
            total += count;
            if (isWin)
                winsSoFar += count;
        }
    }
    if (total == 0 || maxPoints == 0)
        return {};
    // The run that holds game j.
    const auto runOf = [&runs](qint64 j) {
        // The first run starting after j is one past the run wanted. With starts 0, 3 and 5, game
        // 4 finds the run at 5 and steps back to the one at 3. The step back is valid because the
        // first run starts at 0 and j is never negative.
        return std::prev(std::upper_bound(runs.begin(), runs.end(), j,
                                          [](qint64 index, const Run& run) { return index < run.start; }));
    };
    // Wins among games 0 … j − 1.
    const auto winsBefore = [&](qint64 j) -> qint64 {
        // pointAt asks for j + 1, which equals total at the last game.
        if (j >= total)
            return winsSoFar;
        const auto run = runOf(j);
        return run->winsBefore + (run->wins ? j - run->start : 0);
    };
    const auto pointAt = [&](qint64 j) {
        // The window grows until ten games exist: game 0 is judged alone, game 12 with games 3 to
        // 12. Dividing by its true length keeps early points true shares.
        const qint64 first = std::max<qint64>(0, j - 9);
        const qint64 wins = winsBefore(j + 1) - winsBefore(first);
        return TrendPoint{runOf(j)->date, static_cast<double>(wins) / static_cast<double>(j + 1 - first)};
    };
    std::vector<TrendPoint> points;
    if (static_cast<quint64>(total) <= maxPoints) {
        points.reserve(static_cast<std::size_t>(total));
        for (qint64 j = 0; j < total; ++j)
            points.push_back(pointAt(j));
        return points;
    }
    // More games than a chart can tell apart: evenly chosen ones, the first and last among them.
    points.reserve(maxPoints);
    for (std::size_t k = 0; k < maxPoints; ++k) {
        // With 5 games and 3 points this picks games 0, 2 and 4. A single point takes the last
        // game, as maxPoints - 1 would be a zero divisor.
        const double at = maxPoints == 1 ? double(total - 1)
                                         : std::round(double(k) * double(total - 1) / double(maxPoints - 1));
        // The clamp keeps a position rounded in double from passing the last game.
        points.push_back(pointAt(std::clamp<qint64>(static_cast<qint64>(at), 0, total - 1)));
    }
    return points;
}

std::vector<TrendPoint> blunderTrend(const std::vector<GrowthDay>& series)
{
    std::vector<TrendPoint> points;
    for (const GrowthDay& day : series)
        if (day.avgBlunders)
            points.push_back({growthDate(day), *day.avgBlunders});
    return points;
}

QDate weekOf(QDate day)
{
    // Qt counts Monday as 1 and Sunday as 7, so Monday moves by 0 days and Sunday by -6.
    return day.addDays(1 - day.dayOfWeek());
}

std::vector<WeekCount> weeklyCounts(const std::vector<GrowthDay>& series)
{
    // Summed wide: seven days of a hostile count would overflow an int.
    std::map<QDate, qint64> weeks;
    for (const GrowthDay& day : series) {
        const QDate date = growthDate(day);
        // A day without a valid date is dropped. One with no games still creates its week, with a
        // count of 0, while a week without any entry gets no place.
        if (date.isValid())
            weeks[weekOf(date)] += std::max(0, day.games);
    }
    std::vector<WeekCount> counts;
    for (const auto& [monday, games] : weeks)
        counts.push_back({monday, games});
    return counts;
}

TrendLayout layoutTrend(const std::vector<TrendPoint>& points, std::optional<double> maxY, QSizeF size)
{
    TrendLayout layout;
    if (points.empty())
        return layout;
    double top = 0;
    if (maxY) {
        top = *maxY;
    } else {
        double largest = points.front().value;
        for (const TrendPoint& point : points)
            largest = std::max(largest, point.value);
        // The highest point then stands at 5/6 of the scale: a largest value of 5 gives a top of
        // 6.
        top = 1.2 * largest;
    }
    // Written as a negation so that NaN is caught along with zero and negative values; top is a
    // divisor below.
    if (!(top > 0))
        top = 1;
    layout.top = top;
    const double w = size.width() - 2 * kInsetAcross;
    const double h = size.height() - 2 * kInsetDown;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Points are spaced by index, not by date, so missing days leave no gap. A lone point is
        // centred, since n - 1 would be 0.
        const double x = n == 1 ? kInsetAcross + w / 2 : kInsetAcross + static_cast<double>(i) * w / static_cast<double>(n - 1);
        // Canvas y grows downwards, hence the 1 minus. On a canvas 124 high, a value at 0.75 of
        // the scale lies at 12 + 0.25 * 100 = 37; values beyond the scale stay on its edge.
        const double y = kInsetDown + (1 - std::clamp(points[i].value / top, 0.0, 1.0)) * h;
        layout.points.emplace_back(x, y);
    }
    const double firstY = layout.points.front().y();
    layout.labelAt.emplace_back(kInsetAcross + (firstY < kLabelAbove ? kLabelClearOfDot : 0), labelTopFor(firstY));
    // The last point lies 14 from the right edge, so this label starts 30 to its left. A lone
    // point gets one label, not two on the same value.
    if (n >= 2)
        layout.labelAt.emplace_back(size.width() - 44, labelTopFor(layout.points.back().y()));
    return layout;
}

std::vector<WeekBar> layoutWeeklyBars(const std::vector<GrowthDay>& series, QSizeF size)
{
    const std::vector<WeekCount> weeks = weeklyCounts(series);
    std::vector<WeekBar> bars;
    if (weeks.empty())
        return bars;
    // Starts at 1 so that weeks without games do not divide by zero.
    qint64 most = 1;
    for (const WeekCount& week : weeks)
        most = std::max(most, week.games);
    const double slot = (size.width() - 2 * kInsetAcross) / static_cast<double>(weeks.size());
    // Half of each slot is bar, within limits: four weeks on a width of 228 have slots of 50 and
    // bars of 25, two weeks have slots of 100 and bars held to 28.
    const double width = std::clamp(slot / 2, 4.0, 28.0);
    const double inner = size.height() - 2 * kInsetDown;
    for (std::size_t i = 0; i < weeks.size(); ++i) {
        const double height = double(weeks[i].games) * inner / double(most);
        const double left = kInsetAcross + static_cast<double>(i) * slot + (slot - width) / 2;
        const double top = kInsetDown + inner - height;
        // The busiest week's count would start above the canvas and be cut.
        bars.push_back({QRectF(left, top, width, height), weeks[i].games, std::max(0.0, top - 13)});
    }
    return bars;
}

QString percentLabel(double share)
{
    // NaN is tested first because clamp would let it through, and converting it to int is
    // undefined.
    const double held = std::isnan(share) ? 0.0 : std::clamp(share, 0.0, 1.0);
    return QString::number(static_cast<int>(std::round(held * 100))) + u'%';
}

GrowthFigures growthFigures(const GrowthStats& stats)
{
    const QString none = QStringLiteral("—");
    const bool totalFits = stats.total >= 0;
    // Wins are compared with the total only when the total is itself usable: a total of -1 with 3
    // wins shows "—" and "3".
    const bool winsFit = stats.wins >= 0 && (!totalFits || stats.wins <= stats.total);
    // Checked before percentLabel, whose clamp would show a rate of 1.4 as "100%".
    const bool rateFits = stats.winRate && std::isfinite(*stats.winRate) && *stats.winRate >= 0 && *stats.winRate <= 1;
    return {
        .total = totalFits ? QString::number(stats.total) : none,
        .wins = winsFit ? QString::number(stats.wins) : none,
        .winRate = rateFits ? percentLabel(*stats.winRate) : none,
    };
}

std::pair<QString, QString> dateSpan(QDate first, QDate last)
{
    if (!first.isValid() || !last.isValid())
        return {};
    const bool years = first.year() != last.year();
    const auto shown = [years](QDate day) {
        const QString monthDay = QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
        return years ? QStringLiteral("%1年").arg(day.year()) + monthDay : monthDay;
    };
    // A chart of a single day shows its date once, with the second text empty.
    return {shown(first), first == last ? QString() : shown(last)};
}

QString oneDecimalLabel(double value)
{
    // Rounded before formatting, so that number() has no half left to decide: 0.25 becomes 2.5,
    // then 3, then "0.3".
    const double tenths = std::round(value * 10);
    return QString::number(tenths / 10, 'f', 1);
}

void paintTrendChart(QPainter& painter, QSizeF size, const std::vector<TrendPoint>& points, std::optional<double> maxY,
                     const QColor& color, const std::function<QString(double)>& format)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackground(painter, size);
    if (points.empty()) {
        QFont font;
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(kLabelGrey);
        painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, QStringLiteral("暂无数据"));
        painter.restore();
        return;
    }
    const TrendLayout layout = layoutTrend(points, maxY, size);
    if (layout.points.size() >= 2) {
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(layout.points.data(), static_cast<int>(layout.points.size()));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const QPointF& point : layout.points)
        painter.drawEllipse(point, 3, 3);
    painter.setFont(labelFont());
    painter.setPen(color);
    const QFontMetricsF metrics(painter.font());
    // Matches the order of labelAt, first point then last; with one point the loop stops after the
    // first.
    const std::size_t indices[] = {0, points.size() - 1};
    for (std::size_t k = 0; k < layout.labelAt.size(); ++k) {
        const QPointF at = layout.labelAt[k];
        // drawText takes the baseline at a point, while the layout gives the label's top, so the
        // ascent is added.
        painter.drawText(QPointF(at.x(), at.y() + metrics.ascent()), format(points[indices[k]].value));
    }
    painter.restore();
}

void paintWeeklyBars(QPainter& painter, QSizeF size, const std::vector<GrowthDay>& series)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackground(painter, size);
    const std::vector<WeekBar> bars = layoutWeeklyBars(series, size);
    painter.setFont(labelFont());
    const QFontMetricsF metrics(painter.font());
    for (const WeekBar& bar : bars) {
        painter.save();
        painter.setOpacity(0.8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kWinRateColor);
        painter.drawRoundedRect(bar.bar, 3, 3);
        // Ends the bar's opacity before the count is drawn, which stays at full strength.
        painter.restore();
        painter.setPen(kLabelGrey);
        const QString text = QString::number(bar.games);
        const double textWidth = metrics.horizontalAdvance(text);
        painter.drawText(QPointF(bar.bar.center().x() - textWidth / 2, bar.labelTop + metrics.ascent()), text);
    }
    painter.restore();
}

}  // namespace kavarin
