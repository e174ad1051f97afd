#pragma once
// The home screen until the full game screen exists: the board and one status line,
// showing a game controller's game (play against the AI). A tap on the board plays
// through the controller; the page disposes the controller (and its engine) when it goes.

#include "engine/engine_bootstrap.h"
#include "ui/game/board_widget.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace kavarin {

class GameController;

class HomeBoardPage : public QWidget {
    Q_OBJECT
public:
    explicit HomeBoardPage(QWidget* parent = nullptr, EngineFactory engineFactory = createBundledEngine);
    ~HomeBoardPage() override;

    BoardWidget* board() const { return board_; }
    GameController* controller() const { return controller_.get(); }
    void setStatus(const QString& text);
    QString status() const;

    // One line of the controller's state: a refused move, the engine's failure, its
    // restart or start hints, the AI thinking, or the strength and colours.
    static QString statusLine(const GameController& controller);

signals:
    void pointTapped(Point point);

private:
    // The controller notifies inside its operations; the page only schedules a refresh,
    // coalesced to one per event-loop turn.
    void scheduleRefresh();
    void refresh();

    BoardWidget* board_;
    QLabel* status_;
    std::unique_ptr<GameController> controller_;
    bool refreshPending_ = false;
};

}  // namespace kavarin
