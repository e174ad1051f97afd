/*
 * Checks TtsService from its pure helpers up to whole readings, previews and stored preferences. A
 * reading splits its text, posts each piece to a scripted backend, writes the returned audio to a
 * temporary file and has the host play it, while the local voice hands the whole text to the host.
 * The fixture's host, backend, token and speakingChanges record what happened, so backend replies
 * have to be scripted before the call that uses them. Readings swallow synthesis failures, whereas
 * previews throw them.
 */
#include "support/tts_test_support.h"

#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include "platform/private_temp_dir.h"
#include "common/api_exceptions.h"
#include "settings/app_paths.h"
#include "voice/speech_queue.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// A file that can't be opened gives "(missing)" rather than an empty array, so a failed comparison
// tells an absent clip from an empty one.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A reply whose body stops half way and stays open.
LoopbackReply stalledBody()
{
    LoopbackReply reply;
    // The 10 s pause is far beyond the 300 ms idle limit that the preview test sets, so the
    // request times out after part of the body has arrived.
    reply.stream = {{0ms, R"({"status":200,)"}, {10000ms, "}"}};
    return reply;
}

}  // namespace

// A delimiter cuts once the buffer, delimiter included, holds 8 units: "abcdefg!" is 7 letters
// plus the mark and is cut there. Pieces are trimmed, blank ones are dropped, and a last rest
// shorter than 8 is appended to the piece before it.
TEST(TtsService, SplitForSpeechCutsAtDelimitersOnceAPieceHoldsEightUnits)
{
    struct Case {
        QString text;
        std::vector<QString> pieces;
    };
    // In the last case the newline is the ninth unit, so it cuts and is then trimmed away. "第二行；"
    // has just 4 units, so its semicolon stays inside the second piece.
    const std::vector<Case> cases = {
        {"   \n ", {}},
        {" 好的。 ", {"好的。"}},
        // A delimiter in a buffer shorter than 8 units stays inside the piece.
        {"一二三四五。六七八九十一二三四五六七八九", {"一二三四五。六七八九十一二三四五六七八九"}},
        {"一二三四五六七八。一二三四五", {"一二三四五六七八。一二三四五"}},      // a rest of 5 joins
        {"一二三四五六七八。一二三四五六七八", {"一二三四五六七八。", "一二三四五六七八"}},  // 8 stands alone
        // The units are counted before trimming: the spaces help the second piece to 8.
        {"abcdefg!  hijklmn?\nopq", {"abcdefg!", "hijklmn?opq"}},
        {"第一行的内容很长\n第二行；还有更多的话要说;", {"第一行的内容很长", "第二行；还有更多的话要说;"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TtsService::splitForSpeech(c.text), c.pieces) << c.text.toStdString();
}

// The reply is the clip length in seconds. 2.3456 s becomes 2346 ms after rounding, plus a 250 ms
// margin, 2596. Zero, a negative number, no value and a string all give 1750 ms; "2.5" is not
// parsed as a number.
TEST(TtsService, ClipWaitIsTheClipLengthPlusTheMargin)
{
    const TtsTimings timings;
    struct Case {
        QVariant reply;
        long long ms;
    };
    const std::vector<Case> cases = {
        {2.3456, 2596}, {3, 3250}, {qint64{1}, 1250}, {0.0, 1750}, {-1.0, 1750}, {QVariant(), 1750}, {"2.5", 1750},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TtsService::clipWait(c.reply, timings).count(), c.ms) << c.reply.toString().toStdString();
}

TEST(TtsService, VoicesAndDefaults)
{
    ASSERT_EQ(voiceOptions().size(), 3u);
    EXPECT_EQ(voiceOptions()[0].id, "zh_female_cancan_uranus_bigtts");
    EXPECT_EQ(voiceOptions()[2].label, "云舟 · 沉稳男声");
    EXPECT_EQ(TtsService::builtInSpeaker(), "zh_female_cancan_uranus_bigtts");
    // This text form carries the type name; the value stored in the tts_source file is the bare
    // "local".
    EXPECT_EQ(toString(VoiceSource::local), "VoiceSource.local");
}

TEST_F(TtsTest, ReadsATextInPiecesWithTheCloudVoice)
{
    token = "tok-1";
    scriptClips({"clip-A", "clip-B"});
    // Splits into two pieces of 10 units each; the 2-unit tail "尾巴" is too short to stand alone
    // and joins the second.
    runTask(tts->speak("第一句话说得长一点。第二句也要够长才行！尾巴"));

    ASSERT_EQ(synthRequests().size(), 2u);
    const QJsonObject first = synthRequests()[0].json();
    EXPECT_EQ(first, (QJsonObject{{"text", "第一句话说得长一点。"}, {"speaker", "zh_female_cancan_uranus_bigtts"}}));
    EXPECT_EQ(sentText(1), "第二句也要够长才行！尾巴");
    EXPECT_EQ(synthRequests()[0].header("X-Auth-Token"), QByteArray("tok-1"));
    EXPECT_EQ(synthRequests()[0].header("Content-Type"), QByteArray("application/json"));

    const std::vector<QString> paths = host.spokenPaths();
    ASSERT_EQ(paths.size(), 2u);
    const QRegularExpression name("^tts_\\d+\\.mp3$");
    for (const QString& path : paths) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), *platform::privateTempDir());
        EXPECT_TRUE(name.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
    }
    EXPECT_EQ(fileContent(paths[0]), "clip-A");
    EXPECT_EQ(fileContent(paths[1]), "clip-B");
    // Speaking covers the whole reading: it does not drop to false between the two clips.
    EXPECT_EQ(speakingChanges, (std::vector<bool>{true, false}));
}

TEST_F(TtsTest, WhileAClipPlaysTheNextIsMadeABlankTextChangesNothingAndStopWakesTheReading)
{
    scriptClips({"clip-A", "clip-B"});
    // Far longer than the test's waits, so the reading can end in time only if stop() wakes it.
    host.clipSeconds = 30.0;
    QCoro::Task<void> reading = tts->speak("第一句话说得长一点。第二句也要够长才行！");
    ASSERT_TRUE(waitFor([&] { return host.spokenPaths().size() == 1; }));
    // The next piece is synthesised while the first one plays.
    ASSERT_TRUE(backend.waitForRequests(2));

    // Blank text returns a finished task and must not supersede the running reading, which would
    // otherwise fall silent.
    QCoro::Task<void> blank = tts->speak(" \n ");
    EXPECT_TRUE(blank.isReady());
    EXPECT_TRUE(tts->speaking().value());

    runTask(tts->stop());
    ASSERT_TRUE(ended(reading, 2000)) << "a 30-s clip must not hold a stopped reading";
    // clip-B was requested ahead, but the stopped reading must not go on to play it.
    EXPECT_EQ(host.spokenPaths().size(), 1u);
    EXPECT_EQ(host.callsOf("stopSpeak").size(), 1u);
    EXPECT_EQ(speakingChanges, (std::vector<bool>{true, false}));
}

TEST_F(TtsTest, ACachedClipIsReusedOnlyWhileItsFileHoldsWhatWasWritten)
{
    scriptClips({"clip-1", "clip-2", "clip-3", "clip-4"});
    runTask(tts->speak("好的。"));
    runTask(tts->speak("好的。"));
    // The second reading of the same text with the same voice plays the same file without a new
    // request.
    EXPECT_EQ(synthRequests().size(), 1u);
    const QString path = host.spokenPaths().at(0);
    EXPECT_EQ(host.spokenPaths().at(1), path);

    {
        // Opening with WriteOnly truncates the clip, so the file still exists under its name but
        // holds other bytes. Checking for existence alone would play them; the content has to be
        // compared with what was written.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("planted");
    }
    runTask(tts->speak("好的。"));
    EXPECT_EQ(synthRequests().size(), 2u);
    EXPECT_EQ(fileContent(host.spokenPaths().at(2)), "clip-2");

    ASSERT_TRUE(QFile::remove(path));
    runTask(tts->speak("好的。"));
    EXPECT_EQ(synthRequests().size(), 3u);
    // The replacement is written to the same path as the deleted clip, so the file name stays
    // stable for one voice and text.
    EXPECT_EQ(fileContent(path), "clip-3");

    // Another voice is another clip.
    tts->setSpeaker("zh_male_m191_uranus_bigtts");
    runTask(tts->speak("好的。"));
    ASSERT_EQ(synthRequests().size(), 4u);
    EXPECT_EQ(synthRequests()[3].json().value("speaker"), "zh_male_m191_uranus_bigtts");
    // Index 4 is the fifth playback. The voice is part of what identifies a clip, so the two
    // voices must not share a file.
    EXPECT_NE(host.spokenPaths().at(4), path);
}

TEST_F(TtsTest, ANewReadingEndsTheOldOneWhichLeavesSpeakingAlone)
{
    // Every synthesis takes a while, so the second reading is still busy when the first ends.
    scriptClips({"clip"}, 200ms);
    host.clipSeconds = 30.0;
    QCoro::Task<void> first = tts->speak("第一句话说得长一点。第二句也要够长才行！");
    ASSERT_TRUE(waitFor([&] { return host.spokenPaths().size() == 1; }));

    // Shortens the clips still to come, so the second reading can finish by itself while the first
    // one's 30 s clip has to be cut off.
    host.clipSeconds = 0.01;
    QCoro::Task<void> second = tts->speak("另一段话。");
    ASSERT_TRUE(ended(first, 2000)) << "the superseded reading must not wait for its clip";
    EXPECT_TRUE(tts->speaking().value());
    ASSERT_TRUE(ended(second));

    // The first reading's second piece never played.
    ASSERT_EQ(host.spokenPaths().size(), 2u);
    const auto requests = synthRequests();
    // Searched for rather than indexed: the first reading may already have asked for its second
    // piece, which shifts the new text's place in the list.
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const LoopbackRequest& r) { return r.json().value("text") == "另一段话。"; }));
    EXPECT_EQ(speakingChanges, (std::vector<bool>{true, false}));
}

TEST_F(TtsTest, TheLocalVoiceSpeaksTheWholeTextUntilTheHostAnswers)
{
    runTask(tts->setSource(VoiceSource::local));
    QCoro::Task<void> reading = tts->speak("  你好。今天这盘棋下得不错！  ");
    // Checked without running the event loop, because speak() runs up to its first wait before it
    // returns the task.
    ASSERT_EQ(host.callsOf("sayText").size(), 1u);
    // The local voice gets the trimmed text in one call, although the cloud voice would cut it
    // into pieces.
    EXPECT_EQ(host.callsOf("sayText")[0].arguments,
              (QVariantMap{{"text", "你好。今天这盘棋下得不错！"}, {"rate", 0.5}}));
    drainEvents();
    EXPECT_FALSE(reading.isReady());
    EXPECT_TRUE(tts->speaking().value());

    host.endUtterance();
    ASSERT_TRUE(ended(reading));
    EXPECT_FALSE(tts->speaking().value());
    EXPECT_TRUE(synthRequests().empty());

    // A newer reading lets go of the wait even while the voice is still speaking.
    QCoro::Task<void> old = tts->speak("第一段。");
    // Starting a queue supersedes the reading. The utterance is deliberately left pending, which
    // shows that the old task was released by the takeover and not by the host's answer.
    const std::shared_ptr<SpeechQueue> queue = tts->startQueue();
    ASSERT_TRUE(ended(old, 2000));
    EXPECT_TRUE(host.utterancePending());
    queue->done();
    runTask(queue->finished());

    // Without a local voice the reading just ends.
    host.noLocalVoice = true;
    runTask(tts->speak("还有一句。"));
    EXPECT_FALSE(tts->speaking().value());
}

TEST_F(TtsTest, AFailedSynthesisEndsTheReadingQuietly)
{
    backend.on("POST", kPath, LoopbackReply::json(500, "boom"));
    runTask(tts->speak("第一句话说得长一点。第二句也要够长才行！"));
    // The first piece's failure ends the reading, so the second piece is not requested, and
    // runTask above sees no exception.
    EXPECT_EQ(synthRequests().size(), 1u);
    EXPECT_TRUE(host.spokenPaths().empty());
    EXPECT_EQ(speakingChanges, (std::vector<bool>{true, false}));
}

// Unlike a failed synthesis, an error from the host's playback call is thrown to the caller;
// speaking must be reset on that path too.
TEST_F(TtsTest, APlaybackFailureReachesTheCaller)
{
    scriptClips({"clip"});
    host.failSpeak = true;
    EXPECT_THROW(runTask(tts->speak("好的。")), platform::MethodChannelException);
    EXPECT_FALSE(tts->speaking().value());
}

TEST_F(TtsTest, ThePreviewReportsWhyASynthesisFailed)
{
    struct Case {
        LoopbackReply reply;
        QString message;  // "" for AuthRequiredException
    };
    // The message inside data is preferred to the top-level one, even when it is empty: case 4
    // gives the general text and not "顶层". A null data falls back to the top level. The string
    // code "20000" counts as success, so that case fails on its absent audio. A 401 means sign-in
    // is needed, whether it is the HTTP status or the status in the envelope.
    const std::vector<Case> cases = {
        {LoopbackReply::json(503, "x"), "语音服务 HTTP 503：x"},
        {LoopbackReply::json(200, R"({"status":500,"data":{"message":"额度不足"},"message":"顶层"})"), "额度不足"},
        {LoopbackReply::json(200, R"({"status":500,"data":null,"message":"顶层"})"), "顶层"},
        {LoopbackReply::json(200, R"({"status":500,"data":{"message":""},"message":"顶层"})"), "语音合成失败"},
        {LoopbackReply::json(200, "not json"), "语音合成失败"},
        {LoopbackReply::json(200, R"({"status":200,"data":{"audio":""}})"), "语音服务返回空音频"},
        {LoopbackReply::json(200, R"({"code":"20000","data":{}})"), "语音服务返回空音频"},
        {LoopbackReply::json(200, R"({"status":200,"data":{"audio":"***"}})"), "语音服务返回的音频无法解码"},
        {LoopbackReply::json(401, ""), ""},
        {LoopbackReply::json(200, R"({"status":401})"), ""},
        {stalledBody(), "语音合成超时，请重试"},
        {LoopbackReply::silent(), "语音合成超时，请重试"},
    };
    // Replies are queued in case order, so each preview must make exactly one request; a retry
    // would shift every later case onto the wrong reply.
    for (const Case& c : cases)
        backend.on("POST", kPath, c.reply);
    // The silent reply runs into replyBegin, the stalled body into idle. Both are shortened to
    // keep the test quick.
    timings.synthesis.replyBegin = 300ms;
    timings.synthesis.idle = 300ms;
    TtsService service(&host, timings);
    token = "tok";

    for (std::size_t i = 0; i < cases.size(); ++i) {
        try {
            runTask(service.previewSpeaker("zh_female_vv_uranus_bigtts"));
            ADD_FAILURE() << "case " << i << " did not fail";
        } catch (const AuthRequiredException&) {
            EXPECT_EQ(cases[i].message, "") << "case " << i;
        } catch (const TtsException& e) {
            EXPECT_EQ(e.message(), cases[i].message) << "case " << i;
        }
    }
    // A 401 from the synthesis call is reported to the caller, but must neither sign the user out
    // nor drop the token.
    EXPECT_EQ(signOuts, 0);
    EXPECT_EQ(token, std::optional<QString>("tok"));
    EXPECT_EQ(synthRequests()[0].json().value("text"), "你好棋友，我来给你讲讲这步棋");
    // None of the failures gets as far as a host call, neither to play nor to stop.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(TtsTest, ThePreviewPlaysWithAnEnvelopeThatOnlyHasTheCode)
{
    // The envelope has no status field; its code, a string here, must be enough to accept the
    // audio.
    backend.on("POST", kPath, LoopbackReply::json(200, R"({"code":"20000","data":)" + audioData("hi") + "}"));
    runTask(tts->previewSpeaker("zh_female_vv_uranus_bigtts"));
    ASSERT_EQ(host.spokenPaths().size(), 1u);
    EXPECT_EQ(fileContent(host.spokenPaths()[0]), "hi");
    // A preview plays a clip without touching speaking, which belongs to readings.
    EXPECT_TRUE(speakingChanges.empty());
}

TEST_F(TtsTest, ASynthesisWithoutAConnectionIsANetworkError)
{
    // Listening and closing again yields a local port that nothing serves, so the connection is
    // refused quickly instead of timing out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    AppConfig::resetForTesting();
    profile.useBackend(QStringLiteral("http://127.0.0.1:%1").arg(port));

    try {
        runTask(tts->previewSpeaker("zh_female_vv_uranus_bigtts"));
        ADD_FAILURE() << "no failure";
    } catch (const TtsException& e) {
        // Only the prefix is compared, since the rest describes the system's network error and can
        // differ between machines.
        EXPECT_TRUE(e.message().startsWith("网络错误：")) << e.message().toStdString();
    }
}

TEST_F(TtsTest, PreferencesAreReadAtInit)
{
    struct Case {
        std::optional<QByteArray> voice, autoSpeak, source;
        std::optional<QString> speaker;
        bool autoOn, decided;
        VoiceSource expectedSource;
    };
    // Contents are trimmed, and a blank voice counts as none. Reading aloud is off only for "0";
    // an empty tts_auto file leaves it on but still counts as decided, unlike an absent file. The
    // source is case-sensitive: "LOCAL" falls back to ai, while " local\n" is accepted.
    const std::vector<Case> cases = {
        {{}, {}, {}, {}, true, false, VoiceSource::ai},
        {" zh_male_m191_uranus_bigtts \n", "yes", "LOCAL", "zh_male_m191_uranus_bigtts", true, true, VoiceSource::ai},
        {"   ", "", " local\n", {}, true, true, VoiceSource::local},
        {{}, " 0 \n", "ai", {}, false, true, VoiceSource::ai},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        for (const auto& [name, content] : {std::pair{"tts_voice", c.voice}, {"tts_auto", c.autoSpeak}, {"tts_source", c.source}}) {
            // Clears what the previous case wrote, so that an unset value really means an absent
            // file.
            QFile::remove(profile.dataFile(name));
            if (content)
                profile.writeData(name, *content);
        }
        TtsService service(&host);
        service.init();
        EXPECT_EQ(service.speaker(), c.speaker) << "case " << i;
        EXPECT_EQ(service.autoSpeak(), c.autoOn) << "case " << i;
        EXPECT_EQ(service.autoSpeakDecided(), c.decided) << "case " << i;
        EXPECT_EQ(service.effectiveSource(), c.expectedSource) << "case " << i;
    }
}

TEST_F(TtsTest, PreferencesRoundTripAndResetForAnotherUser)
{
    // The configured speaker has to be on disk before the configuration is reset and loaded, and
    // loaded before init(), which takes the default voice from it.
    profile.writeData("config.json", QJsonDocument(QJsonObject{{"backend_url", backend.origin()},
                                                               {"volc_tts_speaker", "zh_female_vv_uranus_bigtts"}})
                                         .toJson());
    AppConfig::resetForTesting();
    AppConfig::load();  // as the program does at its entry
    tts->init();
    EXPECT_EQ(tts->currentSpeaker(), "zh_female_vv_uranus_bigtts");

    tts->setSpeaker("zh_male_m191_uranus_bigtts");
    runTask(tts->setAutoSpeak(false));
    runTask(tts->setSource(VoiceSource::local));
    EXPECT_EQ(profile.readData("tts_voice"), "zh_male_m191_uranus_bigtts");
    EXPECT_EQ(profile.readData("tts_auto"), "0");
    EXPECT_EQ(profile.readData("tts_source"), "local");
    EXPECT_EQ(host.callsOf("stopSpeak").size(), 2u);  // switching off and changing the source stop the reading

    // A second service on the same profile proves that the values come from the files and not from
    // the first object's memory.
    TtsService reread(&host);
    reread.init();
    EXPECT_EQ(reread.currentSpeaker(), "zh_male_m191_uranus_bigtts");
    EXPECT_FALSE(reread.autoSpeak());
    EXPECT_TRUE(reread.autoSpeakDecided());
    EXPECT_EQ(reread.effectiveSource(), VoiceSource::local);

    runTask(reread.resetUserPrefs());
    // Within the running service the reset goes past the configured speaker to the built-in one.
    EXPECT_EQ(reread.currentSpeaker(), "zh_female_cancan_uranus_bigtts") << "the built-in voice, not the configured one";
    EXPECT_TRUE(reread.autoSpeak());
    EXPECT_FALSE(reread.autoSpeakDecided());
    EXPECT_EQ(reread.effectiveSource(), VoiceSource::ai);
    for (const char* name : {"tts_voice", "tts_auto", "tts_source"})
        EXPECT_FALSE(QFile::exists(profile.dataFile(name))) << name;
    EXPECT_EQ(host.callsOf("stopSpeak").size(), 3u);

    // With the preference files gone, a fresh init() finds the configured speaker again. The order
    // is thus saved choice, then configuration, then built-in voice.
    TtsService nextStart(&host);
    nextStart.init();
    EXPECT_EQ(nextStart.currentSpeaker(), "zh_female_vv_uranus_bigtts");
}

TEST_F(TtsTest, FailedPreferenceWritesAreLoggedOrIgnored)
{
    const auto blocked = profile.blockDataFolder();
    // Makes the data folder be resolved again, so that the following writes run into the blocked
    // one.
    AppPaths::resetForTesting();
    LogCapture log;
    runTask(tts->setSource(VoiceSource::local));
    runTask(tts->setAutoSpeak(true));
    tts->setSpeaker("zh_male_m191_uranus_bigtts");
    EXPECT_EQ(log.linesStartingWith("TtsService：语音来源落盘失败：无法创建数据文件夹").size(), 1);
    EXPECT_EQ(log.linesStartingWith("TtsService：自动朗读开关落盘失败：无法创建数据文件夹").size(), 1);
    // Two lines for three failed writes: setSpeaker() reports nothing when its file can't be
    // written.
    EXPECT_EQ(log.lines().size(), 2);
    // The choices hold for this run all the same.
    EXPECT_EQ(tts->effectiveSource(), VoiceSource::local);
    EXPECT_EQ(tts->currentSpeaker(), "zh_male_m191_uranus_bigtts");

    runTask(tts->resetUserPrefs());
    EXPECT_EQ(log.linesStartingWith("TtsService.resetUserPrefs 删 tts_auto 失败：").size(), 1);
    EXPECT_EQ(log.linesStartingWith("TtsService.resetUserPrefs 删 tts_voice 失败：").size(), 1);
    // The 2 lines from before plus 3 from the reset; two of those three are matched by their text
    // above.
    EXPECT_EQ(log.lines().size(), 5);
}

// A synthesis whose body comes one byte per 100 ms, inside every idle limit: unstopped it
// ends by its overall deadline, and stop ends it (the reading or the preview) at once,
// dropping its connection.
TEST_F(TtsTest, ATricklingSynthesisEndsByItsDeadlineOrByStop)
{
    LoopbackReply trickle;
    trickle.stream.push_back({0ms, "{"});
    // 3000 spaces at 100 ms apart last 300 s, so within the test the body does not end by itself.
    for (int i = 0; i < 3000; ++i)
        trickle.stream.push_back({100ms, " "});
    backend.on("POST", kPath, trickle);
    token = "tok";

    // Unstopped: the whole synthesis may take 500 ms here, each pause far less than its
    // idle limit.
    timings.synthesis.idle = 60000ms;
    timings.synthesis.whole = 500ms;
    {
        TtsService bounded(&host, timings);
        try {
            runTask(bounded.previewSpeaker("zh_female_vv_uranus_bigtts"));
            ADD_FAILURE() << "a trickle without end must fail";
        } catch (const TtsException& e) {
            EXPECT_EQ(e.message(), "语音合成超时，请重试");
        }
        // The same timeout that the preview throws is swallowed by a reading, so this task
        // completes normally.
        runTask(bounded.speak("第一句话说得长一点。"));
        EXPECT_FALSE(bounded.speaking().value()) << "the reading ends with the synthesis";
    }

    // Stopped: the reading and the preview end at once, their connections closed.
    struct Case {
        const char* name;
        bool preview;
    };
    for (const Case c : {Case{"reading", false}, Case{"preview", true}}) {
        SCOPED_TRACE(c.name);
        // The index the next request will get, so that the check for a closed connection looks at
        // this round's request and not at an earlier one.
        const std::size_t at = backend.requests().size();
        std::optional<QCoro::Task<void>> running;
        if (c.preview)
            running.emplace(tts->previewSpeaker("zh_female_vv_uranus_bigtts"));
        else
            running.emplace(tts->speak("第一句话说得长一点。"));
        // Stopping before the request has arrived would not test that a running transfer is
        // aborted.
        ASSERT_TRUE(backend.waitForRequests(at + 1));
        runTask(tts->stop());
        EXPECT_TRUE(backend.waitForClosedByClient(at)) << "stop aborts the synthesis";
        try {
            runTask(std::move(*running));
            // A stopped reading returns normally, while a stopped preview throws, so its caller
            // can tell that nothing was played.
            EXPECT_FALSE(c.preview) << "a stopped preview says it did not play";
        } catch (const TtsException& e) {
            EXPECT_TRUE(c.preview);
            EXPECT_EQ(e.message(), "语音合成已停止");
        }
        EXPECT_FALSE(tts->speaking().value());
    }
    EXPECT_TRUE(host.spokenPaths().empty());
}
