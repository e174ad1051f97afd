#include "engine/katago_process.h"

#include "engine/engine_launch.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTime>
#include <QTimer>

#include <algorithm>

namespace kavarin::detail {

namespace {

const QString kStopCommand = QStringLiteral("protocol_version");

GoEngineException notRunning()
{
    return GoEngineException(QStringLiteral("引擎未启动"));
}

GoEngineException exitedWith(const QString& how)
{
    return GoEngineException(QStringLiteral("AI 引擎进程已退出（%1）").arg(how));
}

bool isBlank(const QString& line)
{
    return line.trimmed().isEmpty();
}

}  // namespace

QString processEndText(int code, bool crashed, ProcessSystem system)
{
    if (!crashed)
        return QStringLiteral("退出码 %1").arg(code);
    // On Unix a process ended by a signal reports the signal as its exit code; a Windows
    // crash reports the system's status, which Windows shows in hexadecimal (0xC0000005).
    if (system == ProcessSystem::windows)
        return QStringLiteral("退出码 0x%1").arg(QString::number(quint32(code), 16).toUpper().rightJustified(8, u'0'));
    return QStringLiteral("信号 %1").arg(code);
}

struct KataGoProcess::Pending {
    QString command;
    Completion<QString> reply;
    std::shared_ptr<Run> run;  // set when this place in the queue belongs to an analysis run
};

struct KataGoProcess::Run {
    // searching: the analysis command is written; closing: the stop command is written and
    // the analysis output has not ended yet; stopReply: the stop command's own reply.
    enum class Phase { queued, searching, closing, stopReply };
    Phase phase = Phase::queued;
    Completion<bool> turn;  // true: the run owns the output; false: there is no process
    std::optional<QString> lastInfo;
    bool refused = false;
    std::optional<Completion<bool>> wake;  // the sleep in progress
    std::shared_ptr<Pending> stop;
    QString command;      // the analysis command, once written
    QElapsedTimer clock;  // from the command's writing on

    void wakeUp()
    {
        if (wake)
            wake->complete(true);
    }
};

// One spawned process with everything that waits on it. A new start makes a new session,
// so a late exit of an old process can only fail what was sent to that process.
struct KataGoProcess::Session {
    QProcess* process = nullptr;
    bool running = true;  // false once the exit was seen or the process was dropped
    std::deque<std::shared_ptr<Pending>> queue;
    std::shared_ptr<Pending> inFlight;
    // Written behind a stop command, before its reply came: they answer, in order, after it.
    std::deque<std::shared_ptr<Pending>> written;
    QStringList replyLines;
    std::shared_ptr<Run> run;  // the run that owns the output
    LineBuffer out;
    LineBuffer err;
    int exitCode = 0;
    QString ended;  // how it ended, once it did: "退出码 1", "信号 9"
    Completion<int> exited;

    void failAll(const GoEngineException& error)
    {
        const std::exception_ptr e = std::make_exception_ptr(error);
        if (inFlight)
            inFlight->reply.fail(e);
        inFlight.reset();
        for (const std::shared_ptr<Pending>& p : written)
            p->reply.fail(e);
        written.clear();
        for (const std::shared_ptr<Pending>& p : queue) {
            if (p->run)
                p->run->turn.complete(false);
            else
                p->reply.fail(e);
        }
        queue.clear();
        replyLines.clear();
        if (run) {
            if (run->stop)
                run->stop->reply.fail(e);
            run->wakeUp();
        }
    }
};

void LineBuffer::append(const QByteArray& more)
{
    if (start_ > 0) {
        bytes_.remove(0, start_);
        scanned_ -= start_;
        start_ = 0;
    }
    bytes_.append(more);
}

std::optional<QByteArray> LineBuffer::takeLine()
{
    const qsizetype lineBreak = bytes_.indexOf('\n', scanned_);
    if (lineBreak < 0) {
        scanned_ = bytes_.size();
        return std::nullopt;
    }
    qsizetype end = lineBreak;
    if (end > start_ && bytes_[end - 1] == '\r')
        --end;
    QByteArray line = bytes_.mid(start_, end - start_);
    start_ = scanned_ = lineBreak + 1;
    return line;
}

KataGoProcess::KataGoProcess(QString logPath, AnalysisTimings timings, QObject* parent)
    : QObject(parent), logPath_(std::move(logPath)), timings_(timings)
{
}

KataGoProcess::~KataGoProcess()
{
    for (const std::shared_ptr<Session>& s : sessions_) {
        s->running = false;
        s->process->disconnect(this);
        s->process->kill();
        s->process->waitForFinished(2000);
        s->failAll(notRunning());
        s->exited.complete(s->process->exitCode());
    }
}

void KataGoProcess::openLog()
{
    log_.close();
    log_.setFileName(logPath_);
    if (!log_.open(QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered))
        return;  // the conversation goes on without a log
}

void KataGoProcess::log(const QString& text)
{
    if (!log_.isOpen())
        return;
    log_.write((QTime::currentTime().toString(u"HH:mm:ss.zzz") + u' ' + text + u'\n').toUtf8());
}

QCoro::Task<void> KataGoProcess::start(QString executable, QStringList arguments)
{
    QPointer<KataGoProcess> self(this);
    if (session_) {
        const std::shared_ptr<Session> old = session_;
        detach(*old);
        old->process->kill();
    }
    status_ = EngineStatus::starting;
    openLog();
    log(QStringLiteral("==== engine start ===="));
    const bool translated = co_await isRosettaTranslated();
    if (!self)
        throw notRunning();
    const EngineLaunch launch = engineLaunch(executable, arguments, translated);

    auto session = std::make_shared<Session>();
    auto* process = new QProcess(this);
    session->process = process;
    process->setProgram(launch.program);
    process->setArguments(launch.arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    setEngineNiceness(*process, niceness_);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, session] { onStdout(session); });
    connect(process, &QProcess::readyReadStandardError, this, [this, session] { onStderr(session); });
    connect(process, &QProcess::finished, this, [this, session](int code, QProcess::ExitStatus how) {
        onExit(session, code, how == QProcess::CrashExit);
    });
    Completion<bool> started;
    connect(process, &QProcess::started, this, [started]() mutable { started.complete(true); });
    connect(process, &QProcess::errorOccurred, this, [started](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart)
            started.complete(false);
    });
    session_ = session;
    sessions_.push_back(session);
    process->start(QIODevice::ReadWrite);

    if (!co_await started) {
        if (!self)
            throw notRunning();
        const GoEngineException failure(QStringLiteral("启动 AI 引擎失败：") + process->errorString());
        session->running = false;
        std::erase(sessions_, session);
        if (session_ == session)
            session_.reset();
        // No exit follows a failed start: what was sent or stopped meanwhile ends here.
        session->failAll(failure);
        session->exited.complete(-1);
        process->deleteLater();
        status_ = EngineStatus::error;
        throw failure;
    }
    if (!self)
        throw notRunning();
    if (!session->running)
        throw exitedWith(session->ended);  // it ended before it could be asked anything
    try {
        co_await send(QStringLiteral("name"));
    } catch (...) {
        // A process that refuses its first command is of no use; one that exited is gone.
        if (self && session->running) {
            detach(*session);
            process->kill();
        }
        throw;
    }
    if (self && session_ == session)
        status_ = EngineStatus::ready;
}

QCoro::Task<QString> KataGoProcess::send(QString command)
{
    if (!session_ || !session_->running)
        throw notRunning();
    auto pending = std::make_shared<Pending>();
    pending->command = std::move(command);
    const Completion<QString> reply = pending->reply;
    session_->queue.push_back(pending);
    pump(*session_);
    co_return co_await reply;
}

QCoro::Task<std::optional<QString>> KataGoProcess::runAnalyze(QString command, int budgetMs)
{
    co_return (co_await analyze(std::move(command), budgetMs)).lastInfo;
}

QCoro::Task<KataGoProcess::AnalysisRun> KataGoProcess::analyze(QString command, int budgetMs)
{
    if (!session_ || !session_->running)
        co_return AnalysisRun{};
    QPointer<KataGoProcess> self(this);
    const std::shared_ptr<Session> session = session_;
    auto run = std::make_shared<Run>();
    auto place = std::make_shared<Pending>();
    place->run = run;
    session->queue.push_back(place);
    pump(*session);

    const bool granted = co_await run->turn;
    if (!self)
        co_return AnalysisRun{};
    if (!granted || !session->running) {
        finishRun(*session, run);
        // The process went while the run waited for its turn: as a command queued behind
        // another, the run fails with that end.
        if (session->exited.isDone())
            throw exitedWith(session->ended);
        co_return AnalysisRun{};
    }
    if (cancelled_) {
        log(QStringLiteral(">> %1  [analyze 已被叫停，不发]").arg(command));
        finishRun(*session, run);
        co_return AnalysisRun{};
    }

    run->phase = Run::Phase::searching;
    run->command = command;
    const QString logged = QStringLiteral(">> %1  [analyze %2ms +%3ms 宽限]")
                               .arg(command, QString::number(budgetMs), QString::number(timings_.graceMs));
    write(*session, command, logged);
    run->clock.start();
    // A refusal, an exit or the stop command (written by a cancel) ends the search at once;
    // nothing more will come for it.
    const auto over = [&] {
        return !self || !session->running || run->refused || run->phase != Run::Phase::searching;
    };
    while (!over() && run->clock.elapsed() < budgetMs)
        co_await sleep(run, int(std::min<qint64>(timings_.sliceMs, budgetMs - run->clock.elapsed())));
    if (!self)
        co_return AnalysisRun{!run->refused, run->lastInfo};

    if (!over() && !run->lastInfo) {
        QElapsedTimer grace;
        grace.start();
        while (!over() && !run->lastInfo && grace.elapsed() < timings_.graceMs)
            co_await sleep(run, int(std::min<qint64>(timings_.sliceMs, timings_.graceMs - grace.elapsed())));
        if (!self)
            co_return AnalysisRun{!run->refused, run->lastInfo};
        if (run->phase == Run::Phase::searching) {
            log(QStringLiteral("   analyze 宽限 %1ms 后%2")
                    .arg(grace.elapsed())
                    .arg(run->lastInfo ? QStringLiteral("拿到结果") : QStringLiteral("仍无结果")));
        }
    }

    if (run->refused) {
        finishRun(*session, run);
        co_return AnalysisRun{};
    }
    if (!session->running && !run->stop) {
        // The process went before the search was over: what it printed is a search cut short
        // (a fraction of a second, say), not an answer.
        finishRun(*session, run);
        if (session->exited.isDone())
            throw exitedWith(session->ended);
        throw notRunning();
    }
    if (session->running && !run->stop)
        beginStop(session, run);
    // Once the stop is written the answer is what came before it: the caller goes on at
    // once, and its next commands are written right behind the stop (replies come in order).
    // The run keeps the output until the stop's own reply.
    if (!run->stop)
        finishRun(*session, run);
    co_return AnalysisRun{!run->refused, run->lastInfo};
}

void KataGoProcess::beginStop(const std::shared_ptr<Session>& session, const std::shared_ptr<Run>& run)
{
    run->stop = std::make_shared<Pending>();
    run->stop->command = kStopCommand;
    run->phase = Run::Phase::closing;
    write(*session, kStopCommand, QStringLiteral(">> ") + kStopCommand);
    QTimer::singleShot(timings_.stopReplyLimitMs, this, [this, weak = std::weak_ptr<Session>(session), stop = run->stop] {
        const std::shared_ptr<Session> s = weak.lock();
        if (stop->reply.isDone() || !s || !s->running)
            return;
        log(QStringLiteral("   analyze 停止命令无回应，结束引擎进程"));
        s->process->kill();
    });
    pump(*session);
    run->wakeUp();
}

QCoro::Task<void> KataGoProcess::sleep(std::shared_ptr<Run> run, int ms)
{
    Completion<bool> woken;
    run->wake = woken;
    QTimer::singleShot(std::max(0, ms), this, [woken]() mutable { woken.complete(true); });
    co_await woken;
}

QCoro::Task<void> KataGoProcess::stop()
{
    status_ = EngineStatus::stopped;
    const std::shared_ptr<Session> session = session_;
    if (!session)
        co_return;
    const Completion<int> exited = session->exited;
    detach(*session);
    // Asked first, so KataGo ends its log and frees its memory itself; one that does not
    // answer within the grace is ended.
    write(*session, QStringLiteral("quit"), QStringLiteral(">> quit"));
    session->process->closeWriteChannel();
    QTimer::singleShot(timings_.quitGraceMs, this, [process = QPointer<QProcess>(session->process)] {
        if (process && process->state() != QProcess::NotRunning)
            process->kill();
    });
    co_await exited;
}

void KataGoProcess::setCancelled(bool cancelled)
{
    cancelled_ = cancelled;
    if (!cancelled || !session_ || !session_->running || !session_->run)
        return;
    const std::shared_ptr<Run> run = session_->run;
    if (run->phase == Run::Phase::searching && !run->refused) {
        // The search ends now: the stop command goes out in this step, not when the run
        // next looks at the flag.
        log(QStringLiteral("   analyze 被叫停（%1ms）").arg(run->clock.elapsed()));
        beginStop(session_, run);
    }
    run->wakeUp();
}

void KataGoProcess::noteStderr(const QString& line)
{
    stderrTail_.push_back(line);
    while (stderrTail_.size() > size_t(kStderrTailLines))
        stderrTail_.pop_front();
}

void KataGoProcess::pump(Session& session)
{
    if (!session.running)
        return;
    if (session.run && session.run->stop) {
        // Behind a stop command: plain commands need not wait for its reply; a run waits
        // until every reply before it is in.
        while (!session.queue.empty() && !session.queue.front()->run) {
            std::shared_ptr<Pending> next = std::move(session.queue.front());
            session.queue.pop_front();
            write(session, next->command, QStringLiteral(">> ") + next->command);
            session.written.push_back(std::move(next));
        }
        return;
    }
    if (session.run || session.inFlight || !session.written.empty() || session.queue.empty())
        return;
    std::shared_ptr<Pending> next = std::move(session.queue.front());
    session.queue.pop_front();
    if (next->run) {
        session.run = next->run;
        next->run->turn.complete(true);
        return;
    }
    session.inFlight = next;
    session.replyLines.clear();
    write(session, next->command, QStringLiteral(">> ") + next->command);
}

void KataGoProcess::write(Session& session, const QString& command, const QString& logText)
{
    log(logText);
    session.process->write(command.toUtf8() + '\n');
}

void KataGoProcess::onStdout(const std::shared_ptr<Session>& session)
{
    session->out.append(session->process->readAllStandardOutput());
    while (session->running) {
        const std::optional<QByteArray> line = session->out.takeLine();
        if (!line)
            break;
        handleLine(*session, QString::fromUtf8(*line));
    }
}

void KataGoProcess::onStderr(const std::shared_ptr<Session>& session)
{
    session->err.append(session->process->readAllStandardError());
    while (const std::optional<QByteArray> bytes = session->err.takeLine()) {
        const QString line = QString::fromUtf8(*bytes);
        noteStderr(line);
        log(QStringLiteral("!! ") + line);
    }
}

void KataGoProcess::handleLine(Session& session, const QString& line)
{
    Run* run = session.run.get();
    if (run && (run->phase == Run::Phase::searching || run->phase == Run::Phase::closing)) {
        // Everything up to the empty line that follows the stop command belongs to the run.
        if (run->phase == Run::Phase::searching) {
            if (line.startsWith(u"info ")) {
                const bool first = !run->lastInfo;
                run->lastInfo = line;
                if (first)
                    run->wakeUp();
            } else if (line.startsWith(u'?')) {
                log(QStringLiteral("<< ") + line);
                run->refused = true;
                run->wakeUp();
            }
        } else if (isBlank(line)) {
            run->phase = Run::Phase::stopReply;
            session.inFlight = run->stop;
            session.replyLines.clear();
        }
        return;
    }

    const bool blank = isBlank(line);
    if (!blank)
        log(QStringLiteral("<< ") + line);
    if (!session.inFlight)
        return;
    if (!blank) {
        session.replyLines.append(line);
        return;
    }
    // An empty line before any line of the reply is not a reply: KataGo ends some
    // refusals with two empty lines, and the second must not answer the next command.
    if (session.replyLines.isEmpty())
        return;
    const QString text = session.replyLines.join(u'\n').trimmed();
    session.replyLines.clear();
    const std::shared_ptr<Pending> answered = std::move(session.inFlight);
    session.inFlight.reset();
    if (session.run && session.run->stop == answered) {
        // The stop's reply: the run's output is over.
        session.run.reset();
    }
    if (!session.written.empty()) {
        session.inFlight = std::move(session.written.front());
        session.written.pop_front();
    }
    pump(session);
    if (text.startsWith(u'?'))
        answered->reply.fail(std::make_exception_ptr(GoEngineException(text.mid(1).trimmed())));
    else
        answered->reply.complete(text.startsWith(u'=') ? text.mid(1).trimmed() : text);
}

void KataGoProcess::onExit(std::shared_ptr<Session> session, int code, bool crashed)
{
    const bool unasked = session->running;
    if (session->running) {
        // Replies that came just before the exit still answer their commands.
        onStdout(session);
        onStderr(session);
        // Nobody asked it to end: what it died of and in goes to both logs, for the report
        // a user sends.
        const QString death = deathText(*session, code, crashed);
        log(QStringLiteral("==== ") + death + QStringLiteral(" ===="));
        qWarning().noquote() << QFileInfo(logPath_).completeBaseName() + u' ' + death;
    }
    session->running = false;
    session->exitCode = code;
    session->ended = processEndText(code, crashed);
    if (session_ == session) {
        session_.reset();
        status_ = EngineStatus::stopped;
    }
    std::erase(sessions_, session);
    session->failAll(exitedWith(session->ended));
    session->exited.complete(code);
    session->process->disconnect(this);
    session->process->deleteLater();
    if (unasked)
        emit exitedUnasked();
}

QString KataGoProcess::deathText(const Session& session, int code, bool crashed)
{
    const QString how = processEndText(code, crashed);
    QString during;
    if (session.run && session.run->phase == Run::Phase::searching)
        during = session.run->command;
    else if (session.run && session.run->phase == Run::Phase::closing)
        during = session.run->command + QStringLiteral("（已发停止命令 ") + kStopCommand + u'）';
    else if (session.inFlight)
        during = session.inFlight->command;
    return QStringLiteral("AI 引擎进程意外退出（%1），").arg(how) +
           (during.isEmpty() ? QStringLiteral("当时没有命令在执行") : QStringLiteral("正在执行：") + during);
}

void KataGoProcess::detach(Session& session)
{
    session.running = false;
    if (session_.get() == &session) {
        session_.reset();
        status_ = EngineStatus::stopped;
    }
    disconnect(session.process, &QProcess::readyReadStandardOutput, this, nullptr);
    disconnect(session.process, &QProcess::readyReadStandardError, this, nullptr);
    if (session.run)
        session.run->wakeUp();
}

void KataGoProcess::finishRun(Session& session, const std::shared_ptr<Run>& run)
{
    if (session.run != run)
        return;
    session.run.reset();
    pump(session);
}

}  // namespace kavarin::detail
