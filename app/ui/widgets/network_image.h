#pragma once
// The one loader of web images for every screen: each address is fetched once through the
// request layer (its limits end every fetch: the reply's start, each pause, the whole
// fetch, the size), kept in a bounded in-memory cache, and announced when it has arrived
// or has failed; the decoded picture is bounded as well. The pictures are the signed-in
// account's (its avatar): a change of account forgets them and drops the fetches under
// way. UI thread only.

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

namespace kavarin {

class BackendAbort;

class NetworkImageLoader : public QObject {
    Q_OBJECT
public:
    static NetworkImageLoader& instance();

    // The cached picture of an address; null when it has not arrived (or failed).
    QImage cached(const QString& url) const;
    // Starts fetching unless cached or already on its way; loaded() or failed() follows.
    void request(const QString& url);
    bool isLoading(const QString& url) const { return pending_.contains(url); }

    // Forgets every picture and drops the fetches under way (a change of account; tests).
    void clear();
    void clearForTesting() { clear(); }

    static constexpr qint64 maxBytes = 8LL * 1024 * 1024;

signals:
    void loaded(const QString& url);
    void failed(const QString& url);

private:
    NetworkImageLoader();
    QCoro::Task<void> fetch(QString url, std::shared_ptr<BackendAbort> abort);

    QCache<QString, QImage> cache_;
    // The fetches under way, each with the handle that drops it.
    QHash<QString, std::shared_ptr<BackendAbort>> pending_;
};

}  // namespace kavarin
