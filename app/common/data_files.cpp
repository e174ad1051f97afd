#include "common/data_files.h"

#include "common/api_exceptions.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace kavarin {

QByteArray readDataFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("无法读取 %1：%2").arg(path, file.errorString()));
    return file.readAll();
}

namespace {

// The same replacement without the sync: a temporary file beside the target (created
// owner-only), then one rename over it, which the system makes whole or not at all.
void writeDataFileUnsynced(const QString& path, const QByteArray& bytes)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open())
        throw AppException(QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
#ifndef Q_OS_WIN
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw AppException(QStringLiteral("无法设置 %1 的访问权限：%2").arg(path, file.errorString()));
#endif
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw AppException(QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
    file.close();
    std::error_code error;
    std::filesystem::rename(QDir::toNativeSeparators(file.fileName()).toStdWString(),
                            QDir::toNativeSeparators(path).toStdWString(), error);
    if (error)
        throw AppException(QStringLiteral("无法写入 %1：%2").arg(path, QString::fromLocal8Bit(error.message())));
    file.setAutoRemove(false);
}

}  // namespace

void writeDataFile(const QString& path, const QByteArray& bytes, DiskSync sync)
{
    if (sync == DiskSync::leaveToSystem) {
        writeDataFileUnsynced(path, bytes);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppException(QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
#ifndef Q_OS_WIN
    // Set on the temporary file before anything is in it, so the content is never readable
    // by others, not even for a moment; the final file keeps these permissions. (Windows
    // keeps a user's profile folder to that user by its access lists.)
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        throw AppException(QStringLiteral("无法设置 %1 的访问权限：%2").arg(path, file.errorString()));
    }
#endif
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw AppException(QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
}

bool removeDataFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return false;
    if (!file.remove())
        throw AppException(QStringLiteral("无法删除 %1：%2").arg(path, file.errorString()));
    return true;
}

}  // namespace kavarin
