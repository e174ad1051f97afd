#pragma once
// A first-in-first-out lock for coroutines on the UI thread: steps that must not overlap
// (a read-modify-write of a file around a network wait, say) take it in turn, in the order
// they asked for it.
//
//     auto held = co_await lock.lock();
//     ... // until `held` goes
//
// The next waiter goes on from the event loop, never inside the releasing coroutine. The
// lock's state is shared with its guards and waiters, so the lock may die before they do.

#include <coroutine>
#include <deque>
#include <memory>

namespace kavarin {

class FifoLock {
    struct State {
        bool held = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    // Holds the lock while it lives; moving it moves the hold.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
        Guard& operator=(Guard&& other) noexcept;
        ~Guard() { release(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        // Lets go before the guard goes.
        void release();

    private:
        friend class FifoLock;
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    class Awaiter {
    public:
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        Guard await_resume() noexcept { return Guard(state_); }

    private:
        friend class FifoLock;
        explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // Waits until every earlier holder and waiter has let go.
    Awaiter lock() { return Awaiter(state_); }
    bool isHeld() const { return state_->held; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kavarin
