#pragma once
// A stand-in for the backend: a real HTTP/1.1 server on 127.0.0.1 and an ephemeral port,
// with scripted replies per method and path and a log of every request. See README.md.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QWebSocketServer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace kavarin::testing {

using std::chrono::milliseconds;
using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

// One request as it arrived.
struct LoopbackRequest {
    QByteArray method;
    QByteArray path;   // as on the wire (percent-encoding kept), without the query
    QByteArray query;  // after "?", "" when none
    Headers headers;   // in arrival order, names as sent
    QByteArray body;
    // The client closed the connection before the reply had ended (a stream it stopped
    // reading, a reply it stopped waiting for).
    bool closedByClient = false;

    std::optional<QByteArray> header(const QByteArray& name) const;  // case-insensitive
    QJsonObject json() const;  // the body as a JSON object; {} when it is not one
};

// One piece of a streamed reply, written `after` the previous one (or the head).
struct LoopbackChunk {
    milliseconds after{0};
    QByteArray bytes;
};

struct LoopbackReply {
    int status = 200;
    Headers headers;        // "Content-Type" defaults to "application/json; charset=utf-8"
    QByteArray body;        // raw bytes, sent as they are (invalid UTF-8 included)
    milliseconds delay{0};  // before the status line
    bool neverAnswer = false;  // read the request, then answer nothing; the connection stays open
    // A streamed body in place of `body`: chunked transfer coding, one chunk per entry.
    std::vector<LoopbackChunk> stream;
    // The body stops half way: the stream goes out under a Content-Length one byte longer
    // than its chunks, and the connection closes after them.
    bool cutOff = false;
    // The body never ends: after the stream, its last chunk (or 4 KB of "x" when there is none)
    // goes out again and again, as fast as the client reads it.
    bool endless = false;

    static LoopbackReply json(int status, QByteArray body);
    // HTTP 200 with {"status":200,"code":"20000","message":"ok","data":<data>}.
    static LoopbackReply ok(QByteArray dataJson = "null");
    static LoopbackReply silent();
    static LoopbackReply redirect(int status, QByteArray location);
};

// One websocket frame: sent down by a script, or received from the client.
struct LoopbackFrame {
    enum class Kind {
        text,    // a text frame; bytes are its UTF-8
        binary,  // a binary frame
        close,   // a close frame (normal closure); the connection then ends
        drop,    // (scripts only) the TCP connection cut without a close frame
    };
    Kind kind = Kind::text;
    QByteArray bytes;
    milliseconds after{0};  // (scripts) after the previous frame of its list, or its trigger

    static LoopbackFrame text(QByteArray utf8, milliseconds after = milliseconds{0});
    static LoopbackFrame binary(QByteArray bytes, milliseconds after = milliseconds{0});
    static LoopbackFrame close(milliseconds after = milliseconds{0});
    static LoopbackFrame drop(milliseconds after = milliseconds{0});
};

// What a websocket endpoint does with one connection: lists of frames, each list played
// in order (with each frame's `after`) once its trigger has come.
struct LoopbackSocketScript {
    std::vector<LoopbackFrame> onOpen;  // as soon as the connection is open
    // Once the client has sent this many binary frames (1: after the first).
    std::map<int, std::vector<LoopbackFrame>> afterBinary;
    std::vector<LoopbackFrame> afterText;  // after the client's first text frame
};

// One websocket connection as the server saw it.
struct LoopbackSocket {
    LoopbackRequest request;              // the upgrade request
    std::vector<LoopbackFrame> received;  // the client's text and binary frames, in order
    bool ended = false;                   // the connection is gone (closed or cut)

    std::vector<QByteArray> binaryFrames() const;
    std::vector<QByteArray> textFrames() const;
};

class LoopbackBackend : public QObject {
    Q_OBJECT
public:
    explicit LoopbackBackend(QObject* parent = nullptr);
    ~LoopbackBackend() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>", what "backend_url" is set to.
    QString origin() const;

    // Adds a reply for method + path (without the query). The replies of a path are used
    // in the order given; the last one answers every later request. A path without a
    // script answers 404 with a JSON message.
    void on(const QByteArray& method, const QByteArray& path, LoopbackReply reply);
    // Drops the replies of method + path that are still waiting, then adds this one.
    void replace(const QByteArray& method, const QByteArray& path, LoopbackReply reply);
    // A server with state of its own: asked first for every request, its reply (when it
    // gives one) goes in the place of the scripts. None: the scripts answer.
    using Responder = std::function<std::optional<LoopbackReply>(const LoopbackRequest&)>;
    void respond(Responder responder) { responder_ = std::move(responder); }

    // Makes path (without the query) a websocket endpoint: an upgrade request there is
    // logged like any request and then opened as a websocket that plays the script. The
    // scripts of a path are used in order, the last one for every later connection. An
    // upgrade request to a path without a script is an ordinary request: its HTTP reply
    // (on(), e.g. 401 or silent()) refuses or never answers the upgrade.
    void onSocket(const QByteArray& path, LoopbackSocketScript script);
    // Every websocket connection in the order of their upgrade requests; an entry stays
    // where it is (tests may hold a reference) and fills in as frames arrive.
    const std::deque<LoopbackSocket>& sockets() const { return sockets_; }

    // From now on, connections are accepted but never read: a request body larger than the
    // socket buffers stalls half way (no request is logged then).
    void stallUploads(bool stall) { stallUploads_ = stall; }

    const std::vector<LoopbackRequest>& requests() const { return log_; }
    std::vector<LoopbackRequest> requestsTo(const QByteArray& path) const;
    // Runs the event loop until at least `count` requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, milliseconds timeout = milliseconds{60000});
    // Runs the event loop until the client has closed the connection of requests()[index]
    // before its reply ended; false on time-out.
    bool waitForClosedByClient(std::size_t index, milliseconds timeout = milliseconds{60000});

signals:
    // Emitted after the request at `index` of requests() has been logged.
    void requestReceived(int index);
    // Emitted when the client closed the connection of requests()[index] early.
    void closedByClient(int index);
    // Emitted after a frame of sockets()[index] has been recorded, and when it has ended.
    void socketChanged(int index);

private:
    void acceptConnections();
    void readRequest(QTcpSocket* socket);
    LoopbackReply takeReply(const QByteArray& method, const QByteArray& path);
    static void writeReply(QPointer<QTcpSocket> socket, std::shared_ptr<const LoopbackReply> reply);
    static void writeChunk(QPointer<QTcpSocket> socket, std::shared_ptr<const LoopbackReply> reply, std::size_t index);

    void upgrade(QTcpSocket* socket, LoopbackRequest request);
    void acceptWebSockets();
    void play(QPointer<QWebSocket> socket, std::shared_ptr<const std::vector<LoopbackFrame>> frames, std::size_t index);

    QTcpServer server_;
    QWebSocketServer webSockets_;
    std::map<QByteArray, std::vector<LoopbackSocketScript>> socketScripts_;
    // Upgrades handed to webSockets_, by the client's port.
    struct PendingUpgrade {
        int index;  // into sockets_
        LoopbackSocketScript script;
        // Nobody else deletes it: it goes with the websocket made from it.
        QPointer<QTcpSocket> connection;
    };
    std::map<quint16, PendingUpgrade> pendingUpgrades_;
    std::deque<LoopbackSocket> sockets_;
    std::map<std::pair<QByteArray, QByteArray>, std::vector<LoopbackReply>> scripts_;
    std::vector<LoopbackRequest> log_;
    bool stallUploads_ = false;
    Responder responder_;
};

}  // namespace kavarin::testing
