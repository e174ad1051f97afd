/*
 * Builds the coach's cards for a position evaluation and for move suggestions, with the win-rate
 * bar and the reading block they use. A card view is fed in two ways: apply() takes a message,
 * refuses one of another kind and writes its content into the widgets, while refreshState() looks
 * at the game and the chat session to decide what the buttons say and whether they may act. Clicks
 * go out through the shared ToolCardHost, either to its own methods or to its controller, and the
 * look of the buttons follows at the next refreshState().
 */
#include "ui/coach/tool_cards.h"

#include "coach/fact_format.h"
#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/coach/tool_rules.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavarin {

namespace {

constexpr QRgb kDarkShare = 0xFF2B2F2D;
constexpr QRgb kLightShare = 0xFFE9E7E1;
const QColor kIdleGrey(0x9A, 0x9A, 0x9A);

// The card frame filling its view, a white box with a thin border in the accent colour,
// and the column inside it.
struct CardFrame {
    QFrame* frame;
    QVBoxLayout* column;
};

// The view must not have a layout yet, because the outer layout installs itself on it. The caller
// fills the returned column and uses the frame as parent for what it puts there.
CardFrame systemCard(QWidget* view, const QString& name, int spacing)
{
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(view);
    frame->setObjectName(name);
    // The rule is tied to the object name because QLabel is itself a QFrame: a plain QFrame
    // selector would draw the border around every label in the card as well.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid rgba(27, 110, 79, 90);"
                                        " border-radius: 12px; }")
                             .arg(name));
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(spacing);
    return {frame, column};
}

// Without rowOut the row is closed here with a stretch, which keeps icon and title on the left.
// With it the caller may append more widgets first, as the suggestion card does with its stale
// mark and button.
QWidget* cardHeader(Glyph glyph, const QString& title, QWidget* parent, QHBoxLayout** rowOut = nullptr)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(header);
    // The pixmap is rendered for the header's device pixel ratio, so the 16-px icon stays sharp on
    // a scaled display.
    icon->setPixmap(glyphIcon(glyph, QColor::fromRgba(kPrimaryGreen)).pixmap(QSize(16, 16), header->devicePixelRatioF()));
    auto* label = new QLabel(title, header);
    label->setObjectName(QStringLiteral("cardTitle"));
    setTextLook(label, {.pixelSize = 14, .weight = QFont::Bold, .color = QColor(0x2B2B2B)});
    row->addWidget(icon);
    row->addWidget(label);
    if (rowOut)
        *rowOut = row;  // the caller ends the row
    else
        row->addStretch(1);
    return header;
}

// A small text button of the cards, green while it may act and grey while it may not.
QToolButton* rowButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    // The text stands alone until an icon is set; the territory button is the one that gets it, in
    // EvalCardView::refreshState().
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(14, 14));
    button->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; border-radius: 6px; padding: 2px 6px; font-size: 12px; color: #1B6E4F;"
        " background: transparent; }"
        "QToolButton:hover { background: rgba(27, 110, 79, 20); }"
        "QToolButton:pressed { background: rgba(27, 110, 79, 46); }"
        "QToolButton:disabled { color: #A8A8A8; }"));
    return button;
}

// The low-visits note: an info icon and small grey text.
QWidget* shallowNoteRow(QWidget* parent, QLabel** textOut)
{
    // Hands back two things: the row, which is shown or hidden as a whole, and through textOut the
    // label that takes the wording. showNote() needs both.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel(row);
    icon->setPixmap(glyphIcon(Glyph::info, kIdleGrey).pixmap(QSize(13, 13), row->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    auto* text = makeWrapLabel(row);
    text->setObjectName(QStringLiteral("shallowNote"));
    setTextLook(text, {.pixelSize = 11, .color = QColor(0x8A8A8A)});
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    *textOut = text;
    return row;
}

// Hiding the row rather than just emptying the label takes the info icon away too and leaves no
// gap in the card's column.
void showNote(QWidget* row, QLabel* text, const std::optional<QString>& note)
{
    text->setText(note.value_or(QString()));
    row->setVisible(note.has_value());
}

}  // namespace

// ---- WinrateBar ----

WinrateBar::WinrateBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("winrateBar"));
    setFixedHeight(18);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void WinrateBar::setBlackWinrate(double winrate)
{
    // Cards are applied again as their reading arrives; an unchanged rate then causes no repaint.
    if (winrate == winrate_)
        return;
    winrate_ = winrate;
    update();
}

void WinrateBar::paintEvent(QPaintEvent*)
{
    const WinrateSplit split = winrateSplit(winrate_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole = QRectF(rect());
    QPainterPath clip;
    clip.addRoundedRect(whole, 4, 4);
    // Both shares are plain rectangles; this clip gives the bar its rounded ends, however the
    // shares are split.
    p.setClipPath(clip);
    // The width follows the split's own numbers, so shares of 60 and 40 on a 200-px bar make the
    // dark part 120 px wide. The double keeps the division from being cut to a whole number.
    const double darkWidth = whole.width() * split.dark / double(split.dark + split.light);
    const QRectF dark(whole.left(), whole.top(), darkWidth, whole.height());
    const QRectF light(whole.left() + darkWidth, whole.top(), whole.width() - darkWidth, whole.height());
    p.fillRect(dark, QColor::fromRgba(kDarkShare));
    p.fillRect(light, QColor::fromRgba(kLightShare));
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    // The labels are laid out against the whole bar, 6 px in from its ends, and not inside their
    // shares, so a narrow share does not cut its label off.
    p.setClipping(false);
    p.setPen(Qt::white);
    p.drawText(whole.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, split.darkLabel);
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(whole.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, split.lightLabel);
}

// ---- CardReading ----

CardReading::CardReading(ReadAloud& reader, QString progressText, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cardReading"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    progress_ = new QLabel(std::move(progressText), this);
    progress_->setObjectName(QStringLiteral("readingProgress"));
    setTextLook(progress_, {.pixelSize = 12, .color = QColor(0x8A8A8A)});
    text_ = makeWrapLabel(this);
    text_->setObjectName(QStringLiteral("readingText"));
    setTextLook(text_, {.pixelSize = 13, .color = QColor(0x2B2B2B)});
    controls_ = new ReadingControls(reader, this);
    column->addWidget(progress_);
    column->addWidget(text_);
    column->addWidget(controls_);
}

// Three states come from two arguments. No text and no failure shows the progress line; a text
// shows itself with its controls; a failure hides the whole block, even when a text is given as
// well.
void CardReading::setReading(const std::optional<QString>& text, bool failed)
{
    progress_->setVisible(!text && !failed);
    const bool shown = text && !failed;
    text_->setVisible(shown);
    controls_->setVisible(shown);
    setVisible(!failed);
    // The label and the controls are emptied together with being hidden, so an earlier text cannot
    // be read aloud from a block that no longer shows it.
    text_->setText(shown ? *text : QString());
    controls_->setText(shown ? *text : QString());
}

void CardReading::refreshState() { controls_->refreshState(); }

// ---- EvalCardView ----

EvalCardView::EvalCardView(ToolCardHost& tools, QWidget* parent) : MessageView(parent), tools_(tools)
{
    setObjectName(QStringLiteral("evalCard"));
    const auto [frame, column] = systemCard(this, QStringLiteral("evalCardFrame"), 8);
    column->addWidget(cardHeader(Glyph::insights, QStringLiteral("形势判断"), frame));
    bar_ = new WinrateBar(frame);
    column->addWidget(bar_);
    lead_ = new QLabel(frame);
    lead_->setObjectName(QStringLiteral("leadLine"));
    setTextLook(lead_, {.pixelSize = 13, .weight = QFont::DemiBold, .color = QColor(0x1B6E4F)});
    column->addWidget(lead_);
    reading_ = new CardReading(tools.reader(), QStringLiteral("解读生成中…"), frame);
    column->addWidget(reading_);
    territory_ = rowButton(QString(), QStringLiteral("territoryButton"), frame);
    column->addWidget(territory_, 0, Qt::AlignLeft);
    noteRow_ = shallowNoteRow(frame, &note_);
    column->addWidget(noteRow_);
    // The handler only asks the controller to toggle. The button's wording and icon are not
    // touched here: refreshState() takes them from showTerritory().
    connect(territory_, &QAbstractButton::clicked, this, [this] { tools_.controller().toggleTerritory(); });
}

// The cast is unchecked. It relies on apply() accepting nothing but an EvalMessage, and on the
// caller having made sure that message() is not null, as refreshState() does.
const EvalMessage& EvalCardView::card() const { return static_cast<const EvalMessage&>(*message()); }

// A message of another kind returns false before any widget is changed. The territory button is
// not set here, so a refreshState() has to follow before it shows the right text.
bool EvalCardView::apply(const ChatMessagePtr& message)
{
    const auto* card = dynamic_cast<const EvalMessage*>(message.get());
    if (!card)
        return false;
    bar_->setBlackWinrate(card->blackWinrate);
    lead_->setText(leadLine(card->blackLead));
    reading_->setReading(card->reading, card->readingFailed);
    showNote(noteRow_, note_, evalShallowNote(card->visits));
    return true;
}

void EvalCardView::refreshState()
{
    if (!message())
        return;
    const EvalMessage& c = card();
    const GameController& controller = tools_.controller();
    // Two conditions: the game stands at the card's move count, and the session's last evaluation
    // was made there too. A card made at move 30 therefore loses its button once move 31 is
    // played.
    const bool current = c.moveAt == tools_.moves() && tools_.session().lastEvalMoveAt == c.moveAt;
    const bool shown = controller.showTerritory();
    territory_->setEnabled(current);
    territory_->setText(!current ? QStringLiteral("形势图已过期")
                                 : shown ? QStringLiteral("隐藏形势图") : QStringLiteral("显示形势图"));
    const Glyph glyph = current && shown ? Glyph::eyeOff : Glyph::grid;
    // The icon is rebuilt only when the glyph changes. The property holds the glyph's number plus
    // one because an unset property reads as 0, which would otherwise look like the glyph numbered
    // 0 being set already.
    if (territory_->property("glyph").toInt() != int(glyph) + 1) {
        territory_->setProperty("glyph", int(glyph) + 1);
        territory_->setIcon(glyphIcon(glyph, QColor::fromRgba(kPrimaryGreen), QColor(0xA8, 0xA8, 0xA8)));
    }
    reading_->refreshState();
}

// ---- SuggestItemRow ----

SuggestItemRow::SuggestItemRow(ToolCardHost& tools, QWidget* parent) : QWidget(parent), tools_(tools)
{
    setObjectName(QStringLiteral("suggestItemRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    disc_ = new QLabel(this);
    disc_->setObjectName(QStringLiteral("rankDisc"));
    disc_->setFixedSize(20, 20);
    disc_->setAlignment(Qt::AlignCenter);
    disc_->setStyleSheet(QStringLiteral("background: #1B6E4F; color: white; border-radius: 10px; font-size: 11px;"
                                        " font-weight: bold;"));
    coord_ = new QLabel(this);
    coord_->setObjectName(QStringLiteral("itemCoord"));
    setTextLook(coord_, {.pixelSize = 14, .weight = QFont::Bold, .color = QColor(0x2B2B2B)});
    rate_ = new QLabel(this);
    rate_->setObjectName(QStringLiteral("itemRate"));
    setTextLook(rate_, {.pixelSize = 12, .color = QColor(0x8A8A8A)});
    first->addWidget(disc_);
    first->addWidget(coord_);
    first->addWidget(rate_);
    first->addStretch(1);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(2);
    variation_ = rowButton(QStringLiteral("变化"), QStringLiteral("variationButton"), this);
    explain_ = rowButton(QStringLiteral("讲解"), QStringLiteral("explainButton"), this);
    trial_ = rowButton(QStringLiteral("试下"), QStringLiteral("trialButton"), this);
    play_ = rowButton(QStringLiteral("下这手"), QStringLiteral("playButton"), this);
    second->addSpacing(22);
    second->addWidget(variation_);
    second->addWidget(explain_);
    second->addWidget(trial_);
    second->addStretch(1);
    second->addWidget(play_);
    column->addLayout(second);

    // Each first stops a reading in progress.
    const auto act = [this](auto action) {
        // Wraps a button's action: nothing happens without a card, otherwise the action goes to
        // withSpeechStopped(). The actions read card_ and item() when they run, not when they are
        // connected, so a row that was given another item acts on that one.
        return [this, action] {
            if (card_)
                tools_.withSpeechStopped([this, action] { action(); });
        };
    };
    connect(variation_, &QAbstractButton::clicked, this, act([this] { tools_.showVariation(*card_, item()); }));
    connect(explain_, &QAbstractButton::clicked, this, act([this] {
                // A click handler cannot await a task, so it is started and left to run. The card
                // is passed as a shared pointer, unlike the plain reference showVariation() gets.
                fireAndForget(tools_.explainSuggest(card_, item()), QStringLiteral("讲解这手"));
            }));
    connect(trial_, &QAbstractButton::clicked, this, act([this] {
                fireAndForget(tools_.controller().startTrial(item().point), QStringLiteral("试下"));
            }));
    connect(play_, &QAbstractButton::clicked, this, act([this] {
                fireAndForget(tools_.controller().humanPlay(item().point), QStringLiteral("下这手"));
            }));
}

// The index must lie within the card's items, which the loop in SuggestCardView::apply() ensures.
// Card and index are stored first because item() is read right after. The row shares ownership of
// the card, so its item stays valid for later clicks.
void SuggestItemRow::setItem(const std::shared_ptr<const SuggestMessage>& card, std::size_t index)
{
    card_ = card;
    index_ = index;
    // Ranks count from 0, so the best-ranked item, rank 0, shows a 1 on its disc.
    disc_->setText(QString::number(item().rank + 1));
    coord_->setText(item().coord);
    rate_->setText(wholeText(item().moverWinratePct) + u'%');
}

// The buttons follow different conditions. The variation needs a board that shows the card's
// position and a line that is not empty; the explanation needs a card that is not stale and a
// coach busy with neither an answer nor a tool; trying and playing need the position to be live.
void SuggestItemRow::refreshState()
{
    if (!card_)
        return;
    const bool stale = tools_.isStale(card_->moveAt);
    const bool live = tools_.isLive(card_->moveAt);
    const ChatSession& s = tools_.session();
    variation_->setEnabled(tools_.showsOnBoard(card_->moveAt) && !item().pv.empty());
    explain_->setEnabled(!stale && !s.sending && !s.toolBusy);
    trial_->setEnabled(live);
    play_->setEnabled(live);
}

// ---- SuggestCardView ----

SuggestCardView::SuggestCardView(ToolCardHost& tools, QWidget* parent) : MessageView(parent), tools_(tools)
{
    setObjectName(QStringLiteral("suggestCard"));
    const auto [frame, column] = systemCard(this, QStringLiteral("suggestCardFrame"), 6);
    QHBoxLayout* headerRow = nullptr;
    // The row pointer is asked for so that the stale mark can stand beside the title, with the
    // stretch after it pushing the button to the right edge.
    QWidget* header = cardHeader(Glyph::lightBulb, QStringLiteral("AI 支招"), frame, &headerRow);
    stale_ = new QLabel(QStringLiteral("· 棋局已变"), header);
    stale_->setObjectName(QStringLiteral("staleMark"));
    setTextLook(stale_, {.pixelSize = 11, .color = QColor(0x9A9A9A)});
    header_ = rowButton(QString(), QStringLiteral("suggestHeaderButton"), header);
    headerRow->addWidget(stale_);
    headerRow->addStretch(1);
    headerRow->addWidget(header_);
    column->addWidget(header);
    intro_ = new CardReading(tools.reader(), QStringLiteral("讲解生成中…"), frame);
    column->addWidget(intro_);
    rowsBox_ = new QWidget(frame);
    auto* rows = new QVBoxLayout(rowsBox_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    column->addWidget(rowsBox_);
    noteRow_ = shallowNoteRow(frame, &note_);
    column->addWidget(noteRow_);
    // The header button does not stop a reading.
    connect(header_, &QAbstractButton::clicked, this, [this] {
        if (!shown_)
            return;
        // Staleness is checked again at the click instead of trusting the button's text. A stale
        // card goes to pinOnBoard() under either of its two labels, a current one to
        // restoreOnBoard().
        if (tools_.isStale(shown_->moveAt))
            tools_.pinOnBoard(*shown_);
        else
            tools_.restoreOnBoard(*shown_);
    });
}

// Must not be called before apply() has accepted a card: shown_ is null until then.
const SuggestMessage& SuggestCardView::card() const { return *shown_; }

// The pointer cast keeps shared ownership, so the header button and refreshState() work on the
// same message the widgets were last filled from.
bool SuggestCardView::apply(const ChatMessagePtr& message)
{
    auto card = std::dynamic_pointer_cast<const SuggestMessage>(message);
    if (!card)
        return false;
    shown_ = card;
    intro_->setReading(card->intro, card->introFailed);
    // The items of a card never change; its copies keep them, so the rows only follow.
    while (rows_.size() < card->items.size()) {
        // Rows are made on demand and reused. If a card has more items than there are rows, the
        // missing ones are added at the end, in step with their index in rows_.
        auto* row = new SuggestItemRow(tools_, rowsBox_);
        rowsBox_->layout()->addWidget(row);
        rows_.push_back(row);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // A surplus row is hidden, not deleted, and keeps the item it had. With three rows and two
        // items, the third disappears while the first two are given the new card.
        rows_[i]->setVisible(i < card->items.size());
        if (i < card->items.size())
            rows_[i]->setItem(card, i);
    }
    showNote(noteRow_, note_, suggestShallowNote(card->visits));
    return true;
}

// Before the first card there is nothing to judge, so it returns early. The stale mark, the header
// button, the intro's controls and the rows are then brought up to date in one pass.
void SuggestCardView::refreshState()
{
    if (!shown_)
        return;
    const GameController& c = tools_.controller();
    const bool stale = tools_.isStale(shown_->moveAt);
    stale_->setVisible(stale);
    // Marks go on the board only where it shows the game: not on a board being set up.
    const bool marksShown = !c.setupActive();
    if (!stale) {
        header_->setText(QStringLiteral("标到棋盘"));
        // Putting the marks back makes sense only when none are there, so the button is off while
        // the controller holds a non-empty list of suggestions. A missing list and an empty one
        // count the same.
        header_->setEnabled(marksShown && (!c.suggestions() || c.suggestions()->empty()));
    } else {
        // The controller's pinned key is compared with this card's id, so among several stale
        // cards only the pinned one offers to end the look back.
        header_->setText(c.pinnedKey() == shown_->id ? QStringLiteral("取消回看") : QStringLiteral("回看位置"));
        header_->setEnabled(marksShown);
    }
    intro_->refreshState();
    // Hidden surplus rows are refreshed too; they still hold a card, so this does no harm.
    for (SuggestItemRow* row : rows_)
        row->refreshState();
}

}  // namespace kavarin
