#include "settings/app_paths.h"

#include "platform/platform_paths.h"
#include "common/api_exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace kavarin {

namespace {

std::optional<QString>& keptDataDir()
{
    static std::optional<QString> dir;
    return dir;
}

}  // namespace

QString AppPaths::dataDir()
{
    if (keptDataDir())
        return *keptDataDir();
    // Joined as text, so the profile path stays exactly as the platform gives it.
    const QString dir = platform::userProfileDir() + QStringLiteral("/.kavarin");
    // The user's alone: it holds the login, unfinished games and queued records. A folder
    // that exists already is narrowed to that too (a link is followed: it is the user's
    // own choice of place).
    constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const bool existed = QFileInfo(dir).isDir();
    if (!existed && !(QDir().mkpath(QFileInfo(dir).path()) && QDir().mkdir(dir, ownerOnly)) && !QFileInfo(dir).isDir())
        throw AppException(QStringLiteral("无法创建数据文件夹：") + dir);
#ifndef Q_OS_WIN
    if (existed)
        QFile::setPermissions(dir, ownerOnly);
#endif
    keptDataDir() = dir;
    return dir;
}

QString AppPaths::file(const QString& name)
{
    return dataDir() + QLatin1Char('/') + name;
}

void AppPaths::resetForTesting()
{
    keptDataDir().reset();
}

}  // namespace kavarin
