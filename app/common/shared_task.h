#pragma once
// One run of a coroutine whose result several callers await: the first join() starts it,
// every join() while it runs waits for the same run, and each gets its result or its
// failure. A join() after the run has ended starts a new one. (A QCoro task can be awaited
// only once, so callers cannot share the task itself.) UI thread only.

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kavarin {

template <typename T>
class SharedTask {
    struct Run {
        std::optional<T> value;
        std::exception_ptr failure;
        bool done = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

    // Holds a plain pointer: GCC 12 may destroy an awaiter temporary twice, so it must own
    // nothing (the caller's shared pointer keeps the run alive).
    struct Wait {
        Run* run;
        bool await_ready() const noexcept { return run->done; }
        void await_suspend(std::coroutine_handle<> waiter) { run->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

public:
    bool isRunning() const { return run_ && !run_->done; }

    // Joins the running run, or starts one with `start`.
    QCoro::Task<T> join(std::function<QCoro::Task<T>()> start)
    {
        if (!isRunning()) {
            run_ = std::make_shared<Run>();
            // Runs on by itself: a dropped QCoro task goes on and frees itself at its end.
            (void)drive(run_, start());
        }
        const std::shared_ptr<Run> run = run_;
        co_await Wait{run.get()};
        if (run->failure)
            std::rethrow_exception(run->failure);
        // A copy: QCoro moves from an lvalue given to co_return, and every caller needs it.
        T value = *run->value;
        co_return value;
    }

private:
    static QCoro::Task<void> drive(std::shared_ptr<Run> run, QCoro::Task<T> task)
    {
        try {
            run->value.emplace(co_await std::move(task));
        } catch (...) {
            run->failure = std::current_exception();
        }
        run->done = true;
        for (std::coroutine_handle<> waiter : std::exchange(run->waiters, {}))
            waiter.resume();
    }

    std::shared_ptr<Run> run_;
};

}  // namespace kavarin
