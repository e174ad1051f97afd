#pragma once
// The controls beside the board: the wide layout's left column (status card, game control
// card, opponent card) or its narrow rail, and the narrow layout's status bar above the
// board and action bar below it, with the quick-action chips and the resign confirmation.
// Each follows the controller on every change; what a control shows and whether it may act
// comes from control_rules.h.

#include "ui/game/control_rules.h"
#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QScrollArea>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace kavarin {

class ToggleSwitch;

class ActionButton;
class CoalescedRefresh;
class ElidedLabel;
class GameController;
class GamePage;
class OpponentCard;
class RailButton;
class StateBarStrip;
class StatusLine;

// The side to move's stone, a spinner while the AI thinks, or the review mark.
class TurnMark : public QWidget {
    Q_OBJECT
public:
    explicit TurnMark(int size, QWidget* parent = nullptr);
    enum class Kind { black, white, spinner, review };
    void setKind(Kind kind);
    Kind kind() const { return kind_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    Kind kind_ = Kind::black;
    int timer_ = 0;
    int angle_ = 0;
};

// "停止朗读", "隐藏形势", "取消回看": each only while it applies; icon-only under 560 px.
class QuickActions : public QWidget {
    Q_OBJECT
public:
    QuickActions(GamePage& page, QWidget* parent = nullptr);
    void refresh();

private:
    GamePage& page_;
    CoalescedRefresh* refresh_;
    QToolButton* stopReading_;
    QToolButton* hideTerritory_;
    QToolButton* clearPins_;
};

class StatusCard : public QWidget {
    Q_OBJECT
public:
    explicit StatusCard(GamePage& page, QWidget* parent = nullptr);
    void refresh();

private:
    GamePage& page_;
    TurnMark* mark_;
    ElidedLabel* headline_;
    QToolButton* result_;
    StatusLine* lead_;
    StatusLine* captures_;
};

class GameControlCard : public QWidget {
    Q_OBJECT
public:
    explicit GameControlCard(GamePage& page, QWidget* parent = nullptr);
    void refresh();

private:
    GamePage& page_;
    ActionButton* newGame_;
    ActionButton* undo_;
    ActionButton* pass_;
    ActionButton* judge_;
    QPushButton* resign_;
    ActionButton* review_;
    QWidget* confirmRow_;
    ToggleSwitch* confirm_;
};

// The three cards of the wide layout's left column, scrollable.
class LeftColumn : public QScrollArea {
    Q_OBJECT
public:
    explicit LeftColumn(GamePage& page, QWidget* parent = nullptr);
    void refresh();
    OpponentCard* opponentCard() const { return opponent_; }

private:
    CoalescedRefresh* refresh_;
    StatusCard* status_;
    GameControlCard* control_;
    OpponentCard* opponent_;
};

// The seven buttons of the rail and of the portrait action bar.
struct RailButtons {
    RailButton* newGame;
    RailButton* undo;
    RailButton* pass;
    RailButton* judge;
    RailButton* resign;
    RailButton* review;
    RailButton* settings;
};

class LeftRail : public QScrollArea {
    Q_OBJECT
public:
    explicit LeftRail(GamePage& page, QWidget* parent = nullptr);
    // The unfold button shows only when the user folded the column.
    void setShowUnfold(bool show);
    void refresh();

private:
    GamePage& page_;
    CoalescedRefresh* refresh_;
    QToolButton* unfold_;
    TurnMark* mark_;
    QLabel* caption_;
    RailButtons buttons_;
};

class PortraitStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit PortraitStatusBar(GamePage& page, QWidget* parent = nullptr);
    void refresh();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    GamePage& page_;
    CoalescedRefresh* refresh_;
    TurnMark* mark_;
    QLabel* headline_;
    QLabel* lead_;
};

class PortraitActionBar : public QWidget {
    Q_OBJECT
public:
    explicit PortraitActionBar(GamePage& page, QWidget* parent = nullptr);
    void refresh();
    StateBarStrip* stateBars() const { return strip_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GamePage& page_;
    CoalescedRefresh* refresh_;
    StateBarStrip* strip_;
    QWidget* seven_;
    QWidget* five_;
    RailButtons buttons_;
    RailButton* setupUndo_;
    RailButton* restart_;
    RailButton* next_;
    RailButton* setupReview_;
    RailButton* setupSettings_;
};

// "确认认输？": "再想想" closes it; "认输" closes it and resigns.
class ResignDialog : public AppDialog {
    Q_OBJECT
public:
    explicit ResignDialog(QWidget* host);
};
QCoro::Task<void> confirmResign(GameController& controller, QWidget* context);

}  // namespace kavarin
