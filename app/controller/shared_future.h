#pragma once
// A one-shot result that any number of coroutines await (a task can be awaited only
// once): an engine start that concurrent callers share, a job that others wait to end.
// Waiters resume from the event loop, never inside the call that completes it.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kavarin {

template <typename T>
class SharedFuture {
public:
    SharedFuture() : state_(std::make_shared<State>()) {}

    bool isDone() const { return state_->value.has_value(); }
    bool sameAs(const SharedFuture& other) const { return state_ == other.state_; }

    // Later calls after the first are ignored.
    void complete(T value)
    {
        if (state_->value)
            return;
        state_->value.emplace(std::move(value));
        for (const std::coroutine_handle<> waiter : std::exchange(state_->waiters, {})) {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
            else
                waiter.resume();
        }
    }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
            T await_resume() const { return *state->value; }
        };
        return Awaiter{state_};
    }

private:
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    std::shared_ptr<State> state_;
};

}  // namespace kavarin
