/*
 * Checks the HTML made from a rich-text feedback document, the test for whether such a document is
 * empty, and the diagnostics block added after it. Documents are built through a text cursor as an
 * editor would build them, then compared with the exact output string, so a change in tag order,
 * inline styles or spacing fails here. No state passes between the tests.
 */
#include "ui/records/feedback_html.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextList>

#include <gtest/gtest.h>

using namespace kavarin;

namespace {

QTextCharFormat styled(bool bold, bool italic = false, bool underline = false)
{
    QTextCharFormat format;
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setFontUnderline(underline);
    return format;
}

TEST(FeedbackHtml, EscapesOnlyAmpersandsAndAngleBrackets)
{
    // Quotes stay as they are in text. An ampersand is escaped even where it already begins an
    // entity, so "&amp;" becomes "&amp;amp;" and shows as the user typed it.
    EXPECT_EQ(escapeHtml(QStringLiteral("a&b<c>\"d\" &amp;")), QStringLiteral("a&amp;b&lt;c&gt;\"d\" &amp;amp;"));
}

TEST(FeedbackHtml, ExportsInlineFormsWithoutClasses)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("普通"), styled(false));
    cursor.insertText(QStringLiteral("粗"), styled(true));
    cursor.insertText(QStringLiteral("斜"), styled(false, true));
    cursor.insertText(QStringLiteral("线"), styled(false, false, true));
    // Passing a plain character format with the new block stops the underline of the run before
    // from carrying over; the next insertText gives no format and takes the cursor's.
    cursor.insertBlock(QTextBlockFormat(), styled(false));
    cursor.insertText(QStringLiteral("<b>x</b> & \"y\""));

    QTextBlockFormat heading;
    heading.setHeadingLevel(2);
    // The heading's text is bold here, yet the expected h2 holds no strong tag: a heading's own
    // weight is not exported as inline bold.
    cursor.insertBlock(heading, styled(true));
    cursor.insertText(QStringLiteral("标题"));

    cursor.insertBlock(QTextBlockFormat(), styled(false));
    cursor.createList(QTextListFormat::ListDecimal);
    cursor.insertText(QStringLiteral("一"));
    // Without arguments insertBlock copies the current block's format, list membership included,
    // so this becomes the second item of the same list.
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("二"));
    // A fresh block format leaves the numbered list; createList then starts a separate one, which
    // must come out as its own ul.
    cursor.insertBlock(QTextBlockFormat());
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("点"));

    QTextBlockFormat quote;
    quote.setProperty(QTextFormat::BlockQuoteLevel, 1);
    cursor.insertBlock(quote);
    cursor.insertText(QStringLiteral("引用"));

    cursor.insertBlock(QTextBlockFormat());
    QTextImageFormat image;
    // Inside the src attribute the quotes must become &quot; as well, unlike those in the text
    // above, or they would end the attribute early.
    image.setName(QStringLiteral("http://h/api/i.png?a=1&b=\"2\""));
    cursor.insertImage(image);
    // The last block stays empty and is expected as a paragraph holding a br.
    cursor.insertBlock(QTextBlockFormat());

    const QString html = exportFeedbackHtml(document);
    EXPECT_EQ(html, QStringLiteral("<p>普通<strong>粗</strong><em>斜</em><u>线</u></p>"
                                   "<p>&lt;b&gt;x&lt;/b&gt; &amp; \"y\"</p>"
                                   "<h2>标题</h2>"
                                   "<ol><li>一</li><li>二</li></ol>"
                                   "<ul><li>点</li></ul>"
                                   "<blockquote style=\"border-left: 4px solid #ccc; padding-left: 16px;\">引用</blockquote>"
                                   "<p><img src=\"http://h/api/i.png?a=1&amp;b=&quot;2&quot;\" style=\"max-width: 100%; object-fit: contain;\"/></p>"
                                   "<p><br/></p>"));
    EXPECT_FALSE(html.contains(QStringLiteral("class=")));
}

TEST(FeedbackHtml, BlankTextIsEmptyAndAnImageAloneIsNot)
{
    QTextDocument blank;
    blank.setPlainText(QStringLiteral("  \n \n\t"));
    EXPECT_TRUE(isFeedbackEmpty(blank));
    QTextDocument none;
    EXPECT_TRUE(isFeedbackEmpty(none));

    QTextDocument text;
    text.setPlainText(QStringLiteral("\n  有字 "));
    EXPECT_FALSE(isFeedbackEmpty(text));

    QTextDocument image;
    QTextCursor cursor(&image);
    QTextImageFormat format;
    format.setName(QStringLiteral("http://h/a.png"));
    // Blanks around the image show that the image itself, not any text, makes the document count
    // as filled.
    cursor.insertText(QStringLiteral("  "));
    cursor.insertImage(format);
    EXPECT_FALSE(isFeedbackEmpty(image));
}

TEST(FeedbackHtml, DiagnosticsGoInAnEscapedPreOrNotAtAll)
{
    EXPECT_EQ(diagnosticsSuffix(QString()), QString());
    EXPECT_EQ(diagnosticsSuffix(QStringLiteral(" \n\t ")), QString());
    // Trimming decides just whether there is anything to show: the leading space and the final
    // newline are still there inside the pre.
    EXPECT_EQ(diagnosticsSuffix(QStringLiteral(" a&b<c>\"d\"\n")),
              QStringLiteral("\n<hr/>\n<p><b>诊断信息（用户已同意附带）</b></p>\n"
                             "<pre style=\"white-space:pre-wrap;word-break:break-all;font-size:12px;background:#f6f6f6;padding:8px\">"
                             " a&amp;b&lt;c&gt;\"d\"\n</pre>"));
}

}  // namespace
