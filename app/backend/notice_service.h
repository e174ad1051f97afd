#pragma once
// The backend's notices (version news, announcements, events): the unread ones for the
// bell, the complete list for the notice centre and the one notice of the game screen's
// banner, each an observable value. The banner bookkeeping ("notice_banner_shows" in the
// data folder) offers a notice in the banner at most five times and never again once the
// user has dealt with it there. The unread list is refreshed every 300 s and whenever the
// app comes back to the foreground, at most once a minute.
//
// All network work is silent: a failure changes nothing, shows nothing and logs nothing.
// UI thread only.

#include "common/observable_value.h"

#include "backend/backend_client.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kavarin {

struct Notice {
    qint64 id = 0;
    QString title;
    QString content;
    QString type = QStringLiteral("system");
    bool showInBanner = false;
    bool mustRead = false;
    std::optional<QString> link;  // never the empty text
    std::optional<QDateTime> time;  // local time
    bool read = false;
    friend bool operator==(const Notice&, const Notice&) = default;

    bool isAd() const { return type == QLatin1String("ad"); }
    // A copy marked read.
    Notice asRead() const;

    // One row of the backend; none for a row whose "id" is not a number. Never throws.
    static std::optional<Notice> fromRow(const QJsonObject& row);
};

// The clock and the period of the automatic refresh; tests shorten and drive them.
struct NoticeTimings {
    // Milliseconds of a steady clock; none: the system's.
    std::function<qint64()> clock;
    std::chrono::milliseconds autoRefreshInterval{std::chrono::seconds(300)};
};

class NoticeService : public QObject {
    Q_OBJECT
public:
    // The process-wide instance.
    static NoticeService& instance();

    explicit NoticeService(NoticeTimings timings = {}, QObject* parent = nullptr);

    ObservableValue<std::vector<Notice>>& unreadNotices() { return unread_.notices; }
    ObservableValue<std::vector<Notice>>& allNotices() { return all_.notices; }
    ObservableValue<std::optional<Notice>>& bannerNotice() { return banner_; }

    // Fetches the unread notices into unreadNotices(). Never throws.
    QCoro::Task<void> refresh();
    // Fetches every notice, read ones included, into allNotices(). Never throws. `abort`
    // (may be null) ends the fetch: the list then stays as it was.
    QCoro::Task<void> refreshAll(std::shared_ptr<BackendAbort> abort = nullptr);
    // refresh() unless the last one started less than a minute ago.
    QCoro::Task<void> refreshThrottled();
    // True when there was no refresh yet or the last one is at least 60 s old.
    static bool shouldRefresh(std::optional<qint64> lastMs, qint64 nowMs);

    // Starts the periodic refresh and the refresh on return to the foreground; once.
    void startAutoRefresh();
    // The foreground hook (Qt's application state); refreshes when the app became active.
    void applicationStateChanged(Qt::ApplicationState state);

    // Puts the first unread banner notice that was not dealt with and was offered fewer than
    // five times into the banner, unless one shows already.
    void maybeShowOnBanner();
    // The user opened the banner's notice or closed the banner: it is never offered again.
    void handleBanner(const Notice& notice);
    // Hides the banner without any bookkeeping.
    void dismissBanner();

    // Marks one notice read here at once and on the backend. Never throws.
    QCoro::Task<void> markRead(Notice notice);
    // Marks every unread notice read; nothing at all when none is unread. Never throws.
    QCoro::Task<void> markAllRead();

private:
    // A published list and its fetches: each fetch takes the next number, and a reply older
    // than the one applied last is dropped. A notice marked read while fetches are out is
    // remembered with the newest fetch number of that moment: a reply of a fetch begun
    // before the mark arrives with the mark applied, never thrown away (the notice centre's
    // first complete list may still be on its way when it marks everything read).
    struct NoticeList {
        ObservableValue<std::vector<Notice>> notices;
        bool readOnesStay = false;  // the complete list keeps read notices; the unread list drops them
        quint64 fetches = 0;
        quint64 applied = 0;
        std::vector<std::pair<quint64, qint64>> marks;  // (newest fetch when marked, notice id)

        void markRead(qint64 id);
        // The list as published after the marks made since fetch `number` began.
        std::vector<Notice> withMarks(std::vector<Notice> fetched, quint64 number) const;
        // Marks no fetch still out began before.
        void dropSettledMarks();
    };

    qint64 now() const;
    // Fetches the list into `list`; a failure leaves it as it was.
    QCoro::Task<void> load(NoticeList& list, bool includeRead, std::shared_ptr<BackendAbort> abort = nullptr);
    // The rows of a notice list, none when the reply is not one (wrong status, no "data").
    static QCoro::Task<std::optional<std::vector<Notice>>> fetch(QString query, std::shared_ptr<BackendAbort> abort);
    static QCoro::Task<void> sendRead(qint64 id);
    void readBookkeeping();
    void saveBookkeeping() const;

    NoticeTimings timings_;
    NoticeList unread_;
    NoticeList all_;
    ObservableValue<std::optional<Notice>> banner_;
    std::optional<qint64> lastRefreshMs_;
    QTimer autoRefresh_;
    bool autoRefreshStarted_ = false;

    bool bookkeepingRead_ = false;
    std::map<QString, qint64> shows_;
    std::vector<QString> handled_;  // in the order they were added
};

}  // namespace kavarin
