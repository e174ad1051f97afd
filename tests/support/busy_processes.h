#pragma once
// Processes that keep a processor busy each, beside what a test or a benchmark measures;
// they end with the object.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kavarin::testing {

class BusyProcesses {
public:
    // `count` processes of `program` with `arguments`, each of which spins.
    BusyProcesses(int count, const QString& program, const QStringList& arguments)
    {
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(program, arguments);
            process->waitForStarted(10000);
            processes_.push_back(std::move(process));
        }
    }
    ~BusyProcesses()
    {
        for (const std::unique_ptr<QProcess>& p : processes_) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
};

}  // namespace kavarin::testing
