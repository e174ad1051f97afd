/*
 * Folds repeated schedule() calls into one refresh, run from the event loop.
 */
#include "ui/widgets/coalesced_refresh.h"

#include <QTimer>

namespace kavarin {

CoalescedRefresh::CoalescedRefresh(QObject* owner, std::function<void()> refresh)
    : QObject(owner), refresh_(std::move(refresh))
{
}

void CoalescedRefresh::schedule()
{
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, &CoalescedRefresh::flush);
}

void CoalescedRefresh::flush()
{
    if (!pending_)
        return;
    // Cleared first, so that a schedule() made inside refresh_ starts another round.
    pending_ = false;
    refresh_();
}

}  // namespace kavarin
