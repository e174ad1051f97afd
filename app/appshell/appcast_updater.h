#pragma once
// The update check of our own: it reads the appcast feed (an RSS document whose items name
// a version and a download address) and compares the newest version with this program's.
// It downloads and runs nothing: a newer version is offered by its address, which the user
// opens in the browser. On this build it is the whole update component, so a check the
// user asked for also says what it found, through the presenter the screens give it.
// UI thread only.

#include "platform/auto_updater.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kavarin {

// The face of one check the user asked for: told that it began, then of its one outcome.
// The screens give it (this layer shows no widgets); a face whose user has closed it
// shows nothing more.
class BackendAbort;

class UpdatePresenter {
public:
    virtual ~UpdatePresenter() = default;
    // The feed is being read.
    virtual void checking() = 0;
    // Nothing newer: `version` is this program's, as the user reads it ("1.2.2").
    virtual void upToDate(const QString& version) = 0;
    // A newer version and where to get it.
    virtual void newerAvailable(const platform::UpdateOffer& offer) = 0;
    // Why the check failed, for the user.
    virtual void failed(const QString& reason) = 0;
    // Ends the feed's read when whoever shows the check stops showing it (may be null).
    virtual std::shared_ptr<BackendAbort> abort() const { return nullptr; }
};
using UpdatePresenterFactory = std::function<std::unique_ptr<UpdatePresenter>()>;

// One item of the feed: the version it is compared by, and what the user is offered.
struct AppcastItem {
    QString version;  // "sparkle:version"-style: "1.2.3+133", or a build number alone
    platform::UpdateOffer offer;
};

class AppcastUpdater : public platform::AutoUpdater {
public:
    // currentVersion as "1.2.2+132": the dotted version and the build number.
    explicit AppcastUpdater(QString currentVersion);

    void setFeedUrl(const QString& url) override;
    // There is no schedule of our own; the program asks for every check.
    void setCheckInterval(int seconds) override;
    // Logs a newer version when there is one; shows nothing.
    QCoro::Task<void> checkInBackground() override;
    // With a presenter (setPresenter), the check shows itself and its outcome through a new
    // one and gives shownByUpdater (a failure is shown, then thrown as well); without one it
    // gives upToDate or newerAvailable for the caller to tell.
    QCoro::Task<platform::UpdateCheckResult> checkInteractively() override;

    // The face of every interactive check from now on; none: the caller tells the outcome.
    static void setPresenter(UpdatePresenterFactory factory);

    // The newest item of a feed that names a version and an address; none when there is
    // none. Throws std::runtime_error for a document that is not XML.
    static std::optional<AppcastItem> newestIn(const QByteArray& feed);
    // Compares program versions "1.2.3+133": the dotted part first, then the build number
    // after "+" (none counts as 0). A version of digits alone is a build number and is
    // compared with the other's build. Negative, 0 or positive.
    static int compareAppVersions(const QString& a, const QString& b);

private:
    // The offer when the feed has a version above this program's.
    QCoro::Task<std::optional<platform::UpdateOffer>> newerOffer(std::shared_ptr<BackendAbort> abort = nullptr);

    QString currentVersion_;
    QUrl feed_;
};

}  // namespace kavarin
