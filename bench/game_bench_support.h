#pragma once
// What the benchmarks that play a game on the whole game screen share: the probe of the
// event loop's delay, the UI thread's scheduler times, running the loop until a condition
// holds, busy processes beside the program, the human's next point, the application that
// traces the UI thread's longest pieces of work (KAVARIN_LAG_TRACE), and a private X
// desktop for a real window.

#include "core/go_board.h"
#include "support/busy_processes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPaintEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace kavarin::bench {

using Clock = std::chrono::steady_clock;

// The probe's period.
constexpr auto kProbePeriod = std::chrono::milliseconds(10);

// The UI thread's time on a processor and its time waiting for one, in ms, as the
// scheduler counts them (/proc/thread-self/schedstat); zeros where it is not there.
struct ThreadTimes {
    double runningMs = 0;
    double waitingMs = 0;
};
inline ThreadTimes threadTimes()
{
    // Opened once per thread and read again in place: an open of /proc on a loaded machine
    // can take milliseconds, which the tracer would count as the UI thread's own.
    thread_local const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[128];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return {};
    text[n] = 0;
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
        return {};
    return {double(running) / 1e6, double(waiting) / 1e6};
}

// Posts a request to the UI thread every period and keeps, on the UI thread, how long
// each one waited there.
class LagProbe : public QObject {
public:
    ~LagProbe() override { stop(); }

    void start()
    {
        delaysNs_.clear();
        waitedNs_.clear();
        last_ = threadTimes();
        stopping_ = false;
        thread_ = std::thread([this] {
            Clock::time_point next = Clock::now();
            while (!stopping_) {
                next += kProbePeriod;
                std::this_thread::sleep_until(next);
                // A probe thread held up itself starts its period again instead of posting
                // a burst.
                if (Clock::now() - next > kProbePeriod)
                    next = Clock::now();
                QCoreApplication::postEvent(this, new Request(Clock::now()));
            }
        });
    }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        // The requests still on their way are not counted.
        QCoreApplication::removePostedEvents(this, requestType());
    }

    // Milliseconds at the quantile (0..1) of the delays so far.
    double quantileMs(double q) const
    {
        if (delaysNs_.empty())
            return 0;
        std::vector<qint64> sorted = delaysNs_;
        std::sort(sorted.begin(), sorted.end());
        const size_t at = std::min(sorted.size() - 1, size_t(q * double(sorted.size())));
        return double(sorted[at]) / 1e6;
    }
    double maxMs() const
    {
        return delaysNs_.empty() ? 0 : double(*std::max_element(delaysNs_.begin(), delaysNs_.end())) / 1e6;
    }
    size_t count() const { return delaysNs_.size(); }
    // Of the delays at or over the quantile q, the share the UI thread spent waiting for a
    // processor (as the scheduler counts it, since the request before): near 1, the delay is
    // the machine's, not work of the program's.
    double waitShareAbove(double q) const
    {
        if (delaysNs_.empty())
            return 0;
        std::vector<qint64> sorted = delaysNs_;
        std::sort(sorted.begin(), sorted.end());
        const qint64 from = sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
        double delayed = 0;
        double waited = 0;
        for (size_t i = 0; i < delaysNs_.size(); ++i) {
            if (delaysNs_[i] < from)
                continue;
            delayed += double(delaysNs_[i]);
            waited += std::min(double(waitedNs_[i]), double(delaysNs_[i]));
        }
        return delayed > 0 ? waited / delayed : 0;
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != requestType())
            return QObject::event(event);
        const auto* request = static_cast<Request*>(event);
        delaysNs_.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - request->posted).count());
        const ThreadTimes now = threadTimes();
        waitedNs_.push_back(qint64((now.waitingMs - last_.waitingMs) * 1e6));
        last_ = now;
        return true;
    }

private:
    static QEvent::Type requestType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    struct Request : QEvent {
        explicit Request(Clock::time_point at) : QEvent(requestType()), posted(at) {}
        Clock::time_point posted;
    };

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::vector<qint64> delaysNs_;
    std::vector<qint64> waitedNs_;
    ThreadTimes last_;
};

// Runs the event loop until the condition holds (looked at every 20 ms) or the limit passes;
// false at the limit. Unlike QTest::qWait, it never sleeps between turns of the loop.
inline bool runUntil(const std::function<bool()>& done, int limitMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(limitMs, &loop, [&loop] { loop.quit(); });
    loop.exec();
    return done();
}

inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, [&loop] { loop.quit(); });
    loop.exec();
}

// Processes spinning beside the program: this program started again with "--spin"; they
// end with the object.
inline std::unique_ptr<kavarin::testing::BusyProcesses> spinningBeside(int count)
{
    return std::make_unique<kavarin::testing::BusyProcesses>(count, QCoreApplication::applicationFilePath(),
                                                             QStringList{QStringLiteral("--spin")});
}

// The human's next point: the first empty point of a fixed order that black may play.
inline std::optional<Point> nextHumanPoint(const GoBoard& board)
{
    const int n = board.size();
    for (int i = 0; i < n * n; ++i) {
        // A walk over the board that visits every point once, spread out.
        const int k = (i * 97) % (n * n);
        const Point p{k % n, k / n};
        if (board.stoneAt(p) != Stone::empty)
            continue;
        GoBoard trial = board;
        if (trial.play(p.x, p.y, Stone::black).ok)
            return p;
    }
    return std::nullopt;
}

// A profile of the UI thread by timestamps. With KAVARIN_LAG_TRACE set, every outermost
// event delivery over 2 ms is printed with its receiver, its event type, its wall time and
// the UI thread's processor time and wait for a processor within it; with
// KAVARIN_LAG_TRACE=paint, every paint of a widget and every frame of the window too. Each
// line begins with its time, in seconds from the start.
class TracingApplication : public QApplication {
public:
    TracingApplication(int& argc, char** argv) : QApplication(argc, argv)
    {
        if (qEnvironmentVariable("KAVARIN_LAG_TRACE") == QLatin1String("stack"))
            startSampler();
    }
    ~TracingApplication() override
    {
        sampling_ = false;
        if (sampler_.joinable())
            sampler_.join();
    }
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!tracing_)
            return QApplication::notify(receiver, event);
        if (depth_ == 0)
            enteredNs_ = nowNs();
        const bool paint = event->type() == QEvent::Paint && paints_;
        if (depth_ > 0 && !paint)
            return QApplication::notify(receiver, event);
        const QRect area = paint ? static_cast<QPaintEvent*>(event)->rect() : QRect();
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) + u' ' + receiver->objectName();
        const int type = event->type();
        ++depth_;
        const Clock::time_point from = Clock::now();
        const ThreadTimes before = threadTimes();
        const bool result = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        --depth_;
        if (depth_ == 0)
            enteredNs_ = 0;
        const double at = std::chrono::duration<double>(from - started_).count();
        if (paint) {
            std::fprintf(stderr, "%9.3f paint %7.2f ms %dx%d %s\n", at, ms, area.width(), area.height(), qPrintable(what));
        } else if (ms > 2 || (paints_ && type == QEvent::UpdateRequest)) {
            const ThreadTimes after = threadTimes();
            std::fprintf(stderr, "%9.3f %s %7.1f ms (cpu %6.1f, wait %6.1f) type %d %s\n", at, ms > 2 ? "slow" : "fast", ms,
                         after.runningMs - before.runningMs, after.waitingMs - before.waitingMs, type, qPrintable(what));
        }
        return result;
    }

private:
    static qint64 nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }
    // With KAVARIN_LAG_TRACE=stack, the UI thread's stack is printed once a delivery has run
    // for 10 ms (and every 10 ms after), to tell what a long piece of work waits on.
    void startSampler()
    {
        void* warm[4];
        backtrace(warm, 4);  // loads what backtrace needs before any signal
        std::signal(SIGUSR2, [](int) {
            void* frames[64];
            const int n = backtrace(frames, 64);
            static const char mark[] = "---- stack of a long delivery\n";
            (void)!write(2, mark, sizeof mark - 1);
            backtrace_symbols_fd(frames, n, 2);
        });
        sampling_ = true;
        const pthread_t ui = pthread_self();
        sampler_ = std::thread([this, ui] {
            while (sampling_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const qint64 from = enteredNs_;
                if (from != 0 && nowNs() - from > 10'000'000)
                    pthread_kill(ui, SIGUSR2);
            }
        });
    }

    Clock::time_point started_ = Clock::now();
    bool tracing_ = qEnvironmentVariableIsSet("KAVARIN_LAG_TRACE");
    bool paints_ = qEnvironmentVariable("KAVARIN_LAG_TRACE") == QLatin1String("paint");
    int depth_ = 0;
    std::atomic<qint64> enteredNs_{0};
    std::atomic<bool> sampling_{false};
    std::thread sampler_;
};

// Xvfb with openbox on a display Xvfb picks; made before the application, which connects to
// it. Ends with the program.
class Desktop {
public:
    bool start()
    {
        for (const char* tool : {"Xvfb", "openbox"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                reason_ = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
                return false;
            }
        }
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1600x1000x24"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray out;
        while (!out.contains('\n') && server_.waitForReadyRead(30000))
            out += server_.readAllStandardOutput();
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!ok) {
            reason_ = QStringLiteral("Xvfb did not start");
            return false;
        }
        display_ = QStringLiteral(":%1").arg(number);
        qputenv("DISPLAY", display_.toUtf8());
        qunsetenv("XAUTHORITY");
        qunsetenv("WAYLAND_DISPLAY");
        wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!wm_.waitForStarted(10000)) {
            reason_ = QStringLiteral("openbox did not start");
            return false;
        }
        return true;
    }
    ~Desktop()
    {
        for (QProcess* p : {&wm_, &server_}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }
    const QString& reason() const { return reason_; }

private:
    QProcess server_;
    QProcess wm_;
    QString display_;
    QString reason_;
};

}  // namespace kavarin::bench
