/*
 * Builds the study panel's widgets once in the constructor and afterwards only updates them.
 * Clicks go out to the controller or to finishSetup() and change no widget directly. The
 * controller's changed signal schedules a coalesced refresh, and refresh() derives texts, fills
 * and enabled flags afresh from ControlState and studyControls(). The panel therefore keeps no
 * copy of the game's state that could go stale. refresh() uses the widgets without null checks, so
 * all of them must exist before its first call.
 */
#include "ui/game/study_panel.h"

#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/game/control_rules.h"
#include "ui/game/setup_done_dialog.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/card.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/ui_kit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kavarin {

namespace {

// The status block keeps this height even while the dot and the captures are hidden, so the groups
// below it don't jump when set-up begins or ends.
constexpr int kStatusHeight = 52;

// It has no Q_OBJECT, so qobject_cast cannot target it; refresh() reaches it with a static_cast
// instead.
class TurnDot : public QWidget {
public:
    explicit TurnDot(QWidget* parent) : QWidget(parent) { setFixedSize(11, 11); }
    void setBlack(bool black)
    {
        black_ = black;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 0.8));
        p.setBrush(black_ ? QColor(0x1A, 0x1A, 0x1A) : QColor(0xFA, 0xFA, 0xFA));
        // The half-pixel inset makes the 11 px square a 10 px circle, so the outer half of the 0.8
        // px outline (0.4 px) still falls inside the widget and isn't clipped.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    bool black_ = true;
};

// Returns the whole row for the caller's layout and hands the label back through the reference,
// because refresh() restyles the label later.
QWidget* heading(QLabel*& label, const QString& title, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    label = new QLabel(title, box);
    auto* line = new QFrame(box);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E4E4E0;"));
    row->addWidget(label);
    row->addWidget(line, 1);
    return box;
}

// The inactive colour's alpha is on the 0 to 255 scale: 66 is about 26 % black. The weight and
// size are the same in both styles, so switching doesn't shift the row.
void styleHeading(QLabel* label, bool active)
{
    label->setStyleSheet(active ? QStringLiteral("color: #1B6E4F; font-weight: bold; font-size: 13px;")
                                : QStringLiteral("color: rgba(0,0,0,66); font-weight: bold; font-size: 13px;"));
    label->setProperty("active", active);
}

}  // namespace

// The controller is held by reference and must outlive the panel. titleTrailing may be null;
// otherwise the title's layout reparents it into the body, and the panel owns it from then on.
StudyPanel::StudyPanel(GameController& controller, bool twoColumn, QWidget* titleTrailing, QWidget* parent)
    : QScrollArea(parent), c_(controller), twoColumn_(twoColumn)
{
    setObjectName(twoColumn ? QStringLiteral("studyPanelTwoColumn") : QStringLiteral("studyPanel"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent: setWidget() below hands it to the scroll area, which then owns it
    // and everything built inside it.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("studyPanelBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(6);

    auto* title = new QHBoxLayout;
    auto* cap = new GlyphMark(Glyph::schoolCap, 18, QColor(kPrimaryGreen), body);
    auto* titleText = new QLabel(QStringLiteral("做题模式"), body);
    titleText->setObjectName(QStringLiteral("studyTitle"));
    titleText->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: #1F2A24;"));
    title->addWidget(cap);
    title->addWidget(titleText);
    title->addStretch(1);
    if (titleTrailing)
        title->addWidget(titleTrailing);
    column->addLayout(title);

    status_ = new QWidget(body);
    status_->setObjectName(QStringLiteral("studyStatus"));
    status_->setFixedHeight(kStatusHeight);
    auto* statusColumn = new QVBoxLayout(status_);
    statusColumn->setContentsMargins(0, 2, 0, 2);
    statusColumn->setSpacing(2);
    auto* turnRow = new QHBoxLayout;
    turnRow->setSpacing(6);
    turnDot_ = new TurnDot(status_);
    statusText_ = new QLabel(status_);
    statusText_->setObjectName(QStringLiteral("studyStatusText"));
    statusText_->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600; color: #1F2A24;"));
    turnRow->addWidget(turnDot_);
    turnRow->addWidget(statusText_, 1);
    statusColumn->addLayout(turnRow);
    captures_ = new StatusLine(QStringLiteral("提子"), {}, status_);
    captures_->setObjectName(QStringLiteral("studyCaptures"));
    statusColumn->addWidget(captures_);
    statusColumn->addStretch(1);
    column->addWidget(status_);

    // Buttons start unfilled; refresh() sets the fill and the enabled flag of those that change
    // with the phase.
    const auto button = [body](const QString& label, Glyph icon, const char* name) {
        auto* b = new ActionButton(false, label, ActionButton::Options{.compact = true, .icon = icon}, body);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    black_ = button(QStringLiteral("黑子"), Glyph::blackStone, "studyBlack");
    white_ = button(QStringLiteral("白子"), Glyph::whiteStone, "studyWhite");
    erase_ = button(QStringLiteral("擦掉"), Glyph::eraser, "studyErase");
    undoSetup_ = button(QStringLiteral("撤回"), Glyph::undo, "studyUndoSetup");
    clear_ = button(QStringLiteral("清空"), Glyph::clearBoard, "studyClear");
    done_ = button(QStringLiteral("摆好了"), Glyph::check, "studyDone");
    undo_ = button(QStringLiteral("悔棋"), Glyph::undo, "studyUndo");
    restart_ = button(QStringLiteral("重来"), Glyph::refresh, "studyRestart");
    next_ = button(QStringLiteral("换一题"), Glyph::grid, "studyNext");

    auto* setupBox = new QWidget(body);
    auto* setupColumn = new QVBoxLayout(setupBox);
    setupColumn->setContentsMargins(0, 0, 0, 0);
    setupColumn->setSpacing(0);
    setupColumn->addWidget(heading(setupHeading_, QStringLiteral("摆棋"), setupBox));
    auto* playBox = new QWidget(body);
    auto* playColumn = new QVBoxLayout(playBox);
    playColumn->setContentsMargins(0, 0, 0, 0);
    playColumn->setSpacing(0);
    playColumn->addWidget(heading(playHeading_, QStringLiteral("走棋"), playBox));
    // Equal stretch gives the buttons of a row the same width, and a lone button the full width.
    // The 6 px after each row are added here because the group columns have a spacing of 0.
    const auto row = [](QVBoxLayout* into, std::initializer_list<QWidget*> items) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        for (QWidget* w : items)
            line->addWidget(w, 1);
        into->addLayout(line);
        into->addSpacing(6);
    };
    // The same nine buttons are arranged in one of two ways, fixed for the panel's life. Side by
    // side, both groups have three rows so that they line up, and the trailing stretch keeps them
    // at the top.
    if (twoColumn_) {
        row(setupColumn, {black_, white_});
        row(setupColumn, {erase_, undoSetup_});
        row(setupColumn, {clear_, done_});
        row(playColumn, {undo_});
        row(playColumn, {restart_});
        row(playColumn, {next_});
        setupColumn->addStretch(1);
        playColumn->addStretch(1);
        auto* sides = new QHBoxLayout;
        sides->setSpacing(14);
        sides->addWidget(setupBox, 1);
        sides->addWidget(playBox, 1);
        column->addLayout(sides);
    } else {
        row(setupColumn, {black_, white_, erase_});
        row(setupColumn, {undoSetup_, clear_});
        row(setupColumn, {done_});
        // Sets the groups apart when stacked: 6 px after the last row, these 12 and the body
        // column's spacing of 6 make 24 px.
        setupColumn->addSpacing(12);
        row(playColumn, {undo_});
        row(playColumn, {restart_, next_});
        column->addWidget(setupBox);
        column->addWidget(playBox);
    }
    column->addStretch(1);
    setWidget(body);

    // A local alias lets the lambdas capture the controller itself instead of this. The reference
    // is bound to the controller, so it stays valid after the constructor returns.
    GameController& c = c_;
    connect(black_, &QAbstractButton::clicked, this, [&c] { c.setSetupBrush(Stone::black); });
    connect(white_, &QAbstractButton::clicked, this, [&c] { c.setSetupBrush(Stone::white); });
    // Erasing is a brush like the other two: it places Stone::empty.
    connect(erase_, &QAbstractButton::clicked, this, [&c] { c.setSetupBrush(Stone::empty); });
    connect(undoSetup_, &QAbstractButton::clicked, this, [&c] { c.undoSetup(); });
    connect(clear_, &QAbstractButton::clicked, this, [&c] { c.clearSetupBoard(); });
    // Finishing the set-up and undoing a move are asynchronous, so they are started through
    // fireAndForget(); the slot returns without waiting for them.
    connect(done_, &QAbstractButton::clicked, this,
            [this, &c] { fireAndForget(finishSetup(c, this), QStringLiteral("摆好了 ")); });
    connect(undo_, &QAbstractButton::clicked, this, [&c] { fireAndForget(c.undo(), QStringLiteral("undo ")); });
    connect(restart_, &QAbstractButton::clicked, this, [&c] { c.restartProblem(); });
    connect(next_, &QAbstractButton::clicked, this, [&c] { c.studyNextProblem(); });

    refresh_ = new CoalescedRefresh(this, [this] { refresh(); });
    connect(&c_, &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    // Fills the panel at once, since no changed signal has arrived yet.
    refresh();
}

void StudyPanel::refresh()
{
    const ControlState s = ControlState::of(c_);
    const StudyControls k = studyControls(s, c_.setupBrush());
    // During set-up the hint replaces the side to move, so the dot and captures are hidden. The
    // other branch must show both again, as nothing else does.
    if (s.setupActive) {
        statusText_->setText(QStringLiteral("摆棋中 · 点棋盘放子"));
        turnDot_->hide();
        captures_->hide();
    } else {
        const bool black = c_.game().toPlay() == Stone::black;
        // The member is a plain QWidget pointer because TurnDot is local to this source file. The
        // cast holds as long as the constructor stores nothing else there.
        static_cast<TurnDot*>(turnDot_)->setBlack(black);
        turnDot_->show();
        // Names the move about to be played, not the last one: with 0 moves made it reads 第 1 手,
        // with 12 it reads 第 13 手.
        statusText_->setText((black ? QStringLiteral("轮到黑棋") : QStringLiteral("轮到白棋")) +
                             QStringLiteral(" · 第 %1 手").arg(s.moveCount + 1));
        captures_->setValue(capturesText(c_.blackCaptures(), c_.whiteCaptures()));
        captures_->show();
    }
    styleHeading(setupHeading_, k.setupGroup);
    // The negation keeps exactly one heading active.
    styleHeading(playHeading_, !k.setupGroup);
    black_->setFilled(k.black);
    white_->setFilled(k.white);
    erase_->setFilled(k.erase);
    // The done button is filled exactly when it is enabled, whereas undo is filled throughout
    // play, even when there is nothing to undo and it is disabled.
    done_->setFilled(k.done);
    undo_->setFilled(!s.setupActive);
    for (ActionButton* b : {black_, white_, erase_})
        b->setEnabled(k.brushesEnabled);
    undoSetup_->setEnabled(k.undoSetup);
    clear_->setEnabled(k.clear);
    done_->setEnabled(k.done);
    undo_->setEnabled(k.undo);
    restart_->setEnabled(k.restart);
    next_->setEnabled(k.next);
}

}  // namespace kavarin
