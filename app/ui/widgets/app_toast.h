#pragma once
// The app-wide toast: a short message near the top of the main window, one at a time,
// above any dialog. A new toast replaces the one shown at once.

#include <QString>

#include <chrono>

class QWidget;

namespace kavarin {

enum class AppToastKind { success, error, info };

// A failure's text as the user reads it: the engine's failures carry their type's name in
// front of the message ("GoEngineException: …"), which no screen shows. Every toast, the
// banner and the coach pass their texts through here.
QString userErrorText(QString text);

// Returns at once; the toast hides itself after `duration` and a 220 ms exit animation.
// Shows nothing before the root view exists.
void showAppToast(const QString& message, AppToastKind kind = AppToastKind::info,
                  std::chrono::milliseconds duration = std::chrono::milliseconds(2500));

// The toast window now shown, or null.
QWidget* currentAppToast();

// While `band` is shown, toasts stand under it (the game screen's status banner): a red
// toast over a red banner would leave neither readable. Null: none.
void setAppToastBand(QWidget* band);

}  // namespace kavarin
