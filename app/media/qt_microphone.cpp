/*
 * Records from the default input device as 16 kHz mono 16-bit PCM and hands the bytes on as
 * signals. start() opens a fresh source; from then on the stream's readyRead brings each chunk to
 * pcm, while a source that stops with an error ends the recording and is reported through failed.
 * A failure to open is thrown from start() instead. stop() cuts the signal links before it halts
 * the source, so a listener hears nothing more from a finished recording.
 */
#include "media/qt_media.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QPointer>

#include <stdexcept>

namespace kavarin::media {

namespace {

QString audioErrorText(QAudio::Error error)
{
    switch (error) {
    // Reached when start() gave no stream and yet reports no error; the general text below then
    // serves.
    case QAudio::NoError: break;
    case QAudio::OpenError: return QStringLiteral("设备打不开");
    case QAudio::IOError: return QStringLiteral("读取录音数据出错");
    case QAudio::UnderrunError: return QStringLiteral("录音数据跟不上");
    case QAudio::FatalError: return QStringLiteral("录音设备出错");
    }
    return QStringLiteral("录音设备出错");
}

class AudioSourceMicrophone : public platform::Microphone {
public:
    void requestPermission() override
    {
        // Queued, so the answer comes from the event loop after this call has returned, not from
        // inside it.
        QMetaObject::invokeMethod(this, [this] { emit permissionAnswered(true); }, Qt::QueuedConnection);
    }

    void start() override
    {
        // A second start() replaces the running recording.
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            throw std::runtime_error(QStringLiteral("没有找到麦克风").toStdString());
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);

        auto* source = new QAudioSource(device, format, this);
        QIODevice* stream = source->start();
        if (!stream || source->error() != QAudio::NoError) {
            QString text = audioErrorText(source->error());
            // Asked only once opening has failed: an unsupported format gets the more exact text,
            // whatever error the source named.
            if (!device.isFormatSupported(format))
                text = QStringLiteral("设备不支持 16 kHz 单声道录音");
            delete source;
            throw std::runtime_error(text.toStdString());
        }
        // Set only after a successful open, so a failed start() leaves both pointers null and
        // stop() has nothing to undo.
        source_ = source;
        stream_ = stream;
        connect(stream, &QIODevice::readyRead, this, [this, stream] {
            const QByteArray chunk = stream->readAll();
            if (!chunk.isEmpty())
                emit pcm(chunk);
        });
        connect(source_, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state != QAudio::StoppedState || !source_ || source_->error() == QAudio::NoError)
                return;
            // The text is read first because stop() clears source_. Stopping before the signal
            // lets a listener call start() again from its slot.
            const QString text = audioErrorText(source_->error());
            stop();
            emit failed(text);
        });
    }

    void stop() override
    {
        // Later news of this stream (its last chunk, its state) must not reach the listener.
        if (stream_)
            stream_->disconnect(this);
        stream_ = nullptr;
        if (!source_)
            return;
        // Later: stop() may run inside one of the source's own signals.
        QAudioSource* source = source_;
        source_ = nullptr;
        source->disconnect(this);
        source->stop();
        source->deleteLater();
    }

    void release() override { stop(); }

private:
    QPointer<QAudioSource> source_;
    // Owned by source_: the device that start() gave.
    QPointer<QIODevice> stream_;
};

}  // namespace

std::unique_ptr<platform::Microphone> makeMicrophone()
{
    return std::make_unique<AudioSourceMicrophone>();
}

}  // namespace kavarin::media
