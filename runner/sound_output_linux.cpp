// Stone sounds, music and speech clips on Linux: the players of the media module (Qt
// Multimedia), loaded when the players are first needed. Without an audio device, or
// without the module, they play nothing and answer as usual.
#include "host_platform.h"

#include "common/api_exceptions.h"
#include "platform/media_module.h"

#include <QDebug>
#include <QObject>
#include <QTimer>

#include <memory>

namespace kavarin::host {

namespace {

// How long a clip may take to load before its length is answered as unknown (it still
// plays once loaded).
constexpr int kClipLoadLimitMs = 3000;

QString qtPath(const std::string& path)
{
    return QString::fromStdString(path);
}

class QtSoundOutput : public SoundOutput {
public:
    QtSoundOutput()
    {
        clipTimer_.setSingleShot(true);
        clipTimer_.setInterval(kClipLoadLimitMs);
        QObject::connect(&clipTimer_, &QTimer::timeout, &context_, [this] {
            clip_.tooSlow(players_ ? players_->clipSeconds() : 0);
        });
    }

    ~QtSoundOutput() override { clip_.stop(); }

    void prepare() override { players(); }

    void playShort(const std::string& path) override
    {
        if (platform::MediaPlayers* p = players())
            p->playShort(qtPath(path));
    }

    void stopShort() override
    {
        if (players_)
            players_->stopShort();
    }

    void startLoop(const std::string& path) override
    {
        if (platform::MediaPlayers* p = players())
            p->startLoop(qtPath(path));
    }

    void stopLoop() override
    {
        if (players_)
            players_->stopLoop();
    }

    void startClip(const std::string& path, std::function<void(double)> length) override
    {
        stopClip();
        clip_.start(std::move(length));
        platform::MediaPlayers* p = players();
        if (!p) {
            // Answered from the event loop, as a player's answer would be.
            QTimer::singleShot(0, &context_, [this] { clip_.failed(); });
            return;
        }
        clipTimer_.start();
        p->loadClip(qtPath(path));
    }

    void stopClip() override
    {
        clipTimer_.stop();
        clip_.stop();  // a clip replaced before its length was known is answered 0
        if (players_)
            players_->stopClip();
    }

private:
    // Making the players loads the media module and the media backend and looks for the
    // sound server, which takes a noticeable moment: not before the first frame. None when
    // the module does not load (said once).
    platform::MediaPlayers* players()
    {
        if (players_ || unavailable_)
            return players_.get();
        try {
            players_ = platform::mediaModule().createPlayers();
        } catch (const AppException& e) {
            unavailable_ = true;
            qWarning().noquote() << QStringLiteral("声音播放不可用：") + e.message();
            return nullptr;
        }
        QObject::connect(players_.get(), &platform::MediaPlayers::clipLoaded, &context_, [this](double seconds) {
            clipTimer_.stop();
            // Also when its length was answered as unknown meanwhile: the clip plays.
            if (clip_.loaded(seconds))
                players_->playClip();
        });
        QObject::connect(players_.get(), &platform::MediaPlayers::clipFailed, &context_, [this] {
            clipTimer_.stop();
            clip_.failed();
        });
        return players_.get();
    }

    std::unique_ptr<platform::MediaPlayers> players_;  // made on first use
    bool unavailable_ = false;
    QTimer clipTimer_;
    PendingClip clip_;
    // Receiver of the players' signals: declared last, it dies first, taking the
    // connections with it before the players go.
    QObject context_;
};

}  // namespace

std::unique_ptr<SoundOutput> makeSoundOutput()
{
    return std::make_unique<QtSoundOutput>();
}

}  // namespace kavarin::host
