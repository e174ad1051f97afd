#pragma once
// Answers of host channel calls that count themselves, for the host's tests on Linux and
// under wine (plain C++: tests/windows has neither Qt nor GoogleTest).

#include "channel_types.h"

#include <memory>
#include <optional>
#include <variant>

namespace kavarin::testing {

// Everything a call was answered with; `count` above 1 breaks the answer-once rule.
struct Answer {
    int count = 0;
    bool notImplemented = false;
    std::optional<host::ReplyValue> value;

    bool none() const { return count == 1 && value && std::holds_alternative<std::monostate>(*value); }
    bool number(double expected) const
    {
        return count == 1 && value && std::holds_alternative<double>(*value) && std::get<double>(*value) == expected;
    }
};

class CountingReply : public host::Reply {
public:
    explicit CountingReply(Answer& answer) : answer_(answer) {}
    void success(host::ReplyValue value) override
    {
        ++answer_.count;
        answer_.value = std::move(value);
    }
    void notImplemented() override
    {
        ++answer_.count;
        answer_.notImplemented = true;
    }

private:
    Answer& answer_;
};

inline std::unique_ptr<host::Reply> replyTo(Answer& answer)
{
    return std::make_unique<CountingReply>(answer);
}

}  // namespace kavarin::testing
