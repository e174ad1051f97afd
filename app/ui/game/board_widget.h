#pragma once
// A widget that draws a board through BoardPainter and reports the intersection that a
// click lands on. It keeps its own copy of the board, so the game may change afterwards.

#include "ui/widgets/board_painter.h"

#include <QWidget>

#include <optional>

namespace kavarin {

class BoardWidget : public QWidget {
    Q_OBJECT
public:
    explicit BoardWidget(QWidget* parent = nullptr);

    // Shows this board with these marks (the painter's board pointer is ignored).
    void showBoard(const GoBoard& board, BoardPainter marks = {});
    const GoBoard& board() const { return board_; }
    const BoardPainter& painter() const { return painter_; }

    QSize sizeHint() const override { return {600, 600}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

signals:
    // A left click released within half a cell of an intersection.
    void tapped(Point point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    GoBoard board_{19};
    BoardPainter painter_;
};

}  // namespace kavarin
