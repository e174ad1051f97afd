#pragma once
// The SGF dialogs on Windows, with the dialog call itself as a seam: GetSaveFileNameW and
// GetOpenFileNameW in the program; in the tests a stand-in that looks at the prepared
// OPENFILENAMEW and answers as the system would.

#include "file_channel.h"

#include <windows.h>

#include <commdlg.h>

#include <functional>
#include <memory>

namespace kavarin::host::win32 {

using DialogCall = std::function<BOOL(OPENFILENAMEW* settings)>;

std::unique_ptr<FileDialogs> makeFileDialogs(std::function<void*()> ownerWindow, DialogCall save, DialogCall open);

}  // namespace kavarin::host::win32
