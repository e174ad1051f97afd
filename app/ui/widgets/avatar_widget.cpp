/*
 * Draws an avatar value as a picture, as text or not at all, leaving the last case to the fallback
 * child. setAvatar derives the image address and looks in the shared loader's cache, requesting
 * the picture when it is not there; the loader's signals later bring it in through onImage.
 * shownForm derives the form from the stored state, and both the fallback's visibility and the
 * painting follow it, so refresh must run after that state changes.
 */
#include "ui/widgets/avatar_widget.h"

#include "ui/widgets/avatar_image.h"
#include "ui/widgets/network_image.h"

#include <QPainter>
#include <QPainterPath>

namespace kavarin {

QFont withColorEmoji(QFont font)
{
    QStringList families = {QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                            QStringLiteral("Apple Color Emoji")};
    // A font with no family list still has its single family, which is kept as the last choice.
    families += font.families().isEmpty() ? QStringList{font.family()} : font.families();
    font.setFamilies(families);
    return font;
}

AvatarWidget::AvatarWidget(std::optional<QString> avatar, QWidget* fallback, qreal size, QWidget* parent,
                           QColor background, std::optional<qreal> borderRadius)
    : QWidget(parent), fallback_(fallback), size_(size), background_(background), borderRadius_(borderRadius)
{
    setObjectName(QStringLiteral("avatarWidget"));
    const int side = qRound(size_);
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (fallback_) {
        fallback_->setParent(this);
        fallback_->setGeometry(rect());
    }
    // The loader is shared, so its signals must be connected before setAvatar below can make a
    // request. Success and failure use the same slot, since onImage rereads the cache either way.
    NetworkImageLoader& loader = NetworkImageLoader::instance();
    connect(&loader, &NetworkImageLoader::loaded, this, &AvatarWidget::onImage);
    connect(&loader, &NetworkImageLoader::failed, this, &AvatarWidget::onImage);
    setAvatar(std::move(avatar));
}

void AvatarWidget::setAvatar(std::optional<QString> avatar)
{
    avatar_ = std::move(avatar);
    url_ = avatarImageUrl(avatar_);
    // Dropped at once, so the previous avatar's picture is not shown while the new one loads.
    image_ = QImage();
    if (!url_.isEmpty()) {
        image_ = NetworkImageLoader::instance().cached(url_);
        if (image_.isNull())
            NetworkImageLoader::instance().request(url_);
    }
    refresh();
}

void AvatarWidget::onImage(const QString& url)
{
    // Signals arrive for other avatars' addresses too, and for one this widget has since replaced.
    if (url != url_)
        return;
    image_ = NetworkImageLoader::instance().cached(url_);
    refresh();
}

QString AvatarWidget::shownForm() const
{
    // A value with an image address is not drawn as text: until its picture is there, the fallback
    // stands in.
    if (!url_.isEmpty())
        return image_.isNull() ? QStringLiteral("fallback") : QStringLiteral("image");
    return avatar_ && !avatar_->isEmpty() ? QStringLiteral("text") : QStringLiteral("fallback");
}

bool AvatarWidget::showsFallback() const { return shownForm() == QLatin1String("fallback"); }

void AvatarWidget::refresh()
{
    if (fallback_)
        fallback_->setVisible(showsFallback());
    QWidget::update();
}

void AvatarWidget::paintEvent(QPaintEvent*)
{
    const QString form = shownForm();
    if (form == QLatin1String("fallback"))
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const QRectF box(0, 0, size_, size_);
    if (form == QLatin1String("text")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background_);
        painter.drawEllipse(box);
        QFont font = withColorEmoji(painter.font());
        // 40 gives 24 px. The floor of 1 is needed because Qt rejects a pixel size of zero.
        font.setPixelSize(std::max(1, qRound(size_ * 0.6)));
        painter.setFont(font);
        painter.setPen(QColor(0xFF1F2420));
        painter.drawText(box, Qt::AlignCenter, *avatar_);
        return;
    }
    QPainterPath clip;
    if (borderRadius_)
        clip.addRoundedRect(box, *borderRadius_, *borderRadius_);
    else
        clip.addEllipse(box);
    painter.setClipPath(clip);
    // Scaled to cover the box, centred.
    const QSizeF scaled = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((size_ - scaled.width()) / 2, (size_ - scaled.height()) / 2), scaled);
    painter.drawImage(target, image_);
}

}  // namespace kavarin
