#pragma once
// One running KataGo process and the channel to it: GTP commands written one at a time,
// replies framed and handed to the command they answer, timed analysis runs, a tail of
// standard error, and a log file of the conversation.

#include "engine/completion.h"
#include "engine/engine_launch.h"
#include "engine/go_engine.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace kavarin::detail {

// How an engine process ended, as its exit texts name it: "退出码 1", "信号 9" (Unix),
// "退出码 0xC0000005" (a crash on Windows).
enum class ProcessSystem { posix, windows };
#ifdef Q_OS_WIN
constexpr ProcessSystem kThisProcessSystem = ProcessSystem::windows;
#else
constexpr ProcessSystem kThisProcessSystem = ProcessSystem::posix;
#endif
QString processEndText(int code, bool crashed, ProcessSystem system = kThisProcessSystem);

// The analysis run's clock. Tests shorten it; the program uses the defaults.
struct AnalysisTimings {
    int sliceMs = 100;    // longest sleep between two looks at the cancel flag
    int graceMs = 8000;   // extra wait for a first "info" line after the budget
    // An engine that never closes its analysis output after the stop command would hold
    // the channel for good; after this long the process is ended instead.
    int stopReplyLimitMs = 30000;
    // How long a stopped engine may take to end after "quit" before it is killed.
    int quitGraceMs = 1500;
};

// Cuts a byte stream into lines, whatever pieces it arrives in; a line ends at "\n", and a
// "\r" before it is dropped.
class LineBuffer {
public:
    void append(const QByteArray& more);
    std::optional<QByteArray> takeLine();

private:
    QByteArray bytes_;
    qsizetype start_ = 0;    // where the next line begins
    qsizetype scanned_ = 0;  // bytes already searched for a line break
};

class KataGoProcess : public QObject {
    Q_OBJECT

public:
    static constexpr int kStderrTailLines = 200;

    explicit KataGoProcess(QString logPath, AnalysisTimings timings = {}, QObject* parent = nullptr);
    ~KataGoProcess() override;

    const QString& logPath() const { return logPath_; }
    // How far below the program the process runs from its next start on (0: as the program).
    void setNiceness(int niceness) { niceness_ = niceness; }
    EngineStatus status() const { return status_; }

    // Spawns the program and waits until it has answered "name".
    QCoro::Task<void> start(QString executable, QStringList arguments);
    // The reply text without its "=" and the spaces after it; a "?" reply fails with the
    // text after the "?".
    QCoro::Task<QString> send(QString command);
    // Runs one timed analysis and gives its newest "info " line, or none. A process that
    // ends before the search is over fails the run with that end (a search cut short is no
    // answer), as it fails the commands waiting behind it.
    QCoro::Task<std::optional<QString>> runAnalyze(QString command, int budgetMs);
    struct AnalysisRun {
        bool taken = false;  // the engine received the command and did not refuse it
        std::optional<QString> lastInfo;
    };
    // The same run, also telling whether the engine took the command (a search that names
    // a side changes KataGo's side to move, even when it printed nothing).
    QCoro::Task<AnalysisRun> analyze(QString command, int budgetMs);
    // Ends the process ("quit", then killed after a short grace); the commands still
    // waiting fail when its exit is seen.
    QCoro::Task<void> stop();

    // Runs called off: a search in progress is stopped at once (the stop command is written
    // before setCancelled returns), later runs write nothing.
    bool cancelled() const { return cancelled_; }
    void setCancelled(bool cancelled);

    // The newest standard-error lines, oldest first.
    const std::deque<QString>& stderrTail() const { return stderrTail_; }
    // Adds a line of our own to the tail (a note that belongs with the engine's messages).
    void noteStderr(const QString& line);

signals:
    // The process ended without a stop asked for, after every waiting command has failed.
    void exitedUnasked();

private:
    struct Run;
    struct Pending;
    struct Session;

    void openLog();
    void log(const QString& text);
    void pump(Session& session);
    void write(Session& session, const QString& command, const QString& logText);
    void onStdout(const std::shared_ptr<Session>& session);
    void onStderr(const std::shared_ptr<Session>& session);
    void handleLine(Session& session, const QString& line);
    void onExit(std::shared_ptr<Session> session, int code, bool crashed);
    // What an exit nobody asked for was, and the command it came in.
    static QString deathText(const Session& session, int code, bool crashed);
    // Drops the process: later commands fail at once, and the active run stops waiting.
    void detach(Session& session);
    void finishRun(Session& session, const std::shared_ptr<Run>& run);
    // Ends the run's search: the stop command is written at once, and the run then takes
    // what the engine prints up to the stop command's reply.
    void beginStop(const std::shared_ptr<Session>& session, const std::shared_ptr<Run>& run);
    QCoro::Task<void> sleep(std::shared_ptr<Run> run, int ms);

    QString logPath_;
    AnalysisTimings timings_;
    QFile log_;
    std::shared_ptr<Session> session_;  // none before the first start, after stop or exit
    std::vector<std::shared_ptr<Session>> sessions_;  // every session whose exit is not seen yet
    EngineStatus status_ = EngineStatus::stopped;
    std::deque<QString> stderrTail_;
    bool cancelled_ = false;
    int niceness_ = kEngineNiceness;
};

}  // namespace kavarin::detail
