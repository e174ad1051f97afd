/*
 * Runs the account service against a loopback backend, following a login from the reply through
 * the token and id files to a later start that restores it. A listener copies the account at each
 * notification, so the tests can demand that token, id and nickname change together. Several tests
 * hold back a reply or the sealing of a token to slip a sign-in or sign-out in between, and check
 * that the later action wins in memory and on disk. The last tests replace the fake vault with the
 * real protection, over a fake keyring or the owner-only file.
 */
#include "support/auth_test_support.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include "common/api_exceptions.h"
#include "backend/device_service.h"

#include <QFile>
#include <QTest>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

// What listeners saw at each notification.
struct Seen {
    std::optional<QString> token;
    std::optional<qint64> userId;
    std::optional<QString> nickname;
    // Lets whole lists of snapshots be compared at once; an empty Seen{} stands for a signed-out
    // account.
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Copies the account inside the signal handler, so a notification sent before all fields were set
// would leave a half-filled entry in seen.
class Listener {
public:
    explicit Listener(AuthService& auth)
    {
        QObject::connect(&auth, &AuthService::changed, &context_,
                         [this, &auth] { seen.push_back({auth.token(), auth.userId(), auth.nickname()}); });
    }
    std::vector<Seen> seen;

private:
    // Ends the connection when the listener goes. Being declared after seen, it is destroyed
    // first, so the handler cannot write to a vector that is already gone.
    QObject context_;
};

// Runs the task on, noting its end and its failure's text (a coroutine that outlives the
// statement that starts it takes everything by value or pointer).
QCoro::Task<void> noteEnd(QCoro::Task<void> task, bool* done, std::optional<QString>* failure)
{
    // Only an AppException becomes text. Another exception leaves before done is set, so the
    // waiting test fails when its time runs out.
    try {
        co_await std::move(task);
    } catch (const AppException& e) {
        *failure = e.message();
    }
    *done = true;
}

}  // namespace

class AuthServiceTest : public AccountTest {};

TEST_F(AuthServiceTest, InitRestoresTheStoredLogin)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> tokenFile;
        std::optional<QByteArray> uidFile;
        std::optional<QString> token;
        std::optional<qint64> userId;
    };
    // Blanks around the token and the id are trimmed, for the token also after unsealing. A bad id
    // costs only the id, but without a token the id is ignored too: the blank token file gives no
    // user although the id file says 12. Text that is not sealed is accepted as the token itself.
    const std::vector<Case> cases = {
        {"no files", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"sealed token with id", FakeTokenVault::sealed(" tok-1\n"), "12\n", "tok-1", 12},
        {"sealed token without id", FakeTokenVault::sealed("tok-1"), std::nullopt, "tok-1", std::nullopt},
        {"id that is not a number", FakeTokenVault::sealed("tok-1"), "abc", "tok-1", std::nullopt},
        {"blank token file", QByteArray(" \n\t "), "12", std::nullopt, std::nullopt},
        {"plain-text token file", QByteArray("  plain-tok \r\n"), "7", "plain-tok", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one profile, so what the last one left has to go first; otherwise a case
        // without files would find the earlier login.
        QFile::remove(profile.dataFile("token"));
        QFile::remove(profile.dataFile("auth_uid"));
        if (c.tokenFile)
            profile.writeData("token", *c.tokenFile);
        if (c.uidFile)
            profile.writeData("auth_uid", *c.uidFile);
        auto auth = makeAuth();
        // Connected before init, since the notification comes while init runs.
        Listener listener(*auth);
        runTask(auth->init());
        EXPECT_EQ(auth->token(), c.token);
        EXPECT_EQ(auth->isLoggedIn(), c.token.has_value());
        EXPECT_EQ(auth->userId(), c.userId);
        EXPECT_EQ(listener.seen.size(), 1u) << "init notifies once, signed in or not";
    }
    // The plain-text file of the last case now holds the protected form.
    EXPECT_TRUE(QTest::qWaitFor([&] { return profile.readData("token") == FakeTokenVault::sealed("plain-tok"); }, 60000));
}

TEST_F(AuthServiceTest, AStoredTokenThatCannotBeOpenedLeavesTheUserSignedOut)
{
    storeLogin("tok-1", "12");
    // Makes the stored token impossible to open. The service then logs the reason and starts
    // signed out, without the id, rather than letting init fail.
    vault->failUnseal = true;
    LogCapture log;
    auto auth = makeAuth();
    runTask(auth->init());
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_EQ(auth->userId(), std::nullopt);
    EXPECT_EQ(log.lines(), QStringList{"AuthService.init 读取 token 失败：封存的数据打不开"});
}

TEST_F(AuthServiceTest, SignInSetsTheWholeAccountBeforeItsOneNotification)
{
    scriptSignIn("/api/kavarin/c/auth/login", R"({"token":"tok-5","userId":5,"nickname":"老王"})");
    auto auth = makeAuth();
    Listener listener(*auth);
    runTask(auth->login("13800000000", "pw"));
    // One snapshot with all three values shows that nothing was announced while the account was
    // half set.
    ASSERT_EQ(listener.seen, (std::vector<Seen>{{"tok-5", 5, "老王"}}));

    // Another user straight over the first: the one notification already shows user 12.
    backend.on("POST", "/api/kavarin/c/auth/login-code", LoopbackReply::ok(R"({"token":"tok-12","userId":12.0})"));
    runTask(auth->loginByCode("a@b.cn", "1234"));
    ASSERT_EQ(listener.seen.size(), 2u);
    // The reply has no nickname, so the first user's 老王 must be gone by the time of the
    // notification. The id sent as 12.0 is read as the whole number 12.
    EXPECT_EQ(listener.seen[1], (Seen{"tok-12", 12, std::nullopt}));
    EXPECT_EQ(profile.readData("token"), FakeTokenVault::sealed("tok-12")) << "the file never holds the plain token";
    EXPECT_EQ(profile.readData("auth_uid"), "12");

    // A restart finds the same login.
    auto later = makeAuth();
    runTask(later->init());
    EXPECT_EQ(later->token(), "tok-12");
    EXPECT_EQ(later->userId(), 12);

    // The login request carried no token; the code sign-in carried the first one.
    const auto logins = backend.requestsTo("/api/kavarin/c/auth/login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].body, R"({"account":"13800000000","password":"pw"})");
    EXPECT_FALSE(logins[0].header("X-Auth-Token"));
    // The code sign-in started while user 5 was signed in, so its request still carried that
    // user's token.
    EXPECT_EQ(backend.requestsTo("/api/kavarin/c/auth/login-code")[0].header("X-Auth-Token"), "tok-5");
}

TEST_F(AuthServiceTest, ASignInWithoutTokenStoresNothing)
{
    // One reply lacks the token and the other has an empty one; both count as no token.
    scriptSignIn("/api/kavarin/c/auth/login", R"({"userId":5})");
    scriptSignIn("/api/kavarin/c/auth/register", R"({"token":""})");
    auto auth = makeAuth();
    Listener listener(*auth);
    EXPECT_EQ(failureMessage<AuthException>(auth->login("a", "b")), "登录失败：未收到登录凭证");
    EXPECT_EQ(failureMessage<AuthException>(auth->registerAccount("a", "1234", "b")), "注册失败：未收到登录凭证");
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_EQ(auth->userId(), std::nullopt);
    // The check comes before any change, so there is no notification and neither file is written.
    EXPECT_TRUE(listener.seen.empty());
    EXPECT_FALSE(QFile::exists(profile.dataFile("token")));
    EXPECT_FALSE(QFile::exists(profile.dataFile("auth_uid")));
}

TEST_F(AuthServiceTest, RequestBodiesKeepTheirKeysAndOrder)
{
    for (const char* path : {"/api/kavarin/c/auth/send-code", "/api/kavarin/c/auth/profile", "/api/kavarin/c/auth/change-password",
                             "/api/kavarin/c/auth/delete-account"})
        backend.on("POST", path, LoopbackReply::ok());
    scriptSignIn("/api/kavarin/c/auth/login-code", R"({"token":"t1","userId":3})");
    scriptSignIn("/api/kavarin/c/auth/register", R"({"token":"t2","userId":3})");
    auto auth = makeAuth();

    // "deviceId" goes only once the device has an identity.
    const bool hadDeviceId = DeviceService::instance().deviceId().has_value();
    runTask(auth->loginByCode("a@b.cn", "1234"));
    // From here on the device has an id, which the registration below has to include.
    DeviceService::instance().init();
    const QString deviceId = *DeviceService::instance().deviceId();
    runTask(auth->registerAccount("a@b.cn", "1234", "pw"));
    runTask(auth->sendCode("13800000000"));
    // A value of nullopt leaves its key out of the body, while an empty string is sent as it is.
    // So this call sends birthday as "" and has no avatar key.
    runTask(auth->updateProfile({.avatar = std::nullopt, .birthday = "", .gender = "male", .nickname = "小明"}));
    runTask(auth->updateProfile({.avatar = "🐼", .birthday = "2015-01-01", .gender = "", .nickname = ""}));
    // Without an old password the oldPassword key is left out; the next call includes it.
    runTask(auth->changePassword("new"));
    runTask(auth->changePassword("new2", QStringLiteral("old")));
    EXPECT_TRUE(auth->hasPassword());
    EXPECT_EQ(auth->nickname(), "小明") << "an empty nickname keeps the old one";
    EXPECT_EQ(auth->avatar(), "🐼");
    // An empty gender replaces "male", unlike the empty nickname, which changes nothing.
    EXPECT_EQ(auth->gender(), "");
    EXPECT_EQ(auth->birthday(), "2015-01-01");
    // The empty argument is left out, so the body is a bare {}.
    runTask(auth->deleteAccount(""));

    std::vector<QByteArray> bodies;
    for (const LoopbackRequest& r : backend.requests())
        bodies.push_back(r.path + " " + r.body);
    // The device service is shared by the whole process and may have got its id in an earlier
    // test. The first body is compared only when there was no id before the sign-in.
    if (!hadDeviceId) {
        EXPECT_EQ(bodies[0], R"(/api/kavarin/c/auth/login-code {"account":"a@b.cn","code":"1234"})");
    }
    // Compared byte for byte, so the order of the keys counts: nickname, avatar, gender, birthday,
    // whatever the order of the fields in the calls above.
    const std::vector<QByteArray> expected = {
        "/api/kavarin/c/auth/register " + QString(R"({"account":"a@b.cn","code":"1234","password":"pw","deviceId":"%1"})").arg(deviceId).toUtf8(),
        R"(/api/kavarin/c/auth/send-code {"account":"13800000000"})",
        R"(/api/kavarin/c/auth/profile {"nickname":"小明","gender":"male","birthday":""})",
        R"(/api/kavarin/c/auth/profile {"nickname":"","avatar":"🐼","gender":"","birthday":"2015-01-01"})",
        R"(/api/kavarin/c/auth/change-password {"newPassword":"new"})",
        R"(/api/kavarin/c/auth/change-password {"oldPassword":"old","newPassword":"new2"})",
        R"(/api/kavarin/c/auth/delete-account {})",
    };
    // Eight requests were made: the code sign-in, checked on its own above, and the seven listed
    // here.
    ASSERT_EQ(bodies.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<QByteArray>(bodies.begin() + 1, bodies.end()), expected);

    // Deleting the account signed it out.
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_FALSE(auth->hasPassword());
    EXPECT_FALSE(QFile::exists(profile.dataFile("token")));
    EXPECT_FALSE(QFile::exists(profile.dataFile("auth_uid")));
}

TEST_F(AuthServiceTest, RefreshTakesTheProfileFromMe)
{
    auto auth = makeAuth();
    Listener listener(*auth);
    runTask(auth->refreshMe());
    EXPECT_TRUE(backend.requests().empty()) << "signed out: nothing is asked";
    EXPECT_TRUE(listener.seen.empty());

    storeLogin("tok-1", "12");
    runTask(auth->init());
    backend.on("GET", "/api/kavarin/c/auth/me",
               LoopbackReply::ok(R"({"nickname":"小明","avatar":"/u/1.png","gender":"male","birthday":"2015-01-01",)"
                                 R"("phone":"138","email":"a@b.cn","hasPassword":true})"));
    // Replies for one path are given in the order they were scripted, so the first refresh gets
    // the full profile and the second only an email.
    backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"email":"c@d.cn"})"));
    runTask(auth->refreshMe());
    // Checked between the two refreshes, because the second one clears the phone.
    EXPECT_EQ(auth->phone(), "138");
    runTask(auth->refreshMe());
    EXPECT_EQ(auth->nickname(), "小明") << "a missing nickname keeps the old one";
    EXPECT_EQ(auth->avatar(), "/u/1.png");
    EXPECT_EQ(auth->birthday(), "2015-01-01");
    EXPECT_EQ(auth->phone(), std::nullopt) << "a missing phone clears it";
    EXPECT_EQ(auth->email(), "c@d.cn");
    EXPECT_TRUE(auth->hasPassword()) << "a missing hasPassword keeps it";
    // One from init and one from each refresh made while signed in; the refresh made while signed
    // out sent none.
    EXPECT_EQ(listener.seen.size(), 3u);
    EXPECT_EQ(backend.requests()[0].header("X-Auth-Token"), "tok-1");

    runTask(auth->logout());
    for (const auto& field : {auth->token(), auth->nickname(), auth->avatar(), auth->gender(), auth->birthday(),
                              auth->phone(), auth->email()})
        EXPECT_EQ(field, std::nullopt);
    EXPECT_EQ(auth->userId(), std::nullopt);
    EXPECT_FALSE(auth->hasPassword());
    // Signing out clears all the fields but notifies just once more.
    EXPECT_EQ(listener.seen.size(), 4u);
    // The vault is told to forget its token as well, once for the one sign-out.
    EXPECT_EQ(vault->forgets, 1);
}

TEST_F(AuthServiceTest, A401SignsOutOnlyTheLoginThatCarriedIt)
{
    storeLogin("old", "5");
    auto auth = makeAuth();
    runTask(auth->init());

    // The reply to the old login's request comes after another user signed in.
    backend.on("GET", "/api/kavarin/c/auth/me", {.status = 401, .body = R"({"message":"登录已过期"})", .delay = 300ms});
    // Answers the second refresh. The body is not JSON and holds no message, so the failure text
    // falls back to the one with the status code.
    backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::json(401, "<html>401</html>"));
    std::optional<QString> lateFailure;
    bool lateDone = false;
    auto late = noteEnd(auth->refreshMe(), &lateDone, &lateFailure);
    // Makes sure the old token is already on its way before the next user signs in; otherwise the
    // refresh might carry the new one.
    ASSERT_TRUE(backend.waitForRequests(1));
    scriptSignIn("/api/kavarin/c/auth/login", R"({"token":"new","userId":12,"nickname":"小红"})");
    runTask(auth->login("a", "b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lateDone; }, 60000));
    // The caller of the old request still gets its failure, although the account is left alone.
    EXPECT_EQ(lateFailure, "登录已过期");
    EXPECT_EQ(auth->token(), "new") << "a late 401 of the old login leaves the new one";
    EXPECT_EQ(auth->userId(), 12);
    EXPECT_EQ(auth->nickname(), "小红");

    // A 401 for the current login signs out, then the request fails as the envelope says.
    EXPECT_EQ(failureMessage<AuthException>(auth->refreshMe()), "请求失败（401）");
    // This time the refused token is the current one, so the login is dropped from memory and both
    // files are deleted.
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_FALSE(QFile::exists(profile.dataFile("token")));
    EXPECT_FALSE(QFile::exists(profile.dataFile("auth_uid")));
}

TEST_F(AuthServiceTest, AReplyForAnEarlierAccountIsNotApplied)
{
    storeLogin("tok-a", "5");
    auto auth = makeAuth();
    runTask(auth->init());
    // The delay leaves time to sign out while the request is open.
    backend.on("GET", "/api/kavarin/c/auth/me", {.body = R"({"status":200,"data":{"nickname":"A 的名字","phone":"111"}})", .delay = 300ms});
    bool done = false;
    std::optional<QString> failure;
    auto refresh = noteEnd(auth->refreshMe(), &done, &failure);
    ASSERT_TRUE(backend.waitForRequests(1));
    runTask(auth->logout());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    // The late reply is dropped without an error: the refresh ends normally, but the name and
    // phone it brought are not applied.
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(auth->nickname(), std::nullopt);
    EXPECT_EQ(auth->phone(), std::nullopt);
}

TEST_F(AuthServiceTest, BindingRefreshesOnlyWhenTheBackendMergedAccounts)
{
    storeLogin("tok-1", "12");
    auto auth = makeAuth();
    runTask(auth->init());
    // Here merged is the string "true", not the boolean, and so does not count as a merge.
    backend.on("POST", "/api/kavarin/c/auth/bind-account", LoopbackReply::ok(R"({"phone":"138","merged":"true"})"));
    backend.on("POST", "/api/kavarin/c/auth/bind-account", LoopbackReply::ok(R"({"email":"a@b.cn","merged":true})"));
    backend.on("GET", "/api/kavarin/c/auth/me", LoopbackReply::ok(R"({"nickname":"合并后","email":"a@b.cn"})"));

    // Without a merge the phone is taken from the bind reply itself and the profile is not asked
    // for.
    EXPECT_FALSE(runTask(auth->bindAccount("138", "1234")));
    EXPECT_EQ(auth->phone(), "138");
    EXPECT_TRUE(backend.requestsTo("/api/kavarin/c/auth/me").empty());
    EXPECT_EQ(backend.requestsTo("/api/kavarin/c/auth/bind-account")[0].body, R"({"account":"138","code":"1234"})");

    // A merge may change the whole profile, so binding also fetches it before it returns true.
    EXPECT_TRUE(runTask(auth->bindAccount("a@b.cn", "5678")));
    EXPECT_EQ(backend.requestsTo("/api/kavarin/c/auth/me").size(), 1u);
    EXPECT_EQ(auth->nickname(), "合并后");
    EXPECT_EQ(auth->email(), "a@b.cn");
    EXPECT_EQ(auth->phone(), std::nullopt) << "the refresh replaced the phone";
}

TEST_F(AuthServiceTest, ASignOutDuringASignInsWriteWinsOnDisk)
{
    scriptSignIn("/api/kavarin/c/auth/login", R"({"token":"tok-5","userId":5})");
    // Stretches the sealing of the token, so that the sign-out can fall into the middle of the
    // sign-in's write.
    vault->sealDelay = 200ms;
    auto auth = makeAuth();
    Listener listener(*auth);
    bool loggedIn = false;
    std::optional<QString> failure;
    auto login = noteEnd(auth->login("a", "b"), &loggedIn, &failure);
    // Waits until sealing has begun. Signing out earlier would meet a login that has not yet
    // reached its write.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vault->sealing; }, 60000));
    runTask(auth->logout());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loggedIn; }, 60000));
    // The sign-in that was overtaken does not report a failure, though its login is not kept.
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_FALSE(QFile::exists(profile.dataFile("token"))) << "the sign-out's delete ran after the sign-in's write";
    EXPECT_FALSE(QFile::exists(profile.dataFile("auth_uid")));
    EXPECT_EQ(listener.seen, (std::vector<Seen>{{}})) << "only the sign-out, which came last, notified";
}

TEST_F(AuthServiceTest, NoRestartFindsOneUsersTokenBesideAnothersId)
{
    storeLogin("tok-5", "5");
    scriptSignIn("/api/kavarin/c/auth/login", R"({"token":"tok-9","userId":9})");
    // Holds open the stretch in which the old login is going and the new one is not yet stored.
    vault->sealDelay = 300ms;
    auto auth = makeAuth();
    runTask(auth->init());
    ASSERT_EQ(auth->userId(), 5);

    // What a program started now (a crash, a second instance) would restore.
    const auto restored = [this]() -> std::pair<std::optional<QString>, std::optional<qint64>> {
        // Reads the same files with a vault state of its own, so the delay set above does not
        // apply to the restored service.
        auto restart = std::make_unique<AuthService>(std::make_unique<FakeTokenVault>(std::make_shared<FakeVaultState>()));
        runTask(restart->init());
        return {restart->token(), restart->userId()};
    };
    using Pair = std::pair<std::optional<QString>, std::optional<qint64>>;
    bool done = false;
    std::optional<QString> failure;
    auto login = noteEnd(auth->login("b", "pw"), &done, &failure);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vault->sealing; }, 60000));
    // Neither user 5's token nor a mixed pair can be restored at this point: the old login leaves
    // the disk before the new token is ready.
    EXPECT_EQ(restored(), (Pair{std::nullopt, std::nullopt})) << "while the new token is sealed, nobody is signed in";
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(restored(), (Pair{"tok-9", 9}));

    // A sign-out leaves no id behind, and an id without a token pairs with nothing.
    vault->sealDelay = 0ms;
    runTask(auth->logout());
    EXPECT_FALSE(QFile::exists(profile.dataFile("auth_uid")));
    // Puts back an id that has no token beside it, as an interrupted write could leave it.
    profile.writeData("auth_uid", "5");
    EXPECT_EQ(restored(), (Pair{std::nullopt, std::nullopt}));
    // Starting up also deletes the stray id, so it cannot end up beside a later user's token.
    EXPECT_FALSE(QFile::exists(profile.dataFile("auth_uid")));
}

// The protection layer itself, as the account service uses it.

namespace {

// Lives outside the keyring because the vault owns that object. A test can still change broken or
// look at the entries, and several services can share one store.
struct FakeKeyringState {
    std::map<QString, QString> entries;
    bool broken = false;
};

class FakeKeyring : public platform::Keyring {
public:
    explicit FakeKeyring(std::shared_ptr<FakeKeyringState> state) : state_(std::move(state)) {}
    QCoro::Task<void> write(QString key, QString secret) override
    {
        // Only writing looks at broken; reading and removing go on working.
        if (state_->broken)
            throw std::runtime_error("org.freedesktop.secrets 不在");
        state_->entries[key] = secret;
        co_return;
    }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // A missing entry is an empty result and not an exception, so the vault itself has to turn
        // it into a failure.
        const auto it = state_->entries.find(key);
        co_return it == state_->entries.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<void> remove(QString key) override
    {
        state_->entries.erase(key);
        co_return;
    }

private:
    std::shared_ptr<FakeKeyringState> state_;
};

}  // namespace

// Uses the real vaults in place of the fake one, with one scripted sign-in that gives secret-tok
// for each test.
class TokenProtection : public AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        scriptSignIn("/api/kavarin/c/auth/login", R"({"token":"secret-tok","userId":5})");
    }
    // Each call builds a new service and vault over the same entries, as a restart would find
    // them.
    std::unique_ptr<AuthService> withKeyring() const
    {
        return std::make_unique<AuthService>(
            std::make_unique<platform::KeyringTokenVault>(std::make_unique<FakeKeyring>(keyring), "login-token:test"));
    }
    std::shared_ptr<FakeKeyringState> keyring = std::make_shared<FakeKeyringState>();
};

TEST_F(TokenProtection, WithoutAKeyringTheFileIsTheUsersAloneAndTheLogSaysSo)
{
    LogCapture log;
    // The system's vault finds no keyring here, so the token is written in plain text and is
    // protected by the file's permissions alone.
    auto auth = std::make_unique<AuthService>(platform::systemTokenVault());
    runTask(auth->login("a", "b"));
    EXPECT_EQ(profile.readData("token"), "secret-tok");
    // Qt also reports what the current user may do, which repeats the owner's rights here. Those
    // bits are masked out so that the rest can be compared exactly.
    EXPECT_EQ(QFile(profile.dataFile("token")).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner)
        << "no group or other bits";
    EXPECT_EQ(log.lines(), QStringList{"登录凭证改存为仅本用户可读的文件（没有可用的系统钥匙串）"});

    auto later = std::make_unique<AuthService>(platform::systemTokenVault());
    runTask(later->init());
    EXPECT_EQ(later->token(), "secret-tok");
    // Covers the lines of both the sign-in and the restart: the token must not appear in the log.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains("secret-tok")) << line.toStdString();
}

TEST_F(TokenProtection, TheKeyringKeepsTheTokenAndTheFileAMarker)
{
    LogCapture log;
    auto auth = withKeyring();
    runTask(auth->login("a", "b"));
    // The file holds only the marker, which sends the next start to the keyring for the token.
    EXPECT_EQ(profile.readData("token"), platform::KeyringTokenVault::marker());
    EXPECT_EQ(keyring->entries, (std::map<QString, QString>{{"login-token:test", "secret-tok"}}));

    auto later = withKeyring();
    runTask(later->init());
    EXPECT_EQ(later->token(), "secret-tok");
    runTask(later->logout());
    EXPECT_TRUE(keyring->entries.empty()) << "signing out removes the entry";
    // The normal way through the keyring logs nothing, so the one line expected further down comes
    // from the orphaned marker.
    EXPECT_TRUE(log.lines().isEmpty());

    // A marker whose entry is gone: signed out, and the log says why.
    profile.writeData("token", platform::KeyringTokenVault::marker());
    auto orphan = withKeyring();
    runTask(orphan->init());
    EXPECT_FALSE(orphan->isLoggedIn());
    EXPECT_EQ(log.lines(), QStringList{"AuthService.init 读取 token 失败：系统钥匙串里没有登录凭证"});
}

TEST_F(TokenProtection, AKeyringThatFailsFallsBackToTheOwnerOnlyFile)
{
    // Makes the write to the keyring throw. The sign-in must still succeed, with the token in the
    // file and the reason in the log.
    keyring->broken = true;
    LogCapture log;
    auto auth = withKeyring();
    runTask(auth->login("a", "b"));
    EXPECT_EQ(profile.readData("token"), "secret-tok");
    EXPECT_EQ(log.lines(), QStringList{"登录凭证改存为仅本用户可读的文件（系统钥匙串不可用：org.freedesktop.secrets 不在）"});

    // Once the keyring answers again, a start moves the plain token into it.
    keyring->broken = false;
    auto later = withKeyring();
    runTask(later->init());
    // The token is usable as soon as init returns, read from the plain file.
    EXPECT_EQ(later->token(), "secret-tok");
    // The move to the keyring may finish after init, so the test waits for the marker to replace
    // the plain text in the file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return profile.readData("token") == platform::KeyringTokenVault::marker(); }, 60000));
    EXPECT_EQ(keyring->entries.at("login-token:test"), "secret-tok");
}
