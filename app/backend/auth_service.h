#pragma once
// The signed-in user as one observable object: the login token, the user id, the profile,
// and every account operation of the backend under "/api/kavarin/c/auth/": the sign-ins,
// the QR sign-in and the outside identities (WeChat, Alipay) bound to the account. The login survives restarts in the data folder: "token" (the
// token protected for the operating-system user, see platform/token_vault.h) and
// "auth_uid" (the user id in decimal, only while one is known).
//
// changed() is emitted synchronously, once per change, after every field of that change is
// set: a sign-in never shows a new token beside an old user id. The token files are written
// and deleted in the order of the calls. A reply that arrives after the account changed
// (another sign-in, a sign-out) is dropped, not applied to the new account.
//
// UI thread only; operations may overlap.

#include "platform/token_vault.h"

#include "backend/backend_client.h"
#include "common/fifo_lock.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavarin {

// Told the moment a sign-in has set its account, before the login is written to the data
// folder: from then on the sign-in stands, whoever stopped waiting for it meanwhile.
using SignInStored = std::function<void()>;

// A QR sign-in or binding started on the backend.
struct QrSession {
    QString state;      // the session's key, for polling
    QString qrContent;  // "wechat": the authorisation page's address; otherwise drawn as a QR code
};

// The state of a QR session: "pending", "authorized", "expired", "failed" (or another text
// of the backend's).
struct QrPollResult {
    QString status;
    std::optional<QString> message;

    bool isAuthorized() const { return status == QLatin1String("authorized"); }
};

// An outside identity that signs in to the same account.
struct BoundIdentity {
    QString provider;  // "wechat", "alipay"; "" when the backend named none
    std::optional<QString> extNickname;
};

class AuthService : public QObject {
    Q_OBJECT
public:
    // The process-wide instance, created on first use with the system's token vault.
    static AuthService& instance();
    // Replaces the instance by a fresh one (tests); a null vault takes the system's.
    static void resetForTesting(std::unique_ptr<platform::TokenVault> vault = nullptr);

    // Installs itself as the backend session (token for "X-Auth-Token", sign-out on 401)
    // until it is destroyed.
    explicit AuthService(std::unique_ptr<platform::TokenVault> vault, QObject* parent = nullptr);
    ~AuthService() override;

    const std::optional<QString>& token() const { return token_; }
    std::optional<qint64> userId() const { return userId_; }
    const std::optional<QString>& nickname() const { return nickname_; }
    const std::optional<QString>& avatar() const { return avatar_; }
    const std::optional<QString>& gender() const { return gender_; }
    const std::optional<QString>& birthday() const { return birthday_; }
    const std::optional<QString>& phone() const { return phone_; }
    const std::optional<QString>& email() const { return email_; }
    bool hasPassword() const { return hasPassword_; }
    // A token is set (never the empty text).
    bool isLoggedIn() const { return token_ && !token_->isEmpty(); }

    // Restores the stored login at start-up. Never throws; notifies once.
    QCoro::Task<void> init();
    // GET "me" and takes the profile from it; nothing when signed out. Notifies.
    QCoro::Task<void> refreshMe(std::shared_ptr<BackendAbort> abort = nullptr);

    // The sign-ins; each stores the account (token, user id, nickname) and notifies once.
    // `abort` (here and below) is the caller's way to end the request: a sign-in aborted
    // before its account is stored signs in nobody, even when its reply was on its way.
    // `stored` is told once the account is set (see SignInStored).
    QCoro::Task<void> login(QString account, QString password, std::shared_ptr<BackendAbort> abort = nullptr,
                            SignInStored stored = {});
    QCoro::Task<void> loginByCode(QString account, QString code, std::shared_ptr<BackendAbort> abort = nullptr,
                                  SignInStored stored = {});
    // Registration ("register" is a C++ keyword).
    QCoro::Task<void> registerAccount(QString account, QString code, QString password, std::shared_ptr<BackendAbort> abort = nullptr,
                                      SignInStored stored = {});
    // Stores a successful sign-in's payload: "token" (required, else AuthException with
    // missingTokenMessage), "userId", "nickname". Used by every sign-in, the QR one included.
    // A sign-in over another login first empties the account scope (account_scope.h).
    QCoro::Task<void> acceptSignIn(std::optional<QJsonObject> payload, QString missingTokenMessage,
                                   std::shared_ptr<BackendAbort> abort = nullptr, SignInStored stored = {});

    QCoro::Task<void> sendCode(QString account, std::shared_ptr<BackendAbort> abort = nullptr);

    struct ProfileUpdate {
        std::optional<QString> avatar;  // none: leave it as it is
        QString birthday;               // "" when unset
        QString gender;                 // "" when unset
        QString nickname;               // "" keeps the old one locally
    };
    // POST "profile"; no notification (the profile dialog refreshes).
    QCoro::Task<void> updateProfile(ProfileUpdate update, std::shared_ptr<BackendAbort> abort = nullptr);
    // POST "change-password"; "oldPassword" only when given. No notification.
    QCoro::Task<void> changePassword(QString newPassword, std::optional<QString> oldPassword = std::nullopt,
                                     std::shared_ptr<BackendAbort> abort = nullptr);
    // POST "delete-account" ({} for an empty password), then signs out.
    QCoro::Task<void> deleteAccount(QString password, std::shared_ptr<BackendAbort> abort = nullptr);
    // POST "bind-account"; true when the backend merged another account into this one
    // (the profile is then refreshed).
    QCoro::Task<bool> bindAccount(QString account, QString code, std::shared_ptr<BackendAbort> abort = nullptr);

    // Signs out locally (nothing goes to the backend), emptying the account scope. Never
    // throws; notifies once.
    QCoro::Task<void> logout();

    // QR sign-in with a provider ("wechat", "alipay"). AuthException "创建登录二维码失败"
    // when the reply lacks the session.
    QCoro::Task<QrSession> createQrLogin(QString provider, std::shared_ptr<BackendAbort> abort = nullptr);
    // The session's state. An authorised one is signed in (and notified) before this
    // returns, unless `abort` ended the poll first: a poll whose waiter left signs in
    // nobody. Without a token it gives "failed".
    QCoro::Task<QrPollResult> pollQrLogin(QString state, std::shared_ptr<BackendAbort> abort = nullptr,
                                          SignInStored stored = {});
    // QR binding of a provider to the signed-in account. AuthException "创建绑定二维码失败".
    QCoro::Task<QrSession> createBindQr(QString provider, std::shared_ptr<BackendAbort> abort = nullptr);
    // The binding session's state; never touches the account.
    QCoro::Task<QrPollResult> pollBindQr(QString state, std::shared_ptr<BackendAbort> abort = nullptr);
    QCoro::Task<std::vector<BoundIdentity>> listIdentities(std::shared_ptr<BackendAbort> abort = nullptr);
    QCoro::Task<void> unbindIdentity(QString provider, std::shared_ptr<BackendAbort> abort = nullptr);

signals:
    void changed();

private:
    struct StoredToken {
        std::optional<QString> token;
        bool plain = false;  // the file held the token as plain text
    };

    // Requests of the account convention; the payload narrowed to an object.
    static QCoro::Task<std::optional<QJsonObject>> get(QString path, std::shared_ptr<BackendAbort> abort = nullptr);
    static QCoro::Task<std::optional<QJsonObject>> pollGet(QString path, std::shared_ptr<BackendAbort> abort);
    static QCoro::Task<std::optional<QJsonObject>> post(QString path, JsonBody body,
                                                        std::shared_ptr<BackendAbort> abort = nullptr);
    static QCoro::Task<QrSession> startQr(QString path, JsonBody body, QString failure, std::shared_ptr<BackendAbort> abort);
    // Forgets the profile of the account that is left (account scope).
    void forgetProfile();
    // Writes "auth_uid" for userId_, or deletes it when there is none.
    void rememberUserId() const;
    // The "token" file, read and written in the order of the calls. These touch the
    // service only before their first wait, so they may outlive it.
    QCoro::Task<StoredToken> readToken();
    // Seals the token, then writes it and "auth_uid" one right after the other, unless the
    // account has changed since `account`.
    QCoro::Task<void> writeLogin(quint64 account, QString token);
    // Deletes "token" and "auth_uid" at once.
    void clearStoredLogin() const;
    QCoro::Task<void> removeToken();

    std::shared_ptr<platform::TokenVault> vault_;
    FifoLock tokenFile_;
    // Moves with every change of account (sign-in, sign-out): replies for an older account
    // are dropped.
    quint64 account_ = 0;

    std::optional<QString> token_;
    std::optional<qint64> userId_;
    std::optional<QString> nickname_;
    std::optional<QString> avatar_;
    std::optional<QString> gender_;
    std::optional<QString> birthday_;
    std::optional<QString> phone_;
    std::optional<QString> email_;
    bool hasPassword_ = false;
};

}  // namespace kavarin
