// The data protection interface of Windows in user scope: only the same user on the same
// machine can open the blob.

#include "platform/token_vault.h"

#include <QStringDecoder>

#include <stdexcept>
#include <string>

#include <windows.h>
#include <dpapi.h>

namespace kavarin::platform {

namespace {

[[noreturn]] void failWithLastError(const char* what)
{
    throw std::runtime_error(std::string(what) + "（错误 " + std::to_string(GetLastError()) + "）");
}

// Frees a buffer that the system allocated for us.
struct LocalBuffer {
    DATA_BLOB blob{0, nullptr};
    ~LocalBuffer()
    {
        if (blob.pbData)
            LocalFree(blob.pbData);
    }
};

// Plain text that may be a token: valid UTF-8 without control characters (white space aside).
bool isPlainText(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && !c.isSpace())
            return false;
    }
    return true;
}

class DpapiTokenVault : public TokenVault {
public:
    QCoro::Task<QByteArray> seal(QString token) override
    {
        QByteArray plain = token.toUtf8();
        DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(plain.data())};
        LocalBuffer out;
        const BOOL ok = CryptProtectData(&in, L"Kavarin", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob);
        SecureZeroMemory(plain.data(), static_cast<SIZE_T>(plain.size()));
        if (!ok)
            failWithLastError("无法保护登录凭证");
        co_return QByteArray(reinterpret_cast<const char*>(out.blob.pbData), static_cast<qsizetype>(out.blob.cbData));
    }

    QCoro::Task<std::optional<QString>> unseal(QByteArray stored) override
    {
        DATA_BLOB in{static_cast<DWORD>(stored.size()), reinterpret_cast<BYTE*>(stored.data())};
        LocalBuffer out;
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
            // Text that the interface does not recognise is a token stored as plain text.
            if (isPlainText(stored))
                co_return std::nullopt;
            failWithLastError("无法解开登录凭证");
        }
        QByteArray plain(reinterpret_cast<const char*>(out.blob.pbData), static_cast<qsizetype>(out.blob.cbData));
        SecureZeroMemory(out.blob.pbData, out.blob.cbData);
        co_return QString::fromUtf8(plain);
    }

    QCoro::Task<void> forget() override { co_return; }
};

}  // namespace

std::unique_ptr<TokenVault> systemTokenVault()
{
    return std::make_unique<DpapiTokenVault>();
}

}  // namespace kavarin::platform
