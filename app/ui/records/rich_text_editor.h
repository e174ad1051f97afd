#pragma once
// The feedback's rich-text editor and its toolbar: bold, italic, underline | heading |
// numbered and bulleted list. Every paste (keys, context menu) is handed to the owner,
// which decides between an image and text; images are embedded by their web address with
// the picture already in hand, so nothing is fetched again.

#include <QByteArray>
#include <QTextEdit>
#include <QWidget>

class QAction;
class QComboBox;
class QImage;

namespace kavarin {

class RichTextEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit RichTextEditor(QWidget* parent = nullptr);

    // Replaces the selection (either direction) by the text; the caret goes after it.
    void insertTextAtSelection(const QString& text);
    // Replaces the selection by an image shown from `image` and kept as `url`; the caret
    // goes right after it and the editor takes the focus.
    void insertImageAtSelection(const QString& url, const QImage& image);

signals:
    // Ctrl+V, Cmd+V or the context menu's paste.
    void pasteRequested();

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

class RichTextToolbar : public QWidget {
    Q_OBJECT
public:
    explicit RichTextToolbar(RichTextEditor* editor, QWidget* parent = nullptr);

private:
    void toggleList(bool numbered);
    void setHeading(int level);
    void refresh();

    RichTextEditor* editor_;
    QAction* bold_ = nullptr;
    QAction* italic_ = nullptr;
    QAction* underline_ = nullptr;
    QAction* numbered_ = nullptr;
    QAction* bulleted_ = nullptr;
    QComboBox* heading_ = nullptr;
};

}  // namespace kavarin
