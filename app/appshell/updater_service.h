#pragma once
// The update checks: once after start-up in the background, and on demand for the user.
// The feed is always the built-in backend's ("/api/kavarin/version/appcast.xml"), never a
// configured one: a configured backend must not decide which program the user installs.
// The updater is set up on the first check of a run. Static; UI thread only.
//
// No component that installs verified packages is bundled on any platform, so the updater
// is the appcast check of our own (appcast_updater.h): on demand it says whether this
// version is the newest, offers a newer one's download page, or says why it failed.

#include "platform/auto_updater.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace kavarin {

class UpdaterService {
public:
    // Gives the updater the feed and no schedule of its own, once; a failure is logged and
    // the next check tries again. Never throws.
    static void init();
    // init(), then a silent check. Never throws; failures are logged.
    static QCoro::Task<void> checkInBackground();
    // init(), then a check for the user. The update component shows what it found itself
    // (shownByUpdater; the screen adds nothing); a failure, shown too, also reaches the
    // caller. An updater without a face of its own gives newerAvailable for the caller.
    static QCoro::Task<platform::UpdateCheckResult> checkManually();

    // The built-in backend origin + "/api/kavarin/version/appcast.xml?platform=" + platform.
    static QString feedUrl();

    // Replaces the updater and forgets that one was set up (tests).
    static void setUpdater(std::shared_ptr<platform::AutoUpdater> updater);
};

}  // namespace kavarin
