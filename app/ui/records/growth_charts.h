#pragma once
// The growth report's numbers and pictures as pure functions: the rolling win rate, the
// days' blunder averages, games summed by week, where the points and bars of a chart lie
// on a canvas, their labels, and the painters that draw them into any QPainter.

#include "records/game_record_service.h"

#include <QColor>
#include <QDate>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace kavarin {

// One point of a trend chart: the day it belongs to and its value.
struct TrendPoint {
    QDate date;
    double value = 0;
    friend bool operator==(const TrendPoint&, const TrendPoint&) = default;
};

// The day of a series entry, as the backend gave it.
QDate growthDate(const GrowthDay& day);

// The most points of a trend: more than a chart's width can tell apart.
inline constexpr std::size_t kMaxTrendPoints = 2000;
// Every game of the series in order (a day's wins first), each with the share of wins
// among it and the nine games before it. With more than maxPoints games, that many evenly
// chosen games (the first and the last among them): its cost follows the number of days
// and points, never the games a day claims.
std::vector<TrendPoint> rollingWinRate(const std::vector<GrowthDay>& series,
                                       std::size_t maxPoints = kMaxTrendPoints);
// One point per day that has an average of blunders, in series order.
std::vector<TrendPoint> blunderTrend(const std::vector<GrowthDay>& series);

// The Monday on or before the day.
QDate weekOf(QDate day);
struct WeekCount {
    QDate monday;
    qint64 games = 0;
    friend bool operator==(const WeekCount&, const WeekCount&) = default;
};
// The games of the series summed by week, weeks in date order.
std::vector<WeekCount> weeklyCounts(const std::vector<GrowthDay>& series);

// Where a trend chart draws on a canvas of the given size.
struct TrendLayout {
    double top = 1;                 // the value at the top of the scale
    std::vector<QPointF> points;    // in order
    std::vector<QPointF> labelAt;   // the top left of the first (and the last) label, inside the canvas
};
TrendLayout layoutTrend(const std::vector<TrendPoint>& points, std::optional<double> maxY, QSizeF size);

struct WeekBar {
    QRectF bar;
    qint64 games = 0;
    double labelTop = 0;  // the top of the count above the bar, inside the canvas
};
std::vector<WeekBar> layoutWeeklyBars(const std::vector<GrowthDay>& series, QSizeF size);

// A share as a whole percentage, halves away from zero: 0.665 → "67%". A share outside
// 0 … 1 is held to it (the backend's figure is not trusted to fit a whole number).
QString percentLabel(double share);

// The report's three figures as shown. A count below zero, more wins than games or a rate
// outside 0 … 1 is no figure a real report has: it shows "—", as a missing rate does.
struct GrowthFigures {
    QString total;
    QString wins;
    QString winRate;
};
GrowthFigures growthFigures(const GrowthStats& stats);

// A chart's first and last day as its axis shows them ("2月16日"), empty when it has none;
// the year is added when the two days lie in different years.
std::pair<QString, QString> dateSpan(QDate first, QDate last);
// One decimal, halves away from zero: 0.25 → "0.3".
QString oneDecimalLabel(double value);

inline const QColor kWinRateColor{0xFF1B6E4F};
inline const QColor kBlunderColor{0xFFD84315};

// The painters: the rounded light background, then the chart ("暂无数据" for a trend
// without points; nothing more for bars without weeks).
void paintTrendChart(QPainter& painter, QSizeF size, const std::vector<TrendPoint>& points, std::optional<double> maxY,
                     const QColor& color, const std::function<QString(double)>& format);
void paintWeeklyBars(QPainter& painter, QSizeF size, const std::vector<GrowthDay>& series);

}  // namespace kavarin
