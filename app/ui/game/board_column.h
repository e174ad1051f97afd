#pragma once
// The board column of the game screen and the info line under it. The column holds,
// when asked to, the bars of the active board states above the board (set-up, variation,
// trial, review trial, in that order; several at once), then the board square in the room
// left, placed by the alignment; a board that fills its square stands on a dark backing
// with a soft shadow. Both follow the controller's changes and are never rebuilt.

#include <QWidget>

namespace kavarin {

class BoardView;
class CoalescedRefresh;
class GameController;
class SetupBar;
class TrialBar;
class VariationBar;

class BoardColumn : public QWidget {
    Q_OBJECT
public:
    explicit BoardColumn(GameController& controller, QWidget* parent = nullptr);

    // Top centre by default.
    void setBoardAlignment(Qt::Alignment align);
    // True by default; the wide layout shows the bars in its side column instead.
    void setToolbarsAbove(bool above);

    BoardView* boardView() const { return board_; }
    // Each bar is made the first time it shows or is asked for.
    SetupBar* setupBar() const;
    VariationBar* variationBar() const;
    TrialBar* trialBar() const;
    TrialBar* reviewTrialBar() const;
    // The bars shown above the board now, top to bottom.
    QList<QWidget*> barsShown() const;

    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    GameController& controller_;
    CoalescedRefresh* refresh_;
    Qt::Alignment align_ = Qt::AlignTop | Qt::AlignHCenter;
    bool toolbarsAbove_ = true;
    mutable SetupBar* setup_ = nullptr;
    mutable VariationBar* variation_ = nullptr;
    mutable TrialBar* trial_ = nullptr;
    mutable TrialBar* reviewTrial_ = nullptr;
    BoardView* board_;
    int size_ = 19;
};

// The line under the board about the live game, 38 high, its content centred and scaled
// down to fit: during set-up "摆棋中 · 点棋盘放子", otherwise a dot of the side to move,
// the turn and move number, and the captures once there are any.
class BoardInfoLine : public QWidget {
    Q_OBJECT
public:
    explicit BoardInfoLine(GameController& controller, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void refresh();

    QSize sizeHint() const override { return {360, 38}; }
    QSize minimumSizeHint() const override { return {60, 38}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GameController& controller_;
    CoalescedRefresh* refresh_;
    QString text_;
    bool dot_ = false;
    bool blackToPlay_ = true;
};

}  // namespace kavarin
