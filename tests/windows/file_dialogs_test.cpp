// "kavarin/file" on Windows: the OPENFILENAMEW the dialogs are given, and what their answer
// becomes, with a stand-in for the dialog call; then the real dialog, which fails headless.
#include "check.h"
#include "support.h"

#include "file_dialogs_win.h"
#include "host_platform.h"

#include <cstdio>
#include <deque>
#include <iterator>

using namespace kavarin;
using namespace kavarin::host;
using kavarin::wintest::Answer;
using kavarin::wintest::replyTo;

namespace {

// The settings a dialog call was given, copied out of the structure.
struct Seen {
    OPENFILENAMEW settings{};
    std::wstring filter;  // up to and with the closing second zero
    std::wstring name;    // the file buffer's text
    DWORD bufferUnits = 0;
};

// Answers every dialog with `chosen` written into its buffer, or as cancelled.
struct ScriptedDialog {
    std::optional<std::wstring> chosen;
    std::vector<Seen> seen;

    win32::DialogCall call()
    {
        return [this](OPENFILENAMEW* settings) -> BOOL {
            Seen s;
            s.settings = *settings;
            const wchar_t* end = settings->lpstrFilter;
            while (end && *end)
                end += lstrlenW(end) + 1;
            if (end)
                s.filter.assign(settings->lpstrFilter, end + 1);
            s.name = settings->lpstrFile;
            s.bufferUnits = settings->nMaxFile;
            seen.push_back(s);
            if (!chosen)
                return FALSE;
            lstrcpynW(settings->lpstrFile, chosen->c_str(), static_cast<int>(settings->nMaxFile));
            return TRUE;
        };
    }
};

struct Dialogs {
    HWND owner = reinterpret_cast<HWND>(0x5a5a);
    ScriptedDialog save;
    ScriptedDialog open;
    FileChannel channel{win32::makeFileDialogs([this]() -> void* { return owner; }, save.call(), open.call())};
    std::deque<Answer> answers;

    Answer& call(const std::string& method, Args args = {})
    {
        answers.emplace_back();
        channel.handleCall(method, args, replyTo(answers.back()));
        return answers.back();
    }
};

// Two pairs of type text and pattern, each ending with a zero unit, the list with a second.
const wchar_t kFilter[] = L"SGF 棋谱 (*.sgf)\0*.sgf\0所有文件 (*.*)\0*.*\0";

}  // namespace

TEST_CASE(DialogSettingsForSaveAndOpen)
{
    Dialogs d;
    d.call("saveDialog", {{"name", std::string("对局_20240501_1230.sgf")}});
    d.call("openDialog");
    REQUIRE(d.save.seen.size() == 1 && d.open.seen.size() == 1);
    struct Row {
        const char* what;
        const Seen& seen;
        DWORD flags;
        std::wstring name;
    };
    const Row rows[] = {
        {"save", d.save.seen[0], OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR, L"对局_20240501_1230.sgf"},
        {"open", d.open.seen[0], OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR, L""},
    };
    CHECK_EQ(rows[0].flags, DWORD(0x000A));
    CHECK_EQ(rows[1].flags, DWORD(0x1808));
    for (const Row& row : rows) {
        check::Context context(row.what);
        const OPENFILENAMEW& s = row.seen.settings;
        CHECK_EQ(s.lStructSize, DWORD(sizeof(OPENFILENAMEW)));
        CHECK(s.hwndOwner == d.owner);
        CHECK_EQ(row.seen.filter, std::wstring(kFilter, std::size(kFilter)));
        CHECK_EQ(s.nFilterIndex, DWORD(0));  // the first pair
        CHECK_EQ(row.seen.bufferUnits, DWORD(260));
        CHECK_EQ(row.seen.name, row.name);
        CHECK_EQ(std::wstring(s.lpstrDefExt ? s.lpstrDefExt : L"(none)"), std::wstring(L"sgf"));
        // The exact flags: the overwrite prompt on save, existing files only on open, and
        // the process's current folder left alone by both.
        CHECK_EQ(s.Flags, row.flags);
        CHECK(s.lpstrInitialDir == nullptr && s.lpstrTitle == nullptr && s.lpfnHook == nullptr && s.lpTemplateName == nullptr);
        CHECK(s.lpstrCustomFilter == nullptr && s.lpstrFileTitle == nullptr && s.hInstance == nullptr && s.FlagsEx == 0);
    }
}

TEST_CASE(SuggestedNameIsCutTo259Units)
{
    struct Row {
        const char* what;
        Args args;
        std::wstring name;
    };
    const std::string pair = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
    const Row rows[] = {
        {"300 units", {{"name", std::string(300, 'n')}}, std::wstring(259, L'n')},
        {"a pair across unit 259 stays whole", {{"name", std::string(258, 'b') + pair}}, std::wstring(258, L'b')},
        {"a pair that fits", {{"name", std::string(257, 'b') + pair}}, std::wstring(257, L'b') + L"\xD83D\xDE00"},
        {"no name", {}, L""},
        {"a name that is not a text", {{"name", std::int32_t(7)}}, L""},
    };
    for (const Row& row : rows) {
        check::Context context(row.what);
        Dialogs d;
        d.call("saveDialog", row.args);
        REQUIRE(d.save.seen.size() == 1);
        CHECK_EQ(d.save.seen[0].name, row.name);
    }
}

TEST_CASE(TheChosenPathIsAnsweredAsUtf8OrNoValue)
{
    struct Row {
        const char* what;
        std::optional<std::wstring> chosen;
        std::optional<std::string> answer;
    };
    const Row rows[] = {
        {"a Chinese path", L"C:\\用户\\棋谱\\测试.sgf", "C:\\用户\\棋谱\\测试.sgf"},
        {"a lone surrogate, which no UTF-8 path names", std::wstring(L"C:\\a") + wchar_t(0xD800) + L".sgf", std::nullopt},
        {"an empty answer", L"", std::nullopt},
        {"cancelled or failed", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        for (const char* method : {"saveDialog", "openDialog"}) {
            check::Context context(std::string(method) + ": " + row.what);
            Dialogs d;
            d.save.chosen = d.open.chosen = row.chosen;
            const Answer& answer = d.call(method, {{"name", std::string("x")}});
            CHECK_EQ(answer.count, 1);
            if (row.answer) {
                CHECK(answer.value && std::holds_alternative<std::string>(*answer.value) &&
                      std::get<std::string>(*answer.value) == *row.answer);
            } else {
                CHECK(answer.none());
            }
        }
    }
    Dialogs d;
    CHECK(d.call("renameFile").notImplemented);
    CHECK(d.save.seen.empty() && d.open.seen.empty());
}

TEST_CASE(TheRealDialogWithoutADisplayIsAnsweredAsNoValue)
{
    // With a display wine would show the dialog and wait for a person: only headless.
    const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (probe) {
        DestroyWindow(probe);
        std::printf("  note: skipped, a display is present\n");
        return;
    }
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    FileChannel channel(makeFileDialogs([]() -> void* { return nullptr; }));
    for (const char* method : {"saveDialog", "openDialog"}) {
        check::Context context(method);
        Answer answer;
        channel.handleCall(method, {{"name", std::string("对局.sgf")}}, replyTo(answer));
        CHECK(answer.none());
    }
    wchar_t after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, after);
    CHECK_EQ(std::wstring(after), std::wstring(before));
}
