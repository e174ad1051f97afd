#pragma once
// The app's entry point and its root view. The host creates a KavarinApplication, registers
// its channel handlers on a messenger and calls kavarinMain, which gives the root view to
// embed as the main window's only child.

#include "platform/method_channel.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

namespace kavarin {

class HomeBoardPage;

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
    HomeBoardPage* home() const { return home_; }

private:
    HomeBoardPage* home_;
};

// Prepares the toolkit (Chinese locale and Qt's own Chinese texts), registers the
// engine's licences and builds the root view. The arguments are not used.
QWidget* kavarinMain(const QStringList& arguments, platform::MethodMessenger* messenger);

// Adds the collector of KataGo's two licence entries (once per process).
void registerNativeLicenses();

}  // namespace kavarin
