#pragma once
// The one loader of web images for every screen: each address is fetched once, kept in a
// bounded in-memory cache, and announced when it has arrived or has failed. A fetch ends:
// a time-out for the reply to begin and between its parts, a bound on its size, and the
// decoded picture bounded as well. UI thread only.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace kavarin {

class NetworkImageLoader : public QObject {
    Q_OBJECT
public:
    static NetworkImageLoader& instance();

    // The cached picture of an address; null when it has not arrived (or failed).
    QImage cached(const QString& url) const;
    // Starts fetching unless cached or already on its way; loaded() or failed() follows.
    void request(const QString& url);
    bool isLoading(const QString& url) const { return pending_.contains(url); }

    void clearForTesting();
    static void setIdleTimeoutForTesting(std::chrono::milliseconds timeout);

    static constexpr qint64 maxBytes = 8LL * 1024 * 1024;

signals:
    void loaded(const QString& url);
    void failed(const QString& url);

private:
    NetworkImageLoader();
    void finish(QNetworkReply* reply);

    QNetworkAccessManager* manager_ = nullptr;
    QCache<QString, QImage> cache_;
    QSet<QString> pending_;
};

}  // namespace kavarin
