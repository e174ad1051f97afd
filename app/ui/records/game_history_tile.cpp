/*
 * Shows one game record as a row. gameHistoryTileTexts turns the record into strings and colours
 * without any widget, and the constructor lays them out beside a stone and two icon buttons. A
 * left click or an accepted key calls onOpen_, but only while tappable_ is set, which the owner
 * controls through setTappable. The share and delete callbacks live in their buttons' connections
 * and do not depend on that switch. hovered_ serves only the painted background.
 */
#include "ui/records/game_history_tile.h"

#include "ui/records/records_widgets.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/ui_kit.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavarin {

namespace {

// Written as 0xAARRGGBB; QColor ignores the alpha byte of such a number and makes the colour
// opaque.
const QColor kGrey{0xFF8A8F8A};
const QColor kBlunderOrange{0xFFD84315};
const QColor kMistakeOrange{0xFFE09112};
const QColor kDarkStone{0xFF1A1A1A};

QPixmap stoneDot(bool white, qreal dpr)
{
    // The pixmap holds device pixels while the painter works in logical ones: at a ratio of 2 it
    // is 28 by 28 pixels, still drawn as 14 by 14.
    QPixmap pixmap(QSize(14, 14) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xFFB5B8B4), 1));
    p.setBrush(white ? QColor(Qt::white) : kDarkStone);
    // With its pen of width 1 the outline reaches from 1 to 13 on both axes, so the smoothed edge
    // is not cut off by the 14 unit pixmap.
    p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    return pixmap;
}

QToolButton* iconButton(const QPixmap& icon, const QString& tip, const char* name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The radius of 16px in the style is half of this size, which makes the hover background a
    // full circle; change both together.
    button->setFixedSize(32, 32);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 16px; }"
                                         "QToolButton:hover { background: #E9E8E3; }"));
    return button;
}

}  // namespace

GameHistoryTileTexts gameHistoryTileTexts(const GameRecordSummary& record)
{
    GameHistoryTileTexts texts;
    // A record without a colour compares unequal to "white" and gets the dark stone.
    texts.whiteStone = record.humanColor == QStringLiteral("white");
    texts.title = QString::number(record.boardSize) + QStringLiteral(" 路");
    if (record.aiRankLabel)
        texts.opponent = QStringLiteral("vs ") + *record.aiRankLabel;
    // Without a known outcome the result stays unset, and the constructor adds no label for it.
    if (record.humanWon) {
        texts.result = *record.humanWon ? QStringLiteral("胜") : QStringLiteral("负");
        texts.resultColor = *record.humanWon ? dialogColors::accent : kGrey;
    }
    // A missing date still adds an item, with empty text, so the date keeps the first place; the
    // constructor skips empty items.
    texts.subtitle.push_back({record.createdAt ? record.createdAt->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString(), kGrey});
    if (record.moveCount)
        texts.subtitle.push_back({QString::number(*record.moveCount) + QStringLiteral(" 手"), kGrey});
    // Mistakes are listed only when the blunders are known too, because their number is a
    // difference of the two.
    if (record.blunderCount) {
        const int blunders = *record.blunderCount;
        texts.subtitle.push_back({QStringLiteral("恶手 ") + QString::number(blunders), blunders > 0 ? kBlunderOrange : kGrey});
        // With 5 mistakes and 2 blunders the row shows 3. With 1 and 2 the difference is -1, shown
        // as 0 in grey, and anything above 999 is shown as 999. The subtraction runs in long long,
        // so extreme counts cannot overflow an int.
        if (record.mistakeCount) {
            // A record's mistakes include its blunders.
            const long long others = static_cast<long long>(*record.mistakeCount) - blunders;
            texts.subtitle.push_back({QStringLiteral("失误 ") + QString::number(std::clamp(others, 0LL, 999LL)),
                                      others > 0 ? kMistakeOrange : kGrey});
        }
    }
    // A public record and one shared by link both get the link icon in the accent colour; only the
    // tooltip tells them apart.
    texts.sharedLink = !record.isPrivate();
    texts.shareTooltip = record.isPrivate()  ? QStringLiteral("分享")
                         : record.isPublic() ? QStringLiteral("已公开")
                                             : QStringLiteral("已生成分享链接");
    return texts;
}

GameHistoryTile::GameHistoryTile(const GameRecordSummary& record, std::function<void()> onOpen, std::function<void()> onShare,
                                 std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), record_(record), onOpen_(std::move(onOpen))
{
    setObjectName(QStringLiteral("historyTile"));
    setAttribute(Qt::WA_Hover);
    const GameHistoryTileTexts texts = gameHistoryTileTexts(record);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 4, 8);
    row->setSpacing(10);

    auto* dot = new QLabel(this);
    dot->setObjectName(QStringLiteral("tileStone"));
    dot->setPixmap(stoneDot(texts.whiteStone, devicePixelRatioF()));
    dot->setFixedSize(14, 14);
    row->addWidget(dot, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* title = new QLabel(texts.title, this);
    title->setObjectName(QStringLiteral("tileTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: #1F2420;"));
    titleRow->addWidget(title);
    if (texts.opponent) {
        auto* opponent = new QLabel(this);
        opponent->setObjectName(QStringLiteral("tileOpponent"));
        opponent->setStyleSheet(QStringLiteral("font-size: 14px; color: #3F4440;"));
        // A long name is cut to 180 pixels with an ellipsis, so it cannot push the result out of
        // the row; the tooltip keeps it whole.
        opponent->setText(opponent->fontMetrics().elidedText(*texts.opponent, Qt::ElideRight, 180));
        opponent->setToolTip(*texts.opponent);
        titleRow->addWidget(opponent, 0);
    }
    titleRow->addStretch(1);
    if (texts.result) {
        auto* result = new QLabel(*texts.result, this);
        result->setObjectName(QStringLiteral("tileResult"));
        result->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(texts.resultColor.name()));
        titleRow->addWidget(result);
    }
    column->addLayout(titleRow);

    // One wrapping line: the blanks inside an item never break, the gaps between items may.
    QStringList items;
    // Escaping comes before the blanks are replaced, or the "&" of "&nbsp;" would be escaped as
    // well. The separator ends in an ordinary blank, which is where the line may wrap.
    for (const GameHistoryTileTexts::Item& item : texts.subtitle)
        if (!item.text.isEmpty())
            items << QStringLiteral("<span style=\"color:%1;\">%2</span>")
                         .arg(item.color.name(), item.text.toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;")));
    auto* subtitle = new QLabel(items.join(QStringLiteral("&nbsp;&nbsp; ")), this);
    subtitle->setObjectName(QStringLiteral("tileSubtitle"));
    subtitle->setTextFormat(Qt::RichText);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("font-size: 12px;"));
    column->addWidget(subtitle);
    row->addLayout(column, 1);

    const QColor shareColor = texts.sharedLink ? dialogColors::accent : kGrey;
    auto* share = iconButton(recordsIcon(texts.sharedLink ? RecordsIcon::link : RecordsIcon::share, 18, shareColor, devicePixelRatioF()),
                             texts.shareTooltip, "tileShare", this);
    // The button handles its own click, so sharing does not also open the game. The callback may
    // be empty and is tested before the call.
    connect(share, &QToolButton::clicked, this, [onShare = std::move(onShare)] {
        if (onShare)
            onShare();
    });
    row->addWidget(share);
    auto* remove = iconButton(recordsIcon(RecordsIcon::remove, 18, kGrey, devicePixelRatioF()), QStringLiteral("删除"), "tileDelete", this);
    connect(remove, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete)
            onDelete();
    });
    row->addWidget(remove);
    setTappable(true);
}

// Switches opening on or off without rebuilding the row. The focus policy depends on onOpen_
// alone, so a focused row keeps the keyboard while a game is opening.
void GameHistoryTile::setTappable(bool tappable)
{
    tappable_ = tappable;
    setCursor(tappable_ && onOpen_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Tab reaches a row that opens its game; a click leaves the keyboard where it was.
    setFocusPolicy(onOpen_ ? Qt::TabFocus : Qt::NoFocus);
}

void GameHistoryTile::keyPressEvent(QKeyEvent* event)
{
    // The focused row opens its game, as a tap does; Enter never reaches the dialog's close.
    if (onOpen_ && pressesTile(event)) {
        // The key is taken even while tappable_ is false; passed on, it could set off the dialog's
        // primary button, which closes it.
        event->accept();
        if (tappable_)
            onOpen_();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GameHistoryTile::mousePressEvent(QMouseEvent* event)
{
    // The row takes its press, so that it never reaches the dialog's barrier.
    event->accept();
}

void GameHistoryTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Opening happens on release, and only inside the row, so a press can be taken back by
    // dragging off before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && tappable_ && onOpen_)
        onOpen_();
    QWidget::mouseReleaseEvent(event);
}

void GameHistoryTile::paintEvent(QPaintEvent*)
{
    // The background promises that a click does something, so a row that cannot open at the moment
    // stays plain under the pointer.
    if (!hovered_ || !tappable_ || !onOpen_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFF6F5F1));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

void GameHistoryTile::enterEvent(QEnterEvent* event)
{
    // paintEvent reads the flag, so each change of it asks for a repaint.
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void GameHistoryTile::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

}  // namespace kavarin
