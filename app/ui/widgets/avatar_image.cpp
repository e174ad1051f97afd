/*
 * Sorts avatar values into upload paths, web addresses and other text, and converts between upload
 * paths and full addresses using the backend origin. It also takes a picked picture through size
 * checks, decoding and downscaling, then crops it to the avatar square and encodes it. Each
 * reading step returns either an image or the message to show, and readPickedImage hands its bytes
 * to decodePickedImage so both entries share the same limits.
 */
#include "ui/widgets/avatar_image.h"

#include "settings/app_config.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>

namespace kavarin {

bool isUploadPath(const std::optional<QString>& avatar) { return avatar && avatar->startsWith(QLatin1Char('/')); }

bool isImageAvatar(const std::optional<QString>& avatar)
{
    return isUploadPath(avatar) || (avatar && avatar->startsWith(QLatin1String("http")));
}

QString avatarImageUrl(const std::optional<QString>& avatar)
{
    if (!isImageAvatar(avatar))
        return QString();
    return isUploadPath(avatar) ? AppConfig::backendUrl() + *avatar : *avatar;
}

QString pathFromUploadUrl(const QString& url)
{
    // The slash check keeps a longer host name that merely begins with the origin from matching.
    // An empty origin is excluded because every address would start with it.
    const QString origin = AppConfig::backendUrl();
    if (!origin.isEmpty() && url.startsWith(origin) && url.mid(origin.size()).startsWith(QLatin1Char('/')))
        return url.mid(origin.size());
    return url;
}

namespace {

const QString kNotImage = QStringLiteral("所选文件不是可用的图片（支持 PNG、JPG、WebP）");
const QString kTooLarge = QStringLiteral("图片太大，请选择 20 MB 以内的图片");
const QString kTooManyPixels = QStringLiteral("图片尺寸太大，请选择较小的图片");

}  // namespace

PickedImage decodePickedImage(const QByteArray& bytes)
{
    if (bytes.size() > avatarLimits::maxFileBytes)
        return kTooLarge;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Qt counts this limit in megabytes, hence the division, which gives 128. It also covers
    // formats whose header tells no size.
    reader.setAllocationLimit(int(avatarLimits::maxDecodedBytes / (1024 * 1024)));
    if (!reader.canRead())
        return kNotImage;
    // The header's dimensions decide before any pixel is decoded.
    const QSize size = reader.size();
    // 6000 by 6000 needs 144,000,000 bytes and is refused, while 5000 by 5000 needs 100,000,000
    // and passes. The 64-bit product keeps huge dimensions from overflowing.
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > avatarLimits::maxDecodedBytes)
        return kTooManyPixels;
    QImage image = reader.read();
    // Blames the pixel count just when the header gave no size and the error is neither bad data
    // nor an unknown format.
    if (image.isNull())
        return reader.error() == QImageReader::InvalidDataError || reader.error() == QImageReader::UnsupportedFormatError
                   ? kNotImage
                   : (size.isValid() ? kNotImage : kTooManyPixels);
    if (std::max(image.width(), image.height()) > avatarLimits::maxCropSide)
        image = image.scaled(avatarLimits::maxCropSide, avatarLimits::maxCropSide, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    return image;
}

PickedImage readPickedImage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取所选文件：") + file.errorString();
    if (file.size() > avatarLimits::maxFileBytes)
        return kTooLarge;
    // Reads one byte past the limit, so a file that grew after the size check is still refused by
    // decodePickedImage.
    const QByteArray bytes = file.read(avatarLimits::maxFileBytes + 1);
    return decodePickedImage(bytes);
}

QImage cropToAvatar(const QImage& image, QRect area)
{
    // Clipping comes first, so the copy holds no pixels from outside the picture. An area that is
    // not square afterwards is stretched to fit.
    area = area.intersected(image.rect());
    if (area.isEmpty())
        return QImage();
    const int side = avatarLimits::outputSide;
    return image.copy(area).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage centerSquareAvatar(const QImage& image)
{
    // A 300 by 200 picture gives a 200 square at x 50, y 0. A null image gives side 0 and so a
    // null result.
    const int side = std::min(image.width(), image.height());
    return cropToAvatar(image, QRect((image.width() - side) / 2, (image.height() - side) / 2, side, side));
}

QByteArray encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace kavarin
