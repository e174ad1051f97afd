#pragma once
// Reading and writing the small files of the data folder. Every write replaces the file
// whole through a temporary file, so a crash leaves the old content or the new one, never
// half a file. Failures throw AppException with the path and the reason.

#include <QByteArray>
#include <QString>

namespace kavarin {

enum class FileAccess {
    usual,      // the permissions a new file gets by default
    ownerOnly,  // readable and writable only by the user (from the first byte on)
};

// The whole file.
QByteArray readDataFile(const QString& path);

// Replaces the file with these bytes.
void writeDataFile(const QString& path, const QByteArray& bytes, FileAccess access = FileAccess::usual);

// Deletes the file when it exists; true when there was one.
bool removeDataFile(const QString& path);

}  // namespace kavarin
