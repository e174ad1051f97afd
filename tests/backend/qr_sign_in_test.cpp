/*
 * Tests signing in and binding by QR code, from the start of a session through single polls to the
 * poller that repeats them. The AuthService tests talk to a loopback backend and check both the
 * requests and what a result does to the account. A login poll signs in by itself before it
 * returns, while a binding poll only reports. Two poller tests replace the request with a
 * coroutine that the test releases, so late, failed and unwanted answers come exactly when the
 * test decides.
 */
#include "support/auth_test_support.h"
#include "support/backend_test_support.h"
#include "support/run_task.h"

#include "common/api_exceptions.h"
#include "backend/device_service.h"
#include "backend/qr_poller.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

class QrSignInTest : public AccountTest {};

TEST_F(QrSignInTest, StartingASessionNeedsItsStateAndContent)
{
    DeviceService::instance().init();
    const QString deviceId = *DeviceService::instance().deviceId();
    backend.on("POST", "/api/kavarin/c/auth/qr", LoopbackReply::ok(R"({"state":"s-1","qrContent":"https://open.weixin.qq.com/x"})"));
    // A session needs both fields: without qrContent there is nothing to show, so the second start
    // fails.
    backend.on("POST", "/api/kavarin/c/auth/qr", LoopbackReply::ok(R"({"state":"s-2"})"));
    backend.on("POST", "/api/kavarin/c/auth/identities/qr", LoopbackReply::ok(R"(["s-3"])"));
    auto auth = makeAuth();

    const QrSession session = runTask(auth->createQrLogin("wechat"));
    EXPECT_EQ(session.state, "s-1");
    EXPECT_EQ(session.qrContent, "https://open.weixin.qq.com/x");
    EXPECT_EQ(failureMessage<AuthException>(auth->createQrLogin("alipay")), "创建登录二维码失败");
    EXPECT_EQ(failureMessage<AuthException>(auth->createBindQr("alipay")), "创建绑定二维码失败") << "a payload that is not an object";

    const auto starts = backend.requestsTo("/api/kavarin/c/auth/qr");
    ASSERT_EQ(starts.size(), 2u);
    // The login start names the device, while the binding start below sends the provider alone.
    EXPECT_EQ(starts[0].body, QString(R"({"provider":"wechat","deviceId":"%1"})").arg(deviceId).toUtf8());
    EXPECT_EQ(backend.requestsTo("/api/kavarin/c/auth/identities/qr")[0].body, R"({"provider":"alipay"})");
}

TEST_F(QrSignInTest, PollGivesTheStatusAndSignsInWhenAuthorised)
{
    struct Case {
        const char* reply;
        const char* status;
        std::optional<QString> message;
    };
    // A reply without a status counts as pending, and a number is taken in its text form. The
    // token is read more strictly: empty or not a text, it turns "authorized" into "failed" with a
    // message of its own.
    const std::vector<Case> cases = {
        {R"({})", "pending", std::nullopt},
        {R"({"status":"pending","message":"等待扫码"})", "pending", "等待扫码"},
        {R"({"status":3})", "3", std::nullopt},
        {R"({"status":"expired"})", "expired", std::nullopt},
        {R"({"status":"failed","message":"用户拒绝"})", "failed", "用户拒绝"},
        {R"({"status":"authorized","token":""})", "failed", "登录失败：未收到登录凭证"},
        {R"({"status":"authorized","token":7})", "failed", "登录失败：未收到登录凭证"},
    };
    for (const Case& c : cases)
        backend.on("GET", "/api/kavarin/c/auth/qr/s-1", LoopbackReply::ok(c.reply));
    // Registered last, so it is reached only after the polls for all the cases above.
    backend.on("GET", "/api/kavarin/c/auth/qr/s-1",
               LoopbackReply::ok(R"({"status":"authorized","token":"tok-9","userId":9,"nickname":"扫码用户"})"));
    auto auth = makeAuth();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const QrPollResult result = runTask(auth->pollQrLogin("s-1"));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(auth->isLoggedIn());
    }

    // Authorised: the account is signed in and has told its listeners before the poll ends.
    std::vector<std::optional<QString>> seen;
    // Reads the token at the moment of the signal. A single entry "tok-9" shows that the token was
    // set before the signal and that the signal came once.
    QObject::connect(auth.get(), &AuthService::changed, auth.get(), [&] { seen.push_back(auth->token()); });
    const QrPollResult authorised = runTask(auth->pollQrLogin("s-1"));
    EXPECT_TRUE(authorised.isAuthorized());
    EXPECT_EQ(seen, (std::vector<std::optional<QString>>{"tok-9"}));
    EXPECT_EQ(auth->userId(), 9);
    EXPECT_EQ(auth->nickname(), "扫码用户");
    // The profile holds the sealed form of the token, not the plain text.
    EXPECT_EQ(profile.readData("token"), FakeTokenVault::sealed("tok-9"));
}

TEST_F(QrSignInTest, ABindingPollNeverTouchesTheAccount)
{
    // The stored account has to exist before init(), which loads it. The binding reply then
    // carries another token and the user 99, and neither may replace "tok-1" and 12.
    storeLogin("tok-1", "12");
    auto auth = makeAuth();
    runTask(auth->init());
    backend.on("GET", "/api/kavarin/c/auth/qr/b-1",
               LoopbackReply::ok(R"({"status":"authorized","token":"other","userId":99,"message":"已绑定"})"));
    const QrPollResult result = runTask(auth->pollBindQr("b-1"));
    EXPECT_TRUE(result.isAuthorized());
    EXPECT_EQ(result.message, "已绑定");
    EXPECT_EQ(auth->token(), "tok-1");
    EXPECT_EQ(auth->userId(), 12);
    EXPECT_EQ(backend.requests()[0].header("X-Auth-Token"), "tok-1");
}

TEST_F(QrSignInTest, StatesAndProvidersFromOutsideNameOneSegment)
{
    // The slashes, the question mark and the equals sign of the state are escaped. Left as they
    // are, "a/../me?x=1" would lead to another path and add a query, which is why the query is
    // checked to be empty.
    backend.on("GET", "/api/kavarin/c/auth/qr/a%2F..%2Fme%3Fx%3D1", LoopbackReply::ok(R"({"status":"pending"})"));
    backend.on("DELETE", "/api/kavarin/c/auth/identities/we%20chat%23", LoopbackReply::ok());
    auto auth = makeAuth();
    EXPECT_EQ(runTask(auth->pollQrLogin("a/../me?x=1")).status, "pending");
    runTask(auth->unbindIdentity("we chat#"));
    ASSERT_EQ(backend.requests().size(), 2u);
    EXPECT_EQ(backend.requests()[0].query, "");
    EXPECT_EQ(backend.requests()[1].method, "DELETE");
}

TEST_F(QrSignInTest, IdentitiesAreReadLeniently)
{
    // The text entry is skipped, the number 5 becomes "5", and a row without a provider is kept
    // with an empty one. The three remaining rows keep their order.
    backend.on("GET", "/api/kavarin/c/auth/identities",
               LoopbackReply::ok(R"([{"provider":"wechat","extNickname":"微信昵称"},{"extNickname":5},"junk",{"provider":"alipay"}])"));
    backend.on("GET", "/api/kavarin/c/auth/identities", LoopbackReply::ok(R"({"provider":"wechat"})"));
    backend.on("DELETE", "/api/kavarin/c/auth/identities/alipay", LoopbackReply::json(400, R"({"status":400,"message":"未绑定"})"));
    auto auth = makeAuth();

    const std::vector<BoundIdentity> identities = runTask(auth->listIdentities());
    ASSERT_EQ(identities.size(), 3u);
    EXPECT_EQ(identities[0].provider, "wechat");
    EXPECT_EQ(identities[0].extNickname, "微信昵称");
    EXPECT_EQ(identities[1].provider, "") << "a row without provider";
    EXPECT_EQ(identities[1].extNickname, "5");
    EXPECT_EQ(identities[2].provider, "alipay");
    EXPECT_EQ(identities[2].extNickname, std::nullopt);
    EXPECT_TRUE(runTask(auth->listIdentities()).empty()) << "an object in place of the list";
    EXPECT_EQ(failureMessage<AuthException>(auth->unbindIdentity("alipay")), "未绑定");
}

// --- The poller ------------------------------------------------------------------------------

namespace {

// Polls answered by the test: each poll waits until the test releases it with a result.
struct ScriptedPolls {
    // A poll ends when the test sets answer or fail. state and abort are what the poller passed
    // in, kept for the test to inspect.
    struct Pending {
        QString state;
        std::shared_ptr<BackendAbort> abort;
        std::optional<QrPollResult> answer;
        bool fail = false;
    };
    // Shared pointers, because the vector may move its elements as it grows while a waiting
    // coroutine still uses its own entry.
    std::vector<std::shared_ptr<Pending>> polls;

    QrPoller::Poll poll()
    {
        // After the entry is stored, the coroutine uses only pending, which it holds itself, so a
        // poll that is still waiting does not depend on the script.
        return [this](QString state, std::shared_ptr<BackendAbort> abort) -> QCoro::Task<QrPollResult> {
            auto pending = std::make_shared<Pending>(Pending{state, abort});
            polls.push_back(pending);
            // The abort is not looked at here. An aborted poll can therefore still deliver an
            // answer, which is how the tests make a late one.
            while (!pending->answer && !pending->fail)
                co_await QCoro::sleepFor(5ms);
            if (pending->fail)
                throw AuthException("网络错误");
            co_return *pending->answer;
        };
    }
};

}  // namespace

TEST_F(QrSignInTest, APollThatGetsNoAnswerIsLostAndTheNextTickAsksAgain)
{
    const ShortBackendIntervals shortIntervals;
    const QByteArray path = "/api/kavarin/c/auth/qr/s-1";
    backend.on("GET", path, LoopbackReply::silent());
    backend.on("GET", path, LoopbackReply::silent());
    backend.on("GET", path, LoopbackReply::ok(R"({"status":"expired"})"));
    auto auth = makeAuth();
    AuthService* service = auth.get();
    // The callback holds a plain pointer. auth is declared before the poller and so is destroyed
    // after it.
    QrPoller poller([service](QString state, std::shared_ptr<BackendAbort> abort) {
        return service->pollQrLogin(std::move(state), std::move(abort));
    }, 50ms);
    QSignalSpy results(&poller, &QrPoller::result);
    QElapsedTimer clock;
    std::vector<qint64> arrivals;
    // Notes when each request reaches the backend, measured from just before the poller starts.
    QObject::connect(&backend, &LoopbackBackend::requestReceived, &poller, [&] { arrivals.push_back(clock.elapsed()); });

    clock.start();
    poller.start("s-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 1; }, 60000)) << arrivals.size() << " polls sent";
    EXPECT_EQ(results[0][0].value<QrPollResult>().status, "expired") << "the user sees the expiry";
    ASSERT_EQ(arrivals.size(), 3u);
    // The timer ticks every 50 ms, so a gap of at least 250 ms means that the ticks in between
    // sent nothing while the silent poll was out.
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i] - arrivals[i - 1], 250) << "a poll is given up before the next one goes";
}

TEST(QrPollerTest, PollsOneAtATimeAndOnlyForTheCurrentSession)
{
    ScriptedPolls script;
    QrPoller poller(script.poll(), 20ms);
    QSignalSpy results(&poller, &QrPoller::result);

    poller.start("s-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.polls.size() == 1; }, 60000));
    // Time for about five ticks of 20 ms. pollNow() below has to respect the open poll in the same
    // way.
    QTest::qWait(100);
    EXPECT_EQ(script.polls.size(), 1u) << "no tick starts a poll while one is out";
    poller.pollNow();
    EXPECT_EQ(script.polls.size(), 1u);

    // A failure is ignored and the next tick asks again; a pending result goes on polling.
    script.polls[0]->fail = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.polls.size() == 2; }, 60000));
    script.polls[1]->answer = QrPollResult{"pending", std::nullopt};
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.polls.size() == 3; }, 60000));
    // The failed poll gave no result signal, and the pending one gave the only one so far.
    EXPECT_EQ(results.size(), 1);
    EXPECT_TRUE(poller.isPolling());

    // A new session: the old session's late answer is dropped.
    poller.start("s-2");
    // The third poll belongs to "s-1" and is answered after "s-2" has started. Even "authorized"
    // must not get through from the old session.
    script.polls[2]->answer = QrPollResult{"authorized", std::nullopt};
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.polls.size() == 4; }, 60000));
    EXPECT_EQ(script.polls[3]->state, "s-2");
    EXPECT_EQ(results.size(), 1);

    // "expired" ends the session: polling has stopped when the result arrives.
    bool pollingAtResult = true;
    // Looks at the poller from inside the signal, because a listener may rely on it having
    // stopped. The flag starts as true, so the check also fails if the listener is never called.
    QObject::connect(&poller, &QrPoller::result, &poller, [&] { pollingAtResult = poller.isPolling(); });
    script.polls[3]->answer = QrPollResult{"expired", std::nullopt};
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, 60000));
    EXPECT_EQ(results[1][0].value<QrPollResult>().status, "expired");
    EXPECT_FALSE(pollingAtResult);
    QTest::qWait(100);
    poller.pollNow();
    EXPECT_EQ(script.polls.size(), 4u) << "nothing is polled once a session has ended";
}

TEST(QrPollerTest, StopDropsThePollThatIsOut)
{
    ScriptedPolls script;
    QrPoller poller(script.poll(), 20ms);
    QSignalSpy results(&poller, &QrPoller::result);
    poller.start("s-1");
    // The poll goes out within the call, without a turn of the event loop, so it can be counted on
    // the next line.
    poller.pollNow();
    ASSERT_EQ(script.polls.size(), 1u);
    poller.stop();
    EXPECT_TRUE(script.polls[0]->abort && script.polls[0]->abort->aborted()) << "its request is aborted";
    // The scripted poll answers in spite of the abort, so the poller itself has to drop the
    // result. No signal comes and no further poll starts.
    script.polls[0]->answer = QrPollResult{"authorized", std::nullopt};
    QTest::qWait(100);
    EXPECT_EQ(results.size(), 0);
    EXPECT_EQ(script.polls.size(), 1u);
}
