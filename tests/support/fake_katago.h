#pragma once
// Test helpers around the fake KataGo (tests/fakes/fake_katago): a temporary folder with
// its script and received-lines logs, the environment that points the fake at them, and
// a way to wait for a coroutine from a test.

#include "engine/go_engine.h"
#include "support/drain_events.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/scoped_env.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>
#include <vector>

namespace kavarin::testing {

// A line the fake received, with the moment it arrived on the steady clock that every
// process of the machine shares (see steadyNowMs).
struct TimedLine {
    qint64 ms = 0;
    QString line;
};

// Now on the clock of TimedLine.
inline qint64 steadyNowMs()
{
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

// A temporary folder for one fake engine set-up. The fake reads `script` and appends what
// it receives to "<role>.log" ("play" when started with -human-model, else "analysis"),
// and to "<role>.times" with the moment each line arrived.
class FakeKatago {
public:
    explicit FakeKatago(const QString& script = {})
        : scriptEnv_("FAKE_KATAGO_SCRIPT", path("script.txt").toUtf8()),
          logEnv_("FAKE_KATAGO_LOG", path("{role}.log").toUtf8()),
          timedLogEnv_("FAKE_KATAGO_TIMED_LOG", path("{role}.times").toUtf8())
    {
        setScript(script);
    }

    static QString program() { return QStringLiteral(FAKE_KATAGO); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    void setScript(const QString& script) const
    {
        QFile f(path("script.txt"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write the fake engine's script");
        f.write(script.toUtf8());
    }

    // The lines the fake of this role has received so far.
    QStringList received(const QString& role = QStringLiteral("analysis")) const
    {
        QFile f(path(role + QStringLiteral(".log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }

    // The same lines with the moments they arrived.
    std::vector<TimedLine> receivedAt(const QString& role = QStringLiteral("analysis")) const
    {
        QFile f(path(role + QStringLiteral(".times")));
        std::vector<TimedLine> lines;
        if (!f.open(QIODevice::ReadOnly))
            return lines;
        for (const QString& raw : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype space = raw.indexOf(u' ');
            lines.push_back({raw.left(space).toLongLong(), space < 0 ? QString() : raw.mid(space + 1)});
        }
        return lines;
    }

private:
    QTemporaryDir dir_;
    ScopedEnv scriptEnv_;
    ScopedEnv logEnv_;
    ScopedEnv timedLogEnv_;
};

// Runs the event loop until the task has finished and gives its result (or throws its
// exception). A generous limit keeps a broken test from hanging the suite.
template <typename T>
T await(QCoro::Task<T> task, int limitMs = 60000)
{
    return runTask(std::move(task), limitMs);
}

// The message of the GoEngineException the task ends with, or "<no failure>".
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const GoEngineException& e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

}  // namespace kavarin::testing
