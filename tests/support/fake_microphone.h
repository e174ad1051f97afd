#pragma once
// A microphone of the test's own: it answers the permission question as told (or never),
// can refuse to start, and plays recorded PCM as chunks while it runs.

#include "platform/microphone.h"

#include <QByteArray>
#include <QMetaObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace kavarin::testing {

class FakeMicrophone : public platform::Microphone {
public:
    enum class Permission { allow, deny, silent };

    Permission permission = Permission::allow;
    // start() throws with this text.
    std::optional<QString> startFailure;

    int permissionRequests = 0;
    int starts = 0;
    int releases = 0;
    bool running = false;

    void requestPermission() override
    {
        ++permissionRequests;
        if (permission == Permission::silent)
            return;
        const bool allowed = permission == Permission::allow;
        QMetaObject::invokeMethod(this, [this, allowed] { emit permissionAnswered(allowed); }, Qt::QueuedConnection);
    }
    void start() override
    {
        ++starts;
        if (startFailure)
            throw std::runtime_error(startFailure->toStdString());
        running = true;
    }
    void stop() override { running = false; }
    void release() override
    {
        ++releases;
        running = false;
    }

    // Delivers a recording while running, in chunks of `chunkBytes` (100 ms by default).
    void play(const QByteArray& recording, qsizetype chunkBytes = 3200)
    {
        for (qsizetype at = 0; running && at < recording.size(); at += chunkBytes)
            emit pcm(recording.mid(at, chunkBytes));
    }
    // The running stream breaks.
    void breakDown(const QString& error)
    {
        running = false;
        emit failed(error);
    }
};

// `ms` milliseconds of 16 kHz mono 16-bit little-endian PCM whose every sample differs
// from its neighbours, so that a lost, doubled or reordered chunk shows.
inline QByteArray recordedPcm(int ms)
{
    QByteArray pcm;
    for (int i = 0; i < 16 * ms; ++i) {
        const auto sample = static_cast<quint16>(i * 37);
        pcm.append(static_cast<char>(sample & 0xff));
        pcm.append(static_cast<char>(sample >> 8));
    }
    return pcm;
}

}  // namespace kavarin::testing
