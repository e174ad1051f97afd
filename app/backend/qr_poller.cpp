/*
 * Drives a repeating timer that asks a poll function about one state text and passes the answers
 * on by signal. Starting and stopping both abort the request that is out and move the session
 * number on, so a coroutine that resumes later can tell that its answer is out of date. The timer
 * and outside callers enter through the same method, which sets the busy flag; the coroutine
 * clears it again.
 */
#include "backend/qr_poller.h"

#include "common/fire_and_forget.h"

#include <QPointer>

namespace kavarin {

QrPoller::Poll QrPoller::signInPoll(SignInStored stored)
{
    return [stored](QString state, std::shared_ptr<BackendAbort> abort) {
        return AuthService::instance().pollQrLogin(std::move(state), std::move(abort), stored);
    };
}

QrPoller::Poll QrPoller::bindingPoll()
{
    return [](QString state, std::shared_ptr<BackendAbort> abort) {
        return AuthService::instance().pollBindQr(std::move(state), std::move(abort));
    };
}

QrPoller::QrPoller(Poll poll, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), poll_(std::move(poll))
{
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &QrPoller::pollNow);
}

QrPoller::~QrPoller()
{
    dropPoll();
}

void QrPoller::dropPoll()
{
    if (const std::shared_ptr<BackendAbort> abort = std::exchange(pollAbort_, nullptr))
        abort->abort();
}

void QrPoller::start(QString state)
{
    dropPoll();
    ++session_;
    // A poll of the old session returns without clearing the flag, so it must be cleared here or
    // every later tick would be skipped.
    polling_ = false;
    state_ = std::move(state);
    timer_.start();
}

void QrPoller::stop()
{
    dropPoll();
    ++session_;
    polling_ = false;
    state_.reset();
    timer_.stop();
}

void QrPoller::pollNow()
{
    if (!state_ || polling_)
        return;
    polling_ = true;
    pollAbort_ = std::make_shared<BackendAbort>();
    fireAndForget(pollOnce(session_, *state_, pollAbort_), QStringLiteral("QrPoller "));
}

bool QrPoller::endsSession(const QrPollResult& result)
{
    return result.isAuthorized() || result.status == QLatin1String("expired") || result.status == QLatin1String("failed");
}

QCoro::Task<void> QrPoller::pollOnce(quint64 session, QString state, std::shared_ptr<BackendAbort> abort)
{
    // The poller may be destroyed during the wait, so the function is copied into the coroutine
    // and no member is read before this guard is checked.
    const QPointer<QrPoller> self(this);
    const Poll poll = poll_;
    std::optional<QrPollResult> outcome;
    try {
        outcome = co_await poll(std::move(state), std::move(abort));
    } catch (const std::exception&) {
        // A failed poll is ignored: the next tick asks again.
    }
    if (!self || session != session_)
        co_return;
    polling_ = false;
    pollAbort_.reset();
    if (!outcome)
        co_return;
    // Stopping comes before the signal because a slot may call start(), and a later stop would end
    // that new session.
    if (endsSession(*outcome))
        stop();
    emit result(*outcome);
}

}  // namespace kavarin
