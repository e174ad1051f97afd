#pragma once
// The avatar value and its image work: the three forms of a value (an upload path shown
// from the backend origin, a web address, or a short text such as an emoji), reading a
// picked picture within size limits, and turning a crop into the 256 by 256 PNG that is
// uploaded. No widgets here.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <optional>
#include <variant>

namespace kavarin {

// True exactly for a value beginning with "/" (an upload path) or "http" (a web address).
bool isImageAvatar(const std::optional<QString>& avatar);
bool isUploadPath(const std::optional<QString>& avatar);
// The address an image avatar is loaded from: the backend origin directly followed by an
// upload path, a web address as it is; empty for any other value.
QString avatarImageUrl(const std::optional<QString>& avatar);
// The rest of an uploaded image's address after the backend origin (beginning with "/");
// any other address unchanged.
QString pathFromUploadUrl(const QString& url);

namespace avatarLimits {
inline constexpr qint64 maxFileBytes = 20LL * 1024 * 1024;      // a picked file
inline constexpr qint64 maxDecodedBytes = 128LL * 1024 * 1024;  // its pixels, 4 bytes each
inline constexpr int maxCropSide = 2048;                        // the picture the crop view holds
inline constexpr int outputSide = 256;
}  // namespace avatarLimits

// A picture read for cropping, or the text that says why it cannot be used.
using PickedImage = std::variant<QImage, QString>;

// Reads and decodes a picked file: a file over 20 MB, or one whose dimensions would need
// more than 128 MB to decode, is refused before it is decoded; so is a file that is no
// image. The picture comes back scaled down to at most maxCropSide on its long side.
PickedImage readPickedImage(const QString& path);
// The same for bytes already in memory.
PickedImage decodePickedImage(const QByteArray& bytes);

// Cuts `area` (in the picture's pixels, held inside it) and scales it to exactly 256 by
// 256; an empty area gives a null image.
QImage cropToAvatar(const QImage& image, QRect area);
// The centred square of the whole picture at 256 by 256: what stands in when a crop fails.
QImage centerSquareAvatar(const QImage& image);
QByteArray encodePng(const QImage& image);

}  // namespace kavarin
