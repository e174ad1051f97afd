/*
 * Turns named method calls into player and voice actions and decides when their replies are
 * answered. Plain playback calls are answered once the output has been told, while "speak" waits
 * for the clip length, which PendingClip holds for outputs that load in the background. "sayText"
 * parks its reply under a fresh serial until the voice's idle notice with that serial reaches
 * utteranceEnded. A newer "sayText", shutdown() or the destructor answers the parked reply
 * earlier.
 */
#include "sound_channel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kavarin::host {

int voiceRate(double rate)
{
    // std::clamp would hand a NaN through, and casting that to int is undefined.
    if (std::isnan(rate))
        rate = 0.5;
    const double steps = std::clamp((rate - 0.5) * 20.0, -10.0, 10.0);
    // Rounds towards zero: 0.75 gives 5, 0.47 gives -0.6 and so 0, and 1.2 gives 14, already
    // clamped to 10.
    return static_cast<int>(std::trunc(steps));
}

void PendingClip::start(std::function<void(double)> length)
{
    // An earlier clip's length must be answered before its callback is overwritten.
    stop();
    length_ = std::move(length);
    playWhenLoaded_ = true;
}

void PendingClip::tooSlow(double knownSeconds)
{
    // playWhenLoaded_ stays set, so a later loaded() still returns true.
    answer(knownSeconds);
}

bool PendingClip::loaded(double seconds)
{
    answer(seconds);
    return std::exchange(playWhenLoaded_, false);
}

void PendingClip::failed()
{
    stop();
}

void PendingClip::stop()
{
    answer(0);
    playWhenLoaded_ = false;
}

void PendingClip::answer(double seconds)
{
    // The callback leaves the member before it runs, so re-entry cannot call it twice. Negative
    // and NaN lengths become 0.
    if (auto length = std::exchange(length_, nullptr))
        length(seconds > 0 ? seconds : 0.0);
}

SoundChannel::SoundChannel(std::unique_ptr<SoundOutput> output, VoiceFactory makeVoice)
    : output_(std::move(output)), makeVoice_(std::move(makeVoice)), self_(std::make_shared<SoundChannel*>(this))
{
}

SoundChannel::~SoundChannel()
{
    *self_ = nullptr;
    // A pending call still gets its one answer.
    if (auto pending = std::move(pendingSayText_))
        pending->success({});
}

LocalVoice* SoundChannel::voice(bool mayCreate)
{
    if (!voice_ && mayCreate && !voiceTried_) {
        voiceTried_ = true;
        if (makeVoice_)
            voice_ = makeVoice_();
    }
    return voice_.get();
}

void SoundChannel::handleCall(std::string_view method, const Args& args, std::unique_ptr<Reply> reply)
{
    if (method == "playStone") {
        output_->playShort(stringArgument(args, "path"));
        reply->success({});
    } else if (method == "startBgm") {
        output_->startLoop(stringArgument(args, "path"));
        reply->success({});
    } else if (method == "stopBgm") {
        output_->stopLoop();
        reply->success({});
    } else if (method == "speak") {
        // std::function needs a copyable callable, so the reply moves into shared ownership.
        std::shared_ptr<Reply> shared(std::move(reply));
        output_->startClip(stringArgument(args, "path"), [shared](double seconds) { shared->success(seconds); });
    } else if (method == "sayText") {
        sayText(args, std::move(reply));
    } else if (method == "stopSpeak") {
        output_->stopClip();
        if (LocalVoice* v = voice(false))
            v->purge();
        reply->success({});
    } else {
        reply->notImplemented();
    }
}

void SoundChannel::sayText(const Args& args, std::unique_ptr<Reply> reply)
{
    // The older utterance is being replaced; its call is answered below, once this
    // call's state is in place (the answer may bring the next call in at once).
    std::unique_ptr<Reply> replaced = std::move(pendingSayText_);
    const double rate = doubleArgument(args, "rate", 0.5);
    const std::string text = stringArgument(args, "text");
    LocalVoice* v = voice(true);
    if (v) {
        if (!text.empty())
            v->say(text, voiceRate(rate));
        else
            v->purge();  // an empty text leaves nothing speaking, the replaced utterance included
    }
    const std::uint64_t serial = ++lastSerial_;
    pendingSayText_ = std::move(reply);
    pendingSerial_ = serial;
    if (replaced)
        replaced->success({});
    // No idle notice is requested in these cases, so the call ends here. If answering the replaced
    // call has already brought in a newer one, the serial no longer matches and nothing happens.
    if (!v || text.empty()) {
        utteranceEnded(serial);
        return;
    }
    // The notice may outlive the channel, so it holds only a weak reference and also checks the
    // pointer that the destructor nulls.
    std::weak_ptr<SoundChannel*> self = self_;
    v->whenIdle([self, serial] {
        if (const auto channel = self.lock(); channel && *channel)
            (*channel)->utteranceEnded(serial);
    });
}

void SoundChannel::utteranceEnded(std::uint64_t serial)
{
    // If utterance 1 was replaced by 2, the late notice for 1 finds pendingSerial_ at 2 and stops
    // here.
    if (!pendingSayText_ || pendingSerial_ != serial)
        return;
    auto pending = std::move(pendingSayText_);
    pending->success({});
}

void SoundChannel::shutdown()
{
    output_->stopLoop();
    output_->stopClip();
    output_->stopShort();
    if (LocalVoice* v = voice(false))
        v->purge();
    if (auto pending = std::move(pendingSayText_))
        pending->success({});
}

}  // namespace kavarin::host
