/*
 * Serialises coroutines on one lock without blocking a thread. An acquire takes a free lock at
 * once or queues a waiter, and the release of a guard picks the next waiter and posts its
 * resumption to the event loop. Guards and pending acquires share ownership of the state, so both
 * stay usable after the lock object is gone. Nothing here is atomic or under a mutex, so all use
 * belongs on one thread.
 */
#include "controller/engine_lock.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace kavarin {

struct EngineLock::Waiter {
    std::coroutine_handle<> handle;
    Priority priority;
    bool granted = false;
};

struct EngineLock::State {
    bool held = false;
    Priority holder = Priority::foreground;
    bool abandoned = false;
    std::deque<std::shared_ptr<Waiter>> queue;
    std::function<void()> onYield;

    static void resumeLater(std::coroutine_handle<> handle)
    {
        // Without an application object there is no event loop to post to, and the waiter runs
        // inside this call.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [handle] { handle.resume(); }, Qt::QueuedConnection);
        else
            handle.resume();
    }

    // Hands the lock to the first foreground waiter, else to the first background one.
    void release()
    {
        if (queue.empty()) {
            held = false;
            return;
        }
        auto next = std::find_if(queue.begin(), queue.end(),
                                 [](const auto& w) { return w->priority == Priority::foreground; });
        if (next == queue.end())
            next = queue.begin();
        // Copied before the erase, which invalidates the iterator. held stays true through the
        // handover, so an acquire made before the waiter resumes queues instead of slipping in.
        // With background A, then foreground B and C queued, the order is B, C, A.
        const std::shared_ptr<Waiter> waiter = *next;
        queue.erase(next);
        waiter->granted = true;
        holder = waiter->priority;
        resumeLater(waiter->handle);
    }
};

EngineLock::Guard& EngineLock::Guard::operator=(Guard&& other) noexcept
{
    // A defaulted move would drop the old state without unlocking it.
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

void EngineLock::Guard::release()
{
    // Emptied first, so a second release, such as the destructor's, does nothing.
    if (const std::shared_ptr<State> state = std::exchange(state_, nullptr))
        state->release();
}

bool EngineLock::Acquire::await_ready()
{
    if (state_->abandoned)
        return true;
    if (state_->held)
        return false;
    // A free lock has no waiters: a release hands it straight to the next one.
    state_->held = true;
    state_->holder = priority_;
    granted_ = true;
    return true;
}

void EngineLock::Acquire::await_suspend(std::coroutine_handle<> handle)
{
    waiter_ = std::make_shared<Waiter>(Waiter{handle, priority_});
    state_->queue.push_back(waiter_);
    // Runs after the queueing, so the callback already finds this waiter counted in
    // foregroundWaiting().
    if (priority_ == Priority::foreground && state_->holder == Priority::background && state_->onYield)
        state_->onYield();
}

EngineLock::Guard EngineLock::Acquire::await_resume()
{
    // waiter_ is null when await_ready() let the coroutine go on. A waiter granted before an
    // abandon still gets a real guard.
    if (granted_ || (waiter_ && waiter_->granted))
        return Guard(state_);
    return Guard();
}

EngineLock::EngineLock() : state_(std::make_shared<State>()) {}

EngineLock::~EngineLock()
{
    abandon();
}

EngineLock::Acquire EngineLock::acquire(Priority priority)
{
    return Acquire(state_, priority);
}

bool EngineLock::isHeld() const
{
    return state_->held;
}

int EngineLock::foregroundWaiting() const
{
    return int(std::count_if(state_->queue.begin(), state_->queue.end(),
                             [](const auto& w) { return w->priority == Priority::foreground; }));
}

void EngineLock::setOnYield(std::function<void()> callback)
{
    state_->onYield = std::move(callback);
}

void EngineLock::abandon()
{
    state_->abandoned = true;
    state_->onYield = nullptr;
    // These waiters keep granted false, which is what gives them empty guards. A current holder
    // keeps its guard.
    for (const std::shared_ptr<Waiter>& waiter : std::exchange(state_->queue, {}))
        State::resumeLater(waiter->handle);
}

}  // namespace kavarin
