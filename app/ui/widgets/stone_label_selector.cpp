#include "ui/widgets/stone_label_selector.h"

#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/ui_kit.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavarin {

namespace {

struct Segment {
    StoneLabelMode mode;
    const char16_t* text;
    const char* name;
};

constexpr Segment kSegments[] = {
    {StoneLabelMode::none, u"不标", "stoneLabelNone"},
    {StoneLabelMode::moveNumber, u"手数", "stoneLabelMoveNumber"},
    {StoneLabelMode::coordinate, u"坐标", "stoneLabelCoordinate"},
};

QWidget* segments(QButtonGroup* group, double pointSize, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("stoneLabelSegments"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral(
        "QFrame#stoneLabelSegments { background: #F1F0EC; border-radius: 8px; }"
        "QToolButton { border: none; border-radius: 6px; padding: 3px 10px; color: #444; background: transparent; }"
        "QToolButton:checked { background: white; color: #1B6E4F; font-weight: 600; }"
        "QToolButton:hover:!checked { color: #1B6E4F; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    for (int id = 0; id < 3; ++id) {
        auto* b = new QToolButton(box);
        b->setText(QString::fromUtf16(kSegments[id].text));
        b->setObjectName(QString::fromLatin1(kSegments[id].name));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        QFont f = b->font();
        f.setPointSizeF(pointSize);
        b->setFont(f);
        group->addButton(b, id);
        row->addWidget(b);
    }
    return box;
}

}  // namespace

StoneLabelSelector::StoneLabelSelector(GameController& controller, bool dense, QWidget* parent)
    : QWidget(parent), controller_(controller), dense_(dense), group_(new QButtonGroup(this)),
      refresh_(new CoalescedRefresh(this, [this] { refresh(); }))
{
    setObjectName(QStringLiteral("stoneLabelSelector"));
    group_->setExclusive(true);
    // The segments are 12 pt in the dense row and 13 pt in the full form; Qt's points are
    // a little larger than the design's, hence the scale.
    const double pt = dense ? 9 : 9.75;
    if (dense) {
        setFixedHeight(36);
        setToolTip(QStringLiteral("给棋盘上每颗子标第几手或坐标；AI 讲解说到 D16 时就知道是哪颗子"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(this);
        icon->setPixmap(glyphIcon(Glyph::pin, QColor(0xFF666666)).pixmap(16, 16));
        auto* title = new QLabel(QStringLiteral("棋子标注"), this);
        title->setStyleSheet(QStringLiteral("color: #333;"));
        row->addWidget(icon);
        row->addWidget(title);
        row->addStretch(1);
        row->addWidget(segments(group_, pt, this));
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        auto* icon = new QLabel(this);
        icon->setPixmap(glyphIcon(Glyph::pin, QColor::fromRgba(kPrimaryGreen)).pixmap(18, 18));
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        auto* title = new QLabel(QStringLiteral("棋子标注"), this);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto* subtitle = new QLabel(QStringLiteral("标手数看顺序；标坐标好对上 AI 讲解里的 D16"), this);
        subtitle->setObjectName(QStringLiteral("stoneLabelSubtitle"));
        subtitle->setStyleSheet(QStringLiteral("color: rgba(0,0,0,138);"));
        subtitle->setWordWrap(true);
        titles->addWidget(title);
        titles->addWidget(subtitle);
        head->addWidget(icon, 0, Qt::AlignTop);
        head->addLayout(titles, 1);
        column->addLayout(head);
        column->addWidget(segments(group_, pt, this), 0, Qt::AlignLeft);
    }
    connect(group_, &QButtonGroup::idClicked, this, &StoneLabelSelector::choose);
    connect(&controller_, &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    refresh();
}

StoneLabelMode StoneLabelSelector::shownMode() const
{
    const int id = group_->checkedId();
    return kSegments[id < 0 ? 0 : id].mode;
}

void StoneLabelSelector::refresh()
{
    const StoneLabelMode mode = controller_.stoneLabelMode();
    for (int id = 0; id < 3; ++id) {
        if (kSegments[id].mode == mode) {
            QAbstractButton* b = group_->button(id);
            const QSignalBlocker blocker(b);
            b->setChecked(true);
        }
    }
}

void StoneLabelSelector::choose(int id)
{
    const StoneLabelMode mode = kSegments[id].mode;
    if (mode == controller_.stoneLabelMode())
        return;
    fireAndForget(controller_.setStoneLabelMode(mode), QStringLiteral("棋子标注"));
}

}  // namespace kavarin
