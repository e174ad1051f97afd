/*
 * Runs a coroutine that nobody awaits by wrapping it in a second one, whose catch blocks turn an
 * escaped exception into a log line.
 */
#include "platform/detached_task.h"

#include "platform/method_channel.h"

#include <QDebug>

namespace kavarin::platform {

namespace {

// Both parameters are taken by value, so the coroutine's frame still owns them after
// fireAndForget() has returned.
QCoro::Task<> guarded(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qWarning().noquote() << what + QStringLiteral("失败：") + describeException(error);
    } catch (...) {
        qWarning().noquote() << what + QStringLiteral("失败：未知错误");
    }
}

}  // namespace

void fireAndForget(QCoro::Task<> task, QString what)
{
    // Dropping the QCoro task object does not cancel a suspended coroutine.
    auto running = guarded(std::move(task), std::move(what));
    Q_UNUSED(running);
}

QString describeException(const std::exception& error)
{
    if (const auto* channel = dynamic_cast<const MethodChannelException*>(&error))
        return channel->text();
    return QString::fromUtf8(error.what());
}

}  // namespace kavarin::platform
