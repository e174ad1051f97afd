#pragma once
// A one-shot result that one coroutine awaits and some other code completes or fails,
// once. The waiting coroutine resumes from the event loop, never inside the call that
// completes it, so a producer (a read handler, a timer) never re-enters itself.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace kavarin::detail {

template <typename T>
class Completion {
public:
    Completion() : state_(std::make_shared<State>()) {}

    bool isDone() const { return state_->done; }

    // Later calls after the first completion or failure are ignored.
    void complete(T value)
    {
        if (state_->done)
            return;
        state_->value.emplace(std::move(value));
        finish();
    }
    void fail(std::exception_ptr error)
    {
        if (state_->done)
            return;
        state_->error = std::move(error);
        finish();
    }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
            T await_resume()
            {
                if (state->error)
                    std::rethrow_exception(state->error);
                return std::move(*state->value);
            }
        };
        return Awaiter{state_};
    }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

    void finish()
    {
        state_->done = true;
        const std::coroutine_handle<> waiter = std::exchange(state_->waiter, {});
        if (!waiter)
            return;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        else
            waiter.resume();
    }

    std::shared_ptr<State> state_;
};

}  // namespace kavarin::detail
