#pragma once
// The local voice on Windows, split at the system voice: SpeechEngine is what SAPI gives
// (SAPI in local_voice_win.cpp, a stand-in in the tests), and the voice built on it waits
// for the end of each utterance on a thread of its own and tells the main thread.

#include "sound_channel.h"

#include <windows.h>

#include <memory>
#include <string>

namespace kavarin::host::win32 {

// A system voice; every call comes from the main thread (SAPI's voice lives in its apartment).
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    virtual void setRate(int rate) = 0;
    // Drops what is queued and being spoken.
    virtual void purge() = 0;
    // Queues the text as plain text and returns at once.
    virtual void speak(const std::wstring& text) = 0;
    // Signalled while the voice has nothing to speak; owned by the engine, waited on from
    // other threads (a kernel event may be, the voice itself may not).
    virtual HANDLE completionEvent() = 0;
    // Whether something is still queued or being spoken, asked when the event was seen.
    virtual bool busy() = 0;
};

// How long a waiter pauses before it looks again when the event was signalled while the
// voice was still busy.
constexpr DWORD kRecheckMs = 100;

// The local voice over an engine; null when the engine has no completion event or no
// notice window can be made.
std::unique_ptr<LocalVoice> makeWaitedVoice(std::unique_ptr<SpeechEngine> engine, DWORD recheckMs = kRecheckMs);

}  // namespace kavarin::host::win32
