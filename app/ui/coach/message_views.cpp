/*
 * Draws the rows of the conversation: text bubbles for questions and answers, and spinner rows for
 * work in progress. An entry reaches its row through MessageView::showMessage, which passes it to
 * the view's own apply; apply casts it to the kind the view can draw and refuses others, so a row
 * is either updated in place or left as it was. Answer rows also carry reading controls, which
 * keep a copy of the shown text and ask the ReadAloud whether that text is being spoken. That
 * reader is held by reference and has to outlive the rows.
 */
#include "ui/coach/message_views.h"

#include "ui/widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace kavarin {

namespace {

constexpr int kNarrowBubble = 250;
constexpr QRgb kNeutralBubble = 0xFFF1F0EC;
constexpr QRgb kInk = 0xFF2B2B2B;

// A wrapped label that remembers its height for the last few widths: every change of one
// row relays the whole list out, and the list and its scroll area ask each row at more
// than one width. Measuring the wrapped text of every row each time made a long
// conversation slow to stream into.
class WrapLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Looks the width up among four remembered measurements and measures only on a miss. The
    // entries belong to one text, so a changed text empties them all first.
    int heightForWidth(int width) const override
    {
        if (text() != cachedText_) {
            cachedText_ = text();
            cache_.fill(kNoEntry);
        }
        for (const auto& [w, h] : cache_)
            if (w == width)
                return h;
        const int height = QLabel::heightForWidth(width);
        // Brings the last entry to the front, where it is overwritten: widths a, b, c, d become
        // new, a, b, c, so the oldest measurement goes. A hit above leaves the order alone.
        std::rotate(cache_.rbegin(), cache_.rbegin() + 1, cache_.rend());
        cache_.front() = {width, height};
        return height;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        // The same text at the same width can need another height in a new font or style, which
        // the text comparison in heightForWidth cannot notice.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            cache_.fill(kNoEntry);
        QLabel::changeEvent(event);
    }

private:
    // Recent widths first; width -1 never asked for.
    static constexpr std::pair<int, int> kNoEntry{-1, 0};
    // Mutable because heightForWidth is const and still has to record what it measured.
    mutable std::array<std::pair<int, int>, 4> cache_{kNoEntry, kNoEntry, kNoEntry, kNoEntry};
    mutable QString cachedText_;
};

QLabel* bubbleLabel(QWidget* parent) { return makeWrapLabel(parent); }

// A rounded bubble of one colour around its content.
class Bubble : public QFrame {
public:
    // The padding sits on the frame itself, so the layouts placed inside use zero margins; margins
    // there would be added to it.
    Bubble(QColor fill, QWidget* parent) : QFrame(parent), fill_(fill) { setContentsMargins(12, 8, 12, 8); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QColor fill_;
};

}  // namespace

QLabel* makeWrapLabel(QWidget* parent)
{
    auto* label = new WrapLabel(parent);
    // Questions and answers are shown literally: with automatic format detection, a text
    // containing tags could be drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// ---- MessageView ----

bool MessageView::showMessage(const ChatMessagePtr& message)
{
    // Entries are compared by pointer, so a changed entry has to arrive as a new object; editing
    // one in place would not reach the row.
    if (message == message_)
        return true;
    if (!apply(message))
        return false;
    // Recorded only after apply has accepted it, so after a refusal message() still names the
    // entry that is on screen.
    message_ = message;
    return true;
}

// ---- ReadingControls ----

ReadingControls::ReadingControls(ReadAloud& reader, QWidget* parent) : SpeakControls(parent), reader_(reader)
{
    setObjectName(QStringLiteral("readingControls"));
    setPulse(reader.pulse());
    setOnReplay([this] { reader_.speakNow(text_); });
    setOnStop([this] { reader_.stopSpeaking(); });
}

void ReadingControls::setText(const QString& text)
{
    text_ = text;
    // The reader is asked about the whole text, so a grown text needs a fresh answer even when the
    // reading itself has not changed.
    refreshState();
}

void ReadingControls::refreshState() { setSpeaking(!text_.isEmpty() && reader_.isSpeaking(text_)); }

// ---- TextBubbleView ----

TextBubbleView::TextBubbleView(ReadAloud& reader, ChatRole role, QWidget* parent) : MessageView(parent), role_(role)
{
    const bool user = role == ChatRole::user;
    setObjectName(user ? QStringLiteral("userBubble") : QStringLiteral("answerBubble"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* bubble = new Bubble(user ? QColor::fromRgba(kPrimaryGreen) : QColor::fromRgba(kNeutralBubble), this);
    auto* column = new QVBoxLayout(bubble);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    label_ = bubbleLabel(bubble);
    label_->setObjectName(QStringLiteral("bubbleText"));
    label_->setStyleSheet(user ? QStringLiteral("color: white;") : QStringLiteral("color: #2B2B2B;"));
    column->addWidget(label_);
    if (user) {
        bubble->setMaximumWidth(kNarrowBubble);
        row->addStretch(1);
        row->addWidget(bubble);
    } else {
        // Only answers get controls; for a question controls_ stays null, hence the checks in
        // apply and refreshState.
        controls_ = new ReadingControls(reader, bubble);
        column->addWidget(controls_);
        row->addWidget(bubble, 1);
    }
}

QString TextBubbleView::text() const { return label_->text(); }

bool TextBubbleView::apply(const ChatMessagePtr& message)
{
    const auto* text = dynamic_cast<const TextMessage*>(message.get());
    // Colour, side and controls are fixed in the constructor from the role, so an entry of the
    // other role needs another row.
    if (!text || text->role != role_)
        return false;
    label_->setText(text->text);
    if (controls_)
        controls_->setText(text->text);
    return true;
}

void TextBubbleView::refreshState()
{
    if (controls_)
        controls_->refreshState();
}

// ---- ToolLoadingView ----

ToolLoadingView::ToolLoadingView(QWidget* parent) : MessageView(parent)
{
    setObjectName(QStringLiteral("toolLoadingBubble"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* bubble = new Bubble(QColor::fromRgba(kNeutralBubble), this);
    bubble->setMaximumWidth(kNarrowBubble);
    auto* inner = new QHBoxLayout(bubble);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    inner->addWidget(new Spinner(14, bubble));
    caption_ = bubbleLabel(bubble);
    caption_->setStyleSheet(QStringLiteral("color: #666666;"));
    inner->addWidget(caption_, 1);
    row->addWidget(bubble);
    row->addStretch(1);
}

bool ToolLoadingView::apply(const ChatMessagePtr& message)
{
    const auto* loading = dynamic_cast<const ToolLoadingMessage*>(message.get());
    if (!loading)
        return false;
    caption_->setText(loading->text);
    return true;
}

// ---- LoadingRow ----

LoadingRow::LoadingRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loadingRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* bubble = new Bubble(QColor::fromRgba(kNeutralBubble), this);
    auto* inner = new QHBoxLayout(bubble);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(8);
    inner->addWidget(new Spinner(16, bubble));
    hint_ = bubbleLabel(bubble);
    hint_->setObjectName(QStringLiteral("loadingHint"));
    hint_->setStyleSheet(QStringLiteral("color: #666666; font-size: 12px;"));
    hint_->hide();
    inner->addWidget(hint_);
    row->addWidget(bubble);
    row->addStretch(1);
}

void LoadingRow::setHint(const std::optional<QString>& hint)
{
    hint_->setText(hint.value_or(QString()));
    // No hint and an empty hint look the same: the spinner stands alone.
    hint_->setVisible(hint.has_value() && !hint->isEmpty());
}

// Visibility is asked relative to the row, so a set hint is also reported while the row or its
// panel is hidden.
QString LoadingRow::hintText() const { return hint_->isVisibleTo(this) ? hint_->text() : QString(); }

}  // namespace kavarin
