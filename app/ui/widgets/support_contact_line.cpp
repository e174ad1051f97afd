/*
 * Builds the contact line once and then fills it through display(), first with the built-in
 * contact and again with the one load() gets from the service. When a contact brings a QR address
 * that was not the last one requested, display() also starts loadQr(), which fetches, checks and
 * draws the picture. Both coroutines may outlive the widget, so each keeps a QPointer and tests it
 * after its wait, before it touches a member. info_ holds the contact on display, and copy() takes
 * the id from there.
 */
#include "ui/widgets/support_contact_line.h"

#include "backend/backend_client.h"
#include "common/fire_and_forget.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/dialog_widgets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

namespace kavarin {

namespace {

// A QR picture is small; anything larger is not one.
constexpr qint64 kMaxQrBytes = 2 << 20;

// A speech bubble: the support icon.
QPixmap supportIcon(int size, qreal dpr)
{
    // The pixmap is made in device pixels and painted in logical ones: size 16 at a ratio of 1.5
    // gives 24 × 24 pixels, while the drawing below still counts to 16.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dialogColors::accent);
    const qreal s = size;
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(s * 0.06, s * 0.1, s * 0.88, s * 0.64), s * 0.22, s * 0.22);
    QPolygonF tail;
    tail << QPointF(s * 0.26, s * 0.7) << QPointF(s * 0.22, s * 0.94) << QPointF(s * 0.48, s * 0.72);
    bubble.addPolygon(tail);
    // The tail starts at 0.7 and the bubble ends at 0.74, so they overlap. simplified() joins them
    // into one outline; without it the path's odd-even fill would leave the overlap empty.
    p.drawPath(bubble.simplified());
    p.setBrush(Qt::white);
    for (qreal x : {0.3, 0.5, 0.7})
        p.drawEllipse(QPointF(s * x, s * 0.42), s * 0.07, s * 0.07);
    return pixmap;
}

// The picture fitted inside a square of `size` with rounded corners.
QPixmap roundedQr(const QImage& image, int size, qreal dpr)
{
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    const QImage fitted = image.scaled(QSize(size, size) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Back to logical units for centring: a 200 × 100 picture with size 96 and ratio 2 is scaled
    // to 192 × 96 pixels, shown as 96 × 48, and placed at (0, 24).
    const QSizeF shown = QSizeF(fitted.size()) / dpr;
    const QRectF target((size - shown.width()) / 2, (size - shown.height()) / 2, shown.width(), shown.height());
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(target, 8, 8);
    // The clip follows the fitted picture, not the square, so a picture that is not square has its
    // own corners rounded.
    p.setClipPath(clip);
    p.drawImage(target, fitted);
    return pixmap;
}

}  // namespace

SupportContactLine::SupportContactLine(int qrSize, QWidget* parent)
    : QWidget(parent), qrSize_(qrSize), info_(SupportInfo::builtIn())
{
    setObjectName(QStringLiteral("supportContactLine"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);

    qr_ = new QLabel(this);
    qr_->setObjectName(QStringLiteral("supportQr"));
    qr_->setFixedSize(qrSize, qrSize);
    qr_->setAlignment(Qt::AlignCenter);
    outer->addWidget(qr_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    outer->addLayout(column, 1);

    scanNote_ = new QLabel(QStringLiteral("手机微信「扫一扫」添加，一步到位"), this);
    scanNote_->setObjectName(QStringLiteral("supportScanNote"));
    scanNote_->setWordWrap(true);
    scanNote_->setStyleSheet(QStringLiteral("color: #3A403B; font-size: 12px;"));
    column->addWidget(scanNote_);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(supportIcon(16, devicePixelRatioF()));
    row->addWidget(icon);
    auto* label = new QLabel(QStringLiteral("客服微信"), this);
    label->setStyleSheet(QStringLiteral("color: #3A403B; font-size: 12px;"));
    row->addWidget(label);
    wechat_ = new QLabel(this);
    wechat_->setObjectName(QStringLiteral("supportWechat"));
    // The id comes from the contact data, so it is shown literally: a "<" in it must not be read
    // as rich text.
    wechat_->setTextFormat(Qt::PlainText);
    wechat_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    wechat_->setStyleSheet(QStringLiteral("color: #1F2420; font-size: 12px; font-weight: bold;"));
    row->addWidget(wechat_);
    copy_ = makeLinkButton(QStringLiteral("复制"), this);
    copy_->setObjectName(QStringLiteral("supportCopy"));
    // Appended to the sheet the button already has; setting only the new rule would lose the link
    // look.
    copy_->setStyleSheet(copy_->styleSheet() + QStringLiteral("QPushButton { font-size: 12px; padding: 0 2px; }"));
    connect(copy_, &QPushButton::clicked, this, &SupportContactLine::copy);
    row->addWidget(copy_);
    row->addStretch(1);
    column->addLayout(row);

    // The hours wrap under the contact when the line is narrow.
    hours_ = new QLabel(this);
    hours_->setObjectName(QStringLiteral("supportHours"));
    hours_->setTextFormat(Qt::PlainText);
    hours_->setWordWrap(true);
    hours_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(dialogColors::muted.name()));
    column->addWidget(hours_);
    column->addStretch(1);

    // All labels must exist by now, because display() writes to them. The argument is info_
    // itself, so the assignment there changes nothing this time.
    display(info_);
    // Answers at once (before the constructor returns) when this run has the contact already.
    fireAndForget(load(), QStringLiteral("SupportContactLine.load "));
}

QCoro::Task<void> SupportContactLine::load()
{
    const QPointer<SupportContactLine> self(this);
    const SupportInfo info = co_await SupportContactService::instance().fetch();
    if (!self)
        co_return;
    display(info);
}

void SupportContactLine::display(const SupportInfo& info)
{
    info_ = info;
    wechat_->setText(info.wechat);
    hours_->setText(info.hours);
    hours_->setVisible(!info.hours.isEmpty());
    const bool withQr = !info.qrUrl.isEmpty();
    // The picture and the note that asks to scan it come and go together.
    qr_->setVisible(withQr);
    scanNote_->setVisible(withQr);
    if (withQr && info.qrUrl != qrShown_) {
        // Recorded before the load starts, so showing the same address again does not request it
        // twice, even if the first load failed. The old picture is cleared at once, so it does not
        // stand beside a new contact.
        qrShown_ = info.qrUrl;
        qr_->clear();
        fireAndForget(loadQr(info.qrUrl), QStringLiteral("SupportContactLine.loadQr "));
    }
}

// The address is taken by value: the coroutine needs its own copy after display() has returned.
QCoro::Task<void> SupportContactLine::loadQr(QString url)
{
    const QUrl address(url);
    if (!address.isValid() || (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")))
        co_return;  // the spot stays empty
    // The picture may live on another host.
    BackendRequest get = BackendRequest::webGet(address);
    BackendTimeouts limits = BackendTimeouts::supportContact();
    // Only the body limit differs from the contact request's limits: 2 << 20 is 2,097,152 bytes.
    limits.maxBody = kMaxQrBytes;
    const QPointer<SupportContactLine> self(this);
    BackendReply reply;
    try {
        reply = co_await BackendClient::send(std::move(get), limits);
    } catch (const std::exception&) {
        co_return;  // a picture that does not load leaves an empty spot
    }
    // While this picture was on its way, display() may have moved on to another address. If A is
    // loading and B is shown, qrShown_ is B and A's late reply is dropped.
    if (!self || qrShown_ != url || reply.status != 200)
        co_return;
    QImage image;
    if (!image.loadFromData(reply.body))
        co_return;
    qr_->setPixmap(roundedQr(image, qrSize_, devicePixelRatioF()));
}

void SupportContactLine::copy()
{
    QGuiApplication::clipboard()->setText(info_.wechat);
    showAppToast(QStringLiteral("已复制微信号，到微信「添加朋友」粘贴即可"), AppToastKind::success);
}

}  // namespace kavarin
