#include "ui/widgets/card.h"

#include "ui/widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <deque>

namespace kavarin {

namespace {
constexpr int kShadow = 4;  // the margin the shadow is drawn in
constexpr double kRadius = 12;
}  // namespace

Card::Card(QWidget* content, QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("card"));
    layout_->setContentsMargins(kShadow + 12, kShadow + 10, kShadow + 12, kShadow + 12);
    layout_->setSpacing(0);
    setContent(content);
}

void Card::setContent(QWidget* content)
{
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
    const QRectF body = QRectF(QPointF(0, 0), size).adjusted(kShadow, kShadow - 1, -kShadow, -kShadow - 1);
    // A faint shadow: a few rounded rings, fading outwards, a little lower than the card.
    for (int i = kShadow; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 5));
        p.drawRoundedRect(body.adjusted(-i, -i + 1.5, i, i + 1.5), kRadius + i, kRadius + i);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(body, kRadius, kRadius);
}

// The ground of a card at a size painted before: a card is painted again under every
// control on it that changes (a button dimmed while the AI thinks), and its antialiased
// rings cost far more to fill than their picture to copy. A size painted once (a step of
// a window being resized) is drawn straight and kept nowhere.
const QImage* keptGround(QSize size, qreal dpr)
{
    struct Kept {
        QSize size;
        qreal dpr;
        QImage image;  // null while painted once only
    };
    static std::deque<Kept> kept;
    constexpr size_t kCapacity = 24;
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.size == size && k.dpr == dpr; });
    if (it == kept.end()) {
        if (kept.size() >= kCapacity)
            kept.pop_front();
        kept.push_back({size, dpr, QImage()});
        return nullptr;
    }
    if (it->image.isNull()) {
        QImage image(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter ip(&image);
        paintCardGround(ip, QSizeF(size));
        ip.end();
        it->image = std::move(image);
    }
    return &it->image;
}

}  // namespace

void Card::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (const QImage* ground = keptGround(size(), devicePixelRatioF()))
        drawImageInBands(p, QPointF(0, 0), *ground);
    else
        paintCardGround(p, QSizeF(size()));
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
