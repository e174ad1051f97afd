/*
 * Builds the row of reading controls and keeps it in step with one flag, two callbacks and a
 * borrowed animation. Changes to the flag or the callbacks go through refresh(), which decides
 * what is visible and enabled. The pulse takes its own path: each value change reaches
 * followPulse(), which eases it into an opacity for the indicator and does nothing while no text
 * is being read.
 */
#include "ui/coach/speak_controls.h"

#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/ui_kit.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>

namespace kavarin {

namespace {

constexpr int kIconPx = 17;
constexpr int kButtonPx = 26;
constexpr double kLowest = 0.35;

// A round, transparent button around a 17-px icon, with a round splash under the pointer;
// the icon is green while the button may act and faint grey while it may not.
QToolButton* iconButton(Glyph glyph, const QString& tooltip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    // The second colour is for the disabled state, so setEnabled() alone switches the icon's look.
    button->setIcon(glyphIcon(glyph, QColor::fromRgba(kPrimaryGreen), QColor::fromRgba(kDisabledGrey)));
    button->setIconSize(QSize(kIconPx, kIconPx));
    button->setFixedSize(kButtonPx, kButtonPx);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    // Half of the 26-px side gives a radius of 13, which makes the hover background a full circle.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px; background: transparent; }"
                                         "QToolButton:hover { background: rgba(27, 110, 79, 20); }"
                                         "QToolButton:pressed { background: rgba(27, 110, 79, 46); }")
                              .arg(kButtonPx / 2));
    return button;
}

// The two control points make a curve symmetric about its middle: slow at both ends, and 0.5 stays
// 0.5. It is built once, on first use.
const QEasingCurve& easeInOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

}  // namespace

// The equaliser that stands for "being read": not a button, it only fades with the pulse.
class SpeakingIndicator : public QWidget {
public:
    explicit SpeakingIndicator(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("speakingIndicator"));
        setFixedSize(kButtonPx, kButtonPx);
        setToolTip(QStringLiteral("正在朗读"));
        icon_ = glyphIcon(Glyph::equalizer, QColor::fromRgba(kPrimaryGreen));
    }
    double opacity() const { return opacity_; }
    void setOpacity(double opacity)
    {
        // The pulse fires many times a second; an unchanged opacity costs no repaint.
        if (qFuzzyCompare(opacity, opacity_))
            return;
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(opacity_);
        const QRect box((width() - kIconPx) / 2, (height() - kIconPx) / 2, kIconPx, kIconPx);
        icon_.paint(&p, box);
    }

private:
    QIcon icon_;
    double opacity_ = 1.0;
};

SpeakControls::SpeakControls(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("speakControls"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    indicator_ = new SpeakingIndicator(this);
    replay_ = iconButton(Glyph::speaker, QStringLiteral("重听"), QStringLiteral("replayButton"), this);
    stop_ = iconButton(Glyph::stopCircle, QStringLiteral("停止播放"), QStringLiteral("stopButton"), this);
    row->addWidget(indicator_);
    row->addWidget(replay_);
    row->addWidget(stop_);
    // The callback is looked up at click time, so a later setOnReplay() replaces the action
    // without a new connection.
    connect(replay_, &QAbstractButton::clicked, this, [this] {
        if (!speaking_ && onReplay_)
            onReplay_();
    });
    connect(stop_, &QAbstractButton::clicked, this, [this] {
        if (speaking_ && onStop_)
            onStop_();
    });
    // With no callbacks set yet, the row starts with both buttons disabled and the indicator
    // hidden.
    refresh();
}

QWidget* SpeakControls::indicator() const { return indicator_; }

double SpeakControls::indicatorOpacity() const { return indicator_->opacity(); }

// One loop runs 0, 1, 0 over 1800 ms. Start and end values are equal, so the endless repeat has no
// jump.
QVariantAnimation* SpeakControls::makePulse(QObject* owner)
{
    auto* pulse = new QVariantAnimation(owner);
    pulse->setStartValue(0.0);
    pulse->setKeyValueAt(0.5, 1.0);
    pulse->setEndValue(0.0);
    pulse->setDuration(2 * 900);
    pulse->setLoopCount(-1);
    return pulse;
}

// Maps the eased pulse onto 0.35..1: 0 gives 0.35, 0.5 gives 0.675 and 1 gives 1.0. The clamp
// keeps values outside 0..1 from leaving that range.
double SpeakControls::opacityAt(double pulse)
{
    return kLowest + (1.0 - kLowest) * easeInOut().valueForProgress(std::clamp(pulse, 0.0, 1.0));
}

void SpeakControls::setSpeaking(bool speaking)
{
    if (speaking_ == speaking)
        return;
    speaking_ = speaking;
    refresh();
}

void SpeakControls::setOnReplay(std::function<void()> onReplay)
{
    onReplay_ = std::move(onReplay);
    refresh();
}

void SpeakControls::setOnStop(std::function<void()> onStop)
{
    onStop_ = std::move(onStop);
    refresh();
}

void SpeakControls::setPulse(QVariantAnimation* pulse)
{
    if (pulse_ == pulse)
        return;
    // Without this the former pulse would go on driving the indicator beside the new one. On the
    // first call the link is empty and the disconnect does nothing.
    disconnect(pulseLink_);
    pulse_ = pulse;
    if (pulse)
        pulseLink_ = connect(pulse, &QVariantAnimation::valueChanged, this, [this] { followPulse(); });
    followPulse();
}

void SpeakControls::followPulse()
{
    if (!speaking_)
        return;
    // pulse_ becomes null by itself when its owner deletes the animation; the indicator then turns
    // opaque the next time this runs.
    indicator_->setOpacity(pulse_ ? opacityAt(pulse_->currentValue().toDouble()) : 1.0);
}

// The stop button stays visible and is only disabled, while the indicator and the replay button
// swap places. The last call picks up the pulse's present value when reading begins, since values
// were ignored until then.
void SpeakControls::refresh()
{
    indicator_->setVisible(speaking_);
    replay_->setVisible(!speaking_);
    replay_->setEnabled(!speaking_ && bool(onReplay_));
    stop_->setEnabled(speaking_ && bool(onStop_));
    followPulse();
}

}  // namespace kavarin
