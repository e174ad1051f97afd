// The SGF dialogs on Windows: the common save and open dialogs, modal to the main window.
#include "host_platform.h"
#include "win32_utils_win.h"

#include <windows.h>

#include <commdlg.h>

#include <array>

namespace kavarin::host {

namespace {

// Two pairs, each text ending with a zero unit and the list with a second one.
const wchar_t kFilter[] = L"SGF 棋谱 (*.sgf)\0*.sgf\0所有文件 (*.*)\0*.*\0";

class WinFileDialogs : public FileDialogs {
public:
    explicit WinFileDialogs(std::function<void*()> owner) : owner_(std::move(owner)) {}

    void save(const std::string& suggestedName, PathCallback done) override
    {
        std::array<wchar_t, MAX_PATH> buffer{};
        // The channel has cut the name to 259 units already.
        const std::wstring name = win32::utf8ToWide(suggestedName).substr(0, MAX_PATH - 1);
        std::copy(name.begin(), name.end(), buffer.begin());
        OPENFILENAMEW dialog = base(buffer);
        dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
        done(GetSaveFileNameW(&dialog) ? answer(buffer) : std::nullopt);
    }

    void open(PathCallback done) override
    {
        std::array<wchar_t, MAX_PATH> buffer{};
        OPENFILENAMEW dialog = base(buffer);
        dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
        done(GetOpenFileNameW(&dialog) ? answer(buffer) : std::nullopt);
    }

private:
    OPENFILENAMEW base(std::array<wchar_t, MAX_PATH>& buffer) const
    {
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = static_cast<HWND>(owner_ ? owner_() : nullptr);
        dialog.lpstrFilter = kFilter;
        dialog.nFilterIndex = 0;
        dialog.lpstrFile = buffer.data();
        dialog.nMaxFile = MAX_PATH;
        dialog.lpstrDefExt = L"sgf";
        return dialog;
    }

    // A path that does not convert cleanly (a lone surrogate) is no answer, not another path.
    static std::optional<std::string> answer(const std::array<wchar_t, MAX_PATH>& buffer)
    {
        std::string path = win32::wideToUtf8(buffer.data());
        if (path.empty())
            return std::nullopt;
        return path;
    }

    std::function<void*()> owner_;
};

}  // namespace

std::unique_ptr<FileDialogs> makeFileDialogs(std::function<void*()> ownerWindow)
{
    return std::make_unique<WinFileDialogs>(std::move(ownerWindow));
}

}  // namespace kavarin::host
