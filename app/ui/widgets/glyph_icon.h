#pragma once
// The program's own line icons, drawn as vectors at whatever size a control asks for, so
// that they stay sharp when a bar is scaled down. A disabled control draws its icon in the
// disabled colour on its own. Also the pixmap and pen that the smaller sets of line icons
// (of the dialogs and the panels) are drawn with.

#include <QColor>
#include <QIcon>
#include <QPen>
#include <QPixmap>

#include <functional>

class QPainter;

namespace kavarin {

enum class Glyph {
    first,       // bar to the left with a triangle
    previous,    // triangle to the left
    play,
    pause,
    next,
    last,
    close,       // a cross
    undo,        // a curved arrow to the left
    check,
    eraser,      // a backspace key
    clearBoard,  // a square swept clean
    cancel,      // a circle with a slash
    pin,
    blackStone,
    whiteStone,
    hollowCircle,
    filledCircle,
    flag,
    info,
    speaker,     // a loudspeaker with two sound waves
    stopCircle,  // a filled square inside a circle
    equalizer,   // three bars of different heights
    lightBulb,   // a bulb outline
    insights,    // a rising line through points, with a spark
    grid,        // a square of four cells
    eyeOff,      // an eye crossed out
    calendar,    // a page of a calendar with two rings
    chevron,     // a small angle pointing right
};

// `color` when enabled, `disabled` when the control is disabled.
QIcon glyphIcon(Glyph glyph, QColor color, QColor disabled = QColor::fromRgba(0x42000000));

// A clear size × size pixmap at the given device pixel ratio that `draw` paints, antialiased,
// on a 24 × 24 grid.
QPixmap gridIconPixmap(int size, qreal devicePixelRatio, const std::function<void(QPainter&)>& draw);

// The line icons' pen: round ends and corners.
QPen iconPen(const QColor& color, qreal width = 2);

}  // namespace kavarin
