#pragma once
// Tab and Shift+Tab move on from a multi-line text input as they do from a line input, so
// that the keyboard is never trapped in one (a tab character typed into a chat message is
// never what the user meant). An input whose purpose is to hold tab characters says so
// with setTypesTabs(); every other one leaves on Tab, wherever it was made.

class QWidget;

namespace kavarin {

// Watches every multi-line input of the program from now on; once per process, later
// calls do nothing.
void installTabLeavesInputs();

// Marks an input whose Tab key types a tab character (and keeps it from leaving on Tab).
void setTypesTabs(QWidget* input, bool types = true);

// A field the user types into (a line or text input not set read-only).
bool isTextInput(const QWidget* widget);

}  // namespace kavarin
