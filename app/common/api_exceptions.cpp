/*
 * Keeps each failure's message as QString and as UTF-8 bytes, and gives the text of a caught
 * exception.
 */
#include "common/api_exceptions.h"

namespace kavarin {

// what_ reads message_, not the moved-from parameter, so message_ must stay declared first.
AppException::AppException(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}

AuthRequiredException::AuthRequiredException() : AppException(QStringLiteral("未登录或登录已过期，请先登录")) {}

QString errorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const AppException*>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}

}  // namespace kavarin
