#pragma once
// Finishing a set-up: on an empty board only a toast; otherwise the question who moves
// first, then the set-up committed with the chosen colour and a toast naming the stones
// without liberties that were taken off. Both the set-up bar's done key and the study
// panel's done button run finishSetup.

#include "core/go_board.h"

#include <QCoroTask>
#include <QDialog>

#include <optional>

namespace kavarin {

class GameController;
enum class GameMode;

// "摆好了，谁先走？": black or white for the human; "再摆一会儿" or dismissing answers none.
class SetupDoneDialog : public QDialog {
    Q_OBJECT
public:
    SetupDoneDialog(GameMode mode, QWidget* parent);
    std::optional<Stone> answer() const { return answer_; }

private:
    std::optional<Stone> answer_;
};

// `anchor` is the widget that asked (the dialog opens over its window); nothing is shown
// once it is gone.
QCoro::Task<void> finishSetup(GameController& controller, QWidget* anchor);

}  // namespace kavarin
