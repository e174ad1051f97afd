#pragma once
// How the engine program is spawned: the program and arguments as given, unless the app
// runs translated (an x86 build on an ARM Mac), which never happens on this platform; and
// the lower priority its processes run at.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <utility>

class QProcess;

namespace kavarin {

// How far below the program the engine's processes run (a nice value added to the
// program's own): a search keeps every processor busy, and the screen's thread must still
// get one as soon as it wakes.
constexpr int kEngineNiceness = 10;

struct EngineLaunch {
    QString program;
    QStringList arguments;
};

EngineLaunch engineLaunch(const QString& executable, const QStringList& arguments, bool translated);

// Makes the process, when it starts, run `niceness` below the program (0: as the program).
// Linux only; elsewhere the engine runs as the program does.
void setEngineNiceness(QProcess& process, int niceness);

// Whether this process runs under binary translation; computed once and kept.
QCoro::Task<bool> isRosettaTranslated();

}  // namespace kavarin
