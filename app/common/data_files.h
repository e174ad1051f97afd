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

// How long a write waits for the disk. `waitForDisk` returns once the bytes are on the
// disk itself (what a record that must survive a power cut needs); `leaveToSystem` once the
// system holds them, which survives the program being closed or killed but costs no wait
// for the disk: for files written on every move by the screen's thread, where one sync can
// take a quarter of a second on a busy disk.
enum class DiskSync { waitForDisk, leaveToSystem };

// Replaces the file with these bytes, owner-only from the first byte on.
void writeDataFile(const QString& path, const QByteArray& bytes, DiskSync sync = DiskSync::waitForDisk);

// Deletes the file when it exists; true when there was one.
bool removeDataFile(const QString& path);

}  // namespace kavarin
