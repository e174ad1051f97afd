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
