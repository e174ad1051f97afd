#pragma once
// The folder of the app library itself (not of the running program): the program's
// modules are built and installed beside it, and tests run from elsewhere.

#include <QString>

class QObject;

namespace kavarin::platform {

// Empty when the system cannot say.
QString appLibraryDir();

// One of the program's Qt plugin modules, looked for beside the app library first (the
// build tree, an installed program), then beside the program; loaded on the first call and
// kept until the process ends. Its root object, or none with `whyNot` saying why (in
// Chinese, for the user).
QObject* moduleInstance(const QString& fileName, QString* whyNot);

}  // namespace kavarin::platform
