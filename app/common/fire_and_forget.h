#pragma once
// Starting a coroutine that nobody waits for. An exception that escaped a detached
// coroutine would end the program, so every failure is caught and logged here instead.

#include <QCoroTask>
#include <QString>

namespace kavarin {

namespace detail {
QCoro::Task<void> awaitAndLog(QCoro::Task<void> task, QString operation);
}

// Lets `task` run to its end without waiting for it. A failure is logged as
// operation + "失败：" + its text form and goes no further; pass the operation with the
// spacing the log line needs, e.g. "DeviceService.reportOpen ".
// The task must not refer to anything that may die before it ends: coroutines take their
// arguments by value, and members re-check their object after each co_await.
void fireAndForget(QCoro::Task<void> task, QString operation);

template <typename T>
void fireAndForget(QCoro::Task<T> task, QString operation)
{
    fireAndForget([](QCoro::Task<T> inner) -> QCoro::Task<void> { co_await std::move(inner); }(std::move(task)),
                  std::move(operation));
}

}  // namespace kavarin
