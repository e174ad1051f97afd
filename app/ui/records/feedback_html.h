#pragma once
// The feedback's HTML: a rich-text document written with inline styles only (paragraphs,
// headings, numbered and bulleted lists, bold, italic, underline, images by address), the
// escaping of text, the emptiness test, and the diagnostics appended after the document.

#include <QString>

class QTextDocument;

namespace kavarin {

// "&", "<" and ">" replaced, in that order; nothing else.
QString escapeHtml(const QString& text);

// The document as the HTML the backend's viewer shows: no classes, no style sheet; every
// text and attribute escaped.
QString exportFeedbackHtml(const QTextDocument& document);

// No text but blanks, and no image.
bool isFeedbackEmpty(const QTextDocument& document);

// What follows the document when the user attaches diagnostics: "" when the text, trimmed,
// is empty; otherwise the rule, the heading and the whole text in a pre element.
QString diagnosticsSuffix(const QString& diagnostics);

}  // namespace kavarin
