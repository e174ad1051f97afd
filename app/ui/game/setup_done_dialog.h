#pragma once
// Finishing a set-up: on an empty board only a toast; otherwise the question who moves
// first, then the set-up committed with the chosen colour and a toast naming the stones
// without liberties that were taken off. Both the set-up bar's done key and the study
// panel's done button run finishSetup.

#include "core/go_board.h"
#include "ui/widgets/app_dialog.h"

#include <QCoroTask>

#include <optional>

namespace kavarin {

class GameController;
enum class GameMode;

// "摆好了，谁先走？": finishes with black or white for the human; "再摆一会儿", a tap
// beside the card and Escape answer nothing.
class SetupDoneDialog : public AppDialog {
    Q_OBJECT
public:
    SetupDoneDialog(GameMode mode, QWidget* host);
};

// `anchor` is the widget that asked (the dialog opens over its window); nothing is shown
// once it is gone.
QCoro::Task<void> finishSetup(GameController& controller, QWidget* anchor);

}  // namespace kavarin
