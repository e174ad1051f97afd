#pragma once
// What the Windows tests share: answers that count themselves, a message pump that waits
// for a condition, and paths into the source tree.

#include "channel_types.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavarin::wintest {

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

// Runs the thread's messages until `done` holds; false when it still does not after the
// safety limit.
bool pumpUntil(const std::function<bool()>& done, DWORD limitMs = 10000);

// A file of the source tree as a Windows path (wine shows the Linux root as Z:).
std::string sourcePath(const std::string& relative);

}  // namespace kavarin::wintest
