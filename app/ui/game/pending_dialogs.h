#pragma once
// The dialogs the header opens, in one place: each entry hands over to the dialog's own
// `show…` function.

#include <QCoroTask>

class QWidget;

namespace kavarin {
class SoundService;
class TtsService;
}

namespace kavarin::pending {

QCoro::Task<void> showNoticeCenterDialog(QWidget* context);                                    // notice centre
QCoro::Task<void> showFeedbackDialog(QWidget* context);                                        // feedback editor
QCoro::Task<bool> showProfileDialog(QWidget* context);                                         // profile
QCoro::Task<void> showGrowthReportDialog(QWidget* context);                                    // growth report
QCoro::Task<void> showAboutKavarin(QWidget* context);                                          // about
QCoro::Task<void> showSoundSettingsDialog(QWidget* context, SoundService& sound, TtsService& tts);  // sound and voice

}  // namespace kavarin::pending

// The game flows the screen's buttons start, until the game flows land: judging and review
// run the controller's operations without their dialogs; history, open and save only log.
namespace kavarin {
class GamePage;
}
namespace kavarin::pending {
QCoro::Task<void> runJudge(GamePage& page);
QCoro::Task<void> runReview(GamePage& page);
QCoro::Task<void> openHistory(GamePage& page);
QCoro::Task<void> openGame(GamePage& page);
QCoro::Task<void> saveGame(GamePage& page);
}  // namespace kavarin::pending
