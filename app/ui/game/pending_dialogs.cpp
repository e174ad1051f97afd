/*
 * Forwards each call to the function of the same name in the enclosing namespace. The leading ::
 * is needed, as an unqualified name would first find the wrapper itself.
 */
#include "ui/game/pending_dialogs.h"

#include "ui/account/notice_center_dialog.h"
#include "ui/account/profile_dialog.h"
#include "ui/game/about_dialog.h"
#include "ui/game/sound_settings_dialog.h"
#include "ui/records/feedback_dialog.h"
#include "ui/records/growth_report_dialog.h"

namespace kavarin::pending {

QCoro::Task<void> showNoticeCenterDialog(QWidget* context)
{
    co_await ::kavarin::showNoticeCenterDialog(context);
}

QCoro::Task<void> showFeedbackDialog(QWidget* context)
{
    co_await ::kavarin::showFeedbackDialog(context);
}

// Unlike the other entries, this one hands the dialog's yes or no back to the caller.
QCoro::Task<bool> showProfileDialog(QWidget* context)
{
    co_return co_await ::kavarin::showProfileDialog(context);
}

QCoro::Task<void> showGrowthReportDialog(QWidget* context)
{
    co_await ::kavarin::showGrowthReportDialog(context);
}

QCoro::Task<void> showAboutKavarin(QWidget* context)
{
    ::kavarin::showAboutKavarin(context);
    // The call above is not awaited; co_return is what makes this body a coroutine and so able to
    // return a Task.
    co_return;
}

QCoro::Task<void> showSoundSettingsDialog(QWidget* context, SoundService& sound, TtsService& tts)
{
    co_await ::kavarin::showSoundSettingsDialog(context, sound, tts);
}

}  // namespace kavarin::pending
