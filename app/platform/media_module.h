#pragma once
// The program's Qt Multimedia side, seen from the app library and the host. Qt Multimedia
// brings the sound server's client and its codecs, some twenty libraries that nothing of
// the first frame needs, so it lives in a module of its own ("kavarin_media", built beside
// the app library) that is loaded the first time the sound players are readied or the
// microphone is asked for. Nothing here includes a Qt Multimedia header. UI thread only.

#include "platform/microphone.h"

#include <QObject>
#include <QString>
#include <QtPlugin>

#include <memory>

namespace kavarin::platform {

// Sound files on the default output device: short sounds, one looping piece of music and
// one speech clip. Without an output device nothing plays and every call works as usual.
class MediaPlayers : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Plays a short sound, cutting off the short sound still playing.
    virtual void playShort(const QString& path) = 0;
    virtual void stopShort() = 0;
    // Loops the music, replacing the music playing.
    virtual void startLoop(const QString& path) = 0;
    virtual void stopLoop() = 0;
    // Loads a clip in the background, replacing the one loaded; clipLoaded or clipFailed
    // follows, from the event loop. It plays on playClip().
    virtual void loadClip(const QString& path) = 0;
    // The loading clip's length as known now, in seconds; 0 or less while unknown.
    virtual double clipSeconds() const = 0;
    virtual void playClip() = 0;
    // Stops the clip and unloads it.
    virtual void stopClip() = 0;

signals:
    void clipLoaded(double seconds);
    void clipFailed();
};

// What the module gives. Both are made at once; their devices open on first use.
class MediaModule {
public:
    virtual ~MediaModule() = default;

    virtual std::unique_ptr<Microphone> createMicrophone() = 0;
    virtual std::unique_ptr<MediaPlayers> createPlayers() = 0;
};

// The module, loaded on the first call and kept until the process ends; throws an
// AppException when it cannot be found or loaded.
MediaModule& mediaModule();

// The system's default input device, from the module, which is loaded when the microphone
// is first asked for (a permission, a start). Qt 6.4 has no permission interface, so the
// permission is always granted; a machine without an input device fails in start() with
// "没有找到麦克风", one without the module with the reason it did not load.
std::unique_ptr<Microphone> systemMicrophone();

}  // namespace kavarin::platform

#define KAVARIN_MEDIA_MODULE_IID "cn.kavarin.MediaModule/1"
Q_DECLARE_INTERFACE(kavarin::platform::MediaModule, KAVARIN_MEDIA_MODULE_IID)
