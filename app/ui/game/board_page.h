#pragma once
// The home screen until the whole game screen stands: the board column with its bars and
// the info line, a row of the controller's main operations (new game, set-up, move
// confirmation, hints, variation, review and its steps, stone labels) and one status line
// for the engine, over one game controller. The page owns the controller and disposes it
// (and its engine) when it goes; refusals show as error toasts.

#include "engine/engine_bootstrap.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace kavarin {

class ActionButton;
class BoardColumn;
class BoardInfoLine;
class CoalescedRefresh;
class GameController;
class ReviewSession;

class BoardPage : public QWidget {
    Q_OBJECT
public:
    explicit BoardPage(QWidget* parent = nullptr, EngineFactory engineFactory = createBundledEngine);
    ~BoardPage() override;

    GameController& controller() const { return *controller_; }
    ReviewSession& reviewSession() const { return *review_; }
    BoardColumn* boardColumn() const { return column_; }
    BoardInfoLine* infoLine() const { return info_; }
    QString status() const;

private:
    void refresh();
    ActionButton* addAction(const QString& label, const char* name, std::function<void()> action);

    std::unique_ptr<GameController> controller_;
    ReviewSession* review_;
    CoalescedRefresh* refresh_;
    BoardColumn* column_;
    BoardInfoLine* info_;
    QLabel* status_;
    QWidget* actions_;
    ActionButton* newGame_ = nullptr;
    ActionButton* setup_ = nullptr;
    ActionButton* confirm_ = nullptr;
    ActionButton* hint_ = nullptr;
    ActionButton* variation_ = nullptr;
    ActionButton* reviewButton_ = nullptr;
    ActionButton* reviewPrev_ = nullptr;
    ActionButton* reviewNext_ = nullptr;
    ActionButton* reviewLine_ = nullptr;
    ActionButton* reviewTrial_ = nullptr;
    std::optional<QString> lastToast_;
    bool wasReviewing_ = false;
};

}  // namespace kavarin
