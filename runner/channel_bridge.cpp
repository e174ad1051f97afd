/*
 * A call on a bound channel has its QVariant arguments copied into plain variants and goes to the
 * handler with a reply object, which later turns the handler's answer back into a QVariant.
 */
#include "channel_bridge.h"

namespace kavarin::host {

namespace {

class BridgedReply : public Reply {
public:
    explicit BridgedReply(platform::MethodReply reply) : reply_(std::move(reply)) {}

    void success(ReplyValue value) override
    {
        if (const auto* number = std::get_if<double>(&value))
            reply_.success(QVariant(*number));
        else if (const auto* text = std::get_if<std::string>(&value))
            reply_.success(QVariant(QString::fromStdString(*text)));
        else
            reply_.success();
    }
    void notImplemented() override { reply_.notImplemented(); }

private:
    platform::MethodReply reply_;
};

ArgValue toArgValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int: return static_cast<std::int32_t>(value.toInt());
    case QMetaType::LongLong: return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble();
    case QMetaType::QString: return value.toString().toStdString();
    // Null, lists, unsigned integers and other types keep their key but hold monostate, so
    // stringArgument and doubleArgument treat them like a missing key.
    default: return std::monostate{};
    }
}

}  // namespace

Args toArgs(const QVariantMap& map)
{
    Args args;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        args.emplace(it.key().toStdString(), toArgValue(it.value()));
    return args;
}

void bindChannel(platform::MethodMessenger& messenger, const QString& channel, ChannelHandler* handler)
{
    messenger.setHandler(channel, [handler](const platform::MethodCall& call, platform::MethodReply reply) {
        // The reply moves into a heap object of its own, so the handler can keep it and answer
        // after this lambda has returned.
        handler->handleCall(call.method.toStdString(), toArgs(call.arguments), std::make_unique<BridgedReply>(std::move(reply)));
    });
}

}  // namespace kavarin::host
