// Stone sounds, music and speech clips on Windows: PlaySoundW and MCI command strings
// (aliases "gobgm" for the looping music and "gospeak" for the current clip).
#include "host_platform.h"
#include "win32_utils_win.h"

#include <windows.h>

#include <mmsystem.h>

#include <cwchar>

namespace kavarin::host {

namespace {

MCIERROR mci(const std::wstring& command, wchar_t* answer = nullptr, UINT answerSize = 0)
{
    return mciSendStringW(command.c_str(), answer, answerSize, nullptr);
}

// Windows file names cannot hold a double quote, so the path goes in as it is.
std::wstring openCommand(const std::string& path, const wchar_t* alias)
{
    return L"open \"" + win32::utf8ToWide(path) + L"\" type mpegvideo alias " + alias;
}

class WinSoundOutput : public SoundOutput {
public:
    void playShort(const std::string& path) override
    {
        const std::wstring wide = win32::utf8ToWide(path);
        PlaySoundW(wide.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
    }

    void stopShort() override { PlaySoundW(nullptr, nullptr, 0); }

    void startLoop(const std::string& path) override
    {
        mci(L"close gobgm");
        mci(openCommand(path, L"gobgm"));
        mci(L"play gobgm repeat");
    }

    void stopLoop() override { mci(L"close gobgm"); }

    void startClip(const std::string& path, std::function<void(double)> length) override
    {
        mci(L"close gospeak");
        double seconds = 0.0;
        if (mci(openCommand(path, L"gospeak")) == 0) {
            mci(L"set gospeak time format milliseconds");
            wchar_t answer[64] = {};
            if (mci(L"status gospeak length", answer, 64) == 0)
                seconds = std::wcstod(answer, nullptr) / 1000.0;
            mci(L"play gospeak");
        }
        length(seconds);
    }

    void stopClip() override { mci(L"close gospeak"); }
};

}  // namespace

std::unique_ptr<SoundOutput> makeSoundOutput()
{
    return std::make_unique<WinSoundOutput>();
}

}  // namespace kavarin::host
