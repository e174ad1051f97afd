/*
 * Runs AsrStreamService against a scripted loopback backend and a fake microphone. A recognition
 * asks for a ticket by POST, opens a websocket with it, sends audio up as binary frames, takes
 * transcripts back as JSON text, then sends an end message and waits for the final text. A typical
 * test scripts the backend first, makes the service, starts it, plays audio, and then finishes,
 * cancels or deletes it. The fixture owns the service and collects what its callbacks report in
 * partials and errors, which the tests compare with the results and the state.
 */
#include "support/backend_test_support.h"

#include "support/drain_events.h"
#include "support/fake_microphone.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include "common/api_exceptions.h"
#include "platform/media_module.h"
#include "voice/asr_stream_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

const QByteArray kTicketPath = "/api/kavarin/c/ai/asr/ticket";
// Serves both kinds of answer to the upgrade request: onSocket opens a websocket, while a GET
// reply answers with plain HTTP or silence.
const QByteArray kSocketPath = "/api/websocket/asr";

// Limits that a working exchange never reaches; a test that needs one to pass shortens it.
AsrTimeouts generous()
{
    // The wait for the final text is by far the longest, so a finish that ran into it stands out
    // from one that was ended by a frame, a close or a cancel.
    return {
        .permission = milliseconds{10000},
        .ticket = {milliseconds{10000}, milliseconds{10000}},
        .connect = milliseconds{10000},
        .finalText = milliseconds{60000},
        .close = milliseconds{2000},
    };
}

// Gives a braced list of frames its vector type, for use inside the nested script initialisers.
std::vector<LoopbackFrame> frames(std::initializer_list<LoopbackFrame> list)
{
    return list;
}

// The text is sent as it is, without a check that it is JSON, so a test can also send a malformed
// message.
LoopbackFrame text(const char* json)
{
    return LoopbackFrame::text(QByteArray(json));
}

class AsrStreamTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // The ticket request is expected to carry this value as X-Auth-Token, and a refused
        // sign-in must leave it unchanged.
        token = QStringLiteral("tok-1");
    }
    void TearDown() override
    {
        // The service goes first, while the base fixture is still set up. For a test that has
        // already deleted it, the reset does nothing.
        asr.reset();
        // The ticket's network client must be gone before the application is.
        drainEvents();
        BackendTest::TearDown();
    }

    // Builds a service on a new fake microphone and wires its callbacks to the fixture. A second
    // call destroys the previous service, so references from an earlier call end there. It does
    // not clear partials or errors; a test that loops has to do so itself where it counts them.
    AsrStreamService& make(AsrTimeouts timeouts = generous())
    {
        auto recorder = std::make_unique<FakeMicrophone>();
        // Must be read before the move, which leaves recorder empty.
        mic = recorder.get();
        asr = std::make_unique<AsrStreamService>(std::move(recorder), timeouts);
        asr->onPartial = [this](const QString& transcript) { partials.push_back(transcript); };
        asr->onError = [this](const QString& message) { errors.push_back(message); };
        return *asr;
    }

    // The ticket is pasted between JSON quotes without escaping, so it must not contain a quote or
    // a backslash.
    void scriptTicket(const QByteArray& ticket = "tk")
    {
        backend.on("POST", kTicketPath, LoopbackReply::ok(R"({"ticket":")" + ticket + R"("})"));
    }

    // The ticket and one websocket script: the usual way into listening.
    void scriptRecognition(LoopbackSocketScript script)
    {
        scriptTicket();
        backend.onSocket(kSocketPath, std::move(script));
    }

    // Polls for up to 5 seconds and fetches the sockets anew each time, as the connection may not
    // exist yet. The size is checked before the index is used.
    bool waitForSocket(std::size_t index, const std::function<bool(const LoopbackSocket&)>& condition)
    {
        return QTest::qWaitFor(
            [&] { return backend.sockets().size() > index && condition(backend.sockets()[index]); }, 5000);
    }
    bool waitForSocketEnd(std::size_t index)
    {
        return waitForSocket(index, [](const LoopbackSocket& socket) { return socket.ended; });
    }

    // Not owned: it points into the recorder held by asr and dangles once asr is reset or deleted.
    // Tests may use it only while that service lives.
    FakeMicrophone* mic = nullptr;
    std::unique_ptr<AsrStreamService> asr;
    std::vector<QString> partials;
    std::vector<QString> errors;
};

}  // namespace

// The scheme is changed at the front only: the host http.example.cn keeps its name while https
// becomes wss. The ticket is percent-encoded as UTF-8, so characters with a meaning in a query,
// such as & and +, arrive as %26 and %2B.
TEST(AsrStreamService, ConnectionAddressTakesTheWebsocketSchemeAndEncodesTheTicket)
{
    struct Case {
        QString origin;
        QString ticket;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080", "T", "ws://127.0.0.1:8080/api/websocket/asr?ticket=T"},
        {"https://api.example.cn", "T", "wss://api.example.cn/api/websocket/asr?ticket=T"},
        {"https://http.example.cn", "T", "wss://http.example.cn/api/websocket/asr?ticket=T"},
        {"http://a", "a b&c=d#e/f+g", "ws://a/api/websocket/asr?ticket=a%20b%26c%3Dd%23e%2Ff%2Bg"},
        {"http://a", "凭证", "ws://a/api/websocket/asr?ticket=%E5%87%AD%E8%AF%81"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsrStreamService::connectionAddress(c.origin, c.ticket), c.expected) << c.origin.toStdString();
}

TEST_F(AsrStreamTest, WholeRecognitionStreamsThePcmAndReturnsTheFinalText)
{
    // The plus and the slash make this ticket show whether it is encoded on the way into the
    // socket's query, checked below as tk%2B1%2F2.
    backend.on("POST", kTicketPath, LoopbackReply::ok(R"({"ticket":"tk+1/2"})"));
    // The numbers count the binary frames received: the first transcript follows frame 1, the
    // second follows frame 3.
    backend.onSocket(kSocketPath, {
        .afterBinary = {{1, frames({text(R"({"text":"你好"})")})},
                        {3, frames({text(R"({"text":"你好，下一步"})")})}},
        // The final text comes only after the end message.
        .afterText = frames({text(R"({"text":" 你好，下一步走哪 ","final":true})")}),
    });
    AsrStreamService& service = make();

    ASSERT_TRUE(runTask(service.start()));
    EXPECT_EQ(service.state(), AsrStreamState::listening);
    EXPECT_TRUE(mic->running);

    // This recording goes up as three frames, cut at byte offsets 3200 and 6400.
    const QByteArray recording = recordedPcm(300);
    mic->play(recording);
    ASSERT_TRUE(waitForSocket(0, [](const LoopbackSocket& s) { return s.binaryFrames().size() == 3; }));
    // Both partial texts must be in before the finish, or the order compared below would depend on
    // timing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return partials.size() == 2; }, 60000));

    // The final wait is 60 s: returning at all shows that the final frame ended it.
    EXPECT_EQ(runTask(service.stopAndFinish()), std::optional<QString>("你好，下一步走哪"));
    EXPECT_EQ(service.state(), AsrStreamState::idle);
    EXPECT_EQ(service.text(), "");
    EXPECT_FALSE(mic->running);
    // The final text also reaches onPartial, there with its outer spaces as received, while
    // stopAndFinish returned it trimmed.
    EXPECT_EQ(partials, (std::vector<QString>{"你好", "你好，下一步", " 你好，下一步走哪 "}));
    EXPECT_TRUE(errors.empty());

    const LoopbackRequest ticket = backend.requestsTo(kTicketPath).at(0);
    EXPECT_EQ(ticket.method, "POST");
    EXPECT_EQ(ticket.body, "{}");
    EXPECT_EQ(ticket.header("Content-Type"), std::optional<QByteArray>("application/json"));
    EXPECT_EQ(ticket.header("X-Auth-Token"), std::optional<QByteArray>("tok-1"));

    ASSERT_TRUE(waitForSocketEnd(0));
    const LoopbackSocket& socket = backend.sockets()[0];
    EXPECT_EQ(socket.request.query, "ticket=tk%2B1%2F2");
    // The upgrade request is identified by its ticket alone; the account token went only with the
    // ticket request.
    EXPECT_FALSE(socket.request.header("X-Auth-Token"));
    // Each chunk went up unchanged as one binary frame, then the one end message.
    EXPECT_EQ(socket.binaryFrames(), (std::vector<QByteArray>{recording.mid(0, 3200), recording.mid(3200, 3200),
                                                               recording.mid(6400, 3200)}));
    ASSERT_EQ(socket.textFrames().size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(socket.textFrames()[0]).object(), (QJsonObject{{"end", true}}));
    // The end message is the last frame the server got, so no audio followed it.
    EXPECT_EQ(socket.received.back().kind, LoopbackFrame::Kind::text);
}

TEST_F(AsrStreamTest, OnlyFramesWithATextCountAndFinalNeedsOne)
{
    // The first five opening frames must have no effect: one is binary, one is not JSON, one is an
    // array, and two carry a number where a text belongs. A numeric text does not count even when
    // marked final, nor does a numeric error.
    scriptRecognition({
        .onOpen = frames({
            LoopbackFrame::binary(R"({"text":"binary"})"),
            text("not json"),
            text(R"(["text"])"),
            text(R"({"text":5,"final":true})"),
            text(R"({"error":7})"),
            text(R"({"text":"半句"})"),
        }),
        // A final without a text does not end the wait; the one after it does.
        .afterText = frames({text(R"({"final":true})"), text(R"({"text":"完整的一句","final":true})")}),
    });
    AsrStreamService& service = make();
    ASSERT_TRUE(runTask(service.start()));
    // Frames on one socket arrive in order, so once the sixth has been reported the five before it
    // have been handled too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return partials.size() == 1; }, 60000));

    EXPECT_EQ(runTask(service.stopAndFinish()), std::optional<QString>("完整的一句"));
    EXPECT_EQ(partials, (std::vector<QString>{"半句", "完整的一句"}));
    EXPECT_TRUE(errors.empty());
}

// When no final text comes, the finish waits out its limit and returns the last transcript,
// trimmed. One made up of white space alone counts as no text and gives nullopt.
TEST_F(AsrStreamTest, WithoutAFinalTheLastTranscriptIsTakenAfterTheWait)
{
    struct Case {
        const char* last;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {{R"({"text":" 下一步走哪 "})", "下一步走哪"}, {R"({"text":" \n "})", std::nullopt}};
    // Both exchanges are scripted in advance and used in the order they were added, one for each
    // start in the loop below.
    for (const Case& c : cases)
        scriptRecognition({.afterBinary = {{1, frames({text(c.last)})}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        // Without this the transcript of the first case would satisfy the wait below before the
        // second case had received anything.
        partials.clear();
        AsrTimeouts timeouts = generous();
        // The script never answers the end message, so each finish takes this long.
        timeouts.finalText = milliseconds{200};
        AsrStreamService& service = make(timeouts);
        ASSERT_TRUE(runTask(service.start()));
        mic->play(recordedPcm(100));
        ASSERT_TRUE(QTest::qWaitFor([&] { return partials.size() == 1; }, 60000));

        EXPECT_EQ(runTask(service.stopAndFinish()), c.expected);
        EXPECT_EQ(service.state(), AsrStreamState::idle);
    }
}

TEST_F(AsrStreamTest, ServerClosingAfterItsLastTranscriptEndsTheWaitAtOnce)
{
    // An orderly close after a transcript is not an error, unlike the dropped connection in
    // ConnectionCutWhileListeningIsAnInterruption.
    scriptRecognition({.onOpen = frames({text(R"({"text":"落子天元"})"), LoopbackFrame::close()})});
    AsrStreamService& service = make();
    ASSERT_TRUE(runTask(service.start()));
    // The connection has to be over before the audio is played, or a chunk could still reach the
    // server.
    ASSERT_TRUE(waitForSocketEnd(0));

    // Audio after the close goes nowhere and breaks nothing.
    mic->play(recordedPcm(100));
    EXPECT_EQ(runTask(service.stopAndFinish()), std::optional<QString>("落子天元"));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(backend.sockets()[0].binaryFrames().empty());
}

TEST_F(AsrStreamTest, ErrorFrameFailsTheRecognitionAndANewStartWorks)
{
    scriptTicket();
    backend.onSocket(kSocketPath, {.afterBinary = {{1, frames({text(R"({"text":"你好","error":"额度不足"})")})}}});
    // For the second start: a script without frames still accepts the connection and then says
    // nothing.
    backend.onSocket(kSocketPath, {});
    AsrStreamService& service = make();
    ASSERT_TRUE(runTask(service.start()));
    mic->play(recordedPcm(100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, 60000));

    EXPECT_EQ(errors, (std::vector<QString>{"额度不足"}));
    EXPECT_TRUE(partials.empty());  // the error wins over a text in the same frame
    EXPECT_EQ(service.state(), AsrStreamState::failed);
    EXPECT_FALSE(mic->running);
    ASSERT_TRUE(waitForSocketEnd(0));
    // After a failure there is no text to hand over, and the same service can be started again
    // without being made anew.
    EXPECT_EQ(runTask(service.stopAndFinish()), std::nullopt);

    ASSERT_TRUE(runTask(service.start()));
    EXPECT_EQ(service.state(), AsrStreamState::listening);
    EXPECT_TRUE(mic->running);
    // The restart opened a connection of its own instead of reviving the failed one.
    EXPECT_EQ(backend.sockets().size(), 2u);
}

// Once the user has asked for the result, an error no longer costs the text: it is reported
// through onError, but the last transcript is returned and the state ends as idle, not failed.
TEST_F(AsrStreamTest, FailureWhileFinishingIsReportedAndStillReturnsTheText)
{
    scriptRecognition({
        .afterBinary = {{1, frames({text(R"({"text":"你好"})")})}},
        .afterText = frames({text(R"({"error":"识别服务忙"})")}),
    });
    AsrStreamService& service = make();
    ASSERT_TRUE(runTask(service.start()));
    mic->play(recordedPcm(100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return partials.size() == 1; }, 60000));

    EXPECT_EQ(runTask(service.stopAndFinish()), std::optional<QString>("你好"));
    EXPECT_EQ(errors, (std::vector<QString>{"识别服务忙"}));
    EXPECT_EQ(service.state(), AsrStreamState::idle);
}

TEST_F(AsrStreamTest, ConnectionCutWhileListeningIsAnInterruption)
{
    // The drop cuts the connection without an orderly close. While listening this counts as a
    // failure even though a transcript has arrived.
    scriptRecognition({.afterBinary = {{1, frames({text(R"({"text":"你好"})"), LoopbackFrame::drop()})}}});
    AsrStreamService& service = make();
    ASSERT_TRUE(runTask(service.start()));
    mic->play(recordedPcm(100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, 60000));

    EXPECT_EQ(errors, (std::vector<QString>{"语音连接中断"}));
    EXPECT_EQ(service.state(), AsrStreamState::failed);
    EXPECT_FALSE(mic->running);
}

TEST_F(AsrStreamTest, SignInRequiredIsThrownWithoutSigningOut)
{
    // The demand to sign in comes in two forms, as HTTP status 401 or as a status of 401 in the
    // body of a 200 reply; both must be treated alike.
    for (const LoopbackReply& reply : {LoopbackReply::json(401, R"({"message":"expired"})"),
                                       LoopbackReply::json(200, R"({"status":401,"message":"expired"})")}) {
        SCOPED_TRACE(reply.status);
        backend.on("POST", kTicketPath, reply);
        AsrStreamService& service = make();
        // This failure goes to the caller as an exception and not through onError, and the state
        // returns to idle instead of failed.
        EXPECT_THROW(runTask(service.start()), AuthRequiredException);
        EXPECT_EQ(service.state(), AsrStreamState::idle);
        EXPECT_EQ(mic->starts, 0);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(signOuts, 0);
        EXPECT_EQ(token, std::optional<QString>("tok-1"));
    }
    EXPECT_TRUE(backend.sockets().empty());
}

// One way for a start to fail and the message expected for it. The defaults describe a start that
// works, so a row sets only what it breaks.
struct StartFailure {
    const char* name;
    QString message;
    FakeMicrophone::Permission permission = FakeMicrophone::Permission::allow;
    std::optional<QString> microphoneFailure;
    // None: a good ticket.
    std::optional<LoopbackReply> ticketReply;
    // An HTTP reply to the upgrade request in place of the websocket.
    std::optional<LoopbackReply> socketReply;
    // Shortens the one limit a row wants to run out; null keeps the generous ones. The lambdas in
    // the rows capture nothing and so convert to this plain function pointer.
    void (*shorten)(AsrTimeouts&) = nullptr;
};

// GoogleTest finds this by argument lookup and prints the row's name instead of the bytes of the
// struct.
void PrintTo(const StartFailure& failure, std::ostream* os)
{
    *os << failure.name;
}

class AsrStartFailureTest : public AsrStreamTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(AsrStartFailureTest, IsReportedAndLeavesNothingRunning)
{
    const StartFailure& c = GetParam();
    if (c.ticketReply)
        backend.on("POST", kTicketPath, *c.ticketReply);
    else
        scriptTicket();
    // With a socketReply the upgrade request gets a plain HTTP answer or none; otherwise the
    // websocket opens and stays quiet.
    if (c.socketReply)
        backend.on("GET", kSocketPath, *c.socketReply);
    else
        backend.onSocket(kSocketPath, {});
    AsrTimeouts timeouts = generous();
    if (c.shorten)
        c.shorten(timeouts);
    AsrStreamService& service = make(timeouts);
    // The microphone exists only after make, and these must be set before start reads them.
    mic->permission = c.permission;
    mic->startFailure = c.microphoneFailure;

    EXPECT_FALSE(runTask(service.start()));
    EXPECT_EQ(errors, std::vector<QString>{c.message});
    EXPECT_EQ(service.state(), AsrStreamState::failed);
    EXPECT_FALSE(mic->running);
    // Rows that fail before a connection opens have nothing to check here. When the microphone
    // does not open, the socket is already up and must be closed again.
    for (std::size_t i = 0; i < backend.sockets().size(); ++i)
        EXPECT_TRUE(waitForSocketEnd(i));
}

// The rows go through the permission, the ticket, the socket and the microphone. The last argument
// turns each row's name into the test's name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    AsrStreamService, AsrStartFailureTest,
    ::testing::Values(
        StartFailure{.name = "PermissionRefused",
                     .message = "无法使用麦克风，请在系统设置里允许",
                     .permission = FakeMicrophone::Permission::deny},
        StartFailure{.name = "PermissionUnanswered",
                     .message = "语音识别启动失败：等待麦克风授权超时",
                     .permission = FakeMicrophone::Permission::silent,
                     .shorten = [](AsrTimeouts& t) { t.permission = milliseconds{100}; }},
        StartFailure{.name = "NoTicket",
                     .message = "语音识别启动失败：没有拿到语音通道凭证",
                     .ticketReply = LoopbackReply::ok("{}")},
        StartFailure{.name = "EmptyTicket",
                     .message = "语音识别启动失败：没有拿到语音通道凭证",
                     .ticketReply = LoopbackReply::ok(R"({"ticket":""})")},
        StartFailure{.name = "TicketNotAText",
                     .message = "语音识别启动失败：没有拿到语音通道凭证",
                     .ticketReply = LoopbackReply::ok(R"({"ticket":7})")},
        StartFailure{.name = "TicketReplyNotJson",
                     .message = "语音识别启动失败：服务器回复无法识别",
                     .ticketReply = LoopbackReply::json(502, "bad gateway")},
        StartFailure{.name = "TicketReplyLate",
                     .message = "语音识别启动失败：等待服务器响应超时",
                     .ticketReply = LoopbackReply::silent(),
                     .shorten = [](AsrTimeouts& t) { t.ticket.replyBegin = milliseconds{100}; }},
        StartFailure{.name = "SocketNeverOpens",
                     .message = "语音识别启动失败：连接语音服务超时",
                     .socketReply = LoopbackReply::silent(),
                     .shorten = [](AsrTimeouts& t) { t.connect = milliseconds{100}; }},
        StartFailure{.name = "SocketRefused",
                     .message = "语音识别启动失败：语音服务拒绝了连接",
                     .socketReply = LoopbackReply::json(401, "{}")},
        StartFailure{.name = "MicrophoneDoesNotOpen",
                     .message = "麦克风打不开：设备打不开",
                     .microphoneFailure = "设备打不开"}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

TEST_F(AsrStreamTest, AudioBreakingWhileListeningFailsAndClosesTheConnection)
{
    scriptRecognition({});
    AsrStreamService& service = make();
    ASSERT_TRUE(runTask(service.start()));

    // The error is checked right after this call with no wait between, so the break has to be
    // reported before breakDown returns.
    mic->breakDown("设备已拔出");
    EXPECT_EQ(errors, (std::vector<QString>{"录音中断：设备已拔出"}));
    EXPECT_EQ(service.state(), AsrStreamState::failed);
    EXPECT_TRUE(waitForSocketEnd(0));
}

// A second start while listening is turned away before it asks for a ticket or touches the
// microphone, and the running recognition goes on.
TEST_F(AsrStreamTest, StartWhileBusyReturnsFalseAndChangesNothing)
{
    scriptRecognition({});
    AsrStreamService& service = make();
    ASSERT_TRUE(runTask(service.start()));

    EXPECT_FALSE(runTask(service.start()));
    EXPECT_EQ(service.state(), AsrStreamState::listening);
    EXPECT_EQ(mic->starts, 1);
    EXPECT_EQ(backend.requestsTo(kTicketPath).size(), 1u);
    EXPECT_TRUE(errors.empty());
}

// A release or a cancel while the start still waits (for its ticket, for the socket) ends
// the attempt: the microphone never starts and nothing stays open.
TEST_F(AsrStreamTest, StopOrCancelDuringStartNeverLeavesTheMicrophoneRecording)
{
    enum class Wait { ticket, socket };
    enum class Ends { stop, cancel };
    for (const Wait wait : {Wait::ticket, Wait::socket}) {
        for (const Ends ends : {Ends::stop, Ends::cancel}) {
            SCOPED_TRACE(::testing::Message() << "wait " << int(wait) << ", ends " << int(ends));
            if (wait == Wait::ticket) {
                LoopbackReply late = LoopbackReply::ok(R"({"ticket":"tk"})");
                // Late enough for the stop or cancel to come first, yet soon enough for the ticket
                // still to arrive, which must then open no socket.
                late.delay = milliseconds{300};
                backend.on("POST", kTicketPath, late);
            } else {
                scriptTicket();
                // The upgrade request is never answered, so the start stays waiting for its
                // socket.
                backend.on("GET", kSocketPath, LoopbackReply::silent());
            }
            // The backend's record grows over the four passes, so each pass compares with the
            // counts from before it.
            const std::size_t upgradesBefore = backend.requestsTo(kSocketPath).size();
            const std::size_t requestsBefore = backend.requests().size();
            AsrStreamService& service = make();
            // A QCoro task begins running when it is called, so the start is under way here
            // although its result is collected only after the stop or cancel.
            QCoro::Task<bool> starting = service.start();
            // Until the ticket request (and, for the socket, the upgrade request) is out.
            ASSERT_TRUE(backend.waitForRequests(requestsBefore + (wait == Wait::ticket ? 1 : 2)));

            if (ends == Ends::stop)
                EXPECT_EQ(runTask(service.stopAndFinish()), std::nullopt);
            else
                runTask(service.cancel());
            EXPECT_EQ(service.state(), AsrStreamState::idle);
            // Returns well before the 10 s limits of the ticket and the socket.
            EXPECT_FALSE(runTask(std::move(starting)));
            // Checked again because the abandoned start has only now run to its end, and it must
            // not change the state on its way out.
            EXPECT_EQ(service.state(), AsrStreamState::idle);
            EXPECT_EQ(mic->starts, 0);
            EXPECT_TRUE(errors.empty());
            // A ticket that came late opened no socket.
            EXPECT_EQ(backend.requestsTo(kSocketPath).size(), upgradesBefore + (wait == Wait::ticket ? 0 : 1));
        }
    }
}

TEST_F(AsrStreamTest, CancelAbandonsTheRecognitionInAnyState)
{
    // Two exchanges, each with its own ticket: the first sends a transcript for the cancel while
    // listening, the second stays silent so that the finish has to wait.
    scriptRecognition({.afterBinary = {{1, frames({text(R"({"text":"你好"})")})}}});
    scriptRecognition({});
    AsrStreamService& service = make();

    // While listening.
    ASSERT_TRUE(runTask(service.start()));
    mic->play(recordedPcm(100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return partials.size() == 1; }, 60000));
    runTask(service.cancel());
    EXPECT_EQ(service.state(), AsrStreamState::idle);
    // The transcript already received is thrown away as well, so the finish below has nothing to
    // return.
    EXPECT_EQ(service.text(), "");
    EXPECT_FALSE(mic->running);
    EXPECT_TRUE(waitForSocketEnd(0));
    EXPECT_EQ(runTask(service.stopAndFinish()), std::nullopt);

    // While finishing: the pending finish gives no result, and at once (its wait is 60 s).
    ASSERT_TRUE(runTask(service.start()));
    QCoro::Task<std::optional<QString>> finishing = service.stopAndFinish();
    // The state changes within the call itself, before any event has run.
    EXPECT_EQ(service.state(), AsrStreamState::finishing);
    runTask(service.cancel());
    EXPECT_EQ(runTask(std::move(finishing)), std::nullopt);
    EXPECT_EQ(service.state(), AsrStreamState::idle);
    EXPECT_TRUE(waitForSocketEnd(1));
    EXPECT_TRUE(errors.empty());
}

TEST_F(AsrStreamTest, DisposeReleasesTheMicrophoneAndEndsEverything)
{
    scriptRecognition({});
    AsrStreamService& service = make();
    ASSERT_TRUE(runTask(service.start()));

    service.dispose();
    EXPECT_EQ(mic->releases, 1);
    EXPECT_FALSE(mic->running);
    EXPECT_EQ(service.state(), AsrStreamState::idle);
    EXPECT_TRUE(waitForSocketEnd(0));
    // Unlike a cancel or a failure, dispose is for good: a later start returns false.
    EXPECT_FALSE(runTask(service.start()));
}

TEST_F(AsrStreamTest, ServiceDeletedWhileStartingOrFinishing)
{
    // Starting: waiting for the socket to open.
    scriptTicket();
    backend.on("GET", kSocketPath, LoopbackReply::silent());
    // The returned reference is not kept, as the service is deleted below; the test goes through
    // asr instead.
    make();
    QCoro::Task<bool> starting = asr->start();
    // The two requests are the ticket and the upgrade, so the start is now waiting for the socket.
    ASSERT_TRUE(backend.waitForRequests(2));
    asr.reset();
    // The task outlives its service and must still complete, with false, without touching the
    // deleted object.
    EXPECT_FALSE(runTask(std::move(starting)));

    // Finishing: waiting for the final text.
    scriptRecognition({});
    make();
    ASSERT_TRUE(runTask(asr->start()));
    QCoro::Task<std::optional<QString>> finishing = asr->stopAndFinish();
    asr.reset();
    EXPECT_EQ(runTask(std::move(finishing)), std::nullopt);
    // Index 0 is right here: the upgrade in the first part was never answered and so made no
    // websocket.
    EXPECT_TRUE(waitForSocketEnd(0));
}

// The callbacks may delete the service (a panel that closes on an error).
TEST_F(AsrStreamTest, CallbacksMayDeleteTheService)
{
    // For the onError pass: the error follows the second chunk, after a transcript that the
    // ordinary onPartial takes. The script on the next line serves the onPartial pass, where one
    // chunk is enough.
    scriptRecognition({.afterBinary = {{1, frames({text(R"({"text":"你好"})")})}, {2, frames({text(R"({"error":"坏了"})")})}}});
    scriptRecognition({.afterBinary = {{1, frames({text(R"({"text":"你好"})")})}}});
    for (const bool onError : {true, false}) {
        SCOPED_TRACE(onError ? "onError" : "onPartial");
        make();
        ASSERT_TRUE(runTask(asr->start()));
        bool called = false;
        (onError ? asr->onError : asr->onPartial) = [&](const QString&) {
            // Set before the reset: the lambda is stored in the service it deletes, so its
            // captures must not be used after that.
            called = true;
            asr.reset();
        };
        mic->play(recordedPcm(100));
        // Both chunks are played before the wait below runs events, because the callback may take
        // the service, and the microphone with it.
        if (onError)
            mic->play(recordedPcm(100));
        ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 60000));
        EXPECT_EQ(asr, nullptr);
    }
}

// Without an input device the system microphone fails cleanly, and at once.
TEST_F(AsrStreamTest, SystemMicrophoneWithoutAnInputDevice)
{
    // Finds out whether this machine has an input device: a start that succeeds skips the test,
    // and an exception means the case can be tried.
    try {
        platform::systemMicrophone()->start();
        GTEST_SKIP() << "this machine has a microphone";
    } catch (const std::exception&) {
    }
    scriptRecognition({});
    // Built by hand because make would put in the fake microphone; mic therefore stays null in
    // this test.
    asr = std::make_unique<AsrStreamService>(platform::systemMicrophone(), generous());
    asr->onError = [this](const QString& message) { errors.push_back(message); };

    EXPECT_FALSE(runTask(asr->start()));
    EXPECT_EQ(errors, std::vector<QString>{"麦克风打不开：没有找到麦克风"});
    // The connection was open before the microphone was tried, so the failed start has to close
    // it.
    EXPECT_TRUE(waitForSocketEnd(0));
}

