#pragma once
// App-wide values: the root navigator key, through which code without a view at hand
// reaches the main window (the parent of every dialog and toast), and the engines still
// ending when their screen has gone.

#include <functional>
#include <memory>

class QWidget;

namespace kavarin {

class RootNavigatorKey {
public:
    // The root view's window, or null before the root view is built (or after it died).
    QWidget* currentWindow() const;
    // Done once by the root view.
    void install(QWidget* rootView);
};

// Created on first use and never replaced.
RootNavigatorKey& rootNavigatorKey();

// An engine whose stop has begun. Its stop needs the event loop, so the host keeps the loop
// running until every noted engine is gone: the processes are asked to quit, not orphaned.
void noteEngineEnding(std::weak_ptr<const void> engine);
// Calls `done` once, on the event loop, when every noted engine has ended or after limitMs.
void whenEnginesEnded(int limitMs, std::function<void()> done);

}  // namespace kavarin
