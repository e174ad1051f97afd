// Stone sounds, music and speech clips on Linux: QSoundEffect and two QMediaPlayers.
// Without an audio device they play nothing and answer as usual.
#include "host_platform.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <map>

namespace kavarin::host {

namespace {

// How long a clip may take to load before its length is answered as unknown.
constexpr int kClipLoadLimitMs = 3000;

// Qt 6.4's FFmpeg backend crashes in its render thread when it plays without an output
// device: with none, nothing is played (which is what the channel promises then).
bool haveAudioDevice()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

QUrl fileUrl(const std::string& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

class QtSoundOutput : public SoundOutput {
public:
    QtSoundOutput()
    {
        music_.setAudioOutput(&musicOut_);
        clip_.setAudioOutput(&clipOut_);
        music_.setLoops(QMediaPlayer::Infinite);
        clipTimer_.setSingleShot(true);
        clipTimer_.setInterval(kClipLoadLimitMs);
        QObject::connect(&clipTimer_, &QTimer::timeout, &context_, [this] { answerClip(clip_.duration()); });
        QObject::connect(&clip_, &QMediaPlayer::mediaStatusChanged, &context_, [this](QMediaPlayer::MediaStatus status) {
            if (!clipLength_)
                return;
            if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
                answerClip(clip_.duration());
                if (haveAudioDevice())
                    clip_.play();
            } else if (status == QMediaPlayer::InvalidMedia) {
                answerClip(0);
            }
        });
        QObject::connect(&clip_, &QMediaPlayer::errorOccurred, &context_, [this] { answerClip(0); });
    }

    ~QtSoundOutput() override { answerClip(0); }

    void playShort(const std::string& path) override
    {
        stopShort();
        auto& effect = effects_[path];
        if (!effect) {
            effect = new QSoundEffect(&context_);
            effect->setSource(fileUrl(path));
        }
        lastEffect_ = effect;
        if (haveAudioDevice())
            effect->play();
    }

    void stopShort() override
    {
        if (lastEffect_)
            lastEffect_->stop();
    }

    void startLoop(const std::string& path) override
    {
        music_.stop();
        music_.setSource(fileUrl(path));
        if (haveAudioDevice())
            music_.play();
    }

    void stopLoop() override
    {
        music_.stop();
        music_.setSource(QUrl());
    }

    void startClip(const std::string& path, std::function<void(double)> length) override
    {
        stopClip();
        clipLength_ = std::move(length);
        clipTimer_.start();
        clip_.setSource(fileUrl(path));
    }

    void stopClip() override
    {
        answerClip(0);  // a clip replaced before its length was known
        clip_.stop();
        clip_.setSource(QUrl());
    }

private:
    void answerClip(qint64 milliseconds)
    {
        clipTimer_.stop();
        if (auto length = std::exchange(clipLength_, nullptr))
            length(milliseconds > 0 ? milliseconds / 1000.0 : 0.0);
    }

    QAudioOutput musicOut_;
    QAudioOutput clipOut_;
    QMediaPlayer music_;
    QMediaPlayer clip_;
    QTimer clipTimer_;
    std::function<void(double)> clipLength_;
    std::map<std::string, QSoundEffect*> effects_;
    QPointer<QSoundEffect> lastEffect_;
    // Receiver of the players' signals and owner of the effects: declared last, it dies
    // first, taking the connections with it before the players go.
    QObject context_;
};

}  // namespace

std::unique_ptr<SoundOutput> makeSoundOutput()
{
    return std::make_unique<QtSoundOutput>();
}

}  // namespace kavarin::host
