#include "common/fire_and_forget.h"

#include "common/api_exceptions.h"

#include <QDebug>

namespace kavarin {

namespace detail {

QCoro::Task<void> awaitAndLog(QCoro::Task<void> task, QString operation)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qDebug().noquote() << operation + QStringLiteral("失败：") + errorText(e);
    } catch (...) {
        qDebug().noquote() << operation + QStringLiteral("失败：未知错误");
    }
}

}  // namespace detail

void fireAndForget(QCoro::Task<void> task, QString operation)
{
    // The returned task is dropped on purpose: a dropped QCoro task runs on and frees
    // itself when it ends.
    (void)detail::awaitAndLog(std::move(task), std::move(operation));
}

}  // namespace kavarin
