/*
 * Draws icons as vector strokes and fills on a 24 by 24 grid and delivers them as a QIcon or as a
 * widget. A QIcon request reaches the engine's paint, which scales its painter so that the grid
 * fills the requested rectangle and then calls drawGlyph; the widget's paintEvent takes the same
 * route with its own size. drawGlyph leaves the painter's pen and brush changed, so the engine
 * wraps it in save and restore, while the widget's painter simply ends with the event. The switch
 * in drawGlyph and the name table are both keyed by Glyph, so a new enumerator needs an entry in
 * each. gridIconPixmap sets up the same grid for drawing code that is passed in.
 */
#include "ui/widgets/glyph_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace kavarin {

namespace {

// An arc of the circle around `centre` from `startDegrees` over `sweepDegrees` (counter-
// clockwise when positive, as Qt counts), ending in an arrowhead that points on.
void arcArrow(QPainter& p, QPointF centre, qreal radius, qreal startDegrees, qreal sweepDegrees)
{
    // Qt describes an arc by the bounding box of its full circle, so the radius becomes a square
    // of side 2 * radius.
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    // A new path stands at the origin, and arcTo joins the current point to the arc by a line;
    // without this move a stray line from (0, 0) would appear.
    arc.arcMoveTo(box, startDegrees);
    arc.arcTo(box, startDegrees, sweepDegrees);
    p.drawPath(arc);
    const qreal end = qDegreesToRadians(startDegrees + sweepDegrees);
    // Angles count counter-clockwise while y grows downwards, hence the minus on the sine. An end
    // angle of 90 degrees gives a tip straight above the centre.
    const QPointF tip(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
    // The direction of travel at the end: the tangent, turned by the sweep's sense.
    const qreal sense = sweepDegrees > 0 ? 1 : -1;
    // The derivative of the point (cos, -sin) for a growing angle is (-sin, -cos); a negative
    // sweep runs the other way and flips it. It has length 1, so the head keeps its size whatever
    // the radius.
    const QPointF along(-std::sin(end) * sense, -std::cos(end) * sense);
    const QPointF across(-along.y(), along.x());
    // In grid units. Each barb goes back 3.6 and sideways 3.6 from the tip, which makes 45 degrees
    // to the direction of travel and a length of about 5.1.
    const qreal head = 3.6;
    p.drawPolyline(QPolygonF({tip - along * head + across * head, tip, tip - along * head - across * head}));
}

// A person's head and shoulders: the head a circle at `head`, the shoulders an arch below.
void person(QPainter& p, QPointF head, qreal headRadius, qreal left, qreal right, qreal shoulderTop, qreal bottom)
{
    // Uses the painter's current pen and brush: with no brush set the figure is an outline, with
    // one set both head and shoulders would be filled.
    p.drawEllipse(head, headRadius, headRadius);
    QPainterPath shoulders;
    const qreal mid = (left + right) / 2;
    shoulders.moveTo(left, bottom);
    // The inner control points lie level with the top point, 3 to each side of it, so the two
    // halves meet there without a kink; the outer ones lie straight above the ends, so the sides
    // rise vertically. The path stays open, leaving no line along the bottom.
    shoulders.cubicTo(left, shoulderTop + 1.5, mid - 3, shoulderTop, mid, shoulderTop);
    shoulders.cubicTo(mid + 3, shoulderTop, right, shoulderTop + 1.5, right, bottom);
    p.drawPath(shoulders);
}

// A filled disc of exactly the given radius: without the pen off, a 2 wide outline would add 1 to
// it. The save and restore let a caller go on stroking with the pen it had.
void dot(QPainter& p, const QColor& color, QPointF at, qreal radius)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(at, radius, radius);
    p.restore();
}

// Pairs an enumerator with its name; the pointer refers to a string literal, so nothing has to be
// freed.
struct GlyphNameEntry {
    Glyph glyph;
    const char* name;
};

// Searched by value, not indexed, so the order of the rows need not follow the enum. Changing a
// string changes what QIcon::name() reports for that glyph.
constexpr GlyphNameEntry kGlyphNames[] = {
    {Glyph::first, "first"},
    {Glyph::previous, "previous"},
    {Glyph::play, "play"},
    {Glyph::pause, "pause"},
    {Glyph::next, "next"},
    {Glyph::last, "last"},
    {Glyph::close, "close"},
    {Glyph::undo, "undo"},
    {Glyph::check, "check"},
    {Glyph::eraser, "eraser"},
    {Glyph::clearBoard, "clearBoard"},
    {Glyph::cancel, "cancel"},
    {Glyph::pin, "pin"},
    {Glyph::blackStone, "blackStone"},
    {Glyph::whiteStone, "whiteStone"},
    {Glyph::hollowCircle, "hollowCircle"},
    {Glyph::filledCircle, "filledCircle"},
    {Glyph::flag, "flag"},
    {Glyph::info, "info"},
    {Glyph::speaker, "speaker"},
    {Glyph::stopCircle, "stopCircle"},
    {Glyph::equalizer, "equalizer"},
    {Glyph::lightBulb, "lightBulb"},
    {Glyph::insights, "insights"},
    {Glyph::grid, "grid"},
    {Glyph::eyeOff, "eyeOff"},
    {Glyph::calendar, "calendar"},
    {Glyph::chevron, "chevron"},
    {Glyph::chevronLeft, "chevronLeft"},
    {Glyph::chevronDown, "chevronDown"},
    {Glyph::doubleLeft, "doubleLeft"},
    {Glyph::doubleRight, "doubleRight"},
    {Glyph::dropDown, "dropDown"},
    {Glyph::refresh, "refresh"},
    {Glyph::skip, "skip"},
    {Glyph::gavel, "gavel"},
    {Glyph::timeline, "timeline"},
    {Glyph::tune, "tune"},
    {Glyph::gamepad, "gamepad"},
    {Glyph::stop, "stop"},
    {Glyph::layersClear, "layersClear"},
    {Glyph::fullscreen, "fullscreen"},
    {Glyph::fullscreenExit, "fullscreenExit"},
    {Glyph::history, "history"},
    {Glyph::bell, "bell"},
    {Glyph::folderOpen, "folderOpen"},
    {Glyph::save, "save"},
    {Glyph::musicNote, "musicNote"},
    {Glyph::musicOff, "musicOff"},
    {Glyph::moreHoriz, "moreHoriz"},
    {Glyph::feedback, "feedback"},
    {Glyph::login, "login"},
    {Glyph::logout, "logout"},
    {Glyph::account, "account"},
    {Glyph::personRemove, "personRemove"},
    {Glyph::lock, "lock"},
    {Glyph::robot, "robot"},
    {Glyph::people, "people"},
    {Glyph::schoolCap, "schoolCap"},
    {Glyph::trendingUp, "trendingUp"},
    {Glyph::systemUpdate, "systemUpdate"},
    {Glyph::touch, "touch"},
    {Glyph::error, "error"},
    {Glyph::warning, "warning"},
    {Glyph::hourglass, "hourglass"},
    {Glyph::megaphone, "megaphone"},
    {Glyph::medal, "medal"},
    {Glyph::swap, "swap"},
    {Glyph::sparkle, "sparkle"},
    {Glyph::cake, "cake"},
    {Glyph::crop, "crop"},
    {Glyph::openInNew, "openInNew"},
};

}  // namespace

// Walks the table from the top and returns the first match; with so few rows a linear search is
// enough.
QString glyphName(Glyph glyph)
{
    for (const GlyphNameEntry& e : kGlyphNames)
        if (e.glyph == glyph)
            return QLatin1String(e.name);
    // A glyph without a row gives a null string, not an error.
    return {};
}

// Starts from a 2 wide round pen and no brush whatever the painter had before, then lets each case
// change them. Nothing is put back at the end, so a caller that draws on afterwards must save the
// painter first. Antialiasing and the scale to the target size are the caller's job too.
void drawGlyph(QPainter& p, Glyph glyph, const QColor& color)
{
    const QPen pen = iconPen(color);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A filled triangle with its tip at mid-height, pointing left when tipX is less than baseX and
    // right otherwise. The pen is off so that the points stay sharp and the given x values are the
    // real edges; afterwards the default pen and no brush are set again for strokes that follow.
    auto triangle = [&](double tipX, double baseX) {
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(baseX, 6), QPointF(tipX, 12), QPointF(baseX, 18)}));
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    };
    // There is no default label: a value without a case draws nothing, and compilers that check
    // switches over enums can warn about it.
    switch (glyph) {
    // The bar's 2 wide stroke covers x 6 to 8, so a tip at 9 leaves a gap of 1 between them.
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
    // The mirror image of `first`, each x replaced by 24 - x: the bar 7 becomes 17, the tip 9
    // becomes 15, the base 17 becomes 7.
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
        // Both control points lie at x 19.5, but a cubic goes only three quarters of the way to
        // them, so the bend reaches 15 + 0.75 * 4.5, about 18.4.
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
        // A heavier pen makes the diagonal stand out from the grid lines it crosses. It need not
        // be set back, as nothing is drawn after it in this case.
        p.setPen(iconPen(color, 2.6));
        p.drawLine(QPointF(4, 20), QPointF(20, 4));
        break;
    case Glyph::cancel:
        p.drawEllipse(QPointF(12, 12), 7.5, 7.5);
        // The ends lie 5.2 from the centre on each axis, about 7.35 in a straight line, so the
        // slash stops on the ring of radius 7.5 and does not stick out.
        p.drawLine(QPointF(6.8, 17.2), QPointF(17.2, 6.8));
        break;
    case Glyph::pin: {
        QPainterPath head;
        head.addEllipse(QPointF(12, 9), 4.5, 4.5);
        // The default pen stays on, so the filled head is outlined too and reaches 5.5 from its
        // centre.
        p.setBrush(color);
        p.drawPath(head);
        p.drawLine(QPointF(12, 13.5), QPointF(12, 20));
        break;
    }
    case Glyph::blackStone: {
        // The gradient's centre lies up and to the left of the stone's, which puts the light
        // there. The far lower right is more than 9 away from it and takes the last colour flat.
        // The `color` argument has no effect on this glyph.
        QRadialGradient g(QPointF(10, 9.5), 9);
        g.setColorAt(0, QColor(0xFF5A5A5A));
        g.setColorAt(1, QColor(0xFF111111));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QPointF(12, 12), 7.5, 7.5);
        break;
    }
    case Glyph::whiteStone:
        // Fixed colours, as for the black stone, so `color` is ignored. The thin grey rim keeps
        // the near-white disc visible on a light background.
        p.setPen(QPen(QColor(0xFF8A8A8A), 1.2));
        p.setBrush(QColor(0xFFF8F8F6));
        p.drawEllipse(QPointF(12, 12), 7.2, 7.2);
        break;
    case Glyph::hollowCircle:
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        break;
    case Glyph::filledCircle:
        // The outline stays on together with the fill, so this disc is as large as the hollow
        // circle: 6.5 plus half the pen, 7.5.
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
        // A point is drawn as a round dot as wide as the pen, 2 here, because the pen has round
        // caps. The other glyphs that call drawPoint rely on this as well.
        p.drawPoint(QPointF(12, 8));
        break;
    case Glyph::speaker: {
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(4, 9.5), QPointF(8, 9.5), QPointF(12.5, 5.5), QPointF(12.5, 18.5),
                                 QPointF(8, 14.5), QPointF(4, 14.5)}));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, unlike QPainterPath::arcTo, which takes whole
        // degrees. Starting at -50 and sweeping 100 ends at +50, so the wave is centred on the
        // right.
        p.drawArc(QRectF(10, 8.5, 7, 7), -50 * 16, 100 * 16);
        p.drawArc(QRectF(9, 5, 12, 14), -55 * 16, 110 * 16);
        break;
    }
    case Glyph::stopCircle:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        // With the pen off the square keeps its 6.5 side; an outline would widen it to 8.5 and
        // crowd the ring.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(8.75, 8.75, 6.5, 6.5), 1, 1);
        break;
    case Glyph::equalizer:
        // The bars stand 4 apart, so strokes of 2.6 leave gaps of 1.4; a much wider pen would run
        // them together.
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
        // Closes the glass along its neck, from (14.5, 15.5) back to (9.5, 15.5).
        bulb.closeSubpath();
        p.drawPath(bulb);
        p.drawLine(QPointF(9.5, 18.5), QPointF(14.5, 18.5));
        p.drawLine(QPointF(10.5, 21), QPointF(13.5, 21));
        break;
    }
    case Glyph::insights:
        p.drawPolyline(QPolygonF({QPointF(3.5, 18), QPointF(9, 12), QPointF(13, 15), QPointF(20, 7.5)}));
        p.setBrush(color);
        // These are the vertices of the line above, written out again; moving one means changing
        // both lists. The outline is still on, so the dots reach 2.4 from their centres.
        for (const QPointF c : {QPointF(3.5, 18), QPointF(9, 12), QPointF(13, 15), QPointF(20, 7.5)})
            p.drawEllipse(c, 1.4, 1.4);
        p.setBrush(Qt::NoBrush);
        // A thinner pen keeps the small plus sign from clotting at small sizes.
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
        // A quadratic curve passes halfway between its chord and its control point: with the ends
        // at y 12 and the control at 3.5 the upper lid peaks at 7.75, and the lower one mirrors it
        // at 16.25.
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
        // Sets the size of the three dots below, since a point is as wide as the pen.
        p.setPen(iconPen(color, 2.4));
        p.drawPoint(QPointF(9, 14.5));
        p.drawPoint(QPointF(12, 14.5));
        p.drawPoint(QPointF(15, 14.5));
        break;
    case Glyph::chevron:
        p.drawPolyline(QPolygonF({QPointF(10, 7), QPointF(15, 12), QPointF(10, 17)}));
        break;
    // `chevron` mirrored about x 12: 10 becomes 14 and 15 becomes 9.
    case Glyph::chevronLeft:
        p.drawPolyline(QPolygonF({QPointF(14, 7), QPointF(9, 12), QPointF(14, 17)}));
        break;
    case Glyph::chevronDown:
        p.drawPolyline(QPolygonF({QPointF(7, 9.5), QPointF(12, 14.5), QPointF(17, 9.5)}));
        break;
    // One angle drawn twice, 6 apart; `doubleRight` is its mirror image, with 24 - x for each x.
    case Glyph::doubleLeft:
        p.drawPolyline(QPolygonF({QPointF(11.5, 7), QPointF(6.5, 12), QPointF(11.5, 17)}));
        p.drawPolyline(QPolygonF({QPointF(17.5, 7), QPointF(12.5, 12), QPointF(17.5, 17)}));
        break;
    case Glyph::doubleRight:
        p.drawPolyline(QPolygonF({QPointF(6.5, 7), QPointF(11.5, 12), QPointF(6.5, 17)}));
        p.drawPolyline(QPolygonF({QPointF(12.5, 7), QPointF(17.5, 12), QPointF(12.5, 17)}));
        break;
    case Glyph::dropDown:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(7, 9.5), QPointF(17, 9.5), QPointF(12, 15)}));
        break;
    // The sweep ends at -20 - 300 = -320 degrees, which is the same as 40, so the tip lies at
    // about (17.4, 7.5), and the head points down to the right. The 60 degrees left out form the
    // gap.
    case Glyph::refresh:
        // Clockwise from just below the right, round to the top right.
        arcArrow(p, QPointF(12, 12), 7, -20, -300);
        break;
    // From 175 degrees the arc runs 150 clockwise to 25, so its tip comes down at about (18.3,
    // 12.5), to the right of the dot.
    case Glyph::skip:
        // A hop over the point where no stone goes.
        arcArrow(p, QPointF(12, 15.5), 7, 175, -150);
        dot(p, color, QPointF(12, 18.5), 1.9);
        p.drawLine(QPointF(3.5, 21), QPointF(20.5, 21));
        break;
    case Glyph::gavel:
        // The turned coordinates serve the head alone; the restore brings the plain grid back for
        // the handle and the base line.
        p.save();
        // The move comes before the turn, so that the head, a box centred on the origin, turns
        // about its own middle at (10, 8.5). In the other order the move itself would be turned
        // and the head would land elsewhere.
        p.translate(10, 8.5);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-5.5, -2.6, 11, 5.2), 1, 1);
        p.restore();
        p.drawLine(QPointF(12, 10.5), QPointF(19.5, 18));
        p.drawLine(QPointF(3.5, 20.5), QPointF(12.5, 20.5));
        break;
    case Glyph::timeline:
        p.drawPolyline(QPolygonF({QPointF(3, 17), QPointF(8, 11), QPointF(13, 14.5), QPointF(21, 6)}));
        // Repeats the vertices of the line above, so the two lists have to change together. The
        // radius of 2 is twice the line's half-width, enough for the points to show.
        for (const QPointF at : {QPointF(3, 17), QPointF(8, 11), QPointF(13, 14.5), QPointF(21, 6)})
            dot(p, color, at, 2);
        break;
    case Glyph::tune: {
        // Three rails, each with its knob: a gap in the rail holds a small ring.
        const struct {
            // Height of the rail on the grid.
            qreal y;
            // Centre of the knob along the rail. Both parts of the rail run forwards only while
            // this stays between 6.6 and 17.4.
            qreal knob;
        } rails[] = {{6, 15.5}, {12, 8.5}, {18, 13}};
        for (const auto& rail : rails) {
            // The first rail, with its knob at 15.5, runs from 4 to 12.9 and from 18.1 to 20. The
            // rounded ends reach into the ring's stroke, so rail and ring join while the inside of
            // the ring stays empty.
            p.drawLine(QPointF(4, rail.y), QPointF(rail.knob - 2.6, rail.y));
            p.drawLine(QPointF(rail.knob + 2.6, rail.y), QPointF(20, rail.y));
            p.drawEllipse(QPointF(rail.knob, rail.y), 2.2, 2.2);
        }
        break;
    }
    case Glyph::gamepad:
        // The corner radius is half the height of 11, which turns both ends into half circles.
        p.drawRoundedRect(QRectF(2.5, 7, 19, 11), 5.5, 5.5);
        p.drawLine(QPointF(8, 10.5), QPointF(8, 14.5));
        p.drawLine(QPointF(6, 12.5), QPointF(10, 12.5));
        dot(p, color, QPointF(15.5, 11.2), 1.35);
        dot(p, color, QPointF(17.8, 13.8), 1.35);
        break;
    case Glyph::stop:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(6.5, 6.5, 11, 11), 1.5, 1.5);
        break;
    case Glyph::layersClear:
        p.drawPolygon(QPolygonF({QPointF(12, 3.5), QPointF(20, 8.5), QPointF(12, 13.5), QPointF(4, 8.5)}));
        // Only the two front edges of the lower layer, since the upper one hides the rest.
        p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(12, 18), QPointF(20, 13)}));
        p.drawLine(QPointF(4, 3.5), QPointF(20.5, 20.5));
        break;
    case Glyph::fullscreen:
        p.drawPolyline(QPolygonF({QPointF(4, 9.5), QPointF(4, 4), QPointF(9.5, 4)}));
        p.drawPolyline(QPolygonF({QPointF(14.5, 4), QPointF(20, 4), QPointF(20, 9.5)}));
        p.drawPolyline(QPolygonF({QPointF(20, 14.5), QPointF(20, 20), QPointF(14.5, 20)}));
        p.drawPolyline(QPolygonF({QPointF(9.5, 20), QPointF(4, 20), QPointF(4, 14.5)}));
        break;
    // The elbows sit at 9 and 15 with their arms going outwards, whereas those of `fullscreen` sit
    // at 4 and 20 with their arms going inwards.
    case Glyph::fullscreenExit:
        p.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(9, 9), QPointF(9, 4)}));
        p.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(15, 9), QPointF(20, 9)}));
        p.drawPolyline(QPolygonF({QPointF(20, 15), QPointF(15, 15), QPointF(15, 20)}));
        p.drawPolyline(QPolygonF({QPointF(9, 20), QPointF(9, 15), QPointF(4, 15)}));
        break;
    // Counter-clockwise this time: 230 + 305 = 535 degrees, the same as 175, so the tip lies at
    // about (5, 11.3). The circle is centred on x 13, not 12, which leaves room for the head on
    // the left.
    case Glyph::history:
        // Turning back: from the bottom left round over the top to the left, the head
        // pointing down.
        arcArrow(p, QPointF(13, 12), 8, 230, 305);
        // The hands meet at (13, 12), the centre of the arc; moving one means moving the other.
        p.drawPolyline(QPolygonF({QPointF(13, 7.5), QPointF(13, 12), QPointF(16, 14)}));
        break;
    case Glyph::bell: {
        QPainterPath body;
        body.moveTo(6, 17);
        body.lineTo(6, 11);
        body.cubicTo(6, 7.4, 8.6, 5, 12, 5);
        body.cubicTo(15.4, 5, 18, 7.4, 18, 11);
        body.lineTo(18, 17);
        p.drawPath(body);
        p.drawLine(QPointF(4, 17), QPointF(20, 17));
        p.drawLine(QPointF(12, 3), QPointF(12, 5));
        // From 180 degrees counter-clockwise over 180 is the lower half of the ellipse, which
        // hangs below the rim as the clapper.
        p.drawArc(QRectF(10, 17.5, 4, 3.5), 180 * 16, 180 * 16);
        break;
    }
    case Glyph::folderOpen:
        p.drawPolyline(QPolygonF({QPointF(5.5, 19), QPointF(3, 19), QPointF(3, 5.5), QPointF(9, 5.5), QPointF(11, 7.5),
                                  QPointF(18.5, 7.5), QPointF(18.5, 10.5)}));
        // The front shares the corner (3, 19) with the back, and its top edge at y 10.5 passes
        // through the point where the back's outline ends, so the two read as one folder.
        p.drawPolygon(QPolygonF({QPointF(3, 19), QPointF(6.5, 10.5), QPointF(21.5, 10.5), QPointF(18, 19)}));
        break;
    case Glyph::save:
        p.drawPolygon(QPolygonF({QPointF(4, 4), QPointF(16.5, 4), QPointF(20, 7.5), QPointF(20, 20), QPointF(4, 20)}));
        p.drawPolyline(QPolygonF({QPointF(8, 4), QPointF(8, 8.5), QPointF(15, 8.5), QPointF(15, 4)}));
        p.drawEllipse(QPointF(12, 14.5), 2.5, 2.5);
        break;
    // Both glyphs share the note, and the stroke across it is added only for `musicOff`, so a
    // change to the note changes both.
    case Glyph::musicNote:
    case Glyph::musicOff:
        p.setBrush(color);
        p.drawEllipse(QPointF(10, 17), 3, 2.6);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(12.8, 16.5), QPointF(12.8, 4));
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(12.8, 4), QPointF(18.5, 5.5), QPointF(18.5, 8.8), QPointF(12.8, 7.3)}));
        if (glyph == Glyph::musicOff) {
            p.setBrush(Qt::NoBrush);
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        }
        break;
    case Glyph::moreHoriz:
        for (const qreal x : {5.5, 12.0, 18.5})
            dot(p, color, QPointF(x, 12), 2);
        break;
    case Glyph::feedback: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3.5, 4, 17, 12.5), 2.5, 2.5);
        QPainterPath tail;
        tail.moveTo(6, 15);
        tail.lineTo(5, 20.5);
        tail.lineTo(11, 15);
        tail.closeSubpath();
        // The tail starts at y 15, inside the bubble, whose lower edge is at 16.5. Uniting the
        // shapes removes the edges within the overlap; drawn one after the other, they would show
        // a line across the tail's root.
        p.drawPath(bubble.united(tail).simplified());
        p.drawLine(QPointF(12, 7.5), QPointF(12, 10.8));
        p.drawPoint(QPointF(12, 13.4));
        break;
    }
    case Glyph::login:
        p.drawPolyline(QPolygonF({QPointF(13, 4), QPointF(19, 4), QPointF(19, 20), QPointF(13, 20)}));
        p.drawLine(QPointF(3.5, 12), QPointF(14, 12));
        p.drawPolyline(QPolygonF({QPointF(10, 8), QPointF(14, 12), QPointF(10, 16)}));
        break;
    case Glyph::logout:
        p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(5, 4), QPointF(5, 20), QPointF(11, 20)}));
        p.drawLine(QPointF(10, 12), QPointF(20.5, 12));
        p.drawPolyline(QPolygonF({QPointF(16.5, 8), QPointF(20.5, 12), QPointF(16.5, 16)}));
        break;
    case Glyph::account: {
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawEllipse(QPointF(12, 9.5), 3.3, 3.3);
        QPainterPath shoulders;
        // The ends lie about 9.1 from the centre, within the stroke of the ring of radius 9.5, so
        // the shoulders run into it without a gap.
        shoulders.moveTo(5.8, 18.6);
        shoulders.cubicTo(7.5, 15.8, 9.6, 15, 12, 15);
        shoulders.cubicTo(14.4, 15, 16.5, 15.8, 18.2, 18.6);
        p.drawPath(shoulders);
        break;
    }
    case Glyph::personRemove:
        // The shoulders span 2.5 to 15.5, whose middle is 9, the x of the head. `person` does not
        // check this: a head with another x would sit off centre.
        person(p, QPointF(9, 8), 3.5, 2.5, 15.5, 14, 20);
        p.drawLine(QPointF(16.5, 10.5), QPointF(22, 10.5));
        break;
    case Glyph::lock: {
        p.drawRoundedRect(QRectF(4.5, 10.5, 15, 11), 2, 2);
        QPainterPath shackle;
        shackle.moveTo(8, 10.5);
        shackle.lineTo(8, 7.5);
        // Goes from the left side over the top to the right; a sweep of +180 would pass
        // underneath. The arc begins at (8, 7.5), where the path already stands, so no extra line
        // is added.
        shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
        shackle.lineTo(16, 10.5);
        p.drawPath(shackle);
        p.drawPoint(QPointF(12, 16));
        break;
    }
    case Glyph::robot:
        p.drawRoundedRect(QRectF(5, 8, 14, 11.5), 3, 3);
        p.drawLine(QPointF(12, 8), QPointF(12, 5.5));
        dot(p, color, QPointF(12, 4), 1.6);
        dot(p, color, QPointF(9.3, 12.8), 1.5);
        dot(p, color, QPointF(14.7, 12.8), 1.5);
        p.drawLine(QPointF(10, 16.3), QPointF(14, 16.3));
        p.drawLine(QPointF(2.5, 12), QPointF(2.5, 15.5));
        p.drawLine(QPointF(21.5, 12), QPointF(21.5, 15.5));
        break;
    case Glyph::people: {
        person(p, QPointF(8.5, 8.5), 3, 2.5, 14.5, 14, 19.5);
        // Starts at -60 degrees and runs over the right and the top to 180, leaving the head open
        // at the lower left, on the side of the person in front.
        p.drawArc(QRectF(13.5, 4.5, 5.5, 5.5), -60 * 16, 240 * 16);
        QPainterPath back;
        back.moveTo(16, 13.5);
        back.cubicTo(19.5, 13.5, 21.5, 15, 21.5, 19.5);
        p.drawPath(back);
        break;
    }
    case Glyph::schoolCap: {
        p.drawPolygon(QPolygonF({QPointF(12, 4.5), QPointF(22, 9.5), QPointF(12, 14.5), QPointF(2, 9.5)}));
        QPainterPath gown;
        // The board's lower edge is at y 11.5 for x 6, so the sides start just beneath it and seem
        // to come out from under the cap.
        gown.moveTo(6, 11.8);
        gown.lineTo(6, 16);
        gown.cubicTo(6, 18, 9, 19.5, 12, 19.5);
        gown.cubicTo(15, 19.5, 18, 18, 18, 16);
        gown.lineTo(18, 11.8);
        p.drawPath(gown);
        p.drawLine(QPointF(22, 9.5), QPointF(22, 15));
        break;
    }
    case Glyph::trendingUp:
        p.drawPolyline(QPolygonF({QPointF(3, 17.5), QPointF(9, 11.5), QPointF(13, 15.5), QPointF(20.5, 8)}));
        p.drawPolyline(QPolygonF({QPointF(15, 7.5), QPointF(21, 7.5), QPointF(21, 13.5)}));
        break;
    case Glyph::systemUpdate:
        p.drawPolyline(QPolygonF({QPointF(4, 13.5), QPointF(4, 20), QPointF(20, 20), QPointF(20, 13.5)}));
        p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7.5, 10.5), QPointF(12, 15), QPointF(16.5, 10.5)}));
        break;
    case Glyph::touch: {
        // A finger pressing, the press shown as an arc above its tip.
        QPainterPath hand;
        hand.moveTo(10.5, 19.5);
        hand.lineTo(7, 15.5);
        hand.cubicTo(6.3, 14.7, 7.3, 13.5, 8.3, 14.1);
        hand.lineTo(9.5, 15);
        hand.lineTo(9.5, 8.5);
        hand.cubicTo(9.5, 6.8, 12, 6.8, 12, 8.5);
        hand.lineTo(12, 12);
        hand.lineTo(16.5, 12.8);
        hand.cubicTo(17.8, 13, 18.6, 14.2, 18.4, 15.5);
        hand.lineTo(17.8, 19.5);
        p.drawPath(hand);
        p.setPen(iconPen(color, 1.6));
        // The box is centred on x 10.75, midway between the finger's sides at 9.5 and 12, and 30
        // to 150 degrees is symmetric about the top, so the arc sits evenly over the fingertip.
        p.drawArc(QRectF(6.2, 3, 9.1, 9.1), 30 * 16, 120 * 16);
        break;
    }
    case Glyph::error:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 12.5));
        p.drawPoint(QPointF(12, 16));
        break;
    case Glyph::warning: {
        // Hides the lambda of the same name within this case's braces.
        QPainterPath triangle;
        triangle.moveTo(12, 3);
        triangle.lineTo(22, 20.5);
        triangle.lineTo(2, 20.5);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17.3));
        break;
    }
    case Glyph::hourglass:
        p.drawLine(QPointF(5.5, 3.5), QPointF(18.5, 3.5));
        p.drawLine(QPointF(5.5, 20.5), QPointF(18.5, 20.5));
        // This half and the next meet in the point (12, 12), which forms the neck.
        p.drawPolyline(QPolygonF({QPointF(7.5, 3.5), QPointF(7.5, 6.5), QPointF(12, 12), QPointF(16.5, 6.5), QPointF(16.5, 3.5)}));
        p.drawPolyline(QPolygonF({QPointF(7.5, 20.5), QPointF(7.5, 17.5), QPointF(12, 12), QPointF(16.5, 17.5), QPointF(16.5, 20.5)}));
        break;
    case Glyph::megaphone:
        p.drawPolygon(QPolygonF({QPointF(3.5, 9.5), QPointF(7.5, 9.5), QPointF(14.5, 5.5), QPointF(14.5, 18.5), QPointF(7.5, 14.5),
                                 QPointF(3.5, 14.5)}));
        p.drawLine(QPointF(7.5, 14.5), QPointF(9, 19.5));
        p.drawLine(QPointF(18, 12), QPointF(21, 12));
        p.drawLine(QPointF(17.8, 8), QPointF(20.3, 6.3));
        p.drawLine(QPointF(17.8, 16), QPointF(20.3, 17.7));
        break;
    case Glyph::medal:
        p.drawPolyline(QPolygonF({QPointF(7, 3), QPointF(10.5, 9.8)}));
        p.drawPolyline(QPolygonF({QPointF(17, 3), QPointF(13.5, 9.8)}));
        p.drawEllipse(QPointF(12, 15), 5.5, 5.5);
        dot(p, color, QPointF(12, 15), 2);
        break;
    case Glyph::swap:
        p.drawLine(QPointF(4, 8.5), QPointF(19, 8.5));
        p.drawPolyline(QPolygonF({QPointF(15.5, 5), QPointF(19, 8.5), QPointF(15.5, 12)}));
        // The upper arrow turned by half a turn about (12, 12): (4, 8.5) becomes (20, 15.5), and
        // (19, 8.5) becomes (5, 15.5).
        p.drawLine(QPointF(20, 15.5), QPointF(5, 15.5));
        p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(5, 15.5), QPointF(8.5, 19)}));
        break;
    case Glyph::sparkle: {
        // Four points at distance r, joined by curves whose control points lie only 0.12 r from
        // the centre on each axis, which pulls the sides inwards. For r 8.5 that is 1.02. At 0.5
        // the control points would lie on the straight lines between the tips, and the star would
        // become a diamond.
        const auto star = [&p, &color](QPointF c, qreal r) {
            QPainterPath s;
            s.moveTo(c.x(), c.y() - r);
            s.quadTo(c.x() + r * 0.12, c.y() - r * 0.12, c.x() + r, c.y());
            s.quadTo(c.x() + r * 0.12, c.y() + r * 0.12, c.x(), c.y() + r);
            s.quadTo(c.x() - r * 0.12, c.y() + r * 0.12, c.x() - r, c.y());
            s.quadTo(c.x() - r * 0.12, c.y() - r * 0.12, c.x(), c.y() - r);
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(s);
            p.restore();
        };
        star(QPointF(10.5, 13), 8.5);
        star(QPointF(18.5, 5.5), 3.5);
        break;
    }
    case Glyph::cake:
        // Two tiers on a plate, a candle with its flame on top.
        p.drawRoundedRect(QRectF(5, 14, 14, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(7, 10, 10, 4), 1.2, 1.2);
        p.drawLine(QPointF(3.5, 20), QPointF(20.5, 20));
        p.drawLine(QPointF(12, 10), QPointF(12, 7));
        // Only the flame is filled and without an outline; its lower end at 6.2 meets the candle's
        // rounded top, which reaches up to y 6.
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(10.8, 3, 2.4, 3.2));
        p.restore();
        break;
    case Glyph::crop:
        p.drawPolyline(QPolygonF({QPointF(7, 3), QPointF(7, 17), QPointF(21, 17)}));
        p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(17, 7), QPointF(17, 21)}));
        break;
    case Glyph::openInNew:
        // The frame stops at (11, 5) and (19, 13), leaving the corner open for the arrow to pass
        // through.
        p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19), QPointF(19, 13)}));
        p.drawLine(QPointF(11, 13), QPointF(19.5, 4.5));
        p.drawPolyline(QPolygonF({QPointF(14, 4.5), QPointF(19.5, 4.5), QPointF(19.5, 10)}));
        break;
    }
}

namespace {

// Keeps just the glyph and two colours, no rendered pixmap, so each request is drawn afresh at its
// own size.
class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(Glyph glyph, QColor color, QColor disabled) : glyph_(glyph), color_(color), disabled_(disabled) {}

    // Handles every mode and ignores the on/off state, so a checked button shows the same drawing.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Covers the scale, the opacity and the pen and brush that drawGlyph leaves behind; the
        // painter may belong to a control that goes on drawing with it.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The shorter side decides, so the glyph is never stretched: in a 40 by 24 rectangle it is
        // 24 wide.
        const double side = std::min(rect.width(), rect.height());
        painter->translate(rect.center().x() + 0.5 - side / 2, rect.center().y() + 0.5 - side / 2);
        // Comes after the translation, which is in the caller's units; scaled first, the offset
        // would be multiplied too. Pen widths scale as well: at side 48 the default stroke of 2
        // becomes 4.
        painter->scale(side / 24.0, side / 24.0);
        // Stones keep their own colours; only a disabled one fades.
        if (mode == QIcon::Disabled && (glyph_ == Glyph::blackStone || glyph_ == Glyph::whiteStone))
            painter->setOpacity(0.38);
        // Normal, active and selected icons all take the enabled colour; only the disabled mode
        // switches.
        drawGlyph(*painter, glyph_, mode == QIcon::Disabled ? disabled_ : color_);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Takes `size` in logical units: 16 by 16 at scale 2 gives 32 by 32 device pixels, on which
    // paint still works with a 16 by 16 rectangle.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm(size * scale);
        // Has to precede the painter, which takes its logical coordinates from the ratio; at scale
        // 2 without it the glyph would fill only a quarter of the pixmap.
        pm.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined, so it is cleared before anything is drawn.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // The caller owns the new engine; three plain values are all there is to copy.
    QIconEngine* clone() const override { return new GlyphEngine(glyph_, color_, disabled_); }
    QString iconName() override { return glyphName(glyph_); }

private:
    Glyph glyph_;
    QColor color_;
    // Not seen on the two stones, which are faded by opacity instead.
    QColor disabled_;
};

}  // namespace

// The QIcon takes ownership of the engine and deletes it, so it must not be kept or shared
// elsewhere.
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
    // Uses the logical size, since the pixmap's ratio already accounts for device pixels. With
    // size 16 and ratio 2 a stroke of 2 is 1.33 logical units, or 2.67 device pixels.
    p.scale(size / 24.0, size / 24.0);
    // The callback gets the painter with its default pen and sets its own. It must not be empty,
    // as calling an empty std::function throws.
    draw(p);
    return pixmap;
}

// The width is in the painter's own units, so on the 24 grid it grows and shrinks with the icon.
// The round cap also gives drawPoint its round dots.
QPen iconPen(const QColor& color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

GlyphMark::GlyphMark(Glyph glyph, int size, QColor color, QWidget* parent) : QWidget(parent), glyph_(glyph), color_(color)
{
    // Every mark gets the same name, so looking one up by name alone does not tell several in a
    // parent apart.
    setObjectName(QStringLiteral("glyphMark"));
    setFixedSize(size, size);
    // Clicks and hovering go to the widget beneath, so a mark placed on a button does not block
    // it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphMark::setGlyph(Glyph glyph)
{
    // Setting the same glyph again costs no repaint. Otherwise update() only schedules one, so
    // several changes in a row are painted together.
    if (glyph_ == glyph)
        return;
    glyph_ = glyph;
    update();
}

void GlyphMark::setColor(QColor color)
{
    // QColor also compares the colour model, so an equal shade given as HSV instead of RGB counts
    // as a change; that costs one more repaint.
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void GlyphMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Held as a real number so that the halves below are not cut off: a widget 25 wide and 20 high
    // is shifted by 2.5, not 2.
    const qreal side = std::min(width(), height());
    p.translate((width() - side) / 2, (height() - side) / 2);
    p.scale(side / 24.0, side / 24.0);
    // Fades any glyph, stones included, where an icon from glyphIcon changes to its disabled
    // colour. Qt repaints a widget when it is enabled or disabled, so no extra update is needed.
    if (!isEnabled())
        p.setOpacity(0.45);
    drawGlyph(p, glyph_, color_);
}

}  // namespace kavarin
