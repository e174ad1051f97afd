#pragma once
// Where things live on this machine: the user profile folder (the data folder's parent),
// the application support folder, the running program's folder, the engine program's
// file name, and the processor count.

#include <QString>

namespace kavarin::platform {

// "USERPROFILE" when set and not empty, otherwise the home folder. Never "/" or empty:
// without a usable home the user's own folder under the temporary folder stands in.
QString userProfileDir();

// The per-user application support folder (for the engine's configs and logs).
QString applicationSupportDir();

// The folder of the running executable.
QString executableDir();

// "katago.exe" on Windows, "katago" elsewhere.
QString engineProgramName();

// Logical processors; at least 1.
int processorCount();

}  // namespace kavarin::platform
