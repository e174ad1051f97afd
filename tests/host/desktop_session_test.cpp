// The kavarin program in a real X session (Xvfb with a window manager on a laptop-sized
// screen), driven by real X input, with the fake KataGo as the user's engine.
#include "support/desktop_session.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using kavarin::testing::fakeEngineProcesses;
using kavarin::testing::installFakeEngine;
using kavarin::testing::waitUntil;

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class DesktopSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.start()) {
            // scripts/test installs the X server: there a missing one fails the test.
            if (qEnvironmentVariableIntValue("KAVARIN_E2E_REQUIRED") == 1)
                FAIL() << "no X session: " << x.reason().toStdString();
            GTEST_SKIP() << "no X session: " << x.reason().toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(installFakeEngine(home.path()));
        QProcessEnvironment env = x.programEnvironment(home.path());
        env.insert(QStringLiteral("FAKE_KATAGO_LOG"), home.filePath(QStringLiteral("{role}.log")));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(KAVARIN_EXE), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        // The program's main window once it is mapped.
        waitUntil([&] {
            const QStringList found = x.programWindows();
            window = found.isEmpty() ? 0 : found.last().toUInt();
            return window != 0;
        });
        ASSERT_NE(window, 0u) << "no window of the program was mapped";
    }

    void TearDown() override
    {
        // A failure explains itself: the program's state, stacks and output, the X server's
        // windows and a screenshot taken through it.
        if (HasFailure() && x.display().size() > 1) {
            const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
            QDir().mkpath(QStringLiteral(X_SHOT_DIR));
            kavarin::testing::printFailureReport(x, program, errors,
                                                 QStringLiteral(X_SHOT_DIR "/%1.%2-failure-from-x-server.png")
                                                     .arg(QString::fromLatin1(test->test_suite_name()),
                                                          QString::fromLatin1(test->name())));
        }
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    QString log(const char* role) const { return readAll(home.filePath(QString::fromLatin1(role) + QStringLiteral(".log"))); }

    // Waits for the end and checks that it was a clean one.
    void expectCleanExit()
    {
        ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; })) << "the program runs on without its window";
        errors += program.readAllStandardError();
        const QByteArray& err = errors;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(err.contains("LeakSanitizer")) << err.toStdString();
        EXPECT_FALSE(err.contains("ERROR: AddressSanitizer")) << err.toStdString();
    }

    kavarin::testing::XServer x;
    QTemporaryDir home;
    QProcess program;
    QByteArray errors;  // the program's standard error read so far
    quint32 window = 0;
};

TEST_F(DesktopSession, ClosingAfterAMoveQuitsEveryEngineProcessAndExitsCleanly)
{
    const QString id = QString::number(window);
    // A tap near the board's centre (the status line is below it).
    QMap<QString, int> geometry;
    for (const QString& line : x.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(u'\n'))
        geometry[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
    // A window mapped is not yet a window laid out and drawn: a tap that came before the board
    // did nothing, and the user taps again (a second tap on the stone placed does nothing).
    const auto tap = [&] {
        x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(geometry["WIDTH"] / 2),
                   QString::number(geometry["HEIGHT"] / 2 - 30), QStringLiteral("click"), QStringLiteral("1")});
    };
    const auto asked = [&] { return log("play").contains(QStringLiteral("genmove")); };
    bool moved = false;
    for (int attempt = 0; attempt < 6 && !moved; ++attempt) {
        tap();
        moved = waitUntil(asked, 10000);
    }
    ASSERT_TRUE(moved) << log("play").toStdString();
    ASSERT_TRUE(waitUntil([&] { return fakeEngineProcesses(home.path()).size() == 2; }, 60000));
    // What the program chose for the toolkit stays its own: its children inherit none of it.
    for (const qint64 engine : fakeEngineProcesses(home.path())) {
        const QByteArray environment = readAll(QStringLiteral("/proc/%1/environ").arg(engine)).toUtf8();
        for (const char* name : {"QT_XCB_NO_MITSHM="}) {
            if (!qEnvironmentVariableIsSet(QByteArray(name).chopped(1).constData())) {
                EXPECT_FALSE(environment.startsWith(name) || environment.contains(QByteArray(1, '\0') + name))
                    << name << " reached the engine " << engine;
            }
        }
    }
    QThread::msleep(500);  // the AI's answer is drawn

    x.closeWindow(id);
    expectCleanExit();
    EXPECT_TRUE(log("play").contains(QStringLiteral("\nquit"))) << log("play").toStdString();
    EXPECT_TRUE(log("analysis").contains(QStringLiteral("\nquit"))) << log("analysis").toStdString();
    EXPECT_EQ(fakeEngineProcesses(home.path()).size(), 0u);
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
    ASSERT_TRUE(waitUntil([&] { return (extents = cardinals(window, extentsAtom)).size() == 4; }, 60000));
    const std::vector<uint32_t> work = cardinals(root, atom("_NET_WORKAREA"));
    ASSERT_GE(work.size(), 4u);

    // The window is placed again once the frame is known: wait for the frame to fit.
    struct Frame {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    const auto frame = [&]() -> std::optional<Frame> {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> origin(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr), &free);
        if (!geometry || !origin)
            return std::nullopt;
        return Frame{origin->dst_x - int(extents[0]), origin->dst_y - int(extents[2]),
                     origin->dst_x + geometry->width + int(extents[1]), origin->dst_y + geometry->height + int(extents[3])};
    };
    const auto fits = [&](const Frame& f) {
        return f.left >= int(work[0]) && f.top >= int(work[1]) && f.right <= int(work[0] + work[2]) &&
               f.bottom <= int(work[1] + work[3]);
    };
    waitUntil([&] {
        const std::optional<Frame> f = frame();
        return f && fits(*f);
    }, 60000);
    const std::optional<Frame> placed = frame();
    ASSERT_TRUE(placed);
    EXPECT_GE(placed->left, int(work[0]));
    EXPECT_GE(placed->top, int(work[1]));
    EXPECT_LE(placed->right, int(work[0] + work[2]));
    EXPECT_LE(placed->bottom, int(work[1] + work[3])) << "the frame's bottom is off-screen";
    // The program's own icon, every size of it (it is set once the first frame is out).
    const xcb_atom_t iconAtom = atom("_NET_WM_ICON");
    const auto iconWidths = [&] {
        std::vector<uint32_t> widths;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> icon(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, iconAtom, XCB_ATOM_CARDINAL, 0, 1 << 20), nullptr),
            &free);
        if (!icon)
            return widths;
        const auto* icons = static_cast<const uint32_t*>(xcb_get_property_value(icon.get()));
        for (int at = 0; at + 2 <= xcb_get_property_value_length(icon.get()) / 4; at += 2 + int(icons[at] * icons[at + 1]))
            widths.push_back(icons[at]);
        std::sort(widths.begin(), widths.end());
        return widths;
    };
    const std::vector<uint32_t> sizes{16, 32, 48, 64, 128, 256};
    std::vector<uint32_t> widths;
    waitUntil([&] { return (widths = iconWidths()) == sizes; }, 60000);
    EXPECT_EQ(widths, sizes);
    xcb_disconnect(c);
}

}  // namespace
