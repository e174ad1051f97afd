#pragma once
// What the review panel must keep while it is rebuilt or moved between the side column and
// the portrait drawer: the teacher's explanation per reviewed move, the selected lower tab
// and the one busy flag of the explanation request. One per game screen; nothing is stored.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace kavarin {

class BackendAbort;

class ReviewSession : public QObject {
    Q_OBJECT
public:
    struct State {
        int bottomTab = 0;                     // 0 = "本手讲解", 1 = "恶手与失误"
        std::map<int, QString> explanations;  // by the review cursor it was asked at
        bool sending = false;                 // an explanation request runs
    };

    explicit ReviewSession(QObject* parent = nullptr);

    const State& state() const { return state_; }
    int bottomTab() const { return state_.bottomTab; }
    const std::map<int, QString>& explanations() const { return state_.explanations; }
    bool sending() const { return state_.sending; }

    // Each explanation request has its own number: one whose number is no longer current
    // (a user switch came between) changes neither `sending` nor the texts.
    int explanationEpoch() const { return epoch_; }
    // A request begins: `sending` set, a new number given out, told once.
    int beginExplanation();
    // The handle of the running request's stream: stopExplanation() and a user switch end it.
    void setRequest(std::shared_ptr<BackendAbort> abort);
    // The user stops the running explanation: its stream ends, `sending` falls at once and
    // the text so far stays (the request's flow keeps it).
    void stopExplanation();
    // Moves on with every review entry: a request asked in an earlier review still ends
    // (and drops `sending`), but its text is no explanation of this review's moves.
    int reviewNumber() const { return review_; }

    // Every change the panel makes: applied, then told once.
    void mutate(const std::function<void(State&)>& change);
    // A different user signed in: explanations, tab and flag back to the start, told; a
    // request still running is stale from now on, and its stream ends.
    void resetForUserSwitch();
    // Review was entered: explanations and tab back to the start and a new review number,
    // without telling anyone, because the screen is in the middle of its own refresh then.
    void clearForReviewEntry();
    // The screen goes: no listener is told anything afterwards.
    void dispose();

signals:
    void changed();

private:
    void notify();

    State state_;
    std::shared_ptr<BackendAbort> request_;
    int epoch_ = 0;
    int review_ = 0;
    bool disposed_ = false;
};

}  // namespace kavarin
