#include "ui/widgets/support_contact_line.h"

#include "support/dialog_test_support.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

constexpr const char* kSupportPath = "/api/kavarin/c/support";

QByteArray pngBytes(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class SupportContactLineTest : public DialogTest {
protected:
    std::unique_ptr<SupportContactLine> line(int qrSize)
    {
        auto made = std::make_unique<SupportContactLine>(qrSize);
        made->resize(360, made->sizeHint().height());
        made->show();
        return made;
    }
    static QLabel* label(SupportContactLine* line, const char* name) { return child<QLabel>(line, name); }
};

// The service keeps a good answer for the whole run, so the fallback comes first and the
// cached contact last, in one test.
TEST_F(SupportContactLineTest, ShowsTheBuiltInContactThenTheFetchedOneWithItsQrAndKeepsIt)
{
    // The first request fails; the next one gives a contact with a QR picture.
    const QByteArray qrPath = "/files/support-qr.png";
    LoopbackReply picture;
    picture.body = pngBytes(300);
    picture.headers = {{"Content-Type", "image/png"}};
    backend.on("GET", qrPath, picture);
    backend.on("GET", kSupportPath, LoopbackReply::json(500, "{}"));
    backend.on("GET", kSupportPath,
               LoopbackReply::ok("{\"wechat\":\"kf-2\",\"qrUrl\":\"" + backend.origin().toUtf8() + qrPath
                                 + "\",\"hours\":\"每天 9:00–21:00\"}"));
    auto fallback = line(96);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(kSupportPath) == 1; }, 30000));
    QTest::qWait(50);
    EXPECT_EQ(label(fallback.get(), "supportWechat")->text(), SupportInfo::builtIn().wechat);
    EXPECT_FALSE(label(fallback.get(), "supportQr")->isVisible());
    EXPECT_FALSE(label(fallback.get(), "supportScanNote")->isVisible());
    EXPECT_FALSE(label(fallback.get(), "supportHours")->isVisible());

    // The next line asks again (a failure is not kept) and gets a contact with a QR picture.
    auto fetched = line(96);
    QLabel* qr = label(fetched.get(), "supportQr");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !qr->pixmap().isNull(); }, 30000));
    EXPECT_EQ(label(fetched.get(), "supportWechat")->text(), QStringLiteral("kf-2"));
    EXPECT_TRUE(label(fetched.get(), "supportScanNote")->isVisible());
    EXPECT_EQ(label(fetched.get(), "supportHours")->text(), QStringLiteral("每天 9:00–21:00"));
    EXPECT_TRUE(qr->isVisible());
    EXPECT_EQ(qr->size(), QSize(96, 96));
    EXPECT_EQ(qr->pixmap().deviceIndependentSize().toSize(), QSize(96, 96));
    fetched->grab().save(QStringLiteral("/tmp/kavarin-dialogs/support_contact_line.png"));

    // A line made later shows the kept contact from the start, without asking again.
    auto cached = line(150);
    EXPECT_EQ(label(cached.get(), "supportWechat")->text(), QStringLiteral("kf-2"));
    EXPECT_EQ(sentTo(kSupportPath), 2u);

    QTest::mouseClick(child<QPushButton>(cached.get(), "supportCopy"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kf-2"));
    EXPECT_EQ(toastText(), QStringLiteral("已复制微信号，到微信「添加朋友」粘贴即可"));
}

}  // namespace
