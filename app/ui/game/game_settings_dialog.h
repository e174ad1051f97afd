#pragma once
// The settings of the game in progress, for layouts without the left column: the opponent
// card, the move-confirmation switch (against the AI outside study mode) and the stone-label
// selector. It follows the controller while open; no choice closes it. The page closes it
// once the left column, which shows the same card, is on screen.

#include "ui/widgets/app_dialog.h"

class QScrollArea;

namespace kavarin {

class ToggleSwitch;

class CoalescedRefresh;
class GameController;
class OpponentCard;

class GameSettingsDialog : public AppDialog {
    Q_OBJECT
public:
    GameSettingsDialog(GameController& controller, QWidget* host);
    void refresh();

private:
    GameController& c_;
    CoalescedRefresh* refresh_;
    QWidget* confirmCard_;
    ToggleSwitch* confirm_;
};

// Opens the dialog and returns at once; `open` is set to it while it is open.
void showGameSettings(GameController& controller, QWidget* context, QPointer<GameSettingsDialog>& open);

// Closes the open dialog after this turn of the event loop: the left column shows the same
// settings. Several calls in one turn close it once.
void dismissSettingsIfRedundant(QPointer<GameSettingsDialog>& open);

}  // namespace kavarin
