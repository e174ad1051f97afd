#pragma once
// Cropping a picked picture to the avatar: a view in which the picture moves and zooms
// under a circular crop area with corner handles, and the dialog that crops, turns the
// crop into a 256 by 256 PNG and uploads it.

#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QImage>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace kavarin {

class BusyButton;
class DialogTitleRow;
class ErrorLine;
class FeedbackService;

class AvatarCropView : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 240;
    static constexpr qreal wheelSensitivity = 0.05;

    explicit AvatarCropView(QImage image, QWidget* parent = nullptr);

    const QImage& image() const { return image_; }
    // The crop square in view coordinates, and where the picture stands in the view.
    QRectF cropRect() const { return crop_; }
    QRectF imageRect() const;
    // The crop square in the picture's pixels, held inside the picture.
    QRect cropArea() const;

    // Reports cropping, then (on a later turn) the crop at 256 by 256 or a null image when
    // there is nothing to crop, then ready.
    void crop();

signals:
    void croppingChanged(bool cropping);
    void cropped(const QImage& result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void zoomAt(QPointF at, qreal factor);
    void keepCropOnImage();

    QImage image_;
    qreal fitScale_ = 1;
    qreal scale_ = 1;
    QPointF offset_;  // the picture's top left in the view
    QRectF crop_;
    enum class Drag { none, image, handle } drag_ = Drag::none;
    QPointF anchor_;  // the corner opposite the dragged handle
    QPointF last_;
};

// The avatar value of the uploaded crop (an upload path, or the address as given);
// none when the dialog was closed.
QCoro::Task<std::optional<QString>> showAvatarCropDialog(QWidget* context, QImage image, FeedbackService* feedback);

class AvatarCropDialog : public AppDialog {
    Q_OBJECT
public:
    AvatarCropDialog(QImage image, FeedbackService* feedback, QWidget* host = nullptr);
    AvatarCropView* view() const { return view_; }

private:
    bool busy() const { return cropping_ || uploading_; }
    void confirm();
    QCoro::Task<void> upload(QImage cropped);
    void refresh();

    FeedbackService* feedback_;
    AvatarCropView* view_ = nullptr;
    DialogTitleRow* title_ = nullptr;
    QWidget* cancel_ = nullptr;
    BusyButton* confirm_ = nullptr;
    ErrorLine* error_ = nullptr;
    bool cropping_ = false;
    bool uploading_ = false;
};

}  // namespace kavarin
