#pragma once
// The game screen's two kinds of buttons. A button that may not act now is disabled (the
// view that owns it refreshes that on every controller change) and is drawn grey; it never
// tests its own condition when clicked.
//
// ActionButton: a full-width button with an icon (or a leading widget in its place) and a
// one-line label cut with an ellipsis. Filled: green with white icon and text; disabled it
// keeps the white text on light grey. Outlined: white with green icon, text and a light
// green border; disabled all grey. Compact is lower and uses a smaller font.
//
// RailButton: an icon over a small label, for the narrow side rails. Enabled the icon is
// green (red for a dangerous action) and the label dark; disabled both are grey.

#include "ui/widgets/glyph_icon.h"

#include <QAbstractButton>
#include <QPointer>

#include <optional>

namespace kavarin {

class ActionButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool filled READ filled WRITE setFilled)
public:
    struct Options {
        bool compact = false;
        std::optional<Glyph> icon;
        QWidget* leading = nullptr;  // taken by the button; drawn in the icon's place
    };

    ActionButton(bool filled, const QString& label, Options options, QWidget* parent = nullptr);
    ActionButton(bool filled, const QString& label, QWidget* parent = nullptr);

    bool filled() const { return filled_; }
    // A study brush is filled while it is the brush in use.
    void setFilled(bool filled);
    bool compact() const { return compact_; }
    const std::optional<Glyph>& glyph() const { return glyph_; }
    // The label as drawn (cut with "…" when it does not fit).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect contentRect() const;
    int leadingWidth() const;
    QRect labelRect() const;

    bool filled_;
    bool compact_;
    std::optional<Glyph> glyph_;
    QPointer<QWidget> leading_;
};

class RailButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool danger READ danger CONSTANT)
public:
    RailButton(Glyph icon, const QString& label, bool danger = false, QWidget* parent = nullptr);

    bool danger() const { return danger_; }
    Glyph glyph() const { return glyph_; }
    // The icon's colour now: green, red or grey.
    QColor iconColor() const;
    // Where the label is drawn, and the label as drawn there (cut with "…" when it does
    // not fit).
    QRect labelRect() const;
    QString shownText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    bool danger_;
};

}  // namespace kavarin
