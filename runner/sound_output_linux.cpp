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
#include <memory>

namespace kavarin::host {

namespace {

// How long a clip may take to load before its length is answered as unknown (it still
// plays once loaded).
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

// The players and their outputs. Making the first output loads the media backend and
// looks for the sound server, which takes a noticeable moment: not before the first frame.
struct Players {
    QAudioOutput musicOut;
    QAudioOutput clipOut;
    QMediaPlayer music;
    QMediaPlayer clip;
};

class QtSoundOutput : public SoundOutput {
public:
    QtSoundOutput()
    {
        clipTimer_.setSingleShot(true);
        clipTimer_.setInterval(kClipLoadLimitMs);
        QObject::connect(&clipTimer_, &QTimer::timeout, &context_, [this] { clip_.tooSlow(players_->clip.duration() / 1000.0); });
    }

    ~QtSoundOutput() override { clip_.stop(); }

    void prepare() override { players(); }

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
        QMediaPlayer& music = players().music;
        music.stop();
        music.setSource(fileUrl(path));
        if (haveAudioDevice())
            music.play();
    }

    void stopLoop() override
    {
        if (!players_)
            return;
        players_->music.stop();
        players_->music.setSource(QUrl());
    }

    void startClip(const std::string& path, std::function<void(double)> length) override
    {
        stopClip();
        QMediaPlayer& clip = players().clip;
        clip_.start(std::move(length));
        clipTimer_.start();
        clip.setSource(fileUrl(path));
    }

    void stopClip() override
    {
        clipTimer_.stop();
        clip_.stop();  // a clip replaced before its length was known is answered 0
        if (!players_)
            return;
        players_->clip.stop();
        players_->clip.setSource(QUrl());
    }

private:
    Players& players()
    {
        if (players_)
            return *players_;
        players_ = std::make_unique<Players>();
        QMediaPlayer& clip = players_->clip;
        players_->music.setAudioOutput(&players_->musicOut);
        clip.setAudioOutput(&players_->clipOut);
        players_->music.setLoops(QMediaPlayer::Infinite);
        QObject::connect(&clip, &QMediaPlayer::mediaStatusChanged, &context_, [this, &clip](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
                clipTimer_.stop();
                // Also when its length was answered as unknown meanwhile: the clip plays.
                if (clip_.loaded(clip.duration() / 1000.0) && haveAudioDevice())
                    clip.play();
            } else if (status == QMediaPlayer::InvalidMedia) {
                clipTimer_.stop();
                clip_.failed();
            }
        });
        QObject::connect(&clip, &QMediaPlayer::errorOccurred, &context_, [this] {
            clipTimer_.stop();
            clip_.failed();
        });
        return *players_;
    }

    std::unique_ptr<Players> players_;  // made on first use
    QTimer clipTimer_;
    PendingClip clip_;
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
