#pragma once
// The plain building blocks of the game screen's cards and panels: a white card with
// rounded corners and a faint shadow, a section heading (small green icon and bold title)
// and a status line (grey label followed by a value).

#include "ui/widgets/glyph_icon.h"

#include <QFrame>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace kavarin {

// Holds one content widget; the shadow is drawn inside the card's own margin.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* content = nullptr, QWidget* parent = nullptr);
    // Replaces the content (the card takes it; the old one is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

class SectionLabel : public QWidget {
    Q_OBJECT
public:
    SectionLabel(Glyph icon, const QString& title, QWidget* parent = nullptr);
    QString title() const;

private:
    QLabel* title_;
};

class StatusLine : public QWidget {
    Q_OBJECT
public:
    StatusLine(const QString& label, const QString& value = {}, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString label() const;
    QString value() const;

private:
    QLabel* label_;
    QLabel* value_;
};

}  // namespace kavarin
