#include "platform/platform_paths.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavarin;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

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
