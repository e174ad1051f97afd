/*
 * Builds the controls around the board and keeps them in step with the game. The columns and bars
 * wire their buttons to the controller or to a page flow, hook a CoalescedRefresh to the change
 * signals, and call refresh() once by hand for their first state. A refresh reads the controller
 * into a ControlState, lets the rule functions turn that into labels and enabled flags, and puts
 * these on the buttons through apply(). The status and control cards have no subscription of their
 * own: LeftColumn refreshes both. The page and its controller are held by reference, so they must
 * outlive these widgets.
 */
#include "ui/game/control_cards.h"
#include "ui/widgets/dialog_registry.h"

#include "backend/device_service.h"
#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/game/game_page.h"
#include "ui/game/opponent_card.h"
#include "ui/game/state_bars.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/card.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/stone_label_selector.h"
#include "ui/widgets/toggle_switch.h"
#include "ui/widgets/ui_kit.h"
#include "voice/tts_service.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavarin {

namespace {

// Puts one rule's label and enabled state on a button. It takes the common base class so that rail
// buttons, action buttons and the plain resign button can share it.
void apply(QAbstractButton* button, const Rule& rule)
{
    button->setText(rule.label);
    // The button that started the work keeps the keyboard while it waits.
    setEnabledKeepingFocus(button, rule.enabled);
}

// The left column's margin at the right, where its scroll bar goes when it needs one.
constexpr int kRightMargin = 6;

// The line is a one-pixel-high frame filled by its style sheet background. Its width is left to
// the layout; the rail narrows its own afterwards.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #ECECEC;"));
    return line;
}

// Game changes and page changes lead to the same refresh. The refresh object is the receiver, so
// Qt drops both connections when it is destroyed.
void connectRefresh(GamePage& page, CoalescedRefresh* refresh)
{
    QObject::connect(&page.controller(), &GameController::changed, refresh, &CoalescedRefresh::schedule);
    QObject::connect(&page, &GamePage::stateChanged, refresh, &CoalescedRefresh::schedule);
}

// The order of the tests decides which mark wins: review, then the spinner, then the stone of the
// side to move. Callers that pass false for reviewMark still get a spinner or a stone during a
// review, for example a black stone when the AI is idle and black is to play.
TurnMark::Kind markFor(const GameController& c, bool reviewMark)
{
    if (reviewMark && c.reviewing())
        return TurnMark::Kind::review;
    if (c.aiThinking())
        return TurnMark::Kind::spinner;
    return c.game().toPlay() == Stone::black ? TurnMark::Kind::black : TurnMark::Kind::white;
}

// A judge result takes precedence over the running evaluation of the position. With neither, the
// result is empty, and callers must check it before they read the score.
std::optional<BoardEval> shownEvaluation(const GameController& c)
{
    return c.judgeEval() ? c.judgeEval() : c.positionEval();
}

// Shared by the card's button and the rail buttons, so both report the event and restart on the
// board size in use now.
void newGameAction(GameController& c)
{
    DeviceService::instance().reportEvent(QStringLiteral("game_start"));
    fireAndForget(c.newGame(c.boardSize()), QStringLiteral("newGame "));
}

// Makes a chip without setting its text, which QuickActions::refresh() does according to the
// window width. The name becomes the object name.
QToolButton* chip(Glyph glyph, const QString& label, const char* name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    // The label is kept as a property because the compact form blanks the button's text, and
    // refresh() needs the words back when the window is wide again. The tooltip below still names
    // the chip while it shows just its icon.
    b->setProperty("label", label);
    b->setIcon(glyphIcon(glyph, QColor(kPrimaryGreen)));
    b->setIconSize(QSize(15, 15));
    b->setToolTip(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 12px; background: #E6F2EB; color: #1B6E4F;"
                                    " font-size: 12pt; font-weight: bold; padding: 3px 9px; }"));
    return b;
}

// Creates the seven buttons under the given parent and connects their clicks; adding them to a
// layout is left to the caller. The prefix keeps object names of several sets apart: "rail" and
// "NewGame" give "railNewGame", while the portrait bar's "bar" gives "barNewGame".
RailButtons makeRailButtons(GamePage& page, QWidget* parent, const QString& prefix)
{
    GameController& c = page.controller();
    const auto make = [&](Glyph glyph, const QString& label, const QString& name, bool danger = false) {
        auto* b = new RailButton(glyph, label, danger, parent);
        b->setObjectName(prefix + name);
        return b;
    };
    // Designated initializers must follow the order in which RailButtons declares its fields, so a
    // new button has to go into the same place in both.
    RailButtons r{
        .newGame = make(Glyph::refresh, QStringLiteral("重开"), QStringLiteral("NewGame")),
        .undo = make(Glyph::undo, QStringLiteral("悔棋"), QStringLiteral("Undo")),
        .pass = make(Glyph::skip, QStringLiteral("停一手"), QStringLiteral("Pass")),
        .judge = make(Glyph::gavel, QStringLiteral("判胜负"), QStringLiteral("Judge")),
        .resign = make(Glyph::flag, QStringLiteral("认输"), QStringLiteral("Resign"), true),
        .review = make(Glyph::timeline, QStringLiteral("复盘"), QStringLiteral("Review")),
        .settings = make(Glyph::tune, QStringLiteral("设置"), QStringLiteral("Settings")),
    };
    // Capturing the reference c by reference binds to the controller itself and not to this local
    // name, so the lambdas may run after this function has returned. The parent is the context
    // object: once it is destroyed, the connections are gone.
    QObject::connect(r.newGame, &QAbstractButton::clicked, parent, [&c] { newGameAction(c); });
    QObject::connect(r.undo, &QAbstractButton::clicked, parent, [&c] { fireAndForget(c.undo(), QStringLiteral("undo ")); });
    QObject::connect(r.pass, &QAbstractButton::clicked, parent, [&c] { fireAndForget(c.pass(), QStringLiteral("pass ")); });
    QObject::connect(r.judge, &QAbstractButton::clicked, parent, [&page] { page.runFlow(ScreenFlow::runJudge); });
    // Resigning ends the game, so the click goes through the confirmation dialog first, with the
    // buttons' parent as the dialog's host.
    QObject::connect(r.resign, &QAbstractButton::clicked, parent,
                     [&c, parent] { fireAndForget(confirmResign(c, parent), QStringLiteral("认输")); });
    QObject::connect(r.review, &QAbstractButton::clicked, parent, [&page] { page.runFlow(ScreenFlow::runReview); });
    QObject::connect(r.settings, &QAbstractButton::clicked, parent, [&page] { page.runFlow(ScreenFlow::gameSettings); });
    return r;
}

// Pairs buttons and rules field by field. A button added to RailButtons needs its line here too,
// or its label and enabled state would never follow the game.
void applyRail(const RailButtons& b, const RailControls& r)
{
    apply(b.newGame, r.newGame);
    apply(b.undo, r.undo);
    apply(b.pass, r.pass);
    apply(b.judge, r.judge);
    apply(b.resign, r.resign);
    apply(b.review, r.review);
    apply(b.settings, r.settings);
}

}  // namespace

// ---- Turn mark ----

TurnMark::TurnMark(int size, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("turnMark"));
    setFixedSize(size, size);
}

// Refreshes call this on each game change, so an unchanged kind returns early and causes no
// repaint. The timer runs just while the spinner shows, and a timer_ of 0 means that none is
// running.
void TurnMark::setKind(Kind kind)
{
    if (kind_ == kind)
        return;
    kind_ = kind;
    if (kind == Kind::spinner && !timer_)
        timer_ = startTimer(40);
    if (kind != Kind::spinner && timer_) {
        killTimer(timer_);
        // Back to 0, so that the next change to the spinner starts a new timer instead of taking
        // the killed one for a live one.
        timer_ = 0;
    }
    update();
}

// Advances the spinner by 15 degrees per tick. At 40 ms a tick, 24 ticks make a full turn in 960
// ms; the modulo takes 345 + 15 back to 0, so the angle stays within 0 to 345.
void TurnMark::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_)
        return;
    angle_ = (angle_ + 15) % 360;
    update();
}

void TurnMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the outline, half of which falls outside the shape: the spinner's
    // pen of 2.2 reaches 1.1 beyond the rectangle, within the 1.5 kept free.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    switch (kind_) {
    case Kind::black:
    case Kind::white:
        p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1));
        p.setBrush(kind_ == Kind::black ? QColor(0x1A, 0x1A, 0x1A) : QColor(0xFA, 0xFA, 0xFA));
        p.drawEllipse(r);
        break;
    case Kind::spinner:
        p.setPen(QPen(QColor(kPrimaryGreen), 2.2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. Negating the start
        // makes the arc turn clockwise as angle_ grows: 15 degrees becomes -240. The span of 270
        // degrees leaves a quarter open, which makes the turning visible.
        p.drawArc(r, -angle_ * 16, 270 * 16);
        break;
    case Kind::review:
        // Scales the painter so that a square of 24 units fills the widget; a mark of 18 pixels
        // gets a factor of 0.75.
        p.scale(width() / 24.0, height() / 24.0);
        drawGlyph(p, Glyph::timeline, QColor(kPrimaryGreen));
        break;
    }
}

// ---- Quick actions ----

QuickActions::QuickActions(GamePage& page, QWidget* parent) : QWidget(parent), page_(page)
{
    setObjectName(QStringLiteral("quickActions"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    stopReading_ = chip(Glyph::stop, QStringLiteral("停止朗读"), "quickStopReading", this);
    hideTerritory_ = chip(Glyph::layersClear, QStringLiteral("隐藏形势"), "quickHideTerritory", this);
    clearPins_ = chip(Glyph::close, QStringLiteral("取消回看"), "quickClearPins", this);
    row->addWidget(stopReading_);
    row->addWidget(hideTerritory_);
    row->addWidget(clearPins_);
    row->addStretch(1);
    GameController& c = page_.controller();
    connect(stopReading_, &QToolButton::clicked, this,
            [this] { fireAndForget(page_.ttsService().stop(), QStringLiteral("停止朗读")); });
    connect(hideTerritory_, &QToolButton::clicked, this, [&c] { c.toggleTerritory(); });
    connect(clearPins_, &QToolButton::clicked, this, [&c] { c.clearPinnedSuggestions(); });
    refresh_ = new CoalescedRefresh(this, [this] { refresh(); });
    connectRefresh(page_, refresh_);
    // Reading aloud starts and stops without a move being played, so the speaking state is a
    // refresh source of its own; the stop chip follows it.
    connect(&page_.ttsService().speaking(), &Observable::changed, refresh_, &CoalescedRefresh::schedule);
    refresh();
}

// Decides anew which chips apply, sets their form for the window's width, and hides the whole row
// when none is left.
void QuickActions::refresh()
{
    const GameController& c = page_.controller();
    // Measured on the top-level window and not on this row, whose own width depends on the chips
    // it shows. At 559 pixels the chips are bare icons, at 560 they carry text.
    const bool compact = page_.window()->width() < 560;
    const auto show = [compact](QToolButton* b, bool on) {
        b->setVisible(on);
        b->setText(compact ? QString() : b->property("label").toString());
        b->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    };
    show(stopReading_, page_.ttsService().speaking().value());
    // Hiding the territory is offered when there is something to hide: the display is switched on,
    // no review is running, and the evaluation carries ownership data. The evaluation is tested
    // before it is dereferenced, so the order of the conditions matters.
    show(hideTerritory_, !c.reviewing() && c.showTerritory() && c.positionEval() && c.positionEval()->ownership);
    show(clearPins_, c.pinnedKey().has_value());
    // isHidden() tells whether a chip itself was hidden. isVisible() would also be false because
    // this row is hidden, so after hiding once the row could never come back.
    setVisible(!stopReading_->isHidden() || !hideTerritory_->isHidden() || !clearPins_->isHidden());
}

// ---- Status card ----

StatusCard::StatusCard(GamePage& page, QWidget* parent) : QWidget(parent), page_(page)
{
    setObjectName(QStringLiteral("statusCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    mark_ = new TurnMark(18, this);
    headline_ = new ElidedLabel(this);
    headline_->setObjectName(QStringLiteral("statusHeadline"));
    // As wide as the row leaves it, never wider: the text gives way with "…".
    headline_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextLook(headline_, {.pixelSize = 15, .weight = QFont::DemiBold, .color = QColor(0x1F2A24)});
    headline_->setMinimumWidth(40);
    result_ = new QToolButton(this);
    result_->setObjectName(QStringLiteral("statusShowResult"));
    result_->setText(QStringLiteral("查看结果"));
    result_->setCursor(Qt::PointingHandCursor);
    result_->setStyleSheet(QStringLiteral("QToolButton { border: none; color: #1B6E4F; font-weight: 600; }"));
    connect(result_, &QToolButton::clicked, this, [this] { page_.runFlow(ScreenFlow::showResult); });
    auto* fold = new QToolButton(this);
    fold->setObjectName(QStringLiteral("railFold"));
    fold->setIcon(glyphIcon(Glyph::doubleLeft, QColor(0x5F, 0x6B, 0x64)));
    fold->setIconSize(QSize(18, 18));
    fold->setToolTip(QStringLiteral("收起操作栏（棋盘更大）"));
    fold->setCursor(Qt::PointingHandCursor);
    fold->setStyleSheet(QStringLiteral("QToolButton { border: none; color: #5F6B64; font-size: 16px; }"));
    // The click just tells the page to collapse the column; this card does not hide anything
    // itself.
    connect(fold, &QToolButton::clicked, this, [this] { page_.setRailCollapsed(true); });
    row->addWidget(mark_);
    row->addWidget(headline_, 1);
    row->addWidget(result_);
    row->addWidget(fold);
    column->addLayout(row);
    lead_ = new StatusLine(QStringLiteral("形势"), {}, this);
    lead_->setObjectName(QStringLiteral("statusLead"));
    captures_ = new StatusLine(QStringLiteral("提子"), {}, this);
    captures_->setObjectName(QStringLiteral("statusCaptures"));
    column->addWidget(lead_);
    column->addWidget(captures_);
    column->addSpacing(2);
    // The chips subscribe and refresh on their own, so no pointer is kept here and refresh() below
    // does not mention them.
    column->addWidget(new QuickActions(page_, this));
}

// Run by LeftColumn, both on construction and after changes. Everything shown is read afresh from
// the controller, so nothing here depends on the previous state.
void StatusCard::refresh()
{
    const GameController& c = page_.controller();
    const ControlState s = ControlState::of(c);
    mark_->setKind(markFor(c, true));
    const QString headline =
        statusHeadline(s, c.game().toPlay() == Stone::black, c.reviewResultText(), c.reviewTotal());
    // Short of room, the move number stays: the turn mark beside it tells the colour.
    headline_->setFullText(headline, statusHeadlineShort(s, c.reviewResultText(), c.reviewTotal()));
    // The label may show a shortened text, so the complete headline is also stored as a property,
    // where it can be read whatever the width.
    headline_->setProperty("fullText", headline);
    // The result can be reopened once the game is over, but not while the review is on the board.
    result_->setVisible(s.isOver && !s.reviewing);
    const std::optional<BoardEval> eval = shownEvaluation(c);
    // Without an evaluation the line is hidden, and its old value stays in it unseen. A new value
    // is written whenever the line is shown.
    lead_->setVisible(eval.has_value());
    if (eval)
        lead_->setValue(leadText(eval->scoreLead));
    captures_->setValue(capturesText(c.blackCaptures(), c.whiteCaptures()));
}

// ---- Game control card ----

GameControlCard::GameControlCard(GamePage& page, QWidget* parent) : QWidget(parent), page_(page)
{
    setObjectName(QStringLiteral("gameControlCard"));
    GameController& c = page_.controller();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SectionLabel(Glyph::gamepad, QStringLiteral("对局"), this));
    // The helper fills in the parent and object name for the card's ActionButtons. An empty icon
    // is allowed, and buttons are full size unless compact is asked for.
    const auto button = [this](bool filled, const QString& label, std::optional<Glyph> icon, const char* name,
                               bool compact = false) {
        auto* b = new ActionButton(filled, label, ActionButton::Options{.compact = compact, .icon = icon}, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    // The half-width buttons are compact: at full size the column's half leaves no room
    // for an icon and three characters.
    newGame_ = button(true, QStringLiteral("重新开始"), Glyph::refresh, "cardNewGame");
    undo_ = button(false, QStringLiteral("悔棋"), Glyph::undo, "cardUndo", true);
    pass_ = button(false, QStringLiteral("停一手"), Glyph::skip, "cardPass", true);
    judge_ = button(false, QStringLiteral("判胜负"), Glyph::gavel, "cardJudge", true);
    // The resign button: a red flag and label on white while it may act, grey otherwise.
    resign_ = new QPushButton(glyphIcon(Glyph::flag, QColor(kDangerRed)), QStringLiteral("认输"), this);
    resign_->setObjectName(QStringLiteral("cardResign"));
    resign_->setCursor(Qt::PointingHandCursor);
    // The resign button is a plain QPushButton beside compact ActionButtons, so it borrows height
    // and font from undo_ to line up with them. That is why undo_ has to exist before this point.
    resign_->setFixedHeight(undo_->sizeHint().height());
    resign_->setFont(undo_->font());
    // The atRest selector gives the same grey to a button that carries this property but is not
    // disabled in Qt's sense, so it looks inactive in both cases.
    resign_->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid #F2B8B0; border-radius: 10px;"
                                          " color: #C0392B; }"
                                          "QPushButton:disabled, QPushButton[atRest=\"true\"] { border-color: #E0E0E0; color: rgba(0,0,0,66); }"));
    review_ = button(false, QStringLiteral("复盘分析"), Glyph::timeline, "cardReview");
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    // New game and review span both columns; the four compact buttons share the two rows between
    // them.
    grid->addWidget(newGame_, 0, 0, 1, 2);
    grid->addWidget(undo_, 1, 0);
    grid->addWidget(pass_, 1, 1);
    grid->addWidget(judge_, 2, 0);
    grid->addWidget(resign_, 2, 1);
    grid->addWidget(review_, 3, 0, 1, 2);
    column->addLayout(grid);
    column->addWidget(divider(this));
    column->addWidget(new StoneLabelSelector(c, true, this));
    // The divider and the switch sit in one wrapper, so that refresh() can hide them together and
    // leave no stray line behind.
    confirmRow_ = new QWidget(this);
    auto* confirmColumn = new QVBoxLayout(confirmRow_);
    confirmColumn->setContentsMargins(0, 0, 0, 0);
    confirmColumn->addWidget(divider(confirmRow_));
    auto* confirmLine = new QHBoxLayout;
    confirmLine->setContentsMargins(0, 4, 0, 0);
    auto* confirmText = new QLabel(QStringLiteral("落子需确认"), confirmRow_);
    confirmText->setToolTip(QStringLiteral("开启后先放虚子，再点一次或按「确认」才落子"));
    confirm_ = new ToggleSwitch(confirmRow_);
    confirm_->setObjectName(QStringLiteral("cardConfirmMove"));
    confirm_->setAccessibleName(QStringLiteral("落子需确认"));
    confirm_->setToolTip(confirmText->toolTip());
    confirmLine->addWidget(confirmText, 1);
    confirmLine->addWidget(confirm_);
    confirmColumn->addLayout(confirmLine);
    column->addWidget(confirmRow_);

    connect(newGame_, &QAbstractButton::clicked, this, [&c] { newGameAction(c); });
    connect(undo_, &QAbstractButton::clicked, this, [&c] { fireAndForget(c.undo(), QStringLiteral("undo ")); });
    connect(pass_, &QAbstractButton::clicked, this, [&c] { fireAndForget(c.pass(), QStringLiteral("pass ")); });
    connect(judge_, &QAbstractButton::clicked, this, [this] { page_.runFlow(ScreenFlow::runJudge); });
    connect(resign_, &QAbstractButton::clicked, this, [this, &c] { fireAndForget(confirmResign(c, this), QStringLiteral("认输")); });
    connect(review_, &QAbstractButton::clicked, this, [this] { page_.runFlow(ScreenFlow::runReview); });
    // clicked comes from the user's action and not from setChecked(), so a refresh that sets the
    // switch does not write the setting back to the controller. Its argument is the state after
    // the click.
    connect(confirm_, &QAbstractButton::clicked, this, [&c](bool on) { c.setConfirmMove(on); });
}

// Takes labels and enabled flags from the card's own rules, which are separate from those of the
// rail, and then copies the confirm setting into the switch.
void GameControlCard::refresh()
{
    const GameController& c = page_.controller();
    const CardControls k = cardControls(ControlState::of(c));
    apply(newGame_, k.newGame);
    apply(undo_, k.undo);
    apply(pass_, k.pass);
    apply(judge_, k.judge);
    apply(resign_, k.resign);
    apply(review_, k.review);
    confirmRow_->setVisible(k.confirmShown);
    // Keeps the switch silent while the controller's value is copied into it, so that listeners do
    // not take the copy for a change by the user. The block lasts until the function returns.
    const QSignalBlocker block(confirm_);
    confirm_->setChecked(c.confirmMove());
    confirm_->setEnabled(k.confirmEnabled);
}

// ---- Left column ----

LeftColumn::LeftColumn(GamePage& page, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("leftColumn"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent: setWidget() below hands the body to the scroll area, which then
    // owns it with the cards inside.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("leftColumnBody"));
    // The column is as wide as the layout makes it; the cards fit into it.
    body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(10, 10, kRightMargin, 10);
    column->setSpacing(4);
    // The cards were made for the column's whole width: a thin scroll bar stands in their
    // right margin when the column must scroll, so they never lose width to it.
    QScrollBar* bar = verticalScrollBar();
    bar->setObjectName(QStringLiteral("leftColumnScrollBar"));
    bar->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }"
                                      "QScrollBar::handle:vertical { background: rgba(0,0,0,56); border-radius: 3px;"
                                      " min-height: 24px; }"
                                      "QScrollBar::handle:vertical:hover { background: rgba(0,0,0,90); }"
                                      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                            .arg(kRightMargin));
    // A maximum above 0 means that the content is taller than the view and the bar is showing. The
    // bar then takes the 6 pixels that the margin gives up, so the cards keep their width: in a
    // column of 300, 300 - 10 - 6 = 284 without the bar, and 294 - 10 - 0 = 284 with it.
    connect(bar, &QScrollBar::rangeChanged, this, [column](int, int max) {
        column->setContentsMargins(10, 10, max > 0 ? 0 : kRightMargin, 10);
    });
    status_ = new StatusCard(page);
    control_ = new GameControlCard(page);
    opponent_ = new OpponentCard(page.controller());
    column->addWidget(new Card(status_));
    column->addWidget(new Card(control_));
    column->addWidget(new Card(opponent_));
    column->addStretch(1);
    setWidget(body);
    refresh_ = new CoalescedRefresh(this, [this] { refresh(); });
    connectRefresh(page, refresh_);
    refresh();
}

// Passes the refresh on to the two cards that do not subscribe themselves. The opponent card is
// not driven from here.
void LeftColumn::refresh()
{
    status_->refresh();
    control_->refresh();
}

// ---- Left rail ----

LeftRail::LeftRail(GamePage& page, QWidget* parent) : QScrollArea(parent), page_(page)
{
    setObjectName(QStringLiteral("leftRail"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rule names this widget's object name, so the border does not spread to the widgets
    // inside the rail. Renaming the object would lose the border.
    setStyleSheet(QStringLiteral("QScrollArea#leftRail { border-right: 1px solid #E4E4E0; }"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 8, 4, 8);
    column->setSpacing(4);
    unfold_ = new QToolButton(body);
    unfold_->setObjectName(QStringLiteral("railUnfold"));
    unfold_->setIcon(glyphIcon(Glyph::doubleRight, QColor(0x5F, 0x6B, 0x64)));
    unfold_->setIconSize(QSize(18, 18));
    unfold_->setToolTip(QStringLiteral("展开操作栏"));
    unfold_->setCursor(Qt::PointingHandCursor);
    unfold_->setStyleSheet(QStringLiteral("QToolButton { border: none; color: #5F6B64; font-size: 16px; }"));
    connect(unfold_, &QToolButton::clicked, this, [this] { page_.setRailCollapsed(false); });
    column->addWidget(unfold_, 0, Qt::AlignHCenter);
    mark_ = new TurnMark(18, body);
    column->addWidget(mark_, 0, Qt::AlignHCenter);
    caption_ = new QLabel(body);
    caption_->setObjectName(QStringLiteral("railCaption"));
    caption_->setAlignment(Qt::AlignHCenter);
    setTextLook(caption_, {.pixelSize = 11, .color = QColor(0x5F6B64)});
    column->addWidget(caption_);
    auto* line = divider(body);
    // Overrides the divider's free width, so it shows as a short centred stroke between the
    // caption and the buttons.
    line->setFixedWidth(32);
    column->addWidget(line, 0, Qt::AlignHCenter);
    // The buttons are children of the scrolled body, so they move with it, and the body also
    // becomes the host of the resign dialog.
    buttons_ = makeRailButtons(page_, body, QStringLiteral("rail"));
    for (RailButton* b : {buttons_.newGame, buttons_.undo, buttons_.pass, buttons_.judge, buttons_.resign,
                          buttons_.review, buttons_.settings})
        column->addWidget(b);
    column->addStretch(1);
    setWidget(body);
    refresh_ = new CoalescedRefresh(this, [this] { refresh(); });
    connectRefresh(page_, refresh_);
    refresh();
}

// refresh() never touches this button's visibility, so the page's choice holds until it calls this
// again.
void LeftRail::setShowUnfold(bool show)
{
    unfold_->setVisible(show);
}

void LeftRail::refresh()
{
    const GameController& c = page_.controller();
    const ControlState s = ControlState::of(c);
    mark_->setKind(markFor(c, false));
    // Reviewing is tested first, so a finished game under review is labelled as a review.
    // Otherwise the number is that of the move about to be played: with 0 stones down it reads 1,
    // after 12 moves it reads 13.
    caption_->setText(s.reviewing ? QStringLiteral("复盘")
                      : s.isOver  ? QStringLiteral("终局")
                                  : QStringLiteral("%1手").arg(s.moveCount + 1));
    applyRail(buttons_, railControls(s));
}

// ---- Portrait status bar ----

PortraitStatusBar::PortraitStatusBar(GamePage& page, QWidget* parent) : QWidget(parent), page_(page)
{
    setObjectName(QStringLiteral("portraitStatusBar"));
    setMinimumHeight(26);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(8);
    // This stretch and the one at the end of the row share the spare width, which keeps the
    // content centred.
    row->addStretch(1);
    mark_ = new TurnMark(16, this);
    headline_ = new QLabel(this);
    headline_->setObjectName(QStringLiteral("portraitHeadline"));
    setTextLook(headline_, {.pixelSize = 14, .weight = QFont::DemiBold, .color = QColor(0x1F2A24)});
    lead_ = new QLabel(this);
    lead_->setObjectName(QStringLiteral("portraitLead"));
    setTextLook(lead_, {.pixelSize = 13, .color = QColor(0x7A837E)});
    row->addWidget(mark_);
    row->addWidget(headline_);
    row->addWidget(lead_);
    row->addWidget(new QuickActions(page_, this));
    row->addStretch(1);
    refresh_ = new CoalescedRefresh(this, [this] { refresh(); });
    connectRefresh(page_, refresh_);
    refresh();
}

// Shows the same headline and evaluation as the status card, but always in full, without captures,
// and with the turn mark in its form without the review sign.
void PortraitStatusBar::refresh()
{
    const GameController& c = page_.controller();
    const ControlState s = ControlState::of(c);
    mark_->setKind(markFor(c, false));
    headline_->setText(statusHeadline(s, c.game().toPlay() == Stone::black, c.reviewResultText(), c.reviewTotal()));
    const std::optional<BoardEval> eval = shownEvaluation(c);
    lead_->setVisible(eval.has_value());
    if (eval)
        lead_->setText(leadText(eval->scoreLead));
}

// A release on the bar folds the AI panel, whichever mouse button it was. Releases on the labels
// count as well, since a plain QLabel lets mouse events through to its parent; the chips handle
// their own left clicks.
void PortraitStatusBar::mouseReleaseEvent(QMouseEvent* event)
{
    page_.collapseAiPanel();
    QWidget::mouseReleaseEvent(event);
}

// ---- Portrait action bar ----

PortraitActionBar::PortraitActionBar(GamePage& page, QWidget* parent) : QWidget(parent), page_(page)
{
    setObjectName(QStringLiteral("portraitActionBar"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(2, 0, 2, 0);
    stack->setSpacing(0);
    strip_ = new StateBarStrip(page_.controller(), 46, 0, this);
    strip_->setObjectName(QStringLiteral("portraitStateBars"));
    stack->addWidget(strip_);

    // The strip, the row of seven and the row of five are three alternatives stacked in one
    // layout. They all exist from the start, and refresh() switches between them by visibility.
    seven_ = new QWidget(this);
    auto* sevenRow = new QHBoxLayout(seven_);
    sevenRow->setContentsMargins(0, 0, 0, 0);
    sevenRow->setSpacing(0);
    buttons_ = makeRailButtons(page_, seven_, QStringLiteral("bar"));
    for (RailButton* b : {buttons_.newGame, buttons_.undo, buttons_.pass, buttons_.judge, buttons_.resign,
                          buttons_.review, buttons_.settings})
        sevenRow->addWidget(b, 1);
    stack->addWidget(seven_);

    five_ = new QWidget(this);
    auto* fiveRow = new QHBoxLayout(five_);
    fiveRow->setContentsMargins(0, 0, 0, 0);
    fiveRow->setSpacing(0);
    GameController& c = page_.controller();
    // Builds a whole set to get the review and settings buttons with their connections ready made.
    // The other five are deleted once control returns to the event loop and must not be used after
    // this; the struct is local, so no pointer to them is kept.
    const RailButtons shared = makeRailButtons(page_, five_, QStringLiteral("setupBar"));
    // Only the review and settings buttons are shared with the seven; the rest go.
    for (RailButton* b : {shared.newGame, shared.pass, shared.judge, shared.resign, shared.undo})
        b->deleteLater();
    setupUndo_ = new RailButton(Glyph::undo, QStringLiteral("悔棋"), false, five_);
    setupUndo_->setObjectName(QStringLiteral("setupBarUndo"));
    restart_ = new RailButton(Glyph::refresh, QStringLiteral("重来"), false, five_);
    restart_->setObjectName(QStringLiteral("setupBarRestart"));
    next_ = new RailButton(Glyph::grid, QStringLiteral("换一题"), false, five_);
    next_->setObjectName(QStringLiteral("setupBarNext"));
    setupReview_ = shared.review;
    setupSettings_ = shared.settings;
    for (RailButton* b : {setupUndo_, restart_, next_, setupReview_, setupSettings_})
        fiveRow->addWidget(b, 1);
    connect(setupUndo_, &QAbstractButton::clicked, this, [&c] { fireAndForget(c.undo(), QStringLiteral("undo ")); });
    connect(restart_, &QAbstractButton::clicked, this, [&c] { c.restartProblem(); });
    connect(next_, &QAbstractButton::clicked, this, [&c] { c.studyNextProblem(); });
    stack->addWidget(five_);

    refresh_ = new CoalescedRefresh(this, [this] { refresh(); });
    connectRefresh(page_, refresh_);
    refresh();
}

void PortraitActionBar::refresh()
{
    const GameController& c = page_.controller();
    const ControlState s = ControlState::of(c);
    // Any of these states puts the strip in place of the buttons. Otherwise the five show for a
    // set-up position that is not under review, and the seven in the remaining cases. The three
    // conditions exclude each other and cover every case, so exactly one row is visible: a set-up
    // position under review, for instance, gets the seven.
    const bool bar = c.setupActive() || c.reviewTrial() || c.trialActive() || c.showingVariation();
    strip_->setVisible(bar);
    seven_->setVisible(!bar && (!s.hasSetup || s.reviewing));
    five_->setVisible(!bar && s.hasSetup && !s.reviewing);
    // Both button rows are updated even while hidden, so a row is already right at the moment it
    // appears.
    applyRail(buttons_, railControls(s));
    const SetupBarControls k = setupBarControls(s);
    apply(setupUndo_, k.undo);
    apply(restart_, k.restart);
    apply(next_, k.next);
    apply(setupReview_, k.review);
    apply(setupSettings_, k.settings);
}

// Paints the white ground first and the one-pixel line along the top edge over it; the other way
// round the line would be covered.
void PortraitActionBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.fillRect(QRect(0, 0, width(), 1), QColor(0xE4, 0xE4, 0xE0));
}

// ---- Resign confirmation ----

ResignDialog::ResignDialog(QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("resignDialog"));
    addTitleRow(this, DialogIcon::none, QStringLiteral("确认认输？"), false);
    auto* text = new QLabel(QStringLiteral("认输后本局立即结束，判对方获胜。"), card());
    text->setWordWrap(true);
    cardLayout()->addWidget(text);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* think = new QPushButton(QStringLiteral("再想想"), card());
    think->setObjectName(QStringLiteral("resignCancel"));
    think->setFlat(true);
    think->setCursor(Qt::PointingHandCursor);
    think->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #1B6E4F; padding: 8px 14px; }"));
    auto* resign = new QPushButton(QStringLiteral("认输"), card());
    resign->setObjectName(QStringLiteral("resignConfirm"));
    resign->setCursor(Qt::PointingHandCursor);
    resign->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; background: #C0392B; color: white;"
                                         " padding: 8px 18px; font-weight: 600; }"));
    actions->addWidget(think);
    actions->addWidget(resign);
    cardLayout()->addLayout(actions);
    // The buttons merely end the dialog with a result. The dialog holds no controller, so
    // resigning is left to confirmResign().
    connect(think, &QPushButton::clicked, this, &QDialog::reject);
    connect(resign, &QPushButton::clicked, this, &QDialog::accept);
    setPrimaryButton(resign);
}

// Suspends while the dialog is open and resigns after an accepted answer; any other way of closing
// it leaves the game as it was. The rail and the control card both come through here.
QCoro::Task<void> confirmResign(GameController& controller, QWidget* context)
{
    // A reference parameter does not keep its object alive across a co_await. The QPointer is
    // taken before the wait and turns null if the controller is destroyed meanwhile, which the
    // test after the wait relies on.
    QPointer<GameController> c(&controller);
    const bool resign = co_await showModalAccepted(new ResignDialog(context));
    if (resign && c)
        c->resign();
}

KAVARIN_DIALOG(ResignDialog, {})

}  // namespace kavarin
