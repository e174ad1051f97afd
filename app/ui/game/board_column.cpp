/*
 * Keeps the board a square as large as the column allows, below whichever state bars the game
 * calls for, and draws the board's shadow around it. A change in the controller schedules a
 * refresh, which shows or hides the bars and then calls place(); a resize or a new alignment goes
 * to place() directly. The info line follows the same controller, but repaints only when what it
 * shows has changed.
 */
#include "ui/game/board_column.h"

#include "controller/game_controller.h"
#include "ui/game/board_inputs.h"
#include "ui/game/board_view.h"
#include "ui/game/state_bars.h"
#include "ui/widgets/coalesced_refresh.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

#include <utility>

namespace kavarin {

namespace {
constexpr int kMargin = 8;   // around the column's content
constexpr int kBarGap = 8;   // under each bar above the board
constexpr int kShadow = 10;  // room for the board's shadow
}  // namespace

BoardColumn::BoardColumn(GameController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), refresh_(new CoalescedRefresh(this, [this] { refresh(); })),
      board_(new BoardView(controller, this))
{
    setObjectName(QStringLiteral("boardColumn"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(&controller_, &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    // Run at once rather than scheduled, so the bars and the board size are right before the first
    // change arrives.
    refresh();
}

void BoardColumn::setBoardAlignment(Qt::Alignment align)
{
    align_ = align;
    place();
}

void BoardColumn::setToolbarsAbove(bool above)
{
    toolbarsAbove_ = above;
    // Each bar's visibility depends on this flag, so a new placement alone would not do.
    refresh();
}

namespace {

// A bar made after the column was shown stays hidden until the column shows it.
template <typename Bar, typename... Args>
Bar* madeHidden(Bar*& bar, Args&&... args)
{
    // bar is a reference to the column's own pointer: the first call fills it in, later calls
    // return the same widget.
    if (!bar) {
        bar = new Bar(std::forward<Args>(args)...);
        bar->hide();
    }
    return bar;
}

}  // namespace

SetupBar* BoardColumn::setupBar() const
{
    // The getter is const but makes the bar on demand, and the bar needs a non-const parent, which
    // then owns it.
    return madeHidden(setup_, controller_, const_cast<BoardColumn*>(this));
}

VariationBar* BoardColumn::variationBar() const
{
    return madeHidden(variation_, controller_, const_cast<BoardColumn*>(this));
}

TrialBar* BoardColumn::trialBar() const
{
    return madeHidden(trial_, controller_, false, const_cast<BoardColumn*>(this));
}

TrialBar* BoardColumn::reviewTrialBar() const
{
    return madeHidden(reviewTrial_, controller_, true, const_cast<BoardColumn*>(this));
}

QList<QWidget*> BoardColumn::barsShown() const
{
    QList<QWidget*> shown;
    // This order is also the order from top to bottom in place(). isHidden asks for the bar's own
    // flag, so bars count even before the column itself is on screen.
    for (QWidget* bar : std::initializer_list<QWidget*>{setup_, variation_, trial_, reviewTrial_})
        if (bar && !bar->isHidden())
            shown << bar;
    return shown;
}

void BoardColumn::refresh()
{
    const GameController& c = controller_;
    // A bar is made the first time it shows.
    const auto show = [](QWidget* existing, auto make, bool on) {
        if (on)
            make()->show();
        else if (existing)
            existing->hide();
    };
    // A bar no longer wanted is hidden, not deleted, and comes back as the same widget.
    show(setup_, [this] { return setupBar(); }, toolbarsAbove_ && c.setupActive());
    show(variation_, [this] { return variationBar(); }, toolbarsAbove_ && c.showingVariation());
    show(trial_, [this] { return trialBar(); }, toolbarsAbove_ && c.trialActive());
    show(reviewTrial_, [this] { return reviewTrialBar(); }, toolbarsAbove_ && c.reviewTrial());
    // While reviewing, the size comes from the reviewed game if there is one, otherwise from the
    // live game.
    const GoGame* shown = c.reviewing() && c.reviewGame() ? c.reviewGame() : &c.game();
    const int size = shown->size();
    if (size != size_) {
        // The size decides in paintEvent whether the column draws the shadow, so a new size needs
        // a repaint even if the board's square stays the same.
        size_ = size;
        update();
    }
    place();
}

void BoardColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void BoardColumn::place()
{
    const QRect area = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    int top = area.top();
    for (QWidget* shown : barsShown()) {
        auto* bar = static_cast<StateBar*>(shown);
        const QSize size = bar->fitInto(QSize(area.width(), bar->naturalSize().height()));
        bar->setGeometry(area.left() + (area.width() - size.width()) / 2, top, size.width(), size.height());
        top += size.height() + kBarGap;
    }
    // The + 1 makes up for QRect's bottom being the last row inside. A column of 416 by 616 with
    // one bar 40 high leaves a room from y 56 to 608; the side is then 400, and the board's y is
    // 56 at the top, 132 centred and 208 at the bottom.
    const QRect room(area.left(), top, area.width(), std::max(0, area.bottom() + 1 - top));
    const int side = std::max(0, std::min(room.width(), room.height()));
    int x = room.left() + (room.width() - side) / 2;
    if (align_ & Qt::AlignLeft)
        x = room.left();
    else if (align_ & Qt::AlignRight)
        x = room.right() + 1 - side;
    int y = room.top();
    if (align_ & Qt::AlignVCenter)
        y = room.top() + (room.height() - side) / 2;
    else if (align_ & Qt::AlignBottom)
        y = room.bottom() + 1 - side;
    const QRect square(x, y, side, side);
    if (board_->geometry() != square) {
        board_->setGeometry(square);
        // The shadow lies on the column, outside the board, so moving the board alone would leave
        // the old one behind.
        update();
    }
}

void BoardColumn::paintEvent(QPaintEvent* event)
{
    if (BoardPainter::shrinks(size_))
        return;  // the painter draws that board's own shadow
    const QRect board = board_->geometry();
    const QRectF square = QRectF(board);
    if (square.isEmpty())
        return;
    // Under the board only its rounded corners show: a repaint of the board paints those
    // corners of the shadow again, not the whole square under it.
    const QRegion covered = QRegion(board.adjusted(6, 0, -6, 0)) | QRegion(board.adjusted(0, 6, 0, -6));
    const QRegion shown = event->region().subtracted(covered);
    if (shown.isEmpty())
        return;
    QPainter p(this);
    p.setClipRegion(shown);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A soft shadow from a few widening rounded rings, a little below the board (the board
    // view draws its own dark backing).
    for (int i = kShadow; i >= 1; --i) {
        // The faint fills pile up, so the shade is darkest by the board and fades outwards.
        // Shifted down by 4, the widest ring reaches 6 px above the board and 14 below it.
        p.setBrush(QColor(0, 0, 0, 4));
        p.drawRoundedRect(square.adjusted(-i, -i + 4, i, i + 4), 6 + i, 6 + i);
    }
}

BoardInfoLine::BoardInfoLine(GameController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), refresh_(new CoalescedRefresh(this, [this] { refresh(); }))
{
    setObjectName(QStringLiteral("boardInfoLine"));
    setFixedHeight(38);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&controller_, &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    refresh();
}

void BoardInfoLine::refresh()
{
    const QString text = infoLineText(controller_);
    const bool dot = !controller_.setupActive();
    const bool black = controller_.game().toPlay() == Stone::black;
    // Controller changes that leave the text, the dot and its colour alone cost no repaint.
    if (text == text_ && dot == dot_ && black == blackToPlay_)
        return;
    text_ = text;
    dot_ = dot;
    blackToPlay_ = black;
    update();
}

void BoardInfoLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double dotSide = 10;
    const double gap = 6;
    const QFontMetricsF fm(font());
    const double natural = fm.horizontalAdvance(text_) + (dot_ ? dotSide + gap : 0);
    // Shrinks a line that is too long but does not enlarge a short one: 250 of content in a width
    // of 208 is scaled by 0.8. The inner max avoids a division by zero when there is neither text
    // nor dot.
    const double scale = std::min(1.0, (width() - 8) / std::max(1.0, natural));
    // With the origin in the middle, scaling keeps the line centred; x then starts at minus half
    // the unscaled width.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale, scale);
    double x = -natural / 2;
    if (dot_) {
        p.setPen(QPen(QColor(0xFF333333), 1));
        p.setBrush(blackToPlay_ ? QColor(0xFF1A1A1A) : QColor(Qt::white));
        p.drawEllipse(QRectF(x, -dotSide / 2, dotSide, dotSide));
        x += dotSide + gap;
    }
    p.setPen(QColor(0, 0, 0, 128));
    // drawText takes the baseline. With an ascent of 12 and a descent of 4 it lies 4 below the
    // middle, so the text reaches 8 up and 8 down.
    p.drawText(QPointF(x, (fm.ascent() - fm.descent()) / 2), text_);
}

}  // namespace kavarin
