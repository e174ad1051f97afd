#pragma once
// What each platform gives the host, behind one small interface: start and end duties,
// the facts for the window placement, the title bar's theme, and the players, voice and
// dialogs of the two channels. host_platform_linux.cpp serves it with Qt,
// host_platform_win.cpp and the other *_win.cpp files with Win32 alone.

#include "file_channel.h"
#include "sound_channel.h"
#include "window_placement.h"

#include <functional>
#include <memory>

class QWidget;

namespace kavarin::host {

// Before the application object exists / after it is gone (Windows: the parent's
// console and COM for the main thread).
void startPlatform();
void stopPlatform();

PlacementInput placementInput();

// Deletes the window when the system destroys it without closing it first (another
// program destroying it on X11), so the program never runs on without a window.
void endWithWindow(QWidget* window);

// The native window handle (HWND on Windows); elsewhere the window manager draws the frame.
void applyTitleBarTheme(void* nativeWindow);
// Whether a native message tells that the user's theme changed.
bool isThemeChangeMessage(const void* nativeMessage);

std::unique_ptr<SoundOutput> makeSoundOutput();
VoiceFactory makeVoiceFactory();
// ownerWindow gives the main window when a dialog opens: a QWidget* on Linux, an HWND on Windows.
std::unique_ptr<FileDialogs> makeFileDialogs(std::function<void*()> ownerWindow);

}  // namespace kavarin::host
