#pragma once
// App-wide values: the root navigator key (kept with the dialog base and the toast that
// reach the main window through it), and the engines still ending when their screen has gone.

#include "ui/widgets/root_navigator.h"

#include <functional>
#include <memory>

namespace kavarin {

// An engine whose stop has begun. Its stop needs the event loop, so the host keeps the loop
// running until every noted engine is gone: the processes are asked to quit, not orphaned.
void noteEngineEnding(std::weak_ptr<const void> engine);
// Calls `done` once, on the event loop, when every noted engine has ended or after limitMs.
void whenEnginesEnded(int limitMs, std::function<void()> done);

}  // namespace kavarin
