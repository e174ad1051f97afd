// The program's resource script, linked into this test program: what Windows reads from
// it (version information, icon group, manifest, the updater's public key).
#include "check.h"
#include "support.h"

#include "win32_utils_win.h"

#include <fstream>
#include <iterator>
#include <vector>

using namespace kavarin::host;

namespace {

// The view points straight into the loaded program's image, so nothing is copied or freed. A
// resource that isn't found gives an empty view, which callers must rule out before reading bytes
// at an offset.
std::string_view resource(const wchar_t* name, const wchar_t* type)
{
    HRSRC found = FindResourceW(nullptr, name, type);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    if (!loaded)
        return {};
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

#pragma pack(push, 2)
// The two-byte packing makes an entry 14 bytes long, as stored in the resource. Default alignment
// would pad it to 16, and every entry after the first would be read from the wrong place.
struct IconDirectoryEntry {  // GRPICONDIRENTRY
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

}  // namespace

TEST_CASE(VersionInformation)
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    DWORD ignored = 0;
    // A failed size query returns 0, so the vector stays empty and the REQUIRE below ends the
    // case.
    std::vector<BYTE> info(GetFileVersionInfoSizeW(exe, &ignored));
    REQUIRE(!info.empty() && GetFileVersionInfoW(exe, 0, static_cast<DWORD>(info.size()), info.data()));

    const std::pair<const wchar_t*, const char*> strings[] = {
        {L"FileVersion", "1.2.2+132"},    {L"ProductVersion", "1.2.2+132"},      {L"FileDescription", "青岚围棋"},
        {L"ProductName", "青岚围棋"},     {L"InternalName", "kavarin"},          {L"OriginalFilename", "kavarin.exe"},
    };
    for (const auto& [name, expected] : strings) {
        check::Context context(win32::wideToUtf8(name));
        // The block name joins language 0804 and code page 04b0, which is 1200 in decimal, the
        // same pair the Translation check expects below.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
        wchar_t* value = nullptr;
        UINT units = 0;
        // The value points into info, so it isn't freed and info must outlive it.
        REQUIRE(VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &units) && value);
        CHECK_EQ(win32::wideToUtf8(value), std::string(expected));
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    REQUIRE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) && fixed);
    // MAKELONG takes the low word first: (2, 1) is 1.2 and (132, 2) is 2.132, together 1.2.2.132.
    CHECK_EQ(fixed->dwFileVersionMS, DWORD(MAKELONG(2, 1)));
    CHECK_EQ(fixed->dwFileVersionLS, DWORD(MAKELONG(132, 2)));
    CHECK_EQ(fixed->dwProductVersionMS, DWORD(MAKELONG(2, 1)));
    CHECK_EQ(fixed->dwProductVersionLS, DWORD(MAKELONG(132, 2)));

    WORD* translation = nullptr;
    // Four bytes are exactly one language and code page pair; a second translation would make it
    // eight.
    REQUIRE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) && size == 4);
    CHECK_EQ(translation[0], WORD(0x0804));  // Chinese (PRC)
    CHECK_EQ(translation[1], WORD(1200));    // Unicode
}

TEST_CASE(IconGroup101HoldsSixSizes)
{
    const std::string_view group = resource(MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    REQUIRE(group.size() >= 6);
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    // Six entries need 6 + 6 * 14 = 90 bytes. This keeps the loop inside both the resource and the
    // sizes array.
    REQUIRE(count == 6 && group.size() == 6 + count * sizeof(IconDirectoryEntry));
    const auto* entries = reinterpret_cast<const IconDirectoryEntry*>(group.data() + 6);
    const int sizes[] = {16, 32, 48, 64, 128, 256};
    for (int i = 0; i < count; ++i) {
        check::Context context("image " + std::to_string(sizes[i]));
        // A byte can't hold 256, so the directory stores that width as 0.
        CHECK_EQ(entries[i].width == 0 ? 256 : int(entries[i].width), sizes[i]);
        CHECK_EQ(entries[i].bitCount, WORD(32));
    }
    for (int pixels : {16, 32, 256}) {
        check::Context context("loaded at " + std::to_string(pixels));
        HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), IMAGE_ICON, pixels, pixels, 0));
        CHECK(icon != nullptr);
        if (icon)
            DestroyIcon(icon);
    }
}

TEST_CASE(ManifestAsksForNoElevationAndPerMonitorDpi)
{
    const std::string manifest(resource(MAKEINTRESOURCEW(1), RT_MANIFEST));
    // The angle brackets make PerMonitorV2 match only as an element's whole text, not as part of a
    // list.
    for (const char* part : {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        check::Context context(part);
        CHECK(manifest.find(part) != std::string::npos);
    }
}

TEST_CASE(UpdaterPublicKeyIsTheCommittedPem)
{
    const std::string_view key = resource(L"DSAPUB", L"DSAPEM");
    // Binary mode keeps line endings untranslated, so the comparison is byte for byte.
    std::ifstream file(kavarin::wintest::sourcePath("runner/update_dsa_public.pem"), std::ios::binary);
    REQUIRE(file);
    const std::string committed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    CHECK(key == committed);
    // The 27 characters are the 26 of the header line plus a bare line feed; a CRLF file fails
    // here.
    CHECK(key.substr(0, 27) == "-----BEGIN PUBLIC KEY-----\n");
    CHECK(key.find("PRIVATE") == std::string_view::npos);
}
