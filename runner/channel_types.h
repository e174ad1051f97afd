#pragma once
// The host's side of a method channel in plain C++ (no Qt), so that the same handlers'
// logic serves the Linux and the Windows host: a call's arguments, its one reply and
// the handler interface. channel_bridge connects handlers to the app's messenger.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace kavarin::host {

// An argument value as the codec delivers it; anything else arrives as monostate.
using ArgValue = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string>;
using Args = std::map<std::string, ArgValue, std::less<>>;

// A reply value: none, a number or a UTF-8 text.
using ReplyValue = std::variant<std::monostate, double, std::string>;

// Answers one call, once; later answers are ignored by the implementation.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void success(ReplyValue value) = 0;
    virtual void notImplemented() = 0;
};

class ChannelHandler {
public:
    virtual ~ChannelHandler() = default;
    // Runs on the main thread; the reply may be kept and answered later, there too.
    virtual void handleCall(std::string_view method, const Args& args, std::unique_ptr<Reply> reply) = 0;
};

// The text under key, or "" when it is missing or not a text.
std::string stringArgument(const Args& args, std::string_view key);
// The number under key (floating point or integer), or the fallback.
double doubleArgument(const Args& args, std::string_view key, double fallback);

}  // namespace kavarin::host
