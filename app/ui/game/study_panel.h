#pragma once
// The study mode's panel: the title, a status block of fixed height (set-up, or the side
// to move with the captures), the set-up group (brushes, undo, clear, done) and the play
// group (undo, restart, next problem). The group that is active follows the controller's
// set-up phase. One column in the wide layout's right column, two side by side under the
// board in the narrow layout.

#include <QScrollArea>

class QLabel;

namespace kavarin {

class ActionButton;
class CoalescedRefresh;
class GameController;
class StatusLine;

class StudyPanel : public QScrollArea {
    Q_OBJECT
public:
    StudyPanel(GameController& controller, bool twoColumn, QWidget* titleTrailing = nullptr, QWidget* parent = nullptr);
    void refresh();
    bool twoColumn() const { return twoColumn_; }
    QWidget* statusBlock() const { return status_; }

private:
    GameController& c_;
    bool twoColumn_;
    CoalescedRefresh* refresh_;
    QWidget* status_;
    QLabel* statusText_;
    QWidget* turnDot_;
    StatusLine* captures_;
    QLabel* setupHeading_;
    QLabel* playHeading_;
    ActionButton* black_;
    ActionButton* white_;
    ActionButton* erase_;
    ActionButton* undoSetup_;
    ActionButton* clear_;
    ActionButton* done_;
    ActionButton* undo_;
    ActionButton* restart_;
    ActionButton* next_;
};

}  // namespace kavarin
