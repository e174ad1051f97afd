/*
 * Assembles cards, headings and status lines from Qt labels and layouts; only the card's ground is
 * painted by hand. The layout margins and the painted body both start from kShadow, which keeps
 * the content clear of the shadow. paintEvent() draws the ground through a store that all cards
 * share.
 */
#include "ui/widgets/card.h"

#include "ui/widgets/kept_pictures.h"
#include "ui/widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace kavarin {

namespace {
constexpr int kShadow = 4;  // the margin the shadow is drawn in
constexpr double kRadius = 12;
}  // namespace

Card::Card(QWidget* content, QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("card"));
    // The white body is inset by 4 at the sides, 3 above and 5 below, so the content gets 12 of
    // white at the sides and 11 above and below.
    layout_->setContentsMargins(kShadow + 12, kShadow + 10, kShadow + 12, kShadow + 12);
    layout_->setSpacing(0);
    setContent(content);
}

void Card::setContent(QWidget* content)
{
    // deleteLater() lets the old content finish a handler of its own that led here.
    if (content_)
        content_->deleteLater();
    content_ = content;
    if (content_)
        layout_->addWidget(content_);
}

namespace {

void paintCardGround(QPainter& p, QSizeF size)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // At 100 by 60 the body spans 4 to 96 across and 3 to 55 down; the widest ring then reaches 0
    // and 100.
    const QRectF body = QRectF(QPointF(0, 0), size).adjusted(kShadow, kShadow - 1, -kShadow, -kShadow - 1);
    // A faint shadow: a few rounded rings, fading outwards, a little lower than the card.
    for (int i = kShadow; i >= 1; --i) {
        // The rings are filled and overlap: at the card's sides four layers of this alpha lie next
        // to it, one at the outer edge.
        p.setBrush(QColor(0, 0, 0, 5));
        p.drawRoundedRect(body.adjusted(-i, -i + 1.5, i, i + 1.5), kRadius + i, kRadius + i);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(body, kRadius, kRadius);
}

}  // namespace

void Card::paintEvent(QPaintEvent*)
{
    // A card is painted again under every control on it that changes (a button dimmed while
    // the AI thinks): its rings are kept per size.
    static KeptPictures<std::pair<QSize, qreal>> kept(24);
    QPainter p(this);
    const QSizeF area(size());
    // The pixel ratio is part of the key, as a picture made for one ratio would look wrong on a
    // screen with another.
    kept.draw(p, {size(), devicePixelRatioF()}, area, devicePixelRatioF(), [&](QPainter& painter) { paintCardGround(painter, area); });
}

SectionLabel::SectionLabel(Glyph icon, const QString& title, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this))
{
    setObjectName(QStringLiteral("sectionLabel"));
    auto* iconLabel = new GlyphMark(icon, 16, QColor::fromRgba(kPrimaryGreen), this);
    QFont bold = title_->font();
    bold.setPointSizeF(11);
    bold.setBold(true);
    title_->setFont(bold);
    setTextLook(title_, {.color = QColor(0x222222)});
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(iconLabel);
    row->addWidget(title_, 1);
}

QString SectionLabel::title() const
{
    return title_->text();
}

StatusLine::StatusLine(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent), label_(new QLabel(label, this)), value_(new QLabel(value, this))
{
    setObjectName(QStringLiteral("statusLine"));
    setTextLook(label_, {.color = QColor(0, 0, 0, 138)});
    setTextLook(value_, {.color = QColor(0x222222)});
    value_->setObjectName(QStringLiteral("statusLineValue"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    row->addWidget(label_);
    row->addWidget(value_, 1);
}

void StatusLine::setValue(const QString& value)
{
    // An unchanged value leaves the label alone.
    if (value_->text() != value)
        value_->setText(value);
}

QString StatusLine::label() const
{
    return label_->text();
}

QString StatusLine::value() const
{
    return value_->text();
}

}  // namespace kavarin
