/*
 * Serves scripted HTTP replies and websocket conversations on a loopback port and records what the
 * client sends. A TCP connection passes from acceptConnections to readRequest, which waits for a
 * full request, takes a reply from the responder or the scripts, logs the request and has
 * writeReply and writeChunk send the answer. An upgrade request to a path with a socket script
 * leaves that route: upgrade hands the unread socket to webSockets_, and acceptWebSockets finds
 * the script again through pendingUpgrades_ and plays it. It all runs on Qt's event loop, so
 * nothing is accepted or read unless that loop runs, for example inside the waitFor methods.
 */
#include "loopback_backend.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <stdexcept>

namespace kavarin::testing {

namespace {

// One request per connection: the server answers with "Connection: close".
constexpr const char* answeredProperty = "loopbackAnswered";
// The server has written its whole reply (a close after it is the server's own).
constexpr const char* servedProperty = "loopbackServed";

// An unlisted status still gets a phrase, so the status line keeps its three parts: 418 goes out
// as "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The first match wins when a header is repeated. An empty optional means the header is absent,
// which differs from one sent with an empty value.
std::optional<QByteArray> findHeader(const Headers& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QByteArray> LoopbackRequest::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

QJsonObject LoopbackRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

LoopbackReply LoopbackReply::json(int status, QByteArray body)
{
    LoopbackReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

LoopbackReply LoopbackReply::ok(QByteArray dataJson)
{
    // The data is spliced in unparsed, so it must be valid JSON by itself: `[1]` gives
    // `"data":[1]}`, and a string has to bring its own quotes.
    return json(200, R"({"status":200,"code":"20000","message":"ok","data":)" + dataJson + "}");
}

LoopbackReply LoopbackReply::silent()
{
    LoopbackReply reply;
    reply.neverAnswer = true;
    return reply;
}

LoopbackReply LoopbackReply::redirect(int status, QByteArray location)
{
    LoopbackReply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

LoopbackFrame LoopbackFrame::text(QByteArray utf8, milliseconds after)
{
    return {Kind::text, std::move(utf8), after};
}

LoopbackFrame LoopbackFrame::binary(QByteArray bytes, milliseconds after)
{
    return {Kind::binary, std::move(bytes), after};
}

LoopbackFrame LoopbackFrame::close(milliseconds after)
{
    // play() stops at this frame, so later entries of the same list are not sent.
    return {Kind::close, {}, after};
}

LoopbackFrame LoopbackFrame::drop(milliseconds after)
{
    return {Kind::drop, {}, after};
}

namespace {

// Returns copies in arrival order; frames that arrive later do not change a result already taken.
std::vector<QByteArray> framesOf(const std::vector<LoopbackFrame>& frames, LoopbackFrame::Kind kind)
{
    std::vector<QByteArray> bytes;
    for (const LoopbackFrame& frame : frames) {
        if (frame.kind == kind)
            bytes.push_back(frame.bytes);
    }
    return bytes;
}

}  // namespace

std::vector<QByteArray> LoopbackSocket::binaryFrames() const
{
    return framesOf(received, LoopbackFrame::Kind::binary);
}

std::vector<QByteArray> LoopbackSocket::textFrames() const
{
    return framesOf(received, LoopbackFrame::Kind::text);
}

// Only server_ listens. webSockets_ has no port of its own and gets its connections from
// upgrade(). Port 0 lets the system pick a free one, so several backends can run side by side.
LoopbackBackend::LoopbackBackend(QObject* parent)
    : QObject(parent), webSockets_(QStringLiteral("loopback"), QWebSocketServer::NonSecureMode)
{
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackBackend::acceptConnections);
    connect(&webSockets_, &QWebSocketServer::newConnection, this, &LoopbackBackend::acceptWebSockets);
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("loopback backend cannot listen: " + server_.errorString().toStdString());
}

LoopbackBackend::~LoopbackBackend()
{
    server_.close();
    // A socket waiting for its handshake has no parent after upgrade(), so neither the search
    // below nor QObject's own clean-up would reach it. The QPointer is null if the socket has
    // already gone, and deleting null does nothing.
    for (const auto& [port, pending] : pendingUpgrades_)
        delete pending.connection.data();
    // Replies still in a socket's buffer would be dropped with it, and the client would
    // retry against a closed port; hand them to the system first.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->flush();
}

quint16 LoopbackBackend::port() const
{
    return server_.serverPort();
}

QString LoopbackBackend::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackBackend::on(const QByteArray& method, const QByteArray& path, LoopbackReply reply)
{
    scripts_[{method, path}].push_back(std::move(reply));
}

void LoopbackBackend::onSocket(const QByteArray& path, LoopbackSocketScript script)
{
    // The entry made here is also what readRequest checks to tell a websocket endpoint from an
    // ordinary path.
    socketScripts_[path].push_back(std::move(script));
}

// The copies stay valid while log_ grows, unlike references into requests(), which a reallocation
// of the vector can invalidate.
std::vector<LoopbackRequest> LoopbackBackend::requestsTo(const QByteArray& path) const
{
    std::vector<LoopbackRequest> matching;
    for (const LoopbackRequest& request : log_) {
        if (request.path == path)
            matching.push_back(request);
    }
    return matching;
}

bool LoopbackBackend::waitForRequests(std::size_t count, milliseconds timeout)
{
    // Requests that came before this call emit no further signal, so without this check the loop
    // would run until the time-out.
    if (log_.size() >= count)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // With the loop as context object, the connection ends when the loop is destroyed, so the
    // lambda cannot run after the locals it refers to are gone.
    connect(this, &LoopbackBackend::requestReceived, &loop, [&] {
        if (log_.size() >= count)
            loop.quit();
    });
    timer.start(timeout);
    loop.exec();
    // The log decides, not whichever signal ended the loop.
    return log_.size() >= count;
}

bool LoopbackBackend::waitForClosedByClient(std::size_t index, milliseconds timeout)
{
    // The bounds check lets a caller wait on a request that has not arrived yet.
    const auto closed = [&] { return index < log_.size() && log_[index].closedByClient; };
    if (closed())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &LoopbackBackend::closedByClient, &loop, [&] {
        if (closed())
            loop.quit();
    });
    timer.start(timeout);
    loop.exec();
    return closed();
}

void LoopbackBackend::acceptConnections()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The new parent lets the destructor find the socket with findChildren and flush it;
        // server_ is a member, not a child of this object.
        socket->setParent(this);
        // The flag is looked at once per connection, on acceptance: changing it later leaves open
        // connections as they are.
        if (stallUploads_) {
            // Nothing is read: the kernel's buffers fill and the client's upload stops.
            socket->setReadBufferSize(1);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Runs on each readyRead and parses from the start again, because nothing is consumed until the
// request is complete. A request arriving in three pieces may be parsed three times, but is logged
// once.
void LoopbackBackend::readRequest(QTcpSocket* socket)
{
    // Bytes after the first request are thrown away, so a second request on the same connection is
    // neither logged nor answered.
    if (socket->property(answeredProperty).toBool()) {
        socket->readAll();
        return;
    }
    // The head is only peeked until the whole request is in, so that a later websocket
    // endpoint can hand an upgrade request, unread, to QWebSocketServer::handleConnection.
    const QByteArray pending = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = pending.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = pending.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Without a target there is no path to look up: the connection is cut, with no reply and no
    // log entry.
    if (requestLine.size() < 2) {
        socket->abort();
        return;
    }
    LoopbackRequest request;
    request.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    // "/a/b?x=1" gives path "/a/b" and query "x=1". "/a?" and "/a" both give an empty query.
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    if (request.header("Upgrade").value_or("").compare("websocket", Qt::CaseInsensitive) == 0 &&
        socketScripts_.count(request.path)) {
        upgrade(socket, std::move(request));
        return;
    }
    const qsizetype length = request.header("Content-Length").value_or("0").toLongLong();
    // The 4 is the blank-line separator. With headEnd 100 and a length of 20 the request takes 124
    // bytes; if 110 are there, the next readyRead tries again.
    const qsizetype total = headEnd + 4 + length;
    if (pending.size() < total)
        return;
    socket->read(total);
    request.body = pending.mid(headEnd + 4, length);
    // Later readyRead calls now only discard bytes, also while a delayed or streamed reply is
    // still going out.
    socket->setProperty(answeredProperty, true);

    // The scripts are consulted only when the responder gives nothing, so a responder's reply does
    // not use up a scripted one.
    std::optional<LoopbackReply> answered = responder_ ? responder_(request) : std::nullopt;
    auto reply = std::make_shared<const LoopbackReply>(answered ? std::move(*answered)
                                                                : takeReply(request.method, request.path));
    log_.push_back(std::move(request));
    // The index is kept rather than a reference, since log_ may reallocate before the connection
    // ends.
    const int index = static_cast<int>(log_.size()) - 1;
    // servedProperty tells the two ends apart. A reply that never answers never sets it, so the
    // end of such a connection counts as closed by the client.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, index] {
        if (!socket->property(servedProperty).toBool()) {
            log_[std::size_t(index)].closedByClient = true;
            emit closedByClient(index);
        }
    });
    // Emitted before any of the reply is written, so a slot sees the logged request first.
    emit requestReceived(index);
    if (reply->neverAnswer)
        return;
    QPointer<QTcpSocket> guarded(socket);
    // The timer is bound to the socket and is dropped with it if the client leaves during the
    // delay.
    if (reply->delay.count() > 0)
        QTimer::singleShot(reply->delay, socket, [guarded, reply] { writeReply(guarded, reply); });
    else
        writeReply(guarded, reply);
}

void LoopbackBackend::upgrade(QTcpSocket* socket, LoopbackRequest request)
{
    // The websocket server reads the request itself; the socket then goes with the
    // websocket made from it (acceptWebSockets).
    socket->setProperty(answeredProperty, true);
    // readRequest must not touch the handshake bytes any more, and the socket must not delete
    // itself, because its lifetime now follows the websocket.
    disconnect(socket, nullptr, this, nullptr);
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->setParent(nullptr);

    std::vector<LoopbackSocketScript>& queue = socketScripts_[request.path];
    LoopbackSocketScript script = queue.front();
    if (queue.size() > 1)
        queue.erase(queue.begin());
    const int index = static_cast<int>(sockets_.size());
    sockets_.push_back(LoopbackSocket{.request = request});
    // The websocket reports the same peer port as this socket, which is how acceptWebSockets finds
    // the entry. It has to be stored before handleConnection starts the handshake.
    pendingUpgrades_[socket->peerPort()] = {index, std::move(script), socket};
    log_.push_back(std::move(request));
    emit requestReceived(static_cast<int>(log_.size()) - 1);
    webSockets_.handleConnection(socket);
}

void LoopbackBackend::acceptWebSockets()
{
    while (QWebSocket* socket = webSockets_.nextPendingConnection()) {
        socket->setParent(this);
        const auto pending = pendingUpgrades_.find(socket->peerPort());
        if (pending == pendingUpgrades_.end()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int index = pending->second.index;
        const auto script = std::make_shared<const LoopbackSocketScript>(std::move(pending->second.script));
        if (pending->second.connection)
            pending->second.connection->setParent(socket);
        // The index, script and connection have been taken out by now. Erasing the entry frees the
        // port number for a later connection.
        pendingUpgrades_.erase(pending);

        const QPointer<QWebSocket> guarded(socket);
        // Both counters belong to this one connection and live as long as the handlers that share
        // them.
        auto binaryCount = std::make_shared<int>(0);
        auto textSeen = std::make_shared<bool>(false);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, index, guarded, script, textSeen](const QString& message) {
                    sockets_[index].received.push_back(LoopbackFrame::text(message.toUtf8()));
                    emit socketChanged(index);
                    // exchange returns the old value, so only the first text frame starts the
                    // list; later ones are just recorded.
                    if (!std::exchange(*textSeen, true))
                        play(guarded, std::make_shared<const std::vector<LoopbackFrame>>(script->afterText), 0);
                });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, index, guarded, script, binaryCount](const QByteArray& message) {
                    sockets_[index].received.push_back(LoopbackFrame::binary(message));
                    emit socketChanged(index);
                    // With lists under 1 and 3, the second binary frame finds nothing and the
                    // third plays its list.
                    const auto trigger = script->afterBinary.find(++*binaryCount);
                    if (trigger != script->afterBinary.end())
                        play(guarded, std::make_shared<const std::vector<LoopbackFrame>>(trigger->second), 0);
                });
        connect(socket, &QWebSocket::disconnected, this, [this, index, socket] {
            sockets_[index].ended = true;
            emit socketChanged(index);
            socket->deleteLater();
        });
        // Started after the handlers are connected. Lists set off by different triggers run on
        // separate timers, so their frames can interleave.
        play(guarded, std::make_shared<const std::vector<LoopbackFrame>>(script->onOpen), 0);
    }
}

// Sends one frame per timer and then schedules the next, so delays add up: frames with `after` 10
// and 20 go out about 10 and 30 ms after the trigger. Even a zero delay goes through the event
// loop, so nothing is sent inside the caller.
void LoopbackBackend::play(QPointer<QWebSocket> socket, std::shared_ptr<const std::vector<LoopbackFrame>> frames,
                           std::size_t index)
{
    if (!socket || index >= frames->size())
        return;
    QTimer::singleShot((*frames)[index].after, socket, [this, socket, frames, index] {
        if (!socket)
            return;
        const LoopbackFrame& frame = (*frames)[index];
        switch (frame.kind) {
        case LoopbackFrame::Kind::text:
            socket->sendTextMessage(QString::fromUtf8(frame.bytes));
            break;
        case LoopbackFrame::Kind::binary:
            socket->sendBinaryMessage(frame.bytes);
            break;
        case LoopbackFrame::Kind::close:
            socket->close();
            return;
        case LoopbackFrame::Kind::drop:
            socket->abort();
            return;
        }
        play(socket, frames, index + 1);
    });
}

void LoopbackBackend::replace(const QByteArray& method, const QByteArray& path, LoopbackReply reply)
{
    // This also removes the last reply, which would otherwise stay and answer first.
    scripts_.erase({method, path});
    on(method, path, std::move(reply));
}

LoopbackReply LoopbackBackend::takeReply(const QByteArray& method, const QByteArray& path)
{
    const auto found = scripts_.find({method, path});
    if (found == scripts_.end() || found->second.empty())
        return LoopbackReply::json(404, R"({"status":404,"message":"loopback: nothing scripted for )" + method + ' ' +
                                            path + "\"}");
    std::vector<LoopbackReply>& queue = found->second;
    LoopbackReply reply = queue.front();
    // The last reply stays in the queue: with A and B scripted, three requests get A, B, B.
    if (queue.size() > 1)
        queue.erase(queue.begin());
    return reply;
}

void LoopbackBackend::writeReply(QPointer<QTcpSocket> socket, std::shared_ptr<const LoopbackReply> reply)
{
    if (!socket)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply->status) + ' ' + reasonPhrase(reply->status) + "\r\n";
    if (!findHeader(reply->headers, "Content-Type"))
        head += "Content-Type: application/json; charset=utf-8\r\n";
    for (const auto& [name, value] : reply->headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n";
    if (reply->stream.empty() && !reply->endless) {
        head += "Content-Length: " + QByteArray::number(reply->body.size()) + "\r\n\r\n";
        socket->write(head + reply->body);
        socket->flush();
        // Set before disconnecting, because `disconnected` may be emitted within that call and
        // would then be logged as the client's close.
        socket->setProperty(servedProperty, true);
        socket->disconnectFromHost();
        return;
    }
    if (reply->cutOff) {
        // Qt takes a chunked body that closes early as complete; a length that the body
        // never reaches is a cut-off that the client sees.
        qsizetype total = 1;
        // Chunks of 3 and 5 bytes are announced as 9, so the client is still waiting for one byte
        // when the connection closes.
        for (const LoopbackChunk& chunk : reply->stream)
            total += chunk.bytes.size();
        head += "Content-Length: " + QByteArray::number(total) + "\r\n\r\n";
    } else {
        head += "Transfer-Encoding: chunked\r\n\r\n";
    }
    // The head goes out at once, even when the first chunk has a delay.
    socket->write(head);
    writeChunk(socket, reply, 0);
}

void LoopbackBackend::writeChunk(QPointer<QTcpSocket> socket, std::shared_ptr<const LoopbackReply> reply,
                                 std::size_t index)
{
    if (!socket)
        return;
    // index stays at the end of the stream, so each timer tick returns to this branch.
    // servedProperty is not set here: an endless reply ends only when the connection does.
    if (index >= reply->stream.size() && reply->endless) {
        static const QByteArray filler(4096, 'x');
        const QByteArray& bytes = reply->stream.empty() ? filler : reply->stream.back().bytes;
        // Written only while the client keeps up, so the server's own buffer stays small.
        if (socket->bytesToWrite() < (256 << 10)) {
            QByteArray burst;
            // Each chunk is its size in hexadecimal, then the bytes; the 4096-byte filler is
            // announced as "1000". 64 of them make a burst of about 256 KB.
            for (int i = 0; i < 64; ++i)
                burst += QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
            socket->write(burst);
        }
        QTimer::singleShot(1, socket, [socket, reply, index] { writeChunk(socket, reply, index); });
        return;
    }
    // The zero-length chunk ends a chunked body. A cut-off reply goes out under a Content-Length,
    // where those bytes would count as body.
    if (index == reply->stream.size()) {
        if (!reply->cutOff)
            socket->write("0\r\n\r\n");
        socket->setProperty(servedProperty, true);
        socket->disconnectFromHost();
        return;
    }
    QTimer::singleShot(reply->stream[index].after, socket, [socket, reply, index] {
        if (!socket)
            return;
        const QByteArray& bytes = reply->stream[index].bytes;
        // An empty chunk is skipped in chunked coding, since a size of 0 would end the body early;
        // its delay still passes.
        if (reply->cutOff)
            socket->write(bytes);
        else if (!bytes.isEmpty())
            socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        writeChunk(socket, reply, index + 1);
    });
}

}  // namespace kavarin::testing
