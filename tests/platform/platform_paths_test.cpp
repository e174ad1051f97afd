/*
 * Checks where the program looks for the user's folder and its own parts, and which folders it
 * accepts as private. The profile tests steer the result through environment variables. The
 * private folder test, which needs Unix ownership and links, builds good and bad candidates inside
 * one temporary folder.
 */
#include "platform/platform_paths.h"
#include "platform/private_temp_dir.h"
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
    // An empty USERPROFILE counts as not set, so HOME decides.
    ScopedEnv noProfile("USERPROFILE", "");
    ScopedEnv homeEnv("HOME", home.path().toUtf8());
    EXPECT_EQ(platform::userProfileDir(), QDir::cleanPath(home.path()));
    {
        // The root folder is not accepted as a home: some other, non-empty folder has to come
        // back.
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

#ifndef Q_OS_WIN
#include <unistd.h>

TEST(PrivateFolders, OnlyAFolderOfTheUsersOwnIsTaken)
{
    QTemporaryDir shared;
    const QString mine = shared.filePath("mine");
    EXPECT_EQ(platform::ownerOnlyFolder(mine), mine) << "created";
    EXPECT_EQ(QFile::permissions(mine) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());

    QDir().mkdir(shared.filePath("wide"));
    // One hex digit each for owner, user, group and others: 7 is read, write and execute, 5 is
    // read and execute, so others can enter the folder before the call.
    QFile::setPermissions(shared.filePath("wide"), QFile::Permissions(0x7755));
    EXPECT_EQ(platform::ownerOnlyFolder(shared.filePath("wide")), shared.filePath("wide"));
    EXPECT_EQ(QFile::permissions(shared.filePath("wide")) & (QFile::ReadOther | QFile::ExeOther), QFile::Permissions())
        << "narrowed to the owner";

    // The link's target is an ordinary folder of the same user, so the link alone is the reason
    // for the refusal.
    QDir().mkdir(shared.filePath("target"));
    QFile::link(shared.filePath("target"), shared.filePath("planted"));
    EXPECT_EQ(platform::ownerOnlyFolder(shared.filePath("planted")), std::nullopt) << "a link is never followed";
    QFile(shared.filePath("file")).open(QIODevice::WriteOnly);
    EXPECT_EQ(platform::ownerOnlyFolder(shared.filePath("file")), std::nullopt);
    // Giving a folder to another user generally takes root, so this case is left out for other
    // users.
    if (geteuid() == 0) {
        QDir().mkdir(shared.filePath("theirs"));
        ASSERT_EQ(chown(QFile::encodeName(shared.filePath("theirs")).constData(), 65534, 65534), 0);
        EXPECT_EQ(platform::ownerOnlyFolder(shared.filePath("theirs")), std::nullopt) << "someone else's";
    }
}
#endif
