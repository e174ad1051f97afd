#pragma once
// An updater driven by an appcast feed: it is given the feed's address and a schedule, and
// checks when asked, silently or for the user. A component that downloads, verifies and
// installs signed packages fits behind it as well as a check that only tells of a newer
// version and where to download it. UI thread only.

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kavarin::platform {

// A newer version found in the feed.
struct UpdateOffer {
    QString version;      // as the user reads it, e.g. "1.2.3"
    QString downloadUrl;  // the package, or the page to get it from
};

struct UpdateCheckResult {
    enum class Outcome {
        upToDate,        // nothing newer in the feed
        newerAvailable,  // `offer` holds it; the caller tells the user
        shownByUpdater,  // the updater has told the user itself
    };
    Outcome outcome = Outcome::upToDate;
    std::optional<UpdateOffer> offer;
};

class AutoUpdater {
public:
    virtual ~AutoUpdater() = default;

    // Each throws std::runtime_error (a UTF-8 message for the user) on failure.
    virtual void setFeedUrl(const QString& url) = 0;
    // Seconds between checks of the updater's own; 0: only the checks asked for.
    virtual void setCheckInterval(int seconds) = 0;
    // A check without questions to the user.
    virtual QCoro::Task<void> checkInBackground() = 0;
    // A check the user asked for.
    virtual QCoro::Task<UpdateCheckResult> checkInteractively() = 0;
};

}  // namespace kavarin::platform
