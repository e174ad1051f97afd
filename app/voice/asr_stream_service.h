#pragma once
// Speech input for the coach: while the user holds the microphone button, the
// microphone's PCM goes to the backend's speech recognition over a websocket, every
// transcript that comes back is handed on as it arrives, and on release the final
// transcript is awaited and returned.
//
// One recognition at a time. The connection takes a ticket from
// "/api/kavarin/c/ai/asr/ticket" and opens "/api/websocket/asr?ticket=…" on the backend's
// origin with the matching websocket scheme. Failures reach the user through onError as
// Chinese messages; only a sign-in-required failure is thrown.
//
// Every operation belongs to one attempt: a cancel, or a new start, ends the attempt, and a
// late continuation of an ended attempt (a start still waiting for its ticket, a finish
// still waiting for the final text) then touches nothing, so it can never leave the
// microphone recording or close a newer attempt's connection.
//
// UI thread only; callbacks are called there, and may delete the service.

#include "platform/microphone.h"
#include "backend/backend_client.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QWebSocket>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kavarin {

enum class AsrStreamState { idle, connecting, listening, finishing, done, failed };

// How long each step of speech input may take.
struct AsrTimeouts {
    // For the answer whether the microphone may be used.
    milliseconds permission{5000};
    // The ticket request: 10 s to connect, 15 s for the reply to begin.
    BackendTimeouts ticket = BackendTimeouts::asrTicket();
    // For the websocket to open.
    milliseconds connect{10000};
    // After the end message, for the final transcript.
    milliseconds finalText{6000};
    // For a closing websocket to say goodbye before it is cut.
    milliseconds close{2000};
};

namespace detail {
class AsrWake;
struct AsrResult;
}  // namespace detail

class AsrStreamService : public QObject {
    Q_OBJECT
public:
    // The service owns the recorder (the panel passes platform::systemMicrophone()).
    explicit AsrStreamService(std::unique_ptr<platform::Microphone> recorder, AsrTimeouts timeouts = {},
                              QObject* parent = nullptr);
    // dispose().
    ~AsrStreamService() override;

    AsrStreamState state() const { return state_; }
    // The latest transcript received in this recognition.
    const QString& text() const { return text_; }

    // Called with every transcript received (the whole text so far); set before start().
    std::function<void(const QString&)> onPartial;
    // Called with the message of every failure, once per failure; set before start().
    std::function<void(const QString&)> onError;

    // Starts a recognition from idle (a done or failed one counts as idle): asks for the
    // microphone, fetches a ticket, opens the connection and starts the audio. True when
    // listening; false after a failure (already given to onError), when not idle, or when
    // the attempt was stopped or cancelled meanwhile. Throws only AuthRequiredException,
    // after going back to idle.
    QCoro::Task<bool> start();
    // Ends the audio, sends the end message and waits for the final transcript (at most
    // AsrTimeouts::finalText; then the latest one). Returns it trimmed, none when empty,
    // cancelled meanwhile, or unless listening or connecting. Back to idle.
    QCoro::Task<std::optional<QString>> stopAndFinish();
    // Abandons the recognition without a result, in any state but idle: at once idle,
    // microphone stopped; completes when the connection has closed.
    QCoro::Task<void> cancel();
    // Cancels and releases the recorder for good; later starts return false.
    void dispose();

    // The websocket address for a backend origin and a ticket: "https" at the start becomes
    // "wss", otherwise the first "http" becomes "ws"; the ticket is percent-encoded.
    static QString connectionAddress(const QString& origin, const QString& ticket);

private:
    struct SocketDeleter {
        void operator()(QWebSocket* socket) const;
    };
    using SocketPtr = std::unique_ptr<QWebSocket, SocketDeleter>;

    // Makes the connection; the wait is woken when it opens, fails or ends.
    std::shared_ptr<detail::AsrWake> openConnection(const QString& ticket);
    // Subscribes to the microphone and starts it; false after failing.
    bool startAudio();

    void onConnected();
    void onSocketError();
    void onDisconnected();
    void onFrame(const QString& frame);
    void onChunk(const QByteArray& chunk);
    void onAudioFailed(const QString& error);

    void failWith(const QString& message);
    void stopRecorder();
    // Forgets the connection at once; the task completes when it has closed.
    QCoro::Task<void> closeConnection();
    static QCoro::Task<void> closeSocket(SocketPtr socket, milliseconds limit);
    void resetToIdle();
    void wakeStarter();
    void completeResult();

    std::unique_ptr<platform::Microphone> recorder_;
    AsrTimeouts timeouts_;
    SocketPtr socket_;
    // The socket has opened: its news are the recognition's, no longer the start's.
    bool socketOpened_ = false;
    std::optional<QString> connectError_;
    QMetaObject::Connection audioChunks_;
    QMetaObject::Connection audioFailures_;
    QString text_;
    AsrStreamState state_ = AsrStreamState::idle;
    std::shared_ptr<detail::AsrResult> result_;
    // The wait of start() (for the permission, for the connection), woken by its news and
    // by the end of its attempt.
    std::shared_ptr<detail::AsrWake> startWait_;
    std::optional<bool> permission_;
    std::uint64_t attempt_ = 0;
    // The ticket request of the attempt under way, aborted when the attempt ends.
    std::shared_ptr<BackendAbort> ticketAbort_;
    bool disposed_ = false;
};

}  // namespace kavarin
