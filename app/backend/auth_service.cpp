/*
 * Signs users in and out at the backend, holds the login in memory and stores it as a sealed token
 * file with a user id file beside it. Password, code, registration and QR sign-ins all end in
 * acceptSignIn, which replaces the account in memory, clears the old files and then writes the new
 * pair. Loading, replacing or leaving a login raises account_; methods that change the account
 * after a wait compare it with the number they copied before, so a late answer is not applied to
 * another login. Work that goes through the token vault takes turns under tokenFile_.
 */
#include "backend/auth_service.h"

#include "backend/account_scope.h"
#include "common/api_exceptions.h"
#include "settings/app_paths.h"
#include "common/data_files.h"
#include "backend/device_service.h"
#include "common/fire_and_forget.h"
#include "common/json_fields.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>
#include <QStringDecoder>

#include <cmath>

namespace kavarin {

namespace {

const QString kTokenFile = QStringLiteral("token");
const QString kUserIdFile = QStringLiteral("auth_uid");

void log(const QString& line)
{
    qDebug().noquote() << line;
}

// Never destroyed: it lives as long as the process, and other process-wide state (the
// backend session) may be gone before static destructors would reach it.
AuthService*& held()
{
    static AuthService* service = nullptr;
    return service;
}

// The service whose token and sign-out the backend layer uses.
AuthService*& sessionOwner()
{
    static AuthService* owner = nullptr;
    return owner;
}

// A task that is finished at once: the session's sign-out must return a task even when the service
// is gone.
QCoro::Task<void> nothing()
{
    co_return;
}

// An empty string still counts as text, so a caller that needs content, such as acceptSignIn with
// the token, tests for emptiness itself.
std::optional<QString> textAt(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A number truncated toward zero; none for anything else (a malformed id counts as none).
std::optional<qint64> idAt(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double truncated = std::trunc(value.toDouble());
    // The limits are 2^53, up to which a double holds whole numbers exactly, and they keep the
    // cast below within qint64. Written as a negated range, the test turns NaN away as well. 42.9
    // gives 42, while 1e300 gives none.
    if (!(truncated >= -9007199254740992.0 && truncated <= 9007199254740992.0))
        return std::nullopt;
    return static_cast<qint64>(truncated);
}

// No payload and a payload of another kind, such as an array, both come out as none; the callers
// then decide which fields they cannot do without.
std::optional<QJsonObject> objectOf(const std::optional<QJsonValue>& payload)
{
    if (payload && payload->isObject())
        return payload->toObject();
    return std::nullopt;
}

QrPollResult pollResultOf(const QJsonObject& payload)
{
    // An answer without a status counts as "pending": the empty object that the poll methods put
    // in place of an absent payload therefore reads as still waiting.
    return {json::textFormAt(payload, QStringLiteral("status")).value_or(QStringLiteral("pending")),
            json::textFormAt(payload, QStringLiteral("message"))};
}

// The QR endpoints take the backend's own keys into the path; encoded, a key can only ever
// name one session.
QString qrSessionPath(const QString& state)
{
    return QStringLiteral("/api/kavarin/c/auth/qr/") + BackendClient::percentEncoded(state);
}

JsonBody& addDeviceId(JsonBody& body)
{
    // Without a device id the field is left out of the body. The body passed in is changed and
    // returned by reference, so the call can stand inside an argument list, where post or startQr
    // takes its own copy.
    const std::optional<QString>& deviceId = DeviceService::instance().deviceId();
    if (deviceId && !deviceId->isEmpty())
        body.add(QStringLiteral("deviceId"), *deviceId);
    return body;
}

}  // namespace

AuthService& AuthService::instance()
{
    // Creation has side effects: the constructor points the backend session at the new service and
    // registers it with the account scope.
    if (!held())
        held() = new AuthService(platform::systemTokenVault());
    return *held();
}

void AuthService::resetForTesting(std::unique_ptr<platform::TokenVault> vault)
{
    // Deleting first lets the old service clear the session it set before the new one sets its
    // own.
    delete held();
    held() = new AuthService(vault ? std::move(vault) : platform::systemTokenVault());
}

AuthService::AuthService(std::unique_ptr<platform::TokenVault> vault, QObject* parent)
    : QObject(parent), vault_(std::move(vault))
{
    sessionOwner() = this;
    const QPointer<AuthService> self(this);
    // The session can outlive this object, so its callbacks hold a QPointer: once the service is
    // destroyed, the token reads as none and a sign-out does nothing.
    BackendClient::setSession({
        .token = [self]() -> std::optional<QString> { return self ? self->token_ : std::nullopt; },
        .signOut = [self]() -> QCoro::Task<void> { return self ? self->logout() : nothing(); },
    });
    // The profile of the account that is left; the login itself is the sign-in's to set.
    AccountScope::hold({QStringLiteral("个人资料"), [self] {
                            if (self)
                                self->forgetProfile();
                        },
                        [self] {
                            return !self || (!self->avatar_ && !self->gender_ && !self->birthday_ && !self->phone_ &&
                                             !self->email_ && !self->hasPassword_);
                        }},
                       this);
}

// nickname_ is not reset here, since acceptSignIn overwrites it and logout resets it. A further
// profile field belongs both here and in the isEmpty callback of the constructor; otherwise it
// would outlast a change of account, or do so without isEmpty showing it.
void AuthService::forgetProfile()
{
    avatar_.reset();
    gender_.reset();
    birthday_.reset();
    phone_.reset();
    email_.reset();
    hasPassword_ = false;
}

AuthService::~AuthService()
{
    // Only the service that set the session last clears it. With A built first and B second,
    // destroying A leaves B's callbacks in place.
    if (sessionOwner() == this) {
        sessionOwner() = nullptr;
        BackendClient::setSession({});
    }
}

// --- Requests --------------------------------------------------------------------------------

namespace {

BackendRequest withAbort(BackendRequest request, std::shared_ptr<BackendAbort> abort)
{
    request.abort = std::move(abort);
    return request;
}

}  // namespace

// The parameters are taken by value because the coroutine goes on after the caller's statement may
// have ended; a reference could dangle by then.
QCoro::Task<std::optional<QJsonObject>> AuthService::get(QString path, std::shared_ptr<BackendAbort> abort)
{
    BackendRequest request = withAbort(BackendRequest::get(std::move(path)), std::move(abort));
    co_return objectOf(co_await BackendClient::call(ClientRules::account(), std::move(request)));
}

// A poll that gets no answer soon is lost: the poller asks again at its next tick.
QCoro::Task<std::optional<QJsonObject>> AuthService::pollGet(QString path, std::shared_ptr<BackendAbort> abort)
{
    BackendRequest request = withAbort(BackendRequest::get(std::move(path)), std::move(abort));
    co_return objectOf(co_await BackendClient::call(ClientRules::qrPoll(), std::move(request)));
}

QCoro::Task<std::optional<QJsonObject>> AuthService::post(QString path, JsonBody body, std::shared_ptr<BackendAbort> abort)
{
    BackendRequest request = withAbort(BackendRequest::post(std::move(path), body), std::move(abort));
    co_return objectOf(co_await BackendClient::call(ClientRules::account(), std::move(request)));
}

// --- The stored login ------------------------------------------------------------------------

void AuthService::rememberUserId() const
{
    try {
        const QString path = AppPaths::file(kUserIdFile);
        // Without a user id the file is removed and not left alone, since an id from an earlier
        // login would otherwise stand beside the new token.
        if (userId_)
            writeDataFile(path, QByteArray::number(*userId_));
        else
            removeDataFile(path);
    } catch (const std::exception& e) {
        log(QStringLiteral("AuthService 写 userId 失败：") + errorText(e));
    }
}

QCoro::Task<AuthService::StoredToken> AuthService::readToken()
{
    // The coroutine holds its own share of the vault, which keeps it alive across the waits even
    // if the service is destroyed meanwhile. writeLogin and removeToken do the same.
    const std::shared_ptr<platform::TokenVault> vault = vault_;
    const FifoLock::Guard turn = co_await tokenFile_.lock();
    const QString path = AppPaths::file(kTokenFile);
    if (!QFile::exists(path))
        co_return StoredToken{};
    const QByteArray bytes = readDataFile(path);
    std::optional<QString> token = co_await vault->unseal(bytes);
    // When unseal gives no value, the bytes are read as a token in plain UTF-8, and the flag tells
    // init to store it again sealed. Bytes that are not valid UTF-8 throw instead of passing for a
    // token.
    const bool plain = !token;
    if (plain) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        token = decoder.decode(bytes);
        if (decoder.hasError())
            throw AppException(path + QStringLiteral(" 不是有效的文本"));
    }
    // A file holding "abc" and a line break gives "abc"; one holding only white space counts as no
    // login, just like an absent file.
    const QString trimmed = token->trimmed();
    if (trimmed.isEmpty())
        co_return StoredToken{};
    co_return StoredToken{trimmed, plain};
}

// Stores the token and user id of the login numbered account, if that is still the current one
// once sealing is done. Say a sign-in made the number 5 and its token is being sealed when a
// logout makes it 6: the write for 5 then stops. Failures are logged and not thrown, so the user
// stays signed in for this run even when nothing could be stored.
QCoro::Task<void> AuthService::writeLogin(quint64 account, QString token)
{
    const QPointer<AuthService> self(this);
    const std::shared_ptr<platform::TokenVault> vault = vault_;
    const FifoLock::Guard turn = co_await tokenFile_.lock();
    QByteArray sealed;
    try {
        // Sealed before any file is touched, so a failure here leaves the files as they were.
        sealed = co_await vault->seal(token);
    } catch (const std::exception& e) {
        log(QStringLiteral("AuthService 写 token 失败：") + errorText(e));
        co_return;
    }
    // A later sign-in or sign-out has cleared the files and owns them now.
    if (!self || account != self->account_)
        co_return;
    try {
        writeDataFile(AppPaths::file(kTokenFile), sealed);
    } catch (const std::exception& e) {
        log(QStringLiteral("AuthService 写 token 失败：") + errorText(e));
        // Leaving here keeps the user id from being stored without its token.
        co_return;
    }
    // Right after the token, with nothing to wait for between: the id never stands beside
    // another login's token.
    self->rememberUserId();
}

// Takes no lock and waits for nothing, so the removal has been tried before the caller goes on.
// Callers raise account_ first: a writeLogin still sealing for the old login then stops at its own
// check and does not bring the files back. The two removals are caught apart, so a failure with
// the token still lets the id go.
void AuthService::clearStoredLogin() const
{
    try {
        removeDataFile(AppPaths::file(kTokenFile));
    } catch (const std::exception& e) {
        log(QStringLiteral("AuthService 删 token 失败：") + errorText(e));
    }
    try {
        removeDataFile(AppPaths::file(kUserIdFile));
    } catch (const std::exception& e) {
        log(QStringLiteral("AuthService 写 userId 失败：") + errorText(e));
    }
}

QCoro::Task<void> AuthService::removeToken()
{
    const std::shared_ptr<platform::TokenVault> vault = vault_;
    // This removal does not compare account_, so it relies on turns being given in the order of
    // asking: a sign-in right after a logout then writes its token after this step, and the new
    // file is not deleted.
    const FifoLock::Guard turn = co_await tokenFile_.lock();
    co_await vault->forget();
    try {
        removeDataFile(AppPaths::file(kTokenFile));
    } catch (const std::exception& e) {
        log(QStringLiteral("AuthService 删 token 失败：") + errorText(e));
    }
}

// --- Operations ------------------------------------------------------------------------------

QCoro::Task<void> AuthService::init()
{
    const QPointer<AuthService> self(this);
    // Copied before the wait and compared after it; the later methods that copy account_ use it in
    // the same way.
    const quint64 account = account_;
    StoredToken stored;
    bool unreadable = false;
    try {
        stored = co_await readToken();
    } catch (const std::exception& e) {
        // Noted so that the id file is kept below: a later start may be able to read the token,
        // and its id must still be there then.
        unreadable = true;
        log(QStringLiteral("AuthService.init 读取 token 失败：") + errorText(e));
    }
    // A sign-in or sign-out while the file was read has told its listeners and stands.
    if (!self || account != account_)
        co_return;
    token_ = stored.token;
    // Loading a login counts as a change of account too, so work begun before it is dropped when
    // it comes back.
    ++account_;
    if (token_) {
        try {
            const QString path = AppPaths::file(kUserIdFile);
            if (QFile::exists(path)) {
                bool ok = false;
                const qint64 id = QString::fromUtf8(readDataFile(path)).trimmed().toLongLong(&ok, 10);
                // The text must be a number as a whole: "12a" gives no id, not 12. The login
                // itself stands without one.
                userId_ = ok ? std::optional<qint64>(id) : std::nullopt;
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("AuthService.init 读取 userId 失败：") + errorText(e));
        }
    } else if (!unreadable) {
        // An id without a token belongs to no login: it must not pair with the next one.
        try {
            removeDataFile(AppPaths::file(kUserIdFile));
        } catch (const std::exception& e) {
            log(QStringLiteral("AuthService 写 userId 失败：") + errorText(e));
        }
    }
    // A listener may destroy the service or sign out, which is why self and token_ are looked at
    // again below.
    emit changed();
    // A token kept as plain text gets this platform's protection from now on.
    if (self && stored.plain && token_)
        fireAndForget(writeLogin(account_, *token_), QStringLiteral("AuthService 写 token "));
}

QCoro::Task<void> AuthService::refreshMe(std::shared_ptr<BackendAbort> abort)
{
    if (!isLoggedIn())
        co_return;
    const QPointer<AuthService> self(this);
    const quint64 account = account_;
    // An answer without an object is treated as an empty one, which still clears phone and email
    // below.
    const QJsonObject me = (co_await get(QStringLiteral("/api/kavarin/c/auth/me"), abort)).value_or(QJsonObject());
    if (!self || account != account_)
        co_return;
    // These four keep their old value when the answer lacks them or gives something other than
    // text, while phone and email are taken as they come. An answer with only a nickname thus sets
    // that, leaves the avatar alone and drops phone and email.
    for (auto [key, field] : {std::pair{QStringLiteral("nickname"), &nickname_}, std::pair{QStringLiteral("avatar"), &avatar_},
                              std::pair{QStringLiteral("gender"), &gender_}, std::pair{QStringLiteral("birthday"), &birthday_}}) {
        if (const auto value = textAt(me, key))
            *field = value;
    }
    phone_ = textAt(me, QStringLiteral("phone"));
    email_ = textAt(me, QStringLiteral("email"));
    // Only a real true or false changes the flag; anything else leaves it as it was.
    if (const QJsonValue value = me.value(QStringLiteral("hasPassword")); value.isBool())
        hasPassword_ = value.toBool();
    emit changed();
}

QCoro::Task<void> AuthService::login(QString account, QString password, std::shared_ptr<BackendAbort> abort,
                                    SignInStored stored)
{
    // Needed because acceptSignIn is a member call made after a wait. account_ is not compared in
    // the sign-ins: one replaces whichever login stands when its answer arrives, and a caller
    // withdraws it through the abort handle.
    const QPointer<AuthService> self(this);
    const auto payload = co_await post(QStringLiteral("/api/kavarin/c/auth/login"),
                                       JsonBody().add(QStringLiteral("account"), account).add(QStringLiteral("password"), password),
                                       abort);
    if (self)
        co_await acceptSignIn(payload, QStringLiteral("登录失败：未收到登录凭证"), abort, std::move(stored));
}

QCoro::Task<void> AuthService::loginByCode(QString account, QString code, std::shared_ptr<BackendAbort> abort,
                                    SignInStored stored)
{
    const QPointer<AuthService> self(this);
    JsonBody body;
    body.add(QStringLiteral("account"), account).add(QStringLiteral("code"), code);
    const auto payload = co_await post(QStringLiteral("/api/kavarin/c/auth/login-code"), addDeviceId(body), abort);
    if (self)
        co_await acceptSignIn(payload, QStringLiteral("登录失败：未收到登录凭证"), abort, std::move(stored));
}

QCoro::Task<void> AuthService::registerAccount(QString account, QString code, QString password, std::shared_ptr<BackendAbort> abort,
                                    SignInStored stored)
{
    const QPointer<AuthService> self(this);
    JsonBody body;
    body.add(QStringLiteral("account"), account).add(QStringLiteral("code"), code).add(QStringLiteral("password"), password);
    // The answer to a registration is a sign-in as well and must bring a token; without one the
    // call fails with a message of its own.
    const auto payload = co_await post(QStringLiteral("/api/kavarin/c/auth/register"), addDeviceId(body), abort);
    if (self)
        co_await acceptSignIn(payload, QStringLiteral("注册失败：未收到登录凭证"), abort, std::move(stored));
}

// The order matters. The checks that throw come first, while the old login is untouched; then
// memory, files and the callback follow without a wait between them, so no other coroutine on this
// thread resumes to a half-replaced account. Only the storing at the end waits.
QCoro::Task<void> AuthService::acceptSignIn(std::optional<QJsonObject> payload, QString missingTokenMessage,
                                             std::shared_ptr<BackendAbort> abort, SignInStored stored)
{
    // Left by its caller while the reply was on its way: nobody is signed in.
    if (abort && abort->aborted())
        throw AuthException(QStringLiteral("登录已取消"));
    const QJsonObject signIn = payload.value_or(QJsonObject());
    const std::optional<QString> token = textAt(signIn, QStringLiteral("token"));
    if (!token || token->isEmpty())
        throw AuthException(missingTokenMessage);

    // What the login being replaced left in memory goes before the new account is set.
    if (isLoggedIn())
        AccountScope::clearAll();
    // The whole account first, so that the one notification shows it complete.
    token_ = token;
    // Only the token is required: an absent or malformed user id gives none and the login still
    // stands, with no id file written.
    userId_ = idAt(signIn, QStringLiteral("userId"));
    nickname_ = textAt(signIn, QStringLiteral("nickname"));
    // The number identifies this login to writeLogin and to the check after it. It must be raised
    // before the files are cleared, or a write for the previous login could still pass its test.
    const quint64 account = ++account_;
    // The old pair goes at once: from here until the new one is written, a restart finds
    // nobody signed in rather than one user's token beside another's id.
    clearStoredLogin();
    // Signed in from here on, however long the keyring takes.
    if (stored)
        stored();

    const QPointer<AuthService> self(this);
    // changed() is sent after the attempt to store, whether or not it worked, while the callback
    // above has already run. A caller that must not wait for the vault has to rely on the
    // callback.
    co_await writeLogin(account, *token);
    // A later change of account has notified for itself.
    if (self && account == account_)
        emit changed();
}

QCoro::Task<void> AuthService::sendCode(QString account, std::shared_ptr<BackendAbort> abort)
{
    (void)co_await post(QStringLiteral("/api/kavarin/c/auth/send-code"), JsonBody().add(QStringLiteral("account"), account),
                        abort);
}

QCoro::Task<void> AuthService::updateProfile(ProfileUpdate update, std::shared_ptr<BackendAbort> abort)
{
    const QPointer<AuthService> self(this);
    // The fields below are set only after the request has returned, so one that throws leaves the
    // profile in memory as it was. This method does not emit changed().
    const quint64 account = account_;
    JsonBody body;
    body.add(QStringLiteral("nickname"), update.nickname);
    body.addIf(QStringLiteral("avatar"), update.avatar);
    body.add(QStringLiteral("gender"), update.gender).add(QStringLiteral("birthday"), update.birthday);
    (void)co_await post(QStringLiteral("/api/kavarin/c/auth/profile"), body, abort);
    if (!self || account != account_)
        co_return;
    // An empty nickname or an absent avatar keeps the value held, whereas gender and birthday are
    // taken as given, even where that clears them.
    if (!update.nickname.isEmpty())
        nickname_ = update.nickname;
    if (update.avatar)
        avatar_ = update.avatar;
    gender_ = update.gender;
    birthday_ = update.birthday;
}

QCoro::Task<void> AuthService::changePassword(QString newPassword, std::optional<QString> oldPassword, std::shared_ptr<BackendAbort> abort)
{
    const QPointer<AuthService> self(this);
    const quint64 account = account_;
    JsonBody body;
    body.addIf(QStringLiteral("oldPassword"), oldPassword);
    body.add(QStringLiteral("newPassword"), newPassword);
    (void)co_await post(QStringLiteral("/api/kavarin/c/auth/change-password"), body, abort);
    // The old password is optional, so an account without one can come through here too. Either
    // way it has a password now, unless the login changed during the request.
    if (self && account == account_)
        hasPassword_ = true;
}

QCoro::Task<void> AuthService::deleteAccount(QString password, std::shared_ptr<BackendAbort> abort)
{
    const QPointer<AuthService> self(this);
    const quint64 account = account_;
    JsonBody body;
    // An empty password is left out of the body, not sent as an empty text.
    if (!password.isEmpty())
        body.add(QStringLiteral("password"), password);
    (void)co_await post(QStringLiteral("/api/kavarin/c/auth/delete-account"), body, abort);
    // The deleted account is signed out, not one that signed in meanwhile.
    if (self && account == account_)
        co_await logout();
}

QCoro::Task<bool> AuthService::bindAccount(QString account, QString code, std::shared_ptr<BackendAbort> abort)
{
    const QPointer<AuthService> self(this);
    const quint64 current = account_;
    const QJsonObject bound = (co_await post(QStringLiteral("/api/kavarin/c/auth/bind-account"),
                                             JsonBody().add(QStringLiteral("account"), account).add(QStringLiteral("code"), code), abort))
                                  .value_or(QJsonObject());
    const QJsonValue merged = bound.value(QStringLiteral("merged"));
    // Only a real true counts: the text "true" or the number 1 reads as not merged.
    const bool wasMerged = merged.isBool() && merged.toBool();
    // The caller still learns how the binding went after a change of login, but phone and email
    // are not written into the new account.
    if (!self || current != account_)
        co_return wasMerged;
    // A field that the answer lacks keeps its value here, unlike in refreshMe, so binding a phone
    // does not drop a known email.
    if (const auto phone = textAt(bound, QStringLiteral("phone")))
        phone_ = phone;
    if (const auto email = textAt(bound, QStringLiteral("email")))
        email_ = email;
    if (wasMerged) {
        // The binding is already done at this point, so a failed refresh is logged and must not
        // make it look failed to the caller.
        try {
            co_await refreshMe(abort);
        } catch (const std::exception& e) {
            log(QStringLiteral("AuthService.refreshMe 失败（已忽略）：") + errorText(e));
        }
    }
    co_return wasMerged;
}

QCoro::Task<void> AuthService::logout()
{
    // The holders run first, while token_ and userId_ still belong to the login being left.
    AccountScope::clearAll();
    token_.reset();
    userId_.reset();
    nickname_.reset();
    forgetProfile();
    // Raised before the first wait, so work begun under the old login finds another number when it
    // resumes. With 7 becoming 8, the answer to a refreshMe started under 7 is thrown away.
    const quint64 account = ++account_;
    clearStoredLogin();

    const QPointer<AuthService> self(this);
    // Memory and files are already cleared here, so the wait for the vault delays only the signal;
    // a sign-in may come in during it.
    co_await removeToken();
    if (self && account == account_)
        emit changed();
}

// --- QR sign-in and outside identities -------------------------------------------------------

QCoro::Task<QrSession> AuthService::startQr(QString path, JsonBody body, QString failure, std::shared_ptr<BackendAbort> abort)
{
    // No member is used after this wait, so neither a QPointer nor the account number is needed.
    const QJsonObject session = (co_await post(std::move(path), std::move(body), std::move(abort))).value_or(QJsonObject());
    const std::optional<QString> state = textAt(session, QStringLiteral("state"));
    const std::optional<QString> content = textAt(session, QStringLiteral("qrContent"));
    // Both are needed, the state for polling and the content for the code to show, so an answer
    // with only one of them fails.
    if (!state || !content)
        throw AuthException(failure);
    co_return QrSession{*state, *content};
}

QCoro::Task<QrSession> AuthService::createQrLogin(QString provider, std::shared_ptr<BackendAbort> abort)
{
    JsonBody body;
    body.add(QStringLiteral("provider"), provider);
    // Not a coroutine itself: it returns startQr's task, which has its own copy of the body, so
    // the local one may go.
    return startQr(QStringLiteral("/api/kavarin/c/auth/qr"), addDeviceId(body), QStringLiteral("创建登录二维码失败"), std::move(abort));
}

QCoro::Task<QrPollResult> AuthService::pollQrLogin(QString state, std::shared_ptr<BackendAbort> abort, SignInStored stored)
{
    const QPointer<AuthService> self(this);
    const QJsonObject payload = (co_await pollGet(qrSessionPath(state), abort)).value_or(QJsonObject());
    QrPollResult result = pollResultOf(payload);
    if (!result.isAuthorized())
        co_return result;
    const std::optional<QString> token = textAt(payload, QStringLiteral("token"));
    // An authorised answer without a token ends as a "failed" result, so the poller can treat it
    // like another status and acceptSignIn's exception for that case is not reached. An aborted
    // sign-in still throws from there.
    if (!token || token->isEmpty())
        co_return QrPollResult{QStringLiteral("failed"), QStringLiteral("登录失败：未收到登录凭证")};
    if (self)
        co_await acceptSignIn(payload, QStringLiteral("登录失败：未收到登录凭证"), abort, std::move(stored));
    co_return result;
}

QCoro::Task<QrSession> AuthService::createBindQr(QString provider, std::shared_ptr<BackendAbort> abort)
{
    return startQr(QStringLiteral("/api/kavarin/c/auth/identities/qr"), JsonBody().add(QStringLiteral("provider"), provider),
                   QStringLiteral("创建绑定二维码失败"), std::move(abort));
}

QCoro::Task<QrPollResult> AuthService::pollBindQr(QString state, std::shared_ptr<BackendAbort> abort)
{
    // Polls the same path as a QR sign-in but only reports: even an authorised answer leaves the
    // current login and profile as they are.
    co_return pollResultOf((co_await pollGet(qrSessionPath(state), std::move(abort))).value_or(QJsonObject()));
}

QCoro::Task<std::vector<BoundIdentity>> AuthService::listIdentities(std::shared_ptr<BackendAbort> abort)
{
    // Calls the backend directly because get() passes on objects only and would turn this answer,
    // an array, into none.
    BackendRequest request = withAbort(BackendRequest::get(QStringLiteral("/api/kavarin/c/auth/identities")), std::move(abort));
    const std::optional<QJsonValue> payload = co_await BackendClient::call(ClientRules::account(), std::move(request));
    std::vector<BoundIdentity> identities;
    // An answer that is absent or not an array gives an empty list, which a caller cannot tell
    // from an account with no identities.
    if (!payload || !payload->isArray())
        co_return identities;
    for (const QJsonValue& row : payload->toArray()) {
        // A row that is not an object names no identity.
        if (!row.isObject())
            continue;
        const QJsonObject identity = row.toObject();
        // A row without a provider is still listed, with an empty text in its place; the nickname
        // may be none.
        identities.push_back({json::textFormAt(identity, QStringLiteral("provider")).value_or(QString()),
                              json::textFormAt(identity, QStringLiteral("extNickname"))});
    }
    co_return identities;
}

QCoro::Task<void> AuthService::unbindIdentity(QString provider, std::shared_ptr<BackendAbort> abort)
{
    // The provider is encoded because it becomes part of the path. Nothing in memory changes
    // afterwards: listIdentities keeps no copy, so a caller that shows the list has to ask for it
    // again.
    BackendRequest request = withAbort(
        BackendRequest::remove(QStringLiteral("/api/kavarin/c/auth/identities/") + BackendClient::percentEncoded(provider)),
        std::move(abort));
    (void)co_await BackendClient::call(ClientRules::account(), std::move(request));
}

}  // namespace kavarin
