// The host's platform duties on Linux: Qt gives the facts, the window manager the frame.
#include "host_platform.h"

#include <QGuiApplication>
#include <QScreen>

namespace kavarin::host {

void startPlatform()
{
    // Qt 6.4's GStreamer media backend crashes when a GStreamer base plugin is missing;
    // the FFmpeg one needs only the libraries that Qt Multimedia brings along.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

void stopPlatform() {}

PlacementInput placementInput()
{
    PlacementInput input;
    // Qt's geometry is in logical units already, and the frame is not known before the
    // window is first shown: the placement works on the client area alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        if (work.isValid())
            input.workArea = WorkArea{work.x(), work.y(), work.width(), work.height()};
    }
    return input;
}

void applyTitleBarTheme(void*) {}

bool isThemeChangeMessage(const void*)
{
    return false;
}

}  // namespace kavarin::host
