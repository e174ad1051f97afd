/*
 * Draws the rounded key bars that act on the game controller and picks which one a strip shows. A
 * key's click calls the controller, its changed signal comes back through a CoalescedRefresh, and
 * refresh() then reads the controller anew to set what is enabled, highlighted or written. The
 * strip asks activeStateBar for the kind to show, builds that bar on first need, hides the earlier
 * one and fits the new one into its room. Scaling runs from the strip's place() through fitInto
 * and applyScale to the bar's setScale. The controller is held by reference and must outlive the
 * bars and the strip.
 */
#include "ui/game/state_bars.h"

#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/game/setup_done_dialog.h"
#include "ui/widgets/board_coord.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/ui_kit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>

#include <cmath>

namespace kavarin {

namespace {

// Pixel sizes at scale 1. BarKey::setScale puts both through scaled(), so at 0.8 a key is 29 px
// wide (28.8 rounded) and its icon 16.
constexpr int kKey = 36;
constexpr int kIcon = 20;
const QColor kCapsuleGreen(0xFF1F4D3A);
const QColor kDimOnDark(255, 255, 255, 90);

// The check mark on a light bar is white because BarKey::paintEvent puts a filled disc behind it.
// Other glyphs are dark on a light bar and white on a dark one.
QIcon keyIcon(Glyph glyph, bool onLight)
{
    if (glyph == Glyph::check && onLight)
        return glyphIcon(glyph, Qt::white, QColor(255, 255, 255, 150));
    return onLight ? glyphIcon(glyph, QColor(0xFF3A3A3A)) : glyphIcon(glyph, Qt::white, kDimOnDark);
}

int scaled(int base, double scale)
{
    // Rounds to the nearest pixel but never below 1, so that no size or margin vanishes at a small
    // scale: a margin of 4 at 0.3 is 1.2 and gives 1.
    return std::max(1, int(std::lround(base * scale)));
}

}  // namespace

BarKey::BarKey(Glyph glyph, const QString& tip, const char* name, bool onLight, QWidget* parent)
    : QToolButton(parent), glyph_(glyph), onLight_(onLight)
{
    setObjectName(QString::fromLatin1(name));
    setToolTip(tip);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the key, but a click on it does not take the keyboard focus from the widget that
    // has it.
    setFocusPolicy(Qt::TabFocus);
    setIcon(keyIcon(glyph, onLight));
    // Gives the key its size for scale 1, so a bar made of BarKeys alone needs no setScale call in
    // its constructor.
    setScale(1);
}

void BarKey::setGlyph(Glyph glyph)
{
    // A refresh sets the play key's glyph each time; the icon is made again only when the glyph
    // really changes.
    if (glyph == glyph_)
        return;
    glyph_ = glyph;
    setIcon(keyIcon(glyph, onLight_));
}

void BarKey::setScale(double scale)
{
    setFixedSize(scaled(kKey, scale), scaled(kKey, scale));
    setIconSize(QSize(scaled(kIcon, scale), scaled(kIcon, scale)));
}

void BarKey::setHighlighted(bool on)
{
    if (on == highlighted_)
        return;
    highlighted_ = on;
    update();
}

// Paints the whole key without the base class, so the order matters: the disc first, then the
// hover or press tint, the icon on top. The check key's own disc excludes the highlight disc.
void BarKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF disc = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (glyph_ == Glyph::check && onLight_) {
        p.setBrush(isEnabled() ? QColor::fromRgba(kPrimaryGreen) : QColor(0xFFB8C8BF));
        p.drawEllipse(disc);
    } else if (highlighted_) {
        p.setBrush(QColor::fromRgba(kLightGreen));
        p.drawEllipse(disc);
    }
    if (isEnabled() && (underMouse() || isDown())) {
        p.setBrush(onLight_ ? QColor(0, 0, 0, isDown() ? 30 : 14) : QColor(255, 255, 255, isDown() ? 60 : 30));
        p.drawEllipse(disc);
    }
    const QSize icon = iconSize();
    // Centres the icon by hand: a 36 px key with a 20 px icon starts it at (36 - 20) / 2 = 8.
    const QRect at((width() - icon.width()) / 2, (height() - icon.height()) / 2, icon.width(), this->icon().isNull() ? 0 : icon.height());
    this->icon().paint(&p, at, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

// Does not call refresh(), which is pure virtual here while the derived part does not exist yet;
// each derived constructor calls it last, once its widgets are made. The callback skips a hidden
// bar, and showEvent makes up for that.
StateBar::StateBar(GameController& controller, bool light, QWidget* parent)
    : QFrame(parent), controller_(controller), row_(new QHBoxLayout(this)),
      refresh_(new CoalescedRefresh(this, [this] {
          if (isVisible())
              refresh();
      })),
      light_(light)
{
    row_->setContentsMargins(8, 4, 8, 4);
    row_->setSpacing(2);
    // The layout pins the bar to its own size hint, so the bar follows when a child is shown,
    // hidden or rescaled.
    row_->setSizeConstraint(QLayout::SetFixedSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&controller_, &GameController::changed, refresh_, &CoalescedRefresh::schedule);
}

void StateBar::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Changes that came while the bar was hidden were skipped by the callback of refresh_, so the
    // controller is read again on each show.
    refresh();
}

void StateBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves 2 px free at the bottom for the shadow, which is the same shape moved down by 1.5. A
    // bar 44 px high gets a body of 41 with its lower edge at 42, and the shadow ends at 43.5.
    const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -2);
    const double radius = body.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawRoundedRect(body.translated(0, 1.5), radius, radius);
    p.setBrush(light_ ? QColor(Qt::white) : kCapsuleGreen);
    p.drawRoundedRect(body, radius, radius);
}

void StateBar::applyScale(double scale)
{
    // The exact comparison of doubles works because fitInto hands over stepped values: the same
    // step gives the same number.
    if (scale == scale_)
        return;
    scale_ = scale;
    setScale(scale);
    // Drops the layout's cached sizes, so that the sizeHint() which fitInto returns right
    // afterwards already follows the new scale.
    row_->invalidate();
}

void StateBar::setScale(double scale)
{
    scaleKeys(scale);
}

void StateBar::scaleKeys(double scale)
{
    // Looks the keys up among the children instead of the members, so keys that no member holds,
    // such as the set-up bar's clear, cancel and done, scale too. Other widgets have to be scaled
    // in the bar's own setScale.
    for (BarKey* key : findChildren<BarKey*>())
        key->setScale(scale);
    row_->setContentsMargins(scaled(8, scale), scaled(4, scale), scaled(8, scale), scaled(4, scale));
}

QSize StateBar::naturalSize() const
{
    const QSize now = sizeHint();
    if (scale_ == 1)
        return now;
    // Works back from the current hint by division instead of laying the bar out again at scale 1:
    // a hint of 250 at scale 0.8 gives 312.5, rounded up to 313.
    return {int(std::ceil(now.width() / scale_)), int(std::ceil(now.height() / scale_))};
}

QSize StateBar::fitInto(QSize room)
{
    const QSize natural = naturalSize();
    // The tighter direction decides, and the 1.0 keeps the bar from growing. A natural 300 x 44 in
    // a room of 250 x 60 gives 0.833, which the steps below turn into 0.8. The max(1, ...) avoids
    // a division by zero for an empty hint, and 0.3 is where shrinking stops.
    const double fit = std::min({1.0, double(room.width()) / std::max(1, natural.width()),
                                 double(room.height()) / std::max(1, natural.height())});
    // In steps of 5 %, so that the bar does not change size with every pixel of a resize.
    applyScale(fit >= 1 ? 1.0 : std::max(0.3, std::floor(fit * 20) / 20));
    return sizeHint();
}

// ---- Variation ----

VariationBar::VariationBar(GameController& controller, QWidget* parent)
    : StateBar(controller, false, parent),
      first_(new BarKey(Glyph::first, QStringLiteral("回到第一手"), "variationFirst", false, this)),
      prev_(new BarKey(Glyph::previous, QStringLiteral("上一手"), "variationPrev", false, this)),
      play_(new BarKey(Glyph::play, QStringLiteral("播放"), "variationPlay", false, this)),
      next_(new BarKey(Glyph::next, QStringLiteral("下一手"), "variationNext", false, this)),
      last_(new BarKey(Glyph::last, QStringLiteral("跳到最后"), "variationLast", false, this)),
      counter_(new QLabel(this)), candidates_(new QComboBox),
      close_(new BarKey(Glyph::close, QStringLiteral("退出演示"), "variationClose", false, this))
{
    setObjectName(QStringLiteral("variationBar"));
    counter_->setObjectName(QStringLiteral("variationCounter"));
    counter_->setAlignment(Qt::AlignCenter);
    setTextLook(counter_, {.color = QColor(Qt::white)});
    candidates_->setObjectName(QStringLiteral("variationCandidates"));
    candidates_->setFocusPolicy(Qt::TabFocus);
    candidates_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    candidates_->setStyleSheet(QStringLiteral("QComboBox { border: none; background: transparent; color: #222; padding: 0 2px; }"));
    candidateBox_ = dropdownBox(candidates_, std::nullopt, QMargins(8, 0, 4, 0));
    candidateBox_->setParent(this);
    for (QWidget* w : std::initializer_list<QWidget*>{first_, prev_, play_, next_, last_})
        row_->addWidget(w);
    row_->addSpacing(4);
    row_->addWidget(counter_);
    row_->addSpacing(4);
    row_->addWidget(candidateBox_);
    row_->addWidget(close_);
    // The lambdas refer to the controller object itself through c, not to a copy. With `this` as
    // their context, the connections end with the bar.
    GameController& c = controller_;
    connect(first_, &QAbstractButton::clicked, this, [&c] { c.variationFirst(); });
    connect(prev_, &QAbstractButton::clicked, this, [&c] { c.variationPrev(); });
    connect(play_, &QAbstractButton::clicked, this, [&c] { c.variationTogglePlay(); });
    connect(next_, &QAbstractButton::clicked, this, [&c] { c.variationNext(); });
    connect(last_, &QAbstractButton::clicked, this, [&c] { c.variationLast(); });
    connect(close_, &QAbstractButton::clicked, this, [&c] { c.stopVariation(); });
    // QComboBox emits activated only when the user picks an item, so the index that refresh() sets
    // does not come back as a selection.
    connect(candidates_, &QComboBox::activated, this, [&c](int index) { c.selectVariationCandidate(index); });
    // By now the object is a VariationBar, so this virtual call reaches the override below and
    // gives the counter and the list their fonts for scale 1.
    setScale(1);
    refresh();
}

// The counter and the candidate list are no BarKeys, so scaleKeys passes them by and their fonts
// are set here. The counter's minimum width keeps the bar steady while its text grows from \"1 /
// 9\" to \"10 / 12\", as long as the text fits in it.
void VariationBar::setScale(double scale)
{
    scaleKeys(scale);
    QFont f = counter_->font();
    f.setPointSizeF(10 * scale);
    counter_->setFont(f);
    counter_->setMinimumWidth(scaled(46, scale));
    QFont cf = candidates_->font();
    cf.setPointSizeF(10 * scale);
    candidates_->setFont(cf);
}

QString VariationBar::counterText() const
{
    return counter_->text();
}

void VariationBar::refresh()
{
    const GameController& c = controller_;
    const int length = int(c.variationPoints().size());
    // Steps count from 1 here: at step 1 the two backward keys are off, and at step == length the
    // two forward keys are. With 12 points, step 3 reads \"3 / 12\" and leaves all four on.
    const int step = c.variationStep();
    first_->setEnabled(step > 1);
    prev_->setEnabled(step > 1);
    next_->setEnabled(step < length);
    last_->setEnabled(step < length);
    const bool playing = c.variationPlaying();
    play_->setGlyph(playing ? Glyph::pause : Glyph::play);
    // Three cases: playing offers pause, stopped before the end offers play, and stopped at the
    // last step offers a replay.
    play_->setToolTip(playing ? QStringLiteral("暂停") : (step < length ? QStringLiteral("播放") : QStringLiteral("重播")));
    const QString counter = QString::number(step) + QStringLiteral(" / ") + QString::number(length);
    if (counter_->text() != counter)
        counter_->setText(counter);

    const std::vector<ReviewCandidate> candidates = c.variationCandidates();
    QStringList texts;
    for (const ReviewCandidate& candidate : candidates)
        texts << coordLabel(candidate.point, c.boardSize());
    // A single candidate leaves nothing to choose, so the list shows from two on. The flag also
    // protects the clamp below, whose upper bound would be -1 for an empty list.
    const bool offer = texts.size() > 1;
    // The items are replaced only when the list changed, so an open list stays open.
    const QSignalBlocker blocker(candidates_);
    if (texts != candidateTexts_) {
        candidateTexts_ = texts;
        candidates_->clear();
        candidates_->addItems(texts);
    }
    if (offer) {
        // Keeps the index inside the list: a selected candidate 5 with three texts becomes 2.
        const int selected = std::clamp(c.selectedCandidate(), 0, int(texts.size()) - 1);
        if (candidates_->currentIndex() != selected)
            candidates_->setCurrentIndex(selected);
    }
    candidateBox_->setVisible(offer);
}

// ---- Trials ----

TrialBar::TrialBar(GameController& controller, bool inReview, QWidget* parent)
    : StateBar(controller, false, parent), inReview_(inReview), undo_(new QToolButton(this)),
      close_(new BarKey(Glyph::close, QStringLiteral("结束试下"), inReview ? "reviewTrialClose" : "trialClose", false, this))
{
    // A strip can hold both trial bars at the same time, so each kind gets its own object names.
    setObjectName(inReview ? QStringLiteral("reviewTrialBar") : QStringLiteral("trialBar"));
    undo_->setObjectName(inReview ? QStringLiteral("reviewTrialUndo") : QStringLiteral("trialUndo"));
    undo_->setText(QStringLiteral("撤销"));
    undo_->setIcon(glyphIcon(Glyph::undo, Qt::white, kDimOnDark));
    undo_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    undo_->setCursor(Qt::PointingHandCursor);
    undo_->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: rgba(255,255,255,38); border: none; border-radius: 14px; padding: 4px 12px 4px 8px; }"
        "QToolButton:hover { background: rgba(255,255,255,60); }"
        "QToolButton:disabled { color: rgba(255,255,255,90); background: rgba(255,255,255,18); }"));
    row_->addWidget(undo_);
    row_->addSpacing(6);
    row_->addWidget(close_);
    GameController& c = controller_;
    // The flag is captured by value, as the parameter is gone when the click comes. It chooses
    // between the review's and the game's undo; both are handed to fireAndForget because a slot
    // cannot wait for them.
    connect(undo_, &QAbstractButton::clicked, this, [&c, inReview] {
        if (inReview)
            fireAndForget(c.reviewTrialUndo(), QStringLiteral("撤销试下"));
        else
            fireAndForget(c.trialUndo(), QStringLiteral("撤销试下"));
    });
    connect(close_, &QAbstractButton::clicked, this, [&c, inReview] {
        if (inReview)
            fireAndForget(c.reviewExitTrial(), QStringLiteral("结束试下"));
        else
            fireAndForget(c.exitTrial(), QStringLiteral("结束试下"));
    });
    setScale(1);
    refresh();
}

void TrialBar::setScale(double scale)
{
    scaleKeys(scale);
    // The undo chip is a plain QToolButton that scaleKeys does not touch. At scale 0.5 its icon
    // becomes 9 px, its font 5 pt and its height 15 px.
    undo_->setIconSize(QSize(scaled(18, scale), scaled(18, scale)));
    QFont f = undo_->font();
    f.setPointSizeF(10 * scale);
    undo_->setFont(f);
    undo_->setFixedHeight(scaled(30, scale));
}

void TrialBar::refresh()
{
    undo_->setEnabled(inReview_ ? controller_.canReviewTrialUndo() : controller_.canTrialUndo());
}

// ---- Set-up ----

SetupBar::SetupBar(GameController& controller, QWidget* parent)
    : StateBar(controller, true, parent),
      black_(new BarKey(Glyph::blackStone, QStringLiteral("放黑子"), "setupBlack", true, this)),
      white_(new BarKey(Glyph::whiteStone, QStringLiteral("放白子"), "setupWhite", true, this)),
      eraser_(new BarKey(Glyph::eraser, QStringLiteral("擦掉"), "setupEraser", true, this)),
      undo_(new BarKey(Glyph::undo, QStringLiteral("撤回上一步"), "setupUndo", true, this))
{
    setObjectName(QStringLiteral("setupBar"));
    // refresh() never changes these keys, so no member holds them; the bar owns them as their
    // parent.
    auto* clear = new BarKey(Glyph::clearBoard, QStringLiteral("清空棋盘"), "setupClear", true, this);
    auto* cancel = new BarKey(Glyph::cancel, QStringLiteral("取消摆棋"), "setupCancel", true, this);
    auto* done = new BarKey(Glyph::check, QStringLiteral("摆好了"), "setupDone", true, this);
    auto* divider = new QFrame(this);
    divider->setFixedSize(1, 22);
    divider->setStyleSheet(QStringLiteral("background: rgba(0,0,0,40);"));
    row_->addWidget(black_);
    row_->addWidget(white_);
    row_->addWidget(eraser_);
    row_->addSpacing(4);
    row_->addWidget(divider, 0, Qt::AlignVCenter);
    row_->addSpacing(4);
    row_->addWidget(undo_);
    row_->addWidget(clear);
    row_->addWidget(cancel);
    row_->addSpacing(2);
    row_->addWidget(done);
    GameController& c = controller_;
    connect(black_, &QAbstractButton::clicked, this, [&c] { c.setSetupBrush(Stone::black); });
    connect(white_, &QAbstractButton::clicked, this, [&c] { c.setSetupBrush(Stone::white); });
    // Erasing is a brush like the other two: it puts Stone::empty on the board.
    connect(eraser_, &QAbstractButton::clicked, this, [&c] { c.setSetupBrush(Stone::empty); });
    connect(undo_, &QAbstractButton::clicked, this, [&c] { c.undoSetup(); });
    connect(clear, &QAbstractButton::clicked, this, [&c] { c.clearSetupBoard(); });
    connect(cancel, &QAbstractButton::clicked, this, [&c] { c.cancelSetup(); });
    connect(done, &QAbstractButton::clicked, this,
            [this, &c] { fireAndForget(finishSetup(c, this), QStringLiteral("摆好了")); });
    refresh();
}

void SetupBar::refresh()
{
    // The brush is one value, so at most one of the three keys is highlighted at a time.
    const Stone brush = controller_.setupBrush();
    black_->setHighlighted(brush == Stone::black);
    white_->setHighlighted(brush == Stone::white);
    eraser_->setHighlighted(brush == Stone::empty);
    undo_->setEnabled(controller_.canUndoSetup());
}

// ---- Strip ----

StateBarStrip::StateBarStrip(GameController& controller, int height, int bottomPad, QWidget* parent)
    : QWidget(parent), controller_(controller), bottomPad_(bottomPad),
      refresh_(new CoalescedRefresh(this, [this] { refresh(); }))
{
    setObjectName(QStringLiteral("stateBarStrip"));
    setFixedHeight(height);
    connect(&controller_, &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    // Unlike a bar, the strip refreshes while hidden too, so the right bar is already in place
    // when the strip appears.
    refresh();
}

// Null for none, and also for a kind that has been stored in shown_ but not built yet.
StateBar* StateBarStrip::shownBar() const
{
    switch (shown_) {
    case StateBarKind::setup:
        return setup_;
    case StateBarKind::reviewTrial:
        return reviewTrial_;
    case StateBarKind::trial:
        return trial_;
    case StateBarKind::variation:
        return variation_;
    case StateBarKind::none:
        break;
    }
    return nullptr;
}

void StateBarStrip::build(StateBarKind kind)
{
    // Each bar is made the first time it shows: most games never show most of them.
    const auto make = [this](auto*& bar, auto create) {
        // `bar` refers to the member pointer itself, so the first call stores the new bar there
        // and later calls keep it, with its connections made just once.
        if (!bar)
            bar = create();
    };
    switch (kind) {
    case StateBarKind::setup: make(setup_, [this] { return new SetupBar(controller_, this); }); break;
    case StateBarKind::reviewTrial: make(reviewTrial_, [this] { return new TrialBar(controller_, true, this); }); break;
    case StateBarKind::trial: make(trial_, [this] { return new TrialBar(controller_, false, this); }); break;
    case StateBarKind::variation: make(variation_, [this] { return new VariationBar(controller_, this); }); break;
    case StateBarKind::none: break;
    }
}

void StateBarStrip::buildBars()
{
    for (const StateBarKind kind : {StateBarKind::setup, StateBarKind::reviewTrial, StateBarKind::trial, StateBarKind::variation}) {
        // The shown bar exists already, as refresh() builds each kind it stores in shown_.
        if (kind == shown_)
            continue;
        build(kind);
    }
    for (QWidget* bar : std::initializer_list<QWidget*>{setup_, reviewTrial_, trial_, variation_}) {
        // A child made before its parent is shown would appear together with it, so the bars that
        // are not active are hidden explicitly.
        if (bar != shownBar())
            bar->hide();
    }
}

void StateBarStrip::refresh()
{
    const StateBarKind kind = activeStateBar(controller_);
    if (kind != shown_) {
        // The order matters: shownBar() goes by shown_, so the old bar must be hidden before
        // shown_ changes, and the new one built before it can be shown.
        if (StateBar* old = shownBar())
            old->hide();
        shown_ = kind;
        build(kind);
        if (StateBar* bar = shownBar())
            bar->show();
    }
    // Runs even when the kind stays the same, because the bar's own width can change, for instance
    // when the candidate list appears.
    place();
}

void StateBarStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void StateBarStrip::place()
{
    StateBar* bar = shownBar();
    if (!bar)
        return;
    // The bar is centred in what lies above the bottom pad. With a height of 52 and a pad of 8 the
    // room is 44, so a bar of 300 x 44 in a strip 400 wide lands at (50, 0).
    const int room = height() - bottomPad_;
    const QSize size = bar->fitInto(QSize(width(), room));
    bar->setGeometry((width() - size.width()) / 2, (room - size.height()) / 2, size.width(), size.height());
}

}  // namespace kavarin
