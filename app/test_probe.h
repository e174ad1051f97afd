#pragma once
// A window onto the running program for the end-to-end tests: when KAVARIN_TEST_PROBE names
// a local socket path, the program listens there and answers one JSON request per line,
// each reply with its request's "id" (which widgets exist, where they are on the screen, whether they are visible and enabled,
// what text they show; the board's stones and where an intersection lies; a screenshot).
// Without the variable it does nothing and opens nothing.

class QObject;

namespace kavarin {

// Starts listening when the variable is set; the listener lives as long as `owner`.
void startTestProbe(QObject* owner);

}  // namespace kavarin
