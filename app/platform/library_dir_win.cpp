/*
 * Finds the module that contains this function by its address, then returns the folder of that
 * module's file.
 */
#include "platform/library_dir.h"

#include <QFileInfo>

#include <iterator>

#include <windows.h>

namespace kavarin::platform {

QString appLibraryDir()
{
    HMODULE module = nullptr;
    // The module's reference count stays unchanged, so no FreeLibrary call is owed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&appLibraryDir), &module))
        return {};
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(module, path, DWORD(std::size(path)));
    // A path that does not fit is cut short and reported with the buffer's full size, so that
    // length counts as failure too.
    if (length == 0 || length >= std::size(path))
        return {};
    return QFileInfo(QString::fromWCharArray(path, int(length))).absolutePath();
}

}  // namespace kavarin::platform
