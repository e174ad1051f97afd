/*
 * Draws the board in paintEvent and maps a left release back to an intersection with the same
 * size(), so picture and hit test agree.
 */
#include "ui/game/board_widget.h"

#include <QMouseEvent>
#include <QPainter>

namespace kavarin {

BoardWidget::BoardWidget(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumSize(200, 200);
    painter_.board = &board_;
}

void BoardWidget::showBoard(const GoBoard& board, BoardPainter marks)
{
    board_ = board;
    painter_ = std::move(marks);
    // The move above brought in the caller's board pointer, so it must be set again here, after
    // the move.
    painter_.board = &board_;
    update();
}

void BoardWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    painter_.paint(p, size());
}

void BoardWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    if (const auto point = BoardPainter::pointAt(event->position(), size(), board_.size()))
        emit tapped(*point);
}

}  // namespace kavarin
