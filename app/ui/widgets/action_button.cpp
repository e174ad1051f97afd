/*
 * Paints two kinds of push button by hand and works out where their icon and label go. In
 * ActionButton one chain of geometry serves both painting and layout: the leading width feeds the
 * label rectangle, which sets where the text is cut and where the icon or leading widget sits.
 * RailButton places its icon and label at fixed offsets instead. Both look live only while enabled
 * and not at rest, as isAtRest() tells.
 */
#include "ui/widgets/action_button.h"

#include "ui/widgets/focus_keeper.h"

#include "ui/widgets/ui_kit.h"

#include <QPainter>
#include <QResizeEvent>

namespace kavarin {

namespace {

const QColor kDisabledFill(0xFFDADAD6);
const QColor kOutline(0xFFA9CDB9);
const QColor kDarkLabel(0xFF2B2B2B);
constexpr int kRailIcon = 22;

QColor grey()
{
    // fromRgba() keeps the alpha byte of the constant, which the plain QColor(QRgb) constructor
    // would ignore.
    return QColor::fromRgba(kDisabledGrey);
}

}  // namespace

ActionButton::ActionButton(bool filled, const QString& label, Options options, QWidget* parent)
    : QAbstractButton(parent), filled_(filled), compact_(options.compact), glyph_(options.icon),
      leading_(options.leading)
{
    setText(label);
    setAttribute(Qt::WA_Hover);  // repainted as the pointer comes and goes
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = font();
    f.setPointSizeF(compact_ ? 10 : 11);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    if (leading_) {
        leading_->setParent(this);
        leading_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // setParent() hides a widget, so without this call the leading widget would stay
        // invisible.
        leading_->show();
    }
}

ActionButton::ActionButton(bool filled, const QString& label, QWidget* parent)
    : ActionButton(filled, label, Options{}, parent)
{
}

void ActionButton::setFilled(bool filled)
{
    if (filled_ == filled)
        return;
    filled_ = filled;
    // A repaint is enough, because no size or position depends on the fill.
    update();
}

QSize ActionButton::sizeHint() const
{
    const int height = compact_ ? 34 : 42;
    const int label = fontMetrics().horizontalAdvance(text());
    // The padding is 4 px more than contentRect() takes off, so a label at its hinted width is not
    // cut. Compact with an icon and a 100 px label: 100 + 22 + 24 = 146.
    return {label + leadingWidth() + (compact_ ? 24 : 32), height};
}

QSize ActionButton::minimumSizeHint() const
{
    return {leadingWidth() + 48, sizeHint().height()};
}

QRect ActionButton::contentRect() const
{
    const int pad = compact_ ? 10 : 14;
    return rect().adjusted(pad, 0, -pad, 0);
}

int ActionButton::leadingWidth() const
{
    // The gap before the label is included, 8 px after a widget and 6 px after an icon. Should the
    // leading widget be deleted, the QPointer turns null and the glyph's width counts again.
    if (leading_)
        return leading_->sizeHint().width() + 8;
    return glyph_ ? (compact_ ? 16 : 18) + 6 : 0;
}

QRect ActionButton::labelRect() const
{
    // Icon and label are centred together; the label gives way when it does not fit.
    const QRect content = contentRect();
    const int lead = leadingWidth();
    const int textWidth = std::min(fontMetrics().horizontalAdvance(text()), content.width() - lead);
    // Normal size, 200 px wide, icon, 80 px label: the content is 172 px from x = 14, the lead 24,
    // so the label starts at 14 + 34 + 24 = 72 and the icon at 48. When even the lead does not
    // fit, textWidth goes negative and is clamped to 0 below.
    const int left = content.left() + (content.width() - lead - textWidth) / 2 + lead;
    return QRect(left, 0, std::max(0, textWidth), height());
}

QString ActionButton::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, labelRect().width());
}

void ActionButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    if (leading_) {
        const QSize hint = leading_->sizeHint();
        const QRect label = labelRect();
        leading_->setGeometry(label.left() - leadingWidth(), (height() - hint.height()) / 2, hint.width(), hint.height());
    }
}

void ActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isEnabled() && !isAtRest(this);
    const QColor green = QColor::fromRgba(kPrimaryGreen);
    QColor fill;
    QColor ink;
    QColor border = Qt::transparent;
    if (filled_) {
        fill = on ? green : kDisabledFill;
        // Pressed is tested before hover, since the pointer is normally over the button during a
        // press too.
        if (on && isDown())
            fill = fill.darker(120);
        else if (on && underMouse())
            fill = fill.lighter(112);
        ink = Qt::white;
    } else {
        fill = on && isDown() ? QColor(0xFFEAF4EE) : (on && underMouse() ? QColor(0xFFF3F9F5) : QColor(Qt::white));
        ink = on ? green : grey();
        border = on ? kOutline : grey();
    }
    // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the
    // widget.
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(body, 10, 10);
    const QRect label = labelRect();
    // A leading widget paints itself, so the glyph is left out even when both were given.
    if (glyph_ && !leading_) {
        const int side = compact_ ? 16 : 18;
        const QRect iconRect(label.left() - leadingWidth(), (height() - side) / 2, side, side);
        glyphIcon(*glyph_, ink, ink).paint(&p, iconRect);
    }
    p.setPen(ink);
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, shownText());
    if (hasFocus()) {
        p.setPen(QPen(green.lighter(150), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body.adjusted(1.5, 1.5, -1.5, -1.5), 9, 9);
    }
}

RailButton::RailButton(Glyph icon, const QString& label, bool danger, QWidget* parent)
    : QAbstractButton(parent), glyph_(icon), danger_(danger)
{
    setText(label);
    setAttribute(Qt::WA_Hover);  // repainted as the pointer comes and goes
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    QFont f = font();
    f.setPointSizeF(8.5);
    setFont(f);
}

QColor RailButton::iconColor() const
{
    // Must match the test in paintEvent(), or icon and label would disagree about being grey.
    if (!isEnabled() || isAtRest(this))
        return grey();
    return QColor::fromRgba(danger_ ? kDangerRed : kPrimaryGreen);
}

QSize RailButton::sizeHint() const
{
    return {64, 54};
}

void RailButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isEnabled() && !isAtRest(this);
    if (on && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, isDown() ? 22 : 12));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 10, 10);
    }
    const QColor icon = iconColor();
    glyphIcon(glyph_, icon, icon).paint(&p, QRect((width() - kRailIcon) / 2, 7, kRailIcon, kRailIcon));
    p.setPen(on ? kDarkLabel : grey());
    p.drawText(labelRect(), Qt::AlignHCenter | Qt::AlignTop, shownText());
}

QRect RailButton::labelRect() const
{
    // At the hinted 64 x 54 the label gets x 2, y 32, 60 x 20, which leaves 2 px free below it.
    return QRect(2, 7 + kRailIcon + 3, width() - 4, height() - kRailIcon - 12);
}

QString RailButton::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, labelRect().width());
}

}  // namespace kavarin
