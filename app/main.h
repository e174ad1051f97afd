#pragma once
// The app's entry point and its root view. The host creates a KavarinApplication, registers
// its channel handlers on a messenger and calls kavarinMain, which gives the root view to
// embed as the main window's only child.

#include "platform/method_channel.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

namespace kavarin {

class GamePage;

// "青岚围棋 · Kavarin"
QString appTitle();

// The application object. An exception that escapes an event handler or a slot is caught
// and logged here instead of ending the program.
class KavarinApplication : public QApplication {
public:
    KavarinApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The root view: the title, the one locale (zh_CN), the root navigator key and the home
// screen.
class KavarinApp : public QWidget {
    Q_OBJECT
public:
    explicit KavarinApp(QWidget* parent = nullptr);
    // Disposes the home screen's controller and notes its engine as ending.
    ~KavarinApp() override;
    GamePage* home() const { return home_; }

private:
    GamePage* home_;
};

// Prepares the toolkit (Chinese locale and Qt's own Chinese texts), registers the
// engine's licences and builds the root view. The arguments are not used.
QWidget* kavarinMain(const QStringList& arguments, platform::MethodMessenger* messenger);

// Makes the Simplified Chinese face the application's font, the first installed of the
// faces the program knows; gives its family, or nothing when none is installed.
QString preferSimplifiedChineseFont();

// Adds the collector of KataGo's two licence entries (once per process).
void registerNativeLicenses();

// Qt spreads a large fill over the global thread pool and waits for it to finish: the
// threads' start and hand-offs cost the first frame more than the fill, and on a busy
// machine the screen waits for each of them to get a processor. One helper is kept.
void limitPaintThreads();

}  // namespace kavarin
