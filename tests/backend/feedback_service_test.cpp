/*
 * Runs feedback submission, image upload and the support contact against a loopback backend.
 * Replies registered for one path are used in the order of registration, so the order of the calls
 * in a test decides which reply each call meets, and the last reply goes on serving later
 * requests. Feedback tests compare the recorded requests byte for byte and the failure texts shown
 * to the user. The support tests check that a good reply is fetched once and kept, while a bad one
 * gives the built-in contact and leaves the next call free to ask again.
 */
#include "support/backend_test_support.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include "common/api_exceptions.h"
#include "settings/app_version.h"
#include "backend/feedback_service.h"
#include "backend/support_contact.h"

#include <QRegularExpression>
#include <QTest>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

const QByteArray kFeedback = "/api/kavarin/feedback";
const QByteArray kImage = "/api/kavarin/feedback/image";
const QByteArray kSupport = "/api/kavarin/c/support";

// The boundary that the request's Content-Type names.
QByteArray boundaryOf(const LoopbackRequest& request)
{
    // A missing header and another content type both give an empty boundary, which the pattern in
    // the upload test does not accept.
    const QByteArray type = request.header("Content-Type").value_or(QByteArray());
    const QByteArray prefix = "multipart/form-data; boundary=";
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

// Lets a test have one fetch under way while it starts another, since a QCoro task runs at once up
// to its first suspension. The three pointers are used after that point, so their targets must
// outlive the task. done is set last: once it is true, info is complete.
QCoro::Task<void> fetchInto(SupportContactService* support, SupportInfo* info, bool* done)
{
    *info = co_await support->fetch();
    *done = true;
}

}  // namespace

class FeedbackServiceTest : public BackendTest {};

TEST_F(FeedbackServiceTest, SubmitSendsTheBodyInOrderAndJudgesTheReply)
{
    token = "tok-1";
    backend.on("POST", kFeedback, LoopbackReply::json(200, R"({"status":200,"data":{"message":"谢谢"}})"));
    // No status and a code given as text: the second submit() must still take this as accepted.
    backend.on("POST", kFeedback, LoopbackReply::json(200, R"({"code":"20000"})"));
    backend.on("POST", kFeedback, LoopbackReply::json(400, R"({"status":400,"data":{"message":"内层"}})"));
    backend.on("POST", kFeedback, LoopbackReply::json(401, R"({"status":401,"message":"请先登录"})"));
    FeedbackService feedback;

    runTask(feedback.submit("<p>卡住了</p>", "bug"));
    runTask(feedback.submit("建议", "idea", "13800000000"));
    // The inner message is passed over, so the text is built from the number 400. The next reply
    // has its message at the top level, and that one is shown as it is.
    EXPECT_EQ(failureMessage<FeedbackException>(feedback.submit("x", "bug")), "提交失败（400）") << "data.message is not read";
    EXPECT_EQ(failureMessage<FeedbackException>(feedback.submit("x", "bug")), "请先登录");
    EXPECT_EQ(signOuts, 0) << "a 401 of the feedback does not sign out";

    const auto sent = backend.requestsTo(kFeedback);
    ASSERT_EQ(sent.size(), 4u);
    // Both bodies end alike. An optional contact goes between the content and this tail.
    const QByteArray tail = R"("appVersion":"1.2.2+132","platform":")" + appPlatform().toUtf8() + R"("})";
    EXPECT_EQ(sent[0].body, R"({"type":"bug","content":"<p>卡住了</p>",)" + tail) << "no contact when empty";
    EXPECT_EQ(sent[1].body, R"({"type":"idea","content":"建议","contact":"13800000000",)" + tail);
    EXPECT_EQ(sent[0].header("X-Auth-Token"), "tok-1");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(FeedbackServiceTest, UploadSendsOneFormPartAndGivesTheServedAddress)
{
    backend.on("POST", kImage, LoopbackReply::ok(R"({"url":"/uploads/a.png"})"));
    FeedbackService feedback;
    // The length is given because the data holds a zero byte: without it the array would end after
    // 8 of the 12 bytes. The closing dashes must arrive unchanged too, although the boundary lines
    // use the same characters.
    const QByteArray image("\x89PNG\r\n\x1a\n\0\x01--", 12);
    // The reply gives a path from the root, "/uploads/a.png", and the result puts the backend's
    // origin and "/api" in front of it.
    EXPECT_EQ(runTask(feedback.uploadImage(image, "Photo.JPEG")), backend.origin() + "/api/uploads/a.png");
    runTask(feedback.uploadImage("GIF89a", "a\"b\\c\r\nX-Evil: 1;.gif"));
    runTask(feedback.uploadImage("bytes", "截图 1.webp"));

    const auto sent = backend.requestsTo(kImage);
    ASSERT_EQ(sent.size(), 3u);
    const QRegularExpression boundaryForm(QStringLiteral("^----kavarinBoundary\\d+$"));
    // Builds the complete body for one part. The line break after the bytes belongs to the closing
    // boundary, not to the image, and the two dashes at the end close the form.
    const auto expected = [](const QByteArray& boundary, const QByteArray& name, const QByteArray& type,
                             const QByteArray& bytes) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
               "\"\r\nContent-Type: " + type + "\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    };
    const QByteArray first = boundaryOf(sent[0]);
    EXPECT_TRUE(boundaryForm.match(QString::fromLatin1(first)).hasMatch()) << first.toStdString();
    EXPECT_EQ(sent[0].body, expected(first, "Photo.JPEG", "image/jpeg", image));
    // Quotes, backslashes and line breaks cannot end the name or start a header.
    EXPECT_EQ(sent[1].body, expected(boundaryOf(sent[1]), "a%22b%5Cc%0D%0AX-Evil: 1;.gif", "image/gif", "GIF89a"));
    // Each of the two Chinese characters becomes its three UTF-8 bytes in percent form.
    EXPECT_EQ(sent[2].body, expected(boundaryOf(sent[2]), "%E6%88%AA%E5%9B%BE 1.webp", "image/webp", "bytes"));
    EXPECT_NE(boundaryOf(sent[1]), first) << "each upload has its own boundary";

    EXPECT_EQ(FeedbackService::imageTypeOf("scan.bmp"), "application/octet-stream");
    EXPECT_EQ(FeedbackService::imageTypeOf("A.Png"), "image/png");
    EXPECT_EQ(FeedbackService::imageTypeOf("b.jpg"), "image/jpeg");
}

TEST_F(FeedbackServiceTest, UploadFailsWithoutAnAddress)
{
    // A status of 200 is not enough: a missing or empty url fails the upload. The top-level
    // message is used if there is one, otherwise the text carries the status.
    backend.on("POST", kImage, LoopbackReply::json(200, R"({"status":200,"data":{"name":"a.png"}})"));
    backend.on("POST", kImage, LoopbackReply::json(200, R"({"status":200,"message":"存储已满","data":{"url":""}})"));
    backend.on("POST", kImage, LoopbackReply::json(413, R"({"status":413,"data":{"message":"太大"}})"));
    FeedbackService feedback;
    EXPECT_EQ(failureMessage<FeedbackException>(feedback.uploadImage("x", "a.png")), "图片上传失败（200）");
    EXPECT_EQ(failureMessage<FeedbackException>(feedback.uploadImage("x", "a.png")), "存储已满");
    EXPECT_EQ(failureMessage<FeedbackException>(feedback.uploadImage("x", "a.png")), "图片上传失败（413）");
}

// --- Support contact -------------------------------------------------------------------------

class SupportContactTest : public BackendTest {};

TEST_F(SupportContactTest, AGoodReplyIsKeptAndSharedByConcurrentCallers)
{
    token = "tok-1";
    // The delay keeps the first request open while the second caller arrives.
    backend.on("GET", kSupport, {.body = R"({"data":{"wechat":"  ","qrUrl":" https://a.cn/qr.png ","hours":"9:00-18:00"}})",
                                 .delay = 100ms});
    SupportContactService support;
    SupportInfo first;
    SupportInfo second;
    bool firstDone = false;
    auto concurrent = fetchInto(&support, &first, &firstDone);
    second = runTask(support.fetch());
    // The second fetch can finish before the first coroutine has resumed, so its flag is awaited
    // before first is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone; }, 60000));
    // Each field is judged by itself: the blank wechat falls back to the built-in value, while the
    // trimmed qrUrl and the hours of the same reply are used.
    const SupportInfo expected{SupportInfo::builtIn().wechat, "https://a.cn/qr.png", "9:00-18:00"};
    EXPECT_EQ(first, expected) << "an empty contact is the built-in one";
    EXPECT_EQ(second, expected);
    EXPECT_EQ(runTask(support.fetch()), expected);
    ASSERT_EQ(backend.requests().size(), 1u) << "one request for every caller of the run";
    // A token is set above, yet this request goes out without it.
    EXPECT_FALSE(backend.requests()[0].header("X-Auth-Token"));
}

TEST_F(SupportContactTest, AnythingButAGoodReplyGivesTheBuiltInContactAndAsksAgainLater)
{
    // The status decides first: a 503 is refused although its data looks usable.
    backend.on("GET", kSupport, LoopbackReply::json(503, R"({"data":{"wechat":"x"}})"));
    backend.on("GET", kSupport, LoopbackReply::json(200, R"({"data":null})"));
    backend.on("GET", kSupport, LoopbackReply::json(200, R"({"data":{"wechat":7}})"));
    backend.on("GET", kSupport, LoopbackReply::json(200, "<html>"));
    backend.on("GET", kSupport, LoopbackReply::ok(R"({"wechat":"kefu-2"})"));
    SupportContactService support;
    LogCapture log;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(runTask(support.fetch()), SupportInfo::builtIn());
    // Four fetches fell back but only two logged a line. The 503 and the null data give the
    // built-in contact silently.
    EXPECT_EQ(log.linesStartingWith("拉人工支持渠道失败（用常量）：").size(), 2) << "a wrong kind and invalid JSON";
    EXPECT_EQ(runTask(support.fetch()), (SupportInfo{"kefu-2", "", ""}));
    EXPECT_EQ(runTask(support.fetch()).wechat, "kefu-2");
    // Six fetches made five requests: each failure asked again, and the last call was served from
    // the kept reply.
    EXPECT_EQ(backend.requests().size(), 5u);
}
