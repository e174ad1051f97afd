#pragma once
// Named method channels between the app and its host program: the app calls a method
// by name with a map of arguments and awaits one reply (a value, no value, an error or
// "not implemented"); the host registers a handler per channel on the messenger.
// Everything runs on the UI thread.

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavarin::platform {

struct MethodCall {
    QString method;
    QVariantMap arguments;
};

struct MethodResult {
    enum class Kind { value, none, error, notImplemented };
    Kind kind = Kind::none;
    QVariant value;        // for Kind::value
    QString errorCode;     // for Kind::error
    QString errorMessage;  // for Kind::error
};

// A failed channel call: the host answered with an error, did not implement the method,
// or no host handles the channel.
class MethodChannelException : public std::exception {
public:
    MethodChannelException(MethodResult::Kind kind, QString text);
    MethodResult::Kind kind() const { return kind_; }
    // "PlatformException(code, message)" or "MissingPluginException(...)".
    const QString& text() const { return text_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    MethodResult::Kind kind_;
    QString text_;
    std::string what_;
};

namespace detail {
// One call in flight: its result once answered, and the coroutine waiting for it.
struct PendingCall {
    std::optional<MethodResult> result;
    std::coroutine_handle<> waiter;
    void complete(MethodResult r);
};
}  // namespace detail

// The handler's side of one call. Answer it exactly once; later answers are ignored, and
// a reply dropped without an answer answers "not implemented" so that no caller waits
// forever. Move-only; it may be kept and answered later (on the UI thread).
class MethodReply {
public:
    MethodReply() = default;
    explicit MethodReply(std::shared_ptr<detail::PendingCall> call) : call_(std::move(call)) {}
    MethodReply(MethodReply&&) noexcept = default;
    MethodReply& operator=(MethodReply&& other) noexcept;
    MethodReply(const MethodReply&) = delete;
    MethodReply& operator=(const MethodReply&) = delete;
    ~MethodReply();

    void success(QVariant value);
    void success();  // no value
    void error(QString code, QString message = {});
    void notImplemented();
    bool pending() const { return call_ && !call_->result; }

private:
    void answer(MethodResult result);
    std::shared_ptr<detail::PendingCall> call_;
};

using MethodHandler = std::function<void(const MethodCall& call, MethodReply reply)>;

// Where handlers are registered by channel name and calls are delivered to them.
class MethodMessenger {
public:
    void setHandler(const QString& channel, MethodHandler handler);
    void removeHandler(const QString& channel);
    bool hasHandler(const QString& channel) const { return handlers_.contains(channel); }
    // Delivers the call to the channel's handler; a channel without one answers
    // "not implemented" at once.
    void send(const QString& channel, const MethodCall& call, MethodReply reply);

private:
    QHash<QString, MethodHandler> handlers_;
};

// The app's side of one named channel.
class MethodChannel {
public:
    MethodChannel(QString name, MethodMessenger* messenger);

    const QString& name() const { return name_; }

    // The reply, whatever it is.
    QCoro::Task<MethodResult> call(QString method, QVariantMap arguments = {});
    // The value of the reply (a null QVariant for "no value"); throws
    // MethodChannelException for an error or "not implemented".
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments = {});

private:
    QString name_;
    MethodMessenger* messenger_;
};

// The messenger that the host gave the app at start; null before that (and in tests
// that pass their own).
MethodMessenger* appMessenger();
void setAppMessenger(MethodMessenger* messenger);

}  // namespace kavarin::platform
