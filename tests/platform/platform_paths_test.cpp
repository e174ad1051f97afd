#include "platform/platform_paths.h"
#include "support/scoped_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavarin;

using kavarin::testing::ScopedEnv;

TEST(PlatformPaths, ProfileFolderPrefersUserProfileThenHome)
{
    QTemporaryDir profile;
    {
        ScopedEnv env("USERPROFILE", profile.path().toUtf8());
        EXPECT_EQ(platform::userProfileDir(), QDir::cleanPath(profile.path()));
    }
    QTemporaryDir home;
    ScopedEnv noProfile("USERPROFILE", "");
    ScopedEnv homeEnv("HOME", home.path().toUtf8());
    EXPECT_EQ(platform::userProfileDir(), QDir::cleanPath(home.path()));
    {
        ScopedEnv rootHome("HOME", "/");
        EXPECT_NE(platform::userProfileDir(), QStringLiteral("/"));
        EXPECT_FALSE(platform::userProfileDir().isEmpty());
    }
}

TEST(PlatformPaths, EngineProgramAndProcessors)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(platform::engineProgramName(), QStringLiteral("katago.exe"));
#else
    EXPECT_EQ(platform::engineProgramName(), QStringLiteral("katago"));
#endif
    EXPECT_GE(platform::processorCount(), 1);
    EXPECT_FALSE(platform::executableDir().isEmpty());
}
