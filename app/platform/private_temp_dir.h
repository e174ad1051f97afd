#pragma once
// Folders of the user's own inside the temporary folder: one for files that the host plays
// by path (stone sounds, music, speech clips), and the stand-in for a profile folder when
// there is no usable home. On a shared temporary folder fixed names would let another user
// plant or block them, so such a folder is created owner-only and refused when it is a
// link, not a folder, or someone else's.

#include <QString>

#include <optional>

namespace kavarin::platform {

// The folder's path, created when missing; none when it cannot be made safe.
std::optional<QString> privateTempDir();

// The folder at `dir` (its parent must exist), created owner-only (0700) when missing and
// narrowed to that when it is ours; none when it is a link, not a folder, someone else's,
// or cannot be made.
std::optional<QString> ownerOnlyFolder(const QString& dir);

}  // namespace kavarin::platform
