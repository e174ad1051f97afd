#include "ui/widgets/network_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace kavarin {

namespace {

std::chrono::milliseconds& idleTimeout()
{
    static std::chrono::milliseconds timeout{15000};
    return timeout;
}

constexpr int kCacheCostKb = 64 * 1024;  // 64 MB of pixels

}  // namespace

NetworkImageLoader& NetworkImageLoader::instance()
{
    static auto* loader = new NetworkImageLoader;
    return *loader;
}

NetworkImageLoader::NetworkImageLoader() : manager_(new QNetworkAccessManager(this)), cache_(kCacheCostKb) {}

void NetworkImageLoader::setIdleTimeoutForTesting(std::chrono::milliseconds timeout) { idleTimeout() = timeout; }

void NetworkImageLoader::clearForTesting()
{
    cache_.clear();
}

QImage NetworkImageLoader::cached(const QString& url) const
{
    const QImage* image = cache_.object(url);
    return image ? *image : QImage();
}

void NetworkImageLoader::request(const QString& url)
{
    if (url.isEmpty() || cache_.contains(url) || pending_.contains(url))
        return;
    const QUrl address(url);
    if (!address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        QMetaObject::invokeMethod(this, [this, url] { emit failed(url); }, Qt::QueuedConnection);
        return;
    }
    pending_.insert(url);
    QNetworkRequest request(address);
    request.setTransferTimeout(int(idleTimeout().count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager_->get(request);
    reply->setProperty("imageUrl", url);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void NetworkImageLoader::finish(QNetworkReply* reply)
{
    reply->deleteLater();
    const QString url = reply->property("imageUrl").toString();
    pending_.remove(url);
    QImage image;
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray bytes = reply->readAll();
        if (bytes.size() <= maxBytes) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAllocationLimit(64);  // MB: a web avatar or picture never needs more
            image = reader.read();
        }
    }
    if (image.isNull()) {
        emit failed(url);
        return;
    }
    const int cost = std::max<qint64>(1, image.sizeInBytes() / 1024);
    cache_.insert(url, new QImage(std::move(image)), cost);
    emit loaded(url);
}

}  // namespace kavarin
