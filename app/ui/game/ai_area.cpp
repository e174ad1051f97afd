/*
 * Lays out the panels that share the AI side of the game screen, and turns pointer and key input
 * on the narrow layout's drawer into calls on its host. A Config given to configure picks one page
 * of the stack, and place() then fits the page, the strip and the buttons; each resize runs
 * place() again with the stored Config. The drawer does not size itself: it reports taps, drags
 * and the release speed through AiDrawerHost. Showing another panel moves the two trailing buttons
 * into it, so their parent changes while the program runs.
 */
#include "ui/game/ai_area.h"

#include "ui/game/analysis_progress_panel.h"
#include "ui/game/game_layout.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/reading_order.h"
#include "ui/widgets/ui_kit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kavarin {

namespace {

QToolButton* roundButton(const QString& name, Glyph glyph, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(glyphIcon(glyph, QColor(0x3D, 0x4A, 0x42)));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(28, 28);
    // The radius of 14 is half the fixed side of 28, which makes the square button a circle;
    // change the two together.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 14px; background: #EEF2EF;"
                                         " color: #3D4A42; font-size: 14px; }"
                                         "QToolButton:hover { background: #E0E8E3; }"));
    return button;
}

// The drawer's grip for the keyboard: the pointer's taps and drags pass through it to the
// drawer, which tells them from each other.
class DrawerHandleKey : public QWidget {
public:
    DrawerHandleKey(AiDrawerHost* page, QWidget* parent) : QWidget(parent), page_(page)
    {
        setObjectName(QStringLiteral("aiDrawerHandle"));
        // Tab alone brings the focus here by itself; a click reaches the drawer instead, whose
        // mousePressEvent then sets the focus by hand.
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    bool event(QEvent* event) override
    {
        // Its keys are its own, before the window's (Enter confirms a waiting stone there).
        if (event->type() == QEvent::ShortcutOverride && opens(static_cast<QKeyEvent*>(event)->key())) {
            // Accepting the override makes Qt deliver the key as a plain key press, which
            // keyPressEvent handles, instead of firing a shortcut bound to it.
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
    static bool opens(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held key counts once: its repeats are accepted below but send no further tap.
            if (!event->isAutoRepeat())
                page_->drawerHandleTapped();
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

private:
    AiDrawerHost* page_;
};

// The focusable grip is wider than the 36 px bar that paintEvent draws. In a drawer 360 wide it
// spans x 132 to 228, the bar 162 to 198.
constexpr int kHandleKeyWidth = 96;

}  // namespace

QWidget* makeSlotHolder(const QString& name, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(name);
    // buttonHost finds a slot's panel as the first item of this layout, so a panel has to be added
    // to the layout and not merely given the holder as its parent.
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return holder;
}

AiContent aiContentFor(bool studyMode, bool reviewing, bool analysingGame, bool inDrawer)
{
    // The order of the tests is the priority. Study mode gives way to a review and has no page in
    // the drawer, so there it falls through: with studyMode, analysingGame and inDrawer all true
    // the result is progress.
    if (studyMode && !reviewing && !inDrawer)
        return AiContent::study;
    if (reviewing)
        return AiContent::review;
    if (analysingGame)
        return AiContent::progress;
    return AiContent::chat;
}

// ---- AiArea ----

AiArea::AiArea(QWidget* parent)
    : QWidget(parent),
      stack_(new QStackedWidget(this)),
      study_(makeSlotHolder(QStringLiteral("studyPanelSlot"), stack_)),
      review_(makeSlotHolder(QStringLiteral("reviewPanelSlot"), stack_)),
      progress_(new AnalysisProgressPanel(stack_)),
      chat_(makeSlotHolder(QStringLiteral("chatPanelSlot"), stack_)),
      stateBar_(makeSlotHolder(QStringLiteral("stateBarSlot"), this)),
      fold_(roundButton(QStringLiteral("aiFold"), Glyph::chevron, QStringLiteral("收起讲解（棋盘更大）"), this)),
      close_(roundButton(QStringLiteral("aiClose"), Glyph::chevronDown, QStringLiteral("收起"), this))
{
    setObjectName(QStringLiteral("aiArea"));
    stack_->setObjectName(QStringLiteral("aiContent"));
    stack_->addWidget(study_);
    stack_->addWidget(review_);
    stack_->addWidget(progress_);
    stack_->addWidget(chat_);
    // The same page as the default of Config::content, so the stack and config_ agree before the
    // first configure.
    stack_->setCurrentWidget(chat_);
    connect(fold_, &QToolButton::clicked, this, &AiArea::foldRequested);
    connect(close_, &QToolButton::clicked, this, &AiArea::closeRequested);
    // Hidden explicitly, these three stay hidden when the area itself is shown, until configure
    // turns them on.
    fold_->hide();
    close_->hide();
    stateBar_->hide();
}

void AiArea::configure(const Config& config)
{
    // Stored first and the page switched next, because place() reads config_ and asks the stack
    // for its current widget, both for the review's least height and for the panel that takes the
    // buttons.
    config_ = config;
    switch (config.content) {
    case AiContent::study: stack_->setCurrentWidget(study_); break;
    case AiContent::review: stack_->setCurrentWidget(review_); break;
    case AiContent::progress: stack_->setCurrentWidget(progress_); break;
    case AiContent::chat: stack_->setCurrentWidget(chat_); break;
    }
    stateBar_->setVisible(config.stateBar);
    place();
}

QWidget* AiArea::holder(GameSlot slot) const
{
    switch (slot) {
    case GameSlot::studyPanel: return study_;
    case GameSlot::reviewPanel: return review_;
    case GameSlot::chatPanel: return chat_;
    // Slots without a page here give null, so a caller has to check before using the holder. The
    // progress page is no slot: the area makes that panel itself.
    default: return nullptr;
    }
}

QWidget* AiArea::currentContent() const
{
    return stack_->currentWidget();
}

void AiArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void AiArea::place()
{
    const QMargins pad = config_.padding;
    QRect content = rect().marginsRemoved(pad);
    if (config_.stateBar) {
        const int lift = int(std::lround(config_.barLift));
        const int stripTop = height() - lift - int(kStateBarStrip);
        // QRect's bottom is the last row inside it, so the content ends on the row right above the
        // strip. This replaces the bottom padding, which has no effect while the strip is on; the
        // side paddings still hold for both.
        content.setBottom(stripTop - 1);
        stateBar_->setGeometry(pad.left(), stripTop, width() - pad.left() - pad.right(), int(kStateBarStrip));
    } else if (stack_->currentWidget() == review_) {
        // An area shorter than the review (the closed drawer) cuts it at its edge: squeezed
        // below its least height, its rows would lie over each other. The conversation gives
        // its list up instead, keeping its input whole.
        content.setHeight(std::max(content.height(), review_->minimumSizeHint().height()));
    }
    // The stack takes its size before the buttons are placed, since they are measured from the
    // width of the panel inside it. If that panel is resized later, eventFilter places them again.
    stack_->setGeometry(content);
    placeButtons();
}

QWidget* AiArea::buttonHost() const
{
    QWidget* page = stack_->currentWidget();
    const bool holder = page == study_ || page == review_ || page == chat_;
    // An empty holder, or one whose first item is no widget, hosts the buttons itself. The
    // progress page is already a panel and skips this search: the items of its layout are labels,
    // not hosts.
    if (holder && page->layout()->count() > 0)
        if (QWidget* panel = page->layout()->itemAt(0)->widget())
            return panel;
    return page;
}

void AiArea::placeButtons()
{
    // The title's trailing buttons stand at the top right of what the area shows, as
    // children of that panel: Tab reaches them with its title row, before its own controls.
    QWidget* host = buttonHost();
    if (host != buttonHost_) {
        if (buttonHost_)
            buttonHost_->removeEventFilter(this);
        // The filter goes with the buttons from panel to panel, so that only the current host's
        // resizes and deletion are acted on.
        buttonHost_ = host;
        host->installEventFilter(this);
        for (QToolButton* button : {close_, fold_})
            button->setParent(host);
    }
    // setParent hides a widget, so the visibility has to be set after the move, and on each call,
    // from config_.
    close_->setVisible(config_.closable);
    fold_->setVisible(config_.collapsible);
    // The buttons are laid from the right edge inwards. In a host 300 wide with both on, close
    // stands at x 268 and fold at 234; with close off, fold takes 268.
    int x = host->width() - 4;
    for (QToolButton* button : {close_, fold_}) {
        // isHidden asks for the button's own flag. isVisible would also be false while the host is
        // not on screen yet, and the buttons would then stay unplaced.
        if (button->isHidden())
            continue;
        x -= button->width();
        button->move(x, 4);
        // Moved into a panel that has its own children, a button could lie under one of them.
        button->raise();
        x -= 6;
    }
}

bool AiArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == buttonHost_ && event->type() == QEvent::Resize)
        placeButtons();
    // A panel that goes takes its children along: the buttons come home first.
    if (watched == buttonHost_ && event->type() == QEvent::DeferredDelete) {
        buttonHost_->removeEventFilter(this);
        // With no host recorded, the next placeButtons takes whatever panel is current as a new
        // one and moves the buttons there; until then they stay hidden in the area.
        buttonHost_ = nullptr;
        for (QToolButton* button : {close_, fold_}) {
            button->setParent(this);
            button->hide();
        }
    }
    // The events are only observed: the panel still gets its resize and its deletion.
    return QWidget::eventFilter(watched, event);
}

// ---- AiDrawer ----

AiDrawer::AiDrawer(AiDrawerHost* page, QWidget* parent)
    : QWidget(parent), page_(page), handleKey_(new DrawerHandleKey(page, this))
{
    setObjectName(QStringLiteral("aiDrawer"));
    setAttribute(Qt::WA_StyledBackground, false);
    clock_.start();
    // Set to the opposite first, or setRaised(false) would return early and the grip would have no
    // accessible name.
    raised_ = true;
    setRaised(false);
}

// Changes the look and the grip's spoken name only; the drawer's height is left to whoever holds
// it.
void AiDrawer::setRaised(bool raised)
{
    if (raised_ == raised)
        return;
    raised_ = raised;
    // What Space or Enter on the grip does now.
    handleKey_->setAccessibleName(raised ? QStringLiteral("收起") : QStringLiteral("展开 AI 讲解"));
    update();
}

void AiDrawer::adopt(AiArea* area)
{
    area_ = area;
    if (area->parentWidget() != this)
        area->setParent(this);
    // setParent has hidden the area. It also needs placing here, because taking it in does not
    // resize the drawer and so brings no resizeEvent.
    area->show();
    placeArea();
}

QRect AiDrawer::handleRect() const
{
    return {0, 0, width(), int(kDrawerHandle)};
}

void AiDrawer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Before the focus check below, so that outOfView looks at the area in its new place.
    placeArea();
    // Closed or dragged down over the control that has the keyboard, the drawer takes the
    // keyboard to its grip: Space must not act where nobody sees (Tab passes what it cuts away).
    // A row of a list that scrolls stays in what shows of the list instead, as Tab left it.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == handleKey_ || !isVisible() || !isAncestorOf(focus))
        return;
    if (outOfView(this, focus))
        handleKey_->setFocus(Qt::OtherFocusReason);
    else
        scrollIntoView(this, focus);
}

void AiDrawer::placeArea()
{
    handleKey_->setGeometry((width() - kHandleKeyWidth) / 2, 0, kHandleKeyWidth, int(kDrawerHandle));
    // area_ still points to the area after another parent has taken it; its geometry is then no
    // longer the drawer's to set. The max keeps the height from going negative in a drawer shorter
    // than its strip.
    if (area_ && area_->parentWidget() == this)
        area_->setGeometry(0, int(kDrawerHandle), width(), std::max(0, height() - int(kDrawerHandle)));
}

void AiDrawer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = raised_ ? 16 : 0;
    QPainterPath shape;
    // Stretching the shape down by the radius pushes its lower round corners below the widget's
    // edge, so only the top ones show. A raised drawer 400 high gets a shape of 416.
    shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, radius), radius, radius);
    if (raised_) {
        for (int i = 1; i <= 4; ++i) {
            QColor shadow(0, 0, 0, 10);
            // Four faint strokes, 2 to 8 px wide, overlap on the outline and thin out away from
            // it. Their inner halves are covered by the fill below, which therefore has to come
            // after them.
            p.setPen(QPen(shadow, i * 2));
            p.drawPath(shape);
        }
    } else {
        p.setPen(QPen(QColor(0xFFE3E6E2), 1));
        p.drawLine(0, 0, width(), 0);
    }
    p.setPen(Qt::NoPen);
    p.fillPath(shape, QColor(0xFFFBFBF8));
    p.setBrush(QColor(0xFFC9CFCB));
    p.drawRoundedRect(QRectF(width() / 2.0 - 18, 5, 36, 4), 2, 2);
}

void AiDrawer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !handleRect().contains(event->position().toPoint()))
        return QWidget::mousePressEvent(event);
    // The grip is what the pointer took (the screen behind it would hold the keyboard on
    // nothing one sees); without a ring, as any click.
    handleKey_->setFocus(Qt::MouseFocusReason);
    pressed_ = true;
    dragging_ = false;
    // Global coordinates, because the drawer's top edge can move with the drag: a position
    // relative to the drawer would shift under a pointer that stands still.
    pressY_ = lastY_ = event->globalPosition().y();
    lastMs_ = clock_.elapsed();
    velocity_ = 0;
    // The ratio at the press stays the base of the whole drag; each move reports its full distance
    // from pressY_, so no rounding adds up from step to step.
    startRatio_ = page_->aiOpenRatio();
}

void AiDrawer::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_)
        return QWidget::mouseMoveEvent(event);
    const double y = event->globalPosition().y();
    // Under 4 px of travel the press still counts as a tap. Once past that it stays a drag, even
    // if the pointer comes back to where it started.
    if (!dragging_ && std::abs(y - pressY_) < 4)
        return;
    dragging_ = true;
    const qint64 ms = clock_.elapsed();
    // Two moves within one millisecond keep the former speed, which also avoids a division by
    // zero. A step of 12 px down in 16 ms gives 750 px/s.
    if (ms > lastMs_)
        velocity_ = (y - lastY_) * 1000.0 / double(ms - lastMs_);
    lastY_ = y;
    lastMs_ = ms;
    page_->drawerDragged(startRatio_, y - pressY_);
}

void AiDrawer::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    // No move passed the threshold, so this was a tap; the host gets either this call or
    // drawerReleased for a press, not both.
    if (!dragging_) {
        page_->drawerHandleTapped();
        return;
    }
    dragging_ = false;
    // A pause before letting go is no flick.
    const double velocity = clock_.elapsed() - lastMs_ > 120 ? 0 : velocity_;
    page_->drawerReleased(velocity);
}

// ---- RightRail ----

RightRail::RightRail(QWidget* parent)
    : QWidget(parent), unfold_(roundButton(QStringLiteral("aiUnfold"), Glyph::chevronLeft, QStringLiteral("展开 AI 讲解"), this))
{
    setObjectName(QStringLiteral("rightRail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 10, 8, 10);
    column->setSpacing(10);
    column->addWidget(unfold_, 0, Qt::AlignHCenter);
    auto* icon = new GlyphMark(Glyph::sparkle, 18, QColor(0x1B, 0x6E, 0x4F), this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    // One character to a line makes the caption read downwards in the narrow rail.
    auto* caption = new QLabel(QStringLiteral("A\nI\n讲\n解"), this);
    caption->setObjectName(QStringLiteral("rightRailCaption"));
    caption->setAlignment(Qt::AlignCenter);
    setTextLook(caption, {.pixelSize = 13, .weight = QFont::DemiBold, .color = QColor(0x3D4A42)});
    column->addWidget(caption, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The rail only passes the wish on; it neither hides itself nor brings the AI area back.
    connect(unfold_, &QToolButton::clicked, this, &RightRail::unfoldRequested);
}

void RightRail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 8, -6, -8), 12, 12);
}

// ---- FocusPill ----

FocusPill::FocusPill(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("focusPill"));
}

void FocusPill::showState(const QString& text, bool blackToPlay, bool thinking)
{
    text_ = text;
    black_ = blackToPlay;
    thinking_ = thinking;
    // A timer id of 0 means none is running. Repeated calls while thinking leave the running timer
    // alone, so the spinner does not stutter and no second timer is started.
    if (thinking && !spinTimer_)
        spinTimer_ = startTimer(40);
    else if (!thinking && spinTimer_) {
        killTimer(spinTimer_);
        spinTimer_ = 0;
    }
    // The width of the hint follows the text, so a layout has to be told to ask again.
    updateGeometry();
    update();
}

QSize FocusPill::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    // Left inset 14, stone 16, gap 8 and 18 at the right: a text 100 wide asks for 156. paintEvent
    // keeps 14 at the right, which leaves the text 4 px to spare. The font set here has to match
    // the one set there, or the text may be cut.
    return {QFontMetrics(f).horizontalAdvance(text_) + 14 + 16 + 8 + 18, 36};
}

void FocusPill::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != spinTimer_)
        return QWidget::timerEvent(event);
    // 24 steps of 15 degrees at 40 ms each make a turn in about a second.
    angle_ = (angle_ + 15) % 360;
    update();
}

void FocusPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    const QRectF dot(14, height() / 2.0 - 8, 16, 16);
    if (thinking_) {
        QPen arc(QColor(0xFF1B6E4F), 2.5);
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the negative start
        // makes the spinner run clockwise. The span of 270 degrees leaves a quarter open, without
        // which no turning would be seen.
        p.drawArc(dot.adjusted(1, 1, -1, -1), -angle_ * 16, 270 * 16);
    } else {
        p.setPen(QPen(QColor(0xFF8A8F8B), 1));
        p.setBrush(black_ ? QColor(0xFF1A1A1A) : QColor(0xFFF7F7F4));
        p.drawEllipse(dot);
    }
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(QColor(0xFF1F2A24));
    p.drawText(QRectF(dot.right() + 8, 0, width() - dot.right() - 8 - 14, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text_);
}

}  // namespace kavarin
