#pragma once
// Win32 helpers of the host: text conversions and a hidden window on which threads post
// notices that then run on the main thread.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kavarin::host::win32 {

// MultiByteToWideChar with CP_UTF8; "" stays "".
std::wstring utf8ToWide(const std::string& text);
// WideCharToMultiByte with CP_UTF8 and WC_ERR_INVALID_CHARS over at most 32767 units;
// invalid UTF-16 (a lone surrogate) or a failed conversion gives "".
std::string wideToUtf8(const wchar_t* text);

// A message-only window: post(id) from any thread makes the callback registered under id
// run on the thread that owns the window, once.
class NoticeWindow {
public:
    NoticeWindow();
    ~NoticeWindow();
    NoticeWindow(const NoticeWindow&) = delete;
    NoticeWindow& operator=(const NoticeWindow&) = delete;

    HWND handle() const { return window_; }
    void expect(std::uint64_t id, std::function<void()> callback);
    // Safe from any thread; a notice for a window that is gone is dropped.
    static void post(HWND window, std::uint64_t id);

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    std::map<std::uint64_t, std::function<void()>> waiting_;
};

// WM_APP + 1: the end notice of a local utterance.
constexpr UINT kNoticeMessage = WM_APP + 1;

}  // namespace kavarin::host::win32
