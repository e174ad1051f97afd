#pragma once
// The stone-label selector: one segmented choice over the controller's stone-label mode,
// "不标" / "手数" / "坐标". It follows the controller on every change and is always
// enabled; choosing another segment calls setStoneLabelMode (which saves the choice),
// choosing the one selected calls nothing.
//
// Dense: one 36-px row "棋子标注" with the segments on the right, scaled down to fit (the
// game control card).
// Full: a green pin, the title over a grey subtitle, and larger segments (the settings
// dialog).

#include "controller/game_controller_types.h"

#include <QWidget>

class QButtonGroup;

namespace kavarin {

class CoalescedRefresh;
class GameController;

class StoneLabelSelector : public QWidget {
    Q_OBJECT
public:
    StoneLabelSelector(GameController& controller, bool dense = true, QWidget* parent = nullptr);

    bool dense() const { return dense_; }
    // The selected segment, as shown.
    StoneLabelMode shownMode() const;
    // Reads the controller now.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void choose(int id);
    void fitSegments();

    GameController& controller_;
    bool dense_;
    QButtonGroup* group_;
    CoalescedRefresh* refresh_;
    QWidget* title_ = nullptr;
    QWidget* segments_ = nullptr;
};

}  // namespace kavarin
