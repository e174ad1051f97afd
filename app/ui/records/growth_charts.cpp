#include "ui/records/growth_charts.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>

namespace kavarin {

namespace {

constexpr double kInsetAcross = 14;
constexpr double kInsetDown = 12;
const QColor kBackground{0xFFF1F0EC};
const QColor kLabelGrey{0xFF6F746F};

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
constexpr double kLabelClearOfDot = 5;

double labelTopFor(double pointY)
{
    return std::max(0.0, pointY - kLabelAbove);
}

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

std::vector<TrendPoint> rollingWinRate(const std::vector<GrowthDay>& series)
{
    std::vector<std::pair<QDate, bool>> games;
    for (const GrowthDay& day : series)
        for (int g = 0; g < day.games; ++g)
            games.emplace_back(growthDate(day), g < day.wins);
    std::vector<TrendPoint> points;
    points.reserve(games.size());
    int winsInWindow = 0;
    for (std::size_t j = 0; j < games.size(); ++j) {
        winsInWindow += games[j].second ? 1 : 0;
        if (j >= 10)
            winsInWindow -= games[j - 10].second ? 1 : 0;
        const std::size_t count = std::min<std::size_t>(j + 1, 10);
        points.push_back({games[j].first, static_cast<double>(winsInWindow) / static_cast<double>(count)});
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
    return day.addDays(1 - day.dayOfWeek());
}

std::vector<WeekCount> weeklyCounts(const std::vector<GrowthDay>& series)
{
    std::map<QDate, int> weeks;
    for (const GrowthDay& day : series) {
        const QDate date = growthDate(day);
        if (date.isValid())
            weeks[weekOf(date)] += day.games;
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
        top = 1.2 * largest;
    }
    if (!(top > 0))
        top = 1;
    layout.top = top;
    const double w = size.width() - 2 * kInsetAcross;
    const double h = size.height() - 2 * kInsetDown;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = n == 1 ? kInsetAcross + w / 2 : kInsetAcross + static_cast<double>(i) * w / static_cast<double>(n - 1);
        const double y = kInsetDown + (1 - std::clamp(points[i].value / top, 0.0, 1.0)) * h;
        layout.points.emplace_back(x, y);
    }
    const double firstY = layout.points.front().y();
    layout.labelAt.emplace_back(kInsetAcross + (firstY < kLabelAbove ? kLabelClearOfDot : 0), labelTopFor(firstY));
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
    int most = 1;
    for (const WeekCount& week : weeks)
        most = std::max(most, week.games);
    const double slot = (size.width() - 2 * kInsetAcross) / static_cast<double>(weeks.size());
    const double width = std::clamp(slot / 2, 4.0, 28.0);
    const double inner = size.height() - 2 * kInsetDown;
    for (std::size_t i = 0; i < weeks.size(); ++i) {
        const double height = weeks[i].games * inner / most;
        const double left = kInsetAcross + static_cast<double>(i) * slot + (slot - width) / 2;
        const double top = kInsetDown + inner - height;
        // The busiest week's count would start above the canvas and be cut.
        bars.push_back({QRectF(left, top, width, height), weeks[i].games, std::max(0.0, top - 13)});
    }
    return bars;
}

QString percentLabel(double share)
{
    return QString::number(static_cast<long long>(std::round(share * 100))) + u'%';
}

QString oneDecimalLabel(double value)
{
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
    const std::size_t indices[] = {0, points.size() - 1};
    for (std::size_t k = 0; k < layout.labelAt.size(); ++k) {
        const QPointF at = layout.labelAt[k];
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
        painter.restore();
        painter.setPen(kLabelGrey);
        const QString text = QString::number(bar.games);
        const double textWidth = metrics.horizontalAdvance(text);
        painter.drawText(QPointF(bar.bar.center().x() - textWidth / 2, bar.labelTop + metrics.ascent()), text);
    }
    painter.restore();
}

}  // namespace kavarin
