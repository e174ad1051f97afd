/*
 * Paints a fixed 44 × 24 checkable button from nothing but its checked and enabled state.
 */
#include "ui/widgets/toggle_switch.h"

#include "ui/widgets/dialog_widgets.h"

#include <QPainter>

namespace kavarin {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(44, 24);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor track = isChecked() ? dialogColors::accent : QColor(0xFFC9CBC7);
    if (!isEnabled())
        track.setAlphaF(0.5);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    p.setBrush(Qt::white);
    // The knob is 20 wide with a margin of 2: off it starts at 2, on at 44 - 22 = 22 and ends at
    // 42.
    const qreal x = isChecked() ? width() - 22 : 2;
    p.drawEllipse(QRectF(x, 2, 20, 20));
}

}  // namespace kavarin
