/*
 * Exercises the configuration, the data folder and the file writing against temporary profiles, so
 * that each test starts from a folder of its own. The configuration is read by an explicit load,
 * after which the getters answer from what was loaded or from built-in values; the data folder is
 * looked up and created on request. The log is captured alongside, because a failed load shows
 * itself there and not as an exception.
 */
#include "support/log_capture.h"
#include "support/temp_profile.h"

#include "common/api_exceptions.h"
#include "common/data_files.h"
#include "settings/app_config.h"
#include "settings/app_paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

TEST(AppConfig, ValuesCountOnlyAsNonEmptyStrings)
{
    const QString backend = AppConfig::builtInBackendUrl();
    const QString site = AppConfig::builtInSiteUrl();
    const QString voice = QStringLiteral("zh_female_cancan_uranus_bigtts");
    struct Case {
        std::optional<QByteArray> file;  // none: no config.json
        QString backendUrl, siteUrl, speaker;
        bool logged;
    };
    const std::vector<Case> cases = {
        {std::nullopt, backend, site, voice, false},
        {R"({"backend_url":""})", backend, site, voice, false},
        {R"({"backend_url":5,"site_url":true,"volc_tts_speaker":null})", backend, site, voice, false},
        {R"({"backend_url":{"a":1},"site_url":["x"]})", backend, site, voice, false},
        {R"({"backend_url":" http://x ","site_url":"https://s.example","volc_tts_speaker":"v1","other":1})",
         " http://x ", "https://s.example", "v1", false},
        {"[1,2]", backend, site, voice, true},
        {"{not json", backend, site, voice, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        TempProfile profile;
        if (c.file)
            profile.writeData("config.json", *c.file);
        // Capturing starts after the file is written and just before the load, so the counts below
        // belong to the load.
        LogCapture log;
        AppConfig::load();
        EXPECT_TRUE(AppConfig::isLoaded());
        EXPECT_EQ(AppConfig::backendUrl(), c.backendUrl) << "case " << i;
        EXPECT_EQ(AppConfig::siteUrl(), c.siteUrl) << "case " << i;
        EXPECT_EQ(AppConfig::volcTtsSpeaker(), c.speaker) << "case " << i;
        EXPECT_EQ(log.linesStartingWith("AppConfig 读取失败：").size(), c.logged ? 1 : 0) << "case " << i;
        EXPECT_EQ(log.lines().size(), c.logged ? 1 : 0) << "a missing or valid file logs nothing; case " << i;
    }
}

TEST(AppConfig, IsReadOncePerRunEvenWhenTheReadFailed)
{
    TempProfile profile;
    profile.writeData("config.json", R"({"backend_url":"http://first"})");
    EXPECT_EQ(AppConfig::backendUrl(), AppConfig::builtInBackendUrl()) << "the getters never load";
    AppConfig::load();
    profile.writeData("config.json", R"({"backend_url":"http://second"})");
    AppConfig::load();
    EXPECT_EQ(AppConfig::backendUrl(), "http://first");

    // A new profile makes the configuration unloaded again; otherwise the load below would be
    // skipped and nothing logged.
    TempProfile broken;
    broken.writeData("config.json", "[]");
    LogCapture log;
    AppConfig::load();
    // The file is valid by the second load, yet the built-in address stays and the log holds one
    // line: a failed read uses up the run's single attempt too.
    broken.writeData("config.json", R"({"backend_url":"http://fixed"})");
    AppConfig::load();
    EXPECT_EQ(AppConfig::backendUrl(), AppConfig::builtInBackendUrl());
    EXPECT_EQ(log.lines().size(), 1);
}

TEST(AppPaths, DataFolderIsCreatedUnderTheProfileAndAFailureIsNotKept)
{
    TempProfile profile;
    EXPECT_EQ(AppPaths::dataDir(), profile.path() + "/.kavarin");
    EXPECT_TRUE(QDir(profile.dataDir()).exists());
    EXPECT_EQ(AppPaths::file("token"), profile.path() + "/.kavarin/token");
    EXPECT_FALSE(QFile::exists(AppPaths::file("token"))) << "file() creates nothing";

    // A profile path that is a file: the folder cannot be made, and that is not remembered.
    TempProfile blocked;
    const auto blockedProfile = blocked.blockDataFolder();
    const QString notAFolder = blockedProfile.path;
    EXPECT_THROW(AppPaths::dataDir(), AppException);
    // With the file out of the way the same call has to succeed, and it makes the missing profile
    // folder as well as .kavarin inside it.
    ASSERT_TRUE(QFile::remove(notAFolder));
    EXPECT_EQ(AppPaths::dataDir(), notAFolder + "/.kavarin");
}

#ifndef Q_OS_WIN
TEST(AppPaths, TheDataFolderAndEveryFileInItAreTheUsersAlone)
{
    constexpr QFile::Permissions ownerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    constexpr QFile::Permissions ownerFile = QFile::ReadOwner | QFile::WriteOwner;
    // Qt reports the current user's rights as User flags beside the Owner ones. They are masked
    // out so that the comparison sees just owner, group and others.
    const auto permissionsOf = [](const QString& path) {
        return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    };
    TempProfile fresh;
    EXPECT_EQ(permissionsOf(AppPaths::dataDir()), ownerFolder) << "a new folder";

    TempProfile older;
    QDir().mkpath(older.dataDir());
    // This is mode 0755, set before dataDir() is first called for this profile, since that call is
    // what narrows it.
    QFile::setPermissions(older.dataDir(), ownerFolder | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                               QFile::ExeOther);
    older.writeData("resume_game.json", "{}");
    QFile::setPermissions(older.dataFile("resume_game.json"), ownerFile | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(permissionsOf(AppPaths::dataDir()), ownerFolder) << "a folder from before is narrowed";

    // In the first pass resume_game.json exists with mode 0644 and pending_games.jsonl does not,
    // so both replacing a readable file and creating a new one must end at 0600.
    for (const auto sync : {DiskSync::waitForDisk, DiskSync::leaveToSystem}) {
        for (const char* name : {"resume_game.json", "pending_games.jsonl"}) {
            writeDataFile(AppPaths::file(name), "{}\n", sync);
            EXPECT_EQ(permissionsOf(AppPaths::file(name)), ownerFile) << name;
        }
    }
}
#endif

// Both ways of writing replace the whole file, leave no temporary file beside it, and
// say so when the folder cannot take the file.
TEST(DataFiles, EveryWriteReplacesTheFileWhole)
{
    TempProfile profile;
    const QString path = AppPaths::file(QStringLiteral("resume_game.json"));
    for (const auto sync : {DiskSync::waitForDisk, DiskSync::leaveToSystem}) {
        // The long content goes first: writing the 12 bytes over it without truncating would leave
        // 4988 letters behind them.
        writeDataFile(path, QByteArray(5000, 'a'), sync);
        writeDataFile(path, "{\"moves\":[]}", sync);
        EXPECT_EQ(readDataFile(path), "{\"moves\":[]}");
        EXPECT_EQ(QDir(AppPaths::dataDir()).entryList(QDir::Files), QStringList{QStringLiteral("resume_game.json")});
        EXPECT_THROW(writeDataFile(AppPaths::dataDir() + QStringLiteral("/no-such-folder/x.json"), "{}", sync),
                     AppException);
    }
}

TEST(AppConfig, UnreadableDataFolderIsLoggedAndCountsAsLoaded)
{
    TempProfile profile;
    const auto blocked = profile.blockDataFolder();
    LogCapture log;
    AppConfig::load();
    EXPECT_TRUE(AppConfig::isLoaded());
    // The text after the prefix comes from the failure to make the folder, so load() has caught
    // that exception and put its message in the log.
    EXPECT_EQ(log.linesStartingWith("AppConfig 读取失败：无法创建数据文件夹").size(), 1);
    EXPECT_EQ(AppConfig::backendUrl(), AppConfig::builtInBackendUrl());
}
