/*
 * Drives a SpeechQueue from startQueue() through add(), done() and finished(), against a scripted
 * backend that answers the synthesis POSTs and a host that records playback calls. With the cloud
 * voice a piece goes from add() to a request and then to a clip that the host plays; with the
 * local voice the pieces are joined and handed over after done(). The tests check when requests
 * are made, what ends a queue early, and that speaking changes as one true/false pair even when a
 * newer reading takes over.
 */
#include "support/tts_test_support.h"

#include "support/qt_printers.h"
#include "support/run_task.h"

#include "voice/speech_queue.h"

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

TEST_F(TtsTest, QueueDoneWithoutPiecesAndIgnoredPieces)
{
    const std::shared_ptr<SpeechQueue> queue = tts->startQueue();
    EXPECT_TRUE(tts->speaking().value()) << "the cloud voice shows speaking at once";
    queue->add("  \n ");
    queue->done();
    queue->done();
    // Text added after done() is dropped: no request is made for it, and the second done() adds no
    // further speaking change.
    queue->add("来晚了。");
    runTask(queue->finished());
    EXPECT_TRUE(synthRequests().empty());
    EXPECT_EQ(speakingChanges, (std::vector<bool>{true, false}));
}

TEST_F(TtsTest, QueueMakesTheNextPieceAheadOnlyWhenItIsAlreadyThere)
{
    scriptClips({"clip-A", "clip-B", "clip-C"}, 100ms);
    host.clipSeconds = 0.3;
    const std::shared_ptr<SpeechQueue> queue = tts->startQueue();
    queue->add("甲");
    queue->add("乙");
    // B was there when A's clip was ready: it is synthesised while A plays.
    ASSERT_TRUE(waitFor([&] { return host.spokenPaths().size() == 1; }));
    const qint64 aPlays = host.elapsedMs();
    ASSERT_TRUE(backend.waitForRequests(2));
    // The second request has arrived while one clip has been started, so B's synthesis overlapped
    // A's playback.
    EXPECT_EQ(host.spokenPaths().size(), 1u);

    // C arrives while B plays, after B's clip was ready: it waits for B to finish.
    ASSERT_TRUE(waitFor([&] { return host.spokenPaths().size() == 2; }));
    const qint64 bPlays = host.elapsedMs();
    // aPlays is read after polling has noticed the clip, so slightly late; the bound therefore
    // sits 50 ms below the 300 ms clip.
    EXPECT_GE(bPlays - aPlays, 250) << "B plays after A's clip";
    queue->add("丙");
    queue->done();
    runTask(queue->finished());

    ASSERT_EQ(synthRequests().size(), 3u);
    EXPECT_EQ(sentText(0), "甲");
    EXPECT_EQ(sentText(1), "乙");
    EXPECT_EQ(sentText(2), "丙");
    ASSERT_EQ(host.spokenPaths().size(), 3u);
    EXPECT_GE(host.callsOf("speak")[2].atMs - bPlays, 250) << "C was made only after B had played";
    EXPECT_EQ(speakingChanges, (std::vector<bool>{true, false}));
}

TEST_F(TtsTest, QueueWithTheLocalVoiceSpeaksTheWholeAnswerAfterDone)
{
    runTask(tts->setSource(VoiceSource::local));
    const std::shared_ptr<SpeechQueue> queue = tts->startQueue();
    queue->add("甲，");
    queue->add(" 乙。");
    queue->add("丙！");
    // Gives the queue a chance to run, so that the silence checked next is not just a missing
    // event loop turn.
    drainEvents();
    EXPECT_FALSE(tts->speaking().value());
    EXPECT_TRUE(host.callsOf("sayText").empty());

    queue->done();
    ASSERT_TRUE(waitFor([&] { return host.utterancePending(); }));
    ASSERT_EQ(host.callsOf("sayText").size(), 1u);
    // Each piece is trimmed and joined without a separator: " 乙。" loses its leading space.
    EXPECT_EQ(host.callsOf("sayText")[0].arguments.value("text"), "甲，乙。丙！");
    EXPECT_TRUE(tts->speaking().value());

    host.endUtterance();
    runTask(queue->finished());
    EXPECT_FALSE(tts->speaking().value());
    EXPECT_TRUE(synthRequests().empty());
}

TEST_F(TtsTest, QueueSupersededWhileItWaitsOrPlays)
{
    scriptClips({"clip"});
    // A stop while the queue waits for pieces: it ends at the next add without touching
    // speaking again.
    const std::shared_ptr<SpeechQueue> sleeping = tts->startQueue();
    runTask(tts->stop());
    sleeping->add("甲");
    runTask(sleeping->finished());
    EXPECT_TRUE(synthRequests().empty());
    EXPECT_EQ(speakingChanges, (std::vector<bool>{true, false}));

    // A speak while the queue plays: the queue ends, the new reading owns speaking.
    speakingChanges.clear();
    host.clipSeconds = 30.0;
    const std::shared_ptr<SpeechQueue> playing = tts->startQueue();
    playing->add("甲");
    playing->add("乙");
    ASSERT_TRUE(waitFor([&] { return host.spokenPaths().size() == 1; }));
    // Set after the 30 s clip has started, so that clip keeps its length and the next one is
    // short.
    host.clipSeconds = 0.01;
    QCoro::Task<void> reading = tts->speak("另一段话。");
    runTask(playing->finished());
    // The ending queue must not clear a flag that now belongs to the new reading.
    EXPECT_TRUE(tts->speaking().value());
    ASSERT_TRUE(waitFor([&] { return reading.isReady(); }));
    EXPECT_EQ(host.spokenPaths().size(), 2u) << "乙 never played";
    EXPECT_EQ(speakingChanges, (std::vector<bool>{true, false}));
}

TEST_F(TtsTest, QueueEndsQuietlyWhenASynthesisFailsAndLoudlyWhenPlaybackFails)
{
    // Replies are taken in order: 一 gets a clip, 二 gets the 500. The third is left for 五 below,
    // because 三 and 四 send no request.
    backend.on("POST", kPath, LoopbackReply::ok(audioData("clip-1")));
    backend.on("POST", kPath, LoopbackReply::json(500, "boom"));
    backend.on("POST", kPath, LoopbackReply::ok(audioData("clip")));
    const std::shared_ptr<SpeechQueue> queue = tts->startQueue();
    for (const char* piece : {"一", "二", "三", "四"})
        queue->add(piece);
    queue->done();
    runTask(queue->finished());
    EXPECT_EQ(synthRequests().size(), 2u) << "pieces 3 and 4 are not read";
    EXPECT_EQ(host.spokenPaths().size(), 1u);
    EXPECT_FALSE(tts->speaking().value());

    host.failSpeak = true;
    const std::shared_ptr<SpeechQueue> failing = tts->startQueue();
    failing->add("五");
    failing->done();
    // A playback error is kept by the queue and surfaces to whoever awaits finished().
    EXPECT_THROW(runTask(failing->finished()), platform::MethodChannelException);
    EXPECT_FALSE(tts->speaking().value());
}

TEST_F(TtsTest, QueueOutlivesItsCallerAndItsService)
{
    scriptClips({"clip"}, 100ms);
    std::weak_ptr<SpeechQueue> weak;
    {
        const std::shared_ptr<SpeechQueue> queue = tts->startQueue();
        queue->add("甲");
        queue->done();
        weak = queue;
    }
    ASSERT_FALSE(weak.expired()) << "the running reading holds the queue";
    ASSERT_TRUE(waitFor([&] { return synthRequests().size() == 1; }));
    // The 100 ms reply delay leaves the synthesis in flight here. Destroying the service must end
    // the reading, which then lets go of the last reference to the queue.
    tts.reset();
    ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
    EXPECT_TRUE(host.spokenPaths().empty());
}
