#pragma once
// The board square of the game screen: the board painter fed from the game controller, the
// tap on the board routed to the one controller operation that fits the state, the button
// that confirms a pending move, and the veil that takes every tap while the engine computes
// a recommended line. It refreshes on the controller's change signal and is never rebuilt.

#include "ui/game/board_inputs.h"

#include <QRegion>
#include <QWidget>

#include <optional>

namespace kavarin {

class ActionButton;
class CoalescedRefresh;
class GameController;

class BoardVeil;

class BoardView : public QWidget {
    Q_OBJECT
public:
    explicit BoardView(GameController& controller, QWidget* parent = nullptr);

    // What is drawn now (after a pending refresh).
    const BoardPicture& picture();
    // The painter's geometry for the view's size and the board shown.
    BoardGeometry boardGeometry() const;
    // Where the intersection p lies in the view.
    QPointF pointPosition(Point p) const;

    ActionButton* confirmButton() const { return confirm_; }
    QWidget* veil() const;

    // Reads the controller now (the view does it on its own one turn after a change).
    void refresh();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return {600, 600}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void onTap(QPointF position);
    std::optional<Point> hitAt(QPointF position) const;
    void placeOverlays();

    GameController& controller_;
    CoalescedRefresh* refresh_;
    BoardPicture picture_;
    ActionButton* confirm_;
    BoardVeil* veil_;
    std::optional<QRegion> painting_;  // the region of the paint under way
    // Where the left button went down (the intersection, or none between them), until it is
    // released.
    std::optional<std::optional<Point>> pressedAt_;
    // The part of a wheel step turned so far (a touchpad sends small ones).
    int wheelTurned_ = 0;
};

}  // namespace kavarin
