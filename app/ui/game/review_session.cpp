/*
 * Changes the review's shared state in place and tells listeners once per change through notify(),
 * which dispose() silences; only clearForReviewEntry() tells nobody. Stopping and a user switch
 * both end the running stream, but only the switch also raises the epoch, which makes that request
 * stale.
 */
#include "ui/game/review_session.h"

#include "backend/backend_client.h"

namespace kavarin {

ReviewSession::ReviewSession(QObject* parent) : QObject(parent)
{
}

void ReviewSession::mutate(const std::function<void(State&)>& change)
{
    change(state_);
    notify();
}

int ReviewSession::beginExplanation()
{
    state_.sending = true;
    ++epoch_;
    notify();
    return epoch_;
}

void ReviewSession::setRequest(std::shared_ptr<BackendAbort> abort)
{
    request_ = std::move(abort);
}

void ReviewSession::stopExplanation()
{
    if (!state_.sending)
        return;
    // The handle is moved out before abort(), so a second stop finds nothing left to end.
    if (const std::shared_ptr<BackendAbort> request = std::exchange(request_, nullptr))
        request->abort();
    state_.sending = false;
    notify();
}

void ReviewSession::resetForUserSwitch()
{
    if (const std::shared_ptr<BackendAbort> request = std::exchange(request_, nullptr))
        request->abort();
    ++epoch_;
    state_.explanations.clear();
    state_.bottomTab = 0;
    state_.sending = false;
    notify();
}

void ReviewSession::clearForReviewEntry()
{
    ++review_;
    state_.explanations.clear();
    state_.bottomTab = 0;
}

void ReviewSession::dispose()
{
    disposed_ = true;
    disconnect(this, &ReviewSession::changed, nullptr, nullptr);
}

void ReviewSession::notify()
{
    if (!disposed_)
        emit changed();
}

}  // namespace kavarin
