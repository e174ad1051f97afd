/*
 * Draws the win-rate curve and turns presses on it into review positions. WinrateChart holds one
 * WinrateChartPainter value: setPainter swaps it and asks for a repaint, paintEvent lets it draw,
 * and a left press goes through chartSeekTarget to onSeek. Drawing and seeking use the same even
 * spacing of entries over the width, so a change to one needs the other changed too. The free
 * functions at the top decide which moves count for the side under review.
 */
#include "ui/game/winrate_chart.h"

#include "controller/game_controller.h"
#include "ui/widgets/ui_kit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kavarin {

namespace {

constexpr double kAspect = 3.2;
const QColor kBlunderOrange = QColor::fromRgba(0xFFD84315);

QColor withAlpha(QRgb rgb, double opacity)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(float(opacity));
    return c;
}

}  // namespace

bool inFocus(const MoveAnalysis& entry, std::optional<Stone> focus)
{
    // With a focus set, an entry that has no colour does not match it and is left out.
    return !focus || entry.stone == focus;
}

bool isListed(const MoveAnalysis& entry, std::optional<Stone> focus)
{
    return isMistake(entry) && entry.stone && entry.point && inFocus(entry, focus);
}

std::optional<Stone> reviewFocusColour(const GameController& controller)
{
    // Asked before the mode, so an opened record goes by its chosen side even if the mode is vsAI.
    if (controller.importedRecord())
        return controller.reviewFocus();
    if (controller.mode() == GameMode::vsAI)
        return controller.humanColor();
    return std::nullopt;
}

void WinrateChartPainter::paint(QPainter& p, QSizeF size) const
{
    const double w = size.width();
    const double h = size.height();
    const int n = entries();
    // Also guards what follows: xAt divides by n - 1, and with no analysis n is 0, so the list is
    // not dereferenced.
    if (n < 2 || w <= 0 || h <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h), 8, 8);
    p.setClipPath(clip);

    p.fillRect(QRectF(0, 0, w, h / 2), withAlpha(0xFF2C2C2C, 0.07));
    p.fillRect(QRectF(0, h / 2, w, h - h / 2), withAlpha(0xFFCBC3B5, 0.16));

    // Spreads the entries from edge to edge, with a win rate of 1 at the top. With 5 entries on a
    // 320 by 100 chart, entry 2 at 0.75 lands at x = 160, y = 25.
    const auto xAt = [&](int i) { return i * w / (n - 1); };
    const auto yAt = [&](double winrate) { return (1 - std::clamp(winrate, 0.0, 1.0)) * h; };

    p.setPen(QPen(withAlpha(0xFF000000, 0.26), 1));
    p.drawLine(QPointF(0, h / 2), QPointF(w, h / 2));

    // The cursor may lie outside the list; it is then drawn at the nearest end.
    const double cx = xAt(std::clamp(cursor, 0, n - 1));
    p.setPen(QPen(withAlpha(kPrimaryGreen, 0.55), 1.6));
    p.drawLine(QPointF(cx, 0), QPointF(cx, h));

    const std::vector<MoveAnalysis>& list = *analysis;
    QPainterPath curve(QPointF(xAt(0), yAt(list[0].winrate)));
    for (int i = 1; i < n; ++i)
        curve.lineTo(xAt(i), yAt(list[size_t(i)].winrate));
    p.setPen(QPen(QColor::fromRgba(kPrimaryGreen), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);

    // A searched blunder is a filled dot; a loss as large by the quick evaluation alone is
    // only a ring, the estimate it is.
    for (int i = 0; i < n; ++i) {
        const MoveAnalysis& e = list[size_t(i)];
        if (!e.stone || !isBlunder(e) || !inFocus(e, focus))
            continue;
        const bool searched = isSearched(e);
        p.setPen(searched ? QPen(Qt::NoPen) : QPen(kBlunderOrange, 1.4));
        p.setBrush(searched ? QBrush(kBlunderOrange) : QBrush(Qt::NoBrush));
        p.drawEllipse(QPointF(xAt(i), yAt(e.winrate)), searched ? 3.5 : 3.0, searched ? 3.5 : 3.0);
    }
    p.restore();
}

int chartSeekTarget(double x, double width, int entries)
{
    if (entries < 2 || width <= 0)
        return 0;
    // Inverts xAt and rounds to the nearest entry: x = 130 of 320 over 5 entries gives 1.625, so
    // entry 2. The clamp catches positions beyond either edge.
    const long target = std::lround(x / width * (entries - 1));
    return int(std::clamp<long>(target, 0, entries - 1));
}

WinrateChart::WinrateChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("winrateChart"));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WinrateChart::setPainter(WinrateChartPainter painter)
{
    // A list changed in place still counts as the same, so new results need a new list object to
    // be drawn.
    if (painter.sameAs(painter_))
        return;
    // Taken before the swap, because gaining or losing the curve switches heightForWidth between 0
    // and the real height, and the layout has to be told.
    const bool hadCurve = hasCurve();
    painter_ = std::move(painter);
    if (hadCurve != hasCurve())
        updateGeometry();
    ++repaints_;
    update();
}

int WinrateChart::heightFor(int width)
{
    return int(std::lround(width / kAspect));
}

QSize WinrateChart::sizeHint() const
{
    return {width(), heightForWidth(width())};
}

void WinrateChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    painter_.paint(p, size());
}

void WinrateChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !hasCurve()) {
        // The base handler ignores the press, which lets it travel on to the parent widget.
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (onSeek)
        onSeek(chartSeekTarget(event->position().x(), width(), painter_.entries()));
}

}  // namespace kavarin
