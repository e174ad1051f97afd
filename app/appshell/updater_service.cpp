/*
 * Keeps one process-wide updater and runs both kinds of check on it. Each check first calls init,
 * which hands over the feed address until that has worked once. The background check swallows
 * standard exceptions after logging them, while the manual one lets them reach the caller.
 */
#include "appshell/updater_service.h"

#include "common/api_exceptions.h"
#include "settings/app_config.h"
#include "settings/app_version.h"
#include "appshell/appcast_updater.h"

#include <QDebug>

namespace kavarin {

namespace {

// Built on the first call of state(), with the program's own version. ready means that this
// updater has accepted the feed.
struct UpdaterState {
    std::shared_ptr<platform::AutoUpdater> updater = std::make_shared<AppcastUpdater>(appVersionText());
    bool ready = false;
};

UpdaterState& state()
{
    static UpdaterState s;
    return s;
}

void log(const QString& line)
{
    qDebug().noquote() << line;
}

}  // namespace

QString UpdaterService::feedUrl()
{
    return AppConfig::builtInBackendUrl() + QStringLiteral("/api/kavarin/version/appcast.xml?platform=") + appPlatform();
}

void UpdaterService::init()
{
    UpdaterState& s = state();
    if (s.ready)
        return;
    try {
        s.updater->setFeedUrl(feedUrl());
        s.updater->setCheckInterval(0);
        // Set last: if either call above throws, the next check goes through the setup again.
        s.ready = true;
    } catch (const std::exception& e) {
        log(QStringLiteral("UpdaterService.init 失败（已忽略）：") + errorText(e));
    }
}

QCoro::Task<void> UpdaterService::checkInBackground()
{
    init();
    // Held for the check: a replaced updater lives until its check is done.
    const std::shared_ptr<platform::AutoUpdater> updater = state().updater;
    try {
        co_await updater->checkInBackground();
    } catch (const std::exception& e) {
        log(QStringLiteral("UpdaterService.checkInBackground 失败（已忽略）：") + errorText(e));
    }
}

QCoro::Task<platform::UpdateCheckResult> UpdaterService::checkManually()
{
    // A failed init does not stop the check; the updater is still asked and reports its own error.
    init();
    const std::shared_ptr<platform::AutoUpdater> updater = state().updater;
    co_return co_await updater->checkInteractively();
}

void UpdaterService::setUpdater(std::shared_ptr<platform::AutoUpdater> updater)
{
    state().updater = std::move(updater);
    // The new updater has no feed yet, so the next check must run init for it.
    state().ready = false;
}

}  // namespace kavarin
