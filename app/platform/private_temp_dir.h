#pragma once
// A folder of the user's own inside the temporary folder, for files that the host plays
// by path (stone sounds, music, speech clips). On a shared temporary folder fixed names
// would let another user plant or block them, so the folder is created owner-only and
// refused when someone else owns it.

#include <QString>

#include <optional>

namespace kavarin::platform {

// The folder's path, created when missing; none when it cannot be made safe.
std::optional<QString> privateTempDir();

}  // namespace kavarin::platform
