#pragma once
// What every journey stands on: a private X server with a window manager, the real kavarin
// program started on it with a home folder of its own (the fake KataGo as the user's
// engine, the loopback backend as its backend), real input through xdotool, and the
// program's test probe to read what its windows show. Every wait polls a condition up to a
// generous deadline, so a loaded machine is slower, never flaky.

#include "loopback_backend.h"
#include "support/desktop_session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavarin::e2e {

using testing::kDeadlineMs;
using testing::waitUntil;

// One widget as the probe describes it (global, logical coordinates).
struct Shown {
    QString name;
    QString className;
    QString window;
    QString text;
    bool visible = false;
    bool enabled = false;
    std::optional<bool> checked;
    QRect rect;
    QJsonArray actions;  // a shown menu's items: text, enabled, x, y, w, h

    QPoint centre() const { return rect.center(); }
};

// Where the coach's answers stream from.
constexpr const char* kChatPath = "/api/kavarin/c/ai/chat/stream";

// A streamed answer of the coach: one server-sent event per piece, `gap` after the one
// before, then the end.
testing::LoopbackReply streamedAnswer(const QStringList& pieces, std::chrono::milliseconds gap);

struct ProgramOptions {
    bool engine = true;         // the fake KataGo in ~/.katago
    QString engineScript;       // its script (see the fake's README), when not empty
    bool backend = true;        // "backend_url" is the loopback backend
};

// A journey's fixture: the X server, the loopback backend and one program at a time.
class Journey : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program (again) in the same home folder and waits for its game screen.
    void launch();
    // Closes the window as a user does (the window manager's close, as the × asks it) and waits for the end.
    void closeWindow();
    // Waits for the program's end and checks it was clean: exit code 0, no sanitizer report.
    void expectCleanExit();

    // Every widget called `name` (every named widget when empty).
    std::vector<Shown> widgets(const QString& name = {});
    // The first visible widget of that name, if any.
    std::optional<Shown> shown(const QString& name);
    // Waits until a visible widget of that name exists (and, with `enabled`, takes input).
    Shown waitShown(const QString& name, bool enabled = false);
    // Waits until no visible widget of that name is left.
    void waitGone(const QString& name);
    // Waits until a visible widget of that name shows text containing `part`.
    Shown waitText(const QString& name, const QString& part);
    // Any visible widget whose text contains `part`.
    std::optional<Shown> withText(const QString& part);

    // The board as rows of "X" (black), "O" (white) and "." (empty), top row first.
    QStringList board();
    int stones(QChar colour);
    QPoint boardPoint(int x, int y);

    // Real input through X.
    void clickAt(QPoint at);
    void click(const QString& name);  // waits until it is visible, enabled and at rest
    // Rests the pointer over a shown widget, enabled or not (what its tooltip says).
    void pointAt(const QString& name);
    void clickMenuItem(const QString& menu, const QString& text);
    void clickPoint(int x, int y) { clickAt(boardPoint(x, y)); }
    // Clicks the input, then types: ASCII in one go, any other character one at a time,
    // each waited for (xdotool maps it to a spare key for the moment, which can be lost).
    void typeInto(const QString& name, const QString& text);
    void type(const QString& text);
    void key(const QString& keys);

    // Waits for the dialog, takes its screenshot when `label` is given, answers it with
    // `button` and waits until it is gone.
    void answerDialog(const QString& dialog, const QString& button, const QString& label = {});

    // The backend knows one account ("kavarin@example.com", password "go-go-go"); a
    // signed-in user has an e-mail, so nothing asks to bind one.
    void serveAccount();
    // Signs in through the sign-in dialog once it is shown, with the password.
    void signInThroughDialog();

    // Saves a screenshot of the whole screen as <build>/e2e-shots/<test>/<nn>-<label>.png.
    void shot(const QString& label);

    // Rewrites the fake engine's script: engines started from now on follow it.
    void setEngineScript(const QString& script);
    // The lines the fake engine received in that role ("play", "analysis").
    QString engineLog(const QString& role) const;
    // Engine processes started from this journey's home that still run, by process id.
    std::vector<qint64> engineProcesses() const;
    // The play process among them (its command line names the human-style network), or the
    // analysis one.
    std::optional<qint64> engineProcess(bool play) const;
    // The program's standard error so far.
    QString programErrors();

    // The probe's reply to `request`; without one, {"probeFault": why} (also kept for the
    // failure report): no connection, the connection lost, or no reply in time.
    QJsonObject ask(const QJsonObject& request);
    // The deadline of the next wait: short once the journey has failed, so one fault does not
    // cost every later step its whole deadline.
    int deadline() const { return HasFailure() ? 3000 : kDeadlineMs; }

    ProgramOptions options;
    QSize screen{1366, 768};  // the X server's, set before SetUp
    testing::XServer x;
    QTemporaryDir home;
    std::unique_ptr<testing::LoopbackBackend> backend;
    QProcess program;

private:
    // Far more than a loaded machine takes to answer one request.
    static constexpr int kProbeReplyMs = 30000;

    void writeConfig();
    void movePointer(QPoint at);
    QString probePath() const;
    QString programState() const;
    void note(const QString& probeTrouble);

    QLocalSocket probe_;
    qint64 probeRequests_ = 0;
    bool probeConnected_ = false;  // connected to this launch's program
    QString probeFault_;    // why the last request got no reply; empty after a reply
    // One connection to the X server held from each start on: the server hands a new client
    // the lowest free slot, and with it the window ids of the program that last held it; a
    // restarted program would otherwise get its predecessor's ids, which the window manager
    // may still be settling.
    std::vector<std::unique_ptr<testing::detail::XcbLook>> idHolders_;
    QStringList probeLog_;  // every such fault, and every late reply passed over
    QByteArray errors_;
    bool endTold_ = false;  // the program's end has been told
    QString shotDir_;
    int shots_ = 0;
    std::optional<QPoint> pointer_;  // where the last click left the pointer
};

}  // namespace kavarin::e2e
