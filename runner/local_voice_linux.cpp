// Qt's speech-dispatcher engine is not used: its client waits on the daemon without a
// time limit, on the UI thread, and a daemon whose output module hangs (no sound device,
// say) would freeze the window. Flite, the in-process engine, has no Chinese voice.
#include "local_voice_linux.h"

#include "host_platform.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavarin::host {

namespace {

class EspeakVoice : public LocalVoice {
public:
    explicit EspeakVoice(QString program) : program_(std::move(program)) {}

    ~EspeakVoice() override
    {
        if (current_)
            end(current_);
    }

    void say(const std::string& text, int rate) override
    {
        if (current_)
            end(std::exchange(current_, nullptr));
        auto* process = new QProcess(&context_);
        current_ = process;
        busy_ = true;
        QObject::connect(process, &QProcess::finished, &context_, [this, process] { ended(process); });
        QObject::connect(process, &QProcess::errorOccurred, &context_, [this, process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended(process);
        });
        // Nothing to read: it speaks itself (and says on standard error when there is no sound device).
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        // -b 1: the input is UTF-8; --stdin: the text comes after the options, never among them.
        process->start(program_, {QStringLiteral("-v"), QStringLiteral("cmn"), QStringLiteral("-s"),
                                  QString::number(espeakWordsPerMinute(rate)), QStringLiteral("-b"), QStringLiteral("1"),
                                  QStringLiteral("--stdin")});
        process->write(QByteArray::fromStdString(text));
        process->closeWriteChannel();
    }

    void purge() override
    {
        if (current_)
            end(std::exchange(current_, nullptr));
        if (busy_)
            finishSoon();
    }

    void whenIdle(std::function<void()> idle) override
    {
        waiters_.push_back(std::move(idle));
        if (!busy_)
            finishSoon();
    }

private:
    // Stops a process whose end no longer tells anything; it goes once it has ended.
    static void end(QProcess* process)
    {
        process->disconnect();
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
            return;
        }
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->kill();
    }

    void ended(QProcess* process)
    {
        if (process != current_)
            return;
        current_ = nullptr;
        process->disconnect();
        process->deleteLater();
        finish();
    }

    void finishSoon()
    {
        QTimer::singleShot(0, &context_, [this] { finish(); });
    }

    void finish()
    {
        if (current_)
            return;  // a newer utterance is speaking
        busy_ = false;
        for (auto& idle : std::exchange(waiters_, {}))
            idle();
    }

    QString program_;
    QProcess* current_ = nullptr;
    bool busy_ = false;
    std::vector<std::function<void()>> waiters_;
    QObject context_;  // declared last: dies first, with the processes and the connections
};

}  // namespace

int espeakWordsPerMinute(int rate)
{
    // A factor of three either way at the ends, within what espeak-ng accepts.
    const double wpm = 175.0 * std::pow(3.0, std::clamp(rate, -10, 10) / 10.0);
    return std::clamp(static_cast<int>(std::lround(wpm)), 80, 450);
}

std::unique_ptr<LocalVoice> makeEspeakVoice(const QString& program)
{
    return std::make_unique<EspeakVoice>(program);
}

VoiceFactory makeVoiceFactory()
{
    return []() -> std::unique_ptr<LocalVoice> {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
        if (program.isEmpty())
            return nullptr;
        return makeEspeakVoice(program);
    };
}

}  // namespace kavarin::host
