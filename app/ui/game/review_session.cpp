#include "ui/game/review_session.h"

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

void ReviewSession::resetForUserSwitch()
{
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
