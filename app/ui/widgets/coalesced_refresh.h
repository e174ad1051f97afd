#pragma once
// Turns any number of change notifications within one event-loop turn into one refresh.
// Views connect their sources' changed() to schedule(); a view about to paint calls
// flush() so that it never draws from state older than the last notification.

#include <QObject>

#include <functional>

namespace kavarin {

class CoalescedRefresh : public QObject {
public:
    // The refresh runs on the owner's thread, never inside the notifier's call.
    CoalescedRefresh(QObject* owner, std::function<void()> refresh);

    void schedule();
    // Runs a scheduled refresh now; nothing when none is due.
    void flush();
    bool pending() const { return pending_; }

private:
    std::function<void()> refresh_;
    bool pending_ = false;
};

}  // namespace kavarin
