#pragma once
// The microphone as a stream of raw PCM chunks for speech recognition: 16 000 Hz, one
// channel, signed 16-bit little-endian samples, with no gain control, echo cancellation or
// noise suppression of its own. Speech input talks to this interface only, so that tests
// feed recorded PCM without a sound card.
//
// UI thread only. Signals are emitted from the event loop, never inside a call of the user.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace kavarin::platform {

class Microphone : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Asks whether the microphone may be used; the answer comes as permissionAnswered(),
    // perhaps only after the user has answered a system prompt, perhaps never.
    virtual void requestPermission() = 0;
    // Starts the stream; chunks follow as pcm(). Throws std::runtime_error (a UTF-8
    // message) when it cannot start: no input device, a device that does not open.
    virtual void start() = 0;
    // Ends the stream; nothing more is emitted for it. Never throws; harmless when stopped.
    virtual void stop() = 0;
    // Stops and gives back the device for good. Never throws.
    virtual void release() = 0;

signals:
    void permissionAnswered(bool allowed);
    // One chunk of the running stream, as the device delivered it.
    void pcm(const QByteArray& chunk);
    // The running stream broke (device unplugged, read error); it has stopped.
    void failed(const QString& error);
};

}  // namespace kavarin::platform
