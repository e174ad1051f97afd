#pragma once
// Keeps the login token readable only by the current operating-system user. The account
// service stores what seal() gives in the data folder's "token" file (always written
// owner-only) and hands the file's bytes back to unseal().
//
// - Windows: the data protection interface in user scope; the file holds the protected blob.
// - Elsewhere: the system keyring (qtkeychain) when one answers; the file then holds only a
//   marker. Without a keyring the file holds the token itself, readable only by the user,
//   and the log says so.
//
// No method ever puts the token into a log line or a failure message. UI thread only.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kavarin::platform {

class TokenVault {
public:
    virtual ~TokenVault() = default;

    // The bytes for the "token" file. Throws std::runtime_error (a UTF-8
    // message) when the token cannot be kept.
    virtual QCoro::Task<QByteArray> seal(QString token) = 0;
    // The token that the bytes keep; none when they are not this vault's work (a file
    // that holds the token as plain text). Throws std::runtime_error for sealed bytes that can no
    // longer be opened (another user's blob, a keyring entry that is gone).
    virtual QCoro::Task<std::optional<QString>> unseal(QByteArray stored) = 0;
    // Drops whatever the vault keeps beside the file (the keyring entry). Never throws.
    virtual QCoro::Task<void> forget() = 0;
};

// A secret store of the desktop session, one entry per key.
class Keyring {
public:
    virtual ~Keyring() = default;
    // Each throws std::runtime_error when the keyring does not answer or refuses.
    virtual QCoro::Task<void> write(QString key, QString secret) = 0;
    // None when there is no entry.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The vault of the platforms without a data protection interface: the token goes into the
// keyring under `entryKey` and the file holds a marker; when the keyring fails (or there is
// none) the file holds the token. Plain-text files are read as they are.
class KeyringTokenVault : public TokenVault {
public:
    // A null keyring: the file alone.
    KeyringTokenVault(std::unique_ptr<Keyring> keyring, QString entryKey);

    QCoro::Task<QByteArray> seal(QString token) override;
    QCoro::Task<std::optional<QString>> unseal(QByteArray stored) override;
    QCoro::Task<void> forget() override;

    // What the "token" file holds while the keyring keeps the token.
    static QByteArray marker();

private:
    std::unique_ptr<Keyring> keyring_;
    QString entryKey_;
};

// This platform's vault (see above).
std::unique_ptr<TokenVault> systemTokenVault();

// Whether systemTokenVault() may use the desktop keyring (default true). The test programs
// switch it off, so that no test ever reads or writes the real user's keyring.
void setSystemKeyringEnabled(bool enabled);
bool systemKeyringEnabled();

}  // namespace kavarin::platform
