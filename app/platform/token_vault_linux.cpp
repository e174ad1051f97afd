// The desktop keyring through qtkeychain (the Secret Service or KWallet of the session).

#include "platform/platform_paths.h"
#include "platform/token_vault.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <stdexcept>

namespace kavarin::platform {

namespace {

using namespace std::chrono_literals;

// A session without a keyring daemon may never answer; the token then goes to the file.
constexpr auto kKeyringTimeout = 5s;

const QString& serviceName()
{
    static const QString name = QStringLiteral("Kavarin");
    return name;
}

[[noreturn]] void fail(const QString& what, const QString& detail)
{
    throw std::runtime_error((what + QStringLiteral("：") + detail).toStdString());
}

// Starts the job and waits for it. A job that does not finish in time is left to finish
// (and delete itself) on its own: destroying a running job is not safe.
QCoro::Task<bool> runJob(QKeychain::Job* job)
{
    job->setAutoDelete(false);
    auto finished = qCoro(job, &QKeychain::Job::finished, kKeyringTimeout);
    job->start();
    if (!(co_await std::move(finished))) {
        job->setAutoDelete(true);
        co_return false;
    }
    co_return true;
}

class QtKeychainKeyring : public Keyring {
public:
    QCoro::Task<void> write(QString key, QString secret) override
    {
        auto* job = new QKeychain::WritePasswordJob(serviceName());
        job->setKey(key);
        job->setTextData(secret);
        if (!co_await runJob(job))
            fail(QStringLiteral("写入钥匙串"), QStringLiteral("没有回应"));
        const std::unique_ptr<QKeychain::Job> done(job);
        if (done->error() != QKeychain::NoError)
            fail(QStringLiteral("写入钥匙串"), done->errorString());
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        auto* job = new QKeychain::ReadPasswordJob(serviceName());
        job->setKey(key);
        if (!co_await runJob(job))
            fail(QStringLiteral("读取钥匙串"), QStringLiteral("没有回应"));
        const std::unique_ptr<QKeychain::ReadPasswordJob> done(job);
        if (done->error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (done->error() != QKeychain::NoError)
            fail(QStringLiteral("读取钥匙串"), done->errorString());
        co_return done->textData();
    }

    QCoro::Task<void> remove(QString key) override
    {
        auto* job = new QKeychain::DeletePasswordJob(serviceName());
        job->setKey(key);
        if (!co_await runJob(job))
            fail(QStringLiteral("清除钥匙串"), QStringLiteral("没有回应"));
        const std::unique_ptr<QKeychain::Job> done(job);
        if (done->error() != QKeychain::NoError && done->error() != QKeychain::EntryNotFound)
            fail(QStringLiteral("清除钥匙串"), done->errorString());
    }
};

}  // namespace

std::unique_ptr<TokenVault> systemTokenVault()
{
    // One entry per data folder, so that two profiles of one user keep two logins.
    std::unique_ptr<Keyring> keyring;
    if (systemKeyringEnabled())
        keyring = std::make_unique<QtKeychainKeyring>();
    return std::make_unique<KeyringTokenVault>(std::move(keyring),
                                               QStringLiteral("login-token:") + userProfileDir());
}

}  // namespace kavarin::platform
