/*
 * Asks the host for a path over a method channel and turns the reply into an optional. Both
 * dialogs differ only in method name and arguments; ask does the waiting and folds every unusable
 * reply into "no choice".
 */
#include "appshell/file_service.h"

#include "common/api_exceptions.h"

#include <QDebug>

namespace kavarin {

FileService::FileService(platform::MethodMessenger* messenger) : channel_(QStringLiteral("kavarin/file"), messenger) {}

QCoro::Task<std::optional<QString>> FileService::saveDialog(QString name)
{
    QVariantMap arguments;
    arguments.insert(QStringLiteral("name"), name);
    co_return co_await ask(QStringLiteral("saveDialog"), std::move(arguments));
}

QCoro::Task<std::optional<QString>> FileService::openDialog()
{
    co_return co_await ask(QStringLiteral("openDialog"), QVariantMap());
}

// The parameters are taken by value so that the coroutine owns them while it is suspended; method
// is still needed for the log after the wait. A reply that is not a string gives none without a
// log line.
QCoro::Task<std::optional<QString>> FileService::ask(QString method, QVariantMap arguments)
{
    try {
        const QVariant reply = co_await channel_.invokeMethod(method, std::move(arguments));
        // An empty path would make the caller read or write "": it counts as no choice.
        if (reply.typeId() == QMetaType::QString && !reply.toString().isEmpty())
            co_return reply.toString();
    } catch (const std::exception& error) {
        qDebug().noquote() << method + QStringLiteral(" 失败：") + errorText(error);
    }
    co_return std::nullopt;
}

}  // namespace kavarin
