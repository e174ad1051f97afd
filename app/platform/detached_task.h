#pragma once
// Starting a coroutine without waiting for it. An exception that escaped a detached task
// would end the program, so every one is caught here and logged as what + "失败：" + error.

#include <QCoroTask>
#include <QString>

#include <exception>

namespace kavarin::platform {

void fireAndForget(QCoro::Task<> task, QString what);

// The text of a caught exception for a log line.
QString describeException(const std::exception& error);

}  // namespace kavarin::platform
