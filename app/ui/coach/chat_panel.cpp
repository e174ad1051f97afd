/*
 * Runs the coach's chat column: message rows, a holder for chips, and an input box with
 * push-to-talk. The session holds the conversation and the input's document; its changes, like the
 * controller's, go through one coalesced refresh that brings rows, input and tools in line with
 * it. Typed and recognised questions both leave through road_->send(), while readings aloud write
 * speakingText and aiSpeaking back into the session. The voice flags starting_, recording_ and
 * recognizing_ belong to the panel, and the coroutines that set them check that the panel still
 * lives before touching it after a wait.
 */
#include "ui/coach/chat_panel.h"

#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "platform/media_module.h"
#include "ui/coach/speak_controls.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/ui_kit.h"
#include "voice/tts_service.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kavarin {

namespace {

// The empty conversation's hint: it gives way to the chips and the input where the panel
// is short (the resting drawer), and is drawn only whole, never with a line cut off.
class WholeOrNoneHint : public QLabel {
public:
    using QLabel::QLabel;
    // A minimum height of 0 lets the layout squeeze the label below its text; the label's own
    // minimum would hold the area open.
    QSize minimumSizeHint() const override { return {QLabel::minimumSizeHint().width(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (height() >= sizeHint().height())
            QLabel::paintEvent(event);
    }
};

constexpr int kScrollMs = 220;
// Within this distance of the end the list counts as following the answer.
constexpr int kNearEnd = 24;

const QString kRecordingHint = QStringLiteral("正在录音，松开识别…");
const QString kRecognizingHint = QStringLiteral("识别中…");
const QString kAnsweringHint = QStringLiteral("AI 正在回答…");
const QString kIdleHint = QStringLiteral("按住话筒说话，或打字问 AI 老师…");

// The title's icon: two speech bubbles.
class ForumIcon : public QWidget {
public:
    explicit ForumIcon(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kPrimaryGreen));
        p.drawRoundedRect(QRectF(1, 2, 11, 8), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(3, 10), QPointF(3, 13), QPointF(6, 10)}));
        // Drawn second, this bubble covers the first where the two overlap (x 6 to 12, y 7 to 10).
        p.setBrush(QColor::fromRgba(kLightGreen).darker(115));
        p.drawRoundedRect(QRectF(6, 7, 11, 8), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(15, 15), QPointF(15, 17), QPointF(12, 15)}));
    }
};

}  // namespace

// ---- CircleButton ----

CircleButton::CircleButton(Icon icon, QWidget* parent) : QAbstractButton(parent), icon_(icon), pressedIcon_(icon)
{
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab; a click leaves the keyboard in the input.
    setFocusPolicy(Qt::TabFocus);
}

void CircleButton::setIcon(Icon icon)
{
    // refreshInput() sets the icon on each run, so an unchanged one must cost no repaint.
    if (icon_ == icon)
        return;
    icon_ = icon;
    update();
}

void CircleButton::setRecording(bool recording)
{
    if (recording_ == recording)
        return;
    recording_ = recording;
    update();
}

void CircleButton::mousePressEvent(QMouseEvent* event)
{
    // Noted before the base class emits pressed: that signal starts a recording, which turns the
    // mic into the close mark while the button is still held. The release has to be judged by the
    // icon that was pressed.
    pressedIcon_ = icon_;
    QAbstractButton::mousePressEvent(event);
}

bool CircleButton::event(QEvent* event)
{
    // Widgets have no pointer cancel: a held button whose window loses the pointer (or
    // that hides) counts as one.
    if ((event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide) && isDown()) {
        // setDown() emits no released, so cancelled goes out in its place, and a hold that was
        // broken off is not taken as a finished recording.
        setDown(false);
        emit cancelled();
    }
    return QAbstractButton::event(event);
}

void CircleButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel in on each side, so the smoothed edge of the circle is not cut: a 30 pixel button
    // draws a 28 pixel disc.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor green = QColor::fromRgba(kPrimaryGreen);
    const QColor grey = QColor::fromRgba(kDisabledGrey);
    QColor fill = Qt::transparent;
    QColor ink = isEnabled() ? green : grey;
    // The send icon is tested first, so the red of a recording goes to the other icons alone.
    if (icon_ == Icon::send) {
        fill = isEnabled() ? green : QColor(0xE6, 0xE6, 0xE3);
        ink = isEnabled() ? QColor(Qt::white) : grey;
    } else if (recording_) {
        fill = QColor::fromRgba(kDangerRed);
        ink = Qt::white;
    } else {
        fill = isEnabled() ? QColor::fromRgba(kLightGreen) : QColor(0xEE, 0xEE, 0xEC);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(r);
    QPen pen(ink, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = r.center();
    switch (icon_) {
    case Icon::send: {
        // A return key: down from the top right, then left with an arrow head.
        QPainterPath path;
        path.moveTo(c + QPointF(5, -6));
        path.lineTo(c + QPointF(5, 2));
        path.lineTo(c + QPointF(-5, 2));
        p.drawPath(path);
        p.drawLine(c + QPointF(-5, 2), c + QPointF(-2, -1));
        p.drawLine(c + QPointF(-5, 2), c + QPointF(-2, 5));
        break;
    }
    case Icon::mic:
        p.drawRoundedRect(QRectF(c.x() - 3, c.y() - 8, 6, 10), 3, 3);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: from 200
        // over 140 to 340 degrees passes the bottom at 270, which gives the bowl under the
        // microphone. Its lowest point, 5 below the centre, is where the stem starts.
        p.drawArc(QRectF(c.x() - 6, c.y() - 5, 12, 10), 200 * 16, 140 * 16);
        p.drawLine(c + QPointF(0, 5), c + QPointF(0, 8));
        break;
    case Icon::close:
        p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
        p.drawLine(c + QPointF(4, -4), c + QPointF(-4, 4));
        break;
    }
}

// ---- ChatPanel ----

ChatPanel::ChatPanel(GameController& controller, const LlmService& llm, TtsService& tts, ChatSession& session,
                     ChatPanelOptions options, QWidget* parent)
    : QWidget(parent), c_(&controller), llm_(llm), tts_(&tts), session_(&session), options_(std::move(options))
{
    setObjectName(QStringLiteral("chatPanel"));
    // Where the keyboard goes while its input waits for an answer.
    installFocusRing();
    road_ = new QuestionRoad(controller, llm, tts, session, options_.hooks, this);
    // followToBottom() rather than scrollToBottom(): a growing answer does not pull back a user
    // who has scrolled up to read.
    road_->scrollToBottom = [this] { followToBottom(); };
    // The panel's onAiReply is looked up at the call, so its owner may set it after construction.
    road_->onAiReply = [this](const QString& answer) {
        if (onAiReply)
            onAiReply(answer);
    };
    // input_ does not exist yet here; buildWidgets() makes it below, and the lambda reads it when
    // called.
    road_->caretToEnd = [this] { input_->moveCursor(QTextCursor::End); };

    // A microphone factory in the options takes the place of the system's microphone.
    std::unique_ptr<platform::Microphone> mic =
        options_.microphone ? options_.microphone() : platform::systemMicrophone();
    asr_ = std::make_unique<AsrStreamService>(std::move(mic), options_.asrTimeouts);

    pulse_ = SpeakControls::makePulse(this);

    buildWidgets();
    // refresh() uses both the widgets and tools_, so they are made before the refresher and the
    // connections that can trigger it.
    tools_ = new CoachTools(*this, this);
    changes_ = new CoalescedRefresh(this, [this] { refresh(); });
    connect(&session, &ChatSession::changed, changes_, [this] { changes_->schedule(); });
    connect(&controller, &GameController::changed, this, &ChatPanel::onController);
    connect(&tts.speaking(), &Observable::changed, this, &ChatPanel::onSpeakingChanged);

    // Run directly, not scheduled: a session that already has messages gets its rows before the
    // scroll below is asked for.
    refresh();
    if (!session.messages.empty())
        scrollToBottom();
}

ChatPanel::~ChatPanel()
{
    // The service's pending steps see their attempt ended and touch nothing more.
    asr_->dispose();
}

// Stacks title row, message area, chip holder and input box from top to bottom. The message area
// alone has a stretch factor, so it absorbs the changes in height when the chips appear or the
// input grows.
void ChatPanel::buildWidgets()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    titleRow_ = new QWidget(this);
    titleRow_->setObjectName(QStringLiteral("chatTitleRow"));
    titleRow_->setFixedHeight(22);
    auto* title = new QHBoxLayout(titleRow_);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(6);
    title->addWidget(new ForumIcon(titleRow_));
    auto* titleText = new QLabel(QStringLiteral("AI 对话"), titleRow_);
    titleText->setObjectName(QStringLiteral("chatTitle"));
    // This QColor constructor takes the alpha as opaque whatever the value holds, so a number
    // without an alpha byte is enough.
    setTextLook(titleText, {.pixelSize = 14, .weight = QFont::Bold, .color = QColor(0x2B2B2B)});
    title->addWidget(titleText);
    title->addStretch(1);
    column->addWidget(titleRow_);

    // The message area: the list, or the hint while the conversation is empty.
    auto* area = new QStackedWidget(this);
    area->setObjectName(QStringLiteral("messageArea"));
    emptyHint_ = new WholeOrNoneHint(QStringLiteral("点下方「AI 支招」「形势判断」，\n或直接打字问我～\n比如\"我现在形势怎么样\"\"开局该注意什么\""),
                            area);
    emptyHint_->setObjectName(QStringLiteral("emptyHint"));
    emptyHint_->setProperty("wholeOrNone", true);  // says so to whoever checks the drawn texts
    static_cast<QLabel*>(emptyHint_)->setAlignment(Qt::AlignCenter);
    setTextLook(emptyHint_, {.pixelSize = 12, .color = QColor(0x9A9A9A)});
    scroll_ = new QScrollArea(area);
    scroll_->setObjectName(QStringLiteral("messageList"));
    // The list widget gets the viewport's width, so rows wrap within it and the horizontal bar can
    // stay off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll_);
    list_->setObjectName(QStringLiteral("messageRows"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 6, 0);
    listLayout_->setSpacing(10);
    // The loading row and the stretch stay last in this layout: refreshRows() inserts message rows
    // by index, in front of them. The stretch keeps a short conversation at the top.
    loading_ = new LoadingRow(list_);
    listLayout_->addWidget(loading_);
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    area->addWidget(emptyHint_);
    area->addWidget(scroll_);
    // It takes what the rows around it leave, down to nothing in a short panel (the resting
    // drawer): the list scrolls and the hint gives way, while the input row stays whole.
    area->setMinimumHeight(0);
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    column->addWidget(area, 1);

    QScrollBar* bar = scroll_->verticalScrollBar();
    // Notes whether the user is still at the end. With a maximum of 500, a value of 476 or more
    // follows and 475 does not. The steps of the panel's own scroll animation are left out, or its
    // first ones, far from the end, would switch following off.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!scrollingToEnd_)
            followEnd_ = value >= bar->maximum() - kNearEnd;
    });
    // What is added takes its height only when it is laid out, after the scroll that asked for
    // it (a card, the line that ends an answer at its bound): the list that follows its end
    // keeps to it as it grows, at once, so that a scroll of the user's right after is theirs.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (followEnd_ && !scrollingToEnd_ && bar->value() < maximum)
            bar->setValue(maximum);
    });

    chipHolder_ = new QWidget(this);
    chipHolder_->setObjectName(QStringLiteral("chipBarHolder"));
    auto* chipLayout = new QVBoxLayout(chipHolder_);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipHolder_->hide();
    column->addWidget(chipHolder_);

    // The input row, in one box.
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("inputBox"));
    box->setStyleSheet(QStringLiteral("#inputBox { background: #F6F5F2; border: 1px solid #E2E0DA; border-radius: 12px; }"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 6, 8, 6);
    boxLayout->setSpacing(2);
    input_ = new QPlainTextEdit(box);
    input_->setObjectName(QStringLiteral("chatInput"));
    input_->setFrameShape(QFrame::NoFrame);
    input_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; font-size: 13px; }"));
    input_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document is the session's, so the typed text is shared with whatever else uses the
    // session. QPlainTextEdit refuses a document whose layout is not a QPlainTextDocumentLayout,
    // so one is set unless an earlier user of the document did so.
    QTextDocument* doc = session_->input();
    if (!qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout()))
        doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
    input_->setDocument(doc);
    // The filter sees Return before the editor does, which would otherwise insert a line break.
    input_->installEventFilter(this);
    // Whether a question can be sent depends on the text, so the send button is refreshed here
    // too. Voice transcripts come the same way, through setInputText().
    connect(doc, &QTextDocument::contentsChanged, this, [this] {
        fitInputHeight();
        refreshInput();
    });
    boxLayout->addWidget(input_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    stopAnswer_ = new QToolButton(box);
    stopAnswer_->setObjectName(QStringLiteral("stopAnswerButton"));
    stopAnswer_->setText(QStringLiteral("停止回答"));
    stopAnswer_->setIcon(glyphIcon(Glyph::stopCircle, QColor::fromRgba(kPrimaryGreen)));
    stopAnswer_->setIconSize(QSize(14, 14));
    stopAnswer_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    stopAnswer_->setCursor(Qt::PointingHandCursor);
    stopAnswer_->setFocusPolicy(Qt::TabFocus);
    stopAnswer_->setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid #C9DDD1; border-radius: 13px; padding: 3px 10px; font-size: 12px;"
        " color: #1B6E4F; background: white; }"
        "QToolButton:hover { background: #E3F1E9; }"
        "QToolButton:pressed { background: #D3E9DC; }"));
    stopAnswer_->hide();
    connect(stopAnswer_, &QToolButton::clicked, this, &ChatPanel::stopAnswer);
    buttons->addWidget(stopAnswer_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    mic_ = new CircleButton(CircleButton::Icon::mic, box);
    mic_->setObjectName(QStringLiteral("micButton"));
    buttons->addWidget(mic_);
    // Page 0 is the send button, page 1 the spinner; refreshInput() picks by index, so the order
    // of the two addWidget() calls counts. The fixed size keeps the row still when they swap.
    sendStack_ = new QStackedWidget(box);
    sendStack_->setFixedSize(30, 30);
    send_ = new CircleButton(CircleButton::Icon::send, sendStack_);
    send_->setObjectName(QStringLiteral("sendButton"));
    auto* spinnerBox = new QWidget(sendStack_);
    auto* spinnerLayout = new QHBoxLayout(spinnerBox);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    sendSpinner_ = new Spinner(16, spinnerBox);
    sendSpinner_->setObjectName(QStringLiteral("sendSpinner"));
    spinnerLayout->addWidget(sendSpinner_, 0, Qt::AlignCenter);
    sendStack_->addWidget(send_);
    sendStack_->addWidget(spinnerBox);
    buttons->addWidget(sendStack_);
    boxLayout->addLayout(buttons);
    column->addWidget(box);

    // Session changes reach the button's enabled state through a coalesced refresh and may still
    // be pending, so the state is asked again at the click.
    connect(send_, &QAbstractButton::clicked, this, [this] {
        if (canSend())
            road_->send();
    });
    // A hold on the mic gives pressed, released and then clicked. Recording hangs on the first
    // two, and clicked is left to the close mark.
    connect(mic_, &QAbstractButton::pressed, this, [this] {
        if (mic_->icon() == CircleButton::Icon::mic)
            fireAndForget(startRecording(), QStringLiteral("语音输入"));
    });
    connect(mic_, &QAbstractButton::released, this, [this] {
        if (mic_->pressedIcon() == CircleButton::Icon::mic)
            fireAndForget(stopRecordingAndSend(), QStringLiteral("语音识别"));
    });
    connect(mic_, &CircleButton::cancelled, this, [this] {
        if (mic_->pressedIcon() == CircleButton::Icon::mic)
            fireAndForget(cancelRecording(), QStringLiteral("取消录音"));
    });
    // The click that ends a hold on the mic arrives here as well; its pressed icon is the mic, so
    // it must not cancel the recognition that the release has just begun.
    connect(mic_, &QAbstractButton::clicked, this, [this] {
        if (mic_->pressedIcon() != CircleButton::Icon::close)
            return;
        if (recognizing_)
            cancelRecognizing();
        else if (starting_)
            cancelStarting();
    });
    // contentsChanged has not come yet for the text the session brought along, so the first fit is
    // made by hand.
    fitInputHeight();
}

void ChatPanel::setTitleTrailing(QWidget* widget)
{
    // The panel owns what it is given. The present widget is deleted first, so pass a new one, or
    // null to leave the place empty.
    delete trailing_;
    trailing_ = widget;
    if (widget) {
        widget->setParent(titleRow_);
        // Added after the title's stretch, so it sits at the right edge.
        static_cast<QHBoxLayout*>(titleRow_->layout())->addWidget(widget);
        widget->show();
    }
}

void ChatPanel::setChipBar(QWidget* bar)
{
    // Ownership as in setTitleTrailing(): the old bar is deleted, and null removes it.
    delete chip_;
    chip_ = bar;
    if (bar) {
        bar->setParent(chipHolder_);
        chipHolder_->layout()->addWidget(bar);
        bar->show();
    }
    // A hidden holder takes no room in the column, not even the spacing around it.
    chipHolder_->setVisible(bar != nullptr);
}

QWidget* ChatPanel::chipBar() const { return chip_; }

// recording_ is left out on purpose: while the user speaks, the mic must stay usable and the send
// button shows no spinner. canSend() and refreshInput() test it separately.
bool ChatPanel::busy() const
{
    return session_->sending || session_->toolBusy || session_->aiSpeaking || recognizing_ || starting_;
}

bool ChatPanel::canSend() const
{
    // Text made up of blanks counts as empty.
    return !busy() && !recording_ && !session_->input()->toPlainText().trimmed().isEmpty();
}

// Compared by text, so two entries with the same words both count as being read. While nothing is
// read, speakingText is empty and matches no text, not even "".
bool ChatPanel::isSpeaking(const QString& text) const { return session_ && session_->speakingText == text; }

// ---- Refresh ----

void ChatPanel::flushRefresh() { changes_->flush(); }

void ChatPanel::refresh()
{
    if (!session_)
        return;
    // The pulse runs while a text is shown as being read, whoever reads it (a replay, an
    // answer read as it streams).
    pulseRun(session_->speakingText.has_value());
    refreshRows();
    refreshInput();
    tools_->refresh();
}

// Text and loading entries get their views here; what is left goes to the tools. A new kind of
// entry needs a branch here or a card from makeCard(), since the view is used right away.
MessageView* ChatPanel::makeRow(const ChatMessagePtr& message)
{
    MessageView* view = nullptr;
    if (const auto* text = dynamic_cast<const TextMessage*>(message.get()))
        view = new TextBubbleView(*this, text->role, list_);
    else if (dynamic_cast<const ToolLoadingMessage*>(message.get()))
        view = new ToolLoadingView(list_);
    else
        view = tools_->makeCard(message);
    // Entries are questions, answers, loading lines and the tools' two cards.
    Q_ASSERT(view);
    // The list takes the row over, whatever parent it was made with, so that it lies inside the
    // scrolled widget.
    view->setParent(list_);
    view->showMessage(message);
    return view;
}

void ChatPanel::refreshRows()
{
    const std::vector<ChatMessagePtr>& messages = session_->messages;
    // Rows stay with their entries: the common change (a growing answer replacing the last
    // entry, one entry added) touches one row. Where the order no longer matches (an entry
    // removed, a reset), the rows from there on are made again.
    std::size_t i = 0;
    // Entries are compared by pointer, not by content: a grown answer is noticed because a new
    // object has replaced the old one. With rows A, B, C and entries A, X, C, the loop tries X in
    // B's row, since C still matches. With entries A, C it stops at index 1, and the rows from B
    // on are rebuilt.
    for (; i < messages.size() && i < rows_.size(); ++i) {
        if (rows_[i]->message() == messages[i])
            continue;
        // Replaced in place when the rows after it still match.
        const bool inPlace =
            i + 1 >= rows_.size() || (i + 1 < messages.size() && rows_[i + 1]->message() == messages[i + 1]);
        // When showMessage() gives false, the row is taken as unable to show this entry, and it is
        // made again together with those after it.
        if (inPlace && rows_[i]->showMessage(messages[i]))
            continue;
        break;
    }
    for (std::size_t k = i; k < rows_.size(); ++k)
        delete rows_[k];
    // Drops the pointers to the rows just deleted before anything walks rows_ again.
    rows_.resize(std::min(rows_.size(), i));
    for (; i < messages.size(); ++i) {
        MessageView* row = makeRow(messages[i]);
        // Index i in the layout equals index i in rows_, because rows come before the loading row
        // and the stretch.
        listLayout_->insertWidget(int(i), row);
        row->show();
        rows_.push_back(row);
    }
    // Rows whose entry stayed the same are told as well: what they show can change without it,
    // such as which text is being read.
    for (MessageView* row : rows_)
        row->refreshState();

    loading_->setVisible(session_->sending);
    loading_->setHint(session_->hint);
    // The loading row lives in the list, so the list must show while a question is being sent,
    // even with no message yet.
    const bool empty = messages.empty() && !session_->sending;
    // Both pages were added to the stacked widget, which made it the scroll area's parent.
    auto* area = static_cast<QStackedWidget*>(scroll_->parentWidget());
    area->setCurrentWidget(empty ? emptyHint_ : static_cast<QWidget*>(scroll_));
}

// Derives the whole input row from the session and the three voice flags, so it can be called
// after a change to either, in whatever order. It is also called directly, without the coalesced
// refresh, where a voice step must show at once.
void ChatPanel::refreshInput()
{
    if (!session_)
        return;
    const bool isBusy = busy();
    const bool typing = !isBusy && !recording_;
    // Disabled, the editor hands the keyboard on and has it back once enabled (focus_keeper.h).
    input_->setEnabled(typing);
    // The first match wins: the panel's own recording and recognition come before the session's
    // states, and the idle text is left when none applies.
    QString hint = kIdleHint;
    if (recording_)
        hint = kRecordingHint;
    else if (recognizing_)
        hint = kRecognizingHint;
    else if (session_->aiSpeaking || session_->sending || session_->toolBusy)
        hint = kAnsweringHint;
    if (input_->placeholderText() != hint)
        input_->setPlaceholderText(hint);
    sendStack_->setCurrentIndex(isBusy ? 1 : 0);
    send_->setEnabled(canSend());
    // A start that waits for a slow backend shows its wait, and its close mark leaves it.
    mic_->setIcon(recognizing_ || starting_ ? CircleButton::Icon::close : CircleButton::Icon::mic);
    mic_->setRecording(recording_);
    // busy() is true while starting or recognising, yet the button is then the close mark, or
    // still held. Those states are therefore named ahead of the test for busy.
    mic_->setEnabled(recognizing_ || recording_ || starting_ || !isBusy);
    stopAnswer_->setVisible(session_->answering());
}

void ChatPanel::fitInputHeight()
{
    // A plain-text layout gives its document height in lines, not pixels. The box shows two lines
    // at least and three at most, and longer text scrolls. With a line spacing of 17 and a margin
    // of 4, two lines give 34 + 8 + 4 = 46 pixels.
    const int lines = std::clamp(int(input_->document()->documentLayout()->documentSize().height()), 2, 3);
    const int height = input_->fontMetrics().lineSpacing() * lines + 2 * int(input_->document()->documentMargin()) + 4;
    if (input_->height() != height)
        input_->setFixedHeight(height);
}

// Return and the keypad's Enter send; with Shift held they pass on to the editor as a line break.
// While the panel is busy the key is swallowed, so it adds no stray line either.
bool ChatPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            if (busy())
                return true;
            road_->send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatPanel::setInputText(const QString& text)
{
    // Replaces the whole text, which puts the caret at the start; hence the move to the end after
    // it.
    input_->setPlainText(text);
    input_->moveCursor(QTextCursor::End);
}

// ---- Scrolling ----

void ChatPanel::followToBottom()
{
    if (followEnd_)
        scrollToBottom();
}

void ChatPanel::scrollToBottom()
{
    // Unlike followToBottom(), this takes the user to the end from wherever the list stands, and
    // makes it follow from then on.
    followEnd_ = true;
    if (scrollQueued_)
        return;
    // Several requests before the event loop turns share one scroll.
    scrollQueued_ = true;
    // After the rows of this change are laid out.
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a request made during the flush queues a new scroll. The flush builds
        // rows still pending, or the end would be measured without them.
        scrollQueued_ = false;
        changes_->flush();
        animateToEnd();
    });
}

void ChatPanel::animateToEnd()
{
    // Layout normally waits for posted events. Forcing it here brings the scroll bar's maximum up
    // to date; otherwise the animation would aim at the old end.
    list_->layout()->activate();
    QCoreApplication::sendPostedEvents(list_, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(scroll_, QEvent::LayoutRequest);
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->value() >= bar->maximum())
        return;
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(kScrollMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(bar->maximum());
    // Set before the start, since the animation's first values already reach the valueChanged
    // handler.
    scrollingToEnd_ = true;
    // While the animation runs, the rangeChanged handler stands aside and the end value stays as
    // it was set, so growth in that time is made up here. The flag is cleared first, so this last
    // step counts like other movement.
    connect(animation, &QAbstractAnimation::finished, this, [this, bar] {
        scrollingToEnd_ = false;
        // Rows that grew meanwhile.
        if (bar->value() < bar->maximum())
            bar->setValue(bar->maximum());
        followEnd_ = true;
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- Reading aloud ----

void ChatPanel::pulseRun(bool on)
{
    if (on) {
        if (pulse_->state() != QAbstractAnimation::Running)
            pulse_->start();
    } else if (pulse_->state() == QAbstractAnimation::Running) {
        pulse_->pause();
    }
}

// The text is taken by value because the coroutine outlives the call. After the wait it uses its
// own guarded pointer to the session and not the panel, which may be gone.
QCoro::Task<void> ChatPanel::speak(QString text)
{
    QPointer<ChatSession> s = session_;
    QPointer<TtsService> tts = tts_;
    if (!s || !tts)
        co_return;
    // speakingText also marks whose state this is. If "B" starts while "A" is awaited, A's
    // coroutine resumes, finds "B" and leaves the flags alone. It is set before the reading
    // begins, so the panel shows as busy at once.
    s->mutate([&] {
        s->aiSpeaking = true;
        s->speakingText = text;
    });
    try {
        QCoro::Task<void> reading = tts->speak(text);
        co_await std::move(reading);
    } catch (...) {
        // A failed reading is not shown.
    }
    // A reading of another text started since, a stop or a reset: the state is theirs.
    if (!s || s->speakingText != text)
        co_return;
    s->mutate([&] {
        s->speakingText.reset();
        s->aiSpeaking = false;
    });
}

void ChatPanel::speakNow(QString text) { fireAndForget(speak(std::move(text)), QStringLiteral("朗读")); }

void ChatPanel::speakAuto(QString text)
{
    if (!session_)
        return;
    // The lambda captures nothing: a coroutine keeps its parameters, but captures would die with
    // the lambda object at the first wait. The epoch is read at the call, so a reset while the
    // gate is open drops the reading.
    auto flow = [](QPointer<ChatPanel> panel, QPointer<ChatSession> s, int epoch, QString text) -> QCoro::Task<void> {
        QCoro::Task<bool> gate = panel->road_->mayReadAloud();
        const bool yes = co_await std::move(gate);
        // The text belongs to the conversation it was made in.
        if (yes && panel && s && s->epoch == epoch)
            panel->speakNow(text);
    };
    fireAndForget(flow(QPointer<ChatPanel>(this), session_, session_->epoch, std::move(text)), QStringLiteral("自动朗读"));
}

// Clears the state without waiting for the service to stop. The speak() that is still waiting then
// finds its text gone and changes nothing.
void ChatPanel::stopSpeaking()
{
    if (tts_)
        fireAndForget(tts_->stop(), QStringLiteral("停止朗读"));
    session_->mutate([&] {
        session_->speakingText.reset();
        session_->aiSpeaking = false;
    });
}

void ChatPanel::stopAnswer()
{
    if (!session_ || !session_->answering())
        return;
    // The answer's reading goes with it.
    if (session_->aiSpeaking)
        stopSpeaking();
    session_->stopAnswer();
    // The keyboard goes back to where the user asks the next question.
    changes_->flush();
    // The flush has just run refreshInput(), so this is the state after the stop. Before it, the
    // editor would still be disabled and could not take the focus.
    if (input_->isEnabled() && input_->isVisible())
        input_->setFocus(Qt::OtherFocusReason);
}

// The reading's state is cleared before the action runs, so the action does not find the session
// busy with it.
void ChatPanel::withSpeechStopped(const std::function<void()>& action)
{
    if (session_->aiSpeaking)
        stopSpeaking();
    action();
}

// Acts when speech has ended, which also covers readings that speak() did not start. With no text
// marked there is nothing to clear, and the session is spared a change.
void ChatPanel::onSpeakingChanged()
{
    if (!tts_ || !session_ || tts_->speaking().value() || !session_->speakingText)
        return;
    session_->mutate([&] {
        session_->speakingText.reset();
        session_->aiSpeaking = false;
    });
}

void ChatPanel::onController()
{
    if (!c_ || !session_)
        return;
    // The controller reports other changes too, so the move count decides: 42 to 43, or to 41,
    // stops the reading, while 42 again leaves it. The first call has nothing to compare with and
    // just records the count.
    const int moves = int(c_->game().moves().size());
    if (lastMoveCount_ && *lastMoveCount_ != moves && session_->aiSpeaking) {
        // A move was played or taken back: the reading is out of date.
        if (tts_)
            fireAndForget(tts_->stop(), QStringLiteral("停止朗读"));
        // Written without mutate(); the refresh scheduled below brings it to the widgets.
        session_->speakingText.reset();
        session_->aiSpeaking = false;
    }
    lastMoveCount_ = moves;
    changes_->schedule();
}

// ---- Push-to-talk ----

QCoro::Task<void> ChatPanel::startRecording()
{
    // The voice states run starting_, recording_, recognizing_, with at most one set at a time. A
    // press during one of them, or while an answer is sent, worked on or read, does nothing.
    QPointer<ChatPanel> self(this);
    if (!session_ || session_->sending || session_->toolBusy || session_->aiSpeaking || recording_ || recognizing_ ||
        starting_)
        co_return;
    // Signed out, the press is spent on the sign-in; recording afterwards takes a new one.
    if (!road_->signedIn()) {
        road_->reportEvent(QStringLiteral("login_open"));
        if (const auto& signIn = road_->hooks().signIn)
            fireAndForget(signIn(this, QStringLiteral("登录后即可使用语音输入")), QStringLiteral("登录"));
        co_return;
    }
    asr_->onPartial = [self](const QString& text) {
        // An abandoned recognition's late transcripts leave the input alone.
        if (self && (self->recording_ || self->recognizing_ || self->starting_))
            self->setInputText(text);
    };
    // starting_ is left alone here: the code after start() below clears it when that call returns.
    asr_->onError = [self](const QString& message) {
        if (!self)
            return;
        self->recording_ = false;
        self->recognizing_ = false;
        self->toast(message, AppToastKind::error);
        self->refreshInput();
    };
    starting_ = true;
    // A release or cancel that comes during the start is noted here instead of being acted on.
    // After a quick tap, stopRecordingAndSend() sees starting_ and stores release, and the end of
    // this method carries it out.
    pendingEnd_ = PendingEnd::none;
    refreshInput();
    bool started = false;
    // Kept and handled below, once it is known that the panel still exists.
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> start = asr_->start();
        started = co_await std::move(start);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    starting_ = false;
    // Read and cleared in one step, so an old wish cannot end the next recording.
    const PendingEnd end = std::exchange(pendingEnd_, PendingEnd::none);
    if (failure) {
        // The road gets the error first; the general message appears when it has not dealt with
        // it.
        if (!road_->handleAiError(failure))
            toast(QStringLiteral("语音输入暂不可用"), AppToastKind::error);
        refreshInput();
        co_return;
    }
    // cancelStarting() ends up here, so nothing is announced: the user left on purpose.
    if (!started) {
        refreshInput();
        co_return;
    }
    // Set even when the hold is already over, because stopRecordingAndSend() and cancelRecording()
    // do their work when it is true and otherwise return early.
    recording_ = true;
    refreshInput();
    // The button was let go (or lost) while the microphone started: nothing records
    // while nobody holds it.
    if (end == PendingEnd::release)
        co_await stopRecordingAndSend();
    else if (end == PendingEnd::cancel)
        co_await cancelRecording();
}

QCoro::Task<void> ChatPanel::stopRecordingAndSend()
{
    QPointer<ChatPanel> self(this);
    // A release without a recording is normal: after a press that led to the sign-in it does
    // nothing, and during a start it is noted for later.
    if (!recording_) {
        if (starting_)
            pendingEnd_ = PendingEnd::release;
        co_return;
    }
    // Numbers this recognition. If it is 5 and cancelRecognizing() makes it 6, the code after the
    // wait sees the difference and drops the result, along with its flags and messages.
    const int gen = ++asrGen_;
    // One flag falls and the other rises before the refresh, so the editor is not enabled for a
    // moment in between.
    recording_ = false;
    recognizing_ = true;
    refreshInput();
    std::optional<QString> text;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<QString>> finish = asr_->stopAndFinish();
        text = co_await std::move(finish);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || asrGen_ != gen)
        co_return;
    // Cleared before the send below, since busy() counts it.
    recognizing_ = false;
    if (failure) {
        if (!road_->handleAiError(failure))
            toast(QStringLiteral("语音识别失败，请稍后再试"), AppToastKind::error);
    } else if (!text || text->trimmed().isEmpty()) {
        // No result and a blank one are treated alike: nothing is sent, and what partial
        // transcripts have put in the input stays there.
        toast(QStringLiteral("没听清，再说一次试试"), AppToastKind::info);
    } else {
        // The transcript goes into the input first, and then leaves by the same send() as a typed
        // question.
        setInputText(*text);
        refreshInput();
        road_->send();
    }
    refreshInput();
}

QCoro::Task<void> ChatPanel::cancelRecording()
{
    QPointer<ChatPanel> self(this);
    if (!recording_) {
        if (starting_)
            pendingEnd_ = PendingEnd::cancel;
        co_return;
    }
    recording_ = false;
    // Partial transcripts have been replacing the input's text, so it is emptied along with the
    // recording they came from.
    session_->input()->clear();
    refreshInput();
    // The widgets are already free at this point. Waiting comes last because the panel may be gone
    // afterwards.
    QCoro::Task<void> cancel = asr_->cancel();
    co_await std::move(cancel);
}

void ChatPanel::cancelStarting()
{
    // The attempt ends: its start() gives false, and nothing records.
    pendingEnd_ = PendingEnd::cancel;
    // starting_ stays set until startRecording() resumes and clears it, so no second start can
    // slip in before the first has ended.
    fireAndForget(asr_->cancel(), QStringLiteral("取消录音"));
}

void ChatPanel::cancelRecognizing()
{
    // The service is not stopped here. Raising the number is what makes the waiting
    // stopRecordingAndSend() discard its transcript, and the input is usable at once.
    ++asrGen_;
    recognizing_ = false;
    refreshInput();
}

}  // namespace kavarin
