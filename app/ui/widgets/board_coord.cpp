#include "ui/widgets/board_coord.h"

#include "engine/go_engine.h"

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
    // What players write is the GTP vertex.
    return toVertex(point, size);
}

}  // namespace kavarin
