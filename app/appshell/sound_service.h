#pragma once
// Stone sounds and background music, played by the host program from copies of the
// app's sound assets in the user's private temporary folder ("kavarin/sound").
// Nothing is stored: every start has music off, track 0 and random stone sounds.

#include "platform/method_channel.h"

#include <QCoroTask>
#include <QRandomGenerator>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kavarin {

struct BgmTrack {
    QString asset;
    QString title;
};

// The four tracks, in the order the sound settings offer them.
const std::vector<BgmTrack>& bgmTracks();

// Every operation completes normally; failures go to the debug log.
class SoundService {
public:
    explicit SoundService(platform::MethodMessenger* messenger = platform::appMessenger());

    // Copies the five stone sounds and becomes ready.
    QCoro::Task<> init();
    // One stone sound: the chosen one, or a random one when none is chosen.
    QCoro::Task<> playStone();
    // The stone sound of this index (the settings preview it).
    QCoro::Task<> playStoneAt(int index);
    // Chooses a track and plays it, ready or not.
    QCoro::Task<> selectTrack(int index);
    QCoro::Task<> startBgm();
    QCoro::Task<> stopBgm();
    // Stops the music when the game screen closes; bgmOn stays as it is.
    QCoro::Task<> dispose();

    std::vector<QString> stonePaths;
    std::optional<int> stoneChoice;
    std::map<int, QString> trackFiles;
    bool bgmOn = false;
    bool ready = false;
    int trackIndex = 0;

private:
    QCoro::Task<> playCurrent();
    std::optional<QString> ensureTrackFile(int index);
    // Copies an asset into the private temporary folder; throws on failure.
    static QString materialize(const QString& asset, const QString& fileName);

    platform::MethodChannel channel_;
    QRandomGenerator random_;
};

}  // namespace kavarin
