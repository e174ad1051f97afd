#pragma once
// The rows of the coach panel's message list: the bubbles of questions and answers, the
// spinner row of a running tool, the pending answer's loading row, and the interfaces
// through which the coach tools add their cards and the reading controls sit under an
// answer. A row lives as long as its entry and is updated in place when the entry is
// replaced by a grown or updated copy.

#include "coach/chat_session.h"
#include "ui/widgets/spinner.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace kavarin {

class ChatPanel;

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

// What sits under an answer to read it aloud. The panel's default is a small replay/stop
// button; the full reading controls replace it through ChatPanel::setReadingControlsFactory.
class ReadingControls : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The text these controls read; it grows while the answer streams.
    virtual void setText(const QString& text) = 0;
    // Follow the panel's state: speaking when ChatPanel::isSpeaking(text).
    virtual void refreshState() = 0;
};

// The default reading controls: "朗读" reads the text, "停止" while it is being read.
class ReplayButton : public ReadingControls {
    Q_OBJECT
public:
    ReplayButton(ChatPanel& panel, QWidget* parent = nullptr);
    void setText(const QString& text) override { text_ = text; }
    void refreshState() override;
    bool speaking() const { return speaking_; }

private:
    void fireAndForgetSpeak();

    ChatPanel& panel_;
    QAbstractButton* button_;
    QString text_;
    bool speaking_ = false;
};

// A question (right, green, at most 250 px wide) or an answer (full width, light, with the
// reading controls under its text).
class TextBubbleView : public MessageView {
    Q_OBJECT
public:
    TextBubbleView(ChatPanel& panel, ChatRole role, QWidget* parent = nullptr);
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

// An evaluation or suggestion card until the coach tools supply theirs: its history text
// on a card.
class PlainCardView : public MessageView {
    Q_OBJECT
public:
    explicit PlainCardView(QWidget* parent = nullptr);

protected:
    bool apply(const ChatMessagePtr& message) override;

private:
    QLabel* text_;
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
