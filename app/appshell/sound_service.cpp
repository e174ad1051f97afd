/*
 * Plays sounds by writing built-in assets to disk and sending their paths to the host. init
 * prepares the stone sounds and sets ready, without which playStone, playStoneAt and startBgm do
 * nothing. Music files are written on first use by ensureTrackFile, which playCurrent calls for
 * the track in trackIndex. bgmOn records what was asked for, not whether the host is playing.
 */
#include "appshell/sound_service.h"

#include "common/api_exceptions.h"
#include "common/data_files.h"
#include "platform/private_temp_dir.h"

#include <QDebug>

#include <stdexcept>

namespace kavarin {

namespace {

const QString kChannel = QStringLiteral("kavarin/sound");

void logFailure(const QString& prefix, const std::exception& error)
{
    qDebug().noquote() << prefix + errorText(error);
}

QVariantMap pathArgument(const QString& path)
{
    QVariantMap arguments;
    arguments.insert(QStringLiteral("path"), path);
    return arguments;
}

}  // namespace

const std::vector<BgmTrack>& bgmTracks()
{
    // A track's position is its identity: trackIndex, the keys of trackFiles and the names of the
    // copied files all use it.
    static const std::vector<BgmTrack> tracks = {
        {QStringLiteral("assets/sounds/bgm/qiufengci.mp3"), QStringLiteral("秋风词 · 古琴")},
        {QStringLiteral("assets/sounds/bgm/chinese-ambient.mp3"), QStringLiteral("宁境 · 古筝")},
        {QStringLiteral("assets/sounds/bgm/gongting-wubu.mp3"), QStringLiteral("宫廷舞步")},
        {QStringLiteral("assets/sounds/bgm/spring.mp3"), QStringLiteral("春之声")},
    };
    return tracks;
}

SoundService::SoundService(platform::MethodMessenger* messenger)
    : channel_(kChannel, messenger), random_(QRandomGenerator::securelySeeded())
{
}

// The ":/" prefix addresses Qt's compiled-in resources. The host is given a path, so the asset has
// to exist as an ordinary file first.
QString SoundService::materialize(const QString& asset, const QString& fileName)
{
    const auto dir = platform::privateTempDir();
    if (!dir)
        throw std::runtime_error("无法创建临时文件夹");
    const QString target = *dir + QStringLiteral("/") + fileName;
    // A copy of a built-in sound, made again at every start: nothing for the UI thread to
    // wait on the disk for.
    writeDataFile(target, readDataFile(QStringLiteral(":/") + asset), DiskSync::leaveToSystem);
    return target;
}

QCoro::Task<> SoundService::init()
{
    // Cleared first so that a repeated init does not append a second set of five.
    stonePaths.clear();
    try {
        // Files are numbered from 1 but indexed from 0: stone1 is stonePaths[0].
        for (int i = 1; i <= 5; ++i) {
            stonePaths.push_back(materialize(QStringLiteral("assets/sounds/stone%1.wav").arg(i),
                                             QStringLiteral("kavarin_stone%1.wav").arg(i)));
        }
        // Reached only when all five copies succeeded. After a failure the paths copied so far
        // remain, and ready keeps its earlier value.
        ready = true;
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("SoundService init 失败："), error);
    }
    co_return;
}

QCoro::Task<> SoundService::playStone()
{
    if (!ready || stonePaths.empty())
        co_return;
    // With five paths, bounded gives 0 to 4. A choice outside the list is ignored by the range
    // check in playStoneAt.
    const int index = stoneChoice.value_or(static_cast<int>(random_.bounded(static_cast<quint32>(stonePaths.size()))));
    co_await playStoneAt(index);
}

QCoro::Task<> SoundService::playStoneAt(int index)
{
    if (!ready || index < 0 || index >= static_cast<int>(stonePaths.size()))
        co_return;
    try {
        co_await channel_.invokeMethod(QStringLiteral("playStone"), pathArgument(stonePaths[static_cast<size_t>(index)]));
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("playStone 失败："), error);
    }
}

QCoro::Task<> SoundService::selectTrack(int index)
{
    if (index < 0 || index >= static_cast<int>(bgmTracks().size()))
        co_return;
    // The choice is recorded before playing, so it stands even if the file or the host fails. An
    // index out of range changes nothing and leaves the current music alone.
    trackIndex = index;
    bgmOn = true;
    co_await playCurrent();
}

// Continues with the track last chosen, or track 0; the host gets the path anew.
QCoro::Task<> SoundService::startBgm()
{
    if (!ready)
        co_return;
    bgmOn = true;
    co_await playCurrent();
}

QCoro::Task<> SoundService::playCurrent()
{
    // A missing path has already been logged by ensureTrackFile.
    const auto path = ensureTrackFile(trackIndex);
    if (!path)
        co_return;
    try {
        co_await channel_.invokeMethod(QStringLiteral("startBgm"), pathArgument(*path));
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("startBgm 失败："), error);
    }
}

std::optional<QString> SoundService::ensureTrackFile(int index)
{
    // Each track is copied at most once per service. Only successes are remembered, so a failed
    // track is tried again on the next request.
    if (const auto it = trackFiles.find(index); it != trackFiles.end())
        return it->second;
    try {
        if (index < 0 || index >= static_cast<int>(bgmTracks().size()))
            throw std::out_of_range(QStringLiteral("没有第 %1 首背景乐").arg(index).toStdString());
        // Index 2 copies "gongting-wubu.mp3" to "kavarin_bgm_2.mp3".
        const QString path = materialize(bgmTracks()[static_cast<size_t>(index)].asset, QStringLiteral("kavarin_bgm_%1.mp3").arg(index));
        trackFiles[index] = path;
        return path;
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("加载背景乐失败："), error);
        return std::nullopt;
    }
}

QCoro::Task<> SoundService::stopBgm()
{
    // Set before the request, so the music counts as off even when the host reports an error.
    // trackIndex is kept for the next startBgm.
    bgmOn = false;
    try {
        co_await channel_.invokeMethod(QStringLiteral("stopBgm"));
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("stopBgm 失败："), error);
    }
}

QCoro::Task<> SoundService::dispose()
{
    try {
        co_await channel_.invokeMethod(QStringLiteral("stopBgm"));
    } catch (const std::exception&) {
        // Closing anyway: nothing to tell.
    }
}

}  // namespace kavarin
