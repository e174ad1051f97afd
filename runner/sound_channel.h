#pragma once
// "kavarin/sound": stone sounds, looping music, speech clips and the local voice. The
// dispatch and the rules of the local voice's one pending "sayText" live here; the
// players and the voice are seams that each platform fills (Qt Multimedia and Qt
// TextToSpeech on Linux, WinMM, MCI and SAPI on Windows). No call is ever answered
// with an error: failures show as silence or a zero length.

#include "channel_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kavarin::host {

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Readies the players ahead of their first use where making them takes a while; the
    // host calls it once its first frame is shown.
    virtual void prepare() {}
    // A short sound from a file, asynchronously, with no default sound when the file
    // cannot be played; a short sound still playing is cut off.
    virtual void playShort(const std::string& path) = 0;
    virtual void stopShort() = 0;
    // Looping music, replacing any music playing; nothing plays when the file cannot be opened.
    virtual void startLoop(const std::string& path) = 0;
    virtual void stopLoop() = 0;
    // A speech clip, replacing the one playing. `length` is called exactly once, on the
    // main thread, with the clip's length in seconds (0 when it cannot be read; also
    // when a newer clip replaces this one before its length is known).
    virtual void startClip(const std::string& path, std::function<void(double seconds)> length) = 0;
    virtual void stopClip() = 0;
};

// One speech clip on a player that loads it in the background. Its length is answered
// exactly once: when the clip has loaded, or as unknown (0) when loading takes longer than
// the player allows; a clip whose length was answered as unknown still plays once it has
// loaded. A stop or a newer clip answers an unanswered length with 0 and keeps the clip
// from playing.
class PendingClip {
public:
    void start(std::function<void(double seconds)> length);
    // Loading takes too long: the length as known now (0 or less: unknown) is the answer.
    void tooSlow(double knownSeconds);
    // The clip has loaded: answers the length if it is still due. True when the clip is to
    // play now (it is the current clip and was not stopped).
    bool loaded(double seconds);
    // The clip cannot be read: 0, and nothing plays.
    void failed();
    void stop();
    bool lengthDue() const { return static_cast<bool>(length_); }

private:
    void answer(double seconds);

    std::function<void(double)> length_;
    bool playWhenLoaded_ = false;
};

class LocalVoice {
public:
    virtual ~LocalVoice() = default;
    // Drops anything earlier and speaks the text as plain text (never as markup) at a
    // rate of -10..10.
    virtual void say(const std::string& text, int rate) = 0;
    // Drops what is queued and being spoken.
    virtual void purge() = 0;
    // Calls `idle` once, on the main thread and never from inside this call, when the
    // voice has nothing more to speak.
    virtual void whenIdle(std::function<void()> idle) = 0;
};

// Makes the voice; null when there is none. Called at most once per channel.
using VoiceFactory = std::function<std::unique_ptr<LocalVoice>()>;

// trunc((rate - 0.5) * 20) within -10..10; a rate that is not a number counts as 0.5.
int voiceRate(double rate);

class SoundChannel : public ChannelHandler {
public:
    SoundChannel(std::unique_ptr<SoundOutput> output, VoiceFactory makeVoice);
    ~SoundChannel() override;

    void handleCall(std::string_view method, const Args& args, std::unique_ptr<Reply> reply) override;

    // Readies the players (see SoundOutput::prepare).
    void prepare() { output_->prepare(); }

    // The window's teardown: closes the music and the clip, stops the short sound,
    // purges the voice (never creating it) and answers a pending "sayText".
    void shutdown();

private:
    LocalVoice* voice(bool mayCreate);
    void sayText(const Args& args, std::unique_ptr<Reply> reply);
    void utteranceEnded(std::uint64_t serial);

    std::unique_ptr<SoundOutput> output_;
    VoiceFactory makeVoice_;
    std::unique_ptr<LocalVoice> voice_;
    bool voiceTried_ = false;
    // The "sayText" call whose utterance is still going on, and that utterance's serial:
    // the end notice of a replaced utterance must not answer a newer call.
    std::unique_ptr<Reply> pendingSayText_;
    std::uint64_t pendingSerial_ = 0;
    std::uint64_t lastSerial_ = 0;
    std::shared_ptr<SoundChannel*> self_;  // lets late voice notices see that the channel died
};

}  // namespace kavarin::host
