// The host's platform duties on Linux: Qt gives the facts, the window manager the frame.
#include "host_platform.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <cstdint>

namespace kavarin::host {

void startPlatform()
{
    // Qt 6.4's GStreamer media backend crashes when a GStreamer base plugin is missing;
    // the FFmpeg one needs only the libraries that Qt Multimedia brings along.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    // Qt's own event loop (glib's) is kept: the keyring's library answers through glib's
    // loop, so Qt's plain Unix one would leave a sign-in waiting for its login to be stored.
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

namespace {

// X11's DestroyNotify as xcb delivers it (xcb_destroy_notify_event_t).
struct XcbDestroyNotify {
    std::uint8_t responseType;
    std::uint8_t pad0;
    std::uint16_t sequence;
    std::uint32_t event;
    std::uint32_t window;
};
constexpr std::uint8_t kXcbDestroyNotify = 17;

class WindowDestroyedFilter : public QAbstractNativeEventFilter {
public:
    explicit WindowDestroyedFilter(QWidget* window) : window_(window) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !window_)
            return false;
        const auto* event = static_cast<const XcbDestroyNotify*>(message);
        if ((event->responseType & 0x7f) == kXcbDestroyNotify && window_->internalWinId() &&
            event->window == std::uint32_t(window_->internalWinId())) {
            // Gone on the server; the widget follows, and the program with it.
            qInfo("主窗口在 X 服务器上被销毁（0x%x），程序结束", unsigned(event->window));
            window_->deleteLater();
            window_ = nullptr;
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
};

}  // namespace

void endWithWindow(QWidget* window)
{
    static WindowDestroyedFilter* filter = nullptr;
    if (filter) {
        QCoreApplication::instance()->removeNativeEventFilter(filter);
        delete filter;
    }
    filter = new WindowDestroyedFilter(window);
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

void applyTitleBarTheme(void*) {}

bool isThemeChangeMessage(const void*)
{
    return false;
}

}  // namespace kavarin::host
