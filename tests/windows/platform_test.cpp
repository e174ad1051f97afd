// The host's own Win32 duties: text conversions, the title bar's theme from the registry,
// the placement facts and the start and end of COM.
#include "check.h"
#include "support.h"

#include "host_platform.h"
#include "host_platform_win.h"
#include "win32_utils_win.h"

#include <cstdio>
#include <vector>

using namespace kavarin::host;

TEST_CASE(Utf8ToUtf16AndBack)
{
    struct Row {
        const char* what;
        std::string utf8;
        std::wstring wide;
    };
    const Row both[] = {
        {"empty", "", L""},
        {"Chinese", "青岚围棋 · Kavarin", L"青岚围棋 · Kavarin"},
        {"outside the BMP", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
    };
    for (const Row& row : both) {
        check::Context context(row.what);
        CHECK_EQ(win32::utf8ToWide(row.utf8), row.wide);
        CHECK_EQ(win32::wideToUtf8(row.wide.c_str()), row.utf8);
    }
    // Invalid UTF-8 arrives as the replacement character (no flags, as the system does it).
    CHECK_EQ(win32::utf8ToWide("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));

    // UTF-16 that does not convert gives the empty text, never a text with a stand-in.
    const std::wstring lone[] = {std::wstring(L"a") + wchar_t(0xD800), std::wstring(1, wchar_t(0xDC00)) + L"b",
                                 std::wstring(L"\xDE00\xD83D")};
    for (const std::wstring& text : lone) {
        check::Context context("invalid " + check::show(text));
        CHECK_EQ(win32::wideToUtf8(text.c_str()), std::string());
    }
    CHECK_EQ(win32::wideToUtf8(nullptr), std::string());
    // At most 32767 units are read.
    const std::wstring longText(40000, L'a');
    CHECK_EQ(win32::wideToUtf8(longText.c_str()).size(), size_t(32767));
}

namespace {

// The user's own value, put back when the test is done (on Windows it is a real setting).
class SavedValue {
public:
    SavedValue(const wchar_t* key, const wchar_t* name) : key_(key), name_(name)
    {
        DWORD size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, key_, name_, RRF_RT_ANY | RRF_NOEXPAND, &type_, nullptr, &size) == ERROR_SUCCESS) {
            data_.resize(size);
            present_ = RegGetValueW(HKEY_CURRENT_USER, key_, name_, RRF_RT_ANY | RRF_NOEXPAND, &type_, data_.data(), &size) == ERROR_SUCCESS;
        }
    }
    ~SavedValue()
    {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_);
        if (present_)
            RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, type_, data_.data(), static_cast<DWORD>(data_.size()));
    }

private:
    const wchar_t* key_;
    const wchar_t* name_;
    DWORD type_ = REG_NONE;
    std::vector<BYTE> data_;
    bool present_ = false;
};

}  // namespace

TEST_CASE(TitleBarThemeFollowsAppsUseLightTheme)
{
    const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    const wchar_t* name = L"AppsUseLightTheme";
    const SavedValue saved(key, name);
    struct Row {
        const char* what;
        DWORD type;  // REG_NONE: no value at all
        std::vector<BYTE> data;
        std::optional<bool> dark;
    };
    const Row rows[] = {
        {"DWORD 0", REG_DWORD, {0, 0, 0, 0}, true},
        {"DWORD 1", REG_DWORD, {1, 0, 0, 0}, false},
        {"DWORD 2", REG_DWORD, {2, 0, 0, 0}, false},
        {"missing", REG_NONE, {}, std::nullopt},
        {"text \"0\"", REG_SZ, {'0', 0, 0, 0}, std::nullopt},
        {"four binary bytes", REG_BINARY, {0, 0, 0, 0}, std::nullopt},
        {"QWORD 0", REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
    };
    for (const Row& row : rows) {
        check::Context context(row.what);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
        if (row.type != REG_NONE)
            REQUIRE(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, row.type, row.data.data(), static_cast<DWORD>(row.data.size())) ==
                    ERROR_SUCCESS);
        CHECK(win32::darkTitleBarWanted() == row.dark);
        // And the real call with it: DWM has nothing to paint here, but takes the call.
        applyTitleBarTheme(nullptr);
    }
}

TEST_CASE(ThemeChangeMessages)
{
    wchar_t immersive[] = L"ImmersiveColorSet";
    wchar_t other[] = L"intl";
    struct Row {
        const char* what;
        UINT message;
        LPARAM lParam;
        bool change;
    };
    const Row rows[] = {
        {"colourisation changed", WM_DWMCOLORIZATIONCOLORCHANGED, 0, true},
        {"app mode switched", WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(immersive), true},
        {"another setting", WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(other), false},
        {"a setting without a name", WM_SETTINGCHANGE, 0, false},
        {"anything else", WM_PAINT, reinterpret_cast<LPARAM>(immersive), false},
    };
    for (const Row& row : rows) {
        check::Context context(row.what);
        MSG msg{};
        msg.message = row.message;
        msg.lParam = row.lParam;
        CHECK_EQ(isThemeChangeMessage(&msg), row.change);
    }
    CHECK(!isThemeChangeMessage(nullptr));
}

TEST_CASE(PlatformStartAndPlacementFacts)
{
    // A console program here: there is no parent console to attach to, and COM starts
    // single-threaded for the main thread.
    startPlatform();
    CHECK_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    const PlacementInput input = placementInput();
    CHECK(input.dpi >= 96);
    CHECK(input.frameWidth >= 0 && input.frameHeight >= 0);
    if (input.workArea) {
        CHECK(input.workArea->width > 0 && input.workArea->height > 0);
        const Placement placement = computePlacement(input);
        std::printf("  note: work area %dx%d at %g dpi, frame %dx%d: window %dx%d at (%d, %d)\n", input.workArea->width,
                    input.workArea->height, input.dpi, input.frameWidth, input.frameHeight, placement.width, placement.height, placement.x,
                    placement.y);
        CHECK(placement.clientWidth > 0 && placement.clientHeight > 0);
    }
    stopPlatform();
}
