/*
 * Drives the sound channel with fake players and a fake voice, so no sound device is needed and
 * each callback runs when the test chooses. A call enters through handleCall with a reply that
 * fills an Answer. The fakes write what they are asked to do into one shared Log and keep the
 * callbacks for a clip's length and for a silent voice instead of running them. A test then runs a
 * kept callback by hand and checks which Answer was filled, and how often. The rate scale, the
 * argument readers and PendingClip are tested without a channel.
 */
#include "sound_channel.h"

#include "support/host_answers.h"

#include <gtest/gtest.h>

#include <cmath>

#include <deque>
#include <optional>
#include <string>
#include <vector>

using namespace kavarin::host;
using kavarin::testing::Answer;
using kavarin::testing::replyTo;

namespace {

// What the test saw of the players and the voice, in order.
struct Log {
    std::vector<std::string> events;
    // Length callbacks in the order the clips were started; a test calls one with seconds to play
    // the part of a player that has read its file.
    std::vector<std::function<void(double)>> clips;
    // One entry for each whenIdle call. The fakes never run or remove them, so a test can deliver
    // an old notice late or the same one twice.
    std::vector<std::function<void()>> idleWaiters;
    int voicesMade = 0;
};

class FakeOutput : public SoundOutput {
public:
    explicit FakeOutput(Log& log) : log_(log) {}
    void playShort(const std::string& path) override { log_.events.push_back("short " + path); }
    void stopShort() override { log_.events.push_back("stopShort"); }
    void startLoop(const std::string& path) override { log_.events.push_back("loop " + path); }
    void stopLoop() override { log_.events.push_back("stopLoop"); }
    void startClip(const std::string& path, std::function<void(double)> length) override
    {
        log_.events.push_back("clip " + path);
        log_.clips.push_back(std::move(length));
    }
    void stopClip() override { log_.events.push_back("stopClip"); }

private:
    Log& log_;
};

class FakeVoice : public LocalVoice {
public:
    explicit FakeVoice(Log& log) : log_(log) {}
    void say(const std::string& text, int rate) override { log_.events.push_back("say " + text + " @" + std::to_string(rate)); }
    void purge() override { log_.events.push_back("purge"); }
    void whenIdle(std::function<void()> idle) override { log_.idleWaiters.push_back(std::move(idle)); }

private:
    Log& log_;
};

class SoundChannelTest : public ::testing::Test {
protected:
    explicit SoundChannelTest(bool withVoice = true)
        : channel(std::make_unique<FakeOutput>(log), [this, withVoice]() -> std::unique_ptr<LocalVoice> {
              // Counted before the result is chosen, so an attempt that gives no voice counts too;
              // NoVoiceTest relies on this.
              ++log.voicesMade;
              return withVoice ? std::make_unique<FakeVoice>(log) : nullptr;
          })
    {
    }

    Answer& call(const std::string& method, Args args = {})
    {
        answers.emplace_back();
        // The answer may still be empty when this returns: a call that waits for a clip or the
        // voice fills it later, through the same reference.
        channel.handleCall(method, args, replyTo(answers.back()));
        return answers.back();
    }

    // The log and the answers stand before the channel, so they are built first and destroyed
    // last: the fakes owned by the channel hold references to the log, and pending replies point
    // at the answers.
    Log log;
    // A deque, because adding at its end leaves references to the older elements valid. Tests hold
    // several Answer references across further calls, which a growing vector would break.
    std::deque<Answer> answers;
    SoundChannel channel;
};

class NoVoiceTest : public SoundChannelTest {
protected:
    NoVoiceTest() : SoundChannelTest(false) {}
};

}  // namespace

TEST(VoiceRate, FollowsTheSapiScale)
{
    // The cases fit (rate - 0.5) * 20, made whole and held to -10..10: 0.8 gives 6, 0.44 gives
    // -1.2 and so -1, 2.0 gives 30 and so 10. A rate that is not a number has to give 0, the
    // middle of the scale.
    const std::pair<double, int> cases[] = {{0.8, 6}, {0.52, 0}, {0.44, -1}, {2.0, 10}, {0.0, -10}, {0.5, 0}, {-7.0, -10}, {std::nan(""), 0}};
    for (auto [rate, expected] : cases)
        EXPECT_EQ(voiceRate(rate), expected) << rate;
}

TEST(ArgumentReaders, TextsAndNumbersOfEveryCodecType)
{
    const Args args = {{"text", std::string("你好")}, {"d", 0.8}, {"i", std::int32_t(1)}, {"l", std::int64_t(2)}, {"s", std::string("0.8")}, {"b", true}};
    EXPECT_EQ(stringArgument(args, "text"), "你好");
    EXPECT_EQ(stringArgument(args, "d"), "");
    EXPECT_EQ(stringArgument(args, "missing"), "");
    EXPECT_EQ(doubleArgument(args, "d", 0.5), 0.8);
    EXPECT_EQ(doubleArgument(args, "i", 0.5), 1.0);
    EXPECT_EQ(doubleArgument(args, "l", 0.5), 2.0);
    // A text that looks like a number is not parsed and a bool does not count as 1: both give the
    // fallback 0.5, as a missing argument does.
    EXPECT_EQ(doubleArgument(args, "s", 0.5), 0.5);
    EXPECT_EQ(doubleArgument(args, "b", 0.5), 0.5);
    EXPECT_EQ(doubleArgument(args, "missing", 0.5), 0.5);
}

TEST_F(SoundChannelTest, PlayersAnswerAtOnceAndClipsWithTheirLength)
{
    EXPECT_TRUE(call("playStone", {{"path", std::string("/t/kavarin_stone1.wav")}}).none());
    EXPECT_TRUE(call("startBgm", {{"path", std::string("/t/bgm.mp3")}}).none());
    EXPECT_TRUE(call("stopBgm").none());
    // A second stop is answered like the first and still reaches the player, hence the two
    // stopLoop events below.
    EXPECT_TRUE(call("stopBgm").none());
    Answer& clip = call("speak", {{"path", std::string("/t/tts_1.mp3")}});
    EXPECT_EQ(clip.count, 0);
    // speak stays unanswered until the player tells the length; the 3.5 seconds given here become
    // the reply's value.
    log.clips.back()(3.5);
    EXPECT_EQ(clip.count, 1);
    EXPECT_EQ(std::get<double>(*clip.value), 3.5);
    Answer& other = call("nope");
    EXPECT_TRUE(other.notImplemented);
    EXPECT_EQ(log.events, (std::vector<std::string>{"short /t/kavarin_stone1.wav", "loop /t/bgm.mp3", "stopLoop", "stopLoop", "clip /t/tts_1.mp3"}));
    // Players and clips need no voice, so the factory must not have run.
    EXPECT_EQ(log.voicesMade, 0);
}

TEST_F(SoundChannelTest, SayTextIsAnsweredWhenItsOwnUtteranceEnds)
{
    Answer& a = call("sayText", {{"text", std::string("第一句")}, {"rate", 0.8}});
    EXPECT_EQ(a.count, 0);
    ASSERT_EQ(log.idleWaiters.size(), 1u);
    Answer& b = call("sayText", {{"text", std::string("第二句")}});
    EXPECT_TRUE(a.none()) << "a replaced utterance is answered as soon as the next arrives";
    EXPECT_EQ(b.count, 0);
    log.idleWaiters[0]();  // the late notice of the first utterance
    EXPECT_EQ(b.count, 0) << "an older notice never answers a newer call";
    log.idleWaiters[1]();
    EXPECT_TRUE(b.none());
    // The same notice delivered twice must not answer twice: the count stays 1.
    log.idleWaiters[1]();
    EXPECT_EQ(b.count, 1);
    // The second call named no rate and is spoken at 0. No purge stands between the two texts, and
    // both went to the one voice that was made.
    EXPECT_EQ(log.events, (std::vector<std::string>{"say 第一句 @6", "say 第二句 @0"}));
    EXPECT_EQ(log.voicesMade, 1);
}

TEST_F(SoundChannelTest, StopSpeakAnswersAtOnceAndThePendingCallWhenTheVoiceIsQuiet)
{
    EXPECT_TRUE(call("stopSpeak").none()) << "stopping before any speech creates no voice";
    EXPECT_EQ(log.voicesMade, 0);
    Answer& say = call("sayText", {{"text", std::string("讲解")}});
    // stopSpeak has its own reply, given at once; the sayText it interrupts is answered only when
    // the voice reports that it is idle.
    EXPECT_TRUE(call("stopSpeak").none());
    EXPECT_EQ(say.count, 0);
    log.idleWaiters.back()();
    EXPECT_TRUE(say.none());
    EXPECT_EQ(log.events.back(), "purge");
    EXPECT_EQ(log.events[log.events.size() - 2], "stopClip");
}

TEST_F(SoundChannelTest, EmptyTextAnswersAtOnceAndSilencesTheOlderUtterance)
{
    Answer& a = call("sayText", {{"text", std::string("还在说")}});
    Answer& empty = call("sayText", {{"text", std::string()}});
    // No idle notice has been run here: the empty text itself ends the older call, and has nothing
    // to wait for either.
    EXPECT_TRUE(a.none());
    EXPECT_TRUE(empty.none());
    EXPECT_EQ(log.events.back(), "purge");
    // A missing text reads as an empty one and takes the same path.
    Answer& missing = call("sayText");
    EXPECT_TRUE(missing.none());
}

TEST_F(SoundChannelTest, ShutdownStopsEverythingAndAnswersThePendingCallOnce)
{
    Answer& say = call("sayText", {{"text", std::string("再见")}});
    // Drops the "say" event, so the list below holds only what shutdown does, in its order.
    log.events.clear();
    channel.shutdown();
    // Answered inside shutdown, without waiting for the voice; the late notice below must then
    // find nothing left to answer.
    EXPECT_TRUE(say.none());
    EXPECT_EQ(log.events, (std::vector<std::string>{"stopLoop", "stopClip", "stopShort", "purge"}));
    log.idleWaiters.back()();  // the voice falls silent afterwards
    EXPECT_EQ(say.count, 1);
}

TEST_F(SoundChannelTest, AnsweringTheReplacedCallMayBringTheNextCallAtOnce)
{
    // The app's coroutine resumes inside the answer and asks again straight away.
    struct Reentering : Reply {
        SoundChannel* channel;
        Answer* inner;
        // The count is kept outside the reply, because the channel owns the reply and the test
        // could not read it there afterwards.
        Answer& own;
        Reentering(SoundChannel* c, Answer* i, Answer& o) : channel(c), inner(i), own(o) {}
        void success(ReplyValue) override
        {
            ++own.count;
            channel->handleCall("sayText", {{"text", std::string("第三句")}}, replyTo(*inner));
        }
        void notImplemented() override {}
    };
    Answer first, inner;
    channel.handleCall("sayText", {{"text", std::string("第一句")}}, std::make_unique<Reentering>(&channel, &inner, first));
    // The second call answers the first, whose success() sends the third before the second has
    // returned. The third is then the newest, so the second has to be answered as replaced and
    // only the third is left waiting.
    Answer& second = call("sayText", {{"text", std::string("第二句")}});
    EXPECT_EQ(first.count, 1);
    EXPECT_TRUE(second.none()) << "the call that came in during the answer replaced the second";
    EXPECT_EQ(inner.count, 0);
    // Every kept notice is run, so the test does not depend on which of them belongs to the third
    // text.
    for (auto& idle : log.idleWaiters)
        idle();
    EXPECT_TRUE(inner.none());
}

TEST_F(NoVoiceTest, WithoutAVoiceEveryCallIsAnsweredAtOnceAndCreationIsNotRetried)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(call("sayText", {{"text", std::string("没有声音")}}).none());
    // Three calls but one attempt: the failed creation is remembered.
    EXPECT_EQ(log.voicesMade, 1);
}

// A clip on a player that loads in the background: its length is answered once, and a clip
// whose length was answered as unknown (it loaded too slowly) still plays once it has loaded;
// a stopped, replaced or unreadable one never plays.
TEST(PendingClip, LengthOnceAndASlowClipStillPlays)
{
    struct Step {
        const char* what;
        double seconds;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<double> answers;  // of the last clip started
        std::vector<bool> plays;      // what each "loaded" said
    };
    // In "loads too slowly" the length is answered as 0 by tooSlow, yet the later "loaded" says
    // true: the clip plays and no second answer is added. After a stop or a failure "loaded" says
    // false, and in "loads in time" a repeated "loaded" does too, so a clip starts once.
    const Case cases[] = {
        {"loads in time", {{"loaded", 3.5}, {"loaded", 3.5}}, {3.5}, {true, false}},
        {"loads too slowly", {{"tooSlow", 0}, {"loaded", 3.5}}, {0.0}, {true}},
        {"slow, its length known by then", {{"tooSlow", 3.4}, {"loaded", 3.5}}, {3.4}, {true}},
        {"stopped first", {{"stop", 0}, {"loaded", 3.5}}, {0.0}, {false}},
        {"unreadable", {{"failed", 0}, {"loaded", 0}}, {0.0}, {false}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PendingClip clip;
        std::vector<double> answers;
        std::vector<bool> plays;
        clip.start([&answers](double s) { answers.push_back(s); });
        EXPECT_TRUE(clip.lengthDue());
        for (const Step& step : k.steps) {
            const std::string what = step.what;
            if (what == "loaded")
                plays.push_back(clip.loaded(step.seconds));
            else if (what == "tooSlow")
                clip.tooSlow(step.seconds);
            else if (what == "stop")
                clip.stop();
            else
                clip.failed();
        }
        EXPECT_EQ(answers, k.answers);
        EXPECT_EQ(plays, k.plays);
        EXPECT_FALSE(clip.lengthDue());
    }

    // A newer clip answers the older one's length with 0; only the newer one plays.
    PendingClip clip;
    std::vector<double> first, second;
    clip.start([&first](double s) { first.push_back(s); });
    clip.start([&second](double s) { second.push_back(s); });
    EXPECT_EQ(first, std::vector<double>{0.0});
    EXPECT_TRUE(clip.loaded(2.0));
    EXPECT_EQ(second, std::vector<double>{2.0});
}
