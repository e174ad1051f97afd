#pragma once
// Runs a coroutine to its end in a nested event loop and gives its result or rethrows its
// failure (QCoro::waitFor of QCoro 0.8 never returns when the task throws). With a limit,
// a task still running after it fails the test instead of hanging the suite.

#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace kavarin::testing {

template <typename T>
T runTask(QCoro::Task<T> task, std::optional<int> limitMs = std::nullopt)
{
    QEventLoop loop;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    std::exception_ptr failure;
    bool done = false;
    const auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    [[maybe_unused]] auto running = runner();
    if (!done) {
        if (limitMs)
            QTimer::singleShot(*limitMs, &loop, [&loop] { loop.exit(1); });
        if (loop.exec() != 0 && !done)
            throw std::runtime_error("the task did not finish in time");
    }
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The message of the failure of type E (one with message()) that the task ends with, or
// "(no failure)". Other failures go on to the test.
template <typename E, typename T>
QString failureMessage(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const E& e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

}  // namespace kavarin::testing
