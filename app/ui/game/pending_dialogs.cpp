#include "ui/game/pending_dialogs.h"

#include <QDebug>

namespace kavarin::pending {

namespace {
void notYet(const char* name)
{
    qWarning().noquote() << QStringLiteral("%1：对话框尚未接入").arg(QLatin1String(name));
}
}  // namespace

QCoro::Task<void> showNoticeCenterDialog(QWidget*)
{
    notYet("showNoticeCenterDialog");
    co_return;
}

QCoro::Task<void> showFeedbackDialog(QWidget*)
{
    notYet("showFeedbackDialog");
    co_return;
}

QCoro::Task<bool> showProfileDialog(QWidget*)
{
    notYet("showProfileDialog");
    co_return false;
}

QCoro::Task<void> showGrowthReportDialog(QWidget*)
{
    notYet("showGrowthReportDialog");
    co_return;
}

QCoro::Task<void> showAboutKavarin(QWidget*)
{
    notYet("showAboutKavarin");
    co_return;
}

QCoro::Task<void> showSoundSettingsDialog(QWidget*, SoundService&, TtsService&)
{
    notYet("SoundSettingsDialog");
    co_return;
}

}  // namespace kavarin::pending

#include "backend/device_service.h"
#include "ui/game/game_page.h"

namespace kavarin::pending {

QCoro::Task<void> runJudge(GamePage& page)
{
    co_await page.controller().requestJudge();
}

QCoro::Task<void> runReview(GamePage& page)
{
    DeviceService::instance().reportEvent(QStringLiteral("review_enter"));
    co_await page.controller().enterReview();
}

QCoro::Task<void> openHistory(GamePage&)
{
    notYet("_openHistory");
    co_return;
}

QCoro::Task<void> openGame(GamePage&)
{
    notYet("_openGame");
    co_return;
}

QCoro::Task<void> saveGame(GamePage&)
{
    notYet("_saveGame");
    co_return;
}

}  // namespace kavarin::pending
