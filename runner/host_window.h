#pragma once
// The main window: placed once, never smaller than its minimum, holding the root view as
// its only child. Closing or destroying it runs the host's teardown before anything of the
// app goes.

#include "window_placement.h"

#include <QWidget>

#include <functional>

namespace kavarin::host {

class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(const PlacementInput& placement);
    ~HostWindow() override;

    void embed(QWidget* rootView);
    // Runs once, when the window closes or is destroyed without being closed.
    void setTeardown(std::function<void()> teardown) { teardown_ = std::move(teardown); }

signals:
    // After the root view has been painted for the first time.
    void firstFrame();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void place(const PlacementInput& input);
    // Where the system tells the frame only once the window is shown (a window manager on
    // X11), the window is placed again with it, once, so that it fits the work area.
    void placeWithFrame();

    PlacementInput placement_;
    bool framePlaced_ = false;
    std::function<void()> teardown_;
    QWidget* root_ = nullptr;
    bool themed_ = false;
};

}  // namespace kavarin::host
