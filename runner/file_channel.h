#pragma once
// "kavarin/file": the system's save and open dialogs for SGF records, owned by the main
// window. The dispatch and the suggested-name rule live here; the dialogs are a seam
// (QFileDialog on Linux, the common dialogs on Windows).

#include "channel_types.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavarin::host {

using PathCallback = std::function<void(std::optional<std::string> utf8Path)>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Modal to the main window, with the types "SGF 棋谱 (*.sgf)" (first, selected) and
    // "所有文件 (*.*)" (on Linux filtering by "*": there "*.*" would hide a name without an
    // extension), the default suffix "sgf", leaving the process's
    // current folder alone. It opens where the system's habit is: Windows remembers the
    // folder last used itself; on Linux the folder of the file last chosen, else home.
    // `done` is called once with the chosen path, or none when cancelled or failed.
    // Save: the suggested name filled in, and a confirmation before overwriting.
    virtual void save(const std::string& suggestedName, PathCallback done) = 0;
    // Open: only an existing file in an existing folder.
    virtual void open(PathCallback done) = 0;
};

// The longest start of a UTF-8 text that fits in maxUnits UTF-16 units, never cutting a
// character (a surrogate pair stays whole).
std::string cutToUtf16Units(const std::string& utf8, std::size_t maxUnits);

constexpr std::size_t kSuggestedNameUnits = 259;

class FileChannel : public ChannelHandler {
public:
    explicit FileChannel(std::unique_ptr<FileDialogs> dialogs);
    void handleCall(std::string_view method, const Args& args, std::unique_ptr<Reply> reply) override;

private:
    std::unique_ptr<FileDialogs> dialogs_;
};

}  // namespace kavarin::host
