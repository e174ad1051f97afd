#pragma once
// The media module's parts: the microphone through QAudioSource, the sound players through
// QSoundEffect and QMediaPlayer, and the plugin that gives both.

#include "platform/media_module.h"

#include <memory>

namespace kavarin::media {

std::unique_ptr<platform::Microphone> makeMicrophone();
std::unique_ptr<platform::MediaPlayers> makePlayers();

class QtMediaModule : public QObject, public platform::MediaModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KAVARIN_MEDIA_MODULE_IID)
    Q_INTERFACES(kavarin::platform::MediaModule)
public:
    std::unique_ptr<platform::Microphone> createMicrophone() override { return makeMicrophone(); }
    std::unique_ptr<platform::MediaPlayers> createPlayers() override { return makePlayers(); }
};

}  // namespace kavarin::media
