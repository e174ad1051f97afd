#pragma once
// A private X server for the tests that need a real window: Xvfb with openbox on a
// laptop-sized screen, real input through xdotool, and what a failed test prints about it
// (the windows as the X server and the window manager see them, a screenshot taken through
// the server) and about the program it ran (its state, its threads' stacks, its output).
// Suites that include it link xcb.

#include "support/program_env.h"
#include "support/test_budget.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace kavarin::testing {

// Deadline of one condition: far more than an idle machine needs (the program runs under
// the sanitizers, and the machine may be loaded).
constexpr int kDeadlineMs = 60000;

// Runs the test's event loop (a loopback backend answers in it) until `done` holds, within
// what is left of the test's time.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = kDeadlineMs)
{
    return waitWithinBudget(done, limitMs, [] { QTest::qWait(50); });
}

namespace detail {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> xcbReply(T* reply)
{
    return XcbReply<T>(reply, &std::free);
}

// A short-lived connection to one display, with the few questions the reports ask.
class XcbLook {
public:
    explicit XcbLook(const QString& display) : c_(xcb_connect(display.toLatin1().constData(), nullptr))
    {
        if (!xcb_connection_has_error(c_))
            root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~XcbLook() { xcb_disconnect(c_); }
    XcbLook(const XcbLook&) = delete;
    XcbLook& operator=(const XcbLook&) = delete;

    bool ok() const { return root_ != XCB_NONE; }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const char* name) const
    {
        auto r = xcbReply(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(qstrlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_NONE);
    }

    QString atomName(xcb_atom_t a) const
    {
        auto r = xcbReply(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr));
        return r ? QString::fromLatin1(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()))
                 : QString::number(a);
    }

    std::vector<uint32_t> values(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) const
    {
        std::vector<uint32_t> out;
        auto r = xcbReply(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, 1024), nullptr));
        if (r && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
            out.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
        }
        return out;
    }

    QString text(xcb_window_t w, const char* property) const
    {
        auto r = xcbReply(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                                 nullptr));
        if (!r || r->format != 8)
            return {};
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r.get())), xcb_get_property_value_length(r.get()));
    }

    QString name(xcb_window_t w) const
    {
        const QString net = text(w, "_NET_WM_NAME");
        return net.isEmpty() ? text(w, "WM_NAME") : net;
    }

    // Where it is on the screen, its size, and whether it is mapped.
    QString place(xcb_window_t w) const
    {
        auto g = xcbReply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
        auto a = xcbReply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
        auto t = xcbReply(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr));
        if (!g || !a)
            return QStringLiteral("(gone)");
        static const char* const states[] = {"unmapped", "unviewable", "mapped"};
        return QStringLiteral("%1x%2 at %3,%4 %5%6")
            .arg(g->width)
            .arg(g->height)
            .arg(t ? t->dst_x : g->x)
            .arg(t ? t->dst_y : g->y)
            .arg(QString::fromLatin1(a->map_state < 3 ? states[a->map_state] : "?"))
            .arg(a->override_redirect ? QStringLiteral(" override-redirect") : QString());
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
};

inline QString windowId(uint32_t w)
{
    return QStringLiteral("0x%1 (%2)").arg(w, 0, 16).arg(w);
}

}  // namespace detail

// Xvfb on a display it picks itself, with openbox, 1366 × 768 unless told another size (a
// portrait screen, where the program opens its narrow layout); ends with the object.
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
    // `windowManager` false leaves the screen without one.
    bool start(bool windowManager = true, QSize screen = {1366, 768})
    {
        const QStringList tools = windowManager ? QStringList{QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xdotool")}
                                                : QStringList{QStringLiteral("Xvfb")};
        for (const QString& tool : tools) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                reason_ = QStringLiteral("%1 is not installed (scripts/test installs it)").arg(tool);
                return false;
            }
        }
        // Without -noreset the server starts over whenever its last client leaves, and a
        // client connecting meanwhile finds no display: the harness's own short looks at the
        // server would make that moment before openbox or the program has connected.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QByteArray number;
        const bool up = server_.waitForStarted(10000) && waitUntil([&] {
            number += server_.readAllStandardOutput();
            return number.contains('\n') || server_.state() == QProcess::NotRunning;
        }) && number.contains('\n');
        if (!up) {
            reason_ = QStringLiteral("Xvfb did not start: ") + QString::fromUtf8(server_.readAllStandardError());
            return false;
        }
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        // Xvfb names its display before it takes connections: on a loaded machine a client
        // started at once finds no display (openbox then ends at its start, and the screen
        // is left without a window manager).
        if (!waitUntil([&] { return server_.state() == QProcess::NotRunning || detail::XcbLook(display_).ok(); }) ||
            server_.state() == QProcess::NotRunning) {
            reason_ = QStringLiteral("Xvfb on %1 takes no connection: ").arg(display_) + QString::fromUtf8(server_.readAllStandardError());
            return false;
        }
        if (!windowManager)
            return true;
        wmStarted_ = true;
        wm_.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
        wm_.setProcessChannelMode(QProcess::MergedChannels);
        // The server answers before openbox has taken the screen: a window mapped before
        // then is never managed and never given the keyboard. Openbox names itself on the
        // root window once it redirects the root's windows to itself and has set the work
        // area; only then is the screen ready for a program. One that ended on its way
        // there is started again.
        QString said;
        for (int attempt = 0; attempt < 3; ++attempt) {
            wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            if (wm_.waitForStarted(10000) &&
                waitUntil([&] { return wm_.state() == QProcess::NotRunning || windowManagerReady(); }) &&
                wm_.state() == QProcess::Running)
                return true;
            said += QString::fromUtf8(wm_.readAll());
            if (wm_.state() != QProcess::NotRunning) {
                wm_.kill();
                wm_.waitForFinished(5000);
            }
        }
        reason_ = QStringLiteral("openbox did not take the screen of ") + display_ + QStringLiteral(": ") + said;
        return false;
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
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The windows titled `title` that are mapped, as xdotool lists them.
    QStringList windowsNamed(const QString& title) const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // The program's windows on the screen (its title names it). Qt names a window that has
    // no title of its own after the program: a tooltip, a menu or a drop-down shown at that
    // moment is not one of them (they bypass the window manager), or a close would go to it.
    QStringList programWindows() const
    {
        QStringList out;
        detail::XcbLook x(display_);
        if (!x.ok())
            return out;
        for (const QString& id : windowsNamed(QStringLiteral("Kavarin"))) {
            auto a = detail::xcbReply(xcb_get_window_attributes_reply(
                x.connection(), xcb_get_window_attributes(x.connection(), id.toUInt()), nullptr));
            if (a && !a->override_redirect)
                out.append(id);
        }
        return out;
    }

    // Whether `window` is still on the screen: it exists and is mapped. Asked of the X
    // server itself, so that a listing that failed on a loaded machine does not read as a
    // window gone.
    bool onScreen(uint32_t window) const
    {
        detail::XcbLook x(display_);
        if (!x.ok())
            return true;
        auto a = detail::xcbReply(
            xcb_get_window_attributes_reply(x.connection(), xcb_get_window_attributes(x.connection(), window), nullptr));
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Closes the window as a user does with the ×: the window manager asks it to close. On a
    // busy machine a request may be lost; as a user would, it is asked again while the
    // window stays on the screen (a window whose close was taken leaves it at once).
    //
    // The window is gone once the window manager has let go of it too: the server gives the
    // next program's window the same id, and a window manager still busy with the old one
    // (a close it was asked for twice) would take the new window for it.
    void closeWindow(const QString& window) const
    {
        // Through the window manager, as the frame's × does: a pressed alt+F4 whose release
        // reaches the server late (or, once the window is gone, as a sent event that leaves the
        // key down) repeats, and closes the next program's window as soon as it has the focus.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (attempt > 0)
                std::printf("the window %s is still on the screen: sending it the close request itself\n",
                            qPrintable(window));
            // A window manager short of processor time has been seen to let the request go;
            // then the window is sent the close request itself, as the window manager would.
            if (attempt == 0)
                requestClose(window.toUInt());
            else
                sendDeleteWindow(window.toUInt());
            if (waitUntil([&] { return !onScreen(window.toUInt()); }, 15000))
                break;
        }
        if (onScreen(window.toUInt()))
            std::printf("the window %s stayed on the screen after every close request\n", qPrintable(window));
        const bool released = waitUntil([&] {
            const std::vector<uint32_t> managed = managedWindows();
            return std::find(managed.begin(), managed.end(), window.toUInt()) == managed.end();
        });
        if (!released)
            std::printf("the window manager still manages the window %s\n", qPrintable(window));
    }

    // The windows the window manager manages (_NET_CLIENT_LIST).
    std::vector<uint32_t> managedWindows() const
    {
        detail::XcbLook x(display_);
        return x.ok() ? x.values(x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW) : std::vector<uint32_t>{};
    }

    // The window the window manager calls active (_NET_ACTIVE_WINDOW), 0 for none.
    uint32_t activeWindow() const
    {
        detail::XcbLook x(display_);
        if (!x.ok())
            return 0;
        const std::vector<uint32_t> active = x.values(x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        return active.empty() ? 0 : active[0];
    }

    // Asks the window manager to close `window` (_NET_CLOSE_WINDOW from a pager); it sends the
    // window the close request a user's click on × would.
    void requestClose(uint32_t window) const { askWindowManager(window, "_NET_CLOSE_WINDOW", XCB_CURRENT_TIME, 2); }

    // Asks the window manager to activate `window`, as a pager or a click on it would
    // (_NET_ACTIVE_WINDOW from a pager); it may decline.
    void requestActivation(uint32_t window) const { askWindowManager(window, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME); }

    // The close request a window manager sends a window (WM_DELETE_WINDOW), sent to it
    // directly.
    void sendDeleteWindow(uint32_t window) const
    {
        detail::XcbLook x(display_);
        if (x.ok())
            sendMessage(x, window, window, x.atom("WM_PROTOCOLS"), x.atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME);
    }

    // A request about `window` sent to the window manager through the root, as pagers send
    // them (a source of 2: the user asked for it).
    void askWindowManager(uint32_t window, const char* request, uint32_t first, uint32_t second) const
    {
        detail::XcbLook x(display_);
        if (x.ok())
            sendMessage(x, x.root(), window, x.atom(request), first, second);
    }

    // A client message about `window` sent to `to`: the window itself (its creator gets it),
    // or the root, where the window manager takes it.
    static void sendMessage(const detail::XcbLook& x, uint32_t to, uint32_t window, xcb_atom_t type, uint32_t first,
                            uint32_t second)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        event.data.data32[0] = first;
        event.data.data32[1] = second;
        const uint32_t mask = to == window ? XCB_EVENT_MASK_NO_EVENT
                                           : XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_send_event(x.connection(), 0, to, mask, reinterpret_cast<const char*>(&event));
        // Answered once the server has read the request: the look's connection closes right
        // after, and an X server that sees a client hang up closes it without reading what
        // it had not read yet (a loaded server often had not: the close never reached anyone).
        free(xcb_get_input_focus_reply(x.connection(), xcb_get_input_focus(x.connection()), nullptr));
    }

    // The windows as the server and the window manager see them: the window manager and
    // whether it runs, which window it calls active, where the keyboard is, every window
    // it manages and every other window mapped on the root.
    QString windowReport() const
    {
        detail::XcbLook x(display_);
        if (!x.ok())
            return QStringLiteral("cannot connect to X server ") + display_ + QStringLiteral(" (") +
                   (server_.state() == QProcess::Running ? QStringLiteral("Xvfb runs") : QStringLiteral("Xvfb has ended")) +
                   QStringLiteral(")\n");
        QString out = QStringLiteral("X server %1, window manager: %2\n").arg(display_, wmState());
        wmSaid_ += wm_.readAll();
        if (!wmSaid_.isEmpty())
            out += QStringLiteral("  openbox said: ") + QString::fromUtf8(wmSaid_).trimmed() + u'\n';
        const std::vector<uint32_t> active = x.values(x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        out += QStringLiteral("  active (window manager): %1\n")
                   .arg(active.empty() || active[0] == 0 ? QStringLiteral("none")
                                                         : detail::windowId(active[0]) + QStringLiteral(" \"") + x.name(active[0]) +
                                                               QStringLiteral("\""));
        if (auto focus = detail::xcbReply(xcb_get_input_focus_reply(x.connection(), xcb_get_input_focus(x.connection()), nullptr)))
            out += QStringLiteral("  keyboard focus (server): %1\n")
                       .arg(focus->focus == XCB_NONE ? QStringLiteral("none")
                            : focus->focus == 1       ? QStringLiteral("pointer root")
                                                      : detail::windowId(focus->focus));
        const xcb_atom_t stateAtom = x.atom("_NET_WM_STATE");
        out += QStringLiteral("  managed windows, bottom to top:\n");
        for (uint32_t w : x.values(x.root(), x.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW)) {
            QStringList states;
            for (uint32_t s : x.values(w, stateAtom, XCB_ATOM_ATOM))
                states << x.atomName(s).remove(QStringLiteral("_NET_WM_STATE_"));
            out += QStringLiteral("    %1 \"%2\" %3%4\n")
                       .arg(detail::windowId(w), x.name(w), x.place(w),
                            states.isEmpty() ? QString() : QStringLiteral(" [") + states.join(u' ') + u']');
        }
        out += QStringLiteral("  other mapped windows on the root (frames, menus, popups):\n");
        if (auto tree = detail::xcbReply(xcb_query_tree_reply(x.connection(), xcb_query_tree(x.connection(), x.root()), nullptr))) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                const QString place = x.place(children[i]);
                if (place.contains(QStringLiteral(" mapped")))
                    out += QStringLiteral("    %1 \"%2\" %3\n").arg(detail::windowId(children[i]), x.name(children[i]), place);
            }
        }
        return out;
    }

    // A screenshot of the whole screen read from the X server (not from the program).
    // An empty string when saved; otherwise why not.
    QString screenshot(const QString& path) const
    {
        detail::XcbLook x(display_);
        if (!x.ok())
            return QStringLiteral("cannot connect to X server ") + display_;
        auto g = detail::xcbReply(xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), x.root()), nullptr));
        if (!g)
            return QStringLiteral("no root window geometry");
        auto image = detail::xcbReply(xcb_get_image_reply(
            x.connection(), xcb_get_image(x.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), 0, 0, g->width, g->height, ~0u), nullptr));
        if (!image || image->depth != 24 || xcb_get_image_data_length(image.get()) < int(g->width) * g->height * 4)
            return QStringLiteral("the server gave no 24-bit image of the root");
        // Depth 24 on Xvfb is 32 bits a pixel, blue first: Qt's RGB32 on a little-endian host.
        const QImage shot(xcb_get_image_data(image.get()), g->width, g->height, g->width * 4, QImage::Format_RGB32);
        return shot.copy().save(path, "PNG") ? QString() : QStringLiteral("cannot write ") + path;
    }

private:
    bool windowManagerReady() const
    {
        detail::XcbLook x(display_);
        if (!x.ok())
            return false;
        const std::vector<uint32_t> check = x.values(x.root(), x.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
        return !check.empty() && !x.name(check[0]).isEmpty() &&
               x.values(x.root(), x.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL).size() >= 4;
    }

    QString wmState() const
    {
        if (!wmStarted_)
            return QStringLiteral("none");
        if (wm_.state() != QProcess::Running)
            return QStringLiteral("openbox has ended (exit code %1)").arg(wm_.exitCode());
        return windowManagerReady() ? QStringLiteral("openbox runs and holds the screen")
                                    : QStringLiteral("openbox runs but does not hold the screen");
    }

    QProcess server_;
    mutable QProcess wm_;  // its output is read into a report
    mutable QByteArray wmSaid_;
    bool wmStarted_ = false;
    QString display_;
    QString reason_;
};

// What a test that failed says about the program it ran: whether it still runs or how it
// ended, where each of its threads is (when it runs and gdb is there), and its output.
// `errors` holds what was read of its standard error so far; the rest is added to it.
inline QString programReport(QProcess& program, QByteArray& errors)
{
    QString out;
    // One that ended while the test waited outside its event loop (on the probe, on xdotool)
    // still runs for QProcess: asked once more, it tells how it ended and what it said last
    // (a sanitizer's report of a crash), where gdb would find nothing to attach to.
    if (program.state() == QProcess::Running)
        program.waitForFinished(1000);
    if (program.state() == QProcess::Running) {
        out += QStringLiteral("the program runs (process %1)\n").arg(program.processId());
        if (!QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty()) {
            QProcess gdb;
            gdb.setProcessChannelMode(QProcess::MergedChannels);
            gdb.start(QStringLiteral("gdb"), {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-p"),
                                              QString::number(program.processId()), QStringLiteral("-ex"),
                                              QStringLiteral("thread apply all bt 40")});
            // Not past the test's time: what the report has said by then must reach ctest.
            if (!gdb.waitForFinished(std::clamp(remainingReportMs() - 5000, 1000, 120000))) {
                gdb.kill();
                gdb.waitForFinished(5000);
            }
            QString stacks;
            for (const QString& line : QString::fromUtf8(gdb.readAll()).split(u'\n')) {
                // Only the stacks: gdb's chatter about symbols and threads it attached to is noise.
                if (line.startsWith(u'#') || line.startsWith(QStringLiteral("Thread ")))
                    stacks += line + u'\n';
            }
            out += QStringLiteral("--- its threads (gdb) ---\n") + (stacks.isEmpty() ? QStringLiteral("(gdb gave no stack)\n") : stacks);
        } else {
            out += QStringLiteral("(gdb is not installed: no stacks)\n");
        }
    } else if (program.state() == QProcess::NotRunning) {
        out += QStringLiteral("the program has ended: %1, exit code %2\n")
                   .arg(program.exitStatus() == QProcess::NormalExit ? QStringLiteral("normal exit") : QStringLiteral("crashed"))
                   .arg(program.exitCode());
    } else {
        out += QStringLiteral("the program is starting\n");
    }
    errors += program.readAllStandardError();
    const QByteArray output = program.readAllStandardOutput();
    if (!output.isEmpty())
        out += QStringLiteral("--- its standard output ---\n") + QString::fromUtf8(output) + u'\n';
    // An AddressSanitizer report can be long; its start and the latest lines both matter.
    constexpr qsizetype kKeep = 60000;
    QByteArray shown = errors;
    if (shown.size() > kKeep)
        shown = shown.left(kKeep / 3) + "\n[...]\n" + shown.right(kKeep * 2 / 3);
    out += QStringLiteral("--- its standard error ---\n") + QString::fromUtf8(shown) + u'\n';
    return out;
}

// Prints the whole report of a failed X test: the program, the X server, and a screenshot
// taken through the X server into `shotPath`.
inline void printFailureReport(const XServer& x, QProcess& program, QByteArray& errors, const QString& shotPath,
                               const QString& more = {})
{
    // Printed part by part: a part that takes long (gdb on a loaded machine) does not hold
    // back what was found before it.
    const auto say = [](const QString& part) {
        std::fputs(part.toUtf8().constData(), stdout);
        std::fflush(stdout);
    };
    say(QStringLiteral("\n======== why it failed ========\n"));
    say(programReport(program, errors));
    say(QStringLiteral("--- the X server ---\n") + x.windowReport());
    const QString why = x.screenshot(shotPath);
    say(why.isEmpty() ? QStringLiteral("screenshot from the X server: %1\n").arg(shotPath)
                      : QStringLiteral("no screenshot from the X server: %1\n").arg(why));
    say(more + QStringLiteral("======== end of the report ========\n"));
}

}  // namespace kavarin::testing
