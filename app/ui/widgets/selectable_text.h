#pragma once
// A text the user can select and copy, wrapped to its width (at word boundaries, and
// anywhere inside a word too long for a line, such as a folder path) and exactly as tall as
// its lines: an engine error naming the files the user must put in place. A path breaks
// before it, not after each of its slashes. Plain text; it takes no Tab focus and scrolls
// nothing.

#include <QTextEdit>

namespace kavarin {

class SelectableText : public QTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    int laidOutWidth_ = -1;
};

}  // namespace kavarin
