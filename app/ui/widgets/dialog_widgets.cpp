/*
 * Builds the parts that dialog cards are assembled from and styles them with sheets filled in from
 * the dialogColors roles. The two stateful buttons keep their flags in members, and the flag
 * setters go through a private refresh() that derives label and enabled state together, so callers
 * may set the flags in any order. The scrolling body reports its content's size as its own and,
 * when the content outgrows it, has the enclosing dialog refit its card before it decides on a
 * scroll bar. The shared timer intervals live here too.
 */
#include "ui/widgets/dialog_widgets.h"

#include "ui/widgets/app_dialog.h"
#include "ui/widgets/dialog_intervals.h"
#include "ui/widgets/glyph_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>

namespace kavarin {

DialogIntervals& dialogIntervals()
{
    // One writable instance for the whole program; a timer already started keeps the interval it
    // was given.
    static DialogIntervals intervals;
    return intervals;
}

void resetDialogIntervals()
{
    // Assigns into the same object, so references taken earlier stay valid and read the defaults
    // again.
    dialogIntervals() = DialogIntervals();
}

namespace {

// HexRgb leaves the alpha out: 0xFFF1F0EC becomes "#f1f0ec".
QString rgb(const QColor& color)
{
    return color.name(QColor::HexRgb);
}

// Alpha runs from 0 to 1: black at 0.4 gives "rgba(0,0,0,0.4)".
QString rgba(const QColor& color, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

}  // namespace

// The 1px border is there in both states, in the fill colour until focus, so focusing recolours it
// without shifting the text.
QLineEdit* makeInput(const QString& placeholder, InputKind kind, bool obscured, QWidget* parent)
{
    auto* input = new QLineEdit(parent);
    input->setPlaceholderText(placeholder);
    input->setMinimumHeight(44);
    // 8226 is "•": the style's own mask character differs between platforms.
    input->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %1; border-radius: 10px;"
                                        " padding: 0 12px; font-size: 14px; color: #1F2420;"
                                        " lineedit-password-character: 8226; }"
                                        "QLineEdit:focus { border: 1px solid %2; }"
                                        "QLineEdit:disabled { color: #8A8F8A; }")
                             .arg(rgb(dialogColors::fill), rgb(dialogColors::accent)));
    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (kind) {
    case InputKind::text:
        break;
    case InputKind::email:
        hints = Qt::ImhEmailCharactersOnly;
        break;
    case InputKind::number:
        hints = Qt::ImhDigitsOnly;
        break;
    case InputKind::phone:
        hints = Qt::ImhDialableCharactersOnly;
        break;
    }
    input->setInputMethodHints(hints);
    // Must follow setInputMethodHints(): for Password, QLineEdit adds its own hidden-text hints to
    // those already set, and setting the hints afterwards would wipe them.
    if (obscured)
        input->setEchoMode(QLineEdit::Password);
    return input;
}

QLabel* makeNote(const QString& text, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    note->setTextFormat(Qt::PlainText);
    note->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(rgb(dialogColors::muted)));
    return note;
}

QPushButton* makeLinkButton(const QString& text, QWidget* parent)
{
    auto* link = new QPushButton(text, parent);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter in an input
    // could then click this one.
    link->setAutoDefault(false);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; font-size: 13px;"
                                       " padding: 4px 8px; }"
                                       "QPushButton:disabled { color: %2; }")
                            .arg(rgb(dialogColors::accent), rgba(dialogColors::accent, 0.4)));
    return link;
}

QPushButton* makePlainButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; padding: 8px 12px; font-size: 14px; }"
                                         "QPushButton:hover { background: %2; border-radius: 8px; }")
                              .arg(rgb(dialogColors::accent), rgb(dialogColors::fill)));
    return button;
}

ErrorLine::ErrorLine(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("dialogError"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(rgb(dialogColors::error)));
    hide();
}

// An engaged but empty string still counts as an error: the line is shown blank and error()
// returns an empty string, not nullopt.
void ErrorLine::setError(const std::optional<QString>& error)
{
    setText(error.value_or(QString()));
    setVisible(error.has_value());
}

std::optional<QString> ErrorLine::error() const
{
    // isHidden() asks whether this label itself was hidden. isVisible() would also be false while
    // the dialog is not on screen yet, and an error set before opening would be lost to the
    // caller.
    if (isHidden())
        return std::nullopt;
    return text();
}

BusyButton::BusyButton(const QString& label, QWidget* parent) : QPushButton(label, parent), label_(label)
{
    setAutoDefault(false);
    setMinimumHeight(44);
    setCursor(Qt::PointingHandCursor);
    spin_ = new QVariantAnimation(this);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(900);
    // Loops until refresh() stops it; one turn takes 900 ms, and each value change only asks for a
    // repaint.
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setFillColor(dialogColors::accent);
}

// Rewrites the whole sheet, since hover and disabled shades derive from the fill. darker(112)
// divides the brightness by 1.12, so a value of 224 becomes 200.
void BusyButton::setFillColor(const QColor& fill)
{
    fill_ = fill;
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                 " padding: 0 16px; font-size: 15px; font-weight: 500; }"
                                 "QPushButton:hover { background: %2; }"
                                 "QPushButton:disabled { background: %3; color: rgba(255,255,255,0.85); }")
                      .arg(rgb(fill), rgb(fill.darker(112)), rgba(fill, 0.45)));
}

void BusyButton::setBusy(bool busy)
{
    busy_ = busy;
    refresh();
}

void BusyButton::setAllowed(bool allowed)
{
    allowed_ = allowed;
    refresh();
}

void BusyButton::setLabel(const QString& label)
{
    label_ = label;
    refresh();
}

// Derives everything visible from busy_, allowed_ and label_. While busy only the shown text is
// emptied: label() keeps its value, and a setLabel() or setAllowed() made meanwhile takes effect
// when busy ends.
void BusyButton::refresh()
{
    setEnabled(!busy_ && allowed_);
    setText(busy_ ? QString() : label_);
    if (busy_ && spin_->state() != QAbstractAnimation::Running)
        spin_->start();
    else if (!busy_)
        spin_->stop();
    update();
}

void BusyButton::paintEvent(QPaintEvent* event)
{
    // The base class paints the background first, with no text while busy, and the arc goes on
    // top.
    QPushButton::paintEvent(event);
    if (!busy_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // An 18 px square around the centre: a button 120 wide and 44 high gets it at x 51, y 13.
    const QRectF box(width() / 2.0 - 9, height() / 2.0 - 9, 18, 18);
    // drawArc() counts in sixteenths of a degree, counter-clockwise from three o'clock, so the
    // minus makes the spinner turn clockwise. At 90 degrees start is -1440, which is six o'clock;
    // the span of 4320 covers three quarters of the circle.
    const int start = static_cast<int>(-spin_->currentValue().toDouble() * 16);
    p.drawArc(box, start, 270 * 16);
}

CodeCountdownButton::CodeCountdownButton(QString countdownFormat, QWidget* parent)
    : QPushButton(parent), format_(std::move(countdownFormat))
{
    setObjectName(QStringLiteral("sendCodeButton"));
    setAutoDefault(false);
    setMinimumHeight(44);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { color: %1; background: white; border: 1px solid %1; border-radius: 10px;"
                                 " padding: 0 12px; font-size: 13px; }"
                                 "QPushButton:disabled { color: #9A9E9A; border-color: #D5D6D2; }")
                      .arg(rgb(dialogColors::accent)));
    // The timer is a member and the receiver is this button, so no tick can arrive after its
    // destruction.
    connect(&timer_, &QTimer::timeout, this, &CodeCountdownButton::tick);
    refresh();
}

void CodeCountdownButton::setSending(bool sending)
{
    sending_ = sending;
    refresh();
}

void CodeCountdownButton::setBusy(bool busy)
{
    busy_ = busy;
    refresh();
}

// Shows the starting number at once and takes the first step a full interval later. From 60 with a
// 1000 ms tick the button is free again after about a minute; a start at 0 or below ends on the
// first tick.
void CodeCountdownButton::startCountdown(int seconds)
{
    timer_.stop();
    countdown_ = seconds;
    timer_.start(dialogIntervals().codeTick);
    refresh();
    emit countdownChanged(countdown_);
}

void CodeCountdownButton::tick()
{
    --countdown_;
    // Clamped to zero before the timer stops, so listeners never get a negative number from a
    // tick. The step from 1 to 0 is the last one and is still announced.
    if (countdown_ <= 0) {
        countdown_ = 0;
        timer_.stop();
    }
    refresh();
    // Emitted after refresh(), so a slot that asks canSend() or looks at the button finds the new
    // state.
    emit countdownChanged(countdown_);
}

// Sending outranks a running countdown in the label. busy_ changes only the enabled state, so a
// busy dialog still shows the seconds going down.
void CodeCountdownButton::refresh()
{
    if (sending_)
        setText(QStringLiteral("发送中…"));
    else if (countdown_ > 0)
        setText(format_.arg(countdown_));
    else
        setText(QStringLiteral("获取验证码"));
    setEnabled(canSend());
}

QWidget* makeCodeRow(QLineEdit* input, CodeCountdownButton* button, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("codeRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The layout moves both widgets into the row, which becomes their parent. The input has the
    // only stretch and takes the width left over.
    layout->addWidget(input, 1);
    layout->addWidget(button);
    // A floor for the width, so that a short label does not make the button narrower than this.
    button->setMinimumWidth(112);
    return row;
}

namespace {

std::optional<Glyph> glyphOf(DialogIcon icon)
{
    // There is no default case, so a compiler that checks switches over enums can point out an
    // icon added without a glyph.
    switch (icon) {
    case DialogIcon::none:
        break;
    case DialogIcon::account:
        return Glyph::account;
    case DialogIcon::lock:
        return Glyph::lock;
    case DialogIcon::warning:
        return Glyph::warning;
    case DialogIcon::tune:
        return Glyph::tune;
    case DialogIcon::cake:
        return Glyph::cake;
    case DialogIcon::crop:
        return Glyph::crop;
    }
    return std::nullopt;
}

}  // namespace

// For DialogIcon::none the painter callback draws nothing.
QPixmap dialogIcon(DialogIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    return gridIconPixmap(size, devicePixelRatio, [&](QPainter& p) {
        if (const std::optional<Glyph> glyph = glyphOf(icon))
            drawGlyph(p, *glyph, color);
    });
}

DialogTitleRow::DialogTitleRow(DialogIcon icon, const QString& title, bool withClose, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Without an icon no label is added at all, so the title starts at the row's left edge with no
    // gap.
    if (icon != DialogIcon::none) {
        auto* mark = new QLabel(this);
        mark->setObjectName(QStringLiteral("dialogIcon"));
        const QColor color = icon == DialogIcon::warning ? dialogColors::error : dialogColors::accent;
        // Rendered once, at the pixel ratio the row has during construction.
        mark->setPixmap(dialogIcon(icon, 22, color, devicePixelRatioF()));
        mark->setFixedSize(22, 22);
        row->addWidget(mark);
    }
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600; color: #1F2420;"));
    // The stretch gives the title the spare width and pushes the close button to the right edge.
    row->addWidget(title_, 1);
    // Otherwise close_ stays null and closeClicked() is never emitted from here.
    if (withClose) {
        close_ = new QToolButton(this);
        close_->setObjectName(QStringLiteral("dialogClose"));
        close_->setIcon(glyphIcon(Glyph::close, QColor(0xFF5F645F), QColor(0xFFC4C6C2)));
        close_->setIconSize(QSize(18, 18));
        close_->setToolTip(QStringLiteral("关闭"));
        close_->setCursor(Qt::PointingHandCursor);
        close_->setAutoRaise(true);
        close_->setFixedSize(32, 32);
        close_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 16px; color: #5F645F; font-size: 15px; }"
                                             "QToolButton:hover { background: %1; }"
                                             "QToolButton:disabled { color: #C4C6C2; }")
                                  .arg(rgb(dialogColors::fill)));
        connect(close_, &QToolButton::clicked, this, &DialogTitleRow::closeClicked);
        row->addWidget(close_);
    }
}

DialogTitleRow* addTitleRow(AppDialog* dialog, DialogIcon icon, const QString& title, bool withClose)
{
    auto* row = new DialogTitleRow(icon, title, withClose, dialog->card());
    QObject::connect(row, &DialogTitleRow::closeClicked, dialog, &QDialog::reject);
    // Index 0 puts the row on top even when the card already has content, so it may be added at
    // any point.
    dialog->cardLayout()->insertWidget(0, row);
    return row;
}

void DialogTitleRow::setTitle(const QString& title)
{
    title_->setText(title);
}

QString DialogTitleRow::title() const
{
    return title_->text();
}

ScrollBody::ScrollBody(QWidget* content, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("dialogBody"));
    // A frame, not a control: Tab goes past it to the inputs inside.
    setFocusPolicy(Qt::NoFocus);
    setWidget(content);
    // The content follows the viewport's width, so the horizontal bar can stay off and wrapping
    // texts reflow.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which switches the content's own background fill on.
    content->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea#dialogBody { background: transparent; }"));
    // Rows shown or hidden inside change the height the card should have.
    content->installEventFilter(this);
}

// Only observes: the event goes on to the base class in every case. The order inside matters,
// because the bar is chosen from height(), which fitting the card may have changed.
bool ScrollBody::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // The card grows now, before the scroll area below would show its bar for the
        // content that no longer fits.
        if (neededHeight() > height()) {
            // Climbs until the first AppDialog; with none above, the ancestors are only told that
            // their geometry is out of date.
            for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
                if (auto* dialog = qobject_cast<AppDialog*>(w)) {
                    dialog->fitCard();
                    break;
                }
                // Each layout between here and the card forgets the height it kept.
                w->updateGeometry();
            }
        }
        // Also needed when nothing had to grow: content that became shorter may no longer need the
        // bar.
        chooseScrollBar();
    }
    return QScrollArea::eventFilter(watched, event);
}

// The policy is settled before the base class works out its scroll bars for the new size.
void ScrollBody::resizeEvent(QResizeEvent* event)
{
    chooseScrollBar();
    QScrollArea::resizeEvent(event);
}

void ScrollBody::chooseScrollBar()
{
    // Decided at the full width: a scroll bar that came while the card was still growing
    // would otherwise keep itself (the narrower content needs more height) and squeeze the
    // content, its buttons' right edges cut.
    if (widget())
        setVerticalScrollBarPolicy(neededHeight() <= height() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

// Measures with width(), not the viewport's width, so a bar already showing does not influence the
// result. In a body 300 high, content needing 280 gets no bar and content needing 340 may have
// one.
int ScrollBody::neededHeight() const
{
    QWidget* content = widget();
    if (!content)
        return 0;
    return content->hasHeightForWidth() ? content->heightForWidth(width()) : content->sizeHint().height();
}

// QScrollArea caps its own hint at a size based on the font; passing on the content's hint lets
// the card take the full height.
QSize ScrollBody::sizeHint() const
{
    return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
}

QSize ScrollBody::minimumSizeHint() const
{
    // The low minimum height lets a layout squeeze the body in a short window, which is when it
    // scrolls.
    return {QScrollArea::minimumSizeHint().width(), 60};
}

bool ScrollBody::hasHeightForWidth() const
{
    return widget() && widget()->hasHeightForWidth();
}

// Lets the layouts above ask for the wrapped height at a given width; -1 is Qt's answer for no
// such height.
int ScrollBody::heightForWidth(int width) const
{
    return widget() ? widget()->heightForWidth(width) : -1;
}

}  // namespace kavarin
