#include "common/data_files.h"

#include "common/api_exceptions.h"

#include <QFile>
#include <QSaveFile>

namespace kavarin {

QByteArray readDataFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("无法读取 %1：%2").arg(path, file.errorString()));
    return file.readAll();
}

void writeDataFile(const QString& path, const QByteArray& bytes)
{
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
