/*
 * Asks the dynamic linker which loaded file holds this very function and returns that file's
 * folder.
 */
#include "platform/library_dir.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace kavarin::platform {

QString appLibraryDir()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&appLibraryDir), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

}  // namespace kavarin::platform
