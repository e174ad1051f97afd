#include "ui/widgets/ui_kit.h"

#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QWidget>

#include <algorithm>

namespace kavarin {

void setTextLook(QWidget* widget, const TextLook& look)
{
    if (look.pixelSize || look.weight) {
        // Only what is given is set, so the rest still follows the parent's font.
        QFont font;
        if (look.pixelSize)
            font.setPixelSize(*look.pixelSize);
        if (look.weight)
            font.setWeight(*look.weight);
        widget->setFont(font);
    }
    if (look.color) {
        // The roles a style sheet's colour sets: a label's text, and the text of what draws
        // with the other two.
        QPalette palette;
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, *look.color);
        widget->setPalette(palette);
    }
}

void styleDropdownList(QComboBox* combo)
{
    // The list draws its rows itself: with the combo's own menu-like rows the combo's style
    // sheet paints the row under the pointer (its transparent background, the palette's
    // white text) and the row vanishes.
    combo->setItemDelegate(new QStyledItemDelegate(combo));
    QAbstractItemView* list = combo->view();
    list->setObjectName(QStringLiteral("dropdownList"));
    list->setStyleSheet(QStringLiteral(
        "QAbstractItemView#dropdownList { background: white; border: 1px solid #DCDDD8; border-radius: 8px;"
        " padding: 4px; outline: 0; }"
        "QAbstractItemView#dropdownList::item { min-height: 30px; padding: 0 10px; border-radius: 6px; color: #1F2420; }"
        "QAbstractItemView#dropdownList::item:hover { background: #E6F2EB; color: #1F2420; }"
        "QAbstractItemView#dropdownList::item:selected { background: #D6EBDF; color: #134E38; }"
        "QAbstractItemView#dropdownList::item:disabled { color: #A8ABA6; }"));
    // The list is never narrower than its longest row with the padding above (a small
    // drop-down's list would cut its rows with "…").
    const auto fit = [list] {
        // The rows' own width (text and padding, as the style sheet draws them), the list's
        // padding and border, and a little air.
        list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * (4 + 1) + 8);
    };
    QAbstractItemModel* model = combo->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, list, fit);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, list, fit);
    QObject::connect(model, &QAbstractItemModel::modelReset, list, fit);
    QObject::connect(model, &QAbstractItemModel::dataChanged, list, fit);
    fit();
}

QWidget* dropdownBox(QWidget* child, std::optional<int> width, std::optional<QMargins> padding)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("dropdownBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("QFrame#dropdownBox { background: #F1F0EC; border-radius: 10px; }"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(padding.value_or(QMargins(12, 4, 12, 4)));
    layout->addWidget(child);
    if (auto* combo = qobject_cast<QComboBox*>(child))
        styleDropdownList(combo);
    if (width)
        box->setFixedWidth(*width);
    else
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return box;
}

bool pressesTile(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    return modifiers == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
}

void drawImageInBands(QPainter& painter, const QPointF& at, const QImage& image)
{
    constexpr int kBandRows = 32;  // device rows: a span or two each, well under the threshold
    const qreal dpr = image.devicePixelRatio();
    for (int top = 0; top < image.height(); top += kBandRows) {
        const int rows = std::min(kBandRows, image.height() - top);
        const QRectF source(0, top, image.width(), rows);
        const QRectF target(at.x(), at.y() + top / dpr, image.width() / dpr, rows / dpr);
        painter.drawImage(target, image, source);
    }
}

}  // namespace kavarin
