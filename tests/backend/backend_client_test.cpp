/*
 * Runs the backend client against scripted loopback HTTP servers and checks both what the caller
 * gets and what the server received. Calls through BackendClient::call are judged by a ClientRules
 * set, and outcomeOf folds the result or exception into a kind and a text that tables can compare.
 * Calls through send and openStream skip those rules and fail with BackendTransportError, which
 * tests catch directly or turn into text with endOf. The fixture's token and signOuts are shared
 * state, so a test sets them before the call that depends on them. In the time-out tests the limit
 * under test is short and its rivals are very long, so the reported kind shows which limit ended
 * the exchange.
 */
#include "support/backend_test_support.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include "common/api_exceptions.h"
#include "settings/app_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

#include <optional>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

// What a call ended with: the payload as JSON text ("none" when absent) or the failure's
// type and message.
struct Outcome {
    QString kind;  // "ok", "auth", "required", "feedback", "reply", "other"
    QString text;
    friend bool operator==(const Outcome&, const Outcome&) = default;
    // Lets a failed comparison, or a value streamed after an expectation, print as "kind: text".
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o)
    {
        return out << o.kind.toStdString() << ": " << o.text.toStdString();
    }
};

// Runs the task to its end and turns every std::exception into a value, so one table can hold
// successes and failures. Handlers are tried in the order written: std::exception must stay last,
// because it would also catch any of the other types that derive from it.
Outcome outcomeOf(QCoro::Task<std::optional<QJsonValue>> task)
{
    try {
        const std::optional<QJsonValue> data = runTask(std::move(task));
        if (!data)
            return {"ok", "none"};
        // A QJsonDocument holds an array or object at its top, not a bare value, so the payload is
        // wrapped in a one-element array. A payload of JSON null thus reads "[null]", which stays
        // distinct from "none" for no payload at all.
        return {"ok", QString::fromUtf8(QJsonDocument(QJsonArray{*data}).toJson(QJsonDocument::Compact))};
    } catch (const AuthRequiredException& e) {
        return {"required", e.message()};
    } catch (const AuthException& e) {
        return {"auth", e.message()};
    } catch (const FeedbackException& e) {
        return {"feedback", e.message()};
    } catch (const BackendReplyException& e) {
        return {"reply", e.message()};
    } catch (const std::exception& e) {
        return {"other", QString::fromUtf8(e.what())};
    }
}

// Takes the payload in the wrapped form that outcomeOf produces: a payload of {"a":1} is expected
// as [{"a":1}].
Outcome ok(const char* dataArrayJson) { return {"ok", dataArrayJson}; }

// Yields an origin where a connection is refused. Port 0 lets the system pick a free port, and
// closing the probe leaves nothing listening on it. The port is read before close(), since a
// server that no longer listens reports port 0.
QString unusedOrigin()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

}  // namespace

TEST_F(BackendTest, EnvelopeIsJudgedByEachClientsRules)
{
    const ClientRules& account = ClientRules::account();
    const ClientRules& records = ClientRules::gameRecords();
    const ClientRules& feedback = ClientRules::feedback();
    const ClientRules& upload = ClientRules::imageUpload();
    struct Case {
        const ClientRules* rules;
        int status;
        QByteArray body;
        Outcome expected;
    };
    // Success needs HTTP 200 together with a numeric "status" of 200 or the string "20000" as
    // "code"; the other JSON type fails, and so does HTTP 201 around a good envelope. On failure
    // the account rules prefer the outer message, and an empty outer one gives the generic text
    // even when data has a message. The record rules look in data first and fall back to the outer
    // message if that is empty. Feedback ignores the message in data, and image upload also
    // demands a non-empty url.
    const std::vector<Case> cases = {
        {&account, 200, R"({"status":200,"data":{"a":1}})", ok(R"([{"a":1}])")},
        {&account, 200, R"({"code":"20000"})", ok("none")},
        {&account, 200, R"({"code":20000})", {"auth", "请求失败（200）"}},
        {&account, 200, R"({"status":"200","message":""})", {"auth", "请求失败（200）"}},
        {&account, 201, R"({"status":200,"data":1})", {"auth", "请求失败（201）"}},
        {&account, 500, R"({"data":{"message":"内部"}})", {"auth", "内部"}},
        {&account, 500, R"({"message":"外层","data":{"message":"内部"}})", {"auth", "外层"}},
        {&account, 503, R"({"message":"","data":{"message":"内部"}})", {"auth", "请求失败（503）"}},
        {&account, 502, "<html><body>Bad Gateway</body></html>", {"auth", "请求失败（502）"}},
        {&account, 404, R"({"message":"账号不存在"})", {"auth", "账号不存在"}},
        {&account, 500, R"({"message":7})", {"auth", "请求失败（500）"}},
        {&records, 500, R"({"message":"外层","data":{"message":"内部"}})", {"auth", "内部"}},
        {&records, 500, R"({"message":"外层","data":{"message":""}})", {"auth", "外层"}},
        {&records, 400, R"({"data":[]})", {"auth", "请求失败（400）"}},
        {&feedback, 500, R"({"data":{"message":"内部"}})", {"feedback", "提交失败（500）"}},
        {&feedback, 200, R"({"status":200,"data":{"message":"内部"}})", ok(R"([{"message":"内部"}])")},
        {&upload, 200, R"({"status":200,"data":{"url":""}})", {"feedback", "图片上传失败（200）"}},
        {&upload, 200, R"({"status":200,"message":"图片太大","data":{}})", {"feedback", "图片太大"}},
        {&upload, 200, R"({"code":"20000","data":{"url":"/u/a.png"}})", ok(R"([{"url":"/u/a.png"}])")},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Each row gets its own path, so row 3 is answered at /api/kavarin/case/3 and cannot pick
        // up the reply of another row.
        const QByteArray path = "/api/kavarin/case/" + QByteArray::number(qulonglong(i));
        backend.on("POST", path, LoopbackReply::json(c.status, c.body));
        const Outcome outcome =
            outcomeOf(BackendClient::call(*c.rules, BackendRequest::post(QString::fromLatin1(path), JsonBody())));
        EXPECT_EQ(outcome, c.expected) << "case " << i << ": " << c.status << ' ' << c.body.toStdString();
    }
}

// A body that cannot be decoded fails before the rules have a say: both rule sets end in the same
// "reply" outcome with the same text, not in their own "auth" or "feedback" failure, even though
// the HTTP status is 200.
TEST_F(BackendTest, UnreadableReplyPassesEveryRuleUnchanged)
{
    // The bytes 0xFF and 0xFE never occur in valid UTF-8. This is an ordinary literal rather than
    // a raw one because the escapes have to become real bytes.
    backend.on("GET", "/api/kavarin/bytes", LoopbackReply::json(200, "{\"status\":200,\"message\":\"\xff\xfe\"}"));
    for (const ClientRules* rules : {&ClientRules::account(), &ClientRules::feedback()}) {
        const Outcome outcome = outcomeOf(BackendClient::call(*rules, BackendRequest::get("/api/kavarin/bytes")));
        EXPECT_EQ(outcome, (Outcome{"reply", "服务器回复不是有效的 UTF-8 文本"}));
    }
}

TEST_F(BackendTest, ConnectionFailureGetsEachClientsNetworkText)
{
    // From here on the client is pointed at an origin without a listener, so the three exchanges
    // below all fail while connecting.
    AppConfig::resetForTesting();
    profile.useBackend(unusedOrigin());
    const Outcome account = outcomeOf(BackendClient::call(ClientRules::account(), BackendRequest::get("/api/kavarin/x")));
    EXPECT_EQ(account.kind, "auth");
    EXPECT_TRUE(account.text.startsWith("网络错误，请检查网络后重试：")) << account;
    EXPECT_GT(account.text.size(), QString("网络错误，请检查网络后重试：").size()) << "the error's own text follows";

    const Outcome upload =
        outcomeOf(BackendClient::call(ClientRules::imageUpload(), BackendRequest::postEmpty("/api/kavarin/feedback/image")));
    EXPECT_EQ(upload.kind, "feedback");
    EXPECT_TRUE(upload.text.startsWith("网络错误，图片上传失败：")) << upload;

    // send applies no ClientRules, so the transport error reaches the caller with its kind intact
    // instead of being reworded as an auth or feedback failure.
    try {
        runTask(BackendClient::send(BackendRequest::get("/api/kavarin/x"), BackendTimeouts::statistics()));
        // Without this line the test would pass silently if no exception came, since the check on
        // the kind sits in the handler.
        ADD_FAILURE() << "a refused connection is no reply";
    } catch (const BackendTransportError& e) {
        EXPECT_EQ(e.kind(), BackendTransportError::Kind::connection);
    }
}

TEST_F(BackendTest, RequestCarriesTokenAndOrderedUtf8Body)
{
    backend.on("POST", "/api/kavarin/echo", LoopbackReply::ok());
    backend.on("GET", "/api/kavarin/echo", LoopbackReply::ok());
    backend.on("DELETE", "/api/kavarin/echo", LoopbackReply::ok());
    const auto call = [](BackendRequest request) {
        return outcomeOf(BackendClient::call(ClientRules::account(), std::move(request)));
    };

    // Made while no token is stored, which is what the missing header in log[0] depends on. The
    // scripted reply carries a null payload, hence "[null]" rather than "none".
    EXPECT_EQ(call(BackendRequest::get("/api/kavarin/echo")), ok("[null]"));
    token = QStringLiteral("tok-1");
    EXPECT_EQ(call(BackendRequest::post("/api/kavarin/echo", JsonBody().add("z", "棋友").add("a", 1).add("m", true))),
              ok("[null]"));
    // The token "tok-1" is still stored at this point, so its absence from log[2] is the work of
    // withToken alone.
    BackendRequest anonymous = BackendRequest::remove("/api/kavarin/echo");
    anonymous.withToken = false;
    EXPECT_EQ(call(anonymous), ok("[null]"));
    EXPECT_EQ(call(BackendRequest::postEmpty("/api/kavarin/echo")), ok("[null]"));

    const auto& log = backend.requests();
    // An ASSERT, not an EXPECT: the lines below index the log, and a shorter one would be read
    // past its end.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_FALSE(log[0].header("X-Auth-Token")) << "no token stored, no header";
    EXPECT_EQ(log[1].header("X-Auth-Token").value_or(""), "tok-1");
    EXPECT_EQ(log[1].header("Content-Type").value_or(""), "application/json");
    // The keys were added as z, a, m on purpose: a QJsonObject would sort them to a, m, z, so this
    // fails if the body is ever built through one.
    EXPECT_EQ(log[1].body, QString(R"({"z":"棋友","a":1,"m":true})").toUtf8()) << "keys in the order given, UTF-8";
    EXPECT_EQ(log[2].method, "DELETE");
    EXPECT_FALSE(log[2].header("X-Auth-Token"));
    EXPECT_EQ(log[3].method, "POST");
    EXPECT_TRUE(log[3].body.isEmpty());
    EXPECT_FALSE(log[3].header("Content-Type")) << "a POST without a body names no type";
}

TEST_F(BackendTest, Http401FollowsTheRulesAndSignsOutOnlyTheTokenItCarried)
{
    const QByteArray expired = R"({"status":401,"message":"登录已过期"})";
    ClientRules speech = ClientRules::account();
    // Differs from the account rules only in on401. The table shows the effect: the caller is told
    // to sign in, but nobody is signed out.
    speech.on401 = ClientRules::On401::requireSignIn;
    struct Case {
        const ClientRules* rules;
        bool tokenSent;
        Outcome expected;
        int signOuts;
    };
    // Two things vary independently: the failure reported and whether the user is signed out.
    // Account rules keep the server's message and sign out; game records replace the message with
    // the fixed sign-in text and sign out; feedback treats 401 as an ordinary failure. The last
    // row repeats the account rules without a token: the failure is the same, but there is no
    // login to end, so the count stays 0.
    const std::vector<Case> cases = {
        {&ClientRules::account(), true, {"auth", "登录已过期"}, 1},
        {&ClientRules::gameRecords(), true, {"required", "未登录或登录已过期，请先登录"}, 1},
        {&speech, true, {"required", "未登录或登录已过期，请先登录"}, 0},
        {&ClientRules::feedback(), true, {"feedback", "登录已过期"}, 0},
        {&ClientRules::account(), false, {"auth", "登录已过期"}, 0},
    };
    backend.on("GET", "/api/kavarin/me", LoopbackReply::json(401, expired));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        token = cases[i].tokenSent ? std::optional<QString>("old") : std::nullopt;
        // Reset for each row, so that a sign-out in one row is not counted in the next.
        signOuts = 0;
        EXPECT_EQ(outcomeOf(BackendClient::call(*cases[i].rules, BackendRequest::get("/api/kavarin/me"))), cases[i].expected)
            << "case " << i;
        EXPECT_EQ(signOuts, cases[i].signOuts) << "case " << i;
    }

    // A 401 that comes back after the user has signed in again belongs to the old login.
    LoopbackReply late = LoopbackReply::json(401, expired);
    late.delay = 50ms;
    backend.on("GET", "/api/kavarin/late", late);
    token = QStringLiteral("old");
    signOuts = 0;
    auto pending = BackendClient::call(ClientRules::gameRecords(), BackendRequest::get("/api/kavarin/late"));
    // Waits until the request has reached the server, so that it carries "old", and only then is
    // the token replaced. Switching earlier could let the request go out with "new", and the 401
    // would then concern the current login. The 50 ms delay keeps the reply back while this
    // happens.
    ASSERT_TRUE(backend.waitForRequests(backend.requests().size() + 1));
    token = QStringLiteral("new");
    EXPECT_EQ(outcomeOf(std::move(pending)).kind, "required");
    // The caller still learns that signing in is required, but the sent token no longer matches
    // the stored one, so the new login is left alone.
    EXPECT_EQ(signOuts, 0);
    EXPECT_EQ(token, QStringLiteral("new"));
}

TEST_F(BackendTest, RedirectsStayWithinTheOriginAndCarryNoCookies)
{
    // A second server on its own port, and therefore another origin although the host is the same.
    LoopbackBackend other;
    // A 307 keeps the method and body, so the landing path is registered for POST.
    LoopbackReply hop = LoopbackReply::redirect(307, "/api/kavarin/landing");
    // Offered on the hop for Path=/, so a client with a cookie jar would send it back on the
    // landing request.
    hop.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
    backend.on("POST", "/api/kavarin/hop", hop);
    backend.on("POST", "/api/kavarin/landing", LoopbackReply::ok(R"({"here":true})"));
    backend.on("POST", "/api/kavarin/away", LoopbackReply::redirect(302, other.origin().toUtf8() + "/api/kavarin/landing"));
    // Would answer with success if the redirect were followed, so the expected 302 failure below
    // can only come from the client stopping at the redirect.
    other.on("POST", "/api/kavarin/landing", LoopbackReply::ok());
    token = QStringLiteral("secret");

    EXPECT_EQ(outcomeOf(BackendClient::call(ClientRules::account(),
                                            BackendRequest::post("/api/kavarin/hop", JsonBody().add("k", 1)))),
              ok(R"([{"here":true}])"));
    const auto landed = backend.requestsTo("/api/kavarin/landing");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].header("X-Auth-Token").value_or(""), "secret");
    EXPECT_FALSE(landed[0].header("Cookie")) << "no cookie jar";

    // The redirect is not followed but handed to the rules as the final reply, which turns its
    // status into the generic failure text.
    EXPECT_EQ(outcomeOf(BackendClient::call(ClientRules::account(), BackendRequest::post("/api/kavarin/away", JsonBody()))),
              (Outcome{"auth", "请求失败（302）"}));
    EXPECT_TRUE(other.requests().empty()) << "the token never goes to another origin";
}

TEST_F(BackendTest, ReplyMustBeginInTime)
{
    LoopbackReply slow = LoopbackReply::ok();
    slow.delay = 30ms;
    backend.on("GET", "/api/kavarin/slow", slow);
    backend.on("GET", "/api/kavarin/silent", LoopbackReply::silent());

    const BackendReply reply = runTask(
        BackendClient::send(BackendRequest::get("/api/kavarin/slow"), {.connect = 60000ms, .replyBegin = 60000ms}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.header("content-type").has_value());
    // The connect time-out ends once the request is out: waiting for the reply is not connecting.
    // (A connection to 127.0.0.1 stands long before its limit; the reply comes well after it.)
    LoopbackReply late = LoopbackReply::ok();
    // The reply starts after 5000 ms, past the 2000 ms connect limit but well within the 60000 ms
    // for its beginning. If the connect limit kept running during the wait, this call would fail.
    late.delay = 5000ms;
    backend.on("GET", "/api/kavarin/late", late);
    const BackendReply patient =
        runTask(BackendClient::send(BackendRequest::get("/api/kavarin/late"), {.connect = 2000ms, .replyBegin = 60000ms}));
    EXPECT_EQ(patient.status, 200);

    try {
        // Only replyBegin can end this exchange: the server sends nothing, and the connect limit
        // is 600 times longer.
        runTask(BackendClient::send(BackendRequest::get("/api/kavarin/silent"), {.connect = 60000ms, .replyBegin = 100ms}));
        ADD_FAILURE() << "a silent backend must time out";
    } catch (const BackendTransportError& e) {
        EXPECT_EQ(e.kind(), BackendTransportError::Kind::replyTimeout);
    }
}

// What an exchange ended with: "ok <status>" or the transport failure's kind and text.
QString endOf(QCoro::Task<BackendReply> exchange)
{
    try {
        return QStringLiteral("ok %1").arg(runTask(std::move(exchange), 60000).status);
    } catch (const BackendTransportError& e) {
        // Indexed by the numeric value of the kind, so the names must follow the order in which
        // Kind declares its enumerators. A kind added there needs its name at the same position
        // here, or the lookup names the wrong one or runs past the table.
        static const char* const kinds[] = {"connection", "replyTimeout", "idleTimeout", "tooLarge",
                                            "protocol",   "deadline",     "aborted"};
        return QString::fromLatin1(kinds[int(e.kind())]) + ' ' + e.detail();
    }
}

TEST_F(BackendTest, EveryExchangeEndsAndReadsABoundedBody)
{
    // Each case is ended by what the server sends (or does not send); every other limit is
    // so long that it cannot come first.
    constexpr qint64 kBound = 1 << 20;
    const BackendTimeouts patient{
        .connect = 60000ms, .replyBegin = 600000ms, .idle = 600000ms, .whole = 600000ms, .maxBody = kBound};
    BackendTimeouts quickReply = patient;
    quickReply.replyBegin = 300ms;
    BackendTimeouts quickIdle = patient;
    quickIdle.idle = 300ms;

    backend.on("GET", "/api/kavarin/silent", LoopbackReply::silent());
    LoopbackReply endless;
    endless.stream = {{0ms, QByteArray(kBound + 1, 'a')}, {0ms, QByteArray(4096, 'a')}};  // past the bound in one write
    endless.endless = true;
    backend.on("GET", "/api/kavarin/endless", endless);
    LoopbackReply declared = LoopbackReply::ok();
    // A complete reply that would end by itself, yet it is one byte over the bound and so is
    // refused just like the endless one.
    declared.body = QByteArray(kBound + 1, ' ');
    backend.on("GET", "/api/kavarin/declared", declared);
    LoopbackReply stalls;
    // The first chunk satisfies the limit for the reply's beginning; the next is an hour away, so
    // the 300 ms idle limit of quickIdle has to end it.
    stalls.stream = {{0ms, "{\"status\":"}, {std::chrono::hours{1}, "200}"}};
    backend.on("GET", "/api/kavarin/stalls", stalls);
    // The pauses are a small part of the idle limit, all of them together more than it.
    LoopbackReply slowButSteady;
    slowButSteady.stream = {{0ms, "{\"status\":200"}};
    // Makes 35 pauses, and the closing brace adds one more: 36 times 100 ms is 3600 ms in all.
    // Each pause is far below the 3000 ms idle limit used for this path while their sum exceeds
    // it, so the read succeeds only if the idle clock restarts with each chunk.
    for (int i = 0; i < 35; ++i)
        slowButSteady.stream.push_back({100ms, " "});
    slowButSteady.stream.push_back({100ms, "}"});
    backend.on("GET", "/api/kavarin/steady", slowButSteady);
    BackendTimeouts steadyIdle = patient;
    steadyIdle.idle = 3000ms;
    // The same trickle, under an overall deadline shorter than it.
    BackendTimeouts steadyWhole = steadyIdle;
    // The trickle needs about 3600 ms, so the deadline falls in the middle of it, while pauses of
    // 100 ms keep the idle limit from being reached.
    steadyWhole.whole = 1000ms;

    EXPECT_EQ(endOf(BackendClient::send(BackendRequest::get("/api/kavarin/silent"), quickReply)), "replyTimeout 等待服务器响应超时");
    EXPECT_EQ(endOf(BackendClient::send(BackendRequest::get("/api/kavarin/endless"), patient)), "tooLarge 服务器回复过大");
    EXPECT_EQ(endOf(BackendClient::send(BackendRequest::get("/api/kavarin/declared"), patient)), "tooLarge 服务器回复过大");
    EXPECT_EQ(endOf(BackendClient::send(BackendRequest::get("/api/kavarin/stalls"), quickIdle)), "idleTimeout 数据中断");
    EXPECT_EQ(endOf(BackendClient::send(BackendRequest::get("/api/kavarin/steady"), steadyIdle)), "ok 200")
        << "the idle limit is a pause, not the whole body";
    EXPECT_EQ(endOf(BackendClient::send(BackendRequest::get("/api/kavarin/steady"), steadyWhole)), "deadline 请求超时")
        << "a body that keeps trickling ends by the overall deadline";
    // The index of the latest request is the size of the log less one, which here is the exchange
    // that the deadline ended.
    EXPECT_TRUE(backend.waitForClosedByClient(backend.requests().size() - 1)) << "the trickle's connection is dropped";

    // A request body that the server stops taking: Qt hands the whole body to its socket
    // at once, so the wait for the reply ends it.
    LoopbackBackend stalled;
    stalled.stallUploads(true);
    BackendRequest upload = BackendRequest::postEmpty("/api/kavarin/feedback/image");
    // An origin set on the request overrides the configured one, so this upload goes to the
    // stalled server and not to the fixture's backend.
    upload.origin = stalled.origin();
    // 64 MiB, meant to be far more than socket buffers take in, so the upload really is stuck
    // while the server does not read.
    upload.body = QByteArray(64 << 20, 'u');
    upload.contentType = "application/octet-stream";
    EXPECT_EQ(endOf(BackendClient::send(std::move(upload), quickReply)), "replyTimeout 等待服务器响应超时");
}

TEST_F(BackendTest, EveryClientKindEndsWithItsOwnText)
{
    backend.on("GET", "/api/kavarin/silent", LoopbackReply::silent());
    // Past the largest bound of the kinds below in one write (and more after it).
    LoopbackReply endless;
    endless.stream = {{0ms, QByteArray((16 << 20) + 1, 'x')}, {0ms, QByteArray(4096, 'x')}};
    endless.endless = true;
    backend.on("GET", "/api/kavarin/endless", endless);

    // The silent backend can only meet the reply's limit: the others are far longer.
    std::optional<ShortBackendIntervals> limits;
    limits.emplace(BackendTimeouts::Intervals{.connect = 60000ms, .replyBegin = 300ms, .idle = 600000ms});
    // Checks that each listed factory takes up the overridden intervals and keeps its body bound
    // at 32 MiB or less. A factory that ignored the override would leave a call to the silent path
    // waiting on its regular limit.
    for (const auto& kind : {BackendTimeouts::account(), BackendTimeouts::qrPoll(), BackendTimeouts::gameRecords(),
                             BackendTimeouts::feedback(), BackendTimeouts::imageUpload(), BackendTimeouts::notices(),
                             BackendTimeouts::supportContact(), BackendTimeouts::statistics(), BackendTimeouts::chat(),
                             BackendTimeouts::speech(), BackendTimeouts::asrTicket(), BackendTimeouts::updateFeed()}) {
        EXPECT_EQ(kind.replyBegin, 300ms);
        EXPECT_EQ(kind.idle, 600000ms);
        EXPECT_LE(kind.maxBody, qint64(32 << 20));
    }
    struct Case {
        const ClientRules* rules;
        Outcome silent;
    };
    // The text is the network prefix of the rules followed by the transport error's own detail.
    // Only image upload has a prefix of its own, and the two feedback kinds differ from the rest
    // in the exception type.
    const std::vector<Case> cases = {
        {&ClientRules::account(), {"auth", "网络错误，请检查网络后重试：等待服务器响应超时"}},
        {&ClientRules::qrPoll(), {"auth", "网络错误，请检查网络后重试：等待服务器响应超时"}},
        {&ClientRules::gameRecords(), {"auth", "网络错误，请检查网络后重试：等待服务器响应超时"}},
        {&ClientRules::feedback(), {"feedback", "网络错误，请检查网络后重试：等待服务器响应超时"}},
        {&ClientRules::imageUpload(), {"feedback", "网络错误，图片上传失败：等待服务器响应超时"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcomeOf(BackendClient::call(*c.rules, BackendRequest::get("/api/kavarin/silent"))), c.silent);

    // An endless body ends by its size; the limits of time are so long here that they
    // cannot end it first.
    limits.reset();
    limits.emplace(BackendTimeouts::Intervals{.connect = 60000ms, .replyBegin = 600000ms, .idle = 600000ms});
    // Unlike a time-out, an oversized body is reported the same way for all five rule sets: as
    // "reply", without any network prefix.
    for (const Case& c : cases)
        EXPECT_EQ(outcomeOf(BackendClient::call(*c.rules, BackendRequest::get("/api/kavarin/endless"))),
                  (Outcome{"reply", "服务器回复过大"}));
}

TEST_F(BackendTest, StreamDeliversLinesAsTheyArrive)
{
    LoopbackReply lines;
    lines.headers.emplace_back("Content-Type", "text/event-stream");
    // The chunks are cut across line borders. The second holds all of "data: b", ended by CRLF,
    // and the start of the next line, which "c\n" completes to "data: c". "tail" has no line end
    // and is delivered when the body ends.
    lines.stream = {{0ms, "data: a\n"}, {20ms, "data: b\r\ndata: "}, {20ms, "c\n"}, {10ms, "tail"}};
    backend.on("POST", "/api/kavarin/stream", lines);
    LoopbackReply broken = lines;
    // Keeps only "data: a\n"; with cutOff the connection then breaks before the body is complete,
    // which must not look like a normal end.
    broken.stream.resize(1);
    broken.cutOff = true;
    backend.on("POST", "/api/kavarin/broken", broken);
    LoopbackReply quiet = lines;
    quiet.stream = {{0ms, "data: first\n"}, {std::chrono::hours{1}, "data: late\n"}};
    backend.on("POST", "/api/kavarin/quiet", quiet);
    token = QStringLiteral("tok");

    // readLine gives an empty optional at the end of the body, which ends the loop. As a coroutine
    // it keeps references to its arguments across suspensions, so the stream and the vector must
    // outlive the task.
    const auto readAllLines = [](BackendStream& stream, std::vector<QByteArray>& into) -> QCoro::Task<void> {
        while (auto line = co_await stream.readLine(60000ms))
            into.push_back(*line);
    };

    auto stream = runTask(BackendClient::openStream(BackendRequest::post("/api/kavarin/stream", JsonBody()),
                                                           BackendTimeouts::chat()));
    EXPECT_EQ(stream->status(), 200);
    EXPECT_EQ(stream->sentToken(), QStringLiteral("tok"));
    std::vector<QByteArray> got;
    runTask(readAllLines(*stream, got));
    EXPECT_EQ(got, (std::vector<QByteArray>{"data: a", "data: b", "data: c", "tail"}));

    auto cut = runTask(BackendClient::openStream(BackendRequest::post("/api/kavarin/broken", JsonBody()),
                                                        BackendTimeouts::chat()));
    got.clear();
    try {
        runTask(readAllLines(*cut, got));
        ADD_FAILURE() << "a body that stops half way is a failure";
    } catch (const BackendTransportError& e) {
        EXPECT_EQ(e.kind(), BackendTransportError::Kind::connection);
    }
    // The line that arrived before the break is still handed out; the failure comes on the read
    // after it.
    EXPECT_EQ(got, (std::vector<QByteArray>{"data: a"}));

    auto idle = runTask(BackendClient::openStream(BackendRequest::post("/api/kavarin/quiet", JsonBody()),
                                                         BackendTimeouts::chat()));
    EXPECT_EQ(runTask(idle->readLine(60000ms)), QByteArray("data: first"));
    try {
        // The limit given to this single read is what expires: the next chunk is an hour away.
        runTask(idle->readLine(50ms));
        ADD_FAILURE() << "a stream that goes quiet must time out";
    } catch (const BackendTransportError& e) {
        EXPECT_EQ(e.kind(), BackendTransportError::Kind::idleTimeout);
    }
    // The read is started before close(), so it is already waiting when the stream is closed. It
    // then ends like a finished body, with an empty optional and no exception. That the stream
    // takes another read here also shows that the time-out above did not end it.
    auto pending = idle->readLine(60000ms);
    idle->close();
    EXPECT_EQ(runTask(std::move(pending)), std::nullopt) << "close() ends a pending read";
}

TEST_F(BackendTest, AStreamIsBoundedPerLineAndInAll)
{
    // The bounds are passed in the first write; the idle limit ends only the stream that
    // goes quiet for good, the others could not meet it.
    constexpr qint64 kBound = 256 << 10;
    const BackendTimeouts patient{.connect = 60000ms, .replyBegin = 600000ms, .idle = 600000ms, .maxBody = kBound, .maxLine = 1024};
    BackendTimeouts quickIdle = patient;
    quickIdle.idle = 300ms;
    LoopbackReply oneLongLine;
    // One whole line, then 2048 bytes without a line end, twice the maxLine of 1024. The total
    // stays far below kBound, so the bound per line is the one that applies.
    oneLongLine.stream = {{0ms, "data: a\n" + QByteArray(2048, 'b')}};
    oneLongLine.endless = true;
    backend.on("POST", "/api/kavarin/long", oneLongLine);
    LoopbackReply manyLines;
    // Each line is 8 bytes, so this is 32768 + 4096 = 36864 lines or 294912 bytes, against a bound
    // of 262144.
    manyLines.stream = {{0ms, QByteArray("data: a\n").repeated(kBound / 8 + 4096)}, {0ms, "data: a\n"}};
    manyLines.endless = true;
    backend.on("POST", "/api/kavarin/many", manyLines);
    LoopbackReply silentBody;
    silentBody.stream = {{0ms, "data: a\n"}, {std::chrono::hours{1}, "data: b\n"}};
    backend.on("POST", "/api/kavarin/quiet", silentBody);

    // The count goes out by reference so that the lines read before a failure are still known when
    // the exception turns into the returned text.
    const auto linesUntilEnd = [](BackendStream& stream, int& count) -> QCoro::Task<QString> {
        try {
            while (co_await stream.readLine(600000ms))
                ++count;
            co_return QStringLiteral("end");
        } catch (const BackendTransportError& e) {
            co_return e.detail();
        }
    };
    struct Case {
        const char* path;
        const BackendTimeouts* limits;
        // Read only once the limit has ended the exchange: the whole lines it held come first.
        bool readLate;
        const char* end;
        int lines;  // the lines that came before the end
    };
    // 262144 / 8 = 32768 lines fit the bound exactly, and every one of them must be delivered
    // before the failure is reported.
    const int withinBound = int(kBound / 8);
    for (const Case& c : {Case{"/api/kavarin/long", &patient, false, "服务器回复过大", 1},
                          Case{"/api/kavarin/long", &patient, true, "服务器回复过大", 1},
                          Case{"/api/kavarin/quiet", &quickIdle, false, "数据中断", 1},
                          Case{"/api/kavarin/quiet", &quickIdle, true, "数据中断", 1},
                          Case{"/api/kavarin/many", &patient, false, "服务器回复过大", withinBound},
                          Case{"/api/kavarin/many", &patient, true, "服务器回复过大", withinBound}}) {
        // Taken before the stream is opened, so it is the position that the new request will have
        // in the log.
        const std::size_t index = backend.requests().size();
        auto stream = runTask(BackendClient::openStream(BackendRequest::post(c.path, JsonBody()), *c.limits), 60000);
        if (c.readLate) {
            // The client closing the connection is the sign that the limit has struck while nobody
            // was reading. Only then does reading start, which proves that buffered lines survive
            // the failure.
            ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requests().at(index).closedByClient; }, 60000)) << c.path;
        }
        int count = 0;
        EXPECT_EQ(runTask(linesUntilEnd(*stream, count), 60000), c.end) << c.path << (c.readLate ? " read late" : "");
        EXPECT_EQ(count, c.lines) << c.path << (c.readLate ? " read late" : "");
    }
    // The whole of an error page is bounded too.
    auto page = runTask(BackendClient::openStream(BackendRequest::post("/api/kavarin/many", JsonBody()), patient), 60000);
    try {
        runTask(page->readAll(), 60000);
        ADD_FAILURE() << "an endless page must end";
    } catch (const BackendTransportError& e) {
        EXPECT_EQ(e.kind(), BackendTransportError::Kind::tooLarge);
    }
}

// An HTTP error does not make openStream throw. The caller sees the status and fetches the body
// with readAll, which returns it as raw bytes without judging it by any rules.
TEST_F(BackendTest, ErrorReplyOfAStreamReadsWhole)
{
    backend.on("POST", "/api/kavarin/stream", LoopbackReply::json(502, "bad gateway"));
    auto stream = runTask(BackendClient::openStream(BackendRequest::post("/api/kavarin/stream", JsonBody()),
                                                           BackendTimeouts::chat()));
    EXPECT_EQ(stream->status(), 502);
    EXPECT_EQ(runTask(stream->readAll()), QByteArray("bad gateway"));
}

TEST_F(BackendTest, OutsideValuesArePercentEncoded)
{
    // Encoding works on the UTF-8 bytes, so one Chinese character becomes three escapes. Letters,
    // digits and "-", ".", "_", "~" stay as they are, while "/" is escaped too, which makes the
    // result fit for a single path segment.
    EXPECT_EQ(BackendClient::percentEncoded("a b&c"), "a%20b%26c");
    EXPECT_EQ(BackendClient::percentEncoded("../x/y?z#w"), "..%2Fx%2Fy%3Fz%23w");
    EXPECT_EQ(BackendClient::percentEncoded("棋"), "%E6%A3%8B");
    EXPECT_EQ(BackendClient::percentEncoded("Az09-._~"), "Az09-._~");

    // Unescaped, the "/" would start a new segment, the "?" a query and the "#" a fragment, and
    // the request would reach a different path.
    const QString state = "../games?x=1#";
    const QByteArray path = "/api/kavarin/c/auth/qr/" + BackendClient::percentEncoded(state).toLatin1();
    backend.on("GET", path, LoopbackReply::ok());
    EXPECT_EQ(outcomeOf(BackendClient::call(ClientRules::account(), BackendRequest::get(QString::fromLatin1(path)))),
              ok("[null]"));
    ASSERT_EQ(backend.requests().size(), 1u);
    // The path arrives exactly as it was built, so the escapes are neither decoded nor escaped a
    // second time on the way.
    EXPECT_EQ(backend.requests()[0].path, path) << "the value stays one path segment";
    EXPECT_TRUE(backend.requests()[0].query.isEmpty());
}
