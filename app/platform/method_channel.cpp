#include "platform/method_channel.h"

#include <utility>

namespace kavarin::platform {

namespace {

MethodMessenger* g_messenger = nullptr;

// Awaits the answer of one call; does not suspend when it was answered already.
struct CallAwaiter {
    std::shared_ptr<detail::PendingCall> call;
    bool await_ready() const noexcept { return call->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { call->waiter = handle; }
    MethodResult await_resume() const { return *call->result; }
};

}  // namespace

MethodChannelException::MethodChannelException(MethodResult::Kind kind, QString text)
    : kind_(kind), text_(std::move(text)), what_(text_.toStdString())
{
}

void detail::PendingCall::complete(MethodResult r)
{
    if (result)
        return;
    result = std::move(r);
    // The waiter resumes right here, on the answering stack: teardown answers (the host
    // closing its window) must reach the app while its objects still exist.
    if (auto handle = std::exchange(waiter, {}))
        handle.resume();
}

MethodReply& MethodReply::operator=(MethodReply&& other) noexcept
{
    if (this != &other) {
        if (pending())
            answer({MethodResult::Kind::notImplemented});
        call_ = std::move(other.call_);
    }
    return *this;
}

MethodReply::~MethodReply()
{
    if (pending())
        answer({MethodResult::Kind::notImplemented});
}

void MethodReply::success(QVariant value)
{
    answer({MethodResult::Kind::value, std::move(value)});
}

void MethodReply::success()
{
    answer({MethodResult::Kind::none});
}

void MethodReply::error(QString code, QString message)
{
    answer({MethodResult::Kind::error, {}, std::move(code), std::move(message)});
}

void MethodReply::notImplemented()
{
    answer({MethodResult::Kind::notImplemented});
}

void MethodReply::answer(MethodResult result)
{
    if (!pending())
        return;
    // Keep the call alive while the waiter runs: it may drop this reply's owner.
    const auto call = call_;
    call->complete(std::move(result));
}

void MethodMessenger::setHandler(const QString& channel, MethodHandler handler)
{
    handlers_.insert(channel, std::move(handler));
}

void MethodMessenger::removeHandler(const QString& channel)
{
    handlers_.remove(channel);
}

void MethodMessenger::send(const QString& channel, const MethodCall& call, MethodReply reply)
{
    const auto it = handlers_.constFind(channel);
    if (it == handlers_.constEnd()) {
        reply.notImplemented();
        return;
    }
    // A copy: the handler may replace itself while it runs.
    const MethodHandler handler = it.value();
    handler(call, std::move(reply));
}

MethodChannel::MethodChannel(QString name, MethodMessenger* messenger) : name_(std::move(name)), messenger_(messenger) {}

QCoro::Task<MethodResult> MethodChannel::call(QString method, QVariantMap arguments)
{
    auto pending = std::make_shared<detail::PendingCall>();
    if (messenger_)
        messenger_->send(name_, MethodCall{method, std::move(arguments)}, MethodReply(pending));
    else
        pending->complete({MethodResult::Kind::notImplemented});
    // A named awaiter: GCC 12 destroys a temporary awaiter of a co_await twice.
    CallAwaiter awaiter{pending};
    MethodResult result = co_await awaiter;
    co_return result;
}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariantMap arguments)
{
    const QString channel = name_;
    const MethodResult result = co_await call(method, std::move(arguments));
    switch (result.kind) {
    case MethodResult::Kind::value: co_return result.value;
    case MethodResult::Kind::none: co_return QVariant();
    case MethodResult::Kind::error:
        throw MethodChannelException(result.kind, QStringLiteral("PlatformException(%1, %2)")
                                                      .arg(result.errorCode, result.errorMessage));
    case MethodResult::Kind::notImplemented: break;
    }
    throw MethodChannelException(MethodResult::Kind::notImplemented,
                                 QStringLiteral("MissingPluginException(No implementation found for method %1 on channel %2)")
                                     .arg(method, channel));
}

MethodMessenger* appMessenger()
{
    return g_messenger;
}

void setAppMessenger(MethodMessenger* messenger)
{
    g_messenger = messenger;
}

}  // namespace kavarin::platform
