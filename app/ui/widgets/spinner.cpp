/*
 * Paints an arc whose start angle comes from an endlessly looping animation. Each new value asks
 * for a repaint, and the animation runs only between the show and hide events.
 */
#include "ui/widgets/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace kavarin {

Spinner::Spinner(int size, QColor color, QWidget* parent) : QWidget(parent), size_(size), color_(std::move(color))
{
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    spin_ = new QVariantAnimation(this);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(900);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(2.0, size_ / 9.0);
    p.setPen(QPen(color_, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // drawArc counts in sixteenths of a degree, anticlockwise when positive, so the minus turns
    // the ring clockwise: 90 degrees becomes -1440.
    const int start = static_cast<int>(-spin_->currentValue().toDouble() * 16);
    p.drawArc(ring, start, 270 * 16);
}

void Spinner::showEvent(QShowEvent* event)
{
    spin_->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event)
{
    spin_->stop();
    QWidget::hideEvent(event);
}

}  // namespace kavarin
