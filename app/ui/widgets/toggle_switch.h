#pragma once
// An on/off switch in the accent colour: a rounded track with a white knob, on at the right.
// It is a checkable button, so Space toggles it and `clicked(bool)` tells a user's change.

#include <QAbstractButton>

namespace kavarin {

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kavarin
