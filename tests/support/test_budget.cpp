#include "support/test_budget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace kavarin::testing {

namespace {

struct Child {
    int pid = 0;
    std::string name;
    char state = '?';
};

// The processes this test started and that still exist (from /proc: no tool needed).
std::vector<Child> children()
{
    std::vector<Child> found;
    const int self = int(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[1].toInt() != self)
            continue;
        found.push_back({pid, line.mid(open + 1, close - open - 1).toStdString(), rest[0].isEmpty() ? '?' : rest[0][0]});
    }
    return found;
}

// Every thread's stack of process `pid`, through gdb where it is installed.
void printStacks(int pid)
{
    const std::string command = "command -v gdb >/dev/null 2>&1 && timeout 30 gdb -batch -nx -p " + std::to_string(pid) +
                                " -ex 'thread apply all bt 30' 2>&1 | grep -E '^(#|Thread )'";
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0)
        std::fputs("(no stacks: gdb is missing or gave none)\n", stdout);
    std::fflush(stdout);
}

// Shortly before ctest's kill: where the test and what it started stand, then an end that
// takes its programs and X server with it.
void watch(std::chrono::steady_clock::time_point when, int limitMs, std::string test)
{
    std::this_thread::sleep_until(when);
    std::fprintf(stdout,
                 "\n======== %s is still running near its %d s limit under ctest ========\n"
                 "--- the test's own threads ---\n",
                 test.c_str(), limitMs / 1000);
    printStacks(int(getpid()));
    const std::vector<Child> started = children();
    for (const Child& child : started) {
        std::fprintf(stdout, "--- a process it started: %d %s, state %c ---\n", child.pid, child.name.c_str(), child.state);
        if (child.name.rfind("kavarin", 0) == 0)
            printStacks(child.pid);
    }
    std::fputs("======== the test ends here, and the processes it started with it ========\n", stdout);
    std::fflush(stdout);
    for (const Child& child : started)
        kill(child.pid, SIGKILL);
    std::_Exit(1);
}

class Budget : public ::testing::EmptyTestEventListener {
public:
    explicit Budget(int limitMs) : limitMs_(limitMs) {}

    void OnTestProgramStart(const ::testing::UnitTest& unit) override { oneTest_ = unit.test_to_run_count() == 1; }

    void OnTestStart(const ::testing::TestInfo& info) override
    {
        if (!oneTest_ || limitMs_ <= 0)
            return;
        budget_detail::state().limitMs = limitMs_;
        const auto when = std::chrono::steady_clock::now() + std::chrono::milliseconds(remainingReportMs());
        std::thread(watch, when, limitMs_, std::string(info.test_suite_name()) + '.' + info.name()).detach();
    }

private:
    int limitMs_;
    bool oneTest_ = false;
};

}  // namespace

void startTestBudget(int limitSeconds)
{
    // ctest reads the test's output through a pipe: a line printed is a line kept, even if the
    // test is killed after it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    budget_detail::state().clock.start();
    ::testing::UnitTest::GetInstance()->listeners().Append(new Budget(limitSeconds * 1000));
}

}  // namespace kavarin::testing
