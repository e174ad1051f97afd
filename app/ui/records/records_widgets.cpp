/*
 * Draws the records icons and builds the parts the dialogs share. recordsIcon() hands
 * drawRecordsIcon() a painter from gridIconPixmap(), and makeRecordsHeader() puts the resulting
 * pixmap in front of a title row. PageStack keeps its pages in one column and shows the one whose
 * position in the order of adding equals current_. addStatePages() builds on that order: called on
 * an empty stack, its three pages get the indices 0 to 2.
 */
#include "ui/records/records_widgets.h"

#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/spinner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavarin {

namespace {

void drawRecordsIcon(QPainter& p, RecordsIcon icon, const QColor& color)
{
    p.setPen(iconPen(color));
    switch (icon) {
    case RecordsIcon::history: {
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This arc starts at 150° and runs 300° clockwise, which leaves a gap of 60° at the left;
        // the next two lines form an arrow head near the gap's upper end.
        p.drawArc(QRectF(3, 3, 18, 18), 150 * 16, -300 * 16);
        p.drawLine(QPointF(3.5, 6.5), QPointF(4.2, 10.6));
        p.drawLine(QPointF(4.2, 10.6), QPointF(8.2, 9.6));
        p.drawLine(QPointF(12, 7.5), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(15, 14));
        break;
    }
    case RecordsIcon::share: {
        p.drawEllipse(QPointF(18, 5), 2.6, 2.6);
        p.drawEllipse(QPointF(6, 12), 2.6, 2.6);
        p.drawEllipse(QPointF(18, 19), 2.6, 2.6);
        // The lines end on the rims of the circles instead of their centres: (8.3, 10.8) lies
        // about 2.6, one radius, from (6, 12).
        p.drawLine(QPointF(8.3, 10.8), QPointF(15.7, 6.3));
        p.drawLine(QPointF(8.3, 13.2), QPointF(15.7, 17.7));
        break;
    }
    case RecordsIcon::link: {
        // A corner radius of half the height, 3.5 of 7, makes each rectangle a capsule. The two
        // overlap between x 11.5 and 12.5.
        p.drawRoundedRect(QRectF(2.5, 8.5, 10, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(11.5, 8.5, 10, 7), 3.5, 3.5);
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        break;
    }
    case RecordsIcon::remove: {
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
        // The path stays open at the top, where the lid line at y 6.5 already covers the edge.
        QPainterPath can;
        can.moveTo(6, 6.5);
        can.lineTo(7, 20.5);
        can.lineTo(17, 20.5);
        can.lineTo(18, 6.5);
        p.drawPath(can);
        p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
        break;
    }
    case RecordsIcon::trend: {
        QPainterPath rise;
        rise.moveTo(3, 17);
        rise.lineTo(9, 11);
        rise.lineTo(13, 15);
        rise.lineTo(21, 7);
        p.drawPath(rise);
        p.drawLine(QPointF(15, 7), QPointF(21, 7));
        p.drawLine(QPointF(21, 7), QPointF(21, 13));
        break;
    }
    case RecordsIcon::feedback: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
        p.drawPath(bubble);
        p.drawLine(QPointF(8, 17), QPointF(7, 21));
        p.drawLine(QPointF(7, 21), QPointF(12, 17));
        p.drawLine(QPointF(7.5, 9), QPointF(16.5, 9));
        p.drawLine(QPointF(7.5, 12.5), QPointF(13, 12.5));
        break;
    }
    case RecordsIcon::image: {
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2.5, 2.5);
        p.drawEllipse(QPointF(8.5, 9.5), 1.6, 1.6);
        QPainterPath hills;
        hills.moveTo(3.5, 18);
        hills.lineTo(10, 12.5);
        hills.lineTo(14, 16);
        hills.lineTo(16.5, 13.5);
        hills.lineTo(20.5, 17.5);
        p.drawPath(hills);
        break;
    }
    case RecordsIcon::support: {
        p.drawArc(QRectF(4, 3.5, 16, 16), 0, 180 * 16);
        p.drawRoundedRect(QRectF(3, 11, 4, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(17, 11, 4, 6), 1.5, 1.5);
        // The lower right quarter of the ellipse, from (14, 21) up to (19, 17), where it meets the
        // bottom edge of the right-hand rounded rectangle.
        p.drawArc(QRectF(9, 13, 10, 8), 270 * 16, 90 * 16);
        break;
    }
    }
}

}  // namespace

QPixmap recordsIcon(RecordsIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    return gridIconPixmap(size, devicePixelRatio, [&](QPainter& p) { drawRecordsIcon(p, icon, color); });
}

DialogTitleRow* makeRecordsHeader(RecordsIcon icon, const QString& title, const QString& hint, QWidget* parent)
{
    auto* header = new DialogTitleRow(DialogIcon::none, title, true, parent);
    // The cast is unchecked, so the title row's layout has to be a QHBoxLayout. The indices below
    // also count on the title being its first item: the mark goes in at 0, which moves the title
    // to 1 and puts the hint at 2.
    auto* row = static_cast<QHBoxLayout*>(header->layout());
    auto* mark = new QLabel(header);
    mark->setObjectName(QStringLiteral("dialogIcon"));
    mark->setPixmap(recordsIcon(icon, 22, dialogColors::accent, header->devicePixelRatioF()));
    mark->setFixedSize(22, 22);
    row->insertWidget(0, mark);
    if (!hint.isEmpty()) {
        // The title gives up its stretch so that the hint sits right after it.
        row->setStretch(1, 0);
        auto* note = new QLabel(hint, header);
        note->setObjectName(QStringLiteral("dialogHint"));
        note->setStyleSheet(QStringLiteral("color: #8A8F8A; font-size: 12px;"));
        // The hint takes over the stretch, so spare width falls behind its text.
        row->insertWidget(2, note, 1, Qt::AlignBottom);
        note->setContentsMargins(0, 0, 0, 3);
    }
    return header;
}

PageStack::PageStack(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

void PageStack::addWidget(QWidget* page)
{
    page->setParent(this);
    layout()->addWidget(page);
    pages_.push_back(page);
    // After the push the new page has the index size - 1. current_ starts at -1, so pages stay
    // hidden until setCurrentIndex() picks one.
    page->setVisible(static_cast<int>(pages_.size()) - 1 == current_);
}

void PageStack::setCurrentIndex(int index)
{
    // An index without a page hides them all but is still remembered, so a page added later at
    // that index shows at once. The box layout leaves hidden pages out of its height.
    current_ = index;
    for (std::size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->setVisible(static_cast<int>(i) == index);
}

StatePages addStatePages(PageStack* body, const QString& prefix, int loadingHeight, const QString& emptyText, int emptyPadding,
                         std::function<void()> retry)
{
    auto* loading = new QWidget(body);
    auto* loadingRow = new QHBoxLayout(loading);
    loadingRow->addWidget(new Spinner(22, dialogColors::accent, loading), 0, Qt::AlignCenter);
    loading->setMinimumHeight(loadingHeight);
    body->addWidget(loading);

    StatePages pages;
    auto* failed = new QWidget(body);
    auto* failedColumn = new QVBoxLayout(failed);
    pages.error = new QLabel(failed);
    pages.error->setObjectName(prefix + QStringLiteral("Error"));
    pages.error->setWordWrap(true);
    makeTextSelectable(pages.error);
    pages.error->setAlignment(Qt::AlignCenter);
    pages.error->setStyleSheet(QStringLiteral("color: %1;").arg(dialogColors::error.name()));
    failedColumn->addWidget(pages.error);
    auto* again = makeLinkButton(QStringLiteral("重试"), failed);
    again->setObjectName(prefix + QStringLiteral("Retry"));
    // The button is its own context object, so the connection lasts as long as the button does.
    // Whatever retry captures has to live that long too.
    QObject::connect(again, &QPushButton::clicked, again, std::move(retry));
    failedColumn->addWidget(again, 0, Qt::AlignCenter);
    body->addWidget(failed);

    pages.empty = new QLabel(emptyText, body);
    pages.empty->setObjectName(prefix + QStringLiteral("Empty"));
    pages.empty->setAlignment(Qt::AlignCenter);
    pages.empty->setStyleSheet(QStringLiteral("color: #5F645F; font-size: 14px; padding: %1px 8px;").arg(emptyPadding));
    body->addWidget(pages.empty);
    // The widget tree under body owns both labels; the struct only points at them.
    return pages;
}

QWidget* makeDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E6E5E0; border: none;"));
    return line;
}

}  // namespace kavarin
