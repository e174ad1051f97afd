#pragma once
// The real kavarin program on a desktop of its own (support/x_server.h) with a home folder
// whose "~/.katago" holds the fake KataGo. For suites that define KAVARIN_EXE and FAKE_KATAGO.

#include "support/x_server.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace kavarin::testing {

// The user's engine folder "~/.katago" in `home`: the fake KataGo and two (empty) networks.
inline void installFakeEngine(const QString& home)
{
    const QString kata = home + QStringLiteral("/.katago");
    ASSERT_TRUE(QDir().mkpath(kata + QStringLiteral("/models")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_KATAGO), kata + QStringLiteral("/katago")));
    for (const char* name : {"/models/normal.bin.gz", "/models/b18c384nbt-humanv0.bin.gz"}) {
        QFile model(kata + QString::fromLatin1(name));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    }
}

// Engine processes started from the fake in `home` that still run, by process id.
inline std::vector<qint64> fakeEngineProcesses(const QString& home)
{
    std::vector<qint64> found;
    const QByteArray program = (home + QStringLiteral("/.katago/katago")).toUtf8();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (pid.toLongLong() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(program))
            found.push_back(pid.toLongLong());
    }
    return found;
}

}  // namespace kavarin::testing
