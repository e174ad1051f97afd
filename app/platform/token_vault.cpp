/*
 * Keeps the login token in the keyring and leaves a marker for the file, or gives the token's own
 * UTF-8 bytes when the keyring is null or its write throws. unseal() goes by the marker: bytes
 * without it yield none before the keyring is touched, while a marker whose secret cannot be
 * fetched throws. The keyring switch is one static flag shared by the whole program.
 */
#include "platform/token_vault.h"

#include <QDebug>

#include <stdexcept>

namespace kavarin::platform {

namespace {

bool& keyringEnabled()
{
    static bool enabled = true;
    return enabled;
}

void logPlainFile(const QString& why)
{
    qDebug().noquote() << QStringLiteral("登录凭证改存为仅本用户可读的文件（%1）").arg(why);
}

}  // namespace

void setSystemKeyringEnabled(bool enabled)
{
    keyringEnabled() = enabled;
}

bool systemKeyringEnabled()
{
    return keyringEnabled();
}

KeyringTokenVault::KeyringTokenVault(std::unique_ptr<Keyring> keyring, QString entryKey)
    : keyring_(std::move(keyring)), entryKey_(std::move(entryKey))
{
}

QByteArray KeyringTokenVault::marker()
{
    return QByteArrayLiteral("kavarin-keyring:1");
}

QCoro::Task<QByteArray> KeyringTokenVault::seal(QString token)
{
    if (!keyring_) {
        logPlainFile(QStringLiteral("没有可用的系统钥匙串"));
        co_return token.toUtf8();
    }
    QString failure;
    try {
        co_await keyring_->write(entryKey_, token);
        co_return marker();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    logPlainFile(QStringLiteral("系统钥匙串不可用：") + failure);
    co_return token.toUtf8();
}

QCoro::Task<std::optional<QString>> KeyringTokenVault::unseal(QByteArray stored)
{
    // Trimmed first, so a line break after the marker in the file does no harm.
    if (stored.trimmed() != marker())
        co_return std::nullopt;
    if (!keyring_)
        throw std::runtime_error("登录凭证存在系统钥匙串里，但没有可用的钥匙串");
    const std::optional<QString> token = co_await keyring_->read(entryKey_);
    if (!token)
        throw std::runtime_error("系统钥匙串里没有登录凭证");
    co_return token;
}

QCoro::Task<void> KeyringTokenVault::forget()
{
    if (!keyring_)
        co_return;
    // A failed removal is logged and swallowed, which keeps forget() from throwing to its caller.
    try {
        co_await keyring_->remove(entryKey_);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("清除系统钥匙串里的登录凭证失败（已忽略）：") + QString::fromUtf8(e.what());
    }
}

}  // namespace kavarin::platform
