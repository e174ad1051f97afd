#include "platform/platform_paths.h"

#include "platform/private_temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    // Under the shared temporary folder: named by the user's number (never by a variable
    // from outside) and checked like every private folder there.
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("kavarin-user");
#else
    const QString name = QStringLiteral("kavarin-user-") + QString::number(getuid());
#endif
    if (const auto fallback = ownerOnlyFolder(QDir::tempPath() + QLatin1Char('/') + name))
        return *fallback;
    // Someone else holds that name: a fresh folder of this run alone (made owner-only).
    QTemporaryDir fresh(QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral("-XXXXXX"));
    fresh.setAutoRemove(false);
    return fresh.isValid() ? fresh.path() : QDir::tempPath() + QLatin1Char('/') + name;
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
