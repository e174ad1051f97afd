#pragma once
// The polling of one QR sign-in or binding for the view that shows it: a poll every
// interval while a session is current, never two at once (a tick while a poll is still out
// is skipped), and results only for the current session: a poll still out when its session
// is left, replaced or ended (or the poller goes) is aborted, so that a late "authorized"
// signs in nobody. Poll failures are ignored; the next tick asks again. UI thread only.

#include "backend/auth_service.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kavarin {

class QrPoller : public QObject {
    Q_OBJECT
public:
    // One poll; its request carries `abort`.
    using Poll = std::function<QCoro::Task<QrPollResult>(QString state, std::shared_ptr<BackendAbort> abort)>;
    // AuthService::instance().pollQrLogin (sign-in, telling `stored` once the account is
    // set) and pollBindQr (binding).
    static Poll signInPoll(SignInStored stored = {});
    static Poll bindingPoll();

    explicit QrPoller(Poll poll, std::chrono::milliseconds interval = std::chrono::seconds(2), QObject* parent = nullptr);
    ~QrPoller() override;

    // Polls the session every interval from now on, in place of any earlier one.
    void start(QString state);
    // No more polls; a poll still out is dropped.
    void stop();
    // One poll at once (the app came back to the foreground), unless one is out already.
    void pollNow();

    bool isPolling() const { return state_.has_value(); }
    // "authorized", "expired" and "failed" end a session.
    static bool endsSession(const QrPollResult& result);

signals:
    // A result for the current session. For one that ends it, polling has stopped first.
    void result(const QrPollResult& result);

private:
    QCoro::Task<void> pollOnce(quint64 session, QString state, std::shared_ptr<BackendAbort> abort);
    // Aborts the poll that is out, if any.
    void dropPoll();

    Poll poll_;
    QTimer timer_;
    std::optional<QString> state_;
    // Moves with every start and stop: a poll of an older session finds it moved.
    quint64 session_ = 0;
    bool polling_ = false;  // a poll of the current session is out
    std::shared_ptr<BackendAbort> pollAbort_;  // that poll's
};

}  // namespace kavarin
