/*
 * Shows one short message at a time as a frameless window over the main window. showAppToast
 * strips the engine prefix, deletes a toast still standing, builds a new one and starts its entry;
 * a timer tied to that toast later plays the same animation backwards and removes it. One progress
 * value from 0 to 1 drives both position and opacity through place, which also consults the
 * registered band so that the toast stays below it. g_shown and g_band are guarded pointers, so a
 * widget destroyed elsewhere reads as null.
 */
#include "ui/widgets/app_toast.h"

#include "platform/desktop_compositor.h"
#include "ui/widgets/root_navigator.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace kavarin {

namespace {

// Has to hold the shadow's full reach: 12 px of spread plus 4 px of downward shift is exactly 16.
constexpr int kShadowMargin = 16;  // room for the drop shadow around the pill
constexpr int kAnimationMs = 220;
// Width of the pill itself; the toast's window adds the shadow margin on both sides, so it can
// reach 512.
constexpr int kMaxWidth = 480;
constexpr int kTopGap = 56;

QPixmap kindIcon(AppToastKind kind, qreal dpr)
{
    // Allocated in device pixels and tagged with the ratio, so the drawing below works on a 17 by
    // 17 logical grid: at a ratio of 2 the pixmap is 34 by 34.
    QPixmap icon(QSize(17, 17) * dpr);
    icon.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined until it is filled.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawEllipse(QRectF(1.5, 1.5, 14, 14));
    switch (kind) {
    case AppToastKind::success:
        p.drawPolyline(QPolygonF({QPointF(5.2, 8.8), QPointF(7.6, 11.2), QPointF(12, 6.4)}));
        break;
    case AppToastKind::error:
        p.drawLine(QPointF(8.5, 4.8), QPointF(8.5, 9.6));
        // The round cap turns the point into a dot as wide as the pen, 1.6.
        p.drawPoint(QPointF(8.5, 12.2));
        break;
    case AppToastKind::info:
        p.drawLine(QPointF(8.5, 7.6), QPointF(8.5, 12.2));
        p.drawPoint(QPointF(8.5, 5.0));
        break;
    }
    return icon;
}

// Not owned here. If the band is destroyed while still registered, this turns null and place falls
// back to the plain top gap.
QPointer<QWidget> g_band;
constexpr int kBandGap = 8;

// A top-level window on screen but a child of the anchor in ownership, so it dies with the anchor
// window.
class AppToast : public QWidget {
public:
    AppToast(QWidget* anchor, const QString& message, AppToastKind kind)
        : QWidget(anchor, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
          anchor_(anchor), kind_(kind)
    {
        setObjectName(QStringLiteral("appToast"));
        // Without a compositor a translucent window's clear parts show black: there the
        // toast is an opaque window cut to the pill's rounded shape, without the shadow.
        translucent_ = platform::desktopComposites();
        if (translucent_)
            setAttribute(Qt::WA_TranslucentBackground);
        // Together with the no-focus window flag this leaves keyboard focus where it was; the next
        // attribute lets clicks through to what lies below.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_DeleteOnClose);

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kShadowMargin + 18, kShadowMargin + 10, kShadowMargin + 18, kShadowMargin + 10);
        row->setSpacing(8);
        auto* icon = new QLabel(this);
        icon->setPixmap(kindIcon(kind, devicePixelRatioF()));
        icon->setFixedSize(17, 17);
        row->addWidget(icon, 0, Qt::AlignTop);
        text_ = new QLabel(this);
        text_->setObjectName(QStringLiteral("appToastText"));
        text_->setTextFormat(Qt::RichText);
        text_->setWordWrap(true);
        // The label takes rich text to get the line height, so the message is escaped first: an
        // angle bracket in it shows as a character and opens no tag.
        const QString html = QStringLiteral("<div style=\"line-height:140%;\">%1</div>").arg(message.toHtmlEscaped());
        // The font is the label's own (not a style sheet's, applied only later), so that the
        // width below is measured with the font the text is drawn in.
        QFont font = text_->font();
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
        text_->setFont(font);
        QPalette palette = text_->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        text_->setPalette(palette);
        text_->setText(html);
        row->addWidget(text_, 1);
        plain_ = message;

        // Natural width, as the label lays the text out, wrapped within the pill's maximum width.
        QTextDocument measure;
        measure.setDocumentMargin(0);
        measure.setDefaultFont(font);
        measure.setHtml(html);
        // Rounded up with 2 px to spare, so that a line that just fits does not wrap through
        // rounding.
        const int natural = static_cast<int>(std::ceil(measure.idealWidth())) + 2;
        // The cap is what padding, icon and spacing leave of the pill: 480 - 36 - 17 - 8 = 419. A
        // natural width of 200 is kept, while 900 becomes 419 and wraps.
        text_->setFixedWidth(std::min(natural, kMaxWidth - 2 * 18 - 17 - 8));
        // Has to follow the fixed text width, because the mask below is cut from the resulting
        // rect().
        adjustSize();
        if (!translucent_) {
            const QRect pill = rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(pill), 24, 24);
            setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }

        animation_ = new QVariantAnimation(this);
        animation_->setDuration(kAnimationMs);
        animation_->setStartValue(0.0);
        animation_->setEndValue(1.0);
        animation_->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toDouble()); });
    }

    AppToastKind kind() const { return kind_; }
    const QString& message() const { return plain_; }

    void enter()
    {
        // Placed at zero opacity before show(), so the first frame does not flash at full strength
        // in another spot.
        place(0.0);
        show();
        raise();
        animation_->setDirection(QAbstractAnimation::Forward);
        animation_->start();
    }

    // Runs the exit animation, then calls done (unless this toast died first).
    void dismiss(std::function<void()> done)
    {
        // Starting from the stopped state with the direction reversed begins at progress 1, even
        // if the entry was still under way. The easing runs backwards too: halfway through the
        // exit the opacity is still 0.875, and most of the fading falls in the second half.
        animation_->stop();
        animation_->setDirection(QAbstractAnimation::Backward);
        connect(animation_, &QVariantAnimation::finished, this, std::move(done), Qt::SingleShotConnection);
        animation_->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF pill = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
        // A soft shadow: black at 20 % spread over 12 px, 4 px down.
        for (int i = 6; translucent_ && i >= 1; --i) {
            const double grow = i * 2.0;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, static_cast<int>(51.0 / 6.0 * (7 - i) / 3.5)));
            const QRectF s = pill.translated(0, 4).adjusted(-grow, -grow, grow, grow);
            p.drawRoundedRect(s, 24 + grow, 24 + grow);
        }
        if (kind_ == AppToastKind::error) {
            p.setBrush(QColor(0xFFB3261E));
        } else {
            QLinearGradient green(pill.topLeft(), pill.topRight());
            green.setColorAt(0, QColor(0xFF1B6E4F));
            green.setColorAt(1, QColor(0xFF134E38));
            p.setBrush(green);
        }
        p.drawRoundedRect(pill, 24, 24);
    }

private:
    // progress 0..1: fades in and slides down from 0.6 of the pill's height above its place.
    void place(double progress)
    {
        // Runs at entry and on animation steps, reading the window's geometry afresh, so a window
        // moved during an animation is followed.
        if (!anchor_)
            return;
        const QWidget* window = anchor_->window();
        const QRect frame = window->geometry();
        const int pillHeight = height() - 2 * kShadowMargin;
        const int x = frame.x() + (frame.width() - width()) / 2;
        int top = frame.y() + kTopGap;
        // The band counts only while visible and in the same window. With the window's top at 100
        // the pill would stand at 156; a band whose bottom is at 170 pushes it to 178.
        if (const QWidget* band = g_band.data(); band && band->isVisible() && band->window() == window)
            top = std::max(top, band->mapToGlobal(QPoint(0, band->height())).y() + kBandGap);
        // The margin is taken off because y positions the toast's window, not the pill. For a pill
        // 40 high with its place at 156, y goes from 116 at progress 0 to 140 at progress 1.
        const int y = top - kShadowMargin - static_cast<int>((1.0 - progress) * 0.6 * pillHeight);
        move(x, y);
        setWindowOpacity(progress);
    }

    QPointer<QWidget> anchor_;
    AppToastKind kind_;
    bool translucent_ = true;
    QLabel* text_ = nullptr;
    QString plain_;
    QVariantAnimation* animation_ = nullptr;
};

// The toast now shown.
QPointer<AppToast> g_shown;

}  // namespace

// Removes the first occurrence wherever it stands and keeps what comes before it, so a text with
// its own lead-in loses just the type name in the middle.
QString userErrorText(QString text)
{
    static const QString prefix = QStringLiteral("GoEngineException: ");
    if (const qsizetype at = text.indexOf(prefix); at >= 0)
        text.remove(at, prefix.size());
    return text;
}

void showAppToast(const QString& message, AppToastKind kind, std::chrono::milliseconds duration)
{
    QWidget* window = rootNavigatorKey().currentWindow();
    if (!window)
        return;
    // The old toast takes its hiding timer with it.
    if (g_shown)
        delete g_shown.data();

    auto* toast = new AppToast(window, userErrorText(message), kind);
    // Set before the entry starts, so currentAppToast() already answers with the new toast.
    g_shown = toast;
    toast->enter();

    // The toast is the timer's context object: once it is deleted the callback is dropped, so the
    // captured pointer is not used after its death.
    QTimer::singleShot(duration, toast, [toast] {
        toast->dismiss([toast] {
            if (g_shown != toast)
                return;
            // Cleared before the deferred deletion, so currentAppToast() stops reporting a toast
            // that is hidden but not yet destroyed.
            g_shown = nullptr;
            toast->hide();
            toast->deleteLater();
        });
    });
}

QWidget* currentAppToast()
{
    return g_shown.data();
}

void setAppToastBand(QWidget* band)
{
    // Read at the next placement; a toast at rest is not moved by this call.
    g_band = band;
}

}  // namespace kavarin
