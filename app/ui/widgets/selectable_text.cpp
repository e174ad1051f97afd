#include "ui/widgets/selectable_text.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <cmath>
#include <memory>

namespace kavarin {

SelectableText::SelectableText(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAcceptRichText(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The cursor of a text, not of a field.
    viewport()->setCursor(Qt::IBeamCursor);
}

namespace {

// Invisible marks that steer the line breaks: a path breaks before its first "/" (after the
// "、" or "：" in front of it) and not after each of its slashes ("/usr/local/bin" would
// otherwise end a line with "/" and start the next with "usr/local/bin").
constexpr QChar kBreakHere(0x200B);  // zero-width space
constexpr QChar kKeepTogether(0x2060);  // word joiner

bool inPath(QChar c)
{
    return c.isLetterOrNumber() || QStringView(u"/._-~:").contains(c);
}

QString withPathBreaks(const QString& text)
{
    QString shown;
    shown.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'/' && i > 0 && !inPath(text.at(i - 1)) && !text.at(i - 1).isSpace())
            shown += kBreakHere;
        shown += c;
        if (c == u'/' && i + 1 < text.size() && inPath(text.at(i + 1)))
            shown += kKeepTogether;
    }
    return shown;
}

}  // namespace

void SelectableText::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    setPlainText(withPathBreaks(text));
    updateGeometry();
}

QMimeData* SelectableText::createMimeDataFromSelection() const
{
    // What is copied is the text itself, a path to paste into a file manager or a shell.
    QString copied = textCursor().selection().toPlainText();
    copied.remove(kBreakHere);
    copied.remove(kKeepTogether);
    auto* data = new QMimeData;
    data->setText(copied);
    return data;
}

int SelectableText::heightForWidth(int width) const
{
    const std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setDefaultFont(font());
    doc->setTextWidth(std::max(1, width - frameWidth() * 2));
    return int(std::ceil(doc->size().height())) + frameWidth() * 2;
}

QSize SelectableText::sizeHint() const
{
    const int w = width() > 0 ? width() : 200;
    return {w, heightForWidth(w)};
}

QSize SelectableText::minimumSizeHint() const
{
    // A path breaks anywhere: no word holds the text wide.
    return {20, fontMetrics().height()};
}

void SelectableText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // The lines follow the width; so does the height the layout must give.
    if (event->size().width() != laidOutWidth_) {
        laidOutWidth_ = event->size().width();
        updateGeometry();
    }
    verticalScrollBar()->setValue(0);
}

void SelectableText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
}

}  // namespace kavarin
