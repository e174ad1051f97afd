/*
 * Covers how notice rows are read, how the unread and the complete list are refreshed, how often
 * that happens, which notice the banner offers, and how notices are marked as read. The service
 * takes its time from a clock held by the test, so a minute passes by changing a number, while the
 * short real waits only let timers and replies run. Banner and marking work on the lists, so a
 * refresh has to come first. Offer counts live in a profile file, and a new service on the same
 * profile plays the next program run.
 */
#include "support/backend_test_support.h"
#include "support/run_task.h"

#include "settings/app_version.h"
#include "backend/backend_client.h"
#include "backend/device_service.h"
#include "backend/notice_service.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

const QByteArray kList = "/api/kavarin/c/notices";

// The rows go in as raw text, so a test can mix entries that are not objects in with the good
// ones.
QByteArray rowsReply(const QByteArray& rows)
{
    return R"({"rows":)" + rows + "}";
}

// Keeps the order of the list, so a comparison also checks that the service did not sort it.
std::vector<qint64> idsOf(const std::vector<Notice>& notices)
{
    std::vector<qint64> ids;
    for (const Notice& notice : notices)
        ids.push_back(notice.id);
    return ids;
}

// Comparing parsed objects ignores key order and spacing. Text that is not a JSON object gives an
// empty object.
QJsonObject parsed(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

}  // namespace

class NoticeServiceTest : public BackendTest {
protected:
    // The clock reads nowMs each time it is called, so a later change of the field moves the
    // service's time. The service is built directly in the caller's variable and needs no copy or
    // move.
    NoticeService makeService() { return NoticeService({.clock = [this] { return nowMs; }}); }

    qint64 nowMs = 1'000'000;
};

TEST(NoticeRowTest, RowsAreReadByTheirKindsWithDefaults)
{
    // The member defaults are the values expected when a row leaves the field out, so a case names
    // only what differs.
    struct Case {
        const char* row;
        std::optional<qint64> id;
        QString type = "system";
        bool showInBanner = false;
        std::optional<QString> link;
        bool hasTime = false;
    };
    // The kinds matter: an id given as text rejects the row, 12.9 is cut to 12, and "true" as text
    // does not count as true. An empty link and an unreadable time are treated as absent while the
    // row itself is kept.
    const std::vector<Case> cases = {
        {R"({"id":"12"})", std::nullopt},
        {R"({"title":"无 id"})", std::nullopt},
        {R"({"id":12.9})", 12},
        {R"({"id":5,"type":"ad","link":"https://a.cn/x"})", 5, "ad", false, "https://a.cn/x"},
        {R"({"id":5,"link":"","showInBanner":"true"})", 5, "system", false},
        {R"({"id":5,"showInBanner":true,"time":"2024-05-01T10:02:03Z"})", 5, "system", true, std::nullopt, true},
        {R"({"id":5,"time":"昨天"})", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const std::optional<Notice> notice = Notice::fromRow(parsed(c.row));
        // Stops the test on a mismatch, so that *c.id below is read only when there is an id to
        // compare.
        ASSERT_EQ(notice.has_value(), c.id.has_value());
        if (!notice)
            continue;
        EXPECT_EQ(notice->id, *c.id);
        EXPECT_EQ(notice->type, c.type);
        EXPECT_EQ(notice->isAd(), c.type == "ad");
        EXPECT_EQ(notice->showInBanner, c.showInBanner);
        EXPECT_EQ(notice->link, c.link);
        EXPECT_EQ(notice->time.has_value(), c.hasTime);
    }
    const Notice full = *Notice::fromRow(parsed(
        R"({"id":1,"title":"标题","content":42,"mustRead":true,"read":true,"time":"2024-05-01T10:02:03+08:00"})"));
    EXPECT_EQ(full.title, "标题");
    EXPECT_EQ(full.content, "42") << "the text form of a number";
    EXPECT_TRUE(full.mustRead);
    EXPECT_TRUE(full.read);
    EXPECT_EQ(full.time->timeSpec(), Qt::LocalTime);
    // 10:02:03 at +08:00 is 02:02:03 UTC. Comparing in UTC keeps the test independent of the time
    // zone of the machine.
    EXPECT_EQ(full.time->toUTC(), QDateTime(QDate(2024, 5, 1), QTime(2, 2, 3), Qt::UTC));
}

TEST_F(NoticeServiceTest, RefreshReplacesTheUnreadListAndKeepsItOnAnyFailure)
{
    // The notice request takes the device id from the shared instance, so that instance must have
    // one before the first refresh.
    DeviceService::instance().init();
    const QString deviceId = *DeviceService::instance().deviceId();
    token = "tok-1";
    // The text entry and the row with the id "4" are skipped without failing the reply, which
    // leaves 3 and 2 in the order sent.
    backend.on("GET", kList, LoopbackReply::ok(rowsReply(R"([{"id":3},"junk",{"id":"4"},{"id":2}])")));
    for (const QByteArray& broken : {QByteArray(R"({"status":200,"data":[1]})"), QByteArray("not json"),
                                     QByteArray(R"({"status":200,"data":{"rows":{}}})")})
        backend.on("GET", kList, LoopbackReply::json(200, broken));
    // The empty rows here must not clear the list, because the status is 500. The reply after it
    // has no rows at all but is good, and that one does empty the list.
    backend.on("GET", kList, LoopbackReply::json(500, R"({"data":{"rows":[]}})"));
    backend.on("GET", kList, LoopbackReply::ok(R"({})"));
    NoticeService service = makeService();
    QSignalSpy unreadChanged(&service.unreadNotices(), &Observable::changed);

    runTask(service.refresh());
    EXPECT_EQ(idsOf(service.unreadNotices().value()), (std::vector<qint64>{3, 2}));
    // Uses up the three broken replies and the 500, in that order.
    for (int i = 0; i < 4; ++i)
        runTask(service.refresh());
    EXPECT_EQ(idsOf(service.unreadNotices().value()), (std::vector<qint64>{3, 2})) << "failures change nothing";
    EXPECT_EQ(unreadChanged.size(), 1);
    runTask(service.refresh());
    EXPECT_TRUE(service.unreadNotices().value().empty()) << "no rows is an empty list";

    const LoopbackRequest& first = backend.requests()[0];
    // build is the number after the plus sign in the version 1.2.2+132.
    EXPECT_EQ(first.query, "platform=" + appPlatform().toUtf8() + "&build=132&deviceId=" +
                               BackendClient::percentEncoded(deviceId).toUtf8());
    EXPECT_EQ(first.header("X-Auth-Token"), "tok-1");

    // The replies are used up, so the last one, without rows, answers this request too.
    runTask(service.refreshAll());
    EXPECT_TRUE(backend.requests().back().query.startsWith("includeRead=true&platform="));
    EXPECT_TRUE(service.allNotices().value().empty());
}

TEST_F(NoticeServiceTest, AutomaticRefreshIsThrottledToOncePerMinute)
{
    backend.on("GET", kList, LoopbackReply::json(500, "{}"));
    NoticeService service({.clock = [this] { return nowMs; }, .autoRefreshInterval = 30ms});
    // With no earlier refresh there is nothing to wait for, even at time 0.
    EXPECT_TRUE(NoticeService::shouldRefresh(std::nullopt, 0));

    // A refresh that fails still counts.
    runTask(service.refresh());
    ASSERT_EQ(backend.requests().size(), 1u);
    nowMs += 30'000;
    // Starts its refresh without giving back a task, so the test has to wait a little before it
    // can say that no request was sent.
    service.applicationStateChanged(Qt::ApplicationActive);
    runTask(service.refreshThrottled());
    QTest::qWait(50);
    EXPECT_EQ(backend.requests().size(), 1u) << "30 s after the last refresh";

    // Now 61 s after the first refresh, so from here the throttle would let a request through.
    nowMs += 31'000;
    service.applicationStateChanged(Qt::ApplicationInactive);
    QTest::qWait(50);
    EXPECT_EQ(backend.requests().size(), 1u) << "only the return to the foreground refreshes";
    service.applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(backend.waitForRequests(2));

    // The timer goes through the same throttle: its ticks fetch once a minute has passed.
    service.startAutoRefresh();
    // A second start has to be harmless. The wait covers several ticks of 30 ms, but the test's
    // clock stands still, so they all fall into the minute of the last refresh.
    service.startAutoRefresh();
    QTest::qWait(150);
    EXPECT_EQ(backend.requests().size(), 2u);
    // Exactly 60 s after the last refresh is already enough. Then the clock stops again, and the
    // later ticks send nothing.
    nowMs += 60'000;
    ASSERT_TRUE(backend.waitForRequests(3));
    QTest::qWait(150);
    EXPECT_EQ(backend.requests().size(), 3u);
}

TEST_F(NoticeServiceTest, BannerOffersANoticeFiveTimesUntilTheUserDealsWithIt)
{
    // 6 is not meant for the banner, and 8 comes before 7 but has used up its five offers, so 7 is
    // the first choice.
    backend.on("GET", kList, LoopbackReply::ok(rowsReply(
        R"([{"id":6},{"id":8,"showInBanner":true},{"id":7,"showInBanner":true},{"id":9,"showInBanner":true}])")));
    // An older file: the counts alone. 8 was put in the banner five times already.
    profile.writeData("notice_banner_shows", R"({"7":2,"8":5})");

    // Each run offers notice 7 once more, until it was offered five times in all.
    for (int run = 3; run <= 5; ++run) {
        SCOPED_TRACE(run);
        NoticeService service = makeService();
        runTask(service.refresh());
        service.maybeShowOnBanner();
        ASSERT_TRUE(service.bannerNotice().value());
        EXPECT_EQ(service.bannerNotice().value()->id, 7);
        service.maybeShowOnBanner();
        EXPECT_EQ(parsed(profile.readData("notice_banner_shows")),
                  parsed(QString(R"({"shows":{"7":%1,"8":5},"handled":[]})").arg(run).toUtf8()))
            << "a second call while the banner shows counts nothing";
        // Dismissing only hides the banner. 7 does not enter the handled list and is offered again
        // in the next run.
        service.dismissBanner();
        EXPECT_FALSE(service.bannerNotice().value());
    }
    NoticeService sixth = makeService();
    runTask(sixth.refresh());
    sixth.maybeShowOnBanner();
    ASSERT_TRUE(sixth.bannerNotice().value());
    EXPECT_EQ(sixth.bannerNotice().value()->id, 9) << "7 has had its five offers";

    // Unlike dismissing, this records 9 as handled, so a single offer is its last although its
    // count is only 1.
    sixth.handleBanner(*sixth.bannerNotice().value());
    EXPECT_FALSE(sixth.bannerNotice().value());
    NoticeService seventh = makeService();
    runTask(seventh.refresh());
    seventh.maybeShowOnBanner();
    EXPECT_FALSE(seventh.bannerNotice().value()) << "9 was dealt with";
    EXPECT_EQ(parsed(profile.readData("notice_banner_shows")), parsed(R"({"shows":{"7":5,"8":5,"9":1},"handled":["9"]})"));
}

TEST_F(NoticeServiceTest, MarkingReadUpdatesTheListsAndTellsTheBackend)
{
    DeviceService::instance().init();
    const QByteArray deviceQuery = "deviceId=" + BackendClient::percentEncoded(*DeviceService::instance().deviceId()).toUtf8();
    const QByteArray rows = R"([{"id":1,"showInBanner":true},{"id":2},{"id":3,"read":true}])";
    backend.on("GET", kList, LoopbackReply::ok(rowsReply(rows)));
    // The backend refuses both marks, yet the lists below must change all the same: marking does
    // not depend on the reply.
    for (const char* path : {"/api/kavarin/c/notices/1/read", "/api/kavarin/c/notices/2/read"})
        backend.on("POST", path, LoopbackReply::json(500, "{}"));
    NoticeService service = makeService();
    runTask(service.refreshAll());
    // Only the complete list has been loaded so far. The unread list is empty, and that alone
    // makes this call do nothing.
    runTask(service.markAllRead());
    EXPECT_EQ(backend.requests().size(), 1u) << "nothing unread: nothing is sent, even with unread notices listed";
    EXPECT_FALSE(service.allNotices().value()[0].read);

    runTask(service.refresh());
    service.maybeShowOnBanner();
    ASSERT_TRUE(service.bannerNotice().value());
    runTask(service.markRead(*service.bannerNotice().value()));
    EXPECT_FALSE(service.bannerNotice().value()) << "the banner's notice was read";
    // The notice read leaves the unread list but stays in the complete one, with its read flag
    // set.
    EXPECT_EQ(idsOf(service.unreadNotices().value()), (std::vector<qint64>{2, 3}));
    EXPECT_EQ(idsOf(service.allNotices().value()), (std::vector<qint64>{1, 2, 3}));
    EXPECT_TRUE(service.allNotices().value()[0].read);
    EXPECT_FALSE(service.allNotices().value()[1].read);
    const auto marks = backend.requestsTo("/api/kavarin/c/notices/1/read");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].method, "POST");
    EXPECT_EQ(marks[0].query, deviceQuery);
    EXPECT_TRUE(marks[0].body.isEmpty());

    runTask(service.markAllRead());
    EXPECT_TRUE(service.unreadNotices().value().empty());
    for (const Notice& notice : service.allNotices().value())
        EXPECT_TRUE(notice.read);
    EXPECT_EQ(backend.requestsTo("/api/kavarin/c/notices/2/read").size(), 1u);
    // 3 arrived with its read flag set, but it stood in the unread list, so it is reported as
    // well.
    EXPECT_EQ(backend.requestsTo("/api/kavarin/c/notices/3/read").size(), 1u);
}

TEST_F(NoticeServiceTest, MarkingAllReadTellsTheBackendOfEveryNoticeItShowsAsRead)
{
    // The live list holds 1; the complete list also has 4 unread and 5 already read.
    backend.on("GET", kList, LoopbackReply::ok(rowsReply(R"([{"id":1}])")));
    // The second reply goes to refreshAll(), so the order of the two refreshes below matters.
    backend.on("GET", kList, LoopbackReply::ok(rowsReply(R"([{"id":4},{"id":1},{"id":5,"read":true}])")));
    NoticeService service = makeService();
    runTask(service.refresh());
    runTask(service.refreshAll());
    runTask(service.markAllRead());
    for (const Notice& notice : service.allNotices().value())
        EXPECT_TRUE(notice.read) << notice.id;
    // 1 is in both lists but is sent once. 4 is known only from the complete list and is sent too,
    // while 5 was already read there and is left out.
    for (const auto& [id, sends] : std::vector<std::pair<int, std::size_t>>{{1, 1}, {4, 1}, {5, 0}})
        EXPECT_EQ(backend.requestsTo("/api/kavarin/c/notices/" + QByteArray::number(id) + "/read").size(), sends) << id;
}
