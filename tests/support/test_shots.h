#pragma once

#include <QDir>
#include <QString>

namespace kavarin::testing {

// The folder a suite's screenshots go to, to be looked at: under the build tree, never the
// checkout (a suite may be run from any working directory, the source tree's among them).
inline QString testShotDir(const QString& folder)
{
    const QString dir = QStringLiteral(KAVARIN_TEST_SHOT_DIR "/") + folder;
    QDir().mkpath(dir);
    return dir;
}

}  // namespace kavarin::testing
