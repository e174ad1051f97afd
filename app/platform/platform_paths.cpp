#include "platform/platform_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace kavarin::platform {

namespace {

bool usable(const QString& dir)
{
    const QString clean = QDir::cleanPath(dir);
    return !dir.isEmpty() && clean != QStringLiteral("/") && QDir::isAbsolutePath(clean);
}

QString accountHome()
{
#ifndef Q_OS_WIN
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return QString::fromLocal8Bit(pw->pw_dir);
#endif
    return {};
}

}  // namespace

QString userProfileDir()
{
    const QString profile = qEnvironmentVariable("USERPROFILE");
    if (usable(profile))
        return QDir::cleanPath(profile);
    for (const QString& home : {QDir::homePath(), accountHome()}) {
        if (usable(home))
            return QDir::cleanPath(home);
    }
    const QString fallback = QDir::tempPath() + QStringLiteral("/kavarin-user-") +
                             QString::fromLocal8Bit(qgetenv("USER").isEmpty() ? QByteArray("default") : qgetenv("USER"));
    QDir().mkpath(fallback);
    return fallback;
}

QString applicationSupportDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString executableDir()
{
    return QCoreApplication::applicationDirPath();
}

QString engineProgramName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("katago.exe");
#else
    return QStringLiteral("katago");
#endif
}

int processorCount()
{
    return std::max(1, QThread::idealThreadCount());
}

}  // namespace kavarin::platform
