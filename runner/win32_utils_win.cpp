/*
 * Converts text between UTF-8 and UTF-16 and runs callbacks on the thread that owns a hidden
 * window. Both conversions call the system twice, first to measure and then to fill a string of
 * that size. For notices, expect() stores a callback under an id, post() queues a message carrying
 * the id, and proc() looks it up and runs it. The map has no lock, so expect() belongs on the
 * window's thread, and it must come before the notice is dispatched or the notice finds nothing.
 */
#include "win32_utils_win.h"

namespace kavarin::host::win32 {

std::wstring utf8ToWide(const std::string& text)
{
    if (text.empty())
        return {};
    // With flags 0, malformed bytes become replacement characters instead of failing the call. The
    // explicit length keeps a terminator out of the count.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    return wide;
}

std::string wideToUtf8(const wchar_t* text)
{
    if (!text || !*text)
        return {};
    const int length = static_cast<int>(wcsnlen(text, 32767));
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), bytes, nullptr, nullptr) != bytes)
        return {};
    return utf8;
}

namespace {
constexpr wchar_t kClassName[] = L"KAVARIN_HOST_NOTICES";
}  // namespace

NoticeWindow::NoticeWindow()
{
    WNDCLASSW cls{};
    cls.lpfnWndProc = &NoticeWindow::proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = kClassName;
    RegisterClassW(&cls);  // already registered by an earlier window: fine
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    // Messages sent during creation reach proc() before this is set, which is why proc() tolerates
    // a null pointer.
    if (window_)
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NoticeWindow::~NoticeWindow()
{
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

void NoticeWindow::expect(std::uint64_t id, std::function<void()> callback)
{
    waiting_[id] = std::move(callback);
}

void NoticeWindow::post(HWND window, std::uint64_t id)
{
    PostMessageW(window, kNoticeMessage, static_cast<WPARAM>(id), 0);
}

LRESULT CALLBACK NoticeWindow::proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kNoticeMessage) {
        auto* self = reinterpret_cast<NoticeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) {
            const auto it = self->waiting_.find(static_cast<std::uint64_t>(wParam));
            if (it != self->waiting_.end()) {
                // Moved out and erased before the call, so the callback may register the same id
                // again, and a duplicate notice does nothing.
                auto callback = std::move(it->second);
                self->waiting_.erase(it);
                callback();
            }
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kavarin::host::win32
