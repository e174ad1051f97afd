#pragma once
// Stone sounds, music and clips on Windows, with the MCI command strings going through one
// function: mciSendStringW in the program, a recorder in the tests.

#include "sound_channel.h"

#include <windows.h>

#include <mmsystem.h>

#include <functional>
#include <memory>
#include <string>

namespace kavarin::host::win32 {

// Sends one command string; `answer` (answerUnits long, or null) receives its return text.
using MciCommand = std::function<MCIERROR(const std::wstring& command, wchar_t* answer, UINT answerUnits)>;

std::unique_ptr<SoundOutput> makeSoundOutput(MciCommand mci);

}  // namespace kavarin::host::win32
