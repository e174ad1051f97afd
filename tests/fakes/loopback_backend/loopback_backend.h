#pragma once
// A stand-in for the backend: a real HTTP/1.1 server on 127.0.0.1 and an ephemeral port,
// with scripted replies per method and path and a log of every request. See README.md.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;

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

    static LoopbackReply json(int status, QByteArray body);
    // HTTP 200 with {"status":200,"code":"20000","message":"ok","data":<data>}.
    static LoopbackReply ok(QByteArray dataJson = "null");
    static LoopbackReply silent();
    static LoopbackReply redirect(int status, QByteArray location);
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

    const std::vector<LoopbackRequest>& requests() const { return log_; }
    std::vector<LoopbackRequest> requestsTo(const QByteArray& path) const;
    // Runs the event loop until at least `count` requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, milliseconds timeout = milliseconds{5000});

signals:
    // Emitted after the request at `index` of requests() has been logged.
    void requestReceived(int index);

private:
    void acceptConnections();
    void readRequest(QTcpSocket* socket);
    LoopbackReply takeReply(const QByteArray& method, const QByteArray& path);
    static void writeReply(QPointer<QTcpSocket> socket, std::shared_ptr<const LoopbackReply> reply);
    static void writeChunk(QPointer<QTcpSocket> socket, std::shared_ptr<const LoopbackReply> reply, std::size_t index);

    QTcpServer server_;
    std::map<std::pair<QByteArray, QByteArray>, std::vector<LoopbackReply>> scripts_;
    std::vector<LoopbackRequest> log_;
};

}  // namespace kavarin::testing
