#include "platform/private_temp_dir.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavarin::platform {

std::optional<QString> ownerOnlyFolder(const QString& dir)
{
#ifdef Q_OS_WIN
    // The temporary folder is the user's own already.
    if (!QDir().mkpath(dir))
        return std::nullopt;
    return dir;
#else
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

std::optional<QString> privateTempDir()
{
#ifdef Q_OS_WIN
    return ownerOnlyFolder(QDir::tempPath() + QStringLiteral("/kavarin"));
#else
    return ownerOnlyFolder(QDir::tempPath() + QStringLiteral("/kavarin-") + QString::number(getuid()));
#endif
}

}  // namespace kavarin::platform
