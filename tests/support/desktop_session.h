#pragma once
// The real kavarin program on a desktop of its own: a private Xvfb with openbox on a
// laptop-sized screen, real input through xdotool, and a home folder whose "~/.katago"
// holds the fake KataGo. For suites that define KAVARIN_EXE and FAKE_KATAGO.

#include "support/program_env.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kavarin::testing {

// Deadline of one condition: far more than an idle machine needs (the program runs under
// the sanitizers, and the machine may be loaded).
constexpr int kDeadlineMs = 60000;

// Runs the test's event loop (a loopback backend answers in it) until `done` holds.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = kDeadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(limitMs))
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Xvfb on a display it picks itself, with openbox, 1366 × 768; ends with the object.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    ~XServer()
    {
        for (QProcess* p : {&wm_, &server_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
    }

    // False when a tool is missing or the server did not come up; reason() says which.
    bool start()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                reason_ = QStringLiteral("%1 is not installed (scripts/test installs it)").arg(QString::fromLatin1(tool));
                return false;
            }
        }
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
        QByteArray number;
        const bool up = server_.waitForStarted(10000) && waitUntil([&] {
            number += server_.readAllStandardOutput();
            return number.contains('\n') || server_.state() == QProcess::NotRunning;
        }, 30000) && number.contains('\n');
        if (!up) {
            reason_ = QStringLiteral("Xvfb did not start: ") + QString::fromUtf8(server_.readAllStandardError());
            return false;
        }
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        wm_.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
        wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!wm_.waitForStarted(10000) ||
            !waitUntil([&] { return !xdotool({QStringLiteral("getdisplaygeometry")}).isEmpty(); }, 30000)) {
            reason_ = QStringLiteral("openbox did not start on ") + display_;
            return false;
        }
        return true;
    }

    const QString& reason() const { return reason_; }
    const QString& display() const { return display_; }

    // `env` pointed at this display and at no other.
    QProcessEnvironment environment(QProcessEnvironment env) const
    {
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.remove(QStringLiteral("XAUTHORITY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    // The program's environment on this display, running on (not closing after its first
    // frame), with its user folders in `home`.
    QProcessEnvironment programEnvironment(const QString& home) const
    {
        QProcessEnvironment env = environment(testing::programEnvironment(home));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("KAVARIN_EXIT_AFTER_FIRST_FRAME"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        // No keyring, no desktop bus of the machine: every secret goes to the home folder. A
        // bus address that fails at once: without any, libdbus starts a bus of its own through
        // X ("autolaunch"), and Qt's accessibility bridge waits for it, at times for ever.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus"));
        return env;
    }

    // Runs xdotool on this display; its standard output.
    QString xdotool(const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
        p.start(QStringLiteral("xdotool"), arguments);
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The program's windows on the screen (its title names it), as xdotool lists them.
    QStringList programWindows() const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("Kavarin")})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // Closes the window as a user does: alt+F4 on it once it is the active one. On a busy
    // machine the window manager may not have given it the keyboard yet when the keys go
    // out, and they are lost: as a user would, the keys are pressed again while the window
    // stays on the screen (a window whose close was taken leaves it at once).
    void closeWindow(const QString& window) const
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            waitUntil([&] { return xdotool({QStringLiteral("getwindowfocus")}) == window; }, 10000);
            xdotool({QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("alt+F4")});
            if (waitUntil([&] { return !programWindows().contains(window); }, 15000))
                return;
        }
    }

private:
    QProcess server_;
    QProcess wm_;
    QString display_;
    QString reason_;
};

// The user's engine folder "~/.katago" in `home`: the fake KataGo and two (empty) networks.
inline void installFakeEngine(const QString& home)
{
    const QString kata = home + QStringLiteral("/.katago");
    ASSERT_TRUE(QDir().mkpath(kata + QStringLiteral("/models")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_KATAGO), kata + QStringLiteral("/katago")));
    for (const char* name : {"/models/normal.bin.gz", "/models/b18c384nbt-humanv0.bin.gz"}) {
        QFile model(kata + QString::fromLatin1(name));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    }
}

// Engine processes started from the fake in `home` that still run, by process id.
inline std::vector<qint64> fakeEngineProcesses(const QString& home)
{
    std::vector<qint64> found;
    const QByteArray program = (home + QStringLiteral("/.katago/katago")).toUtf8();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (pid.toLongLong() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(program))
            found.push_back(pid.toLongLong());
    }
    return found;
}

}  // namespace kavarin::testing
