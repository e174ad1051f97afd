#include "ui/widgets/ui_kit.h"

#include <QFrame>
#include <QHBoxLayout>

namespace kavarin {

QWidget* dropdownBox(QWidget* child, std::optional<int> width, std::optional<QMargins> padding)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("dropdownBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("QFrame#dropdownBox { background: #F1F0EC; border-radius: 10px; }"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(padding.value_or(QMargins(12, 4, 12, 4)));
    layout->addWidget(child);
    if (width)
        box->setFixedWidth(*width);
    else
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return box;
}

}  // namespace kavarin
