#include "ui/widgets/glyph_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kavarin {

namespace {

// Draws the glyph into the unit box 0..24 (scaled to rect by the caller).
void drawGlyph(QPainter& p, Glyph glyph, const QColor& color)
{
    const QPen pen = iconPen(color);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto triangle = [&](double tipX, double baseX) {
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(baseX, 6), QPointF(tipX, 12), QPointF(baseX, 18)}));
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    };
    switch (glyph) {
    case Glyph::first:
        p.drawLine(QPointF(7, 6), QPointF(7, 18));
        triangle(9, 17);
        break;
    case Glyph::previous:
        triangle(7, 16);
        break;
    case Glyph::play:
        triangle(18, 8);
        break;
    case Glyph::pause:
        p.drawLine(QPointF(9, 6), QPointF(9, 18));
        p.drawLine(QPointF(15, 6), QPointF(15, 18));
        break;
    case Glyph::next:
        triangle(17, 8);
        break;
    case Glyph::last:
        p.drawLine(QPointF(17, 6), QPointF(17, 18));
        triangle(15, 7);
        break;
    case Glyph::close:
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
        break;
    case Glyph::undo: {
        QPainterPath path;
        path.moveTo(8, 10);
        path.lineTo(15, 10);
        path.cubicTo(19.5, 10, 19.5, 18, 15, 18);
        path.lineTo(10, 18);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(11, 6.5), QPointF(7.5, 10), QPointF(11, 13.5)}));
        break;
    }
    case Glyph::check:
        p.drawPolyline(QPolygonF({QPointF(6, 12.5), QPointF(10.5, 17), QPointF(18, 7.5)}));
        break;
    case Glyph::eraser:
        p.drawPolygon(QPolygonF({QPointF(9, 6.5), QPointF(20, 6.5), QPointF(20, 17.5), QPointF(9, 17.5), QPointF(3.5, 12)}));
        p.drawLine(QPointF(12, 9.5), QPointF(17, 14.5));
        p.drawLine(QPointF(17, 9.5), QPointF(12, 14.5));
        break;
    case Glyph::clearBoard:
        p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.setPen(iconPen(color, 2.6));
        p.drawLine(QPointF(4, 20), QPointF(20, 4));
        break;
    case Glyph::cancel:
        p.drawEllipse(QPointF(12, 12), 7.5, 7.5);
        p.drawLine(QPointF(6.8, 17.2), QPointF(17.2, 6.8));
        break;
    case Glyph::pin: {
        QPainterPath head;
        head.addEllipse(QPointF(12, 9), 4.5, 4.5);
        p.setBrush(color);
        p.drawPath(head);
        p.drawLine(QPointF(12, 13.5), QPointF(12, 20));
        break;
    }
    case Glyph::blackStone: {
        QRadialGradient g(QPointF(10, 9.5), 9);
        g.setColorAt(0, QColor(0xFF5A5A5A));
        g.setColorAt(1, QColor(0xFF111111));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QPointF(12, 12), 7.5, 7.5);
        break;
    }
    case Glyph::whiteStone:
        p.setPen(QPen(QColor(0xFF8A8A8A), 1.2));
        p.setBrush(QColor(0xFFF8F8F6));
        p.drawEllipse(QPointF(12, 12), 7.2, 7.2);
        break;
    case Glyph::hollowCircle:
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        break;
    case Glyph::filledCircle:
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        break;
    case Glyph::flag:
        p.drawLine(QPointF(7, 4), QPointF(7, 20));
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(7, 5), QPointF(18, 8.5), QPointF(7, 12)}));
        break;
    case Glyph::info:
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawLine(QPointF(12, 11), QPointF(12, 16));
        p.drawPoint(QPointF(12, 8));
        break;
    case Glyph::speaker: {
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(4, 9.5), QPointF(8, 9.5), QPointF(12.5, 5.5), QPointF(12.5, 18.5),
                                 QPointF(8, 14.5), QPointF(4, 14.5)}));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(10, 8.5, 7, 7), -50 * 16, 100 * 16);
        p.drawArc(QRectF(9, 5, 12, 14), -55 * 16, 110 * 16);
        break;
    }
    case Glyph::stopCircle:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(8.75, 8.75, 6.5, 6.5), 1, 1);
        break;
    case Glyph::equalizer:
        p.setPen(iconPen(color, 2.6));
        p.drawLine(QPointF(6, 19), QPointF(6, 11));
        p.drawLine(QPointF(10, 19), QPointF(10, 5));
        p.drawLine(QPointF(14, 19), QPointF(14, 9));
        p.drawLine(QPointF(18, 19), QPointF(18, 13));
        break;
    case Glyph::lightBulb: {
        QPainterPath bulb;
        bulb.moveTo(9.5, 15.5);
        bulb.cubicTo(9.5, 13, 6, 11.8, 6, 8.8);
        bulb.cubicTo(6, 5.4, 8.7, 3, 12, 3);
        bulb.cubicTo(15.3, 3, 18, 5.4, 18, 8.8);
        bulb.cubicTo(18, 11.8, 14.5, 13, 14.5, 15.5);
        bulb.closeSubpath();
        p.drawPath(bulb);
        p.drawLine(QPointF(9.5, 18.5), QPointF(14.5, 18.5));
        p.drawLine(QPointF(10.5, 21), QPointF(13.5, 21));
        break;
    }
    case Glyph::insights:
        p.drawPolyline(QPolygonF({QPointF(3.5, 18), QPointF(9, 12), QPointF(13, 15), QPointF(20, 7.5)}));
        p.setBrush(color);
        for (const QPointF c : {QPointF(3.5, 18), QPointF(9, 12), QPointF(13, 15), QPointF(20, 7.5)})
            p.drawEllipse(c, 1.4, 1.4);
        p.setBrush(Qt::NoBrush);
        p.setPen(iconPen(color, 1.4));
        p.drawLine(QPointF(14, 3), QPointF(14, 7));
        p.drawLine(QPointF(12, 5), QPointF(16, 5));
        break;
    case Glyph::grid:
        p.drawRoundedRect(QRectF(4.5, 4.5, 15, 15), 2, 2);
        p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
        p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
        break;
    case Glyph::eyeOff: {
        QPainterPath eye;
        eye.moveTo(3, 12);
        eye.quadTo(12, 3.5, 21, 12);
        eye.quadTo(12, 20.5, 3, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 2.8, 2.8);
        p.drawLine(QPointF(4.5, 19.5), QPointF(19.5, 4.5));
        break;
    }
    case Glyph::calendar:
        p.drawRoundedRect(QRectF(4.5, 6, 15, 13.5), 2.5, 2.5);
        p.drawLine(QPointF(4.5, 10.5), QPointF(19.5, 10.5));
        p.drawLine(QPointF(8.5, 4), QPointF(8.5, 7.5));
        p.drawLine(QPointF(15.5, 4), QPointF(15.5, 7.5));
        p.setPen(iconPen(color, 2.4));
        p.drawPoint(QPointF(9, 14.5));
        p.drawPoint(QPointF(12, 14.5));
        p.drawPoint(QPointF(15, 14.5));
        break;
    case Glyph::chevron:
        p.drawPolyline(QPolygonF({QPointF(10, 7), QPointF(15, 12), QPointF(10, 17)}));
        break;
    }
}

class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(Glyph glyph, QColor color, QColor disabled) : glyph_(glyph), color_(color), disabled_(disabled) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const double side = std::min(rect.width(), rect.height());
        painter->translate(rect.center().x() + 0.5 - side / 2, rect.center().y() + 0.5 - side / 2);
        painter->scale(side / 24.0, side / 24.0);
        // Stones keep their own colours; only a disabled one fades.
        if (mode == QIcon::Disabled && (glyph_ == Glyph::blackStone || glyph_ == Glyph::whiteStone))
            painter->setOpacity(0.38);
        drawGlyph(*painter, glyph_, mode == QIcon::Disabled ? disabled_ : color_);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphEngine(glyph_, color_, disabled_); }

private:
    Glyph glyph_;
    QColor color_;
    QColor disabled_;
};

}  // namespace

QIcon glyphIcon(Glyph glyph, QColor color, QColor disabled)
{
    return QIcon(new GlyphEngine(glyph, color, disabled));
}

QPixmap gridIconPixmap(int size, qreal devicePixelRatio, const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    draw(p);
    return pixmap;
}

QPen iconPen(const QColor& color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

}  // namespace kavarin
