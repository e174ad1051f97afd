#pragma once
// Reading and writing the small files of the data folder. Every write replaces the file
// whole through a temporary file, so a crash leaves the old content or the new one, never
// half a file, and every file is readable and writable only by the user (the data folder
// holds unfinished games, queued records, the login and the device id). Failures throw
// AppException with the path and the reason.

#include <QByteArray>
#include <QString>

namespace kavarin {

// The whole file.
QByteArray readDataFile(const QString& path);

// Replaces the file with these bytes, owner-only from the first byte on.
void writeDataFile(const QString& path, const QByteArray& bytes);

// Deletes the file when it exists; true when there was one.
bool removeDataFile(const QString& path);

}  // namespace kavarin
