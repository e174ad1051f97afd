// Stone sounds, music and speech clips on Windows: PlaySoundW and MCI command strings
// (aliases "gobgm" for the looping music and "gospeak" for the current clip).
#include "sound_output_win.h"

#include "host_platform.h"
#include "win32_utils_win.h"

#include <cwchar>

namespace kavarin::host {

namespace win32 {

namespace {

// Windows file names cannot hold a double quote, so the path goes in as it is.
std::wstring openCommand(const std::string& path, const wchar_t* alias)
{
    return L"open \"" + utf8ToWide(path) + L"\" type mpegvideo alias " + alias;
}

class WinSoundOutput : public SoundOutput {
public:
    explicit WinSoundOutput(MciCommand mci) : mci_(std::move(mci)) {}

    void playShort(const std::string& path) override
    {
        const std::wstring wide = utf8ToWide(path);
        PlaySoundW(wide.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
    }

    void stopShort() override { PlaySoundW(nullptr, nullptr, 0); }

    void startLoop(const std::string& path) override
    {
        send(L"close gobgm");
        send(openCommand(path, L"gobgm"));
        send(L"play gobgm repeat");
    }

    void stopLoop() override { send(L"close gobgm"); }

    void startClip(const std::string& path, std::function<void(double)> length) override
    {
        send(L"close gospeak");
        double seconds = 0.0;
        if (send(openCommand(path, L"gospeak")) == 0) {
            send(L"set gospeak time format milliseconds");
            wchar_t answer[64] = {};
            if (mci_(L"status gospeak length", answer, 64) == 0)
                seconds = std::wcstod(answer, nullptr) / 1000.0;
            send(L"play gospeak");
        }
        length(seconds);
    }

    void stopClip() override { send(L"close gospeak"); }

private:
    MCIERROR send(const std::wstring& command) { return mci_(command, nullptr, 0); }

    MciCommand mci_;
};

}  // namespace

std::unique_ptr<SoundOutput> makeSoundOutput(MciCommand mci)
{
    return std::make_unique<WinSoundOutput>(std::move(mci));
}

}  // namespace win32

std::unique_ptr<SoundOutput> makeSoundOutput()
{
    return win32::makeSoundOutput([](const std::wstring& command, wchar_t* answer, UINT answerUnits) {
        return mciSendStringW(command.c_str(), answer, answerUnits, nullptr);
    });
}

}  // namespace kavarin::host
