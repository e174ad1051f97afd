/*
 * Turns a text into a QR picture and shows it in a view that can be marked expired. The code
 * widget keeps the text rather than an image and encodes it again on each paint, so a new text or
 * screen scale needs no more than a repaint. Expiry affects the display alone: the refresh button
 * runs the owner's callback and leaves the expired state as it is, so ending it is up to the
 * owner.
 */
#include "ui/account/qr_login_view.h"

#include "ui/widgets/dialog_widgets.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <qrencode.h>

#include <memory>

namespace kavarin {

QImage qrCodeImage(const QString& text, int side)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || side <= 0)
        return {};
    // Version 0 lets libqrencode pick the smallest symbol that holds the bytes. The result is null
    // when they cannot be encoded, for instance when there are too many, and must be released with
    // QRcode_free.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return {};
    constexpr int quiet = 4;
    const int modules = code->width + 2 * quiet;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // A symbol of 21 modules at side 180 gives 29 modules and a unit of about 6.21. Column 0 then
    // spans pixels 25 to 31 and column 3 spans 43 to 50: widths vary by a pixel, but each right
    // edge is the next left edge.
    const qreal unit = qreal(side) / modules;
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit alone says whether a module is dark; the other bits describe its role
            // in the symbol.
            if (code->data[y * code->width + x] & 1) {
                // Whole-pixel edges, so that neighbouring modules leave no hairline between them.
                const int left = qRound((x + quiet) * unit), top = qRound((y + quiet) * unit);
                const int right = qRound((x + quiet + 1) * unit), bottom = qRound((y + quiet + 1) * unit);
                painter.drawRect(left, top, right - left, bottom - top);
            }
        }
    }
    return image;
}

QrCodeLabel::QrCodeLabel(QString text, int side, QWidget* parent) : QWidget(parent), text_(std::move(text)), side_(side)
{
    setFixedSize(side, side);
}

void QrCodeLabel::setText(QString text)
{
    text_ = std::move(text);
    update();
}

void QrCodeLabel::setOpacity(qreal opacity)
{
    opacity_ = opacity;
    update();
}

void QrCodeLabel::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    // Encoded in device pixels but drawn into the logical square: side 180 at a ratio of 1.5 makes
    // a 270-pixel image.
    const QImage image = qrCodeImage(text_, qRound(side_ * ratio));
    QPainter painter(this);
    // Painted before the opacity is set, so that a faded code blends towards white.
    painter.fillRect(rect(), Qt::white);
    painter.setOpacity(opacity_);
    if (!image.isNull())
        painter.drawImage(QRect(0, 0, side_, side_), image);
}

namespace {

// A circular arrow, the refresh icon of the expired overlay.
QPixmap refreshIcon(int size, qreal ratio)
{
    QPixmap pixmap(qRound(size * ratio), qRound(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, size / 8.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QRectF ring(size * 0.2, size * 0.2, size * 0.6, size * 0.6);
    // Angles are in sixteenths of a degree, anticlockwise from three o'clock: from 60°, sweeping
    // 280°. The tip below sits on the arc's start, as cos 60° is 0.5 and (1 - sin 60°) / 2 is
    // about 0.067.
    p.drawArc(ring, 60 * 16, 280 * 16);
    const QPointF tip(ring.center().x() + ring.width() / 2 * 0.5, ring.top() + ring.height() * 0.067);
    p.drawLine(tip, tip + QPointF(-size * 0.2, -size * 0.05));
    p.drawLine(tip, tip + QPointF(-size * 0.05, size * 0.18));
    return pixmap;
}

}  // namespace

QrPollView::QrPollView(QString qrData, QString caption, bool expired, std::function<void()> onRefresh, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("qrPollView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(12);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("qrCodeBox"));
    box->setStyleSheet(QStringLiteral("#qrCodeBox { background: white; border: 1px solid #E2E1DC; border-radius: 10px; }"));
    auto* stack = new QStackedLayout(box);
    // StackAll keeps both pages showing, so the faded code stays visible beneath the overlay,
    // which is made current to lie on top.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(10, 10, 10, 10);

    code_ = new QrCodeLabel(std::move(qrData), 180, box);
    code_->setObjectName(QStringLiteral("qrCode"));

    expiredOverlay_ = new QWidget(box);
    expiredOverlay_->setObjectName(QStringLiteral("qrExpiredOverlay"));
    auto* overlay = new QVBoxLayout(expiredOverlay_);
    overlay->setAlignment(Qt::AlignCenter);
    overlay->setSpacing(10);
    auto* expiredText = new QLabel(QStringLiteral("二维码已过期"), expiredOverlay_);
    expiredText->setObjectName(QStringLiteral("qrExpiredText"));
    expiredText->setStyleSheet(QStringLiteral("color: #2B2F2B; font-size: 14px; font-weight: 600; background: transparent;"));
    expiredText->setAlignment(Qt::AlignCenter);
    overlay->addWidget(expiredText);
    auto* refresh = new BusyButton(QStringLiteral("刷新"), expiredOverlay_);
    refresh->setObjectName(QStringLiteral("qrRefresh"));
    refresh->setIcon(QIcon(refreshIcon(16, devicePixelRatioF())));
    refresh->setFixedWidth(96);
    connect(refresh, &QPushButton::clicked, this, [onRefresh = std::move(onRefresh)] {
        if (onRefresh)
            onRefresh();
    });
    overlay->addWidget(refresh, 0, Qt::AlignHCenter);

    stack->addWidget(code_);
    stack->addWidget(expiredOverlay_);
    stack->setCurrentWidget(expiredOverlay_);
    layout->addWidget(box, 0, Qt::AlignHCenter);

    auto* captionLine = new QLabel(std::move(caption), this);
    captionLine->setObjectName(QStringLiteral("qrCaption"));
    captionLine->setAlignment(Qt::AlignCenter);
    captionLine->setWordWrap(true);
    captionLine->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(dialogColors::muted.name()));
    layout->addWidget(captionLine);

    // Needs both the code and the overlay, so it follows their creation.
    setExpired(expired);
}

void QrPollView::setExpired(bool expired)
{
    expired_ = expired;
    code_->setOpacity(expired ? 0.15 : 1.0);
    expiredOverlay_->setVisible(expired);
}

}  // namespace kavarin
