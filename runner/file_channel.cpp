/*
 * Hands the two dialog calls to the dialogs object and answers from its callback, which may run
 * after handleCall has returned; other methods are refused at once.
 */
#include "file_channel.h"

namespace kavarin::host {

std::string cutToUtf16Units(const std::string& utf8, std::size_t maxUnits)
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length: 0xE6 >> 4 is 0xE, so 3 bytes and one unit; 0xF0 >> 3 is
        // 0x1E, so 4 bytes and two units.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        const std::size_t needed = length == 4 ? 2 : 1;
        if (units + needed > maxUnits || i + length > utf8.size())
            break;
        units += needed;
        i += length;
    }
    return utf8.substr(0, i);
}

FileChannel::FileChannel(std::unique_ptr<FileDialogs> dialogs) : dialogs_(std::move(dialogs)) {}

void FileChannel::handleCall(std::string_view method, const Args& args, std::unique_ptr<Reply> reply)
{
    if (method != "saveDialog" && method != "openDialog") {
        reply->notImplemented();
        return;
    }
    // PathCallback is a std::function, which needs a copyable callable, so the lambda cannot hold
    // the unique_ptr itself.
    std::shared_ptr<Reply> shared(std::move(reply));
    // An empty path would make the app read or write "": it is answered as no value.
    auto done = [shared](std::optional<std::string> path) {
        if (path && !path->empty())
            shared->success(std::move(*path));
        else
            shared->success({});
    };
    if (method == "saveDialog")
        dialogs_->save(cutToUtf16Units(stringArgument(args, "name"), kSuggestedNameUnits), std::move(done));
    else
        dialogs_->open(std::move(done));
}

}  // namespace kavarin::host
