#pragma once
// What the Windows tests share: answers that count themselves, a message pump that waits
// for a condition, and paths into the source tree.

#include "support/host_answers.h"

#include <windows.h>

#include <functional>
#include <string>

namespace kavarin::wintest {

using testing::Answer;
using testing::replyTo;

// Runs the thread's messages until `done` holds; false when it still does not after the
// safety limit.
bool pumpUntil(const std::function<bool()>& done, DWORD limitMs = 10000);

// A file of the source tree as a Windows path (wine shows the Linux root as Z:).
std::string sourcePath(const std::string& relative);

}  // namespace kavarin::wintest
