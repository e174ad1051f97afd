/*
 * Runs the notice merge and the notice dialog against a loopback backend, with the live notices
 * published straight into NoticeService and the complete list served over HTTP. A test publishes
 * and serves first, then opens the dialog, waits until the rows read back from the widgets match,
 * and counts the read posts the backend received. The timing of the automatic mark is set through
 * dialogIntervals, so a test either keeps it out of the way or makes it come early. NoticeService
 * is a singleton, so its two lists are emptied before and after each dialog test.
 */
#include "ui/account/notice_center_dialog.h"

#include "qr_decode.h"
#include "support/dialog_test_support.h"

#include "appshell/url_opener.h"
#include "ui/account/qr_login_view.h"

#include <QScrollArea>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

// The title is built from the id, so notice(2) shows as "通知 2" and a row on screen can be traced
// back to its id.
Notice notice(qint64 id, bool read = false, QString type = "system", std::optional<QString> link = std::nullopt)
{
    Notice n;
    n.id = id;
    n.title = QStringLiteral("通知 %1").arg(id);
    n.type = std::move(type);
    n.read = read;
    n.link = std::move(link);
    return n;
}

// Keeps the order of the notices, so comparing the result also checks how a section is sorted.
std::vector<qint64> ids(const std::vector<Notice>& notices)
{
    std::vector<qint64> out;
    for (const Notice& n : notices)
        out.push_back(n.id);
    return out;
}

}  // namespace

TEST(NoticeMergeTest, LiveNoticesTheCompleteListLacksComeFirstAndEachShowsOnce)
{
    struct Case {
        const char* name;
        std::vector<Notice> live, all;
        std::vector<qint64> unread, read;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}, {}},
        {"no complete list yet", {notice(1), notice(2)}, {}, {1, 2}, {}},
        // The complete list's copy stands, with its read flag and in its place.
        {"in both", {notice(3), notice(1)}, {notice(1, true), notice(2)}, {3, 2}, {1}},
        {"only read", {}, {notice(5, true), notice(4, true)}, {}, {5, 4}},
    };
    for (const Case& c : cases) {
        // In the case "in both", 3 is missing from the complete list and leads; 1 is taken from
        // the complete list, where it is read, and 2 follows as unread. That gives unread {3, 2}
        // and read {1}, though the live copy of 1 was unread.
        const NoticeSections sections = mergeNotices(c.live, c.all);
        EXPECT_EQ(ids(sections.unread), c.unread) << c.name;
        EXPECT_EQ(ids(sections.read), c.read) << c.name;
    }
    // A system notice carries no tag at all, while a type the function does not know falls back to
    // the general "通知".
    EXPECT_EQ(noticeTag("system"), std::nullopt);
    EXPECT_EQ(noticeTag("ad"), QStringLiteral("广告"));
    EXPECT_EQ(noticeTag("activity"), QStringLiteral("活动"));
    EXPECT_EQ(noticeTag("xyz"), QStringLiteral("通知"));
    // The month goes without a leading zero and the day with one, so 5 March gives "3-05".
    EXPECT_EQ(noticeDate(QDateTime(QDate(2026, 3, 5), QTime(9, 0))), QStringLiteral("3-05"));
    EXPECT_EQ(noticeDate(QDateTime(QDate(2026, 12, 31), QTime(23, 59))), QStringLiteral("12-31"));
}

class NoticeCenterTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // Records the address instead of leaving the test for a browser, and reports success to
        // the caller.
        setUrlOpener([this](const QUrl& url) {
            opened.push_back(url.toString());
            return true;
        });
        // The ids 1 to 3 are the ones the tests below mark as read.
        backend.on("POST", "/api/kavarin/c/notices/1/read", LoopbackReply::ok());
        backend.on("POST", "/api/kavarin/c/notices/2/read", LoopbackReply::ok());
        backend.on("POST", "/api/kavarin/c/notices/3/read", LoopbackReply::ok());
        resetNotices();
    }
    void TearDown() override
    {
        // The opener captures this fixture, so it is taken out before the fixture is destroyed.
        setUrlOpener({});
        DialogTest::TearDown();
        resetNotices();
    }
    static void resetNotices()
    {
        // Work already queued runs first; a late publish could otherwise fill the lists again
        // after they were emptied.
        drainEvents();
        NoticeService::instance().unreadNotices().publish({});
        NoticeService::instance().allNotices().publish({});
    }
    void serveComplete(const QByteArray& rows)
    {
        // The rows come as a JSON array and are wrapped in the object the endpoint answers with,
        // so "[]" becomes {"rows":[]}.
        backend.on("GET", "/api/kavarin/c/notices", LoopbackReply::ok(R"({"rows":)" + rows + "}"));
    }
    NoticeCenterDialog* open()
    {
        // The task is kept in the fixture, because the dialog goes on running after this call has
        // returned.
        pending.push_back(showNoticeCenterDialog());
        return topDialog<NoticeCenterDialog>();
    }
    static QStringList titles(QWidget* dialog, bool read)
    {
        QStringList out;
        // The hyphen in the prefix matters: it picks the rows, such as "notice-1", and passes over
        // inner widgets such as "noticeTitle". The noticeRead property then decides which of the
        // two sections a row counts for.
        for (QWidget* w : dialog->findChild<QScrollArea*>("noticeScroll")->widget()->findChildren<QWidget*>()) {
            if (w->objectName().startsWith("notice-") && w->property("noticeRead").toBool() == read)
                out << w->findChild<QLabel*>("noticeTitle")->text();
        }
        return out;
    }
    // Counts over the whole test and not per dialog, so an expected number includes the posts of
    // dialogs closed earlier.
    std::size_t readPosts() const
    {
        std::size_t count = 0;
        for (const LoopbackRequest& r : backend.requests())
            count += r.path.endsWith("/read") ? 1 : 0;
        return count;
    }
    std::vector<QCoro::Task<void>> pending;
    std::vector<QString> opened;
};

TEST_F(NoticeCenterTest, EmptyAndLiveOnlyLists)
{
    // No mark while the test looks, however slow the machine.
    dialogIntervals().markRead = 1h;
    serveComplete("[]");
    NoticeCenterDialog* dialog = open();
    // Both halves are needed: the label alone could be there before the list was asked for, and
    // the request alone says nothing about what is shown.
    ASSERT_TRUE(eventually([&] {
        return !backend.requestsTo("/api/kavarin/c/notices").empty() && dialog->findChild<QLabel*>("noticeEmpty");
    }));
    drainEvents();
    EXPECT_TRUE(child<QLabel>(dialog, "noticeEmpty")->isVisible());
    EXPECT_FALSE(child<QWidget>(dialog, "noticeMarkAllRead")->isVisible());
    shoot("notice-empty");
    dialog->reject();

    // The backend still serves an empty complete list, so these two rows can come from the live
    // list alone.
    NoticeService::instance().unreadNotices().publish({notice(1, false, "activity"), notice(2)});
    dialog = open();
    (void)eventually([&] { return titles(dialog, false) == (QStringList{"通知 1", "通知 2"}); });
    EXPECT_EQ(titles(dialog, false), (QStringList{"通知 1", "通知 2"}));
    EXPECT_TRUE(child<QWidget>(dialog, "noticeMarkAllRead")->isVisible());
    // Notice 2 is of type system and has no tag, which leaves the activity notice's tag to be
    // found.
    EXPECT_EQ(child<QLabel>(dialog, "noticeTag")->text(), QStringLiteral("活动"));
    dialog->reject();
    drainEvents();
    EXPECT_EQ(readPosts(), 0u) << "closed before the mark, nothing is read";
}

TEST_F(NoticeCenterTest, SectionsLinksAndTheMarkAfterOpening)
{
    // The first look comes long before the mark, however slow the machine: the rows are
    // rebuilt by the mark, so a row held across it would be gone.
    dialogIntervals().markRead = 1h;
    NoticeService::instance().unreadNotices().publish({notice(3)});
    serveComplete(R"([{"id":1,"title":"新版本 1.3","content":"棋盘更清楚了。\n复盘更快。","type":"ad","read":false,)"
                  R"("link":"https://kavarin.cn/news/13","time":"2026-03-05T09:00:00+08:00"},)"
                  R"({"id":2,"title":"旧活动","type":"activity","read":true}])");
    NoticeCenterDialog* dialog = open();
    (void)eventually([&] { return titles(dialog, false) == (QStringList{"通知 3", "新版本 1.3"}); });
    // Notice 3 is known from the live list alone and so stands above notice 1 of the complete
    // list.
    ASSERT_EQ(titles(dialog, false), (QStringList{"通知 3", "新版本 1.3"}));
    EXPECT_EQ(titles(dialog, true), QStringList{"旧活动"});
    // The wording depends on what stands above: with unread rows over it the label says "以下是读过的",
    // without them just "读过的", as checked at the end of this test.
    EXPECT_EQ(child<QLabel>(dialog, "noticeReadLabel")->text(), QStringLiteral("以下是读过的"));
    QWidget* withLink = child<QWidget>(dialog, "notice-1");
    EXPECT_EQ(withLink->findChild<QLabel*>("noticeDate")->text(), QStringLiteral("3-05"));
    EXPECT_EQ(withLink->findChild<QLabel*>("noticeTag")->text(), QStringLiteral("广告"));
    // Scaling the grab to a fixed size gives the decoder the same number of pixels on any screen
    // scale.
    EXPECT_EQ(decodeQrCodes(withLink->findChild<QrCodeLabel*>("noticeQr")->grab().toImage().scaled(228, 228)),
              QStringList{"https://kavarin.cn/news/13"});
    // A read notice without a link has no buttons; an unread one without a link only "知道了".
    EXPECT_EQ(child<QWidget>(dialog, "notice-2")->findChildren<QPushButton*>().size(), 0);
    EXPECT_EQ(child<QWidget>(dialog, "notice-3")->findChildren<QPushButton*>().size(), 1);
    shoot("notice-centre");
    QTest::mouseClick(withLink->findChild<QPushButton*>("noticeOpen"), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<QString>{"https://kavarin.cn/news/13"});

    // "知道了" on a live notice the complete list lacks takes it out of the dialog.
    QTest::mouseClick(child<QWidget>(dialog, "notice-3")->findChild<QPushButton*>("noticeGotIt"), Qt::LeftButton);
    (void)eventually([&] { return titles(dialog, false) == QStringList{"新版本 1.3"}; });
    ASSERT_EQ(titles(dialog, false), QStringList{"新版本 1.3"});
    EXPECT_EQ(titles(dialog, true), QStringList{"旧活动"});
    // The row may be gone before its post arrives, hence the wait. Notice 1 is still unread and
    // must not be counted.
    EXPECT_TRUE(eventually([&] { return readPosts() == 1u; })) << "only the notice of \"知道了\"";
    dialog->reject();

    // Open long enough, every notice stands read under "读过的", and the header button is gone.
    Notice fresh = notice(1, false, "ad", QStringLiteral("https://kavarin.cn/news/13"));
    fresh.title = QStringLiteral("新版本 1.3");
    NoticeService::instance().unreadNotices().publish({fresh});
    dialogIntervals().markRead = 200ms;
    dialog = open();
    (void)eventually([&] { return titles(dialog, false).isEmpty() && titles(dialog, true).size() == 2; });
    ASSERT_EQ(titles(dialog, false), QStringList{});
    EXPECT_EQ(titles(dialog, true), (QStringList{"新版本 1.3", "旧活动"}));
    EXPECT_EQ(child<QLabel>(dialog, "noticeReadLabel")->text(), QStringLiteral("读过的"));
    EXPECT_FALSE(child<QWidget>(dialog, "noticeMarkAllRead")->isVisible());
    shoot("notice-centre-read");
    dialog->reject();
}

TEST_F(NoticeCenterTest, AMarkWhileTheCompleteListIsOnItsWayKeepsThatList)
{
    const QByteArray rows = R"([{"id":1,"title":"通知 1","read":false},{"id":2,"title":"通知 2","read":false},)"
                            R"({"id":3,"title":"旧活动","type":"activity","read":true}])";
    LoopbackReply slow = LoopbackReply::ok(R"({"rows":)" + rows + "}");
    slow.delay = 6000ms;  // far longer than the mark and its two posts

    // The centre's own mark comes first: the list arrives with the marks applied.
    dialogIntervals().markRead = 100ms;
    // With the mark at 100 ms and the reply at 6000 ms, both posts are done while the list is
    // still out, which the two ASSERTs below confirm.
    backend.on("GET", "/api/kavarin/c/notices", slow);
    NoticeService::instance().unreadNotices().publish({notice(1), notice(2)});
    NoticeCenterDialog* dialog = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return readPosts() == 2u; }, 30000));
    ASSERT_TRUE(NoticeService::instance().allNotices().value().empty()) << "the list is still on its way";
    // The reply calls 1 and 2 unread, so this holds only if the earlier marks are laid over the
    // list when it arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles(dialog, true) == QStringList{"通知 1", "通知 2", "旧活动"}; }, 30000))
        << titles(dialog, true).join(' ').toStdString();
    EXPECT_EQ(titles(dialog, false), QStringList{});
    EXPECT_EQ(dialog->findChild<QLabel*>("noticeEmpty"), nullptr) << "never \"没有消息\" once the list is in";
    dialog->reject();

    // "知道了" on one notice while the list is out: the other stays unread.
    resetNotices();
    // A minute outlasts the waits of up to 30 seconds below, so the mark cannot come in between
    // and the click is the one thing that reads a notice.
    dialogIntervals().markRead = 60000ms;
    NoticeService::instance().unreadNotices().publish({notice(1), notice(2)});
    dialog = open();
    // The live rows can be clicked right after opening, long before the complete list is in.
    QTest::mouseClick(child<QWidget>(dialog, "notice-1")->findChild<QPushButton*>("noticeGotIt"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles(dialog, true) == QStringList{"通知 1", "旧活动"}; }, 30000))
        << titles(dialog, true).join(' ').toStdString();
    EXPECT_EQ(titles(dialog, false), QStringList{"通知 2"});
    dialog->reject();
}
