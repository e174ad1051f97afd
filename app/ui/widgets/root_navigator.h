#pragma once
// The root navigator key, through which code without a view at hand reaches the main window
// (the parent of every dialog and toast).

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

}  // namespace kavarin
