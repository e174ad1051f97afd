// The local voice on Windows: one SAPI 5 voice (a Chinese one when installed). A waiter
// thread per utterance waits on the voice's completion event, obtained on the main thread,
// and posts its notice back; only the main thread touches the voice and the replies.
#include "local_voice_win.h"

#include "host_platform.h"
#include "win32_utils_win.h"

#include <sapi.h>

#include <cstdint>
#include <system_error>
#include <thread>

namespace kavarin::host {

namespace win32 {

namespace {

class WaitedVoice : public LocalVoice {
public:
    WaitedVoice(std::unique_ptr<SpeechEngine> engine, DWORD recheckMs) : engine_(std::move(engine)), recheckMs_(recheckMs) {}

    bool usable() const { return notices_.handle() != nullptr && engine_->completionEvent() != nullptr; }

    void say(const std::string& text, int rate) override
    {
        engine_->setRate(rate);
        engine_->purge();
        engine_->speak(utf8ToWide(text));
    }

    void purge() override { engine_->purge(); }

    void whenIdle(std::function<void()> idle) override { watch(++lastNotice_, std::move(idle), 0); }

private:
    void watch(std::uint64_t id, std::function<void()> idle, DWORD pauseMs)
    {
        if (!startWaiter(id, pauseMs)) {
            // No waiter: answered at once rather than never.
            notices_.expect(id, std::move(idle));
            NoticeWindow::post(notices_.handle(), id);
            return;
        }
        // The event is also signalled for a moment by the purge that makes way for the next
        // utterance, and it may not yet be reset straight after an asynchronous Speak; only
        // a voice that says it is done ends the wait, otherwise the waiter looks again.
        notices_.expect(id, [this, id, idle = std::move(idle)]() mutable {
            if (engine_->busy())
                watch(id, std::move(idle), recheckMs_);
            else
                idle();
        });
    }

    bool startWaiter(std::uint64_t id, DWORD pauseMs)
    {
        const HWND window = notices_.handle();
        HANDLE event = nullptr;
        // The waiter has its own handle: the engine's may go with the voice while it waits.
        if (!DuplicateHandle(GetCurrentProcess(), engine_->completionEvent(), GetCurrentProcess(), &event, SYNCHRONIZE, FALSE, 0))
            return false;
        try {
            std::thread([window, event, id, pauseMs] {
                if (pauseMs > 0)
                    Sleep(pauseMs);
                WaitForSingleObject(event, INFINITE);
                CloseHandle(event);
                NoticeWindow::post(window, id);
            }).detach();
        } catch (const std::system_error&) {
            CloseHandle(event);
            return false;
        }
        return true;
    }

    std::unique_ptr<SpeechEngine> engine_;
    DWORD recheckMs_;
    NoticeWindow notices_;
    std::uint64_t lastNotice_ = 0;
};

}  // namespace

std::unique_ptr<LocalVoice> makeWaitedVoice(std::unique_ptr<SpeechEngine> engine, DWORD recheckMs)
{
    auto voice = std::make_unique<WaitedVoice>(std::move(engine), recheckMs);
    if (!voice->usable())
        return nullptr;
    return voice;
}

}  // namespace win32

namespace {

class SapiEngine : public win32::SpeechEngine {
public:
    explicit SapiEngine(ISpVoice* voice) : voice_(voice), completion_(voice->SpeakCompleteEvent()) {}
    ~SapiEngine() override { voice_->Release(); }

    void setRate(int rate) override { voice_->SetRate(rate); }
    void purge() override { voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr); }
    void speak(const std::wstring& text) override { voice_->Speak(text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr); }
    HANDLE completionEvent() override { return completion_; }
    // S_FALSE: the time (none) ran out before the voice was done.
    bool busy() override { return voice_->WaitUntilDone(0) == S_FALSE; }

private:
    ISpVoice* voice_;
    HANDLE completion_;  // the voice's own; never closed by us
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
        return win32::makeWaitedVoice(std::make_unique<SapiEngine>(voice));
    };
}

}  // namespace kavarin::host
