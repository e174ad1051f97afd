#pragma once
// What the review panel must not lose when it is rebuilt or moved between the side column
// and the portrait drawer: the explanation per reviewed move, the selected tab and the one
// busy flag of the explanation request. One per game screen; nothing of it is stored.

#include <QObject>
#include <QString>

#include <map>
#include <utility>

namespace kavarin {

class ReviewSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Runs the change, then notifies.
    template <typename Change>
    void mutate(Change&& change)
    {
        std::forward<Change>(change)();
        emit changed();
    }
    // Another user: no explanations, the first tab, not sending; notifies.
    void resetForUserSwitch()
    {
        explanations.clear();
        bottomTab = 0;
        sending = false;
        emit changed();
    }
    // A new review starts on the first tab with no explanations; no notification.
    void clearForReviewEntry()
    {
        explanations.clear();
        bottomTab = 0;
    }

    int bottomTab = 0;                  // 0: "本手讲解", 1: "恶手与失误"
    std::map<int, QString> explanations;  // by review cursor
    bool sending = false;

signals:
    void changed();
};

}  // namespace kavarin
