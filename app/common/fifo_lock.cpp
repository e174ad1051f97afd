#include "common/fifo_lock.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kavarin {

FifoLock::Guard& FifoLock::Guard::operator=(Guard&& other) noexcept
{
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

void FifoLock::Guard::release()
{
    const std::shared_ptr<State> state = std::move(state_);
    if (!state)
        return;
    if (state->waiters.empty()) {
        state->held = false;
        return;
    }
    // The lock passes straight to the first waiter (it stays held), so nobody who asks in
    // the meantime can overtake it.
    const std::coroutine_handle<> next = state->waiters.front();
    state->waiters.pop_front();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

bool FifoLock::Awaiter::await_ready() const noexcept
{
    if (state_->held)
        return false;
    state_->held = true;
    return true;
}

void FifoLock::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    state_->waiters.push_back(waiter);
}

}  // namespace kavarin
