#pragma once
// An account service of the test's own, against a loopback backend in a temporary profile,
// with a token vault whose sealing the test can see, slow down and break.

#include "loopback_backend.h"
#include "support/temp_profile.h"

#include "platform/token_vault.h"
#include "backend/auth_service.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace kavarin::testing {

// Seals a token as "FAKE:" + its base64, so that a test tells sealed from plain files.
struct FakeVaultState {
    int seals = 0;
    int forgets = 0;
    bool sealing = false;          // a seal is waiting for its delay
    milliseconds sealDelay{0};
    bool failUnseal = false;
};

class FakeTokenVault : public platform::TokenVault {
public:
    explicit FakeTokenVault(std::shared_ptr<FakeVaultState> state) : state_(std::move(state)) {}

    static QByteArray sealed(const QString& token) { return "FAKE:" + token.toUtf8().toBase64(); }

    QCoro::Task<QByteArray> seal(QString token) override
    {
        const auto state = state_;
        ++state->seals;
        if (state->sealDelay.count() > 0) {
            state->sealing = true;
            QTimer timer;
            timer.start(state->sealDelay);
            co_await timer;
            state->sealing = false;
        }
        co_return sealed(token);
    }
    QCoro::Task<std::optional<QString>> unseal(QByteArray stored) override
    {
        if (!stored.startsWith("FAKE:"))
            co_return std::nullopt;
        if (state_->failUnseal)
            throw std::runtime_error("封存的数据打不开");
        co_return QString::fromUtf8(QByteArray::fromBase64(stored.mid(5)));
    }
    QCoro::Task<void> forget() override
    {
        ++state_->forgets;
        co_return;
    }

private:
    std::shared_ptr<FakeVaultState> state_;
};

// A profile whose "backend_url" is the loopback backend, and a way to make account services.
class AccountTest : public ::testing::Test {
protected:
    void SetUp() override { profile.useBackend(backend.origin()); }

    std::unique_ptr<AuthService> makeAuth() const
    {
        return std::make_unique<AuthService>(std::make_unique<FakeTokenVault>(vault));
    }

    // Stores a sign-in the way a restart finds it.
    void storeLogin(const QString& token, std::optional<QByteArray> userId) const
    {
        profile.writeData("token", FakeTokenVault::sealed(token));
        if (userId)
            profile.writeData("auth_uid", *userId);
    }

    // Scripts a successful sign-in reply at the path.
    void scriptSignIn(const QByteArray& path, const QByteArray& dataJson)
    {
        backend.on("POST", path, LoopbackReply::ok(dataJson));
    }

    TempProfile profile;
    LoopbackBackend backend;
    std::shared_ptr<FakeVaultState> vault = std::make_shared<FakeVaultState>();
};

}  // namespace kavarin::testing
