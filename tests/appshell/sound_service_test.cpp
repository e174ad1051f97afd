/*
 * Checks the sound service against a recording messenger, so nothing is really played. The tests
 * look at three things: which host calls are sent and with which paths, which files are copied to
 * the private temporary folder, and how the service's public state changes. TMPDIR points into a
 * fresh folder for each test, which keeps the copies apart from the real temporary folder. Host
 * failures are scripted per method name and observed through the captured log.
 */
#include "appshell/sound_service.h"

#include "platform/private_temp_dir.h"
#include "support/log_capture.h"
#include "support/recording_messenger.h"
#include "support/scoped_env.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

#include <unistd.h>

using namespace kavarin;
using kavarin::platform::MethodResult;
using kavarin::testing::LogCapture;

namespace {

class SoundServiceTest : public ::testing::Test {
protected:
    QString pathOf(size_t call) const { return messenger.calls.at(call).arguments.value(QStringLiteral("path")).toString(); }

    // The order of these members matters: the environment needs the folder's path, and the service
    // needs the messenger and should see TMPDIR already redirected. Destruction runs in reverse,
    // so the folder goes last.
    QTemporaryDir tmp;
    kavarin::testing::ScopedEnv env{"TMPDIR", tmp.path().toUtf8()};
    kavarin::testing::RecordingMessenger messenger;
    SoundService sound{&messenger};
};

}  // namespace

TEST_F(SoundServiceTest, NothingPlaysBeforeInitAndMusicWaitsForIt)
{
    QCoro::waitFor(sound.playStone());
    QCoro::waitFor(sound.playStoneAt(0));
    QCoro::waitFor(sound.startBgm());
    EXPECT_TRUE(messenger.calls.empty());
    EXPECT_FALSE(sound.bgmOn);

    // A chosen track plays anyway.
    QCoro::waitFor(sound.selectTrack(1));
    // An ASSERT, because pathOf(0) below needs a recorded call. Track files are numbered from 0,
    // so index 1 is kavarin_bgm_1.mp3.
    ASSERT_EQ(messenger.methods(), std::vector<QString>{QStringLiteral("startBgm")});
    EXPECT_TRUE(pathOf(0).endsWith(QStringLiteral("/kavarin_bgm_1.mp3")));
    EXPECT_TRUE(sound.bgmOn);
    EXPECT_EQ(sound.trackIndex, 1);
}

TEST_F(SoundServiceTest, InitCopiesStonesIntoAnOwnerOnlyFolder)
{
    QCoro::waitFor(sound.init());
    ASSERT_TRUE(sound.ready);
    // Stops the test before stonePaths[0] is read from an empty list.
    ASSERT_EQ(sound.stonePaths.size(), 5u);
    const QFileInfo first(sound.stonePaths[0]);
    EXPECT_EQ(first.fileName(), QStringLiteral("kavarin_stone1.wav"));
    EXPECT_GT(first.size(), 44);  // more than a bare WAV header
    EXPECT_EQ(first.absolutePath(), *platform::privateTempDir());
    EXPECT_NE(first.absolutePath(), tmp.path()) << "never fixed names in the shared temporary folder";
    // Only the read and write bits of group and others are tested; the execute bits are left out
    // of the mask.
    EXPECT_EQ(QFileInfo(first.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
}

TEST_F(SoundServiceTest, StoneChoiceFixesTheSoundAndNoneIsRandom)
{
    QCoro::waitFor(sound.init());
    // The choice is an index from 0 while the stone files count from 1, so 2 means
    // kavarin_stone3.wav.
    sound.stoneChoice = 2;
    for (int i = 0; i < 10; ++i)
        QCoro::waitFor(sound.playStone());
    for (size_t i = 0; i < 10; ++i)
        EXPECT_TRUE(pathOf(i).endsWith(QStringLiteral("kavarin_stone3.wav")));

    messenger.calls.clear();
    sound.stoneChoice.reset();
    std::set<QString> seen;
    // With five sounds drawn evenly, 60 draws that all match are practically impossible, so the
    // check for more than one sound does not fail by chance.
    for (int i = 0; i < 60; ++i)
        QCoro::waitFor(sound.playStone());
    for (size_t i = 0; i < messenger.calls.size(); ++i) {
        EXPECT_NE(std::find(sound.stonePaths.begin(), sound.stonePaths.end(), pathOf(i)), sound.stonePaths.end());
        seen.insert(pathOf(i));
    }
    EXPECT_GT(seen.size(), 1u);
}

TEST_F(SoundServiceTest, TracksAreCopiedOnceAndBadIndexesChangeNothing)
{
    QCoro::waitFor(sound.selectTrack(3));
    const QString copy = sound.trackFiles.at(3);
    // Deleting the copy makes a second copying visible, since it would bring the file back. The
    // path is still sent to the host as before.
    ASSERT_TRUE(QFile::remove(copy));
    QCoro::waitFor(sound.selectTrack(3));
    EXPECT_FALSE(QFile::exists(copy)) << "the second choice of a track must not copy it again";
    EXPECT_EQ(pathOf(1), copy);

    messenger.calls.clear();
    // The values just outside the range at either end: neither may move the index from 3 or reach
    // the host.
    for (int index : {4, -1}) {
        QCoro::waitFor(sound.selectTrack(index));
        EXPECT_EQ(sound.trackIndex, 3);
    }
    EXPECT_TRUE(messenger.calls.empty());
}

TEST_F(SoundServiceTest, StopAndDisposeAlwaysSendStopBgm)
{
    QCoro::waitFor(sound.selectTrack(0));
    QCoro::waitFor(sound.stopBgm());
    EXPECT_FALSE(sound.bgmOn);
    // The music is already off here, yet dispose sends a second stopBgm.
    QCoro::waitFor(sound.dispose());
    EXPECT_EQ(messenger.methods(), (std::vector<QString>{QStringLiteral("startBgm"), QStringLiteral("stopBgm"), QStringLiteral("stopBgm")}));

    // Music is playing this time, so the flag has a value that dispose could wrongly clear.
    QCoro::waitFor(sound.selectTrack(0));
    QCoro::waitFor(sound.dispose());
    EXPECT_TRUE(sound.bgmOn) << "dispose leaves the music flag alone";
}

TEST_F(SoundServiceTest, HostFailuresAreOnlyLogged)
{
    // Without init the stone call would return before reaching the host, and its failure would not
    // be logged.
    QCoro::waitFor(sound.init());
    messenger.results[QStringLiteral("playStone")] = {MethodResult::Kind::notImplemented};
    messenger.results[QStringLiteral("startBgm")] = {MethodResult::Kind::error, {}, QStringLiteral("E"), QStringLiteral("x")};
    messenger.results[QStringLiteral("stopBgm")] = {MethodResult::Kind::notImplemented};
    // Capturing starts after init, so the counts below cover only the failing calls. A missing
    // method is logged as MissingPluginException and an error as PlatformException with its code
    // and message.
    LogCapture log;
    QCoro::waitFor(sound.playStoneAt(0));
    QCoro::waitFor(sound.startBgm());
    QCoro::waitFor(sound.stopBgm());
    EXPECT_EQ(log.lines().size(), 3) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("playStone 失败：MissingPluginException")).size(), 1);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("startBgm 失败：PlatformException(E, x)")).size(), 1);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("stopBgm 失败：")).size(), 1);
    QCoro::waitFor(sound.dispose());
    EXPECT_EQ(log.lines().size(), 3) << "dispose fails silently";
    // The fourth call is dispose's own stopBgm: it was sent and failed like the earlier one, but
    // added no log line.
    EXPECT_EQ(messenger.calls.size(), 4u);
}

TEST_F(SoundServiceTest, InitFailsQuietlyWhenTheFolderBelongsToNobodySafe)
{
    // Something that is not our folder stands where the private folder goes.
    QFile blocker(tmp.path() + QStringLiteral("/kavarin-") + QString::number(getuid()));
    // A plain file under the folder's name, which includes the user id, keeps the private folder
    // from being created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;
    QCoro::waitFor(sound.init());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("SoundService init 失败：")).size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(sound.ready);
    // With ready still false the stone call is dropped, so a failed init leaves the service
    // silent.
    QCoro::waitFor(sound.playStone());
    EXPECT_TRUE(messenger.calls.empty());
}
