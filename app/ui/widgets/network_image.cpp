/*
 * Fetches web pictures by address and decodes them on arrival into a cache. request() puts a
 * handle into pending_ and starts the fetch() coroutine, which takes the entry out again before it
 * emits loaded or failed. clear() empties both containers, and a fetch it aborted ends without a
 * signal.
 */
#include "ui/widgets/network_image.h"

#include "backend/account_scope.h"
#include "backend/backend_client.h"
#include "common/fire_and_forget.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

namespace kavarin {

namespace {

constexpr int kCacheCostKb = 64 * 1024;  // 64 MB of pixels

}  // namespace

NetworkImageLoader& NetworkImageLoader::instance()
{
    static auto* loader = new NetworkImageLoader;
    return *loader;
}

NetworkImageLoader::NetworkImageLoader() : cache_(kCacheCostKb)
{
    AccountScope::hold({QStringLiteral("网络图片"), [this] { clear(); },
                        [this] { return cache_.isEmpty() && pending_.isEmpty(); }},
                       this);
}

void NetworkImageLoader::clear()
{
    cache_.clear();
    // The map is emptied before the first abort, so the loop walks a list that nothing called from
    // it can change.
    const QHash<QString, std::shared_ptr<BackendAbort>> dropped = std::exchange(pending_, {});
    for (const std::shared_ptr<BackendAbort>& abort : dropped)
        abort->abort();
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
    if (!address.isValid() || address.host().isEmpty() ||
        (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        // Queued, so failed() comes after request() has returned.
        QMetaObject::invokeMethod(this, [this, url] { emit failed(url); }, Qt::QueuedConnection);
        return;
    }
    auto abort = std::make_shared<BackendAbort>();
    // Entered before the coroutine starts: a QCoro task runs at once up to its first suspension.
    pending_.insert(url, abort);
    fireAndForget(fetch(url, abort), QStringLiteral("NetworkImageLoader "));
}

QCoro::Task<void> NetworkImageLoader::fetch(QString url, std::shared_ptr<BackendAbort> abort)
{
    // A picture of anywhere on the web: it may be redirected elsewhere.
    BackendRequest request = BackendRequest::webGet(QUrl(url));
    request.anyOriginRedirects = true;
    request.abort = abort;
    QByteArray bytes;
    try {
        const BackendReply reply = co_await BackendClient::send(std::move(request), BackendTimeouts::webImage());
        if (reply.status == 200)
            bytes = reply.body;
    } catch (const BackendTransportError&) {
        // Failed: announced below.
    }
    // Dropped by a change of account: nothing of it is kept or announced.
    if (abort->aborted())
        co_return;
    // Must stay below the abort check: after clear() the same address may have been requested
    // again, and the entry would then be the newer fetch's.
    pending_.remove(url);
    QImage image;
    if (!bytes.isEmpty() && bytes.size() <= maxBytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(64);  // MB: a web avatar or picture never needs more
        image = reader.read();
    }
    if (image.isNull()) {
        emit failed(url);
        co_return;
    }
    // Taken before the move below empties the image. 512 x 512 pixels of 4 bytes cost 1024, a 64th
    // of the cache.
    const int cost = std::max<qint64>(1, image.sizeInBytes() / 1024);
    cache_.insert(url, new QImage(std::move(image)), cost);
    emit loaded(url);
}

}  // namespace kavarin
