// The host's platform duties on Windows: the parent's console, COM for the main thread,
// the work area, DPI and frame for the placement, and the title bar's theme.
#include "host_platform.h"
#include "host_platform_win.h"

#include <windows.h>

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <io.h>

namespace kavarin::host {

namespace {

// A GUI program's streams are connected only when the parent handed it handles (a
// redirection to a file or a pipe); those are kept, the others go to the console.
void connectToConsole(FILE* stream)
{
    if (_fileno(stream) >= 0 && _get_osfhandle(_fileno(stream)) >= 0)
        return;
    FILE* reopened = nullptr;
    freopen_s(&reopened, "CONOUT$", "w", stream);
}

void reopenStandardStreams()
{
    connectToConsole(stdout);
    connectToConsole(stderr);
}

void openDebugConsole()
{
    if (!AllocConsole())
        return;
    reopenStandardStreams();
}

UINT monitorDpi(POINT at, DWORD flags)
{
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (FAILED(GetDpiForMonitor(MonitorFromPoint(at, flags), MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        return 96;
    return dpiX ? dpiX : 96;
}

}  // namespace

void startPlatform()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        reopenStandardStreams();
    else if (IsDebuggerPresent())
        openDebugConsole();
    // Single-threaded apartment: the file dialogs and Qt's OLE use need it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void stopPlatform()
{
    CoUninitialize();
}

PlacementInput placementInput()
{
    PlacementInput input;
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        input.dpi = monitorDpi({10, 10}, MONITOR_DEFAULTTONEAREST);
        return input;
    }
    input.workArea = WorkArea{work.left, work.top, work.right - work.left, work.bottom - work.top};
    const UINT dpi = monitorDpi({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    input.dpi = dpi;
    RECT frame{};
    if (AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi)) {
        input.frameWidth = frame.right - frame.left;
        input.frameHeight = frame.bottom - frame.top;
    }
    return input;
}

namespace win32 {

std::optional<bool> darkTitleBarWanted()
{
    DWORD light = 1;
    DWORD size = sizeof(light);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme",
                     RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return light == 0;
}

}  // namespace win32

void applyTitleBarTheme(void* nativeWindow)
{
    const std::optional<bool> dark = win32::darkTitleBarWanted();
    if (!dark)
        return;
    const BOOL value = *dark;
    // 20: immersive dark mode (older SDK headers do not name it).
    DwmSetWindowAttribute(static_cast<HWND>(nativeWindow), 20, &value, sizeof(value));
}

// On Windows only the window's own thread can destroy it, and it does so by closing it.
void endWithWindow(QWidget*) {}

bool isThemeChangeMessage(const void* nativeMessage)
{
    const auto* msg = static_cast<const MSG*>(nativeMessage);
    if (!msg)
        return false;
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    return msg->message == WM_SETTINGCHANGE && msg->lParam &&
           lstrcmpW(reinterpret_cast<const wchar_t*>(msg->lParam), L"ImmersiveColorSet") == 0;
}

}  // namespace kavarin::host
