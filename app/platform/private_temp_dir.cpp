#include "platform/private_temp_dir.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavarin::platform {

std::optional<QString> privateTempDir()
{
#ifdef Q_OS_WIN
    // The temporary folder is the user's own already.
    const QString dir = QDir::tempPath() + QStringLiteral("/kavarin");
    if (!QDir().mkpath(dir))
        return std::nullopt;
    return dir;
#else
    const QString dir = QDir::tempPath() + QStringLiteral("/kavarin-") + QString::number(getuid());
    const QByteArray native = QFile::encodeName(dir);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat info {};
    // lstat: a link planted under our name is refused, not followed.
    if (lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return std::nullopt;
    if ((info.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0)
        return std::nullopt;
    return dir;
#endif
}

}  // namespace kavarin::platform
