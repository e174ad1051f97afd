// The program's Qt plugin modules: found beside the app library, loaded once and kept; a
// missing one names the file that was looked for.
#include "platform/library_dir.h"
#include "platform/media_module.h"

#include <gtest/gtest.h>

using namespace kavarin;

TEST(ProgramModules, TheMediaModuleLoadsOnceAndAMissingModuleIsNamed)
{
    QString whyNot;
    EXPECT_EQ(platform::moduleInstance(QStringLiteral("libkavarin_no_such_module.so"), &whyNot), nullptr);
    EXPECT_EQ(whyNot, QStringLiteral("找不到 libkavarin_no_such_module.so"));

    // The media backend the program picks at its start (the GStreamer one of Qt 6.4 crashes
    // where a GStreamer base plugin is missing).
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    platform::MediaModule& media = platform::mediaModule();
    EXPECT_EQ(&media, &platform::mediaModule());
    // Its parts are made without opening a device, so they exist on any machine.
    EXPECT_NE(media.createPlayers(), nullptr);
    EXPECT_NE(media.createMicrophone(), nullptr);
}
