// Stone sounds, music and speech clips through QSoundEffect and two QMediaPlayers.
#include "media/qt_media.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QHash>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace kavarin::media {

namespace {

// Qt 6.4's FFmpeg backend crashes in its render thread when it plays without an output
// device: with none, nothing is played (which is what the players promise then).
bool haveAudioDevice()
{
    return !QMediaDevices::defaultAudioOutput().isNull();
}

class QtMediaPlayers : public platform::MediaPlayers {
public:
    QtMediaPlayers()
    {
        music_.setAudioOutput(&musicOut_);
        clip_.setAudioOutput(&clipOut_);
        music_.setLoops(QMediaPlayer::Infinite);
        connect(&clip_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
                emit clipLoaded(clip_.duration() / 1000.0);
            else if (status == QMediaPlayer::InvalidMedia)
                emit clipFailed();
        });
        connect(&clip_, &QMediaPlayer::errorOccurred, this, [this] { emit clipFailed(); });
    }

    ~QtMediaPlayers() override
    {
        // The players' last news must not reach a half-destroyed object.
        clip_.disconnect(this);
        music_.disconnect(this);
    }

    void playShort(const QString& path) override
    {
        stopShort();
        // Nothing plays without a device, so nothing is loaded either: Qt 6.4's sample
        // cache frees a sound whose load is still under way when the program ends only in
        // part (its decoder is left to a loading thread that has already stopped).
        if (!haveAudioDevice())
            return;
        QSoundEffect*& effect = effects_[path];
        if (!effect) {
            effect = new QSoundEffect(this);
            effect->setSource(QUrl::fromLocalFile(path));
        }
        lastEffect_ = effect;
        effect->play();
    }

    void stopShort() override
    {
        if (lastEffect_)
            lastEffect_->stop();
    }

    void startLoop(const QString& path) override
    {
        music_.stop();
        music_.setSource(QUrl::fromLocalFile(path));
        if (haveAudioDevice())
            music_.play();
    }

    void stopLoop() override
    {
        music_.stop();
        music_.setSource(QUrl());
    }

    void loadClip(const QString& path) override { clip_.setSource(QUrl::fromLocalFile(path)); }

    double clipSeconds() const override { return clip_.duration() / 1000.0; }

    void playClip() override
    {
        if (haveAudioDevice())
            clip_.play();
    }

    void stopClip() override
    {
        clip_.stop();
        clip_.setSource(QUrl());
    }

private:
    QAudioOutput musicOut_;
    QAudioOutput clipOut_;
    QMediaPlayer music_;
    QMediaPlayer clip_;
    QHash<QString, QSoundEffect*> effects_;  // children of this
    QPointer<QSoundEffect> lastEffect_;
};

}  // namespace

std::unique_ptr<platform::MediaPlayers> makePlayers()
{
    return std::make_unique<QtMediaPlayers>();
}

}  // namespace kavarin::media
