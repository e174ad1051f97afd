// What the running program has loaded by its first frame: QtWebEngine and Qt Quick wait
// for the first web view, Qt Multimedia and the sound server's client for the sound players
// (readied after the first frame), and nothing has made a GL context.
#include "support/program_env.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(KavarinProgram, LoadsNeitherWebEngineNorMultimediaNorGLBeforeItsFirstFrame)
{
    if (!QFile::exists(QStringLiteral("/proc/self/maps")))
        GTEST_SKIP() << "no /proc";
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(kavarin::testing::programEnvironment(home.path()));
    program.start(QStringLiteral(KAVARIN_EXE), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The map is read as the output arrives; the last one read before the program closes
    // covers everything it loaded up to its first frame.
    const QString mapsPath = QStringLiteral("/proc/%1/maps").arg(program.processId());
    QByteArray maps;
    QByteArray out;
    while (!out.contains("kavarin: first frame")) {
        QFile file(mapsPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray now = file.readAll();
            if (!now.isEmpty())
                maps = now;
        }
        if (program.state() == QProcess::NotRunning)
            break;
        program.waitForReadyRead(20);
        out += program.readAllStandardOutput();
    }
    program.waitForFinished(60000);
    ASSERT_TRUE(out.contains("kavarin: first frame")) << program.readAllStandardError().toStdString();
    ASSERT_TRUE(maps.contains("libQt6Widgets")) << "the map was read while the program ran";
    // The GL dispatch libraries come with Qt GUI; a context would load Mesa's own and a driver.
    for (const char* library : {"libQt6WebEngine", "libQt6Quick", "libQt6Qml", "libQt6Multimedia", "libpulse",
                                "libkavarin_media", "libGLX_mesa", "libEGL_mesa", "_dri.so"})
        EXPECT_FALSE(maps.contains(library)) << library;
}
