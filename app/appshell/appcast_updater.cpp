/*
 * Finds out whether the feed holds a version above this program's and reports the answer. Both
 * checks go through newerOffer, which fetches the document, lets newestIn pick the highest item
 * and compares that with currentVersion_. setFeedUrl must have succeeded before a check, otherwise
 * newerOffer throws. Failures travel as exceptions whose text is meant for the user; the
 * interactive check also shows them on its presenter, which comes from one factory shared by all
 * updaters.
 */
#include "appshell/appcast_updater.h"

#include "backend/backend_client.h"
#include "appshell/whats_new.h"

#include <QDebug>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <exception>
#include <stdexcept>

namespace kavarin {

namespace {

struct VersionParts {
    QString dotted;
    qint64 build = 0;
    bool buildOnly = false;
};

// "1.2.3+133" gives dotted "1.2.3" and build 133, "1.2.3" gives build 0, and "133" gives an empty
// dotted part with buildOnly set. A build that is not a number or does not fit 64 bits becomes 0,
// because toLongLong returns 0 on failure.
VersionParts partsOf(const QString& version)
{
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    const QString text = version.trimmed();
    if (digits.match(text).hasMatch())
        return {QString(), text.toLongLong(), true};
    const qsizetype plus = text.indexOf(u'+');
    if (plus < 0)
        return {text, 0, false};
    return {text.left(plus), text.mid(plus + 1).toLongLong(), false};
}

// The text is stored as UTF-8, which is why checkInteractively decodes what() with fromUtf8.
std::runtime_error failure(const QString& message)
{
    return std::runtime_error(message.toStdString());
}

// Reads one <item> up to its end tag.
std::optional<AppcastItem> readItem(QXmlStreamReader& xml)
{
    QString version;
    QString shortVersion;
    QString enclosureUrl;
    QString link;
    // The reader stands on the item's start tag. Each branch must consume its child element
    // completely, or the loop would stop at the child's end tag instead of the item's.
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        const bool namespaced = !xml.namespaceUri().isEmpty();
        if (name == QLatin1String("enclosure")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            enclosureUrl = attributes.value(QStringLiteral("url")).toString().trimmed();
            for (const QXmlStreamAttribute& attribute : attributes) {
                if (attribute.namespaceUri().isEmpty())
                    continue;
                // An attribute only fills a version that is still empty, while the element of the
                // same name below assigns outright, so a filled element wins whichever comes
                // first.
                if (attribute.name() == QLatin1String("version") && version.isEmpty())
                    version = attribute.value().toString().trimmed();
                else if (attribute.name() == QLatin1String("shortVersionString") && shortVersion.isEmpty())
                    shortVersion = attribute.value().toString().trimmed();
            }
            xml.skipCurrentElement();
        } else if (namespaced && name == QLatin1String("version")) {
            version = xml.readElementText().trimmed();
        } else if (namespaced && name == QLatin1String("shortVersionString")) {
            shortVersion = xml.readElementText().trimmed();
        } else if (!namespaced && name == QLatin1String("link")) {
            link = xml.readElementText().trimmed();
        } else {
            xml.skipCurrentElement();
        }
    }
    // The enclosure's address takes precedence and the item's link is the fallback. An item
    // lacking a version or both addresses is dropped without an error.
    const QString address = enclosureUrl.isEmpty() ? link : enclosureUrl;
    if (version.isEmpty() || address.isEmpty())
        return std::nullopt;
    // Without a version of its own for people, the item's version without its build.
    const VersionParts parts = partsOf(version);
    // With no short version, "1.2.3+133" is shown as "1.2.3", but a bare "133" is shown whole
    // because its dotted part is empty.
    const QString shown = !shortVersion.isEmpty() ? shortVersion : parts.buildOnly ? version : parts.dotted;
    return AppcastItem{version, {shown, address}};
}

}  // namespace

AppcastUpdater::AppcastUpdater(QString currentVersion) : currentVersion_(std::move(currentVersion)) {}

void AppcastUpdater::setFeedUrl(const QString& url)
{
    // Strict parsing reports a malformed address instead of repairing it. feed_ is assigned only
    // after the checks, so a refused address leaves the former one in place.
    const QUrl feed(url, QUrl::StrictMode);
    if (!feed.isValid() || (feed.scheme() != QLatin1String("https") && feed.scheme() != QLatin1String("http")) ||
        feed.host().isEmpty())
        throw failure(QStringLiteral("更新地址无效：") + url);
    feed_ = feed;
}

void AppcastUpdater::setCheckInterval(int seconds)
{
    Q_UNUSED(seconds);
}

// Failures of newerOffer pass through to the awaiting caller; nothing is caught here.
QCoro::Task<void> AppcastUpdater::checkInBackground()
{
    if (const std::optional<platform::UpdateOffer> offer = co_await newerOffer())
        qDebug().noquote() << QStringLiteral("发现新版本 ") + offer->version + QStringLiteral("：") + offer->downloadUrl;
}

static UpdatePresenterFactory& presenterFactory()
{
    static UpdatePresenterFactory factory;
    return factory;
}

void AppcastUpdater::setPresenter(UpdatePresenterFactory factory)
{
    presenterFactory() = std::move(factory);
}

QCoro::Task<platform::UpdateCheckResult> AppcastUpdater::checkInteractively()
{
    using Outcome = platform::UpdateCheckResult::Outcome;
    // Made once and held until the coroutine ends, so a factory replaced during the check affects
    // only later ones. No factory, or one that returns null, means the caller tells the outcome.
    const std::unique_ptr<UpdatePresenter> presenter = presenterFactory() ? presenterFactory()() : nullptr;
    if (presenter)
        presenter->checking();
    // A local: a `?:` of objects inside the co_await below is miscompiled.
    std::shared_ptr<BackendAbort> abort;
    if (presenter)
        abort = presenter->abort();
    std::optional<platform::UpdateOffer> offer;
    // Keeps the original exception, so the caller gets its own type back after the presenter has
    // been given the text.
    std::exception_ptr failure;
    try {
        offer = co_await newerOffer(abort);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (presenter) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                presenter->failed(QString::fromUtf8(e.what()));
            } catch (...) {
                presenter->failed(QStringLiteral("未知错误"));
            }
        }
        std::rethrow_exception(failure);
    }
    if (!presenter) {
        if (!offer)
            co_return platform::UpdateCheckResult{};
        co_return platform::UpdateCheckResult{Outcome::newerAvailable, std::move(offer)};
    }
    if (offer)
        presenter->newerAvailable(*offer);
    else
        presenter->upToDate(partsOf(currentVersion_).buildOnly ? currentVersion_ : partsOf(currentVersion_).dotted);
    co_return platform::UpdateCheckResult{Outcome::shownByUpdater, std::move(offer)};
}

QCoro::Task<std::optional<platform::UpdateOffer>> AppcastUpdater::newerOffer(std::shared_ptr<BackendAbort> abort)
{
    if (!feed_.isValid())
        throw failure(QStringLiteral("还没有设置更新地址"));
    BackendRequest request;
    // The address is split for the request: origin keeps scheme, host and port, and path carries
    // the rest. Path "/a/feed.xml" with query "platform=x" becomes "/a/feed.xml?platform=x"; a
    // fragment is not sent.
    request.origin = feed_.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    request.path = feed_.path(QUrl::FullyEncoded) +
                   (feed_.hasQuery() ? u'?' + feed_.query(QUrl::FullyEncoded) : QString());
    // The feed is on the built-in backend, which need not be the signed-in one.
    request.withToken = false;
    request.abort = std::move(abort);
    // Copied before the wait; nothing after the co_await reads a member of this object.
    const QString current = currentVersion_;
    BackendReply reply;
    try {
        reply = co_await BackendClient::send(std::move(request), BackendTimeouts::updateFeed());
    } catch (const BackendTransportError& e) {
        throw failure(QStringLiteral("网络错误，检查更新失败：") + e.detail());
    }
    // Anything but 200 counts as a failed check, even another success status, since only a 200
    // body is parsed as the feed.
    if (reply.status != 200)
        throw failure(QStringLiteral("检查更新失败（HTTP %1）").arg(reply.status));
    std::optional<AppcastItem> newest = newestIn(reply.body);
    // An equal version is not an offer, and neither is a feed without a usable item.
    if (!newest || compareAppVersions(newest->version, current) <= 0)
        co_return std::nullopt;
    co_return newest->offer;
}

std::optional<AppcastItem> AppcastUpdater::newestIn(const QByteArray& feed)
{
    QXmlStreamReader xml(feed);
    std::optional<AppcastItem> newest;
    // Items are found at whatever depth they occur. readItem leaves the reader on the item's end
    // tag, from where the next readNext goes on. Of two equal versions the earlier item stays.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("item"))
            continue;
        std::optional<AppcastItem> item = readItem(xml);
        if (item && (!newest || compareAppVersions(item->version, newest->version) > 0))
            newest = std::move(item);
    }
    // Checked after the loop, which also ends on a parse error: a document broken halfway throws
    // even if good items were already read.
    if (xml.hasError())
        throw failure(QStringLiteral("更新信息无法读取：") + xml.errorString());
    return newest;
}

int AppcastUpdater::compareAppVersions(const QString& a, const QString& b)
{
    const VersionParts x = partsOf(a);
    const VersionParts y = partsOf(b);
    // The dotted parts count only when both sides have one. "133" against "1.2.2+132" compares 133
    // with 132 and gives 1; "1.2.3" against "1.2.3+1" compares 0 with 1 and gives -1.
    if (!x.buildOnly && !y.buildOnly) {
        if (const int dotted = WhatsNew::compareVersions(x.dotted, y.dotted); dotted != 0)
            return dotted;
    }
    return x.build < y.build ? -1 : (x.build > y.build ? 1 : 0);
}

}  // namespace kavarin
