#pragma once
// The program's own line icons, drawn as vectors at whatever size a control asks for, so
// that they stay sharp when a bar is scaled down and on a screen at scale 2; no icon is a
// character of a font, which may lack it. A disabled control draws its icon in the
// disabled colour on its own. Also the pixmap and pen that the smaller sets of line icons
// (of the dialogs and the panels) are drawn with.

#include <QColor>
#include <QIcon>
#include <QPen>
#include <QPixmap>
#include <QWidget>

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
    chevronLeft,
    chevronDown,
    doubleLeft,   // two angles pointing left
    doubleRight,
    dropDown,     // a small filled triangle pointing down
    refresh,      // a circular arrow
    skip,         // an arrow hopping over a point
    gavel,
    timeline,     // a line through points
    tune,         // three sliders
    gamepad,
    stop,         // a filled square
    layersClear,  // two layers crossed out
    fullscreen,   // four corners pointing out
    fullscreenExit,
    history,      // a clock with an arrow turning back
    bell,         // outlined
    folderOpen,
    save,         // a floppy disk
    musicNote,
    musicOff,     // the note crossed out
    moreHoriz,    // three dots in a row
    feedback,     // a speech bubble with an exclamation mark
    login,        // an arrow into a door
    logout,       // an arrow out of a door
    account,      // a person in a circle
    personRemove, // a person with a minus
    lock,         // outlined
    robot,
    people,       // two persons
    schoolCap,
    trendingUp,   // a rising line with an arrow
    systemUpdate, // an arrow down into a tray
    touch,        // a finger tapping
    error,        // an exclamation mark in a circle
    warning,      // an exclamation mark in a triangle
    hourglass,
    megaphone,
    medal,
    swap,         // two arrows, one each way
    sparkle,      // a four-pointed star with a small one
    cake,         // a layered cake with a candle
    crop,         // two crossed right angles
    openInNew,    // a box with an arrow leaving it at the top right
};

// The icon's name ("refresh", "musicOff"): what QIcon::name() gives for a glyphIcon, so
// that tests can tell which icon a control shows.
QString glyphName(Glyph glyph);

// Draws the glyph in the unit box 0..24 of the painter's coordinates.
void drawGlyph(QPainter& painter, Glyph glyph, const QColor& color);

// `color` when enabled, `disabled` when the control is disabled.
QIcon glyphIcon(Glyph glyph, QColor color, QColor disabled = QColor::fromRgba(0x42000000));

// A clear size × size pixmap at the given device pixel ratio that `draw` paints, antialiased,
// on a 24 × 24 grid.
QPixmap gridIconPixmap(int size, qreal devicePixelRatio, const std::function<void(QPainter&)>& draw);

// The line icons' pen: round ends and corners.
QPen iconPen(const QColor& color, qreal width = 2);

// One glyph as a widget of its own, drawn when painted, so that it is sharp at the scale of
// the screen it is on (a pixmap made beforehand is not).
class GlyphMark : public QWidget {
    Q_OBJECT
public:
    GlyphMark(Glyph glyph, int size, QColor color, QWidget* parent = nullptr);
    Glyph glyph() const { return glyph_; }
    void setGlyph(Glyph glyph);
    void setColor(QColor color);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    QColor color_;
};

}  // namespace kavarin
