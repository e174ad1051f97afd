#pragma once
// The client of the backend's language-model service. For now it holds its one piece of
// shared knowledge: how the program addresses the player.

#include <QDate>
#include <QString>

#include <optional>

namespace kavarin {

class LlmService {
public:
    // The form of address for the signed-in account (AuthService) today; "棋友" when
    // nobody is signed in. Never fails.
    static QString listenerName();

    // The rule itself: the trimmed nickname when it is a real name (not "棋友" nor an
    // automatic "棋友_dddd", fewer than 7 characters, only common Chinese characters,
    // Latin letters, digits and "·"); else "小朋友" when the birthday reads as a date and
    // the age on `today` is 0 to 14; else "棋友".
    static QString listenerNameFor(const std::optional<QString>& nickname, const std::optional<QString>& birthday,
                                   QDate today);
};

}  // namespace kavarin
