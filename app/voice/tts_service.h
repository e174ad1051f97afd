#pragma once
// Reading texts aloud. Two voice sources: a cloud voice, for which the backend
// synthesises each piece of text into an MP3 clip that the host plays, and the system's
// local voice, which the host speaks itself (channel "kavarin/sound": "speak", "sayText",
// "stopSpeak"). Also the user's speech preferences ("tts_voice", "tts_auto", "tts_source"
// in the data folder) and the speaking flag that the coach panel, the review panel and the
// game screen watch.
//
// Readings: a speak() or a SpeechQueue (startQueue) owns the generation it started with.
// speak, startQueue and stop each raise the generation, so at most one reading is current;
// a reading that is no longer current ends at its next step and never touches `speaking`
// again, and whatever it waits for (its clip, its utterance) is let go at once.
//
// The game screen owns one instance (init when it opens, stop when it closes or a new game
// starts, resetUserPrefs when another user signs in). UI thread only; readings that are
// still running when the service goes end at their next step without touching it.

#include "engine/completion.h"
#include "platform/method_channel.h"
#include "backend/backend_client.h"
#include "common/observable_value.h"
#include "voice/speech_queue.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kavarin {

enum class VoiceSource { ai, local };

// "VoiceSource.ai" or "VoiceSource.local".
QString toString(VoiceSource source);

// One cloud voice the user may choose.
struct VoiceOption {
    QString id;
    QString label;
};

// The three cloud voices, the built-in default first.
const std::vector<VoiceOption>& voiceOptions();

struct TtsTimings {
    // The synthesis request: 15 s to connect, and at most 60 s for the whole reply
    // (30 s of silence while its body comes).
    BackendTimeouts synthesis = BackendTimeouts::speech();
    // Added to a clip's length before the next piece may play.
    milliseconds clipMargin{250};
    // The length assumed for a clip whose length the host could not read.
    milliseconds unknownClipLength{1500};
};

class TtsService : public QObject, private SpeechQueueHost {
    Q_OBJECT
public:
    explicit TtsService(platform::MethodMessenger* messenger = platform::appMessenger(), TtsTimings timings = {},
                        QObject* parent = nullptr);
    ~TtsService() override;

    // The built-in default voice, "zh_female_cancan_uranus_bigtts".
    static QString builtInSpeaker();

    // Loads the configuration, then reads the three preference files; a missing or
    // unreadable file changes nothing. Synchronous, so nothing can read the preferences
    // before they are in.
    void init();

    // Reads a finished text aloud: with the cloud voice in pieces (splitForSpeech), each
    // synthesised while the one before plays; with the local voice whole. Completes when
    // the reading has ended, was stopped or was superseded. A blank text does nothing at
    // all. A failed synthesis ends the reading quietly; a failed playback call (the host
    // answered "speak" with an error) throws MethodChannelException.
    QCoro::Task<void> speak(QString text);
    // Ends every reading and the voice preview at once (`speaking` false, the clip's wait
    // woken, their syntheses aborted), then asks the host to fall silent; completes when it
    // has answered, failures ignored.
    QCoro::Task<void> stop();
    // A new reading fed while an answer streams in; see SpeechQueue.
    std::shared_ptr<SpeechQueue> startQueue();

    // The chosen voice; else the configured default ("volc_tts_speaker"); else the built-in.
    QString currentSpeaker() const;
    VoiceSource effectiveSource() const { return source_; }
    // The chosen cloud voice; none: the configured default.
    const std::optional<QString>& speaker() const { return speaker_; }
    // Coach answers and explanations are read aloud without being asked.
    bool autoSpeak() const { return autoSpeak_; }
    // The automatic-reading choice has been made (by the user, or settled by the program).
    bool autoSpeakDecided() const { return autoSpeakDecided_; }
    // True while something is being read aloud.
    const ObservableValue<bool>& speaking() const { return speaking_; }

    // Sets the source, stops every reading, then stores it; a failed write is only logged.
    QCoro::Task<void> setSource(VoiceSource source);
    // Sets the choice (and marks it decided), stops every reading when switched off, then
    // stores it; a failed write is only logged.
    QCoro::Task<void> setAutoSpeak(bool value);
    // Sets the voice and stores it (a failed write is ignored). A reading in progress goes
    // on; its later pieces use the new voice.
    void setSpeaker(QString voiceId);
    // Plays a greeting in this voice. Leaves readings and `speaking` alone; every failure
    // (TtsException, AuthRequiredException, MethodChannelException, ...) reaches the caller.
    // `abort` (may be null) is the caller's way to end its synthesis (the dialog that
    // waits for it is left); a greeting already playing plays to its end.
    QCoro::Task<void> previewSpeaker(QString voiceId, std::shared_ptr<BackendAbort> abort = nullptr);
    // Back to the defaults for another user (the built-in voice, even over a configured
    // default, until the next start), deletes the three files, then stops every reading.
    QCoro::Task<void> resetUserPrefs();

    // The pieces a text is read in: cut after one of "。！？；!?;" or a line feed once the
    // piece holds at least 8 UTF-16 units; a rest shorter than that joins the last piece.
    static std::vector<QString> splitForSpeech(const QString& text);
    // How long to wait after "speak" answered with `reply` (the clip's length in seconds).
    static milliseconds clipWait(const QVariant& reply, const TtsTimings& timings);

private:
    struct CachedClip {
        QString path;
        QByteArray digest;  // of what was written
    };
    // The wait of the clip now playing.
    struct Playback {
        detail::Completion<bool> done;
        bool ofReading = false;  // false: the voice preview
    };

    // Raises the generation and lets go of every wait of the readings it supersedes.
    std::uint64_t supersede();
    // Also what a SpeechQueue asks for (SpeechQueueHost), with playPath and localSpeak.
    bool isCurrent(std::uint64_t generation) const override { return generation == generation_; }
    void setSpeaking(bool value) override { speaking_.set(value); }
    bool speaksLocally() const override { return effectiveSource() == VoiceSource::local; }
    QCoro::Task<QString> synthesizePiece(QString text) override
    {
        return synthToFile(std::move(text), currentSpeaker(), readingRequests_);
    }
    void endPlayback();

    // The clip's path: from the cache while its file still holds what was written, else
    // synthesised (ended by `abort`) and written to the private temporary folder.
    QCoro::Task<QString> synthToFile(QString text, QString voiceId, std::shared_ptr<BackendAbort> abort);
    // Plays a clip and waits for its end (its length + the margin), or until it is
    // replaced, stopped, or (for a reading of that generation) superseded.
    QCoro::Task<void> playPath(QString path, std::optional<std::uint64_t> generation) override;
    // Speaks with the local voice until the utterance ends or the reading of that
    // generation is superseded. Channel failures are swallowed.
    QCoro::Task<void> localSpeak(QString text, std::uint64_t generation) override;

    platform::MethodChannel channel_;
    TtsTimings timings_;
    QHash<QString, CachedClip> cache_;  // by voice id + "::" + text; never pruned
    std::optional<QString> speaker_;
    bool autoSpeak_ = true;
    bool autoSpeakDecided_ = false;
    VoiceSource source_ = VoiceSource::ai;
    std::uint64_t generation_ = 0;
    // The syntheses of the current reading, aborted when it is superseded; those of the
    // voice preview, aborted by stop().
    std::shared_ptr<BackendAbort> readingRequests_ = std::make_shared<BackendAbort>();
    std::shared_ptr<BackendAbort> previewRequests_ = std::make_shared<BackendAbort>();
    ObservableValue<bool> speaking_{false};
    std::optional<Playback> playback_;
    QTimer playTimer_;
    // Raised by every playback and by stop: a playback whose "speak" answer comes after a
    // newer one (or a stop) does not wait at all.
    std::uint64_t playSerial_ = 0;
    // The wait of the local utterance now speaking.
    std::optional<detail::Completion<bool>> utterance_;
};

}  // namespace kavarin
