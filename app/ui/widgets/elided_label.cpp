/*
 * Cuts the stored text anew when the text, the width or the font changes, so text() holds only
 * what is shown.
 */
#include "ui/widgets/elided_label.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace kavarin {

void ElidedLabel::setFullText(const QString& text, const QString& shortForm)
{
    full_ = text;
    short_ = shortForm;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Lets a layout shrink the label well below its text's width.
    return QSize(20, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A style sheet's font arrives when the label is polished.
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    const int room = std::max(0, contentsRect().width());
    const QString& wanted = !short_.isEmpty() && fontMetrics().horizontalAdvance(full_) > room ? short_ : full_;
    const QString shown = fontMetrics().elidedText(wanted, Qt::ElideRight, room);
    // setText() can trigger another layout and resize; skipping an unchanged text keeps that from
    // going round.
    if (text() != shown)
        setText(shown);
}

}  // namespace kavarin
