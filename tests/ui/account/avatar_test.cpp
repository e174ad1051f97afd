#include "ui/account/avatar_crop_dialog.h"
#include "backend/feedback_service.h"
#include "ui/widgets/avatar_image.h"
#include "ui/widgets/avatar_widget.h"
#include "ui/widgets/network_image.h"

#include "support/dialog_test_support.h"

#include "settings/app_config.h"

#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// A picture whose left, middle and right thirds differ, so a crop shows where it was cut.
QImage stripes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 50, height, Qt::red);
    painter.fillRect(50, 0, width - 100, height, Qt::green);
    painter.fillRect(width - 50, 0, 50, height, Qt::blue);
    return image;
}

QByteArray png(const QImage& image) { return encodePng(image); }

class AvatarTest : public DialogTest {};

TEST_F(AvatarTest, FormsOfAnAvatarValue)
{
    const QString origin = AppConfig::backendUrl();
    struct Case {
        std::optional<QString> value;
        bool image;
        QString url;
    };
    const Case cases[] = {
        {std::nullopt, false, QString()},
        {QString(), false, QString()},
        {QStringLiteral("🐱"), false, QString()},
        {QStringLiteral("小明"), false, QString()},
        {QStringLiteral("/api/files/a.png"), true, origin + QStringLiteral("/api/files/a.png")},
        {QStringLiteral("http://x.cn/a.png"), true, QStringLiteral("http://x.cn/a.png")},
        {QStringLiteral("https://x.cn/a.png"), true, QStringLiteral("https://x.cn/a.png")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isImageAvatar(c.value), c.image) << c.value.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(avatarImageUrl(c.value), c.url);
    }
    EXPECT_EQ(pathFromUploadUrl(origin + QStringLiteral("/api/up/1.png")), QStringLiteral("/api/up/1.png"));
    EXPECT_EQ(pathFromUploadUrl(QStringLiteral("https://cdn.cn/1.png")), QStringLiteral("https://cdn.cn/1.png"));

    // Text in a circle; none shows the fallback; an image shows the fallback until it has
    // arrived, then itself, and the fallback again for one that cannot be loaded.
    auto* fallback = new QLabel(QStringLiteral("F"));
    std::unique_ptr<AvatarWidget> widget(avatarWidget(QStringLiteral("小明"), fallback, 40));
    EXPECT_EQ(widget->shownForm(), QStringLiteral("text"));
    widget->setAvatar(std::nullopt);
    EXPECT_TRUE(widget->showsFallback());
    EXPECT_FALSE(fallback->isHidden());
    backend.on("GET", "/api/up/ok.png", LoopbackReply{200, {{"Content-Type", "image/png"}}, png(stripes(300, 200))});
    backend.on("GET", "/api/up/bad.png", LoopbackReply{200, {{"Content-Type", "image/png"}}, "not a picture"});
    NetworkImageLoader::instance().clearForTesting();
    widget->setAvatar(QStringLiteral("/api/up/ok.png"));
    EXPECT_TRUE(widget->showsFallback()) << "while loading";
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->shownForm() == QStringLiteral("image"); }, 30000));
    EXPECT_TRUE(fallback->isHidden());
    widget->setAvatar(QStringLiteral("/api/up/bad.png"));
    QTest::qWait(300);
    EXPECT_TRUE(widget->showsFallback());
    // Cached: a second widget shows the picture at once, with no second request.
    const std::size_t asked = sentTo("/api/up/ok.png");
    std::unique_ptr<AvatarWidget> again(avatarWidget(QStringLiteral("/api/up/ok.png"), nullptr, 34, QColor(), 8.0));
    EXPECT_EQ(again->shownForm(), QStringLiteral("image"));
    EXPECT_EQ(sentTo("/api/up/ok.png"), asked);
}

// A picture that trickles in a byte at a time, each within the pause limit, still ends
// at the fetch's overall deadline, and the server sees the connection closed.
TEST_F(AvatarTest, APictureThatTricklesEndsAtItsDeadline)
{
    const ShortBackendIntervals limits({.connect = std::chrono::milliseconds{2000},
                                        .replyBegin = std::chrono::milliseconds{2000},
                                        .idle = std::chrono::milliseconds{2000},
                                        .whole = std::chrono::milliseconds{800}});
    LoopbackReply trickle{200, {{"Content-Type", "image/png"}}};
    for (int i = 0; i < 3000; ++i)
        trickle.stream.push_back({std::chrono::milliseconds{100}, "x"});
    backend.on("GET", "/api/up/slow.png", trickle);
    NetworkImageLoader& loader = NetworkImageLoader::instance();
    loader.clearForTesting();
    QSignalSpy failed(&loader, &NetworkImageLoader::failed);
    const QString url = AppConfig::backendUrl() + QStringLiteral("/api/up/slow.png");
    loader.request(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 30000)) << "the fetch has ended";
    EXPECT_EQ(failed.at(0).at(0).toString(), url);
    EXPECT_FALSE(loader.isLoading(url));
    EXPECT_TRUE(backend.waitForClosedByClient(backend.requests().size() - 1));
}

TEST_F(AvatarTest, PickedPicturesAreCheckedBeforeDecoding)
{
    EXPECT_TRUE(std::holds_alternative<QImage>(decodePickedImage(png(stripes(300, 200)))));
    EXPECT_TRUE(std::holds_alternative<QString>(decodePickedImage("just some text, not a picture")));
    // Over 20 MB: refused by its size alone.
    EXPECT_EQ(std::get<QString>(decodePickedImage(QByteArray(avatarLimits::maxFileBytes + 1, 'x'))),
              QStringLiteral("图片太大，请选择 20 MB 以内的图片"));
    // A tiny file whose header claims 20000 × 20000 pixels (1.6 GB to decode).
    const QByteArray huge = QByteArray("P6\n20000 20000\n255\n") + QByteArray(64, '\0');
    EXPECT_EQ(std::get<QString>(decodePickedImage(huge)), QStringLiteral("图片尺寸太大，请选择较小的图片"));
    // A large picture is held at a bounded size for cropping.
    const QImage big = std::get<QImage>(decodePickedImage(png(QImage(4000, 1000, QImage::Format_RGB32))));
    EXPECT_EQ(big.size(), QSize(2048, 512));
}

TEST_F(AvatarTest, CropGeometryAndTheUploadedSquare)
{
    // The fallback square of a 300 × 200 picture starts at left 50: no red, no blue.
    const QImage square = centerSquareAvatar(stripes(300, 200));
    EXPECT_EQ(square.size(), QSize(256, 256));
    EXPECT_EQ(QColor(square.pixel(2, 128)), QColor(Qt::green));
    EXPECT_EQ(QColor(square.pixel(253, 128)), QColor(Qt::green));
    // A crop that is not square after rounding still comes out at 256 × 256.
    EXPECT_EQ(cropToAvatar(stripes(300, 200), QRect(10, 10, 101, 100)).size(), QSize(256, 256));
    EXPECT_TRUE(cropToAvatar(stripes(300, 200), QRect(400, 400, 10, 10)).isNull());

    // The crop area starts as the largest centred square of the shown picture.
    AvatarCropView view(stripes(300, 200));
    EXPECT_EQ(view.imageRect(), QRectF(0, 40, 240, 160));
    EXPECT_EQ(view.cropRect(), QRectF(40, 40, 160, 160));
    EXPECT_EQ(view.cropArea(), QRect(50, 0, 200, 200));
}

TEST_F(AvatarTest, DraggingMovesThePictureUnderTheCropWhichStaysSquareOnIt)
{
    auto* view = new AvatarCropView(stripes(300, 200), root);  // picture at (0, 40) scaled 0.8
    view->show();
    drainEvents();
    const auto drag = [view](QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    };
    const auto cropped = [view] {
        QImage result;
        QObject::connect(view, &AvatarCropView::cropped, view, [&result](const QImage& image) { result = image; },
                         Qt::SingleShotConnection);
        view->crop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !result.isNull(); }, 30000));
        return result;
    };
    struct Case {
        const char* what;
        QPoint from, to;
        QRect area;  // in the picture's pixels
    };
    const std::vector<Case> cases = {
        {"right by 30: the crop starts 37.5 pixels further left", {120, 120}, {150, 120}, QRect(13, 0, 200, 200)},
        {"far right and down: held at the picture's left edge, and the height cannot move", {120, 120}, {239, 239},
         QRect(0, 0, 200, 200)},
        {"far left", {200, 120}, {1, 120}, QRect(100, 0, 200, 200)},
        // The lower right handle pulled out: the square stops at the picture's bottom.
        {"a handle", {200, 200}, {239, 239}, QRect(100, 0, 200, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drag(c.from, c.to);
        EXPECT_EQ(view->cropArea(), c.area);
        EXPECT_TRUE(view->imageRect().contains(view->cropRect())) << "on the picture";
    }
    // The output follows: held at the left edge, the avatar begins with the red stripe.
    drag({120, 120}, {239, 120});
    const QImage avatar = cropped();
    EXPECT_EQ(avatar.size(), QSize(256, 256));
    EXPECT_EQ(QColor(avatar.pixel(4, 128)), QColor(Qt::red));
    EXPECT_EQ(QColor(avatar.pixel(250, 128)), QColor(Qt::green));
}

TEST_F(AvatarTest, CropDialogUploadsA256PngAndGivesTheUploadPath)
{
    signIn(R"({"nickname":"小明"})");
    // Replies go in order: the first upload fails, the second succeeds.
    backend.on("POST", "/api/kavarin/feedback/image", LoopbackReply::json(500, R"({"message":"服务器忙"})"));
    backend.on("POST", "/api/kavarin/feedback/image", LoopbackReply::ok(R"({"url":"/files/av1.png"})"));
    FeedbackService feedback;
    auto* dialog = new AvatarCropDialog(stripes(300, 200), &feedback, root);
    std::optional<std::optional<QString>> answer;
    pending.push_back(storeAnswer(showModal<QString>(dialog), &answer));
    drainEvents();
    EXPECT_FALSE(dialog->isDismissible());
    shoot(QStringLiteral("avatar-crop"));
    click(dialog, "cropConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return errorLine(dialog).has_value(); }, 30000));
    EXPECT_TRUE(errorLine(dialog)->startsWith(QStringLiteral("头像上传失败："))) << errorLine(dialog)->toStdString();
    EXPECT_TRUE(child<QPushButton>(dialog, "cropConfirm")->isEnabled());

    click(dialog, "cropConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000))
        << sentTo("/api/kavarin/feedback/image") << " " << errorLine(dialog).value_or("-").toStdString();
    EXPECT_EQ(*answer, std::optional<QString>(QStringLiteral("/api/files/av1.png")));
    const auto sent = backend.requestsTo("/api/kavarin/feedback/image");
    ASSERT_EQ(sent.size(), 2u);
    const QByteArray body = sent[1].body;
    const qsizetype start = body.indexOf("\r\n\r\n") + 4;
    const qsizetype end = body.lastIndexOf("\r\n--");
    const QImage uploaded = QImage::fromData(body.mid(start, end - start), "PNG");
    EXPECT_EQ(uploaded.size(), QSize(256, 256));
    EXPECT_TRUE(body.contains("filename=\"avatar.png\""));
}

}  // namespace
