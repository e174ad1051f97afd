#pragma once
// The support contact line of the feedback and about dialogs: the WeChat contact id with a
// copy link, the service hours, and the contact's QR image when the backend gives one.
// It shows the contact fetched in this run, or the built-in one until the fetch answers.

#include "backend/support_contact.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kavarin {

class SupportContactLine : public QWidget {
    Q_OBJECT
public:
    // qrSize: the width and height of the QR image.
    explicit SupportContactLine(int qrSize, QWidget* parent = nullptr);

    const SupportInfo& info() const { return info_; }

private:
    QCoro::Task<void> load();
    QCoro::Task<void> loadQr(QString url);
    void display(const SupportInfo& info);
    void copy();

    int qrSize_;
    SupportInfo info_;
    QLabel* qr_ = nullptr;
    QLabel* scanNote_ = nullptr;
    QLabel* wechat_ = nullptr;
    QLabel* hours_ = nullptr;
    QPushButton* copy_ = nullptr;
    QString qrShown_;
};

}  // namespace kavarin
