/*
 * Shows the opponent settings of a game and turns the user's choices into controller calls. The
 * constructor builds the widgets once; refresh() then rereads the controller and sets texts,
 * visibility and enabled states from it. A choice does not edit the card itself: it starts a
 * controller task, and the controller's changed signal schedules a refresh through
 * CoalescedRefresh. Which rows are shown or enabled is decided by opponentControls() from a
 * ControlState snapshot, not here.
 */
#include "ui/game/opponent_card.h"

#include "backend/device_service.h"
#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "engine/go_engine.h"
#include "ui/game/control_rules.h"
#include "ui/game/status_banner.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/selectable_text.h"
#include "ui/widgets/ui_kit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavarin {

namespace {

constexpr int kControlWidth = 132;

// The control may come without a parent, as the dropdowns do: adding it to the row's layout makes
// the row its parent. The stretch before it pushes it to the right edge.
QWidget* settingRow(Glyph glyph, const QString& caption, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(6);
    auto* icon = new GlyphMark(glyph, 15, QColor(0x8A, 0x92, 0x8D), row);
    auto* text = new QLabel(caption, row);
    setTextLook(text, {.pixelSize = 13, .color = QColor(0x6B746F)});
    line->addWidget(icon);
    line->addWidget(text);
    line->addStretch(1);
    line->addWidget(control);
    return row;
}

// Made without a parent; the caller must place the box in a widget that takes it over.
QComboBox* dropdown(const char* name)
{
    auto* box = new QComboBox;
    box->setObjectName(QLatin1String(name));
    box->setFrame(false);
    box->setStyleSheet(QStringLiteral("QComboBox { background: transparent; border: none; font-size: 13px; }"));
    return box;
}

}  // namespace

OpponentCard::OpponentCard(GameController& controller, QWidget* parent) : QWidget(parent), c_(controller)
{
    setObjectName(QStringLiteral("opponentCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* sectionRow = new QHBoxLayout;
    sectionRow->setSpacing(6);
    sectionIcon_ = new GlyphMark(Glyph::robot, 16, QColor(kPrimaryGreen), this);
    section_ = new QLabel(QStringLiteral("对手与设置"), this);
    section_->setObjectName(QStringLiteral("opponentTitle"));
    setTextLook(section_, {.pixelSize = 14, .weight = QFont::Bold, .color = QColor(0x1F2A24)});
    sectionRow->addWidget(sectionIcon_);
    sectionRow->addWidget(section_, 1);
    column->addLayout(sectionRow);

    errorBox_ = new QFrame(this);
    errorBox_->setObjectName(QStringLiteral("opponentError"));
    errorBox_->setAttribute(Qt::WA_StyledBackground);
    auto* errorRow = new QHBoxLayout(errorBox_);
    errorRow->setContentsMargins(8, 6, 8, 6);
    errorIcon_ = new GlyphMark(Glyph::error, 16, QColor(kDangerRed), errorBox_);
    // Whole and selectable: a user copies the folder a file must go to.
    error_ = new SelectableText(errorBox_);
    error_->setObjectName(QStringLiteral("opponentErrorText"));
    // The error icon and text must exist by now, as this call styles both of them. It also gives
    // the box its first look, since no look has been stored yet.
    setErrorLook(true);
    errorRow->addWidget(errorIcon_, 0, Qt::AlignTop);
    errorRow->addWidget(error_, 1);
    column->addWidget(errorBox_);

    rank_ = dropdown("opponentRank");
    // The item's data, not its label, identifies a preset: chooseRank() and refresh() both look it
    // up by humanProfile.
    for (const HumanRank& preset : humanRankPresets())
        rank_->addItem(preset.label, preset.humanProfile);
    rankRow_ = settingRow(Glyph::medal, QStringLiteral("段位"), dropdownBox(rank_, kControlWidth), this);
    column->addWidget(rankRow_);

    size_ = dropdown("opponentSize");
    // The plain number is stored beside the label "9 路", so chooseSize() reads it back without
    // parsing text.
    for (int n : {9, 13, 19})
        size_->addItem(QStringLiteral("%1 路").arg(n), n);
    column->addWidget(settingRow(Glyph::grid, QStringLiteral("棋盘"), dropdownBox(size_, kControlWidth), this));

    color_ = new QPushButton(this);
    color_->setObjectName(QStringLiteral("opponentColor"));
    color_->setFixedSize(kControlWidth, 40);
    color_->setCursor(Qt::PointingHandCursor);
    color_->setToolTip(QStringLiteral("点击换边（会重新开局）"));
    color_->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid #A9CDB9; border-radius: 10px;"
                                         " color: #1B6E4F; font-size: 13px; }"
                                         "QPushButton:disabled { border-color: #E0E0E0; color: rgba(0,0,0,66); }"));
    colorRow_ = settingRow(Glyph::swap, QStringLiteral("执子"), color_, this);
    column->addWidget(colorRow_);

    // Only the user's own choices act: a refresh sets the values under a signal blocker and
    // `activated` fires for choices alone.
    connect(rank_, &QComboBox::activated, this, &OpponentCard::chooseRank);
    connect(size_, &QComboBox::activated, this, &OpponentCard::chooseSize);
    // The other colour is worked out at the click, from the controller's present state, so the
    // button holds no state of its own that could fall behind.
    connect(color_, &QPushButton::clicked, this, [this] {
        const Stone other = c_.humanColor() == Stone::black ? Stone::white : Stone::black;
        fireAndForget(c_.setHumanColor(other), QStringLiteral("setHumanColor "));
    });
    // Several changes close together can share one refresh. The direct call below fills the card
    // before the first change comes.
    refresh_ = new CoalescedRefresh(this, [this] { refresh(); });
    connect(&c_, &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    refresh();
}

void OpponentCard::setErrorLook(bool vsAI)
{
    // The optional is empty before the first call and then differs from both true and false, so
    // that call gets through. Later calls with the same value stop here, which spares setting the
    // style sheets on every refresh.
    if (errorLookVsAI_ == vsAI)
        return;
    errorLookVsAI_ = vsAI;
    const QString ground = vsAI ? QStringLiteral("#FDECEA") : QStringLiteral("#F5EFE7");
    const QString ink = vsAI ? QStringLiteral("#B3261E") : QStringLiteral("#6B4A2B");
    errorBox_->setStyleSheet(QStringLiteral("QFrame#opponentError { background: %1; border-radius: 8px; }").arg(ground));
    error_->setStyleSheet(QStringLiteral("QTextEdit { color: %1; font-size: 12px; background: transparent; }").arg(ink));
    errorIcon_->setGlyph(vsAI ? Glyph::error : Glyph::info);
    errorIcon_->setColor(QColor(ink));
}

// Finds the preset whose humanProfile is stored at the index and sets it. Choosing the rank
// already in force starts nothing, nor does an index whose data matches no preset.
void OpponentCard::chooseRank(int index)
{
    const QString key = rank_->itemData(index).toString();
    for (const HumanRank& preset : humanRankPresets()) {
        if (preset.humanProfile == key && !(preset == c_.rank())) {
            fireAndForget(c_.setRank(preset), QStringLiteral("setRank "));
            return;
        }
    }
}

void OpponentCard::chooseSize(int index)
{
    const int size = size_->itemData(index).toInt();
    // `activated` fires even when the user picks the entry already selected. Without this test,
    // picking 19 again on a 19-line board would start a new game and drop the one in play.
    if (size == c_.boardSize())
        return;
    DeviceService::instance().reportEvent(QStringLiteral("game_start"));
    fireAndForget(c_.newGame(size), QStringLiteral("newGame "));
}

void OpponentCard::refresh()
{
    // Both structs are taken once at the top, so the rows below are set from one consistent view
    // of the game.
    const ControlState s = ControlState::of(c_);
    const OpponentControls k = opponentControls(s);
    sectionIcon_->setGlyph(s.vsAI ? Glyph::robot : Glyph::people);
    errorBox_->setVisible(c_.errorText().has_value());
    setErrorLook(s.vsAI);
    if (c_.errorText())
        error_->setText(shortError(*c_.errorText(), s.vsAI ? EngineHint::banner : EngineHint::freePlay));
    rankRow_->setVisible(k.rankShown);
    colorRow_->setVisible(k.colorShown);
    {
        const QSignalBlocker block(rank_);
        // findData gives -1 when no item carries the current profile, and the box then shows no
        // selection rather than a wrong one.
        rank_->setCurrentIndex(rank_->findData(c_.rank().humanProfile));
        rank_->setEnabled(k.rankEnabled);
    }
    {
        const QSignalBlocker block(size_);
        size_->setCurrentIndex(size_->findData(c_.boardSize()));
        size_->setEnabled(k.sizeEnabled);
    }
    const bool black = c_.humanColor() == Stone::black;
    // A button given an icon paints and lays out again, same icon or not: this runs on
    // every change of the game.
    if (const Glyph stone = black ? Glyph::blackStone : Glyph::whiteStone; color_->icon().name() != glyphName(stone))
        color_->setIcon(glyphIcon(stone, Qt::black));
    // Black moves first in Go, so the colour also tells who starts: the human with Black, the AI
    // with White.
    color_->setText(black ? QStringLiteral("执黑·我先手") : QStringLiteral("执白·AI先手"));
    color_->setEnabled(k.colorEnabled);
}

}  // namespace kavarin
