#include "backend/backend_client.h"

#include "common/api_exceptions.h"
#include "settings/app_config.h"

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <coroutine>

namespace kavarin {

namespace detail {

// One HTTP exchange: its own access manager (nothing shared between requests, no cookie
// jar, no cache), the reply and the two time-outs. A reader waits with nextProgress()
// until there is something new to look at: the reply's head, body data, or its end.
class Exchange : public QObject {
public:
    enum class Stop { none, connectTimeout, replyTimeout, idleTimeout, deadline, tooLarge, closed, aborted };

    Exchange(const BackendRequest& request, const QUrl& url, std::optional<QString> token, BackendTimeouts timeouts)
        : sentToken_(std::move(token)), timeouts_(timeouts)
    {
        QNetworkRequest req(url);
        const bool anyOrigin = request.anyOriginRedirects && !request.withToken;
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         anyOrigin ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::SameOriginRedirectPolicy);
        req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        for (const auto& [name, value] : request.headers)
            req.setRawHeader(name, value);
        if (request.body)
            req.setHeader(QNetworkRequest::ContentTypeHeader,
                          request.contentType.isEmpty() ? QByteArray("application/json") : request.contentType);
        if (sentToken_)
            req.setRawHeader("X-Auth-Token", sentToken_->toUtf8());

        const bool sendsBody = request.body || request.method == "POST" || request.method == "PUT";
        reply_ = sendsBody ? manager_.sendCustomRequest(req, request.method, request.body.value_or(QByteArray()))
                           : manager_.sendCustomRequest(req, request.method);

        connectTimer_.setSingleShot(true);
        replyTimer_.setSingleShot(true);
        stallTimer_.setSingleShot(true);
        connect(&connectTimer_, &QTimer::timeout, this, [this] { stopWith(Stop::connectTimeout); });
        connect(&replyTimer_, &QTimer::timeout, this, [this] { stopWith(Stop::replyTimeout); });
        connect(&stallTimer_, &QTimer::timeout, this, [this] {
            // A reader busy with what it has may have kept the news of later bytes waiting in
            // the event queue: only a stall that outlasts them counts.
            QMetaObject::invokeMethod(
                this,
                [this, seen = progress_] {
                    if (progress_ == seen)
                        stopWith(Stop::idleTimeout);
                },
                Qt::QueuedConnection);
        });
        // From the start, redirects included: nothing the peer sends moves it.
        wholeTimer_.setSingleShot(true);
        connect(&wholeTimer_, &QTimer::timeout, this, [this] { stopWith(Stop::deadline); });
        if (timeouts_.whole.count() > 0)
            wholeTimer_.start(timeouts_.whole);
        waitTimer_.setSingleShot(true);
        connect(&waitTimer_, &QTimer::timeout, this, [this] { wake(true); });

        // The connection stands once anything has gone out or come back.
        connect(reply_, &QNetworkReply::encrypted, this, &Exchange::connected);
        connect(reply_, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent <= 0)
                return;
            ++progress_;
            connected();
            if (!requestSent_)
                stallTimer_.start(timeouts_.idle);
        });
        connect(reply_, &QNetworkReply::requestSent, this, [this] {
            connected();
            requestSent_ = true;
            // The news of the request sent may come after the head (and body) it brought:
            // the body's own stall limit then runs on.
            if (headIn_)
                return;
            stallTimer_.stop();
            if (reply_->isRunning())
                replyTimer_.start(timeouts_.replyBegin);
        });
        connect(reply_, &QNetworkReply::redirected, this, [this] {
            // A new request, perhaps on a new connection: its time-outs start again.
            headIn_ = false;
            requestSent_ = false;
            replyTimer_.stop();
            stallTimer_.stop();
            armConnectTimer();
        });
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
            connected();
            if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                headIn_ = true;
                replyTimer_.stop();
                bodyMoved();
            }
            wake(false);
        });
        connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            // A declared length past the bound ends the exchange before the body is read.
            if (received > timeouts_.maxBody || total > timeouts_.maxBody)
                stopWith(Stop::tooLarge);
        });
        connect(reply_, &QNetworkReply::readyRead, this, [this] {
            connected();
            bodyMoved();
            wake(false);
        });
        connect(reply_, &QNetworkReply::finished, this, [this] {
            connectTimer_.stop();
            replyTimer_.stop();
            stallTimer_.stop();
            wholeTimer_.stop();
            wake(false);
        });
        armConnectTimer();
    }

    ~Exchange() override
    {
        if (reply_ && reply_->isRunning()) {
            disconnect(reply_, nullptr, this, nullptr);
            reply_->abort();
        }
    }

    QNetworkReply* reply() const { return reply_; }
    bool headIn() const { return headIn_; }
    bool isFinished() const { return !reply_ || reply_->isFinished(); }
    Stop stop() const { return stop_; }
    // Closed or aborted by its owner: what it read so far is all there is, no failure.
    bool endedByCaller() const { return stop_ == Stop::closed || stop_ == Stop::aborted; }
    const std::optional<QString>& sentToken() const { return sentToken_; }
    const BackendTimeouts& timeouts() const { return timeouts_; }

    void stopWith(Stop why)
    {
        if (stop_ == Stop::none)
            stop_ = why;
        if (reply_ && reply_->isRunning()) {
            // Aborting drops what the reply holds: the whole lines already in, within the
            // bound of the body, are kept for the reader to take before it learns of the end.
            if (why == Stop::tooLarge || why == Stop::idleTimeout || why == Stop::deadline)
                keepWholeLines();
            reply_->abort();
        }
    }

    // The next line kept when the exchange was stopped, with its line end; none when no
    // (more) line was kept.
    std::optional<QByteArray> takeKeptLine()
    {
        const qsizetype end = kept_.indexOf('\n', keptAt_);
        if (end < 0)
            return std::nullopt;
        QByteArray line = kept_.mid(keptAt_, end + 1 - keptAt_);
        keptAt_ = end + 1;
        return line;
    }

    // Awaits the next news of the reply; gives false when `timeout` (negative: none) passed
    // first. One reader at a time.
    auto nextProgress(milliseconds timeout)
    {
        struct Awaiter {
            Exchange* exchange;
            milliseconds timeout;
            bool await_ready() const noexcept { return exchange->isFinished(); }
            void await_suspend(std::coroutine_handle<> waiter)
            {
                exchange->waiter_ = waiter;
                exchange->timedOut_ = false;
                if (timeout.count() >= 0)
                    exchange->waitTimer_.start(timeout);
            }
            bool await_resume() const noexcept { return !exchange->timedOut_; }
        };
        return Awaiter{this, timeout};
    }

    // The reader is never resumed once its exchange is being let go.
    void forgetWaiter() { waiter_ = nullptr; }

private:
    // The reader goes on from the event loop, not inside Qt's signal or a caller's close();
    // several news before it runs make one wake-up.
    void wake(bool timedOut)
    {
        if (!waiter_ || wakeQueued_)
            return;
        waitTimer_.stop();
        timedOut_ = timedOut;
        wakeQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                wakeQueued_ = false;
                if (waiter_)
                    std::exchange(waiter_, nullptr).resume();
            },
            Qt::QueuedConnection);
    }

    void armConnectTimer()
    {
        if (timeouts_.connect.count() > 0)
            connectTimer_.start(timeouts_.connect);
    }
    // The request goes out from here: a pause in it counts as a stall.
    void connected()
    {
        if (!connectTimer_.isActive())
            return;
        connectTimer_.stop();
        if (!requestSent_ && reply_->isRunning())
            stallTimer_.start(timeouts_.idle);
    }
    // Moves the whole lines the reply holds into kept_ (no more than maxBody bytes of them:
    // the reader bounds the stream by what it hands out).
    void keepWholeLines()
    {
        const QByteArray within = reply_->peek(std::min(reply_->bytesAvailable(), timeouts_.maxBody));
        const qsizetype end = within.lastIndexOf('\n');
        if (end >= 0)
            kept_ = reply_->read(end + 1);
    }
    void bodyMoved()
    {
        ++progress_;
        if (headIn_ && reply_->isRunning())
            stallTimer_.start(timeouts_.idle);
    }

    QNetworkAccessManager manager_;
    QPointer<QNetworkReply> reply_;
    std::optional<QString> sentToken_;
    BackendTimeouts timeouts_;
    QTimer connectTimer_;
    QTimer replyTimer_;
    QTimer stallTimer_;
    QTimer wholeTimer_;
    QTimer waitTimer_;
    std::coroutine_handle<> waiter_;
    bool timedOut_ = false;
    bool wakeQueued_ = false;
    bool headIn_ = false;
    bool requestSent_ = false;
    quint64 progress_ = 0;  // moves with every sign of bytes going out or coming in
    QByteArray kept_;       // whole lines saved from a reply stopped by its limits
    qsizetype keptAt_ = 0;  // where the next of them begins
    Stop stop_ = Stop::none;
};

void ExchangeDeleter::operator()(Exchange* exchange) const
{
    if (!exchange)
        return;
    exchange->forgetWaiter();
    if (exchange->reply() && exchange->reply()->isRunning())
        exchange->stopWith(Exchange::Stop::closed);
    exchange->deleteLater();
}

}  // namespace detail

namespace {

using detail::Exchange;
using detail::ExchangePtr;

BackendSession& session()
{
    static BackendSession s;
    return s;
}

// Errors of the connection itself (Qt's network-layer and proxy errors), as opposed to
// the content errors that Qt derives from an HTTP status.
bool isConnectionError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && static_cast<int>(error) < 200;
}

std::vector<std::pair<QByteArray, QByteArray>> headersOf(const QNetworkReply& reply)
{
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    for (const auto& pair : reply.rawHeaderPairs())
        headers.emplace_back(pair.first, pair.second);
    return headers;
}

std::optional<QByteArray> findHeader(const std::vector<std::pair<QByteArray, QByteArray>>& headers,
                                     const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

ExchangePtr startExchange(const BackendRequest& request, BackendTimeouts timeouts)
{
    std::optional<QString> token;
    if (request.withToken) {
        token = BackendClient::currentToken();
        if (token && token->isEmpty())
            token.reset();
    }
    ExchangePtr exchange(new Exchange(request, BackendClient::address(request.path, request.origin), std::move(token), timeouts));
    if (request.abort) {
        const QPointer<Exchange> target(exchange.get());
        const auto stop = [target] {
            if (target)
                target->stopWith(Exchange::Stop::aborted);
        };
        if (request.abort->aborted())
            stop();
        else
            request.abort->addHook(stop);
    }
    return exchange;
}

BackendTransportError idleFailure()
{
    return BackendTransportError(BackendTransportError::Kind::idleTimeout, QStringLiteral("数据中断"));
}

BackendTransportError deadlineFailure()
{
    return BackendTransportError(BackendTransportError::Kind::deadline, QStringLiteral("请求超时"));
}

BackendTransportError abortedFailure()
{
    return BackendTransportError(BackendTransportError::Kind::aborted, QStringLiteral("请求已取消"));
}

BackendTransportError tooLargeFailure()
{
    return BackendTransportError(BackendTransportError::Kind::tooLarge, QStringLiteral("服务器回复过大"));
}

// Throws for an exchange that ended without an HTTP reply; otherwise does nothing.
void throwUnlessReply(const Exchange& exchange)
{
    using Kind = BackendTransportError::Kind;
    switch (exchange.stop()) {
    case Exchange::Stop::connectTimeout:
        throw BackendTransportError(Kind::connection, QStringLiteral("连接超时"), true);
    case Exchange::Stop::replyTimeout:
        throw BackendTransportError(Kind::replyTimeout, QStringLiteral("等待服务器响应超时"));
    case Exchange::Stop::idleTimeout:
        throw idleFailure();
    case Exchange::Stop::deadline:
        throw deadlineFailure();
    case Exchange::Stop::tooLarge:
        throw tooLargeFailure();
    case Exchange::Stop::aborted:
        throw abortedFailure();
    case Exchange::Stop::closed:
    case Exchange::Stop::none:
        break;
    }
    QNetworkReply* reply = exchange.reply();
    if (!reply)
        throw BackendTransportError(Kind::connection, QStringLiteral("请求已取消"));
    const QNetworkReply::NetworkError error = reply->error();
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // A redirect to another origin is not followed: the redirect itself is the reply.
    if (hasStatus && error == QNetworkReply::InsecureRedirectError)
        return;
    if (hasStatus && !isConnectionError(error))
        return;
    if (!hasStatus && (error == QNetworkReply::ProtocolFailure || error == QNetworkReply::TooManyRedirectsError))
        throw BackendTransportError(Kind::protocol, reply->errorString());
    const bool neverSent = error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError;
    throw BackendTransportError(Kind::connection,
                                error == QNetworkReply::NoError ? QStringLiteral("没有收到回复") : reply->errorString(),
                                neverSent);
}

// Throws when the exchange's own limits ended a body that had begun.
void throwIfCut(const Exchange& exchange)
{
    if (exchange.stop() == Exchange::Stop::idleTimeout)
        throw idleFailure();
    if (exchange.stop() == Exchange::Stop::tooLarge)
        throw tooLargeFailure();
    if (exchange.stop() == Exchange::Stop::deadline)
        throw deadlineFailure();
}

int statusOf(const QNetworkReply* reply)
{
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray jsonText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::exception_ptr authFailure(const QString& message)
{
    return std::make_exception_ptr(AuthException(message));
}

std::exception_ptr feedbackFailure(const QString& message)
{
    return std::make_exception_ptr(FeedbackException(message));
}

bool hasUploadUrl(const std::optional<QJsonValue>& data)
{
    if (!data || !data->isObject())
        return false;
    const QJsonValue url = data->toObject().value(QStringLiteral("url"));
    return url.isString() && !url.toString().isEmpty();
}

}  // namespace

// --- BackendTimeouts -----------------------------------------------------------------------

namespace {

std::optional<BackendTimeouts::Intervals>& intervalsOverride()
{
    static std::optional<BackendTimeouts::Intervals> intervals;
    return intervals;
}

constexpr qint64 kMiB = 1 << 20;

// The limits of a client kind, its intervals overridden when a test asks.
BackendTimeouts kind(milliseconds connect, milliseconds replyBegin, milliseconds idle, milliseconds whole,
                     qint64 maxBody = 4 * kMiB)
{
    BackendTimeouts limits{.connect = connect, .replyBegin = replyBegin, .idle = idle, .whole = whole, .maxBody = maxBody};
    if (const auto& fixed = intervalsOverride()) {
        limits.connect = fixed->connect;
        limits.replyBegin = fixed->replyBegin;
        limits.idle = fixed->idle;
        limits.whole = fixed->whole.value_or(whole);
    }
    return limits;
}

}  // namespace

using std::chrono::seconds;

// The overall deadlines are generous beside the other limits: they end only a reply that
// keeps trickling. A sign-in is small; an image goes up over a slow line.
BackendTimeouts BackendTimeouts::account() { return kind(seconds{15}, seconds{30}, seconds{30}, seconds{60}); }
BackendTimeouts BackendTimeouts::qrPoll() { return kind(seconds{10}, seconds{10}, seconds{10}, seconds{20}); }
BackendTimeouts BackendTimeouts::gameRecords() { return kind(seconds{15}, seconds{30}, seconds{30}, seconds{90}, 16 * kMiB); }
BackendTimeouts BackendTimeouts::feedback() { return kind(seconds{15}, seconds{30}, seconds{30}, seconds{60}); }
BackendTimeouts BackendTimeouts::imageUpload() { return kind(seconds{20}, seconds{60}, seconds{30}, seconds{180}); }
BackendTimeouts BackendTimeouts::notices() { return kind(seconds{10}, seconds{20}, seconds{20}, seconds{40}); }
BackendTimeouts BackendTimeouts::supportContact() { return kind(seconds{8}, seconds{8}, seconds{8}, seconds{15}); }
BackendTimeouts BackendTimeouts::statistics() { return kind(seconds{5}, seconds{5}, seconds{5}, seconds{10}, kMiB); }
// The coach's answer has its own bound (90 s from the reply's head): this one lies beyond
// the longest wait for the head plus that, and ends any other stream.
BackendTimeouts BackendTimeouts::chat() { return kind(seconds{15}, seconds{120}, seconds{60}, seconds{240}); }
// A synthesis waits at most 60 s for its whole reply.
BackendTimeouts BackendTimeouts::speech() { return kind(seconds{15}, seconds{60}, seconds{30}, seconds{60}, 32 * kMiB); }
BackendTimeouts BackendTimeouts::asrTicket() { return kind(seconds{10}, seconds{15}, seconds{15}, seconds{30}, kMiB); }
BackendTimeouts BackendTimeouts::updateFeed() { return kind(seconds{15}, seconds{15}, seconds{15}, seconds{60}); }
BackendTimeouts BackendTimeouts::webImage() { return kind(seconds{15}, seconds{15}, seconds{15}, seconds{60}, 8 * kMiB); }

void BackendTimeouts::overrideIntervals(std::optional<Intervals> intervals)
{
    intervalsOverride() = intervals;
}

// --- JsonBody, BackendRequest, BackendReply ---------------------------------------------

JsonBody& JsonBody::add(const QString& key, const QJsonValue& value)
{
    members_.emplace_back(key, jsonText(value));
    return *this;
}

JsonBody& JsonBody::add(const QString& key, const std::vector<JsonBody>& objects)
{
    QByteArray list = "[";
    for (const JsonBody& object : objects) {
        if (list.size() > 1)
            list += ',';
        list += object.toJson();
    }
    list += ']';
    members_.emplace_back(key, list);
    return *this;
}

JsonBody& JsonBody::add(const QString& key, const JsonBody& object)
{
    members_.emplace_back(key, object.toJson());
    return *this;
}

QByteArray JsonBody::toJson() const
{
    QByteArray out = "{";
    for (const auto& [key, value] : members_) {
        if (out.size() > 1)
            out += ',';
        out += jsonText(key) + ':' + value;
    }
    out += '}';
    return out;
}

void BackendAbort::abort()
{
    if (aborted_)
        return;
    aborted_ = true;
    for (const std::function<void()>& hook : std::exchange(hooks_, {}))
        hook();
}

void BackendAbort::addHook(std::function<void()> hook)
{
    hooks_.push_back(std::move(hook));
}

BackendRequest BackendRequest::get(QString path)
{
    BackendRequest request;
    request.path = std::move(path);
    return request;
}

BackendRequest BackendRequest::post(QString path, const JsonBody& body)
{
    BackendRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.body = body.toJson();
    return request;
}

BackendRequest BackendRequest::postEmpty(QString path)
{
    BackendRequest request;
    request.method = "POST";
    request.path = std::move(path);
    return request;
}

BackendRequest BackendRequest::remove(QString path)
{
    BackendRequest request;
    request.method = "DELETE";
    request.path = std::move(path);
    return request;
}

BackendRequest BackendRequest::webGet(const QUrl& address)
{
    BackendRequest request = get(address.path(QUrl::FullyEncoded));
    if (request.path.isEmpty())
        request.path = QStringLiteral("/");
    if (address.hasQuery())
        request.path += u'?' + address.query(QUrl::FullyEncoded);
    request.origin = address.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                         .toString(QUrl::FullyEncoded);
    request.withToken = false;
    return request;
}

std::optional<QByteArray> BackendReply::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

BackendTransportError::BackendTransportError(Kind kind, QString detail, bool neverSent)
    : kind_(kind), detail_(std::move(detail)), what_(detail_.toStdString()), neverSent_(neverSent)
{
}

// --- BackendStream -------------------------------------------------------------------------

BackendStream::BackendStream(detail::ExchangePtr exchange) : exchange_(std::move(exchange)) {}

BackendStream::~BackendStream() = default;

int BackendStream::status() const
{
    return statusOf(exchange_->reply());
}

std::optional<QByteArray> BackendStream::header(const QByteArray& name) const
{
    const QNetworkReply* reply = exchange_->reply();
    return reply ? findHeader(headersOf(*reply), name) : std::nullopt;
}

std::optional<QString> BackendStream::sentToken() const
{
    return exchange_->sentToken();
}

QCoro::Task<std::optional<QByteArray>> BackendStream::readLine(milliseconds idle)
{
    // Bytes without a line end do not count as a line: the limit runs from this call.
    const QDeadlineTimer deadline(idle);
    const qint64 maxLine = exchange_->timeouts().maxLine;
    // The stream's bound counts what has been handed out: the reply's own news of its size
    // comes in steps, and a stopped reply may still hold lines that lie within the bound.
    const auto handOut = [this, maxLine](const QByteArray& raw) {
        handedOut_ += raw.size();
        QByteArray line = withoutLineEnd(raw);
        if (line.size() > maxLine || handedOut_ > exchange_->timeouts().maxBody)
            throw tooLargeFailure();
        return line;
    };
    for (;;) {
        // A line already whole comes before any limit that ended the exchange after it.
        if (std::optional<QByteArray> kept = closed_ ? std::nullopt : exchange_->takeKeptLine())
            co_return handOut(*kept);
        throwIfCut(*exchange_);
        QNetworkReply* reply = exchange_->reply();
        if (closed_ || !reply)
            co_return std::nullopt;
        if (reply->canReadLine())
            co_return handOut(reply->readLine());
        if (reply->bytesAvailable() > maxLine)
            throw tooLargeFailure();
        if (reply->isFinished()) {
            if (reply->bytesAvailable() > 0)
                co_return handOut(reply->readAll());
            if (isConnectionError(reply->error()) && !exchange_->endedByCaller())
                throw BackendTransportError(BackendTransportError::Kind::connection, reply->errorString());
            co_return std::nullopt;
        }
        const bool woke = co_await exchange_->nextProgress(milliseconds{deadline.remainingTime()});
        const bool news = exchange_->reply() && (exchange_->reply()->canReadLine() || exchange_->reply()->isFinished());
        if (!woke && !news && !closed_)
            throw idleFailure();
    }
}

QCoro::Task<QByteArray> BackendStream::readAll(std::optional<milliseconds> idle)
{
    QByteArray all;
    for (;;) {
        throwIfCut(*exchange_);
        QNetworkReply* reply = exchange_->reply();
        if (closed_ || !reply)
            co_return all;
        all += reply->readAll();
        // Counted here too: the reply's news of its size comes in steps.
        if (all.size() > exchange_->timeouts().maxBody) {
            exchange_->stopWith(detail::Exchange::Stop::tooLarge);
            throw tooLargeFailure();
        }
        if (reply->isFinished()) {
            if (isConnectionError(reply->error()) && !exchange_->endedByCaller())
                throw BackendTransportError(BackendTransportError::Kind::connection, reply->errorString());
            co_return all;
        }
        const bool woke = co_await exchange_->nextProgress(idle.value_or(milliseconds{-1}));
        if (!woke && !closed_ && exchange_->reply() && exchange_->reply()->bytesAvailable() == 0 &&
            !exchange_->reply()->isFinished())
            throw idleFailure();
    }
}

void BackendStream::close()
{
    closed_ = true;
    exchange_->stopWith(detail::Exchange::Stop::closed);
}

// --- Envelope ------------------------------------------------------------------------------

Envelope Envelope::parse(int httpStatus, const QString& text)
{
    Envelope envelope;
    envelope.httpStatus = httpStatus;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isObject())
        envelope.object = doc.object();
    return envelope;
}

bool Envelope::succeeded() const
{
    if (httpStatus != 200)
        return false;
    const QJsonValue status = object.value(QStringLiteral("status"));
    const QJsonValue code = object.value(QStringLiteral("code"));
    return (status.isDouble() && status.toDouble() == 200) || (code.isString() && code.toString() == QLatin1String("20000"));
}

std::optional<QJsonValue> Envelope::data() const
{
    if (!object.contains(QStringLiteral("data")))
        return std::nullopt;
    return object.value(QStringLiteral("data"));
}

std::optional<QJsonObject> Envelope::dataObject() const
{
    const QJsonValue value = object.value(QStringLiteral("data"));
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

std::optional<QString> Envelope::message(ClientRules::MessageRule rule) const
{
    // A "message" of another type than text is a malformed reply; it counts as none.
    auto textAt = [](const QJsonObject& from) -> std::optional<QString> {
        const QJsonValue value = from.value(QStringLiteral("message"));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    const std::optional<QString> top = textAt(object);
    const auto inData = [&]() -> std::optional<QString> {
        const auto data = dataObject();
        return data ? textAt(*data) : std::nullopt;
    };
    switch (rule) {
    case ClientRules::MessageRule::topLevelFirst:
        return top ? top : inData();
    case ClientRules::MessageRule::dataFirst: {
        const auto fromData = inData();
        if (fromData && !fromData->isEmpty())
            return fromData;
        return top;
    }
    case ClientRules::MessageRule::topLevelOnly:
        return top;
    }
    return std::nullopt;
}

QString Envelope::failureMessage(ClientRules::MessageRule rule, const QString& fallback) const
{
    const std::optional<QString> text = message(rule);
    if (text && !text->isEmpty())
        return *text;
    return fallback.arg(httpStatus);
}

// --- ClientRules ---------------------------------------------------------------------------

const ClientRules& ClientRules::account()
{
    static const ClientRules rules{
        .timeouts = BackendTimeouts::account,
        .on401 = On401::signOutThenJudge,
        .messageRule = MessageRule::topLevelFirst,
        .fallbackMessage = QStringLiteral("请求失败（%1）"),
        .networkErrorPrefix = QStringLiteral("网络错误，请检查网络后重试："),
        .failure = authFailure,
    };
    return rules;
}

const ClientRules& ClientRules::qrPoll()
{
    static const ClientRules rules = [] {
        ClientRules poll = account();
        poll.timeouts = BackendTimeouts::qrPoll;
        return poll;
    }();
    return rules;
}

const ClientRules& ClientRules::gameRecords()
{
    static const ClientRules rules{
        .timeouts = BackendTimeouts::gameRecords,
        .on401 = On401::signOutThenRequireSignIn,
        .messageRule = MessageRule::dataFirst,
        .fallbackMessage = QStringLiteral("请求失败（%1）"),
        .networkErrorPrefix = QStringLiteral("网络错误，请检查网络后重试："),
        .failure = authFailure,
    };
    return rules;
}

const ClientRules& ClientRules::feedback()
{
    static const ClientRules rules{
        .timeouts = BackendTimeouts::feedback,
        .on401 = On401::judge,
        .messageRule = MessageRule::topLevelOnly,
        .fallbackMessage = QStringLiteral("提交失败（%1）"),
        .networkErrorPrefix = QStringLiteral("网络错误，请检查网络后重试："),
        .failure = feedbackFailure,
    };
    return rules;
}

const ClientRules& ClientRules::imageUpload()
{
    static const ClientRules rules{
        .timeouts = BackendTimeouts::imageUpload,
        .on401 = On401::judge,
        .messageRule = MessageRule::topLevelOnly,
        .fallbackMessage = QStringLiteral("图片上传失败（%1）"),
        .networkErrorPrefix = QStringLiteral("网络错误，图片上传失败："),
        .failure = feedbackFailure,
        .acceptsData = hasUploadUrl,
    };
    return rules;
}

// --- BackendClient -------------------------------------------------------------------------

QUrl BackendClient::address(const QString& path, const QString& origin)
{
    return QUrl((origin.isEmpty() ? AppConfig::backendUrl() : origin) + path);
}

void BackendClient::setSession(BackendSession newSession)
{
    session() = std::move(newSession);
}

std::optional<QString> BackendClient::currentToken()
{
    return session().token ? session().token() : std::nullopt;
}

QCoro::Task<void> BackendClient::signOutIfCurrent(std::optional<QString> sentToken)
{
    if (!sentToken || currentToken() != sentToken || !session().signOut)
        co_return;
    // A copy: the session may be replaced while the sign-out runs.
    const auto signOut = session().signOut;
    co_await signOut();
}

QCoro::Task<BackendReply> BackendClient::send(BackendRequest request, BackendTimeouts timeouts)
{
    ExchangePtr exchange = startExchange(request, timeouts);
    if (!exchange->isFinished())
        co_await exchange->reply();
    throwUnlessReply(*exchange);
    QNetworkReply* reply = exchange->reply();
    BackendReply out;
    out.status = statusOf(reply);
    out.headers = headersOf(*reply);
    out.body = reply->readAll();
    out.sentToken = exchange->sentToken();
    co_return out;
}

QCoro::Task<std::unique_ptr<BackendStream>> BackendClient::openStream(BackendRequest request, BackendTimeouts timeouts)
{
    ExchangePtr exchange = startExchange(request, timeouts);
    while (!exchange->headIn() && !exchange->isFinished())
        co_await exchange->nextProgress(milliseconds{-1});
    // Once the head is in, the stream is the reply: its reader finds a body cut off.
    if (!exchange->headIn())
        throwUnlessReply(*exchange);
    co_return std::make_unique<BackendStream>(std::move(exchange));
}

QCoro::Task<std::optional<QJsonValue>> BackendClient::call(ClientRules rules, BackendRequest request)
{
    BackendReply reply = co_await sendFor(rules, std::move(request));
    co_return co_await judge(std::move(rules), std::move(reply));
}

QCoro::Task<BackendReply> BackendClient::sendFor(ClientRules rules, BackendRequest request)
{
    std::exception_ptr failure;
    try {
        co_return co_await send(std::move(request), rules.timeouts ? rules.timeouts() : BackendTimeouts());
    } catch (const BackendTransportError& e) {
        if (e.kind() == BackendTransportError::Kind::protocol)
            throw BackendReplyException(QStringLiteral("服务器回复无法识别：") + e.detail());
        if (e.kind() == BackendTransportError::Kind::tooLarge)
            throw BackendReplyException(e.detail());
        failure = rules.failure(rules.networkErrorPrefix + e.detail());
    }
    std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QJsonValue>> BackendClient::judge(ClientRules rules, BackendReply reply)
{
    const QString text = decodeUtf8(reply.body);
    if (reply.status == 401) {
        using On401 = ClientRules::On401;
        if (rules.on401 == On401::signOutThenJudge || rules.on401 == On401::signOutThenRequireSignIn)
            co_await signOutIfCurrent(reply.sentToken);
        if (rules.on401 == On401::signOutThenRequireSignIn || rules.on401 == On401::requireSignIn)
            throw AuthRequiredException();
    }
    const Envelope envelope = Envelope::parse(reply.status, text);
    if (envelope.succeeded() && (!rules.acceptsData || rules.acceptsData(envelope.data())))
        co_return envelope.data();
    std::rethrow_exception(rules.failure(envelope.failureMessage(rules.messageRule, rules.fallbackMessage)));
}

QString BackendClient::decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw BackendReplyException(QStringLiteral("服务器回复不是有效的 UTF-8 文本"));
    return text;
}

QString BackendClient::percentEncoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace kavarin
