#include "ui/game/board_view.h"

#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/coalesced_refresh.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace kavarin {

namespace {
const QColor kBacking(0xFF3A2C1C);
constexpr qreal kBackingRadius = 6;
}  // namespace

// Black at 10 % over the whole square, with a white card holding a spinner and the text.
// It accepts every mouse event, so nothing under it (the board, the confirm button) is
// reached while it shows.
class BoardVeil : public QWidget {
public:
    explicit BoardVeil(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("boardVeil"));
        spin_.setInterval(40);
        connect(&spin_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 18) % 360;
            update();
        });
    }

    void setMove(std::optional<int> n)
    {
        if (n) {
            const QString text = QStringLiteral("AI 正在计算第 ") + QString::number(*n) + QStringLiteral(" 手的推荐下法…");
            if (text != text_) {
                text_ = text;
                update();
            }
            if (isHidden()) {
                show();
                raise();
                spin_.start();
            }
        } else if (!isHidden()) {
            hide();
            spin_.stop();
        }
    }

    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 26));
        const QFontMetrics fm(font());
        const int w = std::min(width() - 24, fm.horizontalAdvance(text_) + 64);
        const QRectF card(QPointF((width() - w) / 2.0, height() / 2.0 - 24), QSizeF(w, 48));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 30));
        p.drawRoundedRect(card.translated(0, 2), 12, 12);
        p.setBrush(Qt::white);
        p.drawRoundedRect(card, 12, 12);
        const QRectF spinner(card.left() + 18, card.center().y() - 9, 18, 18);
        p.setPen(QPen(QColor(0xFF1B6E4F), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(spinner, -angle_ * 16, 270 * 16);
        p.setPen(QColor(0xFF2B2B2B));
        const QRectF textBox = card.adjusted(46, 0, -12, 0);
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(text_, Qt::ElideRight, int(textBox.width())));
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }

private:
    QString text_;
    QTimer spin_;
    int angle_ = 0;
};

BoardView::BoardView(GameController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), refresh_(new CoalescedRefresh(this, [this] { refresh(); })),
      confirm_(new ActionButton(true, QStringLiteral("确认落子"), {.compact = true, .icon = Glyph::check}, this)),
      veil_(new BoardVeil(this))
{
    setObjectName(QStringLiteral("boardView"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumSize(120, 120);
    confirm_->setObjectName(QStringLiteral("confirmMoveButton"));
    confirm_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    confirm_->hide();
    veil_->hide();
    connect(confirm_, &QAbstractButton::clicked, this, [this] { confirmPendingMove(controller_); });
    connect(&controller_, &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    refresh();
}

const BoardPicture& BoardView::picture()
{
    refresh_->flush();
    return picture_;
}

QWidget* BoardView::veil() const
{
    return veil_;
}

BoardGeometry BoardView::boardGeometry() const
{
    return BoardPainter::geometry(QSizeF(size()), picture_.board.size());
}

QPointF BoardView::pointPosition(Point p) const
{
    const BoardGeometry g = boardGeometry();
    return g.origin + QPointF(g.pad + p.x * g.cell, g.pad + p.y * g.cell);
}

void BoardView::refresh()
{
    // Most of the controller's changes during a game (a background analysis done, the AI's
    // turn beginning) leave the picture as it was: the board is then not painted again.
    BoardPicture next = boardPicture(controller_);
    const bool changed = next.painter().shouldRepaint(picture_.painter());
    // A move changes a few points (the stone, its captures, the last-move mark): only their
    // squares are painted again, and only they go to the screen.
    QRegion area;
    if (changed) {
        if (const std::optional<std::vector<Point>> points = next.painter().changedPoints(picture_.painter())) {
            for (const Point p : *points)
                area += BoardPainter::pointArea(QSizeF(size()), next.board.size(), p).toAlignedRect();
            area &= rect();
        } else {
            area = rect();
        }
        // Read while painting: the paint under way shows its own region; the rest of what
        // changed is painted next.
        if (painting_)
            area -= *painting_;
    }
    picture_ = std::move(next);
    confirm_->setVisible(moveAwaitsConfirmation(controller_));
    veil_->setMove(controller_.reviewLoadingMove());
    placeOverlays();
    if (!area.isEmpty())
        update(area);
}

void BoardView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void BoardView::placeOverlays()
{
    const QSize hint = confirm_->sizeHint();
    const double side = std::min(width(), height());
    const QRectF square(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    const double bottom = square.bottom() - 0.012 * side;
    confirm_->setGeometry(int(std::lround(square.center().x() - hint.width() / 2.0)), int(std::lround(bottom - hint.height())),
                          hint.width(), hint.height());
    veil_->setGeometry(square.toRect());
    veil_->raise();
}

void BoardView::paintEvent(QPaintEvent* event)
{
    // A change not yet read is read now, so nothing stale is drawn; the paint under way
    // shows it in its region, and the refresh asks for the rest.
    painting_ = event->region();
    refresh_->flush();
    painting_.reset();
    QPainter p(this);
    // A board that fills its square stands on the dark backing, rounded as the board is:
    // beyond its corners the column shows through (which paints only those corners again).
    const int n = picture_.board.size();
    // Only at the corners does the backing show: elsewhere the wood covers it whole, and a
    // rounded square filled across the board for a stone's square costs more than the stone.
    const int c = int(std::ceil(kBackingRadius)) + 1;
    const QRegion corners = QRegion(0, 0, c, c) | QRegion(width() - c, 0, c, c) | QRegion(0, height() - c, c, c) |
                            QRegion(width() - c, height() - c, c, c);
    if (!BoardPainter::shrinks(n) && width() == height() && event->region().intersects(corners)) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kBacking);
        p.drawRoundedRect(QRectF(rect()), kBackingRadius, kBackingRadius);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    picture_.painter().paint(p, QSizeF(size()));
}

void BoardView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        refresh_->flush();
        pressedAt_ = hitAt(event->position());
    }
    QWidget::mousePressEvent(event);
}

void BoardView::mouseReleaseEvent(QMouseEvent* event)
{
    // Another button let go while the left one is held leaves the left one's press as it was.
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const std::optional<std::optional<Point>> pressed = std::exchange(pressedAt_, std::nullopt);
    if (!rect().contains(event->position().toPoint()))
        return QWidget::mouseReleaseEvent(event);
    // A tap is pressed and released on one intersection: one that slid off to another
    // between the two puts nothing down (nor anywhere else).
    refresh_->flush();
    if (!pressed || *pressed != hitAt(event->position()))
        return;
    onTap(event->position());
}

std::optional<Point> BoardView::hitAt(QPointF position) const
{
    return BoardPainter::pointAt(position, QSizeF(size()), picture_.board.size());
}

void BoardView::wheelEvent(QWheelEvent* event)
{
    // In a review the wheel over the board steps through the game as a list scrolls: away
    // from oneself back, towards oneself on, one move per notch.
    GameController& c = controller_;
    if (!c.reviewing()) {
        wheelTurned_ = 0;
        return QWidget::wheelEvent(event);
    }
    event->accept();
    wheelTurned_ += event->angleDelta().y();
    constexpr int notch = QWheelEvent::DefaultDeltasPerStep;
    while (wheelTurned_ >= notch) {
        wheelTurned_ -= notch;
        stepReview(c, ReviewStep::previous);
    }
    while (wheelTurned_ <= -notch) {
        wheelTurned_ += notch;
        stepReview(c, ReviewStep::next);
    }
}

void BoardView::onTap(QPointF position)
{
    refresh_->flush();
    GameController& c = controller_;
    // An on-screen keyboard over the window: the tap only puts it away.
    if (QInputMethod* im = QGuiApplication::inputMethod(); im && im->isVisible() && !im->keyboardRectangle().isEmpty()) {
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        return;
    }
    const std::optional<Point> hit = hitAt(position);
    // A whole-game analysis replays its own copy of the moves on the engine: a stone put
    // down meanwhile would have it analyse another game.
    if (c.setupActive()) {
        if (hit && !c.analysingGame())
            c.setupStoneAt(hit->x, hit->y);
        return;
    }
    if (c.showingVariation()) {
        c.stopVariation();
        return;
    }
    if (!c.reviewing()) {
        if (hit && !c.analysingGame())
            fireAndForget(c.tapPoint(*hit), QStringLiteral("落子"));
        return;
    }
    if (c.reviewTrial() && hit)
        fireAndForget(c.reviewTrialPlay(*hit), QStringLiteral("复盘试下"));
}

}  // namespace kavarin
