// The local voice on Windows: one SAPI 5 voice (a Chinese one when installed). A waiter
// thread per utterance waits on the voice's completion event, obtained on the main thread,
// and posts its notice back; only the main thread touches the voice and the replies.
#include "host_platform.h"
#include "win32_utils_win.h"

#include <windows.h>

#include <sapi.h>

#include <system_error>
#include <thread>

namespace kavarin::host {

namespace {

class SapiVoice : public LocalVoice {
public:
    SapiVoice(ISpVoice* voice, HANDLE completion) : voice_(voice), completion_(completion) {}
    ~SapiVoice() override { voice_->Release(); }

    bool usable() const { return notices_.handle() != nullptr && completion_ != nullptr; }

    void say(const std::string& text, int rate) override
    {
        voice_->SetRate(rate);
        voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
        const std::wstring wide = win32::utf8ToWide(text);
        voice_->Speak(wide.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr);
    }

    void purge() override { voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr); }

    void whenIdle(std::function<void()> idle) override
    {
        const std::uint64_t id = ++lastNotice_;
        notices_.expect(id, std::move(idle));
        const HWND window = notices_.handle();
        HANDLE event = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), completion_, GetCurrentProcess(), &event, SYNCHRONIZE, FALSE, 0)) {
            win32::NoticeWindow::post(window, id);
            return;
        }
        try {
            std::thread([window, event, id] {
                WaitForSingleObject(event, INFINITE);
                CloseHandle(event);
                win32::NoticeWindow::post(window, id);
            }).detach();
        } catch (const std::system_error&) {
            // No waiter: the call is answered at once rather than never.
            CloseHandle(event);
            win32::NoticeWindow::post(window, id);
        }
    }

private:
    ISpVoice* voice_;
    HANDLE completion_;
    win32::NoticeWindow notices_;
    std::uint64_t lastNotice_ = 0;
};

void chooseChineseVoice(ISpVoice* voice)
{
    ISpObjectTokenCategory* category = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL, IID_ISpObjectTokenCategory,
                                reinterpret_cast<void**>(&category))))
        return;
    IEnumSpObjectTokens* tokens = nullptr;
    if (SUCCEEDED(category->SetId(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices", FALSE)) &&
        SUCCEEDED(category->EnumTokens(L"Language=804", nullptr, &tokens)) && tokens) {
        ISpObjectToken* token = nullptr;
        if (tokens->Next(1, &token, nullptr) == S_OK && token) {
            voice->SetVoice(token);
            token->Release();
        }
        tokens->Release();
    }
    category->Release();
}

}  // namespace

VoiceFactory makeVoiceFactory()
{
    return []() -> std::unique_ptr<LocalVoice> {
        ISpVoice* voice = nullptr;
        if (FAILED(CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice, reinterpret_cast<void**>(&voice))) || !voice)
            return nullptr;
        chooseChineseVoice(voice);
        auto sapi = std::make_unique<SapiVoice>(voice, voice->SpeakCompleteEvent());
        if (!sapi->usable())
            return nullptr;
        return sapi;
    };
}

}  // namespace kavarin::host
