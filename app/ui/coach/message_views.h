#pragma once
// The rows of the coach panel's message list: the bubbles of questions and answers, the
// spinner row of a running tool, the pending answer's loading row, the reading controls
// under an answer; the tools' cards are in tool_cards.h. A row lives as long as its entry and is updated in place when the entry is
// replaced by a grown or updated copy.

#include "coach/chat_session.h"
#include "ui/coach/speak_controls.h"
#include "ui/widgets/spinner.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace kavarin {

// What the reading controls ask of whoever reads texts aloud (the coach panel): to read a
// text, to stop, whether this text is being read, and the pulse of the speaking marks.
class ReadAloud {
public:
    virtual void speakNow(QString text) = 0;
    virtual void stopSpeaking() = 0;
    virtual bool isSpeaking(const QString& text) const = 0;
    virtual QVariantAnimation* pulse() const = 0;

protected:
    ~ReadAloud() = default;
};

// A label for wrapped plain text that keeps its measured height for a width (a long
// conversation relays out on every streamed piece).
QLabel* makeWrapLabel(QWidget* parent = nullptr);

// The view of one conversation entry.
class MessageView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    const ChatMessagePtr& message() const { return message_; }
    // Shows `message` in place of the current one; false when this view cannot show that
    // kind of entry (the panel then makes a new row).
    bool showMessage(const ChatMessagePtr& message);
    // The panel's reading state changed (what is read aloud, the pulse): the speaking
    // indicators follow. Called for every row at every refresh; keep it cheap.
    virtual void refreshState() {}

protected:
    // Shows the entry; false when it is not of this view's kind.
    virtual bool apply(const ChatMessagePtr& message) = 0;

private:
    ChatMessagePtr message_;
};

// The reading controls under one text of the panel (an answer, a card's explanation): the
// text counts as being read while the reader reads exactly this text; replay reads it,
// stop stops the reading.
class ReadingControls : public SpeakControls {
    Q_OBJECT
public:
    explicit ReadingControls(ReadAloud& reader, QWidget* parent = nullptr);
    // The text these controls read; it grows while the answer streams.
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Follows the reading: speaking when ReadAloud::isSpeaking(text).
    void refreshState();

private:
    ReadAloud& reader_;
    QString text_;
};

// A question (right, green, at most 250 px wide) or an answer (full width, light, with the
// reading controls under its text).
class TextBubbleView : public MessageView {
    Q_OBJECT
public:
    TextBubbleView(ReadAloud& reader, ChatRole role, QWidget* parent = nullptr);
    QString text() const;
    ChatRole role() const { return role_; }
    ReadingControls* readingControls() const { return controls_; }
    void refreshState() override;

protected:
    bool apply(const ChatMessagePtr& message) override;

private:
    ChatRole role_;
    QLabel* label_;
    ReadingControls* controls_ = nullptr;
};

// A running tool: a 14-px spinner and its caption, left, at most 250 px wide.
class ToolLoadingView : public MessageView {
    Q_OBJECT
public:
    explicit ToolLoadingView(QWidget* parent = nullptr);

protected:
    bool apply(const ChatMessagePtr& message) override;

private:
    QLabel* caption_;
};

// The row of the pending answer: a 16-px spinner and the progress line when there is one.
class LoadingRow : public QWidget {
    Q_OBJECT
public:
    explicit LoadingRow(QWidget* parent = nullptr);
    void setHint(const std::optional<QString>& hint);
    QString hintText() const;

private:
    QLabel* hint_;
};

}  // namespace kavarin
