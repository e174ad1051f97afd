#pragma once
// The folder of the app library itself (not of the running program): the program's
// modules are built and installed beside it, and tests run from elsewhere.

#include <QString>

namespace kavarin::platform {

// Empty when the system cannot say.
QString appLibraryDir();

}  // namespace kavarin::platform
