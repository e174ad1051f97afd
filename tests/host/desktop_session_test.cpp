// The kavarin program in a real X session (Xvfb with a window manager on a laptop-sized
// screen), driven by real X input, with the fake KataGo as the user's engine.
#include "support/program_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

bool waitFor(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(limitMs))
            return false;
        QThread::msleep(50);
    }
    return true;
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// An X server of its own with openbox on it, 1366 × 768.
class XSession {
public:
    bool start()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                missing_ = QString::fromLatin1(tool);
                return false;
            }
        }
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        server_.start();
        if (!server_.waitForStarted(5000))
            return false;
        QByteArray number;
        if (!waitFor([&] {
                server_.waitForReadyRead(100);
                number += server_.readAllStandardOutput();
                return number.contains('\n');
            }, 10000))
            return false;
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        wm_.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
        wm_.setProgram(QStringLiteral("openbox"));
        wm_.setArguments({QStringLiteral("--sm-disable")});
        wm_.start();
        return wm_.waitForStarted(5000) && waitFor([&] { return !tool({QStringLiteral("getdisplaygeometry")}).isEmpty(); }, 5000);
    }

    ~XSession()
    {
        for (QProcess* p : {&wm_, &server_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
    }

    const QString& missing() const { return missing_; }
    const QString& display() const { return display_; }

    QProcessEnvironment environment(QProcessEnvironment env) const
    {
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.remove(QStringLiteral("XAUTHORITY"));
        return env;
    }

    // Runs xdotool on this display and gives its output.
    QString tool(const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
        p.start(QStringLiteral("xdotool"), arguments);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The program's main window once it is mapped, or 0.
    quint32 waitForWindow(int limitMs) const
    {
        quint32 id = 0;
        waitFor([&] {
            const QStringList found = tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                            QStringLiteral("Kavarin")})
                                          .split(u'\n', Qt::SkipEmptyParts);
            if (!found.isEmpty())
                id = found.last().toUInt();
            return id != 0;
        }, limitMs);
        return id;
    }

private:
    QProcess server_;
    QProcess wm_;
    QString display_;
    QString missing_;
};

// The user's engine folder "~/.katago" holding the fake KataGo and two (empty) networks.
void installFakeEngine(const QString& home)
{
    const QString kata = home + QStringLiteral("/.katago");
    ASSERT_TRUE(QDir().mkpath(kata + QStringLiteral("/models")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_KATAGO), kata + QStringLiteral("/katago")));
    for (const char* name : {"/models/normal.bin.gz", "/models/b18c384nbt-humanv0.bin.gz"}) {
        QFile model(kata + QString::fromLatin1(name));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    }
}

// Engine processes of this test still running: any process started from the test's home.
int enginesRunning(const QString& home)
{
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith((home + QStringLiteral("/.katago/katago")).toUtf8()))
            ++count;
    }
    return count;
}

class DesktopSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.start())
            GTEST_SKIP() << "no X session: " << x.missing().toStdString();
        ASSERT_NO_FATAL_FAILURE(installFakeEngine(home.path()));
        QProcessEnvironment env = x.environment(kavarin::testing::programEnvironment(home.path()));
        env.remove(QStringLiteral("KAVARIN_EXIT_AFTER_FIRST_FRAME"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("FAKE_KATAGO_LOG"), home.filePath(QStringLiteral("{role}.log")));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(KAVARIN_EXE), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        window = x.waitForWindow(60000);
        ASSERT_NE(window, 0u) << program.readAllStandardError().toStdString();
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    QString log(const char* role) const { return readAll(home.filePath(QString::fromLatin1(role) + QStringLiteral(".log"))); }

    // Waits for the end and checks that it was a clean one.
    void expectCleanExit()
    {
        ASSERT_TRUE(program.waitForFinished(30000)) << "the program runs on without its window";
        const QByteArray err = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains("LeakSanitizer")) << err.toStdString();
        EXPECT_FALSE(err.contains("ERROR: AddressSanitizer")) << err.toStdString();
    }

    XSession x;
    QTemporaryDir home;
    QProcess program;
    quint32 window = 0;
};

TEST_F(DesktopSession, ClosingAfterAMoveQuitsEveryEngineProcessAndExitsCleanly)
{
    const QString id = QString::number(window);
    // A tap near the board's centre (the status line is below it).
    QMap<QString, int> geometry;
    for (const QString& line : x.tool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(u'\n'))
        geometry[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
    x.tool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(geometry["WIDTH"] / 2),
            QString::number(geometry["HEIGHT"] / 2 - 30), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitFor([&] { return log("play").contains(QStringLiteral("genmove")); }, 60000)) << log("play").toStdString();
    ASSERT_TRUE(waitFor([&] { return enginesRunning(home.path()) == 2; }, 10000));
    QThread::msleep(500);  // the AI's answer is drawn

    x.tool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    x.tool({QStringLiteral("key"), QStringLiteral("--window"), id, QStringLiteral("alt+F4")});
    expectCleanExit();
    EXPECT_TRUE(log("play").contains(QStringLiteral("\nquit"))) << log("play").toStdString();
    EXPECT_TRUE(log("analysis").contains(QStringLiteral("\nquit"))) << log("analysis").toStdString();
    EXPECT_EQ(enginesRunning(home.path()), 0);
}

TEST_F(DesktopSession, WindowDestroyedByAnotherProgramEndsTheProgram)
{
    xcb_connection_t* c = xcb_connect(x.display().toLatin1().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_destroy_window(c, window);
    xcb_flush(c);
    expectCleanExit();
    xcb_disconnect(c);
}

TEST_F(DesktopSession, WindowWithItsFrameFitsTheWorkAreaAndHasTheIcon)
{
    xcb_connection_t* c = xcb_connect(x.display().toLatin1().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    auto atom = [c](const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr), &free);
        return r ? r->atom : xcb_atom_t(XCB_NONE);
    };
    auto cardinals = [c](xcb_window_t w, xcb_atom_t property) {
        std::vector<uint32_t> values;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> r(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_CARDINAL, 0, 16), nullptr), &free);
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
            values.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
        }
        return values;
    };
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t extentsAtom = atom("_NET_FRAME_EXTENTS");
    std::vector<uint32_t> extents;
    ASSERT_TRUE(waitFor([&] { return (extents = cardinals(window, extentsAtom)).size() == 4; }, 10000));
    const std::vector<uint32_t> work = cardinals(root, atom("_NET_WORKAREA"));
    ASSERT_GE(work.size(), 4u);

    QThread::msleep(1000);  // placed again once the frame is known
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &free);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr), &free);
    ASSERT_TRUE(geometry && origin);
    const int left = origin->dst_x - int(extents[0]);
    const int top = origin->dst_y - int(extents[2]);
    const int right = origin->dst_x + geometry->width + int(extents[1]);
    const int bottom = origin->dst_y + geometry->height + int(extents[3]);
    EXPECT_GE(left, int(work[0]));
    EXPECT_GE(top, int(work[1]));
    EXPECT_LE(right, int(work[0] + work[2]));
    EXPECT_LE(bottom, int(work[1] + work[3])) << "the frame's bottom is off-screen";
    // The program's own icon, every size of it.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> icon(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 1 << 20), nullptr),
        &free);
    ASSERT_TRUE(icon);
    const auto* icons = static_cast<const uint32_t*>(xcb_get_property_value(icon.get()));
    std::vector<uint32_t> widths;
    for (int at = 0; at + 2 <= xcb_get_property_value_length(icon.get()) / 4; at += 2 + int(icons[at] * icons[at + 1]))
        widths.push_back(icons[at]);
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<uint32_t>{16, 32, 48, 64, 128, 256}));
    xcb_disconnect(c);
}

}  // namespace
