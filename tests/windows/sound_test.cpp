// The players of "kavarin/sound" on Windows: the MCI command strings they send and the clip
// length they make of the answers, then the real PlaySound, MCI and SAPI as wine has them.
#include "check.h"
#include "support.h"

#include "host_platform.h"
#include "sound_output_win.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

using namespace kavarin;
using namespace kavarin::host;
using kavarin::wintest::Answer;
using kavarin::wintest::pumpUntil;
using kavarin::wintest::replyTo;
using kavarin::wintest::sourcePath;

namespace {

// Records every command; answers open and status as the row says.
struct ScriptedMci {
    MCIERROR openResult = 0;
    MCIERROR statusResult = 0;
    const wchar_t* statusText = L"";
    std::vector<std::wstring> commands;

    win32::MciCommand command()
    {
        return [this](const std::wstring& text, wchar_t* answer, UINT units) -> MCIERROR {
            commands.push_back(text);
            if (text.rfind(L"open ", 0) == 0)
                return openResult;
            if (text.rfind(L"status ", 0) == 0) {
                if (answer && units > 0)
                    lstrcpynW(answer, statusText, static_cast<int>(units));
                return statusResult;
            }
            return 0;
        };
    }
};

}  // namespace

TEST_CASE(ClipsAreOpenedAsMpegAudioAndTheirLengthIsRead)
{
    const std::string path = "C:\\Users\\棋手\\AppData\\Local\\Temp\\tts_提示.mp3";
    const std::wstring open = L"open \"C:\\Users\\棋手\\AppData\\Local\\Temp\\tts_提示.mp3\" type mpegvideo alias gospeak";
    struct Row {
        const char* what;
        MCIERROR openResult;
        MCIERROR statusResult;
        const wchar_t* statusText;
        double seconds;
        std::vector<std::wstring> commands;
    };
    const std::vector<std::wstring> all = {L"close gospeak", open, L"set gospeak time format milliseconds", L"status gospeak length",
                                           L"play gospeak"};
    const Row rows[] = {
        {"a clip of 3.5 s", 0, 0, L"3500", 3.5, all},
        {"a length that cannot be read: plays all the same", 0, MCIERR_UNSUPPORTED_FUNCTION, L"", 0.0, all},
        {"a file MCI cannot open: nothing plays", MCIERR_FILE_NOT_FOUND, 0, L"", 0.0, {L"close gospeak", open}},
    };
    for (const Row& row : rows) {
        check::Context context(row.what);
        ScriptedMci mci{row.openResult, row.statusResult, row.statusText, {}};
        auto output = win32::makeSoundOutput(mci.command());
        std::vector<double> lengths;
        output->startClip(path, [&](double seconds) { lengths.push_back(seconds); });
        CHECK(lengths == std::vector<double>{row.seconds});  // once, before startClip returns
        CHECK(mci.commands == row.commands);
    }

    ScriptedMci mci;
    auto output = win32::makeSoundOutput(mci.command());
    output->startLoop("D:\\音乐\\bgm.mp3");
    output->stopLoop();
    output->stopClip();
    CHECK(mci.commands == (std::vector<std::wstring>{L"close gobgm", L"open \"D:\\音乐\\bgm.mp3\" type mpegvideo alias gobgm",
                                                     L"play gobgm repeat", L"close gobgm", L"close gospeak"}));
}

TEST_CASE(EveryCallOfTheRealSoundChannelIsAnsweredOnce)
{
    // The voice lives in the main thread's apartment, as in the program.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        const bool voice = makeVoiceFactory()() != nullptr;
        std::printf("  note: the SAPI voice is %s\n", voice ? "usable" : "not usable (no completion event)");
        SoundChannel channel(makeSoundOutput(), makeVoiceFactory());
        std::deque<Answer> answers;
        auto call = [&](const std::string& method, Args args = {}) -> Answer& {
            answers.emplace_back();
            channel.handleCall(method, args, replyTo(answers.back()));
            return answers.back();
        };
        const std::string stone = sourcePath("app/assets/sounds/stone1.wav");
        const std::string clip = sourcePath("tests/host/data/clip_3500ms.mp3");
        const std::string missing = sourcePath("tests/host/data/没有这个文件.mp3");

        CHECK(call("playStone", {{"path", stone}}).none());
        CHECK(call("playStone", {{"path", missing}}).none());  // no default sound, no wait
        CHECK(call("startBgm", {{"path", clip}}).none());
        CHECK(call("startBgm", {{"path", missing}}).none());
        CHECK(call("stopBgm").none());
        CHECK(call("stopBgm").none());
        CHECK(call("speak", {{"path", missing}}).number(0.0));
        Answer& real = call("speak", {{"path", clip}});
        // Wine's MCI opens MP3 only with GStreamer's plugins and a sound device; without
        // them the clip is "unreadable", which is the 0.0 answer.
        if (CHECK(real.count == 1 && std::holds_alternative<double>(*real.value))) {
            const double seconds = std::get<double>(*real.value);
            CHECK(seconds == 0.0 || std::fabs(seconds - 3.5) < 0.05);
            std::printf("  note: MCI gave the 3.5 s clip a length of %.3f s\n", seconds);
        }
        CHECK(call("stopSpeak").none());
        // Wine's SAPI makes a voice object without a completion event, so there is no
        // voice and the call is answered at once; a voice that speaks ends it later.
        Answer& said = call("sayText", {{"text", std::string("测试")}, {"rate", 0.5}});
        CHECK(pumpUntil([&] { return said.count > 0; }));
        CHECK(said.none());
        Answer& unknown = call("vibrate");
        CHECK(unknown.count == 1 && unknown.notImplemented);
        channel.shutdown();
        pumpUntil([] { return true; });  // notices still on their way get their turn first
        for (const Answer& answer : answers)
            CHECK_EQ(answer.count, 1);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
}
