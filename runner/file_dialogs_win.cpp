// The SGF dialogs on Windows: the common save and open dialogs, modal to the main window.
#include "file_dialogs_win.h"

#include "host_platform.h"
#include "win32_utils_win.h"

#include <algorithm>
#include <array>
#include <cwchar>

namespace kavarin::host {

namespace win32 {

namespace {

// Two pairs, each text ending with a zero unit and the list with a second one.
const wchar_t kFilter[] = L"SGF 棋谱 (*.sgf)\0*.sgf\0所有文件 (*.*)\0*.*\0";

using PathBuffer = std::array<wchar_t, MAX_PATH>;

class WinFileDialogs : public FileDialogs {
public:
    WinFileDialogs(std::function<void*()> owner, DialogCall save, DialogCall open)
        : owner_(std::move(owner)), save_(std::move(save)), open_(std::move(open))
    {
    }

    void save(const std::string& suggestedName, PathCallback done) override
    {
        PathBuffer buffer{};
        // The channel has cut the name to 259 units already; this only keeps the end zero.
        const std::wstring name = utf8ToWide(suggestedName);
        std::copy_n(name.begin(), std::min(name.size(), buffer.size() - 1), buffer.begin());
        OPENFILENAMEW dialog = base(buffer);
        dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
        done(save_(&dialog) ? answer(buffer) : std::nullopt);
    }

    void open(PathCallback done) override
    {
        PathBuffer buffer{};
        OPENFILENAMEW dialog = base(buffer);
        dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR;
        done(open_(&dialog) ? answer(buffer) : std::nullopt);
    }

private:
    OPENFILENAMEW base(PathBuffer& buffer) const
    {
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = static_cast<HWND>(owner_ ? owner_() : nullptr);
        dialog.lpstrFilter = kFilter;
        dialog.nFilterIndex = 0;
        dialog.lpstrFile = buffer.data();
        dialog.nMaxFile = static_cast<DWORD>(buffer.size());
        dialog.lpstrDefExt = L"sgf";
        return dialog;
    }

    // A path that does not convert cleanly (a lone surrogate) is no answer, not another path.
    static std::optional<std::string> answer(const PathBuffer& buffer)
    {
        const std::wstring chosen(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
        std::string path = wideToUtf8(chosen.c_str());
        if (path.empty())
            return std::nullopt;
        return path;
    }

    std::function<void*()> owner_;
    DialogCall save_;
    DialogCall open_;
};

}  // namespace

std::unique_ptr<FileDialogs> makeFileDialogs(std::function<void*()> ownerWindow, DialogCall save, DialogCall open)
{
    return std::make_unique<WinFileDialogs>(std::move(ownerWindow), std::move(save), std::move(open));
}

}  // namespace win32

std::unique_ptr<FileDialogs> makeFileDialogs(std::function<void*()> ownerWindow)
{
    return win32::makeFileDialogs(std::move(ownerWindow), &GetSaveFileNameW, &GetOpenFileNameW);
}

}  // namespace kavarin::host
