/*
 * Lets the user choose what the stones on the board are marked with, by three checkable buttons in
 * one exclusive group. A click goes through choose() to the controller, whose changed signal
 * schedules refresh(), and that checks the button of the controller's mode. A button's id in the
 * group is its index in kSegments, which ties the steps together. The dense form is a single row
 * that refits its font when resized; the full form is a column with a subtitle.
 */
#include "ui/widgets/stone_label_selector.h"

#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/ui_kit.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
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

// The order here is the order on screen. The loops over the buttons run over ids 0 to 2, so
// another entry needs them widened too.
constexpr Segment kSegments[] = {
    {StoneLabelMode::none, u"不标", "stoneLabelNone"},
    {StoneLabelMode::moveNumber, u"手数", "stoneLabelMoveNumber"},
    {StoneLabelMode::coordinate, u"坐标", "stoneLabelCoordinate"},
};

// The horizontal padding of a segment, each side: the dense row has less room.
constexpr int kPad = 10;
constexpr double kDensePoints = 9;
constexpr int kDensePad = 6;

// Builds the box of buttons and enters them in the group. The checked one is drawn at weight 600
// and so needs more width than its plain text, which fitSegments() allows for.
QWidget* segments(QButtonGroup* group, double pointSize, int pad, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("stoneLabelSegments"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral(
        "QFrame#stoneLabelSegments { background: #F1F0EC; border-radius: 8px; }"
        "QToolButton { border: none; border-radius: 6px; padding: 3px %1px; color: #444; background: transparent; }"
        "QToolButton:checked { background: white; color: #1B6E4F; font-weight: 600; }"
        "QToolButton:hover:!checked { color: #1B6E4F; }").arg(pad));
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
        // The id is given explicitly because a group left to choose assigns negative ones, which
        // could not index kSegments.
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
    const double pt = dense ? kDensePoints : 9.75;
    if (dense) {
        setFixedHeight(36);
        setToolTip(QStringLiteral("给棋盘上每颗子标第几手或坐标；AI 讲解说到 D16 时就知道是哪颗子"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* icon = new QLabel(this);
        icon->setPixmap(glyphIcon(Glyph::pin, QColor(0xFF666666)).pixmap(16, 16));
        title_ = new QLabel(QStringLiteral("棋子标注"), this);
        setTextLook(title_, {.color = QColor(0x333333)});
        row->addWidget(icon);
        row->addWidget(title_);
        row->addStretch(1);
        segments_ = segments(group_, pt, kDensePad, this);
        row->addWidget(segments_);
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
        setTextLook(subtitle, {.color = QColor(0, 0, 0, 138)});
        subtitle->setWordWrap(true);
        titles->addWidget(title);
        titles->addWidget(subtitle);
        head->addWidget(icon, 0, Qt::AlignTop);
        head->addLayout(titles, 1);
        column->addLayout(head);
        segments_ = segments(group_, pt, kPad, this);
        column->addWidget(segments_, 0, Qt::AlignLeft);
    }
    // idClicked comes from clicks and not from setChecked(), so refresh() does not lead back into
    // choose().
    connect(group_, &QButtonGroup::idClicked, this, &StoneLabelSelector::choose);
    connect(&controller_, &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    // Shows the controller's present mode at once, without waiting for its first change.
    refresh();
}

void StoneLabelSelector::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (dense_)
        fitSegments();
}

// With a width of 300 and a title 60 wide, the pin's 16 and two gaps of 6 leave a room of 212.
void StoneLabelSelector::fitSegments()
{
    // The segments are scaled down until they fit beside the pin and the title.
    const int room = width() - 16 - 2 * 6 - title_->sizeHint().width();
    // The width the three segments take at a given size, each measured as if selected, so that
    // changing the selection does not call for another fit.
    const auto need = [&](double pt) {
        QFont f = group_->button(0)->font();
        f.setPointSizeF(pt);
        f.setWeight(QFont::DemiBold);  // the selected segment's
        const QFontMetrics fm(f);
        int width = 2 * 2 + 2 * 2;  // the box's margins and the gaps between segments
        for (const Segment& segment : kSegments)
            width += fm.horizontalAdvance(QString::fromUtf16(segment.text)) + 2 * kDensePad + 4;
        return width;
    };
    double pt = kDensePoints;
    // Goes down in quarter points from 9 to 6.75 at the lowest; there it stops even if the
    // segments are still too wide.
    while (pt > kDensePoints * 0.75 && need(pt) > room)
        pt -= 0.25;
    for (QAbstractButton* b : group_->buttons()) {
        // Quarter steps are exact in a double, so equality holds for a size already set, and the
        // button is spared a needless new layout.
        if (b->font().pointSizeF() == pt)
            continue;
        QFont f = b->font();
        f.setPointSizeF(pt);
        b->setFont(f);
    }
}

StoneLabelMode StoneLabelSelector::shownMode() const
{
    const int id = group_->checkedId();
    // checkedId() is -1 while no button is checked; the first entry stands in for that.
    return kSegments[id < 0 ? 0 : id].mode;
}

void StoneLabelSelector::refresh()
{
    const StoneLabelMode mode = controller_.stoneLabelMode();
    for (int id = 0; id < 3; ++id) {
        if (kSegments[id].mode == mode) {
            QAbstractButton* b = group_->button(id);
            // Holds back this button's own signals while it is checked from code. The exclusive
            // group unchecks the one before it.
            const QSignalBlocker blocker(b);
            b->setChecked(true);
        }
    }
}

void StoneLabelSelector::choose(int id)
{
    const StoneLabelMode mode = kSegments[id].mode;
    // Compared with the controller and not with the buttons, since the click has already moved the
    // check.
    if (mode == controller_.stoneLabelMode())
        return;
    fireAndForget(controller_.setStoneLabelMode(mode), QStringLiteral("棋子标注"));
}

}  // namespace kavarin
