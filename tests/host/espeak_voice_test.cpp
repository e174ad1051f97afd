// The Linux local voice over a stand-in for espeak-ng (a script that logs its arguments and
// its input, then takes its time as speech does), behind the real "kavarin/sound" rules.
#include "local_voice_linux.h"

#include "support/host_answers.h"
#include "support/scoped_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavarin::host;
using kavarin::testing::Answer;
using kavarin::testing::replyTo;
using kavarin::testing::ScopedEnv;

namespace {

// Plays nothing, so that the tests below hear from the voice alone. The clip length is reported as
// 0 inside the call itself, which leaves no length callback waiting.
class SilentOutput : public SoundOutput {
public:
    void playShort(const std::string&) override {}
    void stopShort() override {}
    void startLoop(const std::string&) override {}
    void stopLoop() override {}
    void startClip(const std::string&, std::function<void(double)> length) override { length(0); }
    void stopClip() override {}
};

// Builds a sound channel around the script. The order of the members matters: dir_ comes before
// logEnv_, whose value is a path inside it, and channel_ comes last, so it is destroyed while the
// folder and the log variable still exist.
class EspeakVoice : public ::testing::Test {
protected:
    // The factory reads seconds_ when it is run, not when it is handed over, so a test can change
    // the duration after construction, before its first utterance.
    EspeakVoice()
        : logEnv_("FAKE_SPEECH_LOG", dir_.filePath("speech.log").toUtf8()),
          channel_(std::make_unique<SilentOutput>(), [this] { return makeEspeakVoice(script(seconds_)); })
    {
    }

    // Each utterance "speaks" for `seconds`.
    QString script(double seconds) const
    {
        const QString path = dir_.filePath("espeak-ng");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // The script's cat returns at end of input, so the pause starts once the voice has
            // closed its side of the pipe. With exec the shell becomes the sleep: ending that
            // process ends the utterance and leaves no child behind.
            f.write(QStringLiteral("#!/bin/sh\necho \"args: $*\" >> \"$FAKE_SPEECH_LOG\"\ncat >> \"$FAKE_SPEECH_LOG\"\n"
                                   "echo >> \"$FAKE_SPEECH_LOG\"\nexec sleep %1\n")
                        .arg(seconds)
                        .toUtf8());
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        return path;
    }

    void say(const std::string& text, Answer& answer, double rate = 0.5)
    {
        channel_.handleCall("sayText", {{"text", text}, {"rate", rate}}, replyTo(answer));
    }

    QString log() const
    {
        QFile f(dir_.filePath("speech.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    double seconds_ = 0.5;
    QTemporaryDir dir_;
    ScopedEnv logEnv_;
    SoundChannel channel_;
};

// The text begins like a command-line option. It has to arrive through standard input, as the log
// shows, and be absent from the arguments. The lower bound of 450 ms leaves some slack below the
// script's half second.
TEST_F(EspeakVoice, SayTextIsAnsweredWhenItsUtteranceEndsAndTheTextIsNeverAnOption)
{
    Answer answer;
    QElapsedTimer clock;
    clock.start();
    say("-w /tmp/x 你好，黑棋。", answer);
    QTest::qWait(200);
    EXPECT_EQ(answer.count, 0) << "still speaking";
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.count > 0; }, 60000));
    EXPECT_TRUE(answer.none());
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_EQ(log(), QStringLiteral("args: -v cmn -s 175 -b 1 --stdin\n-w /tmp/x 你好，黑棋。\n"));
}

// The first utterance is cut off at about 100 ms, and the second is checked 250 ms later, halfway
// through its own 500 ms. If the end of the first process were credited to the newer call, that
// call would already have its answer here.
TEST_F(EspeakVoice, ANewTextAnswersTheOldAtOnceAndItsEndAnswersOnlyItself)
{
    Answer first, second;
    say("第一句", first);
    QTest::qWait(100);
    say("第二句", second, 0.8);
    EXPECT_TRUE(first.none()) << "replaced";
    QTest::qWait(250);
    EXPECT_EQ(second.count, 0) << "the first utterance's end is not the second's";
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.count > 0; }, 60000));
    EXPECT_TRUE(second.none());
    EXPECT_TRUE(first.none());
    EXPECT_TRUE(log().contains(QStringLiteral("args: -v cmn -s 338 -b 1 --stdin\n第二句")));
}

TEST_F(EspeakVoice, StopSpeakEndsTheUtteranceAndItsCallAtOnce)
{
    // An utterance of a minute: an answer within half of it can only come from the stop.
    seconds_ = 60;
    Answer said, stopped;
    say("一段很长的话", said);
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    channel_.handleCall("stopSpeak", {}, replyTo(stopped));
    EXPECT_TRUE(stopped.none());
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.count > 0; }, 60000));
    EXPECT_LT(clock.elapsed(), 30000) << "not left to speak on";
    EXPECT_TRUE(said.none());
}

// The expected values follow 175 * 3^(rate / 10), kept within 80 and 450. Step 5 gives 303; step
// 10 would give 525 and is held at 450; step -10 would give 58 and is raised to 80.
TEST(EspeakRate, FromTheChannelsStepsToWordsPerMinute)
{
    const std::pair<int, int> cases[] = {{0, 175}, {-10, 80}, {-5, 101}, {5, 303}, {6, 338}, {10, 450}};
    for (const auto& [rate, wpm] : cases)
        EXPECT_EQ(espeakWordsPerMinute(rate), wpm) << rate;
}

}  // namespace
