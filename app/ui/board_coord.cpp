/*
 * Turns board points into labels such as "A19" (x 0, y 0, size 19): column letters skip I, and
 * rows count up from the bottom.
 */
#include "ui/board_coord.h"

namespace kavarin {

namespace {

const QString& letters()
{
    static const QString all = QStringLiteral("ABCDEFGHJKLMNOPQRST");
    return all;
}

}  // namespace

QString columnLabels(int n)
{
    return letters().left(std::max(0, n));
}

QString coordLabel(Point point, int size)
{
    const QString column = point.x >= 0 && point.x < letters().size() ? QString(letters().at(point.x)) : QStringLiteral("?");
    return column + QString::number(size - point.y);
}

}  // namespace kavarin
