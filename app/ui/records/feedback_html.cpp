/*
 * Turns a QTextDocument into self-contained HTML in one walk over its blocks. exportFeedbackHtml
 * chooses the element around a block, blockContent joins the block's fragments, and fragmentHtml
 * adds the inline marks or the pictures. Text passes through escapeHtml, and image addresses
 * through escapeAttribute, which builds on it. isFeedbackEmpty makes the same walk but stops at
 * the first picture or visible text. The functions keep no state between calls and only read the
 * document.
 */
#include "ui/records/feedback_html.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextList>

namespace kavarin {

namespace {

// Text and attribute values: quotes too, so that an address can never end its attribute.
QString escapeAttribute(const QString& text)
{
    // Quotes are replaced after the ampersands, so the "&" of "&quot;" is not escaped again: a"b&c
    // becomes a&quot;b&amp;c.
    QString escaped = escapeHtml(text);
    escaped.replace(u'"', QStringLiteral("&quot;"));
    return escaped;
}

// Any other style, such as decimal, letters or roman numerals, is exported as a numbered list.
bool isBulleted(QTextListFormat::Style style)
{
    return style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle || style == QTextListFormat::ListSquare;
}

QString fragmentHtml(const QTextFragment& fragment, bool inHeading)
{
    const QTextCharFormat format = fragment.charFormat();
    if (format.isImageFormat()) {
        // Qt joins neighbouring characters of equal format into one fragment, so the same picture
        // twice in a row arrives as one fragment with two characters and must give two img
        // elements.
        const QString name = format.toImageFormat().name();
        QString images;
        // One image per object character of the fragment.
        for (qsizetype i = 0; i < fragment.text().size(); ++i)
            images += QStringLiteral("<img src=\"%1\" style=\"max-width: 100%; object-fit: contain;\"/>").arg(escapeAttribute(name));
        return images;
    }
    // Escaping comes before any tag is added; done later, it would turn the tags themselves into
    // visible text.
    QString text = escapeHtml(fragment.text());
    text.replace(QChar::LineSeparator, QStringLiteral("<br/>"));
    // The marks wrap from the inside out: x with all three becomes
    // <strong><em><u>x</u></em></strong>.
    if (format.fontUnderline())
        text = QStringLiteral("<u>") + text + QStringLiteral("</u>");
    if (format.fontItalic())
        text = QStringLiteral("<em>") + text + QStringLiteral("</em>");
    // Inside a heading the h element already carries the weight, so no strong is added there.
    if (!inHeading && format.fontWeight() >= QFont::DemiBold)
        text = QStringLiteral("<strong>") + text + QStringLiteral("</strong>");
    return text;
}

QString blockContent(const QTextBlock& block, bool inHeading)
{
    QString html;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid())
            html += fragmentHtml(it.fragment(), inHeading);
    // A blank line of the document becomes a br, because an element without content would collapse
    // when shown.
    return html.isEmpty() ? QStringLiteral("<br/>") : html;
}

}  // namespace

QString escapeHtml(const QString& text)
{
    QString escaped = text;
    // The ampersand must go first: replaced last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    return escaped;
}

QString exportFeedbackHtml(const QTextDocument& document)
{
    QString html;
    QTextList* openList = nullptr;
    QString closeTag;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        // Items of one list share one QTextList, so a changed pointer means a list ended, began or
        // both. With no list open closeTag is empty and adding it does nothing.
        if (list != openList) {
            html += closeTag;
            closeTag.clear();
            openList = list;
            if (list) {
                const bool bulleted = isBulleted(list->format().style());
                html += bulleted ? QStringLiteral("<ul>") : QStringLiteral("<ol>");
                closeTag = bulleted ? QStringLiteral("</ul>") : QStringLiteral("</ol>");
            }
        }
        const QTextBlockFormat format = block.blockFormat();
        const int heading = format.headingLevel();
        // Membership in a list is tested first, so a list item that also has a heading level is
        // written as a plain item.
        if (list) {
            html += QStringLiteral("<li>") + blockContent(block, false) + QStringLiteral("</li>");
        } else if (heading >= 1 && heading <= 6) {
            html += QStringLiteral("<h%1>").arg(heading) + blockContent(block, true) + QStringLiteral("</h%1>").arg(heading);
        } else if (format.intProperty(QTextFormat::BlockQuoteLevel) > 0) {
            html += QStringLiteral("<blockquote style=\"border-left: 4px solid #ccc; padding-left: 16px;\">") + blockContent(block, false)
                    + QStringLiteral("</blockquote>");
        } else {
            html += QStringLiteral("<p>") + blockContent(block, false) + QStringLiteral("</p>");
        }
    }
    // Closes a list that runs to the last block, where no later block would do it.
    html += closeTag;
    return html;
}

bool isFeedbackEmpty(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            if (fragment.charFormat().isImageFormat())
                return false;
            QString text = fragment.text();
            // Placeholders of embedded objects that are not pictures do not count as text.
            text.remove(QChar::ObjectReplacementCharacter);
            if (!text.trimmed().isEmpty())
                return false;
        }
    return true;
}

QString diagnosticsSuffix(const QString& diagnostics)
{
    if (diagnostics.trimmed().isEmpty())
        return QString();
    return QStringLiteral("\n<hr/>\n<p><b>诊断信息（用户已同意附带）</b></p>\n"
                          "<pre style=\"white-space:pre-wrap;word-break:break-all;font-size:12px;background:#f6f6f6;padding:8px\">")
           + escapeHtml(diagnostics) + QStringLiteral("</pre>");
}

}  // namespace kavarin
