/*
 * Chooses the form of address in falling order: a usable nickname, then the word for a child, then
 * the default. listenerName() only gathers the account's data and today's date, so the rule in
 * listenerNameFor() depends on its arguments alone.
 */
#include "services/llm_service.h"

#include "services/auth_service.h"
#include "services/json_fields.h"

#include <QRegularExpression>

namespace kavarin {

namespace {

const QString kDefaultName = QStringLiteral("棋友");

bool isUsableNickname(const QString& name)
{
    static const QRegularExpression automatic(QStringLiteral("^棋友_\\d{4}$"));
    static const QRegularExpression allowed(QStringLiteral("^[\\x{4E00}-\\x{9FA5}A-Za-z0-9\\x{00B7}]+$"));
    // The length is counted in code points, not UTF-16 units; six pass, seven do not.
    return !name.isEmpty() && name != kDefaultName && !automatic.match(name).hasMatch() && name.toUcs4().size() < 7 &&
           allowed.match(name).hasMatch();
}

// Whole years from the birthday to today: counted by year, then month, then day.
int ageOn(QDate birthday, QDate today)
{
    // Born 2010-06-15, on 2024-06-14: 14 by the years, less one as the day is still to come, gives
    // 13.
    int age = today.year() - birthday.year();
    if (today.month() < birthday.month() || (today.month() == birthday.month() && today.day() < birthday.day()))
        --age;
    return age;
}

}  // namespace

QString LlmService::listenerName()
{
    const AuthService& auth = AuthService::instance();
    return listenerNameFor(auth.nickname(), auth.birthday(), QDate::currentDate());
}

QString LlmService::listenerNameFor(const std::optional<QString>& nickname, const std::optional<QString>& birthday,
                                    QDate today)
{
    const QString name = nickname.value_or(QString()).trimmed();
    if (isUsableNickname(name))
        return name;
    if (birthday) {
        if (const auto born = parseDateTimeText(*birthday)) {
            const int age = ageOn(born->date(), today);
            // The lower bound rules out a birthday in the future.
            if (age >= 0 && age <= 14)
                return QStringLiteral("小朋友");
        }
    }
    return kDefaultName;
}

}  // namespace kavarin
