#pragma once
// Typed reading of JSON objects that come from outside (backend replies, stored files):
// every value's kind is checked, a missing key and JSON null both count as absent, and a
// value of the wrong kind throws JsonFieldError (a malformed reply or file, never a default).
// Also the one reader of date texts that the backend and the stored files use.

#include "common/api_exceptions.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kavarin {

// A value of the wrong kind; the message names the key.
class JsonFieldError : public AppException {
public:
    explicit JsonFieldError(const QString& key);
};

namespace json {

// The value at key; none when the key is missing or null.
std::optional<QJsonValue> present(const QJsonObject& object, const QString& key);

// A number truncated toward zero (12.9 gives 12); none when absent. Throws JsonFieldError
// for another kind, and for a number beyond the range of the type.
std::optional<qint64> integer(const QJsonObject& object, const QString& key);
std::optional<int> int32(const QJsonObject& object, const QString& key);
std::optional<double> number(const QJsonObject& object, const QString& key);
std::optional<QString> text(const QJsonObject& object, const QString& key);
std::optional<bool> boolean(const QJsonObject& object, const QString& key);

// The value written as text: a string as it is, a number in decimal ("12", "7.5"), true
// and false, and an object or array as compact JSON.
QString textForm(const QJsonValue& value);
// The text form of the value at key; none when absent.
std::optional<QString> textFormAt(const QJsonObject& object, const QString& key);

}  // namespace json

// A date with an optional time: "2024-05-01", "2024-05-01T10:02:03", with a space for the
// "T", a fraction of a second of any length, and "Z" or an offset such as "+08:00" (also
// the compact forms "20240501T100203"). Without a zone the time is local; a date alone is
// its local midnight. None for any other text and for a day or time that does not exist.
std::optional<QDateTime> parseDateTimeText(const QString& text);

}  // namespace kavarin
