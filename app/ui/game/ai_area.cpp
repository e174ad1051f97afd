#include "ui/game/ai_area.h"

#include "ui/game/analysis_progress_panel.h"
#include "ui/game/game_layout.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/ui_kit.h"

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
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 14px; background: #EEF2EF;"
                                         " color: #3D4A42; font-size: 14px; }"
                                         "QToolButton:hover { background: #E0E8E3; }"));
    return button;
}

}  // namespace

QWidget* makeSlotHolder(const QString& name, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(name);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return holder;
}

AiContent aiContentFor(bool studyMode, bool reviewing, bool analysingGame, bool inDrawer)
{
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
    stack_->setCurrentWidget(chat_);
    connect(fold_, &QToolButton::clicked, this, &AiArea::foldRequested);
    connect(close_, &QToolButton::clicked, this, &AiArea::closeRequested);
    fold_->hide();
    close_->hide();
    stateBar_->hide();
}

void AiArea::configure(const Config& config)
{
    config_ = config;
    switch (config.content) {
    case AiContent::study: stack_->setCurrentWidget(study_); break;
    case AiContent::review: stack_->setCurrentWidget(review_); break;
    case AiContent::progress: stack_->setCurrentWidget(progress_); break;
    case AiContent::chat: stack_->setCurrentWidget(chat_); break;
    }
    fold_->setVisible(config.collapsible);
    close_->setVisible(config.closable);
    stateBar_->setVisible(config.stateBar);
    place();
}

QWidget* AiArea::holder(GameSlot slot) const
{
    switch (slot) {
    case GameSlot::studyPanel: return study_;
    case GameSlot::reviewPanel: return review_;
    case GameSlot::chatPanel: return chat_;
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
        content.setBottom(stripTop - 1);
        stateBar_->setGeometry(pad.left(), stripTop, width() - pad.left() - pad.right(), int(kStateBarStrip));
    }
    stack_->setGeometry(content);
    // The title's trailing buttons sit at the content's top right until the panels take them.
    int x = content.right() - 4;
    for (QToolButton* button : {close_, fold_}) {
        if (!button->isVisibleTo(this))
            continue;
        x -= button->width();
        button->move(x, content.top() + 4);
        button->raise();
        x -= 6;
    }
}

// ---- AiDrawer ----

AiDrawer::AiDrawer(AiDrawerHost* page, QWidget* parent) : QWidget(parent), page_(page)
{
    setObjectName(QStringLiteral("aiDrawer"));
    setAttribute(Qt::WA_StyledBackground, false);
    clock_.start();
}

void AiDrawer::setRaised(bool raised)
{
    if (raised_ == raised)
        return;
    raised_ = raised;
    update();
}

void AiDrawer::adopt(AiArea* area)
{
    area_ = area;
    if (area->parentWidget() != this)
        area->setParent(this);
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
    placeArea();
}

void AiDrawer::placeArea()
{
    if (area_ && area_->parentWidget() == this)
        area_->setGeometry(0, int(kDrawerHandle), width(), std::max(0, height() - int(kDrawerHandle)));
}

void AiDrawer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = raised_ ? 16 : 0;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, radius), radius, radius);
    if (raised_) {
        for (int i = 1; i <= 4; ++i) {
            QColor shadow(0, 0, 0, 10);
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
    pressed_ = true;
    dragging_ = false;
    pressY_ = lastY_ = event->globalPosition().y();
    lastMs_ = clock_.elapsed();
    velocity_ = 0;
    startRatio_ = page_->aiOpenRatio();
}

void AiDrawer::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_)
        return QWidget::mouseMoveEvent(event);
    const double y = event->globalPosition().y();
    if (!dragging_ && std::abs(y - pressY_) < 4)
        return;
    dragging_ = true;
    const qint64 ms = clock_.elapsed();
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
    auto* caption = new QLabel(QStringLiteral("A\nI\n讲\n解"), this);
    caption->setObjectName(QStringLiteral("rightRailCaption"));
    caption->setAlignment(Qt::AlignCenter);
    setTextLook(caption, {.pixelSize = 13, .weight = QFont::DemiBold, .color = QColor(0x3D4A42)});
    column->addWidget(caption, 0, Qt::AlignHCenter);
    column->addStretch(1);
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
    if (thinking && !spinTimer_)
        spinTimer_ = startTimer(40);
    else if (!thinking && spinTimer_) {
        killTimer(spinTimer_);
        spinTimer_ = 0;
    }
    updateGeometry();
    update();
}

QSize FocusPill::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    return {QFontMetrics(f).horizontalAdvance(text_) + 14 + 16 + 8 + 18, 36};
}

void FocusPill::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != spinTimer_)
        return QWidget::timerEvent(event);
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
