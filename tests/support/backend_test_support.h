#pragma once
// A temporary profile whose "backend_url" is a loopback backend, and a session whose token
// and sign-outs the test controls.

#include "loopback_backend.h"
#include "support/temp_profile.h"

#include "backend/backend_client.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace kavarin::testing {

// Every client kind's intervals short while it lives (a hostile backend then fails fast).
class ShortBackendIntervals {
public:
    explicit ShortBackendIntervals(BackendTimeouts::Intervals intervals = {.connect = std::chrono::milliseconds{2000},
                                                                           .replyBegin = std::chrono::milliseconds{300},
                                                                           .idle = std::chrono::milliseconds{300}})
    {
        BackendTimeouts::overrideIntervals(intervals);
    }
    ~ShortBackendIntervals() { BackendTimeouts::overrideIntervals(std::nullopt); }
    ShortBackendIntervals(const ShortBackendIntervals&) = delete;
    ShortBackendIntervals& operator=(const ShortBackendIntervals&) = delete;
};

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        profile.useBackend(backend.origin());
        BackendClient::setSession({
            .token = [this] { return token; },
            .signOut = [this]() -> QCoro::Task<void> {
                ++signOuts;
                token.reset();
                co_return;
            },
        });
    }
    void TearDown() override { BackendClient::setSession({}); }

    TempProfile profile;
    LoopbackBackend backend;
    std::optional<QString> token;
    int signOuts = 0;
};

}  // namespace kavarin::testing
