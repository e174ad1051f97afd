// The kavarin program: creates the application, places the main window hidden, opens the
// "kavarin/sound" and "kavarin/file" channels, runs the app's entry point, embeds its root
// view and shows the window, readying the sound players once its first frame is shown;
// closing the window ends sound and speech first, then the engines, then the program.
#include "channel_bridge.h"
#include "host_platform.h"
#include "host_window.h"
#include "app_globals.h"
#include "main.h"
#include "test_probe.h"

#include <QPointer>

#include <cstdio>
#include <memory>

namespace {

// A stopped engine has its grace to quit before it is killed; this covers both of its
// processes with room to spare.
constexpr int kEngineEndLimitMs = 5000;

// For tests and benchmarks only: close the window as soon as its first frame is painted.
bool exitAfterFirstFrame()
{
    return qEnvironmentVariableIntValue("KAVARIN_EXIT_AFTER_FIRST_FRAME") == 1;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace kavarin;
    host::startPlatform();
    int code = 0;
    {
        KavarinApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("kavarin"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.2+132"));

        // The channels outlive the window: the root view's services still call them
        // while the window goes.
        platform::MethodMessenger messenger;
        QPointer<QWidget> owner;
        host::SoundChannel sound(host::makeSoundOutput(), host::makeVoiceFactory());
        host::FileChannel files(host::makeFileDialogs([&owner]() -> void* {
#ifdef Q_OS_WIN
            return owner ? reinterpret_cast<void*>(owner->winId()) : nullptr;
#else
            return owner.data();
#endif
        }));

        host::bindChannel(messenger, QStringLiteral("kavarin/sound"), &sound);
        host::bindChannel(messenger, QStringLiteral("kavarin/file"), &files);
        // The app's entry point sets the program's font and colours: the window is made
        // after it, so nothing is first laid out in Qt's defaults and then again.
        QWidget* root = kavarinMain(QCoreApplication::arguments().mid(1), &messenger);
        // Deleted on close; the program ends with its window however the window goes, once
        // the app's engines have ended (their stop needs the event loop).
        app.setQuitOnLastWindowClosed(false);
        QPointer<host::HostWindow> window = new host::HostWindow(host::placementInput());
        window->setAttribute(Qt::WA_DeleteOnClose);
        owner = window.data();
        window->embed(root);
        window->setTeardown([&sound] { sound.shutdown(); });
        // Only the end-to-end tests set its variable; otherwise it opens nothing.
        startTestProbe(&app);
        QObject::connect(window.data(), &QObject::destroyed, &app,
                         [] { whenEnginesEnded(kEngineEndLimitMs, [] { QCoreApplication::quit(); }); });
        host::endWithWindow(window.data());
        if (exitAfterFirstFrame()) {
            QObject::connect(window.data(), &host::HostWindow::firstFrame, window.data(), [w = window.data()] {
                std::puts("kavarin: first frame");
                std::fflush(stdout);
                w->close();
            });
        } else {
            // Loading the media backend takes a noticeable moment: after the first frame.
            QObject::connect(window.data(), &host::HostWindow::firstFrame, window.data(), [&sound] { sound.prepare(); });
        }
        window->showNormal();
        code = QCoreApplication::exec();
        delete window.data();
        messenger.removeHandler(QStringLiteral("kavarin/sound"));
        messenger.removeHandler(QStringLiteral("kavarin/file"));
    }
    host::stopPlatform();
    return code;
}
