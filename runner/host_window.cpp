/*
 * Places the main window from the facts it is given, holds the root view, and turns that view's
 * first paint into the firstFrame signal. The window is placed in the constructor and, if the
 * frame was unknown then, again from a move or resize event once it can be measured. Closing and
 * destruction share one teardown callback, and whichever comes first takes it. The constructor
 * makes the layout that embed() fills.
 */
#include "host_window.h"

#include "host_platform.h"
#include "main.h"

#include <QCloseEvent>
#include <QDebug>
#include <QIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace kavarin::host {

HostWindow::HostWindow(const PlacementInput& input) : placement_(input)
{
    setObjectName(QStringLiteral("hostWindow"));
    setWindowTitle(appTitle());
    // Reading the icon loads an image plugin: once the first frame is out.
    connect(
        this, &HostWindow::firstFrame, this,
        [this] {
            QTimer::singleShot(0, this, [this] { setWindowIcon(QIcon(QStringLiteral(":/kavarin/kavarin.ico"))); });
        },
        Qt::SingleShotConnection);
    place(input);
    // Frame sizes known up front (Windows) are in the placement already.
    framePlaced_ = input.frameWidth > 0 || input.frameHeight > 0;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void HostWindow::place(const PlacementInput& input)
{
    const Placement placement = computePlacement(input);
    const Size minimum = minimumClientSize(input);
    setMinimumSize(minimum.width, minimum.height);
    resize(placement.clientWidth, placement.clientHeight);
    move(placement.x, placement.y);
}

void HostWindow::placeWithFrame()
{
    // Without a work area there is nothing to fit the frame into, so the first placement stands.
    if (framePlaced_ || !isVisible() || !placement_.workArea)
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const int frameW = frame.width() - client.width();
    const int frameH = frame.height() - client.height();
    // Equal sizes mean no frame is known yet; the flag stays unset so a later event tries again. A
    // 1010x740 frame around a 1000x700 client gives 10 and 40.
    if (frameW <= 0 && frameH <= 0)
        return;
    // Set before place(), whose resize and move can bring their events straight back here.
    framePlaced_ = true;
    PlacementInput input = placement_;
    input.frameWidth = frameW;
    input.frameHeight = frameH;
    place(input);
}

void HostWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeWithFrame();
}

void HostWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeWithFrame();
}

HostWindow::~HostWindow()
{
    // Emptied before the call, so a teardown already run by closeEvent() is not repeated. The
    // child widgets still exist here; QWidget's destructor deletes them afterwards.
    if (auto teardown = std::exchange(teardown_, nullptr))
        teardown();
}

void HostWindow::embed(QWidget* rootView)
{
    root_ = rootView;
    layout()->addWidget(rootView);
    rootView->installEventFilter(this);
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == root_ && event->type() == QEvent::Paint) {
        // Only the first paint is of interest; told once the paint itself is done.
        root_->removeEventFilter(this);
        QTimer::singleShot(0, this, &HostWindow::firstFrame);
    }
    return QWidget::eventFilter(watched, event);
}

void HostWindow::showEvent(QShowEvent* event)
{
    // A window can be shown many times; later theme changes arrive through nativeEvent().
    if (!themed_) {
        themed_ = true;
        applyTitleBarTheme(reinterpret_cast<void*>(winId()));
    }
    QWidget::showEvent(event);
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    if (isThemeChangeMessage(message))
        applyTitleBarTheme(reinterpret_cast<void*>(winId()));
    return QWidget::nativeEvent(eventType, message, result);
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    // A program that ends without being asked to is otherwise hard to tell from one that was.
    qInfo().noquote() << (event->spontaneous() ? QStringLiteral("主窗口收到关闭请求（来自窗口系统），程序结束")
                                               : QStringLiteral("主窗口关闭，程序结束"));
    if (auto teardown = std::exchange(teardown_, nullptr))
        teardown();
    event->accept();
}

}  // namespace kavarin::host
