#include "voice/tts_service.h"

#include "platform/private_temp_dir.h"
#include "common/api_exceptions.h"
#include "settings/app_config.h"
#include "settings/app_paths.h"
#include "common/data_files.h"
#include "coach/llm_service.h"
#include "voice/tts_synthesis.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QMetaType>
#include <QPointer>
#include <QtEndian>

#include <cmath>
#include <exception>
#include <utility>

namespace kavarin {

namespace {

const QString kChannel = QStringLiteral("kavarin/sound");
const QString kVoiceFile = QStringLiteral("tts_voice");
const QString kAutoFile = QStringLiteral("tts_auto");
const QString kSourceFile = QStringLiteral("tts_source");

void logLine(const QString& line)
{
    qDebug().noquote() << line;
}

// The trimmed content of a preference file; none when it is missing or cannot be read.
std::optional<QString> readPreference(const QString& name)
{
    try {
        const QString path = AppPaths::file(name);
        if (!QFile::exists(path))
            return std::nullopt;
        return QString::fromUtf8(readDataFile(path)).trimmed();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Throws AppException when the data folder or the file cannot be written.
void writePreference(const QString& name, const QString& value)
{
    writeDataFile(AppPaths::file(name), value.toUtf8());
}

QByteArray digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The clip file of a key: distinct keys give distinct names (64 bits of SHA-256).
QString clipFileName(const QString& key)
{
    const QByteArray digest = digestOf(key.toUtf8());
    return QStringLiteral("tts_") + QString::number(qFromBigEndian<quint64>(digest.constData())) +
           QStringLiteral(".mp3");
}

bool fileHolds(const QString& path, const QByteArray& digest)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && digestOf(file.readAll()) == digest;
}

// Completes `ended` when the host has answered "sayText"; a channel failure counts as
// the end, any other failure is handed on.
QCoro::Task<void> relayUtterance(QCoro::Task<QVariant> call, detail::Completion<bool> ended)
{
    std::exception_ptr failure;
    try {
        co_await std::move(call);
    } catch (const platform::MethodChannelException&) {
        // No local voice, or the host refused: the reading just ends.
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        ended.fail(failure);
    else
        ended.complete(true);
}

}  // namespace

QString toString(VoiceSource source)
{
    switch (source) {
    case VoiceSource::ai: return QStringLiteral("VoiceSource.ai");
    case VoiceSource::local: return QStringLiteral("VoiceSource.local");
    }
    return {};
}

const std::vector<VoiceOption>& voiceOptions()
{
    static const std::vector<VoiceOption> options = {
        {QStringLiteral("zh_female_cancan_uranus_bigtts"), QStringLiteral("灿灿 · 活泼女声")},
        {QStringLiteral("zh_female_vv_uranus_bigtts"), QStringLiteral("Vivi · 温柔女声")},
        {QStringLiteral("zh_male_m191_uranus_bigtts"), QStringLiteral("云舟 · 沉稳男声")},
    };
    return options;
}

TtsService::TtsService(platform::MethodMessenger* messenger, TtsTimings timings, QObject* parent)
    : QObject(parent), channel_(kChannel, messenger), timings_(timings)
{
    playTimer_.setSingleShot(true);
    connect(&playTimer_, &QTimer::timeout, this, &TtsService::endPlayback);
}

TtsService::~TtsService()
{
    // Wakes whatever still waits, so that it sees the service gone and ends.
    supersede();
    previewRequests_->abort();
    endPlayback();
}

QString TtsService::builtInSpeaker()
{
    return voiceOptions().front().id;
}

void TtsService::init()
{
    if (const auto voice = readPreference(kVoiceFile); voice && !voice->isEmpty())
        speaker_ = *voice;
    if (const auto autoSpeak = readPreference(kAutoFile)) {
        autoSpeak_ = *autoSpeak != QStringLiteral("0");
        autoSpeakDecided_ = true;
    }
    if (const auto source = readPreference(kSourceFile)) {
        source_ = *source == QStringLiteral("local") ? VoiceSource::local : VoiceSource::ai;
    }
}

QString TtsService::currentSpeaker() const
{
    if (speaker_)
        return *speaker_;
    return AppConfig::volcTtsSpeaker();
}

std::uint64_t TtsService::supersede()
{
    ++generation_;
    std::exchange(readingRequests_, std::make_shared<BackendAbort>())->abort();
    if (playback_ && playback_->ofReading)
        endPlayback();
    if (utterance_) {
        utterance_->complete(true);
        utterance_.reset();
    }
    return generation_;
}

void TtsService::endPlayback()
{
    playTimer_.stop();
    if (playback_) {
        playback_->done.complete(true);
        playback_.reset();
    }
}

QCoro::Task<void> TtsService::speak(QString text)
{
    // A blank text must not cancel what is playing: nothing would take its place.
    if (text.trimmed().isEmpty())
        co_return;
    const std::uint64_t g = supersede();
    const QPointer<TtsService> self(this);

    if (source_ == VoiceSource::local) {
        setSpeaking(true);
        try {
            co_await localSpeak(text, g);
        } catch (...) {
            if (self && self->isCurrent(g))
                self->setSpeaking(false);
            throw;
        }
        if (self && self->isCurrent(g))
            self->setSpeaking(false);
        co_return;
    }

    const std::vector<QString> pieces = splitForSpeech(text);
    setSpeaking(true);
    std::optional<QCoro::Task<QString>> pending;
    pending.emplace(synthToFile(pieces[0], currentSpeaker(), readingRequests_));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::optional<QString> path = co_await clipOrNone(std::move(*pending));
        pending.reset();
        if (!path) {
            if (self && self->isCurrent(g))
                self->setSpeaking(false);
            co_return;
        }
        if (!self || !self->isCurrent(g))
            co_return;

        if (i + 1 < pieces.size())
            pending.emplace(synthToFile(pieces[i + 1], currentSpeaker(), readingRequests_));
        try {
            co_await playPath(*path, g);
        } catch (...) {
            if (self && self->isCurrent(g))
                self->setSpeaking(false);
            throw;
        }
        // A synthesis still pending is dropped here: it runs on, its result goes nowhere.
        if (!self || !self->isCurrent(g))
            co_return;
    }
    setSpeaking(false);
}

QCoro::Task<void> TtsService::stop()
{
    supersede();
    std::exchange(previewRequests_, std::make_shared<BackendAbort>())->abort();
    setSpeaking(false);
    ++playSerial_;
    endPlayback();
    try {
        co_await channel_.invokeMethod(QStringLiteral("stopSpeak"));
    } catch (...) {
        // The host may have no voice at all; silence is what was asked for.
    }
}

std::shared_ptr<SpeechQueue> TtsService::startQueue()
{
    const std::uint64_t g = supersede();
    std::shared_ptr<SpeechQueue> queue(new SpeechQueue(this, this, g));
    SpeechQueue::start(queue);
    return queue;
}

QCoro::Task<void> TtsService::setSource(VoiceSource source)
{
    source_ = source;
    co_await stop();
    // Nothing of the service is touched from here on: it may be gone.
    try {
        writePreference(kSourceFile, source == VoiceSource::local ? QStringLiteral("local") : QStringLiteral("ai"));
    } catch (const std::exception& error) {
        logLine(QStringLiteral("TtsService：语音来源落盘失败：") + errorText(error));
    }
}

QCoro::Task<void> TtsService::setAutoSpeak(bool value)
{
    autoSpeak_ = value;
    autoSpeakDecided_ = true;
    if (!value)
        co_await stop();
    // Nothing of the service is touched from here on: it may be gone.
    try {
        writePreference(kAutoFile, value ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const std::exception& error) {
        logLine(QStringLiteral("TtsService：自动朗读开关落盘失败：") + errorText(error));
    }
}

void TtsService::setSpeaker(QString voiceId)
{
    speaker_ = voiceId;
    try {
        writePreference(kVoiceFile, voiceId);
    } catch (const std::exception&) {
        // The choice holds for this run all the same.
    }
}

QCoro::Task<void> TtsService::previewSpeaker(QString voiceId, std::shared_ptr<BackendAbort> abort)
{
    const QString greeting =
        QStringLiteral("你好") + LlmService::listenerName() + QStringLiteral("，我来给你讲讲这步棋");
    const QPointer<TtsService> self(this);
    if (abort) {
        // The caller's end ends the previews' syntheses as stop() does, unless stop() has
        // already put new ones in their place.
        const std::shared_ptr<BackendAbort> previews = previewRequests_;
        abort->addHook([self, previews] {
            if (self && self->previewRequests_ == previews)
                std::exchange(self->previewRequests_, std::make_shared<BackendAbort>())->abort();
        });
    }
    const QString path = co_await synthToFile(greeting, voiceId, previewRequests_);
    if (!self)
        co_return;
    co_await playPath(path, std::nullopt);
}

QCoro::Task<void> TtsService::resetUserPrefs()
{
    autoSpeak_ = true;
    autoSpeakDecided_ = false;
    source_ = VoiceSource::ai;
    speaker_ = builtInSpeaker();
    for (const QString& name : {kAutoFile, kSourceFile, kVoiceFile}) {
        try {
            removeDataFile(AppPaths::file(name));
        } catch (const std::exception& error) {
            logLine(QStringLiteral("TtsService.resetUserPrefs 删 ") + name + QStringLiteral(" 失败：") + errorText(error));
        }
    }
    co_await stop();
}

std::vector<QString> TtsService::splitForSpeech(const QString& text)
{
    static const QString kDelimiters = QStringLiteral("。！？；!?;\n");
    constexpr qsizetype kMinimum = 8;
    std::vector<QString> pieces;
    QString buffer;
    for (const QChar unit : text.trimmed()) {
        buffer += unit;
        if (kDelimiters.contains(unit) && buffer.size() >= kMinimum) {
            pieces.push_back(buffer.trimmed());
            buffer.clear();
        }
    }
    const QString rest = buffer.trimmed();
    if (rest.isEmpty())
        return pieces;
    if (rest.size() < kMinimum && !pieces.empty())
        pieces.back() += rest;
    else
        pieces.push_back(rest);
    return pieces;
}

milliseconds TtsService::clipWait(const QVariant& reply, const TtsTimings& timings)
{
    milliseconds length = timings.unknownClipLength;
    switch (reply.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        if (const double seconds = reply.toDouble(); seconds > 0 && std::isfinite(seconds))
            length = milliseconds(std::llround(seconds * 1000));
        break;
    default: break;
    }
    return length + timings.clipMargin;
}

QCoro::Task<QString> TtsService::synthToFile(QString text, QString voiceId, std::shared_ptr<BackendAbort> abort)
{
    const QString key = voiceId + QStringLiteral("::") + text;
    if (const auto it = cache_.constFind(key); it != cache_.cend() && fileHolds(it->path, it->digest))
        co_return it->path;

    const QPointer<TtsService> self(this);
    const QByteArray audio = co_await synthesizeSpeech(text, voiceId, timings_.synthesis, abort);

    const std::optional<QString> dir = platform::privateTempDir();
    if (!dir)
        throw TtsException(QStringLiteral("无法创建临时文件夹"));
    const QString path = *dir + QLatin1Char('/') + clipFileName(key);
    // Written whole through a temporary file and renamed over the old name, so a link
    // standing there is replaced, never followed.
    writeDataFile(path, audio);
    if (self)
        self->cache_.insert(key, {path, digestOf(audio)});
    co_return path;
}

QCoro::Task<void> TtsService::playPath(QString path, std::optional<std::uint64_t> generation)
{
    const std::uint64_t serial = ++playSerial_;
    // The host closes the clip playing now before it opens this one: its wait is over.
    endPlayback();
    QVariantMap arguments;
    arguments.insert(QStringLiteral("path"), path);
    const QPointer<TtsService> self(this);
    const QVariant reply = co_await channel_.invokeMethod(QStringLiteral("speak"), arguments);
    if (!self || self->playSerial_ != serial)
        co_return;  // replaced or stopped before it began
    if (generation && !self->isCurrent(*generation))
        co_return;  // its reading was superseded meanwhile

    const detail::Completion<bool> done;
    playback_ = Playback{done, generation.has_value()};
    playTimer_.start(clipWait(reply, timings_));
    co_await done;
}

QCoro::Task<void> TtsService::localSpeak(QString text, std::uint64_t generation)
{
    text = text.trimmed();
    if (text.isEmpty() || !isCurrent(generation))
        co_return;
    QVariantMap arguments;
    arguments.insert(QStringLiteral("text"), text);
    arguments.insert(QStringLiteral("rate"), 0.5);
    // The host answers only when the utterance has ended; a newer reading lets go of the
    // wait without that answer.
    const detail::Completion<bool> ended;
    if (utterance_)
        utterance_->complete(true);
    utterance_ = ended;
    // Dropped on purpose: the relay runs on until the host answers and touches nothing
    // but `ended`.
    (void)relayUtterance(channel_.invokeMethod(QStringLiteral("sayText"), arguments), ended);
    co_await ended;
}

}  // namespace kavarin
