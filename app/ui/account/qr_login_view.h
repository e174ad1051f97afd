#pragma once
// The QR code of a sign-in or a link: the code drawn from libqrencode, and the view of a
// QR sign-in (the code in a white box, its caption, and over it, once the backend says the
// session has expired, the faded code with "二维码已过期" and a refresh button).

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace kavarin {

// The code of `text` (UTF-8, error correction M, a quiet zone of four modules) as a black
// on white image of side × side pixels; a null image when the text cannot be encoded.
QImage qrCodeImage(const QString& text, int side);

// A label that shows the QR code of a text at a given logical side, sharp at any scale.
class QrCodeLabel : public QWidget {
public:
    QrCodeLabel(QString text, int side, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    void setText(QString text);
    void setOpacity(qreal opacity);
    QSize sizeHint() const override { return QSize(side_, side_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int side_;
    qreal opacity_ = 1.0;
};

// The QR sign-in's view: qrData drawn as a 180-pixel code, caption under it; expired
// fades the code and shows the refresh button, which runs onRefresh.
class QrPollView : public QWidget {
    Q_OBJECT
public:
    QrPollView(QString qrData, QString caption, bool expired, std::function<void()> onRefresh,
               QWidget* parent = nullptr);

    void setExpired(bool expired);
    bool isExpired() const { return expired_; }
    const QString& qrData() const { return code_->text(); }

private:
    QrCodeLabel* code_ = nullptr;
    QWidget* expiredOverlay_ = nullptr;
    bool expired_ = false;
};

}  // namespace kavarin
