/*
 * Checks the device identity, the hardware description and the reports that DeviceService sends to
 * a loopback backend. Machine facts come from injected functions, so the expected texts and JSON
 * bodies are exact on whatever computer runs the tests. Identity tests prepare files in a
 * temporary profile, run init(), and then start a second service on the same files as the next
 * program start. Report bodies carry the device id, so init() has to come before a report. Whole
 * bodies are compared, which makes the order of the keys part of what is tested.
 */
#include "support/backend_test_support.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include "settings/app_version.h"
#include "backend/device_service.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <stdexcept>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

const QRegularExpression uuidV4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// With detailsFail, only the details lookup throws. The other three functions still answer, so a
// test can see what remains of the description.
DeviceFacts fakeFacts(bool detailsFail = false)
{
    // The two core counts differ, 4 here and 8 in the details, so a description shows which source
    // it used.
    return {
        .processorCount = [] { return 4; },
        .details = [detailsFail]() -> platform::DeviceDetails {
            if (detailsFail)
                throw std::runtime_error("boom");
            return {.productName = "Y", .cores = 8, .memoryMb = 16384};
        },
        .architecture = [] { return QStringLiteral("AMD64"); },
        .processorIdentifier = [] { return QStringLiteral("X"); },
    };
}

// Short time-outs, so that a report to a silent backend gives up quickly.
constexpr BackendTimeouts quickReports{.connect = 5000ms, .replyBegin = 1000ms};

}  // namespace

TEST(DeviceService, IdentityIsCreatedOnceAndKept)
{
    struct Case {
        std::optional<QByteArray> stored;  // none: no "device_id"
        bool fresh;
    };
    // A missing file and one with only white space both lead to a new id. A stored id is kept, but
    // trimmed: "  kept-id\n" is read as "kept-id".
    for (const Case& c : {Case{std::nullopt, true}, Case{" \n\t", true}, Case{"  kept-id\n", false}}) {
        TempProfile profile;
        if (c.stored)
            profile.writeData("device_id", *c.stored);
        DeviceService first(fakeFacts());
        first.init();
        ASSERT_TRUE(first.deviceId());
        EXPECT_EQ(first.freshInstall(), c.fresh);
        EXPECT_EQ(first.isFreshInstall(), c.fresh);
        if (c.fresh) {
            EXPECT_TRUE(uuidV4.match(*first.deviceId()).hasMatch()) << first.deviceId()->toStdString();
            EXPECT_EQ(profile.readData("device_id"), first.deviceId()->toUtf8());
            EXPECT_EQ(profile.readData("fresh_install"), "1");
        } else {
            EXPECT_EQ(*first.deviceId(), "kept-id");
        }

        // The first service has stored or read the id by now, so a second one on the same profile
        // has to find it.
        DeviceService later(fakeFacts());
        later.init();
        EXPECT_EQ(later.deviceId(), first.deviceId()) << "the next start keeps the identity";
        // This start created nothing, so it is not fresh, even in the cases where the first one
        // was.
        EXPECT_FALSE(later.freshInstall());
        later.clearFreshInstall();
        EXPECT_FALSE(later.isFreshInstall());
        EXPECT_FALSE(QFile::exists(profile.dataFile("fresh_install")));
    }

    // The set drops duplicates, so its size reaches 200 only if no id came twice.
    QSet<QString> ids;
    for (int i = 0; i < 200; ++i) {
        const QString id = DeviceService::newDeviceId();
        EXPECT_TRUE(uuidV4.match(id).hasMatch()) << id.toStdString();
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 200);
}

TEST(DeviceService, WithoutADataFolderTheIdentityLivesForTheRunOnly)
{
    TempProfile profile;
    const auto blocked = profile.blockDataFolder();
    LogCapture log;
    DeviceService service(fakeFacts());
    service.init();
    ASSERT_TRUE(service.deviceId());
    EXPECT_TRUE(uuidV4.match(*service.deviceId()).hasMatch());
    EXPECT_FALSE(service.freshInstall());
    // Each failure has its own line: init() could not use the folder, and isFreshInstall() reads
    // the file when it is asked. That is why the second line is counted after that call.
    EXPECT_EQ(log.linesStartingWith("DeviceService.init 失败：").size(), 1);
    EXPECT_FALSE(service.isFreshInstall());
    EXPECT_EQ(log.linesStartingWith("DeviceService 读 fresh_install 失败：").size(), 1);
}

TEST(DeviceService, DescriptionAndArchitecture)
{
    DeviceService service(fakeFacts());
    EXPECT_EQ(service.describe(), "平台 " + appPlatform() + " · 版本 1.2.2+132 · CPU X · 8 核 · 内存 16384MB · 系统 Y");

    LogCapture log;
    DeviceService failing(fakeFacts(true));
    // Without the details, memory and system drop out and the core count falls back from 8 to the
    // 4 of processorCount. The CPU text has its own source and stays.
    EXPECT_EQ(failing.describe(), "平台 " + appPlatform() + " · 版本 1.2.2+132 · CPU X · 4 核");
    EXPECT_EQ(failing.hardware().arch, QStringLiteral("x64"));
    EXPECT_EQ(log.lines(), QStringList{"DeviceService windowsInfo 失败（已忽略）：boom"});
    (void)failing.describe();
    EXPECT_EQ(log.lines().size(), 1) << "collected once per run";

    // Different spellings lead to two keys, x64 and arm64. "x86" counts as x64 but "i386" does
    // not, and an unlisted or empty text gives no key.
    const std::vector<std::pair<QString, std::optional<QString>>> arch = {
        {"x86", "x64"},     {"AMD64", "x64"},     {"ARM64", "arm64"}, {"IA64", std::nullopt},
        {"x86_64", "x64"},  {"arm64", "arm64"},   {"", std::nullopt},  {"i386", std::nullopt},
    };
    for (const auto& [text, key] : arch)
        EXPECT_EQ(DeviceService::archKey(text), key) << text.toStdString();
}

// Each test gets a new service that has not been initialised, because one test needs the time
// before init().
class DeviceReports : public BackendTest {
protected:
    DeviceService service{fakeFacts(), quickReports};
};

TEST_F(DeviceReports, NothingIsSentBeforeTheIdentityExists)
{
    backend.on("POST", "/api/kavarin/stat/event", LoopbackReply::ok());
    backend.on("POST", "/api/kavarin/stat/perf", LoopbackReply::ok());
    service.reportEvent("game_start");
    service.reportPerf("move", 800, 5123);
    runTask(service.reportOpen());

    service.init();
    token = QStringLiteral("tok");
    service.reportEvent("engine_ready", JsonBody().add("b", 2).add("a", "一"));
    service.reportPerf("suggest_deep", 1600, 731);
    backend.on("POST", "/api/kavarin/stat/open", LoopbackReply::ok());
    runTask(service.reportOpen());
    // Reports before init() would have gone out before these three.
    ASSERT_TRUE(backend.waitForRequests(3));
    ASSERT_EQ(backend.requests().size(), 3u);

    const QByteArray id = service.deviceId()->toUtf8();
    const auto events = backend.requestsTo("/api/kavarin/stat/event");
    ASSERT_EQ(events.size(), 1u);
    // The payload keeps the order of the add() calls, b before a. Its quotes are escaped because
    // the object travels as a string inside the body.
    EXPECT_EQ(events[0].body, QString(R"({"deviceId":")" + id + R"(","event":"engine_ready","payload":"{\"b\":2,\"a\":\"一\"}"})").toUtf8())
        << "the payload goes as JSON text";
    EXPECT_EQ(events[0].header("X-Auth-Token").value_or(""), "tok");
    EXPECT_EQ(events[0].header("Content-Type").value_or(""), "application/json");
    const auto perf = backend.requestsTo("/api/kavarin/stat/perf");
    ASSERT_EQ(perf.size(), 1u);
    EXPECT_EQ(perf[0].body, R"({"deviceId":")" + id + R"(","kind":"suggest_deep","visits":1600,"durationMs":731})");
}

TEST_F(DeviceReports, OpenReportNamesVersionPlatformAndHardware)
{
    backend.on("POST", "/api/kavarin/stat/open", LoopbackReply::ok());
    service.init();
    runTask(service.reportOpen());
    ASSERT_EQ(backend.requests().size(), 1u);
    // osVersion takes the product name, and arch is the key "x64" made from the raw "AMD64".
    EXPECT_EQ(backend.requests()[0].body,
              (R"({"deviceId":")" + *service.deviceId() + R"(","platform":")" + appPlatform() +
               R"(","appVersion":"1.2.2+132","cores":8,"osVersion":"Y","ramMb":16384,"arch":"x64","cpu":"X"})")
                  .toUtf8());
    EXPECT_FALSE(backend.requests()[0].header("X-Auth-Token")) << "signed out: no token";
}

TEST_F(DeviceReports, FailuresAreOnlyLogged)
{
    backend.on("POST", "/api/kavarin/stat/event", LoopbackReply::json(500, "<html>oops</html>"));
    backend.on("POST", "/api/kavarin/stat/open", LoopbackReply::silent());
    service.init();
    // The capture starts after init(), so the list below holds only what the two reports log.
    LogCapture log;
    service.reportEvent("game_over");
    ASSERT_TRUE(backend.waitForRequests(1));
    // This lasts for the 1000 ms reply time-out of quickReports, which leaves the event's 500 time
    // to come in and to show in the log if it were treated as a failure.
    runTask(service.reportOpen());
    EXPECT_EQ(log.lines(), QStringList{"DeviceService 上报失败（已忽略）/api/kavarin/stat/open：等待服务器响应超时"})
        << "a 500 is a finished report; a silent backend is given up after the reply time-out";
}
