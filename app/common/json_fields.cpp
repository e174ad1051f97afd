/*
 * Reads typed values out of JSON objects, and dates out of text. The typed readers rest on
 * present(), which makes a missing key and null the same "none"; a value that is there but of the
 * wrong kind throws JsonFieldError with its key. integer() narrows what number() gives and int32()
 * narrows integer(), so a failure at any of these steps reaches the caller as the same error. The
 * date parser stands apart: it answers none instead of throwing.
 */
#include "common/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace kavarin {

JsonFieldError::JsonFieldError(const QString& key)
    : AppException(QStringLiteral("数据格式不对：「%1」的类型不符").arg(key))
{
}

namespace json {

std::optional<QJsonValue> present(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

std::optional<qint64> integer(const QJsonObject& object, const QString& key)
{
    const auto value = number(object, key);
    if (!value)
        return std::nullopt;
    // Casting a double outside the range of qint64 is undefined, so the range is tested first. The
    // test is a negated "inside", which NaN fails as well.
    const double truncated = std::trunc(*value);
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        throw JsonFieldError(key);
    return static_cast<qint64>(truncated);
}

std::optional<int> int32(const QJsonObject& object, const QString& key)
{
    const auto value = integer(object, key);
    if (!value)
        return std::nullopt;
    // The fraction is already gone here: 2147483647.9 passes as 2147483647, while 2147483648
    // throws.
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        throw JsonFieldError(key);
    return static_cast<int>(*value);
}

namespace {

// The value at key when it is of the kind `is` tests, taken by `take`; none when absent.
template <typename Take>
auto ofKind(const QJsonObject& object, const QString& key, bool (QJsonValue::*is)() const, Take take)
    -> std::optional<decltype(take(QJsonValue()))>
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!((*value).*is)())
        throw JsonFieldError(key);
    return take(*value);
}

}  // namespace

std::optional<double> number(const QJsonObject& object, const QString& key)
{
    return ofKind(object, key, &QJsonValue::isDouble, [](const QJsonValue& v) { return v.toDouble(); });
}

std::optional<QString> text(const QJsonObject& object, const QString& key)
{
    return ofKind(object, key, &QJsonValue::isString, [](const QJsonValue& v) { return v.toString(); });
}

std::optional<bool> boolean(const QJsonObject& object, const QString& key)
{
    return ofKind(object, key, &QJsonValue::isBool, [](const QJsonValue& v) { return v.toBool(); });
}

QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers print without an exponent, 12.0 as "12"; below 1e15 the cast is exact.
        // Others take 17 digits, enough to read the same double back: 7.5 stays "7.5", but 0.1
        // becomes "0.10000000000000001".
        if (number == std::trunc(number) && std::abs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

std::optional<QString> textFormAt(const QJsonObject& object, const QString& key)
{
    const auto value = present(object, key);
    return value ? std::optional<QString>(textForm(*value)) : std::nullopt;
}

}  // namespace json

std::optional<QDateTime> parseDateTimeText(const QString& text)
{
    // Groups 1 to 3 are the date, 4 to 7 hour, minute, second and fraction, 8 the zone. The time
    // groups are nested, so "T10" and "T10:02" match but a fraction needs its seconds. The code
    // below relies on these numbers.
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-?(\d\d)-?(\d\d))"                                  // date
        R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)?)"   // time
        R"((?:\s?(Z|[+-]\d\d(?::?\d\d)?))?$)"));                       // zone
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    const bool hasTime = m.hasCaptured(4);
    if (!hasTime && m.hasCaptured(8))
        return std::nullopt;  // a zone belongs to a time
    int ms = 0;
    // Scales by value, so any length works: "5" gives 500 and "1234567" gives 123. "9996" rounds
    // to 1000, which QTime would refuse; hence ms is added afterwards with addMSecs, carrying into
    // the next second.
    if (m.hasCaptured(7))
        ms = std::lround(QStringLiteral("0.%1").arg(m.captured(7)).toDouble() * 1000);
    // Groups that did not match read as 0, so "T10" means 10:00:00.
    const QTime time(hasTime ? m.captured(4).toInt() : 0, m.captured(5).toInt(), m.captured(6).toInt());
    if (!time.isValid())
        return std::nullopt;
    const QDateTime local(date, time);
    if (!m.hasCaptured(8))
        return local.addMSecs(ms);
    const QString zone = m.captured(8);
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z")) {
        // Without the colon the sign is at 0, hours at 1 and minutes at 3: "-03:30" becomes
        // "-0330" and gives -12600 seconds. "+08" has three characters, so its minutes are 0.
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int hours = digits.mid(1, 2).toInt();
        const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (digits.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds)).addMSecs(ms);
}

}  // namespace kavarin
