#pragma once
// What host_platform_win.cpp decides on its own, for the tests.

#include <optional>

namespace kavarin::host::win32 {

// Whether the title bar should be dark: the user's "AppsUseLightTheme" DWORD is 0. None
// when it cannot be read as a DWORD (the title bar then keeps the system's default).
std::optional<bool> darkTitleBarWanted();

}  // namespace kavarin::host::win32
