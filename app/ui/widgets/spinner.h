#pragma once
// The program's one busy mark: a ring three quarters round that turns while it is shown.

#include <QColor>
#include <QWidget>

#include "ui/widgets/ui_kit.h"

class QVariantAnimation;

namespace kavarin {

class Spinner : public QWidget {
    Q_OBJECT
public:
    // size: the side of the square it takes, in logical pixels.
    explicit Spinner(int size = 22, QColor color = QColor::fromRgba(kPrimaryGreen), QWidget* parent = nullptr);
    Spinner(int size, QWidget* parent) : Spinner(size, QColor::fromRgba(kPrimaryGreen), parent) {}
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    QColor color_;
    QVariantAnimation* spin_ = nullptr;
};

}  // namespace kavarin
