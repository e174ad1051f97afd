// The kavarin program itself, started as a child process offscreen.
#include "support/program_env.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(KavarinProgram, StartsPaintsAndClosesCleanly)
{
    // Declared before the process, so the folder is removed only after the QProcess object is
    // gone.
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(kavarin::testing::programEnvironment(home.path()));
    program.start(QStringLiteral(KAVARIN_EXE), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The test sends no request to quit: the child has to end by itself within 60 seconds, or the
    // checks below are not reached.
    ASSERT_TRUE(program.waitForFinished(60000)) << program.readAllStandardError().toStdString();
    const QByteArray out = program.readAllStandardOutput();
    const QByteArray err = program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("kavarin: first frame")) << out.toStdString();
    // A sanitizer's report goes to stderr, so its text is searched for besides the exit code.
    EXPECT_FALSE(err.contains("ERROR: AddressSanitizer")) << err.toStdString();
    EXPECT_FALSE(err.contains("LeakSanitizer")) << err.toStdString();
}
