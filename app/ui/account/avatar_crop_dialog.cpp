/*
 * Lets the user move, zoom and frame a picture, then uploads the framed square as an avatar. The
 * view keeps the picture's place as offset_ and scale_ and the frame as crop_ in view coordinates;
 * only cropArea() converts back to picture pixels. From the confirm button, control goes through
 * crop() to a queued step that emits cropped(), which starts upload(), and a successful upload
 * finishes the dialog. The view's croppingChanged() and the dialog's own upload flag drive the
 * busy state.
 */
#include "ui/account/avatar_crop_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "backend/feedback_service.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/widgets/avatar_image.h"
#include "ui/widgets/dialog_widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kavarin {

namespace {

// Both lengths are in view pixels, so they do not change with the zoom.
constexpr qreal kHandleReach = 16;
constexpr qreal kMinCrop = 40;

}  // namespace

// A null picture leaves scale_, offset_ and crop_ unset by this constructor; cropArea(),
// paintEvent() and zoomAt() return early for it.
AvatarCropView::AvatarCropView(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image))
{
    setObjectName(QStringLiteral("avatarCropView"));
    setFixedSize(side, side);
    if (image_.isNull())
        return;
    // The smaller ratio makes the whole picture fit: 800 x 400 is shown at side / 800, filling the
    // width and half the height, so the first crop square is side / 2 long. Small pictures are
    // enlarged in the same way.
    fitScale_ = std::min(qreal(side) / image_.width(), qreal(side) / image_.height());
    scale_ = fitScale_;
    const QSizeF shown = QSizeF(image_.size()) * scale_;
    offset_ = QPointF((side - shown.width()) / 2, (side - shown.height()) / 2);
    // The largest square that fits the shown picture, centred.
    const qreal cropSide = std::min(shown.width(), shown.height());
    crop_ = QRectF((side - cropSide) / 2, (side - cropSide) / 2, cropSide, cropSide);
}

QRectF AvatarCropView::imageRect() const { return QRectF(offset_, QSizeF(image_.size()) * scale_); }

QRect AvatarCropView::cropArea() const
{
    if (image_.isNull())
        return QRect();
    // The reverse of imageRect(): with offset (0, 50) and scale 0.5, a crop square of 100 at (100,
    // 50) is the 200 x 200 area at (200, 0) of the picture.
    const QPointF topLeft = (crop_.topLeft() - offset_) / scale_;
    const qreal length = crop_.width() / scale_;
    const QRect area(qRound(topLeft.x()), qRound(topLeft.y()), qRound(length), qRound(length));
    // Cuts off what lies outside the picture: a pixel from rounding, or whole margins when the
    // picture is zoomed smaller than the crop square.
    return area.intersected(image_.rect());
}

// The queued step has the view as its context, so it is dropped if the view is destroyed first.
void AvatarCropView::crop()
{
    emit croppingChanged(true);
    // On a later turn, so that the busy state shows before the work; the picture is
    // bounded in size, so the crop itself is short.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // cropped() goes out before croppingChanged(false): upload() runs up to its first wait
            // within this call, so uploading_ is already set when cropping_ is cleared.
            emit cropped(cropToAvatar(image_, cropArea()));
            emit croppingChanged(false);
        },
        Qt::QueuedConnection);
}

void AvatarCropView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 12, 12);
    painter.setClipPath(box);
    painter.fillRect(rect(), QColor(0xFF1C1C1C));
    if (image_.isNull())
        return;
    painter.drawImage(imageRect(), image_);
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath circle;
    circle.addEllipse(crop_);
    // The circle is only a preview of the round avatar; cropArea() takes the whole square around
    // it.
    painter.fillPath(outside.subtracted(circle), QColor(0, 0, 0, 153));
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(crop_);
    // Corner handles: short white angles at the square's corners.
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    const qreal arm = 12;
    const QPointF corners[] = {crop_.topLeft(), crop_.topRight(), crop_.bottomLeft(), crop_.bottomRight()};
    for (const QPointF& c : corners) {
        // The arms point inwards, towards the centre, from each corner.
        const qreal dx = c.x() < crop_.center().x() ? arm : -arm;
        const qreal dy = c.y() < crop_.center().y() ? arm : -arm;
        painter.drawLine(c, c + QPointF(dx, 0));
        painter.drawLine(c, c + QPointF(0, dy));
    }
}

void AvatarCropView::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    last_ = at;
    // A press moves the picture unless it lands on a corner.
    drag_ = Drag::image;
    const QPointF corners[] = {crop_.topLeft(), crop_.topRight(), crop_.bottomLeft(), crop_.bottomRight()};
    for (const QPointF& c : corners) {
        // With a side of at least kMinCrop, 40, two reaches of 16 do not meet, so at most one
        // corner matches.
        if (QLineF(c, at).length() <= kHandleReach) {
            drag_ = Drag::handle;
            // The opposite corner, mirrored through the centre: in a square from (20, 20) to (100,
            // 100), grabbing (100, 100) fixes (20, 20).
            anchor_ = crop_.center() * 2 - c;
            break;
        }
    }
}

void AvatarCropView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (drag_ == Drag::image) {
        offset_ += at - last_;
        keepCropOnImage();
        update();
    } else if (drag_ == Drag::handle) {
        // A square from the fixed corner towards the pointer, inside the view and, where
        // the picture holds the fixed corner, inside the picture.
        QRectF bounds = QRectF(rect()).intersected(imageRect());
        // Zoomed far out, the picture may not reach the fixed corner, and room measured to its
        // edges would be negative; the view's edges are used then.
        if (!bounds.contains(anchor_))
            bounds = QRectF(rect());
        const qreal dirX = at.x() >= anchor_.x() ? 1 : -1;
        const qreal dirY = at.y() >= anchor_.y() ? 1 : -1;
        const qreal roomX = dirX > 0 ? bounds.right() - anchor_.x() : anchor_.x() - bounds.left();
        const qreal roomY = dirY > 0 ? bounds.bottom() - anchor_.y() : anchor_.y() - bounds.top();
        // The longer distance sets both sides, which keeps the shape square: from (20, 20) to a
        // pointer at (120, 90) the length is 100, not 70, if there is room.
        qreal length = std::max(std::abs(at.x() - anchor_.x()), std::abs(at.y() - anchor_.y()));
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // does not allow. With less room than kMinCrop, the minimum wins.
        length = std::clamp(length, kMinCrop, std::max(kMinCrop, std::min(roomX, roomY)));
        const QPointF corner = anchor_ + QPointF(dirX * length, dirY * length);
        // Dragging left or up from the fixed corner gives negative sizes; normalized() turns them
        // round, so the square may also flip over to the other side.
        crop_ = QRectF(anchor_, corner).normalized();
        update();
    }
    last_ = at;
}

void AvatarCropView::mouseReleaseEvent(QMouseEvent*) { drag_ = Drag::none; }

void AvatarCropView::wheelEvent(QWheelEvent* event)
{
    // Qt reports 120 for one notch of a usual wheel; touchpads send fractions of that. A large
    // turn back can make the factor zero or negative, which zoomAt() ignores.
    const qreal steps = event->angleDelta().y() / 120.0;
    zoomAt(event->position(), 1 + wheelSensitivity * steps);
    event->accept();
}

void AvatarCropView::zoomAt(QPointF at, qreal factor)
{
    if (image_.isNull() || factor <= 0)
        return;
    const qreal next = std::clamp(scale_ * factor, fitScale_ * 0.5, fitScale_ * 10);
    // Keeps the picture point under the pointer in place: at 100 with offset 0, going from scale 1
    // to 2 gives offset -100, and picture point 100 is still shown at 100. The ratio uses the
    // clamped scale, so at a zoom limit the picture does not creep.
    offset_ = at - (at - offset_) * (next / scale_);
    scale_ = next;
    keepCropOnImage();
    update();
}

void AvatarCropView::keepCropOnImage()
{
    // Along each axis: a picture at least as long as the crop area covers it, a shorter
    // one (zoomed far out) stays within it. Either way the crop keeps its square on the
    // picture and the avatar is not stretched.
    const QSizeF shown = QSizeF(image_.size()) * scale_;
    const auto clampAxis = [](qreal offset, qreal length, qreal cropStart, qreal cropLength) {
        // The offset at which the far edges of picture and crop meet. For a crop from 50 of length
        // 100, a picture 300 long gives -150 and may lie from -150 to 50; one 60 long gives 90 and
        // may lie from 50 to 90.
        const qreal farEdges = cropStart + cropLength - length;
        return std::clamp(offset, std::min(farEdges, cropStart), std::max(farEdges, cropStart));
    };
    offset_ = QPointF(clampAxis(offset_.x(), shown.width(), crop_.left(), crop_.width()),
                      clampAxis(offset_.y(), shown.height(), crop_.top(), crop_.height()));
}

QCoro::Task<std::optional<QString>> showAvatarCropDialog(QWidget* context, QImage image, FeedbackService* feedback)
{
    co_return co_await showModal<QString>(new AvatarCropDialog(std::move(image), feedback, context));
}

AvatarCropDialog::AvatarCropDialog(QImage image, FeedbackService* feedback, QWidget* host)
    : AppDialog(host), feedback_(feedback)
{
    setObjectName(QStringLiteral("avatarCropDialog"));
    setCardMaxWidth(320);
    setDismissible(false);
    QVBoxLayout* card = cardLayout();
    title_ = addTitleRow(this, DialogIcon::crop, QStringLiteral("裁剪头像"));

    view_ = new AvatarCropView(std::move(image), this->card());
    card->addWidget(view_, 0, Qt::AlignHCenter);
    connect(view_, &AvatarCropView::croppingChanged, this, [this](bool cropping) {
        cropping_ = cropping;
        refresh();
    });
    // upload() takes the picture by value, so its coroutine keeps a copy after this signal's
    // reference has gone.
    connect(view_, &AvatarCropView::cropped, this, [this](const QImage& result) {
        fireAndForget(upload(result), QStringLiteral("AvatarCropDialog.upload "));
    });

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    QPushButton* cancel = makeLinkButton(QStringLiteral("取消"), this->card());
    cancel->setObjectName(QStringLiteral("cropCancel"));
    connect(cancel, &QPushButton::clicked, this, &AppDialog::reject);
    cancel_ = cancel;
    confirm_ = new BusyButton(QStringLiteral("确定"), this->card());
    confirm_->setObjectName(QStringLiteral("cropConfirm"));
    confirm_->setMinimumSize(96, 40);
    connect(confirm_, &QPushButton::clicked, this, &AvatarCropDialog::confirm);
    setPrimaryButton(confirm_);
    actions->addWidget(cancel);
    actions->addWidget(confirm_);
    card->addLayout(actions);

    error_ = new ErrorLine(this->card());
    card->addWidget(error_);
    refresh();
}

void AvatarCropDialog::confirm()
{
    // A second confirmation during a crop or an upload would start another upload.
    if (busy())
        return;
    view_->crop();
}

QCoro::Task<void> AvatarCropDialog::upload(QImage cropped)
{
    // Taken before the first wait, because the dialog may be destroyed during the upload; no
    // member may be touched after it until this has been tested.
    const auto alive = liveness();
    // A failed crop falls back on the centred square of the whole picture.
    const QImage avatar = cropped.isNull() ? centerSquareAvatar(view_->image()) : cropped;
    // Leaves before uploading_ is set, so there is no state to undo.
    if (avatar.isNull())
        co_return;
    const QByteArray bytes = encodePng(avatar);
    uploading_ = true;
    error_->setError(std::nullopt);
    refresh();
    std::optional<QString> address;
    QString failure;
    // The handlers only store the text in a local variable, as the dialog may already be gone when
    // they run.
    try {
        address = co_await feedback_->uploadImage(bytes, QStringLiteral("avatar.png"), requestAbort());
    } catch (const AppException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!alive)
        co_return;
    uploading_ = false;
    if (address) {
        finishWith(pathFromUploadUrl(*address));
        co_return;
    }
    // The dialog stays open with the crop unchanged, and the confirm button can start a new
    // attempt, which clears this message.
    error_->setError(QStringLiteral("头像上传失败：") + failure);
    refresh();
}

void AvatarCropDialog::refresh()
{
    // 取消 and × stay: leaving aborts the upload.
    confirm_->setBusy(busy());
}

KAVARIN_DIALOG(AvatarCropDialog, {{"POST", "/api/kavarin/feedback/image"}})

}  // namespace kavarin
