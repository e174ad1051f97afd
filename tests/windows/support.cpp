#include "support.h"

#include <cstdlib>

namespace kavarin::wintest {

bool pumpUntil(const std::function<bool()>& done, DWORD limitMs)
{
    const ULONGLONG until = GetTickCount64() + limitMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= until)
            return false;
        // Wakes as soon as a waiter thread posts its notice.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
    }
}

std::string sourcePath(const std::string& relative)
{
    // KAVARIN_SOURCE_DIR in the environment overrides it, e.g. when this runs on Windows.
    const char* given = std::getenv("KAVARIN_SOURCE_DIR");
    std::string path = given && *given ? std::string(given) : std::string("Z:") + KAVARIN_SOURCE_TREE;
    path += "/" + relative;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

}  // namespace kavarin::wintest
