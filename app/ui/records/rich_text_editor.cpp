/*
 * Pairs a text editor that passes clipboard pastes to its owner with a toolbar that formats its
 * text. Both insert methods go through forwardSelection(), replace the selected range and leave
 * the caret behind the new content. Toolbar actions change the document or the current character
 * format, and the editor's signals lead back to refresh(), which sets the buttons and the heading
 * box from the state at the caret. The toolbar holds a plain pointer to the editor, so the editor
 * must exist whenever the toolbar acts.
 */
#include "ui/records/rich_text_editor.h"

#include "ui/widgets/ui_kit.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextList>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

namespace kavarin {

namespace {

// The widest an embedded picture is drawn in the editor.
constexpr int kImageWidth = 420;

// The cursor selecting what the user selected, start to end whichever way it was made.
QTextCursor forwardSelection(const QTextEdit& editor)
{
    // textCursor() returns a copy, so nothing visible moves until a caller passes it to
    // setTextCursor(). A selection dragged backwards from 9 to 4 has its anchor at 9; here it
    // becomes anchor 4, position 9.
    QTextCursor cursor = editor.textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor;
}

}  // namespace

RichTextEditor::RichTextEditor(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    // Tab moves the focus to the next widget instead of typing a tab character.
    setTabChangesFocus(true);
}

void RichTextEditor::insertTextAtSelection(const QString& text)
{
    QTextCursor cursor = forwardSelection(*this);
    cursor.insertText(text);
    setTextCursor(cursor);
}

void RichTextEditor::insertImageAtSelection(const QString& url, const QImage& image)
{
    // Registered before the image is inserted, so that the document finds the picture when it lays
    // out the text. The name in the format is the lookup key and has to be the same address.
    document()->addResource(QTextDocument::ImageResource, QUrl(url), image);
    QTextImageFormat format;
    format.setName(url);
    // Wider pictures shrink in proportion: 1680 × 840 is drawn as 420 × 210. Only the drawn size
    // changes, while the resource keeps its resolution. Narrower or null images get no explicit
    // size.
    if (!image.isNull() && image.width() > kImageWidth) {
        format.setWidth(kImageWidth);
        format.setHeight(static_cast<double>(image.height()) * kImageWidth / image.width());
    }
    QTextCursor cursor = forwardSelection(*this);
    cursor.insertImage(format);
    setTextCursor(cursor);
    setFocus();
}

bool RichTextEditor::canInsertFromMimeData(const QMimeData* source) const
{
    // Images count as well, because this answer also decides whether the context menu enables its
    // paste entry.
    return source && (source->hasText() || source->hasImage());
}

void RichTextEditor::insertFromMimeData(const QMimeData* source)
{
    // A paste from the clipboard goes to the owner; what is dragged within the editor or
    // dropped on it comes in as plain text.
    if (source == QGuiApplication::clipboard()->mimeData()) {
        emit pasteRequested();
        return;
    }
    if (source && source->hasText())
        insertTextAtSelection(source->text());
}

RichTextToolbar::RichTextToolbar(RichTextEditor* editor, QWidget* parent) : QWidget(parent), editor_(editor)
{
    setObjectName(QStringLiteral("richTextToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    bar->setIconSize(QSize(16, 16));
    bar->setStyleSheet(QStringLiteral("QToolBar { border: none; background: transparent; spacing: 2px; }"
                                      "QToolButton { border: none; border-radius: 6px; padding: 3px 7px; font-size: 14px; color: #2F3430; }"
                                      "QToolButton:checked { background: #DDEBE3; color: #1B6E4F; }"
                                      "QToolButton:hover { background: #ECEBE6; }"));
    row->addWidget(bar);

    const auto addToggle = [&](const QString& text, const QString& tip, const char* name, QFont font) {
        QAction* action = bar->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(tip);
        action->setCheckable(true);
        action->setFont(font);
        // A tool bar keeps its buttons out of Tab; these are the editor's only way to
        // format from the keyboard but the shortcuts. A click still leaves the caret where
        // it was.
        if (QWidget* button = bar->widgetForAction(action)) {
            button->setObjectName(QString::fromLatin1(name));
            button->setFocusPolicy(Qt::TabFocus);
        }
        return action;
    };
    QFont boldFont;
    boldFont.setBold(true);
    QFont italicFont;
    italicFont.setItalic(true);
    QFont underlineFont;
    underlineFont.setUnderline(true);
    bold_ = addToggle(QStringLiteral("B"), QStringLiteral("加粗"), "formatBold", boldFont);
    italic_ = addToggle(QStringLiteral("I"), QStringLiteral("斜体"), "formatItalic", italicFont);
    underline_ = addToggle(QStringLiteral("U"), QStringLiteral("下划线"), "formatUnderline", underlineFont);
    bold_->setShortcut(QKeySequence::Bold);
    italic_->setShortcut(QKeySequence::Italic);
    underline_->setShortcut(QKeySequence::Underline);
    // Such a shortcut works only while a widget holding the action, or one of its children, has
    // the focus. The addActions() call further down makes the editor such a widget; without it the
    // keys would do nothing while typing.
    for (QAction* action : {bold_, italic_, underline_})
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // triggered() is not emitted by setChecked(), so refresh() can set the buttons without
    // formatting any text. The merged format holds a single property and leaves the others as they
    // are.
    connect(bold_, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
        editor_->mergeCurrentCharFormat(format);
    });
    connect(italic_, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontItalic(on);
        editor_->mergeCurrentCharFormat(format);
    });
    connect(underline_, &QAction::triggered, this, [this](bool on) {
        QTextCharFormat format;
        format.setFontUnderline(on);
        editor_->mergeCurrentCharFormat(format);
    });
    bar->addSeparator();

    heading_ = new QComboBox(bar);
    heading_->setObjectName(QStringLiteral("formatHeading"));
    heading_->setToolTip(QStringLiteral("标题"));
    heading_->addItems({QStringLiteral("正文"), QStringLiteral("标题 1"), QStringLiteral("标题 2"), QStringLiteral("标题 3")});
    heading_->setStyleSheet(QStringLiteral("QComboBox { border: none; background: transparent; padding: 2px 6px; font-size: 13px; }"));
    styleDropdownList(heading_);
    // activated() comes from a choice by the user and carries the item's index, which serves as
    // the heading level: 0 for body text, 1 to 3 for headings. The order of the items therefore
    // matters.
    connect(heading_, &QComboBox::activated, this, &RichTextToolbar::setHeading);
    bar->addWidget(heading_);
    bar->addSeparator();

    numbered_ = addToggle(QStringLiteral("1."), QStringLiteral("编号列表"), "formatNumbered", QFont());
    bulleted_ = addToggle(QStringLiteral("•"), QStringLiteral("项目符号列表"), "formatBulleted", QFont());
    // The checked state is ignored: toggleList() goes by the document, and its closing refresh()
    // puts the button right.
    connect(numbered_, &QAction::triggered, this, [this] { toggleList(true); });
    connect(bulleted_, &QAction::triggered, this, [this] { toggleList(false); });

    editor->addActions({bold_, italic_, underline_});
    connect(editor_, &QTextEdit::currentCharFormatChanged, this, &RichTextToolbar::refresh);
    // Needed besides the format signal, because the caret can move to a block with another heading
    // or list while the character format stays the same.
    connect(editor_, &QTextEdit::cursorPositionChanged, this, &RichTextToolbar::refresh);
    refresh();
}

void RichTextToolbar::toggleList(bool numbered)
{
    const QTextListFormat::Style style = numbered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
    QTextCursor cursor = editor_->textCursor();
    // Groups the changes up to endEditBlock() into one undo step.
    cursor.beginEditBlock();
    // The block at the cursor's position decides for the whole selection: a list of the same style
    // is left, one of another style is restyled, and without a list a new one is created.
    if (QTextList* list = cursor.currentList()) {
        if (list->format().style() == style) {
            // Out of the list: every selected block back to a plain paragraph.
            const int start = cursor.selectionStart();
            const int end = cursor.selectionEnd();
            // With blocks starting at 0, 6 and 12 and a selection from 2 to 8, the walk starts at
            // block 0, takes block 6 and stops at 12.
            for (QTextBlock block = editor_->document()->findBlock(start); block.isValid() && block.position() <= end;
                 block = block.next()) {
                if (QTextList* inside = block.textList())
                    inside->remove(block);
                QTextCursor each(block);
                // Read after remove(), so that writing it back does not return the block to the
                // list. remove() adds the list's indent to the block, hence the reset to 0.
                QTextBlockFormat format = each.blockFormat();
                format.setIndent(0);
                each.setBlockFormat(format);
            }
        } else {
            // This changes the list as a whole, including items outside the selection.
            QTextListFormat format = list->format();
            format.setStyle(style);
            list->setFormat(format);
        }
    } else {
        cursor.createList(style);
    }
    cursor.endEditBlock();
    refresh();
}

void RichTextToolbar::setHeading(int level)
{
    QTextCursor cursor = editor_->textCursor();
    cursor.beginEditBlock();
    QTextBlockFormat block;
    block.setHeadingLevel(level);
    cursor.mergeBlockFormat(block);
    // The heading's look in the editor: larger and bold, over the whole of each block.
    QTextCharFormat look;
    // Steps above the normal size: level 1 gives 3, level 2 gives 2 and level 3 gives 1. Level 0
    // takes both size and weight back to normal.
    look.setProperty(QTextFormat::FontSizeAdjustment, level == 0 ? 0 : 4 - level);
    look.setFontWeight(level == 0 ? QFont::Normal : QFont::Bold);
    // A copy is widened from the start of the first selected block to the end of the last, so that
    // a mere caret also restyles its whole paragraph.
    QTextCursor whole = cursor;
    const int end = cursor.selectionEnd();
    whole.setPosition(cursor.selectionStart());
    whole.movePosition(QTextCursor::StartOfBlock);
    whole.setPosition(end, QTextCursor::KeepAnchor);
    whole.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    whole.mergeCharFormat(look);
    // An empty block has no characters to restyle; its block format and the editor's current
    // format carry the look to what is typed next.
    cursor.mergeBlockCharFormat(look);
    cursor.endEditBlock();
    editor_->mergeCurrentCharFormat(look);
    refresh();
}

void RichTextToolbar::refresh()
{
    const QTextCharFormat format = editor_->currentCharFormat();
    const QTextCursor cursor = editor_->textCursor();
    const QSignalBlocker blockHeading(heading_);
    // setHeading() makes headings bold by itself, so the button shows as checked only for bold
    // text outside headings.
    bold_->setChecked(format.fontWeight() >= QFont::DemiBold && cursor.blockFormat().headingLevel() == 0);
    italic_->setChecked(format.fontItalic());
    underline_->setChecked(format.fontUnderline());
    // The box has items 0 to 3, so a deeper heading level in the document shows as 3.
    const int level = std::clamp(cursor.blockFormat().headingLevel(), 0, 3);
    heading_->setCurrentIndex(level);
    QTextList* list = cursor.currentList();
    numbered_->setChecked(list && list->format().style() == QTextListFormat::ListDecimal);
    bulleted_->setChecked(list && list->format().style() == QTextListFormat::ListDisc);
}

}  // namespace kavarin
