/*
 * Runs one speech recognition at a time: start() gets the permission, a ticket, a socket and then
 * the audio, onChunk() sends the sound and onFrame() takes the transcripts. stopAndFinish() ends
 * the audio and waits for the final text, while cancel() and failWith() end the attempt early. The
 * coroutines sleep on an AsrWake, which the signal handlers wake through startWait_ or result_.
 * attempt_ numbers the recognitions, and resetToIdle() raises it, so a coroutine that goes on
 * using the service after a wait first checks that the service exists and the number is still its
 * own.
 */
#include "voice/asr_stream_service.h"

#include "common/api_exceptions.h"
#include "settings/app_config.h"
#include "common/fire_and_forget.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <coroutine>
#include <utility>

namespace kavarin {

namespace detail {

// One wait of a coroutine of the service for news, for at most a limit. The coroutine
// resumes from the event loop, on the first wake() or when the limit has passed, and then
// looks for itself at what has changed.
class AsrWake {
public:
    // The limit counts from here, not from the co_await.
    explicit AsrWake(milliseconds limit)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Set before wake(), so the waiter can tell the limit from news. An earlier wake()
            // stops the timer and leaves this false.
            timedOut_ = true;
            wake();
        });
        timer_.start(limit);
    }
    // The timer's slot and the awaiter hold this object's address, so it must not be copied.
    AsrWake(const AsrWake&) = delete;
    AsrWake& operator=(const AsrWake&) = delete;

    void wake()
    {
        if (woken_)
            return;
        woken_ = true;
        timer_.stop();
        // The handle is taken out, so it is resumed once. The call is queued on the application
        // rather than the service: the waiter does not run inside the signal that woke it, and it
        // still resumes, and can end, after the service is gone.
        if (const std::coroutine_handle<> waiter = std::exchange(waiter_, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }
    bool timedOut() const { return timedOut_; }

    auto operator co_await() noexcept
    {
        struct Awaiter {
            AsrWake* wake;
            // A wake() that came before the co_await is remembered here, and the coroutine goes on
            // without suspending.
            bool await_ready() const noexcept { return wake->woken_; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { wake->waiter_ = waiter; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    QTimer timer_;
    std::coroutine_handle<> waiter_;
    bool woken_ = false;
    bool timedOut_ = false;
};

// The result waiter of one recognition: completed once, with the final transcript or none.
struct AsrResult {
    // Kept apart from the value, because an empty transcript also completes the result, with
    // nullopt.
    bool completed = false;
    std::optional<QString> value;
    // The finish that waits for it.
    std::shared_ptr<AsrWake> waiting;

    // The first completion wins: when the final text is followed by the socket's disconnect, the
    // text stays.
    void complete(std::optional<QString> transcript)
    {
        if (completed)
            return;
        completed = true;
        value = std::move(transcript);
        if (waiting)
            waiting->wake();
    }
};

}  // namespace detail

namespace {

using detail::AsrWake;

const QString kTicketPath = QStringLiteral("/api/kavarin/c/ai/asr/ticket");
const QString kEndMessage = QStringLiteral(R"({"end":true})");

std::optional<QString> nonEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The ticket of one connection. Throws AuthRequiredException (HTTP 401, or "status" 401),
// AsrStreamException, BackendTransportError or BackendReplyException.
QCoro::Task<QString> fetchTicket(BackendTimeouts timeouts, std::shared_ptr<BackendAbort> abort)
{
    BackendRequest request = BackendRequest::post(kTicketPath, JsonBody());
    request.abort = std::move(abort);
    const BackendReply reply = co_await BackendClient::send(std::move(request), timeouts);
    if (reply.status == 401)
        throw AuthRequiredException();
    const QJsonDocument document = QJsonDocument::fromJson(BackendClient::decodeUtf8(reply.body).toUtf8());
    if (!document.isObject())
        throw AsrStreamException(QStringLiteral("服务器回复无法识别"));
    const QJsonObject body = document.object();
    const QJsonValue status = body.value(QStringLiteral("status"));
    if (status.isDouble() && status.toDouble() == 401)
        throw AuthRequiredException();
    // A missing or wrongly typed "data" becomes an empty object and its "ticket" an undefined
    // value, so the one check below covers every malformed shape.
    const QJsonValue ticket = body.value(QStringLiteral("data")).toObject().value(QStringLiteral("ticket"));
    if (!ticket.isString() || ticket.toString().isEmpty())
        throw AsrStreamException(QStringLiteral("没有拿到语音通道凭证"));
    co_return ticket.toString();
}

}  // namespace

void AsrStreamService::SocketDeleter::operator()(QWebSocket* socket) const
{
    // A socket may be inside one of its own signals when the service lets it go.
    if (socket)
        socket->deleteLater();
}

AsrStreamService::AsrStreamService(std::unique_ptr<platform::Microphone> recorder, AsrTimeouts timeouts,
                                   QObject* parent)
    : QObject(parent), recorder_(std::move(recorder)), timeouts_(timeouts)
{
    // The answer is stored before the wake, since start() reads permission_ as soon as it resumes.
    // The recorder is owned by the service and must not be null.
    connect(recorder_.get(), &platform::Microphone::permissionAnswered, this, [this](bool allowed) {
        permission_ = allowed;
        wakeStarter();
    });
}

AsrStreamService::~AsrStreamService()
{
    dispose();
}

QString AsrStreamService::connectionAddress(const QString& origin, const QString& ticket)
{
    // Only the scheme changes, https to wss or http to ws; the host and port stay. The ticket is
    // percent-encoded because a "&" or "+" in it would alter the query.
    QString address = origin;
    if (address.startsWith(QLatin1String("https"))) {
        address.replace(0, 5, QStringLiteral("wss"));
    } else if (const qsizetype at = address.indexOf(QLatin1String("http")); at >= 0) {
        address.replace(at, 4, QStringLiteral("ws"));
    }
    return address + QStringLiteral("/api/websocket/asr?ticket=") + BackendClient::percentEncoded(ticket);
}

// --- start --------------------------------------------------------------------------------

QCoro::Task<bool> AsrStreamService::start()
{
    if (disposed_)
        co_return false;
    // A finished or failed attempt may be followed by a new one directly; while one is starting,
    // listening or finishing, the call returns false.
    if (state_ == AsrStreamState::done || state_ == AsrStreamState::failed)
        resetToIdle();
    if (state_ != AsrStreamState::idle)
        co_return false;
    const std::uint64_t attempt = ++attempt_;
    state_ = AsrStreamState::connecting;
    text_.clear();
    // Each attempt has its own result, so a late completion of the last one cannot reach this one.
    result_ = std::make_shared<detail::AsrResult>();

    const QPointer<AsrStreamService> self(this);
    // Whether this attempt still runs (starting, or released while starting).
    const auto live = [&self, attempt] {
        return self && self->attempt_ == attempt &&
               (self->state_ == AsrStreamState::connecting || self->state_ == AsrStreamState::finishing);
    };
    // After each co_await: whether to go on. An attempt released meanwhile gets its result
    // at once (no audio will follow) and opens nothing more.
    const auto goOn = [&self, &live] {
        if (!live())
            return false;
        if (self->state_ == AsrStreamState::connecting)
            return true;
        self->completeResult();
        return false;
    };

    QString failure;
    try {
        // An earlier answer must not count. The wait is also in place before the request, so an
        // answer given within the call is not lost.
        permission_.reset();
        const auto permissionWait = std::make_shared<AsrWake>(timeouts_.permission);
        startWait_ = permissionWait;
        recorder_->requestPermission();
        co_await *permissionWait;
        if (!goOn())
            co_return false;
        // The other wakes change the state or the attempt and were caught by goOn(), so no answer
        // here means the limit has passed.
        if (!permission_)
            throw AsrStreamException(QStringLiteral("等待麦克风授权超时"));
        if (!*permission_) {
            failWith(QStringLiteral("无法使用麦克风，请在系统设置里允许"));
            co_return false;
        }

        // An attempt that ends (a cancel, a new start) while the ticket is on its way drops
        // the request.
        const auto ticketAbort = std::make_shared<BackendAbort>();
        ticketAbort_ = ticketAbort;
        QCoro::Task<QString> fetching = fetchTicket(timeouts_.ticket, ticketAbort);
        const QString ticket = co_await std::move(fetching);
        if (!goOn())
            co_return false;

        // Kept in a local, because wakeStarter() empties startWait_ and timedOut() is still needed
        // below.
        const std::shared_ptr<AsrWake> connectWait = openConnection(ticket);
        co_await *connectWait;
        if (!goOn())
            co_return false;
        // Woken without a connection: a recorded socket error is the most exact reason, then the
        // time limit, and otherwise the server closed the socket.
        if (!socketOpened_) {
            QString why = QStringLiteral("语音服务断开了连接");
            if (connectError_)
                why = *connectError_;
            else if (connectWait->timedOut())
                why = QStringLiteral("连接语音服务超时");
            throw AsrStreamException(why);
        }
    } catch (const AuthRequiredException&) {
        // A missing sign-in goes to the caller as an exception, not to onError, and the service is
        // idle again by then. If the attempt is no longer live, the exception is dropped.
        if (!live())
            co_return false;
        stopRecorder();
        fireAndForget(closeConnection(), QStringLiteral("AsrStreamService 关闭语音连接"));
        resetToIdle();
        throw;
    } catch (const std::exception& error) {
        failure = QStringLiteral("语音识别启动失败：") + errorText(error);
    }
    // A failure of an attempt that was already given up, such as a ticket request aborted by
    // cancel(), is not reported.
    if (!failure.isEmpty()) {
        if (live())
            failWith(failure);
        co_return false;
    }

    // On failure failWith() has set the state, and its callback may have deleted the service, so
    // no member is touched after it.
    if (!startAudio())
        co_return false;
    state_ = AsrStreamState::listening;
    co_return true;
}

std::shared_ptr<detail::AsrWake> AsrStreamService::openConnection(const QString& ticket)
{
    socket_ = SocketPtr(new QWebSocket());
    socketOpened_ = false;
    connectError_.reset();
    QWebSocket* socket = socket_.get();
    connect(socket, &QWebSocket::connected, this, &AsrStreamService::onConnected);
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &AsrStreamService::onSocketError);
    connect(socket, &QWebSocket::disconnected, this, &AsrStreamService::onDisconnected);
    connect(socket, &QWebSocket::textMessageReceived, this, &AsrStreamService::onFrame);
    // Signals and wait are set up before open(), so news that arrives early still finds them.
    auto wait = std::make_shared<AsrWake>(timeouts_.connect);
    startWait_ = wait;
    socket->open(QUrl(connectionAddress(AppConfig::backendUrl(), ticket)));
    return wait;
}

bool AsrStreamService::startAudio()
{
    // The connections are kept so that stopRecorder() can cut these two and leave the permission
    // signal connected. They are made before start(), so the first chunk has a receiver.
    audioChunks_ = connect(recorder_.get(), &platform::Microphone::pcm, this, &AsrStreamService::onChunk);
    audioFailures_ = connect(recorder_.get(), &platform::Microphone::failed, this, &AsrStreamService::onAudioFailed);
    QString failure;
    try {
        recorder_->start();
        return true;
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    failWith(QStringLiteral("麦克风打不开：") + failure);
    return false;
}

// --- news of the connection and the microphone ---------------------------------------------

void AsrStreamService::onConnected()
{
    socketOpened_ = true;
    wakeStarter();
}

void AsrStreamService::onSocketError()
{
    // Before the connection opens, start() is waiting and reports the error itself; reporting it
    // here as well would call onError twice.
    if (!socketOpened_) {
        // A refused upgrade has no socket error of its own, and its text is Qt's internal one.
        connectError_ = socket_->error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("语音服务拒绝了连接")
                                                                                : socket_->errorString();
        wakeStarter();
        return;
    }
    failWith(QStringLiteral("语音连接中断"));
}

void AsrStreamService::onDisconnected()
{
    if (!socketOpened_) {
        wakeStarter();
        return;
    }
    // A close after opening is not a failure: the text received so far becomes the result, and a
    // later stopAndFinish() finds it without waiting.
    completeResult();
}

void AsrStreamService::onFrame(const QString& frame)
{
    const QJsonDocument document = QJsonDocument::fromJson(frame.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(QStringLiteral("error"));
    // An error ends the recognition, whatever else the frame holds.
    if (error.isString()) {
        failWith(error.toString());
        return;
    }
    const QJsonValue transcript = object.value(QStringLiteral("text"));
    if (!transcript.isString())
        return;
    // Each frame replaces the whole transcript: "你" and then "你好" leave "你好". It also serves as
    // the result if no final frame comes.
    text_ = transcript.toString();
    if (object.value(QStringLiteral("final")) == QJsonValue(true) && result_)
        result_->complete(nonEmpty(text_));
    // Last: the callback may delete the service.
    if (const auto callback = onPartial)
        callback(text_);
}

void AsrStreamService::onChunk(const QByteArray& chunk)
{
    // The state check keeps sound from following the end message, as stopAndFinish() leaves
    // listening before it sends that.
    if (state_ == AsrStreamState::listening && socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->sendBinaryMessage(chunk);
}

void AsrStreamService::onAudioFailed(const QString& error)
{
    stopRecorder();
    failWith(QStringLiteral("录音中断：") + error);
}

// --- the end of a recognition -------------------------------------------------------------

QCoro::Task<std::optional<QString>> AsrStreamService::stopAndFinish()
{
    if (state_ != AsrStreamState::listening && state_ != AsrStreamState::connecting)
        co_return std::nullopt;
    const std::uint64_t attempt = attempt_;
    const QPointer<AsrStreamService> self(this);
    // Set before the wake: a start() still waiting then sees finishing, completes the result and
    // opens nothing more.
    state_ = AsrStreamState::finishing;
    wakeStarter();
    // The recorder is cut off first, so the end message is the last thing sent.
    stopRecorder();
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->sendTextMessage(kEndMessage);

    // A local reference, because resetToIdle() drops result_ while this waits.
    const std::shared_ptr<detail::AsrResult> result = result_;
    if (!result->completed) {
        const auto wait = std::make_shared<AsrWake>(timeouts_.finalText);
        result->waiting = wait;
        co_await *wait;
        // A cancel() during the wait raises attempt_ and wakes this, and the text is then given
        // up.
        if (!self || attempt_ != attempt)
            co_return std::nullopt;
    }
    // Without a final text in time, the latest partial one is used. It is copied now, since
    // resetToIdle() clears text_.
    const std::optional<QString> transcript = result->completed ? result->value : nonEmpty(text_);

    co_await closeConnection();
    if (!self || attempt_ != attempt)
        co_return std::nullopt;
    resetToIdle();
    if (!transcript)
        co_return std::nullopt;
    // A transcript of blanks alone trims to nothing and is returned as none.
    co_return nonEmpty(transcript->trimmed());
}

QCoro::Task<void> AsrStreamService::cancel()
{
    if (state_ == AsrStreamState::idle)
        co_return;
    stopRecorder();
    // closeConnection() takes the socket out before the reset, so a new start() can open its own
    // while the old one is still closing. No member is used after the wait, so the service may be
    // gone by then.
    QCoro::Task<void> closing = closeConnection();
    resetToIdle();
    co_await std::move(closing);
}

void AsrStreamService::dispose()
{
    if (disposed_)
        return;
    // Set first, so start() refuses from here on and a second dispose() does nothing.
    disposed_ = true;
    // The close goes on by itself and no longer needs the service.
    fireAndForget(cancel(), QStringLiteral("AsrStreamService.cancel "));
    recorder_->release();
}

void AsrStreamService::failWith(const QString& message)
{
    // attempt_ stays the same, so a stopAndFinish() that is waiting still returns the words
    // received. The state is set before the wake, so a waiting start() returns false without a
    // second report.
    completeResult();
    state_ = AsrStreamState::failed;
    wakeStarter();
    stopRecorder();
    fireAndForget(closeConnection(), QStringLiteral("AsrStreamService 关闭语音连接"));
    // Last: the callback may delete the service.
    if (const auto callback = onError)
        callback(message);
}

void AsrStreamService::stopRecorder()
{
    // Disconnected before stop(), so nothing the recorder emits while stopping is sent or
    // reported. This also runs for an attempt whose audio never started, so stop() must accept
    // that.
    disconnect(audioChunks_);
    disconnect(audioFailures_);
    recorder_->stop();
}

QCoro::Task<void> AsrStreamService::closeConnection()
{
    // Our own close must not come back through onDisconnected() or onSocketError().
    if (socket_)
        socket_->disconnect(this);
    socketOpened_ = false;
    return closeSocket(std::move(socket_), timeouts_.close);
}

QCoro::Task<void> AsrStreamService::closeSocket(SocketPtr socket, milliseconds limit)
{
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
        co_return;
    // A socket that is still connecting, or already closing, is dropped without a closing
    // handshake.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        co_return;
    }
    const auto wait = std::make_shared<AsrWake>(limit);
    // The slot shares the wait, because abort() below may emit disconnected after the wait is
    // over.
    QObject::connect(socket.get(), &QWebSocket::disconnected, [wait] { wait->wake(); });
    socket->close();
    co_await *wait;
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
}

void AsrStreamService::resetToIdle()
{
    // Ends the attempt: its late continuations see a new one.
    ++attempt_;
    // Emptied before abort(), so a call that leads back here does not abort twice.
    if (const std::shared_ptr<BackendAbort> ticket = std::exchange(ticketAbort_, nullptr))
        ticket->abort();
    state_ = AsrStreamState::idle;
    text_.clear();
    // Woken without being completed: the waiting finish sees the new attempt number and returns
    // none.
    if (result_ && result_->waiting)
        result_->waiting->wake();
    result_.reset();
    wakeStarter();
}

void AsrStreamService::wakeStarter()
{
    // Taken out before waking, so a later call cannot touch a wait that is over.
    if (const std::shared_ptr<AsrWake> wait = std::exchange(startWait_, nullptr))
        wait->wake();
}

void AsrStreamService::completeResult()
{
    if (result_)
        result_->complete(nonEmpty(text_));
}

}  // namespace kavarin
