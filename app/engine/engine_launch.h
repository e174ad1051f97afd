#pragma once
// How the engine program is spawned: the program and arguments as given, unless the app
// runs translated (an x86 build on an ARM Mac), which never happens on this platform.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <utility>

namespace kavarin {

struct EngineLaunch {
    QString program;
    QStringList arguments;
};

EngineLaunch engineLaunch(const QString& executable, const QStringList& arguments, bool translated);

// Whether this process runs under binary translation; computed once and kept.
QCoro::Task<bool> isRosettaTranslated();

}  // namespace kavarin
