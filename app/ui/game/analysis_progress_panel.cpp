/*
 * Paints a spinner above two labels and keeps it turning only while the panel is on screen.
 * showProgress rewrites the percentage line and has no part in the animation, which showEvent
 * starts, timerEvent advances and hideEvent stops.
 */
#include "ui/game/analysis_progress_panel.h"

#include "ui/widgets/ui_kit.h"

#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cmath>

namespace kavarin {

namespace {
constexpr int kSpinner = 28;
}

AnalysisProgressPanel::AnalysisProgressPanel(QWidget* parent)
    : QWidget(parent), line_(new QLabel(this)), note_(new QLabel(QStringLiteral("手数越多耗时越长，分析完自动进入复盘"), this))
{
    setObjectName(QStringLiteral("analysisProgressPanel"));
    line_->setObjectName(QStringLiteral("analysisProgressLine"));
    note_->setObjectName(QStringLiteral("analysisProgressNote"));
    line_->setAlignment(Qt::AlignCenter);
    note_->setAlignment(Qt::AlignCenter);
    note_->setWordWrap(true);
    setTextLook(line_, {.pixelSize = 14, .weight = QFont::DemiBold, .color = QColor(0x1F2A24)});
    setTextLook(note_, {.pixelSize = 12, .color = QColor(0x7A807C)});
    auto* column = new QVBoxLayout(this);
    // The spinner is painted, not laid out, so the top margin keeps its place free: 24 above it,
    // 28 for it and 16 below, 68 in all.
    column->setContentsMargins(16, 24 + kSpinner + 16, 16, 24);
    column->setSpacing(8);
    column->addWidget(line_);
    column->addWidget(note_);
    column->addStretch(1);
    showProgress(0);
}

QString AnalysisProgressPanel::progressLine(double progress)
{
    // Rounded to the nearest whole percent: 0.426 reads 43%, and 0.997 already reads 100%.
    return QStringLiteral("正在逐手分析对局 ") + QString::number(std::lround(progress * 100)) + QStringLiteral("%");
}

void AnalysisProgressPanel::showProgress(double progress)
{
    line_->setText(progressLine(progress));
}

QString AnalysisProgressPanel::progressText() const
{
    return line_->text();
}

void AnalysisProgressPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 12, 12);
    const QRectF spinner(width() / 2.0 - kSpinner / 2.0, 24, kSpinner, kSpinner);
    QPen track(QColor(0xFFE3E8E4), 3);
    p.setPen(track);
    p.drawEllipse(spinner);
    QPen arc(QColor(0xFF1B6E4F), 3);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // A clockwise arc of 100 degrees over the full track, in Qt's sixteenths of a degree.
    p.drawArc(spinner, -spinnerAngle_ * 16, 100 * 16);
}

void AnalysisProgressPanel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != spinnerTimer_)
        return QWidget::timerEvent(event);
    spinnerAngle_ = (spinnerAngle_ + 12) % 360;
    // Repaints just the spinner with room for its 3 px pen. In a panel 300 wide the circle spans x
    // 136 to 164 and y 24 to 52, the repainted part 122 to 178 and 16 to 60.
    update(QRect(width() / 2 - kSpinner, 16, 2 * kSpinner, kSpinner + 16));
}

void AnalysisProgressPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!spinnerTimer_)
        spinnerTimer_ = startTimer(40);
}

void AnalysisProgressPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (spinnerTimer_) {
        // The id goes back to 0, by which the next showEvent knows to start a timer again.
        killTimer(spinnerTimer_);
        spinnerTimer_ = 0;
    }
}

}  // namespace kavarin
