#pragma once
// One line of text cut with "…" to the label's width; the full text stays in fullText()
// and in the tooltip. A text with a short form shows that form instead when it does not fit
// whole, so that the part a user reads is not the part cut.

#include <QLabel>

namespace kavarin {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void setFullText(const QString& text, const QString& shortForm = QString());
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    QString full_;
    QString short_;
};

}  // namespace kavarin
