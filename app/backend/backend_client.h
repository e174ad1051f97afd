#pragma once
// The one request layer of every backend client (account, game records, notices,
// feedback, support contact, usage statistics, language model, speech).
//
// Two levels:
// - Transport, BackendClient::send / openStream: one HTTP exchange at the configured
//   origin with a client of its own (no shared connections, no cookie jar, no cache),
//   redirects followed only within the same origin (so "X-Auth-Token" never reaches
//   another host), and the limits of BackendTimeouts: nothing waits or reads for ever.
//   Any reply that has an HTTP status is a reply, whatever the status: only an exchange
//   without one fails, with BackendTransportError.
// - The envelope convention, BackendClient::call: a JSON envelope {"status", "code",
//   "message", "data"} judged by a client's ClientRules (success, message precedence,
//   HTTP 401, the network-failure text and the failure type).
//
// The login token comes from a BackendSession that the account service installs; the
// layer puts it into "X-Auth-Token", and on HTTP 401 signs out only when the token that
// the request carried is still the current one (a late 401 of an old login must not
// sign out a newer one).
//
// UI thread only. Every coroutine here takes its arguments by value.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kavarin {

using std::chrono::milliseconds;

// How long an exchange may wait, and how much it may read. Every exchange ends: it may
// wait so long to connect, so long for the reply to begin once the request is out, so
// long without a byte while the request goes out or the body comes in, and no longer than
// `whole` from its start however steadily its bytes come; a body (or a whole stream)
// larger than maxBody and a streamed line longer than maxLine end it too.
struct BackendTimeouts {
    // Until the connection stands and the request is on its way (TLS included).
    milliseconds connect{15000};
    // From the request sent to the reply's status line.
    milliseconds replyBegin{30000};
    // The longest pause while the request body goes out or the reply body comes in.
    milliseconds idle{30000};
    // From the start to the body's end (a stream's too): a reply that trickles in a byte
    // within every idle limit still ends here.
    milliseconds whole{120000};
    // The most bytes of a reply's body; for a stream, of all its lines together.
    qint64 maxBody = 4 << 20;
    // The most bytes of one line of a stream.
    qint64 maxLine = 64 << 10;

    // The limits of each client kind.
    static BackendTimeouts account();  // also QR sign-in
    static BackendTimeouts qrPoll();   // one poll of a QR sign-in: lost soon, asked again
    static BackendTimeouts gameRecords();
    static BackendTimeouts feedback();
    static BackendTimeouts imageUpload();
    static BackendTimeouts notices();
    static BackendTimeouts supportContact();
    static BackendTimeouts statistics();
    static BackendTimeouts chat();
    static BackendTimeouts speech();
    static BackendTimeouts asrTicket();
    static BackendTimeouts updateFeed();
    static BackendTimeouts webImage();  // a picture from the web (an avatar)

    // The intervals of every client kind above, in place of their own (tests and
    // hostile-backend checks make them short); none: each kind's own again. Without
    // `whole`, each kind keeps its own overall deadline.
    struct Intervals {
        milliseconds connect;
        milliseconds replyBegin;
        milliseconds idle;
        std::optional<milliseconds> whole = std::nullopt;
    };
    static void overrideIntervals(std::optional<Intervals> intervals);
};

// A JSON object whose keys go out in the order they were added (the backend's bodies
// are specified in order; QJsonObject would sort them).
class JsonBody {
public:
    // Appends a key; add each key once.
    JsonBody& add(const QString& key, const QJsonValue& value);
    // Appends a key whose value is a list of objects, each with its keys in its own order.
    JsonBody& add(const QString& key, const std::vector<JsonBody>& objects);
    // Appends a key whose value is an object with its keys in its own order.
    JsonBody& add(const QString& key, const JsonBody& object);
    // Appends the key only when the value is given (any type a QJsonValue is made from).
    template <typename T>
    JsonBody& addIf(const QString& key, const std::optional<T>& value)
    {
        return value ? add(key, QJsonValue(*value)) : *this;
    }
    bool isEmpty() const { return members_.empty(); }
    // Compact JSON text, UTF-8: "{}" when empty.
    QByteArray toJson() const;

private:
    // Each key with its value already written as JSON text.
    std::vector<std::pair<QString, QByteArray>> members_;
};

// Lets whoever made a request end it before it is done (the user stopped it or left the
// dialog that waits for it, its conversation was reset): a pending exchange then ends at
// once as if closed (send() throws BackendTransportError with Kind::aborted), a stream's
// pending read gives the end. Give it in BackendRequest::abort. One handle may serve every
// request of one piece of work (a sign-in and the profile read after it): abort() ends
// those under way, and a request started with an aborted handle ends before it goes out.
class BackendAbort {
public:
    void abort();
    bool aborted() const { return aborted_; }
    // Called by the request layer: what abort() does to an exchange now under way.
    void addHook(std::function<void()> hook);

private:
    bool aborted_ = false;
    std::vector<std::function<void()>> hooks_;
};

struct BackendRequest {
    QByteArray method = "GET";
    // Begins "/api/kavarin/" (or "/api/websocket/"); the query included. Values from
    // outside go in through percentEncoded().
    QString path;
    // The origin the path is on; empty: the configured backend (AppConfig::backendUrl()).
    // A request to another origin should not carry the token (withToken false).
    QString origin;
    // Sent as is; none sends no body.
    std::optional<QByteArray> body;
    // With a body: "application/json" unless set.
    QByteArray contentType;
    // More headers, e.g. "Accept".
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // "X-Auth-Token" from the session when it holds a token.
    bool withToken = true;
    // Redirects to another origin are followed too (never from https to http); only for a
    // request without the token (withToken false), a picture on the web.
    bool anyOriginRedirects = false;
    // None: only the limits end the exchange.
    std::shared_ptr<BackendAbort> abort;

    static BackendRequest get(QString path);
    static BackendRequest post(QString path, const JsonBody& body);
    static BackendRequest postEmpty(QString path);  // POST without a body
    static BackendRequest remove(QString path);     // DELETE
    // A GET of an address anywhere on the web (a picture): its own origin, no token.
    static BackendRequest webGet(const QUrl& address);
};

// One HTTP reply: any status, the body read to its end.
struct BackendReply {
    int status = 0;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The token that went out in "X-Auth-Token", none when the request carried none.
    std::optional<QString> sentToken;

    std::optional<QByteArray> header(const QByteArray& name) const;  // case-insensitive
};

// An exchange that produced no HTTP reply. Clients turn it into their own failure.
class BackendTransportError : public std::exception {
public:
    enum class Kind {
        connection,   // refused, unreachable, name lookup, TLS, connect time-out, cut off
        replyTimeout, // the reply did not begin within BackendTimeouts::replyBegin
        idleTimeout,  // the request or the body stalled longer than allowed
        tooLarge,     // the body or a line of a stream went past its bound
        protocol,     // the peer's HTTP could not be read, or redirected without end
        deadline,     // the whole exchange took longer than BackendTimeouts::whole
        aborted,      // its BackendAbort ended it
    };
    BackendTransportError(Kind kind, QString detail, bool neverSent = false);
    Kind kind() const { return kind_; }
    // The request never reached the server (refused, no such host, no connection made in
    // time): the server cannot have acted on it.
    bool neverSent() const { return neverSent_; }
    // The underlying error's text, e.g. "Connection refused".
    const QString& detail() const { return detail_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    Kind kind_;
    QString detail_;
    std::string what_;
    bool neverSent_ = false;
};

namespace detail {
class Exchange;
// Deletes later: an exchange may be inside one of its own signals when its owner lets go.
struct ExchangeDeleter {
    void operator()(Exchange* exchange) const;
};
using ExchangePtr = std::unique_ptr<Exchange, ExchangeDeleter>;
}  // namespace detail

// A reply read as it arrives (the chat stream). Returned once the status line and
// headers are in; destroying it (or close()) drops the connection. One reader at a time;
// close() it rather than destroy it while a read is pending (a pending read then ends,
// where destroying would leave it waiting for ever).
class BackendStream {
public:
    explicit BackendStream(detail::ExchangePtr exchange);
    ~BackendStream();
    BackendStream(const BackendStream&) = delete;
    BackendStream& operator=(const BackendStream&) = delete;

    int status() const;
    std::optional<QByteArray> header(const QByteArray& name) const;
    std::optional<QString> sentToken() const;

    // The next line without its "\n" or "\r\n"; the last line may lack a line end; none at
    // the end of the body. Lines already in come at once, also those whole before a limit
    // ended the stream (within maxBody): the failure follows them. Throws BackendTransportError:
    // idleTimeout when no whole line has come within `idle` of the call (or the body
    // stalled for the exchange's idle limit), tooLarge for a line past maxLine or a stream
    // past maxBody, connection when the body is cut off.
    QCoro::Task<std::optional<QByteArray>> readLine(milliseconds idle);
    // The rest of the body (for a reply that is not a stream, e.g. an error page), bounded
    // and timed like readLine; `idle` as there, none: the exchange's idle limit alone.
    QCoro::Task<QByteArray> readAll(std::optional<milliseconds> idle = std::nullopt);
    // Drops the connection; reading afterwards gives the end.
    void close();

private:
    detail::ExchangePtr exchange_;
    bool closed_ = false;
    qint64 handedOut_ = 0;  // bytes of the lines given so far, line ends included
};

// The login token and the sign-out, given by the account service.
struct BackendSession {
    // The current token, none when signed out.
    std::function<std::optional<QString>()> token;
    // Signs the user out (the account service's logout).
    std::function<QCoro::Task<void>()> signOut;
};

// What a client of the envelope convention does with a reply.
struct ClientRules {
    enum class On401 {
        judge,                     // like any other status (feedback)
        signOutThenJudge,          // sign out, then the envelope's message (account)
        signOutThenRequireSignIn,  // sign out, then AuthRequiredException (game records)
        requireSignIn,             // AuthRequiredException, no sign-out (language model, speech)
    };
    enum class MessageRule {
        topLevelFirst,  // "message" when it is a text (even ""), else "data"."message" (account)
        dataFirst,      // "data"."message" when a non-empty text, else "message" (game records)
        topLevelOnly,   // "message" only (feedback, image upload)
    };

    // The limits of the client's kind, read at each request.
    BackendTimeouts (*timeouts)() = nullptr;
    On401 on401 = On401::judge;
    MessageRule messageRule = MessageRule::topLevelFirst;
    // The message when the envelope gives none or an empty one; "%1" is the HTTP status.
    QString fallbackMessage;
    // Put before the transport error's text for a failed connection.
    QString networkErrorPrefix;
    // Makes the client's failure from a message.
    std::exception_ptr (*failure)(const QString& message) = nullptr;
    // A further condition on the payload of a successful envelope; null: none.
    bool (*acceptsData)(const std::optional<QJsonValue>& data) = nullptr;

    // The rules of the clients that use the convention.
    static const ClientRules& account();      // AuthException, 401 signs out
    static const ClientRules& qrPoll();       // account(), with the short limits of a poll
    static const ClientRules& gameRecords();  // AuthException, 401 signs out + sign-in required
    static const ClientRules& feedback();     // FeedbackException, "提交失败（N）"
    static const ClientRules& imageUpload();  // FeedbackException, needs "data"."url"
};

// A reply read as the envelope: a body that is not a JSON object counts as no keys.
struct Envelope {
    int httpStatus = 0;
    QJsonObject object;

    static Envelope parse(int httpStatus, const QString& text);
    // HTTP 200 and ("status" the number 200 or "code" the text "20000").
    bool succeeded() const;
    // "data", none when absent.
    std::optional<QJsonValue> data() const;
    // "data" when it is an object, none otherwise.
    std::optional<QJsonObject> dataObject() const;
    // The message under the rule, none when there is none.
    std::optional<QString> message(ClientRules::MessageRule rule) const;
    // message() when not empty, else fallback with the status ("%1").
    QString failureMessage(ClientRules::MessageRule rule, const QString& fallback) const;
};

class BackendClient {
public:
    // AppConfig::backendUrl() (or the given origin) followed by the path, parsed as an address.
    static QUrl address(const QString& path, const QString& origin = QString());

    // Installs (or, with {}, removes) the login token and sign-out of the account service.
    static void setSession(BackendSession session);
    static std::optional<QString> currentToken();
    // Signs out when sentToken is a token and still the current one; otherwise nothing.
    static QCoro::Task<void> signOutIfCurrent(std::optional<QString> sentToken);

    // One exchange, the body read whole. Throws BackendTransportError.
    static QCoro::Task<BackendReply> send(BackendRequest request, BackendTimeouts timeouts);
    // One exchange read as a stream; returns once the reply has begun. Throws
    // BackendTransportError.
    static QCoro::Task<std::unique_ptr<BackendStream>> openStream(BackendRequest request, BackendTimeouts timeouts);

    // One request of the envelope convention: the payload ("data", none when absent) of a
    // successful reply. Throws the rules' failure (with the envelope's message, the
    // fallback, or the network prefix + the error), AuthRequiredException as the rules
    // say, or BackendReplyException for a reply that cannot be read (not UTF-8, broken
    // HTTP), which no rule changes.
    static QCoro::Task<std::optional<QJsonValue>> call(ClientRules rules, BackendRequest request);
    // The two halves of call(), for a client that must tell a failed exchange from a
    // judged reply: the exchange (a failed connection throws the rules' failure with the
    // network prefix, broken HTTP BackendReplyException), then the judgement of its reply.
    static QCoro::Task<BackendReply> sendFor(ClientRules rules, BackendRequest request);
    static QCoro::Task<std::optional<QJsonValue>> judge(ClientRules rules, BackendReply reply);

    // Strict UTF-8: throws BackendReplyException for bytes that are not UTF-8.
    static QString decodeUtf8(const QByteArray& bytes);
    // Percent-encodes a value from outside for one path segment or one query value:
    // everything but letters, digits and "-._~" ("a b&c" gives "a%20b%26c").
    static QString percentEncoded(const QString& value);
};

}  // namespace kavarin
