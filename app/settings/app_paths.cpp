#include "settings/app_paths.h"

#include "platform/platform_paths.h"
#include "common/api_exceptions.h"

#include <QDir>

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
    if (!QDir().mkpath(dir))
        throw AppException(QStringLiteral("无法创建数据文件夹：") + dir);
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
