/*
 * Builds the two feedback requests, a JSON body for the text and a hand-made multipart body for an
 * image, and sends each through BackendClient::call() with the rules for its kind. For an upload,
 * newBoundary() separates the part, imageTypeOf() and headerFileName() fill its headers, and the
 * reply's "url" becomes a full address. Each call builds its request from its arguments alone.
 */
#include "backend/feedback_service.h"

#include "settings/app_config.h"
#include "settings/app_version.h"
#include "backend/backend_client.h"

#include <QRandomGenerator>

#include <chrono>

namespace kavarin {

namespace {

// The boundary must not occur in the image, or the part would end there; a random number joined to
// the time makes that very unlikely. With 19 fixed characters, up to 10 random digits and 16 of
// microseconds it has at most 45, within the 70 that multipart allows.
QByteArray newBoundary()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return "----kavarinBoundary" + QByteArray::number(QRandomGenerator::global()->generate()) +
           QByteArray::number(static_cast<qint64>(micros));
}

}  // namespace

QCoro::Task<void> FeedbackService::submit(QString content, QString type, QString contact, std::shared_ptr<BackendAbort> abort)
{
    JsonBody body;
    body.add(QStringLiteral("type"), type).add(QStringLiteral("content"), content);
    // An empty contact leaves the key out instead of sending an empty text.
    if (!contact.isEmpty())
        body.add(QStringLiteral("contact"), contact);
    body.add(QStringLiteral("appVersion"), appVersionText()).add(QStringLiteral("platform"), appPlatform());
    BackendRequest request = BackendRequest::post(QStringLiteral("/api/kavarin/feedback"), body);
    request.abort = std::move(abort);
    (void)co_await BackendClient::call(ClientRules::feedback(), std::move(request));
}

QCoro::Task<QString> FeedbackService::uploadImage(QByteArray image, QString fileName, std::shared_ptr<BackendAbort> abort)
{
    const QByteArray boundary = newBoundary();
    BackendRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/api/kavarin/feedback/image");
    request.contentType = "multipart/form-data; boundary=" + boundary;
    // The header names the bare boundary, while in the body each delimiter has "--" before it and
    // the last one "--" after it as well. The empty line ends the part's headers. The line break
    // after the image belongs to the closing delimiter, so the image's bytes arrive unchanged.
    request.body = "--" + boundary + "\r\n" +
                   "Content-Disposition: form-data; name=\"file\"; filename=\"" + headerFileName(fileName) + "\"\r\n" +
                   "Content-Type: " + imageTypeOf(fileName) + "\r\n\r\n" + image + "\r\n--" + boundary + "--\r\n";
    request.abort = std::move(abort);
    const std::optional<QJsonValue> data = co_await BackendClient::call(ClientRules::imageUpload(), std::move(request));
    // The rules have checked that "data"."url" is a text that is not empty.
    co_return AppConfig::backendUrl() + QStringLiteral("/api") + data->toObject().value(QStringLiteral("url")).toString();
}

QByteArray FeedbackService::imageTypeOf(const QString& fileName)
{
    // Lower-cased first, so "PHOTO.JPG" gives "image/jpeg". The image's bytes are not looked at.
    const QString name = fileName.toLower();
    if (name.endsWith(QLatin1String(".png")))
        return "image/png";
    if (name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".jpeg")))
        return "image/jpeg";
    if (name.endsWith(QLatin1String(".gif")))
        return "image/gif";
    if (name.endsWith(QLatin1String(".webp")))
        return "image/webp";
    return "application/octet-stream";
}

QByteArray FeedbackService::headerFileName(const QString& fileName)
{
    QByteArray out;
    for (const char c : fileName.toUtf8()) {
        // Through a signed char, bytes from 0x80 up would be negative and give wrong hex digits.
        const auto byte = static_cast<unsigned char>(c);
        // A quote becomes %22, "é" becomes %C3%A9, and a tab is padded to %09. Encoding '%' itself
        // keeps a name that really contains "%22" distinct: it goes out as "%2522".
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\' || c == '%')
            out += '%' + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

}  // namespace kavarin
