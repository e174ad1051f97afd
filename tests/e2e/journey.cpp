#include "journey.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>
#include <utility>

namespace kavarin::e2e {

namespace {

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The probe gives a widget's or a menu item's place as x, y, w and h.
QRect rectOf(const QJsonObject& o)
{
    return QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(), o.value(QStringLiteral("w")).toInt(),
                 o.value(QStringLiteral("h")).toInt());
}

Shown toShown(const QJsonObject& o)
{
    Shown s;
    s.name = o.value(QStringLiteral("name")).toString();
    s.className = o.value(QStringLiteral("class")).toString();
    s.window = o.value(QStringLiteral("window")).toString();
    s.text = o.value(QStringLiteral("text")).toString();
    s.visible = o.value(QStringLiteral("visible")).toBool();
    s.enabled = o.value(QStringLiteral("enabled")).toBool();
    if (o.contains(QStringLiteral("checked")))
        s.checked = o.value(QStringLiteral("checked")).toBool();
    s.rect = rectOf(o);
    s.actions = o.value(QStringLiteral("actions")).toArray();
    return s;
}

}  // namespace

// --- the journey -------------------------------------------------------------------------

void Journey::SetUp()
{
    if (!x.start(true, screen)) {
        if (qEnvironmentVariableIntValue("KAVARIN_E2E_REQUIRED") == 1)
            FAIL() << "no X server for the journeys: " << x.reason().toStdString();
        GTEST_SKIP() << "no X server for the journeys: " << x.reason().toStdString();
    }
    backend = std::make_unique<testing::LoopbackBackend>();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    shotDir_ = QStringLiteral(E2E_SHOT_DIR "/%1.%2").arg(QString::fromLatin1(test->test_suite_name()),
                                                       QString::fromLatin1(test->name()));
    QDir(shotDir_).removeRecursively();
    QDir().mkpath(shotDir_);
    std::printf("screenshots of this journey: %s\n", qPrintable(shotDir_));
}

void Journey::TearDown()
{
    // A failure explains itself: what the program, the X server and the probe were doing.
    if (HasFailure() && !shotDir_.isEmpty()) {
        QString probe = QStringLiteral("--- the probe ---\n%1 requests; ").arg(probeRequests_);
        probe += probeLog_.isEmpty() ? QStringLiteral("none failed\n") : QStringLiteral("what went wrong:\n  ") + probeLog_.join(QStringLiteral("\n  ")) + u'\n';
        // The program's own view: its windows, which one is modal, where the focus is.
        if (program.state() == QProcess::Running)
            probe += QStringLiteral("the program's windows and focus: ") +
                     QString::fromUtf8(QJsonDocument(ask({{QStringLiteral("op"), QStringLiteral("state")}})).toJson(QJsonDocument::Compact)) +
                     u'\n';
        testing::printFailureReport(x, program, errors_, shotDir_ + QStringLiteral("/failure-from-x-server.png"), probe);
    }
    probe_.abort();
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(10000);
    }
    // No engine outlives its journey, however it ended.
    for (qint64 pid : engineProcesses())
        QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-9"), QString::number(pid)});
}

QString Journey::probePath() const
{
    return home.filePath(QStringLiteral("probe.sock"));
}

void Journey::writeConfig()
{
    const QString data = home.filePath(QStringLiteral(".kavarin"));
    QDir().mkpath(data);
    QFile config(data + QStringLiteral("/config.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    QJsonObject o;
    // Without the loopback backend the program would reach for the real one: a port
    // nobody listens on stands in for an unreachable backend.
    o.insert(QStringLiteral("backend_url"), options.backend ? backend->origin() : QStringLiteral("http://127.0.0.1:9"));
    config.write(QJsonDocument(o).toJson());
}

void Journey::launch()
{
    if (!QFileInfo::exists(home.filePath(QStringLiteral(".kavarin/config.json")))) {
        ASSERT_NO_FATAL_FAILURE(writeConfig());
        if (options.engine) {
            ASSERT_NO_FATAL_FAILURE(testing::installFakeEngine(home.path()));
        }
    }
    // The server gives the new program's windows the ids of the last one's: the window
    // manager has to be done with those first (see XServer::closeWindow).
    ASSERT_TRUE(waitUntil([&] { return x.managedWindows().empty(); })) << "the window manager still holds the last program's windows";
    idHolders_.push_back(std::make_unique<testing::detail::XcbLook>(x.display()));
    QProcessEnvironment env = x.programEnvironment(home.path());
    env.insert(QStringLiteral("KAVARIN_TEST_PROBE"), probePath());
    env.insert(QStringLiteral("FAKE_KATAGO_LOG"), home.filePath(QStringLiteral("{role}.log")));
    ASSERT_NO_FATAL_FAILURE(setEngineScript(options.engineScript));
    env.insert(QStringLiteral("FAKE_KATAGO_SCRIPT"), home.filePath(QStringLiteral("engine.script")));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(KAVARIN_EXE), {});
    ASSERT_TRUE(program.waitForStarted(20000));
    probeConnected_ = false;
    endTold_ = false;
    ASSERT_TRUE(waitUntil([&] {
        if (program.state() == QProcess::NotRunning)
            return true;
        probe_.abort();
        probe_.connectToServer(probePath());
        return probeConnected_ = probe_.waitForConnected(1000);
    })) << "the program's probe never took a connection";
    ASSERT_EQ(program.state(), QProcess::Running) << programErrors().toStdString();
    // The game screen is there once its board has a size on the screen.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<Shown> board = shown(QStringLiteral("boardView"));
        return board && board->rect.width() > 200;
    })) << programErrors().toStdString();
    // Clicks reach the window once the window manager has mapped it and given a window of
    // the program the keyboard (a window laid out is not yet on the screen; a dialog shown
    // at the start takes the keyboard from it). A window manager may keep the keyboard from
    // a new window it takes for one the user did not ask for; the user then clicks it, and
    // the journey asks for it as that click would.
    const auto active = [&] {
        return !ask({{QStringLiteral("op"), QStringLiteral("state")}}).value(QStringLiteral("activeWindow")).toString().isEmpty();
    };
    bool activated = waitUntil(active, 15000);
    for (int attempt = 0; !activated && attempt < 5 && program.state() == QProcess::Running; ++attempt) {
        std::printf("no window of the program is active after a while: asking the window manager for it\n%s",
                    qPrintable(x.windowReport()));
        for (const QString& window : x.programWindows())
            x.requestActivation(window.toUInt());
        activated = waitUntil(active, 10000);
    }
    ASSERT_TRUE(activated) << "no window of the program became active";
}

void Journey::closeWindow()
{
    const QString window = x.programWindows().value(0);
    ASSERT_FALSE(window.isEmpty()) << "no program window on the screen";
    x.closeWindow(window);
}

void Journey::expectCleanExit()
{
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; })) << "the program runs on";
    const QString err = programErrors();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Sanitizer"))) << err.toStdString();
}

QString Journey::programErrors()
{
    errors_ += program.readAllStandardError();
    return QString::fromUtf8(errors_);
}

QString Journey::programState() const
{
    if (program.state() == QProcess::Running)
        return QStringLiteral("the program runs");
    if (program.state() == QProcess::NotRunning)
        return QStringLiteral("the program has ended, exit code %1%2")
            .arg(program.exitCode())
            .arg(program.exitStatus() == QProcess::CrashExit ? QStringLiteral(" (crashed)") : QString());
    return QStringLiteral("the program is starting");
}

void Journey::note(const QString& probeTrouble)
{
    // The first ones tell how it began, the last ones how it stands; a long wait that polls
    // on would repeat the ones between.
    constexpr qsizetype kKept = 30;
    if (probeLog_.size() < kKept) {
        probeLog_.append(probeTrouble);
        return;
    }
    if (probeLog_.size() == kKept)
        probeLog_.insert(kKept / 2, QStringLiteral("(some left out)"));
    probeLog_.removeAt(kKept / 2 + 1);
    probeLog_.append(probeTrouble);
}

QJsonObject Journey::ask(const QJsonObject& request)
{
    const qint64 id = ++probeRequests_;
    const QString op = request.value(QStringLiteral("op")).toString();
    auto fault = [&](const QString& what) {
        probeFault_ = QStringLiteral("request %1 (%2): %3; %4").arg(id).arg(op, what, programState());
        note(probeFault_);
        // Said at once: the steps after it wait out their deadlines, and the test's own time
        // may end before its report.
        if (program.state() == QProcess::NotRunning && !std::exchange(endTold_, true))
            std::printf("the program has ended (exit code %d); its standard error:\n%s\n", program.exitCode(),
                        qPrintable(programErrors()));
        return QJsonObject{{QStringLiteral("probeFault"), probeFault_}};
    };
    if (probe_.state() != QLocalSocket::ConnectedState) {
        if (std::exchange(probeConnected_, false))
            note(QStringLiteral("request %1 (%2): the probe's connection was lost since the request before; %3")
                     .arg(id)
                     .arg(op, programState()));
        probe_.abort();
        probe_.connectToServer(probePath());
        if (!probe_.waitForConnected(5000))
            return fault(QStringLiteral("cannot connect to the probe: ") + probe_.errorString());
        probeConnected_ = true;
    }
    QJsonObject sent = request;
    sent.insert(QStringLiteral("id"), id);
    probe_.write(QJsonDocument(sent).toJson(QJsonDocument::Compact) + '\n');
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        while (probe_.canReadLine()) {
            const QJsonObject reply = QJsonDocument::fromJson(probe_.readLine()).object();
            // A reply to a request that timed out is passed over: it answers another question.
            const qint64 replyId = reply.value(QStringLiteral("id")).toInteger(-1);
            if (replyId == id) {
                probeFault_.clear();
                return reply;
            }
            note(QStringLiteral("request %1 (%2): a late reply to request %3 passed over").arg(id).arg(op).arg(replyId));
        }
        if (probe_.state() != QLocalSocket::ConnectedState)
            return fault(QStringLiteral("the probe's connection was lost"));
        // A screenshot is written as a PNG on the program's UI thread: slow on a loaded machine.
        const int limitMs = op == QLatin1String("shot") ? 2 * kProbeReplyMs : kProbeReplyMs;
        if (clock.hasExpired(limitMs))
            return fault(QStringLiteral("no reply in %1 s").arg(limitMs / 1000));
        probe_.waitForReadyRead(100);
    }
}

std::vector<Shown> Journey::widgets(const QString& name)
{
    std::vector<Shown> out;
    const QJsonObject reply = ask({{QStringLiteral("op"), QStringLiteral("widgets")}, {QStringLiteral("name"), name}});
    for (const QJsonValue& v : reply.value(QStringLiteral("widgets")).toArray())
        out.push_back(toShown(v.toObject()));
    return out;
}

std::optional<Shown> Journey::shown(const QString& name)
{
    for (const Shown& s : widgets(name)) {
        if (s.visible)
            return s;
    }
    return std::nullopt;
}

Shown Journey::waitShown(const QString& name, bool enabled)
{
    std::optional<Shown> found;
    const bool ok = waitUntil([&] {
        found = shown(name);
        return found && (!enabled || found->enabled);
    }, deadline());
    EXPECT_TRUE(ok) << "never shown" << (enabled ? " and enabled: " : ": ") << name.toStdString();
    return found.value_or(Shown{});
}

void Journey::waitGone(const QString& name)
{
    EXPECT_TRUE(waitUntil([&] { return !shown(name); }, deadline())) << "still shown: " << name.toStdString();
}

Shown Journey::waitText(const QString& name, const QString& part)
{
    std::optional<Shown> found;
    const bool ok = waitUntil([&] {
        for (const Shown& s : widgets(name)) {
            if (s.visible && s.text.contains(part)) {
                found = s;
                return true;
            }
        }
        return false;
    }, deadline());
    // What it shows instead is asked for only when the wait failed.
    auto now = [&] {
        const std::optional<Shown> s = shown(name);
        if (s)
            return s->text.toStdString();
        return probeFault_.isEmpty() ? std::string("(nothing)") : "(nothing: " + probeFault_.toStdString() + ")";
    };
    EXPECT_TRUE(ok) << name.toStdString() << " never showed \"" << part.toStdString() << "\"; it shows \"" << now() << "\"";
    return found.value_or(Shown{});
}

std::optional<Shown> Journey::withText(const QString& part)
{
    for (const Shown& s : widgets()) {
        if (s.visible && s.text.contains(part))
            return s;
    }
    return std::nullopt;
}

QStringList Journey::board()
{
    QStringList rows;
    for (const QJsonValue& v : ask({{QStringLiteral("op"), QStringLiteral("board")}}).value(QStringLiteral("rows")).toArray())
        rows.append(v.toString());
    return rows;
}

int Journey::stones(QChar colour)
{
    int n = 0;
    for (const QString& row : board())
        n += int(row.count(colour));
    return n;
}

QPoint Journey::boardPoint(int px, int py)
{
    const auto look = [&] {
        const QJsonObject at = ask({{QStringLiteral("op"), QStringLiteral("point")}, {QStringLiteral("x"), px}, {QStringLiteral("y"), py}});
        return QPoint(at.value(QStringLiteral("x")).toInt(), at.value(QStringLiteral("y")).toInt());
    };
    // The window may still be on its way (placed again once the window manager tells its
    // frame): the point is taken once two looks a wait apart find it in the same place.
    QPoint at;
    std::optional<QPoint> last;
    EXPECT_TRUE(waitUntil([&] {
        at = look();
        return std::exchange(last, at) == at;
    }, deadline())) << "the board never came to rest";
    return at;
}

void Journey::movePointer(QPoint at)
{
    // Moved only where it is not yet: xdotool's --sync waits for a move, some 15 s when the
    // pointer stands there already. Nothing but the journey moves it on this server.
    if (pointer_ != at) {
        x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
        pointer_ = at;
    }
}

void Journey::clickAt(QPoint at)
{
    movePointer(at);
    x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

void Journey::click(const QString& name)
{
    Shown target = waitShown(name, true);
    // A widget may still be on its way (a side column slides to its new width): it is clicked
    // once two looks a wait apart find it in the same place.
    std::optional<QRect> last;
    EXPECT_TRUE(waitUntil([&] {
        target = shown(name).value_or(Shown{});
        return std::exchange(last, target.rect) == target.rect;
    }, deadline())) << name.toStdString() << " never came to rest";
    ASSERT_TRUE(target.visible && target.enabled) << "cannot click " << name.toStdString();
    clickAt(target.centre());
}

void Journey::pointAt(const QString& name)
{
    movePointer(waitShown(name).centre());
}

void Journey::clickMenuItem(const QString& menu, const QString& text)
{
    QRect item;
    ASSERT_TRUE(waitUntil([&] {
        for (const Shown& m : widgets(menu)) {
            for (const QJsonValue& v : m.actions) {
                const QJsonObject a = v.toObject();
                if (m.visible && a.value(QStringLiteral("enabled")).toBool() &&
                    a.value(QStringLiteral("text")).toString().contains(text)) {
                    item = rectOf(a);
                    return true;
                }
            }
        }
        return false;
    }, deadline())) << "no menu item \"" << text.toStdString() << "\" in " << menu.toStdString();
    clickAt(item.center());
}

void Journey::typeInto(const QString& name, const QString& text)
{
    ASSERT_NO_FATAL_FAILURE(click(name));
    auto current = [&] {
        const std::optional<Shown> input = shown(name);
        return input ? input->text : QString();
    };
    QString want = current();
    QString ascii;
    for (const QChar c : text + QChar(0)) {
        if (c.unicode() > 0 && c.unicode() < 0x80) {
            ascii += c;
            continue;
        }
        if (!ascii.isEmpty()) {
            type(ascii);
            want += std::exchange(ascii, QString());
            ASSERT_TRUE(waitUntil([&] { return current() == want; }, deadline())) << current().toStdString();
        }
        if (c.unicode() == 0)
            break;
        want += c;
        // A character lost on the way is typed again; one that arrives is never retyped.
        // Each try is given far longer than a loaded machine takes to deliver a key: one
        // still on its way when it is typed again would arrive twice.
        bool arrived = false;
        for (int attempt = 0; attempt < 5 && !arrived; ++attempt) {
            type(QString(c));
            arrived = waitUntil([&] { return current() == want; }, 15000);
        }
        ASSERT_TRUE(arrived) << "typed \"" << want.toStdString() << "\", the input shows \"" << current().toStdString() << "\"";
    }
}

void Journey::type(const QString& text)
{
    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void Journey::key(const QString& keys)
{
    x.xdotool({QStringLiteral("key"), keys});
}

void Journey::answerDialog(const QString& dialog, const QString& button, const QString& label)
{
    waitShown(dialog);
    if (!label.isEmpty())
        shot(label);
    click(button);
    waitGone(dialog);
}

testing::LoopbackReply streamedAnswer(const QStringList& pieces, std::chrono::milliseconds gap)
{
    testing::LoopbackReply reply;
    reply.headers.emplace_back("Content-Type", "text/event-stream");
    for (const QString& piece : pieces) {
        const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("delta"), piece}}).toJson(QJsonDocument::Compact);
        reply.stream.push_back({gap, "data: " + json + "\n"});
    }
    reply.stream.push_back({std::chrono::milliseconds(0), "data: {\"done\":true}\n"});
    return reply;
}

void Journey::serveAccount()
{
    backend->on("POST", "/api/kavarin/c/auth/login",
                testing::LoopbackReply::ok(R"({"token":"tok-e2e","userId":7,"nickname":"小岚"})"));
    backend->on("GET", "/api/kavarin/c/auth/me",
                testing::LoopbackReply::ok(R"({"userId":7,"nickname":"小岚","email":"kavarin@example.com"})"));
}

void Journey::signInThroughDialog()
{
    waitShown(QStringLiteral("loginDialog"));
    click(QStringLiteral("loginAccount"));
    type(QStringLiteral("kavarin@example.com"));
    click(QStringLiteral("loginPassword"));
    type(QStringLiteral("go-go-go"));
    waitText(QStringLiteral("loginAccount"), QStringLiteral("kavarin@example.com"));
    shot(QStringLiteral("sign-in"));
    click(QStringLiteral("loginSubmit"));
    waitGone(QStringLiteral("loginDialog"));
    const std::vector<testing::LoopbackRequest> sent = backend->requestsTo("/api/kavarin/c/auth/login");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json().value(QStringLiteral("account")).toString(), QStringLiteral("kavarin@example.com"));
    EXPECT_EQ(sent[0].json().value(QStringLiteral("password")).toString(), QStringLiteral("go-go-go"));
}

void Journey::shot(const QString& label)
{
    const QString path = QStringLiteral("%1/%2-%3.png").arg(shotDir_).arg(++shots_, 2, 10, QLatin1Char('0')).arg(label);
    const QJsonObject reply = ask({{QStringLiteral("op"), QStringLiteral("shot")}, {QStringLiteral("path"), path}});
    EXPECT_EQ(reply.value(QStringLiteral("saved")).toString(), path)
        << "screenshot " << label.toStdString() << ": "
        << QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
}

void Journey::setEngineScript(const QString& text)
{
    QFile script(home.filePath(QStringLiteral("engine.script")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(text.toUtf8());
}

QString Journey::engineLog(const QString& role) const
{
    return readAll(home.filePath(role + QStringLiteral(".log")));
}

std::vector<qint64> Journey::engineProcesses() const
{
    return testing::fakeEngineProcesses(home.path());
}

std::optional<qint64> Journey::engineProcess(bool play) const
{
    for (qint64 pid : engineProcesses()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("-human-model") == play)
            return pid;
    }
    return std::nullopt;
}

}  // namespace kavarin::e2e
