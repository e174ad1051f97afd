// Input reaches an idle program on a machine busier than it has cores, beside another X
// program that keeps the server drawing: each click on the board is played and the
// window's close is taken, round after round. A close ignored (the program idle, its loop
// running, the close read and never handled) is what this looks for.
//
// By default a short version runs (two rounds, no added load). A longer one, beside busy
// processes, is asked for with KAVARIN_IDLE_INPUT_ROUNDS=<rounds> and
// KAVARIN_IDLE_INPUT_LOAD=<busy processes> (see the README).
#include "journey.h"
#include "support/busy_processes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace kavarin::e2e {

namespace {

int setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

// Processes that keep a processor busy each, each ending by itself after `seconds` should
// the test not end it first.
class BusyShells : public testing::BusyProcesses {
public:
    BusyShells(int count, int seconds)
        : testing::BusyProcesses(count, QStringLiteral("timeout"),
                                 {QString::number(seconds), QStringLiteral("sh"), QStringLiteral("-c"),
                                  QStringLiteral("while :; do :; done")})
    {
    }
};

// Another X program: a window of its own on the same server, drawn over and over (whole
// images sent through the socket, each round trip awaited) until it is stopped.
class DrawingClient {
public:
    explicit DrawingClient(const QString& display)
    {
        thread_ = std::thread([this, display] { draw(display); });
    }
    ~DrawingClient()
    {
        stop_ = true;
        thread_.join();
    }
    int frames() const { return frames_; }

private:
    void draw(const QString& display)
    {
        xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        constexpr uint16_t w = 400, h = 300;
        const uint32_t values[] = {screen->black_pixel, 1};  // override-redirect: no window manager's frame
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, screen->height_in_pixels - h, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c, window);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, window, 0, nullptr);
        std::vector<uint32_t> pixels(size_t(w) * 100);
        for (uint32_t shade = 0; !stop_; ++shade) {
            std::fill(pixels.begin(), pixels.end(), (shade * 0x010203u) & 0xFFFFFFu);
            for (int band = 0; band < h / 100; ++band)
                xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, w, 100, 0, int16_t(band * 100), 0, 24,
                              uint32_t(pixels.size() * 4), reinterpret_cast<const uint8_t*>(pixels.data()));
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            ++frames_;
            if (xcb_connection_has_error(c))
                break;
        }
        xcb_disconnect(c);
    }

    std::atomic<bool> stop_ = false;
    std::atomic<int> frames_ = 0;
    std::thread thread_;
};

class IdleInput : public Journey {};

TEST_F(IdleInput, ClicksAndTheCloseReachAnIdleProgramOnABusyMachine)
{
    const int rounds = setting("KAVARIN_IDLE_INPUT_ROUNDS", 2);
    const int load = setting("KAVARIN_IDLE_INPUT_LOAD", 0);
    // Past any round's end: the busy processes end by themselves should the test be killed.
    const BusyShells busy(load, 60 + rounds * 240);
    const DrawingClient other(x.display());
    std::printf("%d rounds beside %d busy processes on %d processors and another X program\n", rounds, load,
                QThread::idealThreadCount());
    // The AI answers at once: between the clicks the program is idle. Each click goes to a
    // point left empty; each round is a new game.
    const int clicks = 4;
    const auto emptyPoint = [&] {
        const QStringList rows = board();
        for (int y = 2; y < rows.size(); y += 3)
            for (int x = 2; x < rows[y].size(); x += 3)
                if (rows[y][x] == u'.')
                    return QPoint(x, y);
        return QPoint(-1, -1);
    };
    qint64 slowestCloseMs = 0;
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        QFile::remove(home.filePath(QStringLiteral(".kavarin/resume_game.json")));
        ASSERT_NO_FATAL_FAILURE(launch());
        const int before = stones(u'O');
        for (int k = 0; k < clicks; ++k) {
            const QPoint at = emptyPoint();
            ASSERT_GE(at.x(), 0) << board().join(u'\n').toStdString();
            clickPoint(at.x(), at.y());
            ASSERT_TRUE(waitUntil([&] { return stones(u'O') == before + k + 1; }, deadline()))
                << "click " << k + 1 << " was not played: " << board().join(u'\n').toStdString();
            ASSERT_EQ(stones(u'X'), before + k + 1) << board().join(u'\n').toStdString();
        }
        // The close a user asks for once, through the window manager; the window is gone once
        // the program has taken it.
        const QString window = x.programWindows().value(0);
        ASSERT_FALSE(window.isEmpty());
        QElapsedTimer closing;
        closing.start();
        x.requestClose(window.toUInt());
        const bool gone = waitUntil([&] { return !x.onScreen(window.toUInt()); }, deadline());
        slowestCloseMs = std::max(slowestCloseMs, closing.elapsed());
        if (!gone) {
            // Whose was it: the program's, or the window manager's that never passed it on?
            const qint64 after = closing.elapsed();
            x.sendDeleteWindow(window.toUInt());
            const bool direct = waitUntil([&] { return !x.onScreen(window.toUInt()); }, 30000);
            FAIL() << "the close asked of the window manager was not taken in " << after << " ms; the close request "
                   << (direct ? "sent to the window itself was" : "sent to the window itself was not taken either");
        }
        ASSERT_NO_FATAL_FAILURE(expectCleanExit());
        ASSERT_TRUE(waitUntil([&] { return x.managedWindows().empty(); }));
    }
    std::printf("slowest close: %lld ms; the other program drew %d frames\n", static_cast<long long>(slowestCloseMs),
                other.frames());
    EXPECT_GT(other.frames(), 0) << "the other X program never drew";
}

}  // namespace

}  // namespace kavarin::e2e
