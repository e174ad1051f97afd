/*
 * Fetches the account's notices into two published lists, the unread ones and the complete one,
 * offers unread ones on a banner and marks notices read. Fetches are numbered per list, so load()
 * can drop a reply that was overtaken and lay local read marks over one that began before them.
 * The timer and the application's activation both refresh through one throttle. Marking changes
 * the lists first and tells the backend afterwards. The banner's counts and handled ids are loaded
 * from a file before their first use and written back whole after a change.
 */
#include "backend/notice_service.h"

#include "backend/account_scope.h"
#include "settings/app_paths.h"
#include "settings/app_version.h"
#include "backend/backend_client.h"
#include "common/data_files.h"
#include "backend/device_service.h"
#include "common/fire_and_forget.h"
#include "common/json_fields.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kavarin {

namespace {

// How many times one notice may be put on the banner, counted across runs.
constexpr int kBannerOffers = 5;
constexpr qint64 kThrottleMs = 60 * 1000;
const QString kBookkeepingFile = QStringLiteral("notice_banner_shows");

// A number truncated toward zero, none for anything else.
std::optional<qint64> integerOf(const QJsonValue& value)
{
    // Only a JSON number counts: the text "12" gives none.
    if (!value.isDouble())
        return std::nullopt;
    const double truncated = std::trunc(value.toDouble());
    // Casting a double outside the range of qint64 is undefined, hence the check before the cast.
    // The upper bound is 2^63, one more than the largest qint64, so it is excluded. Written as a
    // negated condition, the test also turns away NaN.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<qint64>(truncated);
}

bool isTrue(const QJsonValue& value)
{
    // Strict on purpose of the type: 1 and "true" are both false here.
    return value.isBool() && value.toBool();
}

// "&deviceId=…" (or "?deviceId=…" as the first parameter) once the device has an identity.
QString deviceIdParameter(QChar separator)
{
    const std::optional<QString>& deviceId = DeviceService::instance().deviceId();
    if (!deviceId)
        return QString();
    return separator + QStringLiteral("deviceId=") + BackendClient::percentEncoded(*deviceId);
}

QString listQuery(bool includeRead)
{
    // "platform" is there in both forms, so the device's parameter can follow with '&'. The
    // complete list's query begins "includeRead=true&platform=".
    return QStringLiteral("/api/kavarin/c/notices?") + (includeRead ? QStringLiteral("includeRead=true&") : QString()) +
           QStringLiteral("platform=") + appPlatform() + QStringLiteral("&build=") + QString::number(appBuildNumber) +
           deviceIdParameter(u'&');
}

// The one text form of an id, used for both shows_ and handled_; the counts are stored as a JSON
// object, whose keys must be texts.
QString idKey(qint64 id)
{
    return QString::number(id);
}

std::vector<Notice> withReadCopies(std::vector<Notice> notices, const std::function<bool(const Notice&)>& marks)
{
    // Works on its own copy of the list, so a published list stays untouched until the result is
    // published.
    for (Notice& notice : notices) {
        if (marks(notice))
            notice = notice.asRead();
    }
    return notices;
}

}  // namespace

// --- Notice ----------------------------------------------------------------------------------

Notice Notice::asRead() const
{
    Notice copy = *this;
    copy.read = true;
    return copy;
}

std::optional<Notice> Notice::fromRow(const QJsonObject& row)
{
    // The id is the one field a row cannot do without, since marks, counts and the read request
    // all go by it. Other fields fall back to a default or stay unset.
    const std::optional<qint64> id = integerOf(row.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    Notice notice;
    notice.id = *id;
    notice.title = json::textFormAt(row, QStringLiteral("title")).value_or(QString());
    notice.content = json::textFormAt(row, QStringLiteral("content")).value_or(QString());
    notice.type = json::textFormAt(row, QStringLiteral("type")).value_or(QStringLiteral("system"));
    notice.showInBanner = isTrue(row.value(QStringLiteral("showInBanner")));
    notice.mustRead = isTrue(row.value(QStringLiteral("mustRead")));
    // An empty link is treated as no link.
    if (const QJsonValue link = row.value(QStringLiteral("link")); link.isString() && !link.toString().isEmpty())
        notice.link = link.toString();
    // A time that cannot be parsed leaves the field unset and does not cost the row.
    if (const std::optional<QString> time = json::textFormAt(row, QStringLiteral("time"))) {
        if (const std::optional<QDateTime> parsed = parseDateTimeText(*time))
            notice.time = parsed->toLocalTime();
    }
    notice.read = isTrue(row.value(QStringLiteral("read")));
    return notice;
}

// --- The service -----------------------------------------------------------------------------

NoticeService& NoticeService::instance()
{
    // Never destroyed: its timer and hooks run to the end of the process.
    static NoticeService* service = new NoticeService;
    return *service;
}

NoticeService::NoticeService(NoticeTimings timings, QObject* parent) : QObject(parent), timings_(std::move(timings))
{
    // Decides how withMarks() treats a marked notice: the complete list keeps it as read, the
    // unread list loses it.
    all_.readOnesStay = true;
    // The lists are the signed-in account's (what it has read): a fetch still out for the
    // account that was left is dropped as older than the clearing.
    const QPointer<NoticeService> self(this);
    AccountScope::hold({QStringLiteral("消息"),
                        [self] {
                            // The hooks may be called after this service is gone, so both test the
                            // guarded pointer first.
                            if (!self)
                                return;
                            for (NoticeList* list : {&self->unread_, &self->all_}) {
                                // With 3 fetches begun, applied becomes 3: replies 1 to 3 are now
                                // too old, and the next account's first fetch is number 4. The
                                // marks belonged to the old account's notices and go too.
                                list->applied = list->fetches;
                                list->marks.clear();
                                list->notices.publish({});
                            }
                            self->banner_.publish(std::nullopt);
                        },
                        [self] {
                            // The counterpart of the clearing: true when both lists and the banner
                            // are empty, or when there is no service left to hold anything.
                            return !self || (self->unread_.notices.value().empty() && self->all_.notices.value().empty() &&
                                             !self->banner_.value());
                        }},
                       this);
    // Only prepares the timer; startAutoRefresh() sets it going.
    autoRefresh_.setInterval(timings_.autoRefreshInterval);
    connect(&autoRefresh_, &QTimer::timeout, this,
            [this] { fireAndForget(refreshThrottled(), QStringLiteral("NoticeService.refresh ")); });
}

qint64 NoticeService::now() const
{
    // A clock given in the timings takes precedence. The steady clock does not jump when the
    // system time is changed, but its values are only good for differences.
    if (timings_.clock)
        return timings_.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool NoticeService::shouldRefresh(std::optional<qint64> lastMs, qint64 nowMs)
{
    // The first refresh is free; after that 59999 ms is too soon and 60000 ms is enough.
    return !lastMs || nowMs - *lastMs >= kThrottleMs;
}

// Gives none for a failure and an empty vector for a valid reply without notices. load() relies on
// the difference: the first leaves the list alone, the second empties it.
QCoro::Task<std::optional<std::vector<Notice>>> NoticeService::fetch(QString query, std::shared_ptr<BackendAbort> abort)
{
    try {
        BackendRequest request = BackendRequest::get(std::move(query));
        request.abort = std::move(abort);
        const BackendReply reply = co_await BackendClient::send(std::move(request), BackendTimeouts::notices());
        if (reply.status != 200)
            co_return std::nullopt;
        const std::optional<QJsonObject> data = Envelope::parse(reply.status, BackendClient::decodeUtf8(reply.body)).dataObject();
        if (!data)
            co_return std::nullopt;
        const QJsonValue rows = data->value(QStringLiteral("rows"));
        std::vector<Notice> notices;
        // Missing or null "rows" is a valid empty list, while another type, below, makes the whole
        // reply a failure.
        if (rows.isUndefined() || rows.isNull())
            co_return notices;
        if (!rows.isArray())
            co_return std::nullopt;
        for (const QJsonValue& row : rows.toArray()) {
            // A row that is not usable is skipped, and the rest of the list still counts.
            if (!row.isObject())
                continue;
            if (std::optional<Notice> notice = Notice::fromRow(row.toObject()))
                notices.push_back(std::move(*notice));
        }
        co_return notices;
    } catch (const std::exception&) {
        // Silent by design: the lists stay as they were.
    }
    co_return std::nullopt;
}

QCoro::Task<void> NoticeService::load(NoticeList& list, bool includeRead, std::shared_ptr<BackendAbort> abort)
{
    const QPointer<NoticeService> self(this);
    // Numbered before the wait, so numbers follow the order in which fetches began. If 4 and 5 are
    // out and 5 answers first, applied becomes 5 and the late reply 4 is dropped.
    const quint64 number = ++list.fetches;
    std::optional<std::vector<Notice>> notices = co_await fetch(listQuery(includeRead), std::move(abort));
    // The list is a member: it is alive while the service is.
    if (!self || !notices || number <= list.applied)
        co_return;
    list.applied = number;
    // The marks must be laid over the reply before the next line drops them: a mark made while
    // this fetch was the latest carries its very number.
    list.notices.publish(list.withMarks(std::move(*notices), number));
    list.dropSettledMarks();
}

void NoticeService::NoticeList::markRead(qint64 id)
{
    // A mark is needed only while a fetch begun earlier may still answer, and it carries the
    // number of the latest one. A failed fetch also leaves fetches above applied; its mark then
    // lies idle until a later reply is applied.
    if (fetches > applied)
        marks.emplace_back(fetches, id);
}

std::vector<Notice> NoticeService::NoticeList::withMarks(std::vector<Notice> fetched, quint64 number) const
{
    const auto marked = [this, number](const Notice& notice) {
        return std::any_of(marks.begin(), marks.end(), [&](const std::pair<quint64, qint64>& mark) {
            // A mark (5, 17) holds notice 17 as read in replies 4 and 5; reply 6 was asked for
            // after the mark and is taken as it comes.
            return mark.second == notice.id && number <= mark.first;
        });
    };
    if (readOnesStay)
        return withReadCopies(std::move(fetched), marked);
    std::erase_if(fetched, marked);
    return fetched;
}

void NoticeService::NoticeList::dropSettledMarks()
{
    // Later replies are of fetches begun after these marks: the backend answers for them.
    std::erase_if(marks, [this](const std::pair<quint64, qint64>& mark) { return mark.first <= applied; });
}

// Does not ask the throttle itself, so a direct call goes out even within the minute, and it
// starts the minute anew.
QCoro::Task<void> NoticeService::refresh()
{
    // First of all: a refresh that fails still counts for the throttle.
    lastRefreshMs_ = now();
    readBookkeeping();
    co_await load(unread_, false);
}

QCoro::Task<void> NoticeService::refreshAll(std::shared_ptr<BackendAbort> abort)
{
    // Leaves lastRefreshMs_ alone: loading the complete list does not hold back the next refresh
    // of the unread one.
    co_await load(all_, true, std::move(abort));
}

QCoro::Task<void> NoticeService::refreshThrottled()
{
    // refresh() notes its time before it waits, so a second trigger is held back even while the
    // first request is still out.
    if (shouldRefresh(lastRefreshMs_, now()))
        co_await refresh();
}

void NoticeService::startAutoRefresh()
{
    // A second call would connect the state signal again and double the reaction to each change.
    if (autoRefreshStarted_)
        return;
    autoRefreshStarted_ = true;
    autoRefresh_.start();
    // The timer's first tick comes only after a full interval. Under an application without a GUI
    // there is no state signal, and the timer works alone.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &NoticeService::applicationStateChanged);
}

void NoticeService::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        fireAndForget(refreshThrottled(), QStringLiteral("NoticeService.refresh "));
}

// --- The banner ------------------------------------------------------------------------------

void NoticeService::maybeShowOnBanner()
{
    // One notice at a time: the current one stays until it is handled, dismissed, read or cleared
    // with the account.
    if (banner_.value())
        return;
    readBookkeeping();
    for (const Notice& notice : unread_.notices.value()) {
        const QString key = idKey(notice.id);
        const auto shown = shows_.find(key);
        // Passed over are notices not meant for the banner, those already handled, and those that
        // have used up their offers. A count of 4 still gets through and becomes 5; from then on
        // the notice is skipped.
        if (!notice.showInBanner || std::ranges::find(handled_, key) != handled_.end() ||
            (shown != shows_.end() && shown->second >= kBannerOffers))
            continue;
        banner_.publish(notice);
        ++shows_[key];
        // Saved at the moment of showing, so the offer counts even if the program ends with the
        // banner still up.
        saveBookkeeping();
        return;
    }
}

void NoticeService::handleBanner(const Notice& notice)
{
    if (banner_.value() && banner_.value()->id == notice.id)
        banner_.publish(std::nullopt);
    // Must come before the save, which writes the whole file: without it, counts and ids stored by
    // earlier runs would be overwritten.
    readBookkeeping();
    // An id is kept once, however often its notice is handled. From then on maybeShowOnBanner()
    // passes it over.
    if (const QString key = idKey(notice.id); std::ranges::find(handled_, key) == handled_.end())
        handled_.push_back(key);
    saveBookkeeping();
}

void NoticeService::dismissBanner()
{
    // Only takes the banner down. The notice is not recorded as handled, so it may be offered
    // again while its count allows.
    banner_.publish(std::nullopt);
}

void NoticeService::readBookkeeping()
{
    // Once per run, also when the read fails.
    if (bookkeepingRead_)
        return;
    bookkeepingRead_ = true;
    try {
        const QString path = AppPaths::file(kBookkeepingFile);
        if (!QFile::exists(path))
            return;
        const QJsonDocument doc = QJsonDocument::fromJson(readDataFile(path));
        if (!doc.isObject())
            return;
        const QJsonObject stored = doc.object();
        // {"17":2} is read as counts directly. A file that has "handled" but no object under
        // "shows" gives no counts, so that the list's own key is not taken for a notice.
        const QJsonValue shows = stored.value(QStringLiteral("shows"));
        // An older file held the counts alone.
        const QJsonObject counts = shows.isObject()                               ? shows.toObject()
                                   : stored.contains(QStringLiteral("handled")) ? QJsonObject()
                                                                                 : stored;
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            if (const std::optional<qint64> count = integerOf(it.value()))
                shows_[it.key()] = *count;
        }
        if (const QJsonValue handled = stored.value(QStringLiteral("handled")); handled.isArray()) {
            handled_.clear();
            // Ids are brought to text, because idKey() texts are what they are compared with.
            for (const QJsonValue& id : handled.toArray())
                handled_.push_back(json::textForm(id));
        }
    } catch (const std::exception&) {
        // Silent: what was read so far stands.
    }
}

void NoticeService::saveBookkeeping() const
{
    QJsonObject shows;
    for (const auto& [key, count] : shows_)
        shows.insert(key, count);
    QJsonArray handled;
    for (const QString& key : handled_)
        handled.append(key);
    try {
        writeDataFile(AppPaths::file(kBookkeepingFile),
                      JsonBody().add(QStringLiteral("shows"), shows).add(QStringLiteral("handled"), handled).toJson());
    } catch (const std::exception&) {
        // Silent: the banner works on from memory for this run.
    }
}

// --- Marking read ----------------------------------------------------------------------------

QCoro::Task<void> NoticeService::sendRead(qint64 id)
{
    // The reply's status is not looked at. Ending failures here also lets markAllRead() wait for
    // the remaining sends when one of them fails.
    try {
        (void)co_await BackendClient::send(
            BackendRequest::postEmpty(QStringLiteral("/api/kavarin/c/notices/") + QString::number(id) + QStringLiteral("/read") +
                                      deviceIdParameter(u'?')),
            BackendTimeouts::notices());
    } catch (const std::exception&) {
        // Silent by design.
    }
}

QCoro::Task<void> NoticeService::markRead(Notice notice)
{
    // The notice is a copy held by the coroutine, so the caller's list may change during the wait.
    const qint64 id = notice.id;
    std::vector<Notice> unread = unread_.notices.value();
    std::erase_if(unread, [id](const Notice& n) { return n.id == id; });
    // A fetch still out began before the mark: its list must not show the notice unread again.
    unread_.markRead(id);
    all_.markRead(id);
    unread_.notices.publish(std::move(unread));
    all_.notices.publish(withReadCopies(all_.notices.value(), [id](const Notice& n) { return n.id == id; }));
    if (banner_.value() && banner_.value()->id == id)
        dismissBanner();
    // Last, so lists and banner already show the notice as read while the request is under way.
    co_await sendRead(id);
}

QCoro::Task<void> NoticeService::markAllRead()
{
    const std::vector<Notice> taken = unread_.notices.value();
    // Goes by the unread list alone: when it is empty, nothing is sent, whatever the complete list
    // holds.
    if (taken.empty())
        co_return;
    // Every notice this shows as read is marked on the backend too, those only the
    // complete list holds included: else they would come back unread with its next fetch.
    std::vector<qint64> ids;
    // Keeps each id once, as a notice is often in both lists. With 3 and 5 unread and 5 and 7
    // unread in the complete list, ids becomes 3, 5, 7 and three requests go out.
    const auto add = [&ids](qint64 id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    };
    for (const Notice& notice : taken)
        add(notice.id);
    for (const Notice& notice : all_.notices.value()) {
        if (!notice.read)
            add(notice.id);
    }
    // Both lists get every mark before either is published, so replies still out cannot bring back
    // a notice as unread.
    for (const qint64 id : ids) {
        unread_.markRead(id);
        all_.markRead(id);
    }
    unread_.notices.publish({});
    all_.notices.publish(withReadCopies(all_.notices.value(), [](const Notice& n) { return !n.read; }));
    if (banner_.value())
        dismissBanner();
    // All at once: each send runs from its call on; then wait for every one.
    std::vector<QCoro::Task<void>> sends;
    for (const qint64 id : ids)
        sends.push_back(sendRead(id));
    // Awaiting inside the loop above would send the requests one after another; here the total
    // wait is about that of the slowest.
    for (QCoro::Task<void>& send : sends)
        co_await std::move(send);
}

}  // namespace kavarin
