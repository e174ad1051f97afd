#pragma once
// The app-wide toast: a short message near the top of the main window, one at a time,
// above any dialog. A new toast replaces the one shown at once.

#include <QString>

#include <chrono>

class QWidget;

namespace kavarin {

enum class AppToastKind { success, error, info };

// Returns at once; the toast hides itself after `duration` and a 220 ms exit animation.
// Shows nothing before the root view exists.
void showAppToast(const QString& message, AppToastKind kind = AppToastKind::info,
                  std::chrono::milliseconds duration = std::chrono::milliseconds(2500));

// The toast window now shown, or null.
QWidget* currentAppToast();

}  // namespace kavarin
