// "sayText" through the real Win32 voice: its waiter threads, the completion event they
// wait on and the notices they post to the main thread, with a stand-in for SAPI.
#include "check.h"
#include "support.h"

#include "local_voice_win.h"
#include "sound_output_win.h"
#include "win32_utils_win.h"

#include <cmath>
#include <deque>
#include <vector>

using namespace kavarin;
using namespace kavarin::host;
using kavarin::wintest::Answer;
using kavarin::wintest::pumpUntil;
using kavarin::wintest::replyTo;

namespace {

// What the stand-in voice saw, and the switches the tests turn.
struct VoiceState {
    std::vector<std::string> log;
    // One manual-reset completion event per utterance, the current one last: the late end
    // signal of an older utterance can then be told from the end of the current one.
    std::vector<HANDLE> events;
    bool speaking = false;
    int busyAsked = 0;
    // The voice leaves the event signalled straight after an asynchronous Speak.
    bool eventResetLate = false;
    // The voice says it is quiet even while it speaks.
    bool claimsQuiet = false;
    bool noEvent = false;

    ~VoiceState()
    {
        for (HANDLE event : events)
            CloseHandle(event);
    }
    void newEvent(bool signalled) { events.push_back(CreateEventW(nullptr, TRUE, signalled, nullptr)); }
    // The current utterance comes to its end.
    void end()
    {
        speaking = false;
        SetEvent(events.back());
    }
};

class FakeEngine : public win32::SpeechEngine {
public:
    explicit FakeEngine(VoiceState& state) : state_(state) { state_.newEvent(true); }
    void setRate(int rate) override { state_.log.push_back("rate " + std::to_string(rate)); }
    void purge() override
    {
        state_.log.push_back("purge");
        state_.end();
    }
    void speak(const std::wstring& text) override
    {
        state_.log.push_back("speak " + win32::wideToUtf8(text.c_str()));
        state_.speaking = true;
        state_.newEvent(state_.eventResetLate);
    }
    HANDLE completionEvent() override { return state_.noEvent ? nullptr : state_.events.back(); }
    bool busy() override
    {
        ++state_.busyAsked;
        return state_.speaking && !state_.claimsQuiet;
    }

private:
    VoiceState& state_;
};

// The sound channel with the Win32 voice over the stand-in; the players send their MCI
// commands nowhere.
struct VoiceChannel {
    VoiceState state;
    int voicesMade = 0;
    std::deque<Answer> answers;
    SoundChannel channel{win32::makeSoundOutput([](const std::wstring&, wchar_t*, UINT) -> MCIERROR { return MCIERR_INVALID_DEVICE_NAME; }),
                         [this]() -> std::unique_ptr<LocalVoice> {
                             ++voicesMade;
                             return win32::makeWaitedVoice(std::make_unique<FakeEngine>(state), 5);
                         }};

    Answer& call(const std::string& method, Args args = {})
    {
        answers.emplace_back();
        channel.handleCall(method, args, replyTo(answers.back()));
        return answers.back();
    }
    Answer& say(const std::string& text, Args args = {})
    {
        args.emplace("text", text);
        return call("sayText", std::move(args));
    }
    bool noticesSeen(int count)
    {
        return pumpUntil([&] { return state.busyAsked >= count; });
    }
};

}  // namespace

TEST_CASE(SayTextIsAnsweredOnlyForItsOwnUtterance)
{
    for (const bool claimsQuiet : {false, true}) {
        check::Context context(claimsQuiet ? "a voice that says it is quiet while it speaks" : "a voice that tells the truth");
        VoiceChannel v;
        v.state.claimsQuiet = claimsQuiet;
        Answer& first = v.say("第一句", {{"rate", 0.8}});
        Answer& second = v.say("第二句");
        CHECK(first.none());
        CHECK_EQ(second.count, 0);
        // The purge for the second utterance signalled the first one's event: its waiter's
        // notice arrives while the second is being spoken, and must not answer it.
        REQUIRE(v.noticesSeen(1));
        CHECK_EQ(second.count, 0);
        v.state.end();
        CHECK(pumpUntil([&] { return second.count > 0; }));
        CHECK(second.none());
        // The first waiter looked again when the voice was busy, and ends now as well.
        CHECK(v.noticesSeen(claimsQuiet ? 2 : 3));
        CHECK_EQ(first.count, 1);
        CHECK_EQ(second.count, 1);
        CHECK(v.state.log == (std::vector<std::string>{"rate 6", "purge", "speak 第一句", "rate 0", "purge", "speak 第二句"}));
        CHECK_EQ(v.voicesMade, 1);
    }
}

TEST_CASE(StopSpeakAnswersAtOnceAndThePendingCallWhenTheVoiceIsQuiet)
{
    VoiceChannel v;
    CHECK(v.call("stopSpeak").none());
    v.channel.shutdown();
    CHECK_EQ(v.voicesMade, 0);  // neither makes the voice
    Answer& say = v.say("讲解");
    CHECK(v.call("stopSpeak").none());
    // Answered by the waiter, which the purge woke, not by stopSpeak itself.
    CHECK_EQ(say.count, 0);
    CHECK(pumpUntil([&] { return say.count > 0; }));
    CHECK(say.none());
    CHECK_EQ(v.state.log.back(), std::string("purge"));
}

TEST_CASE(ACompletionEventSignalledTooEarlyIsCheckedAgainstTheVoice)
{
    VoiceChannel v;
    v.state.eventResetLate = true;
    Answer& say = v.say("还在说");
    // The waiter wakes at once, finds the voice busy and looks again, and again.
    REQUIRE(v.noticesSeen(3));
    CHECK_EQ(say.count, 0);
    v.state.speaking = false;  // the event stays signalled; the next look sees the voice done
    CHECK(pumpUntil([&] { return say.count > 0; }));
    CHECK(say.none());
}

TEST_CASE(ShutdownAnswersThePendingCallOnce)
{
    VoiceChannel v;
    Answer& say = v.say("再见");
    v.channel.shutdown();
    CHECK(say.none());
    CHECK_EQ(v.state.log.back(), std::string("purge"));
    // The waiter's notice still comes, and answers nothing more.
    CHECK(v.noticesSeen(1));
    CHECK_EQ(say.count, 1);
}

TEST_CASE(SpeakingRateFollowsTheSapiScale)
{
    struct Row {
        const char* what;
        Args args;
        int rate;
    };
    const Row rows[] = {
        {"0.8", {{"rate", 0.8}}, 6},
        {"0.52", {{"rate", 0.52}}, 0},
        {"0.44", {{"rate", 0.44}}, -1},
        {"2.0", {{"rate", 2.0}}, 10},
        {"0.0", {{"rate", 0.0}}, -10},
        {"-3.0", {{"rate", -3.0}}, -10},
        {"not a number", {{"rate", std::nan("")}}, 0},
        {"absent", {}, 0},
        {"int32 1", {{"rate", std::int32_t(1)}}, 10},
        {"int64 0", {{"rate", std::int64_t(0)}}, -10},
        {"text \"0.8\"", {{"rate", std::string("0.8")}}, 0},
        {"bool", {{"rate", true}}, 0},
    };
    VoiceChannel v;
    for (const Row& row : rows) {
        check::Context context(std::string("rate ") + row.what);
        v.say("速度", row.args);
        REQUIRE(v.state.log.size() >= 3);
        CHECK_EQ(v.state.log[v.state.log.size() - 3], "rate " + std::to_string(row.rate));
    }
    v.state.end();
    CHECK(pumpUntil([&] { return v.answers.back().count > 0; }));
    for (const Answer& answer : v.answers)
        CHECK(answer.none());
}

TEST_CASE(EmptyTextsAndAMissingVoiceAreAnsweredAtOnce)
{
    {
        VoiceChannel v;
        Answer& speaking = v.say("还在说");
        Answer& empty = v.say("");
        CHECK(speaking.none());
        CHECK(empty.none());
        CHECK_EQ(v.state.log.back(), std::string("purge"));  // nothing goes on speaking after its call was answered
        CHECK(v.noticesSeen(1));                              // the first waiter ends as well
    }
    {
        check::Context context("a voice without a completion event");
        VoiceChannel v;
        v.state.noEvent = true;
        for (int i = 0; i < 3; ++i)
            CHECK(v.say("没有声音").none());
        CHECK_EQ(v.voicesMade, 1);
        CHECK(v.state.log.empty());
    }
}
