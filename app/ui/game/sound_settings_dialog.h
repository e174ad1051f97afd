#pragma once
// "音效设置": every sound and voice choice in one dialog, over the game screen's sound and
// speech services. It keeps no settings of its own: each control shows a value of one of
// the two services and each change calls that service; it refreshes after its own actions
// only.

#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QToolButton;
class QAbstractButton;

namespace kavarin {

class SoundService;
class TtsService;
class SourceTile;

class SoundSettingsDialog : public AppDialog {
    Q_OBJECT
public:
    // The services belong to the game screen and outlive the dialog.
    SoundSettingsDialog(SoundService& sound, TtsService& tts, QWidget* host = nullptr);

    // The cloud voice whose preview is running, none when no preview runs.
    const std::optional<QString>& previewing() const { return previewing_; }

private:
    void refresh();
    QCoro::Task<void> setMusic(bool on);
    QCoro::Task<void> selectTrack(int index);
    QCoro::Task<void> chooseStone(std::optional<int> choice);
    QCoro::Task<void> setAutoSpeak(bool on);
    QCoro::Task<void> setSource(int source);
    QCoro::Task<void> chooseVoice(QString voiceId);
    QCoro::Task<void> preview(QString voiceId);

    SoundService& sound_;
    TtsService& tts_;
    std::optional<QString> previewing_;

    QAbstractButton* music_ = nullptr;
    QComboBox* track_ = nullptr;
    QComboBox* stone_ = nullptr;
    QAbstractButton* autoSpeak_ = nullptr;
    SourceTile* aiTile_ = nullptr;
    SourceTile* localTile_ = nullptr;
    QComboBox* voice_ = nullptr;
    QToolButton* voicePlay_ = nullptr;
    QWidget* voiceSpinner_ = nullptr;
};

// Opens the dialog over `context`'s window and completes when it has closed.
QCoro::Task<void> showSoundSettingsDialog(QWidget* context, SoundService& sound, TtsService& tts);

}  // namespace kavarin
