#pragma once
// Small pieces shared by the screens and dialogs: the colour roles that carry meaning on
// controls, the frame of a drop-down selector, and a text's plain look.

#include <QColor>
#include <QFont>
#include <QMargins>

#include <optional>

class QComboBox;
class QImage;
class QKeyEvent;
class QPainter;
class QPointF;
class QWidget;

namespace kavarin {

// Draws the image with its top-left corner at `at` (logical pixels, whole device pixels),
// a few rows at a time, as one drawImage would. Qt's raster engine hands a blend of more
// than about a hundred rows to a helper thread and waits for it: on a busy machine that
// thread waits for a processor, and the UI thread with it.
void drawImageInBands(QPainter& painter, const QPointF& at, const QImage& image);

// Enabled actions and selections.
constexpr QRgb kPrimaryGreen = 0xFF1B6E4F;
// Resigning and errors.
constexpr QRgb kDangerRed = 0xFFC0392B;
// A control that may not act now: black at 26 %.
constexpr QRgb kDisabledGrey = 0x42000000;
// The light green of a selected key and of outlined borders.
constexpr QRgb kLightGreen = 0xFFD6EBDF;

// The common rounded frame (#F1F0EC, radius 10) around a drop-down selector: the given
// width (the child's natural width when none) and padding (12 across, 4 down when none).
// The frame takes the child; a drop-down's open list gets the look of styleDropdownList().
QWidget* dropdownBox(QWidget* child, std::optional<int> width = std::nullopt, std::optional<QMargins> padding = std::nullopt);

// The open list of a drop-down: white, the row under the pointer on a light green, the
// chosen row on a deeper green with dark green text, readable at any scale.
void styleDropdownList(QComboBox* combo);

// A text's size (pixels), weight and colour; what is not given comes from the parent.
struct TextLook {
    std::optional<int> pixelSize;
    std::optional<QFont::Weight> weight;
    std::optional<QColor> color;
};

// Sets the look as the widget's own font and palette (the colour in every state). It looks
// as a style sheet of the same three properties does, and spares the widget the style
// sheet engine, which the labels of the first frame would otherwise pay at every polish.
void setTextLook(QWidget* widget, const TextLook& look);

// The keys that press a control drawn as a tile or a row rather than as a button: Enter (of
// either block) and Space, with no other modifier.
bool pressesTile(const QKeyEvent* event);

}  // namespace kavarin
