/*
 * Lists the notices held by NoticeService and lets the user mark them as read. The constructor
 * builds the frame, connects to the service's two lists, starts a refresh and a one-shot timer,
 * and draws what is already there. Each later change of either list queues a rebuild, which merges
 * the two lists, makes one view per notice and swaps the new list into the scroll area. The mark
 * buttons and the timer only call the service; the picture changes when the service's lists do.
 */
#include "ui/account/notice_center_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "appshell/url_opener.h"
#include "common/fire_and_forget.h"
#include "ui/account/qr_login_view.h"
#include "ui/widgets/dialog_intervals.h"
#include "ui/widgets/dialog_widgets.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <set>

namespace kavarin {

// Where an id is in both lists the entry of the complete list wins, with its read flag. Live ids 7
// and 9 with complete ids 9 and 4 give 7, 9, 4. Nothing is sorted, so the order within the
// service's lists is the order shown.
NoticeSections mergeNotices(const std::vector<Notice>& live, const std::vector<Notice>& all)
{
    std::set<qint64> complete;
    for (const Notice& n : all)
        complete.insert(n.id);
    std::vector<Notice> merged;
    for (const Notice& n : live) {
        if (!complete.count(n.id))
            merged.push_back(n);
    }
    merged.insert(merged.end(), all.begin(), all.end());
    NoticeSections sections;
    // merged is a local copy, so its entries can be moved out. The read flag picks the target
    // before the move takes place.
    for (Notice& n : merged)
        (n.read ? sections.read : sections.unread).push_back(std::move(n));
    return sections;
}

// No value, rather than an empty string, stands for no tag, so noticeView() makes no label at all.
// A type not named here still gets the general tag.
std::optional<QString> noticeTag(const QString& type)
{
    if (type == QLatin1String("system"))
        return std::nullopt;
    if (type == QLatin1String("ad"))
        return QStringLiteral("广告");
    if (type == QLatin1String("activity"))
        return QStringLiteral("活动");
    return QStringLiteral("通知");
}

// The day is padded to two digits and the month is not: 12 November gives 11-12 and 5 March gives
// 3-05. The date is taken as the value holds it, without a change of time zone. An invalid time
// gives 0-00.
QString noticeDate(const QDateTime& time)
{
    const QDate day = time.date();
    return QStringLiteral("%1-%2").arg(day.month()).arg(day.day(), 2, 10, QLatin1Char('0'));
}

QCoro::Task<void> showNoticeCenterDialog(QWidget* context)
{
    co_await runDialog(new NoticeCenterDialog(context));
}

namespace {

QPixmap bellIcon(int size, qreal ratio)
{
    // The pixmap has size times ratio device pixels, 33 for a size of 22 at 1.5. Once the ratio is
    // set the painter counts in plain size units, so it must be set before the painter is opened.
    QPixmap pixmap(qRound(size * ratio), qRound(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dialogColors::accent);
    const qreal s = size;
    // Every coordinate is a fraction of the size, so the bell keeps its shape at any size; the
    // ellipse drawn last, centred below it, is the clapper.
    QPainterPath bell;
    bell.moveTo(s * 0.18, s * 0.74);
    bell.lineTo(s * 0.26, s * 0.62);
    bell.lineTo(s * 0.26, s * 0.42);
    bell.cubicTo(s * 0.26, s * 0.22, s * 0.38, s * 0.14, s * 0.5, s * 0.14);
    bell.cubicTo(s * 0.62, s * 0.14, s * 0.74, s * 0.22, s * 0.74, s * 0.42);
    bell.lineTo(s * 0.74, s * 0.62);
    bell.lineTo(s * 0.82, s * 0.74);
    bell.closeSubpath();
    p.drawPath(bell);
    p.drawEllipse(QRectF(s * 0.41, s * 0.76, s * 0.18, s * 0.14));
    return pixmap;
}

QPushButton* smallTextButton(const QString& text, const QColor& color, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; font-size: 12px;"
                                         " padding: 2px 6px; } QPushButton:hover { text-decoration: underline; }")
                              .arg(color.name()));
    return button;
}

QFrame* thinLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #ECEBE6; border: none;"));
    return line;
}

}  // namespace

NoticeCenterDialog::NoticeCenterDialog(QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("noticeCenterDialog"));
    setCardMaxWidth(440);
    QVBoxLayout* card = cardLayout();

    auto* title = new DialogTitleRow(DialogIcon::none, QStringLiteral("消息"), true, this->card());
    // The bell and the button are placed through the row's own layout, which has to be a
    // QHBoxLayout since the cast is unchecked.
    auto* titleRow = static_cast<QHBoxLayout*>(title->layout());
    auto* bell = new QLabel(title);
    bell->setObjectName(QStringLiteral("noticeBell"));
    bell->setFixedSize(22, 22);
    bell->setPixmap(bellIcon(22, devicePixelRatioF()));
    titleRow->insertWidget(0, bell);
    markAll_ = smallTextButton(QStringLiteral("全部已读"), dialogColors::accent, QStringLiteral("noticeMarkAllRead"), title);
    // Index count() - 1 puts the button before the last item, so that item keeps the right end of
    // the row.
    titleRow->insertWidget(titleRow->count() - 1, markAll_);
    // No abort of the dialog is handed over here, unlike the refresh below, so a marking that has
    // begun is not tied to the dialog staying open.
    connect(markAll_, &QPushButton::clicked, this,
            [] { fireAndForget(NoticeService::instance().markAllRead(), QStringLiteral("NoticeCenter.markAllRead ")); });
    connect(title, &DialogTitleRow::closeClicked, this, &QDialog::reject);
    // Nothing to confirm here: Enter closes, as the close mark does.
    setPrimaryButton(title->closeButton());
    card->addWidget(title);

    scroll_ = new QScrollArea(this->card());
    scroll_->setObjectName(QStringLiteral("noticeScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The card is at most 520 high: the title row and the margins take the rest.
    scroll_->setMaximumHeight(440);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: white; border: none; }"));
    scroll_->viewport()->setStyleSheet(QStringLiteral("background: white;"));
    card->addWidget(scroll_, 1);

    NoticeService& notices = NoticeService::instance();
    // Both lists are connected before the refresh starts, so a change it makes straight away is
    // not missed.
    connect(&notices.unreadNotices(), &Observable::changed, this, &NoticeCenterDialog::scheduleRebuild);
    connect(&notices.allNotices(), &Observable::changed, this, &NoticeCenterDialog::scheduleRebuild);

    fireAndForget(notices.refreshAll(requestAbort()), QStringLiteral("NoticeCenter.refreshAll "));
    // The timer is the dialog's: closing the dialog before it fires marks nothing.
    markReadTimer_.setSingleShot(true);
    markReadTimer_.setInterval(dialogIntervals().markRead);
    connect(&markReadTimer_, &QTimer::timeout, this,
            [] { fireAndForget(NoticeService::instance().markAllRead(), QStringLiteral("NoticeCenter.markAllRead ")); });
    markReadTimer_.start();
    // Draws what the service already holds, so the dialog does not wait for the refresh before it
    // shows something.
    rebuild();
}

// One refresh may change both lists; the flag folds the two signals into one queued call. Qt drops
// the queued call if the dialog is destroyed before it runs.
void NoticeCenterDialog::scheduleRebuild()
{
    // Once per turn of the event loop, and never inside the click of a button it removes.
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QMetaObject::invokeMethod(this, &NoticeCenterDialog::rebuild, Qt::QueuedConnection);
}

void NoticeCenterDialog::rebuild()
{
    // Cleared first, so a change signalled while the list is being built queues another rebuild
    // and is not lost.
    rebuildPending_ = false;
    NoticeService& service = NoticeService::instance();
    markAll_->setVisible(!service.unreadNotices().value().empty());
    const NoticeSections sections = mergeNotices(service.unreadNotices().value(), service.allNotices().value());

    // The lists are short: build them anew, keeping where the reader is.
    const int position = scroll_->verticalScrollBar()->value();
    // Made without a parent; the scroll area takes ownership in setWidget() below.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("noticeList"));
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 4, 4, 4);
    layout->setSpacing(12);
    if (sections.unread.empty() && sections.read.empty()) {
        auto* empty = new QLabel(QStringLiteral("没有消息"), list);
        empty->setObjectName(QStringLiteral("noticeEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: #9A9E99; font-size: 13px; padding: 36px 0;"));
        layout->addWidget(empty);
    }
    // Lines stand between neighbours and not at the ends: three notices get two lines.
    for (std::size_t i = 0; i < sections.unread.size(); ++i) {
        if (i > 0)
            layout->addWidget(thinLine(list));
        layout->addWidget(noticeView(sections.unread[i], false));
    }
    if (!sections.read.empty()) {
        // With unread notices above, the read part gets some extra space and a heading that says
        // where it begins; alone it gets the shorter heading.
        const bool afterUnread = !sections.unread.empty();
        if (afterUnread)
            layout->addSpacing(8);
        auto* label = new QWidget(list);
        auto* labelRow = new QHBoxLayout(label);
        labelRow->setContentsMargins(0, 0, 0, 0);
        labelRow->setSpacing(8);
        auto* text = new QLabel(afterUnread ? QStringLiteral("以下是读过的") : QStringLiteral("读过的"), label);
        text->setObjectName(QStringLiteral("noticeReadLabel"));
        text->setStyleSheet(QStringLiteral("color: #9A9E99; font-size: 11px;"));
        labelRow->addWidget(text);
        labelRow->addWidget(thinLine(label), 1);
        layout->addWidget(label);
        for (std::size_t i = 0; i < sections.read.size(); ++i) {
            if (i > 0)
                layout->addWidget(thinLine(list));
            layout->addWidget(noticeView(sections.read[i], true));
        }
    }
    layout->addStretch(1);
    // takeWidget() hands the old list back. Left in place, it would be deleted by setWidget() at
    // once; deleteLater() keeps it until control is back in the event loop.
    if (QWidget* old = scroll_->takeWidget())
        old->deleteLater();
    list_ = list;
    scroll_->setWidget(list);
    // Shrink to the content, up to the greatest height.
    // Wrapped lines make the height depend on the width the card gives.
    const int width = scroll_->viewport()->width() > 100 ? scroll_->viewport()->width() : 392;
    // Labels that wrap grow taller as the width shrinks, so the height is asked for the real
    // width. A viewport of 100 or less is taken as not laid out yet, and 392 is used in its place.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    // A list 300 high makes the area 300 high; one of 900 stops at the maximum of 440 and scrolls.
    scroll_->setMinimumHeight(std::min(height, scroll_->maximumHeight()));
    // Restored last, because setting a new widget moves the view to the top. The scroll bar holds
    // the value within its range, so a list that has become shorter ends at its own end.
    scroll_->verticalScrollBar()->setValue(position);
}

// Builds the view of one notice without a parent; the caller's layout adopts it. dimmed changes
// the opacity alone, while the buttons go by the notice's own read flag.
QWidget* NoticeCenterDialog::noticeView(const Notice& notice, bool dimmed)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("notice-%1").arg(notice.id));
    view->setProperty("noticeRead", notice.read);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    if (const std::optional<QString> tag = noticeTag(notice.type)) {
        auto* label = new QLabel(*tag, view);
        label->setObjectName(QStringLiteral("noticeTag"));
        label->setStyleSheet(notice.isAd() ? QStringLiteral("color: #8A8E89; background: #ECEBE6; border-radius: 4px;"
                                                            " padding: 1px 6px; font-size: 11px;")
                                           : QStringLiteral("color: %1; background: rgba(27,110,79,26); border-radius: 4px;"
                                                            " padding: 1px 6px; font-size: 11px;")
                                                 .arg(dialogColors::accent.name()));
        head->addWidget(label, 0, Qt::AlignVCenter);
    }
    auto* title = new QLabel(notice.title, view);
    title->setObjectName(QStringLiteral("noticeTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: #1F2420; font-size: 14px; font-weight: 600;"));
    // The title takes the spare width, so the tag and the date keep their natural size and a long
    // title wraps between them.
    head->addWidget(title, 1);
    if (notice.time) {
        auto* date = new QLabel(noticeDate(*notice.time), view);
        date->setObjectName(QStringLiteral("noticeDate"));
        date->setStyleSheet(QStringLiteral("color: #9A9E99; font-size: 11px;"));
        head->addWidget(date, 0, Qt::AlignTop);
    }
    layout->addLayout(head);

    if (!notice.content.isEmpty()) {
        auto* content = new QLabel(view);
        content->setObjectName(QStringLiteral("noticeContent"));
        content->setWordWrap(true);
        content->setTextFormat(Qt::RichText);
        // Escaping comes first and the line breaks second: the other way round, the break tags
        // would be escaped too and appear as text. Whatever markup a notice contains is therefore
        // shown literally. The rich text is there for the line height.
        content->setText(QStringLiteral("<div style=\"line-height:145%;\">%1</div>")
                             .arg(notice.content.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
        content->setStyleSheet(QStringLiteral("color: #5F645F; font-size: 13px;"));
        layout->addWidget(content);
    }

    if (notice.link) {
        auto* linkRow = new QHBoxLayout;
        linkRow->setSpacing(10);
        auto* box = new QFrame(view);
        box->setObjectName(QStringLiteral("noticeQrBox"));
        // The rule names the box by its object name, so the border does not spread to the code
        // inside it.
        box->setStyleSheet(QStringLiteral("#noticeQrBox { background: white; border: 1px solid #E2E1DC; border-radius: 6px; }"));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(3, 3, 3, 3);
        auto* code = new QrCodeLabel(*notice.link, 76, box);
        code->setObjectName(QStringLiteral("noticeQr"));
        boxLayout->addWidget(code);
        linkRow->addWidget(box);
        auto* hint = new QLabel(QStringLiteral("用手机扫一扫，直接在手机上打开"), view);
        hint->setStyleSheet(QStringLiteral("color: #9A9E99; font-size: 12px;"));
        hint->setWordWrap(true);
        linkRow->addWidget(hint, 1);
        layout->addLayout(linkRow);
    }

    // A read notice without a link has nothing to offer, so it gets no button row and no empty
    // gap.
    if (notice.link || !notice.read) {
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        if (notice.link) {
            QPushButton* open = smallTextButton(QStringLiteral("查看详情"), dialogColors::accent, QStringLiteral("noticeOpen"), view);
            // A link from the backend opens only as a web page.
            connect(open, &QPushButton::clicked, this, [link = *notice.link] { (void)openWebAddress(link); });
            buttons->addWidget(open);
        }
        if (!notice.read) {
            QPushButton* gotIt = smallTextButton(QStringLiteral("知道了"), QColor(0xFF8A8E89), QStringLiteral("noticeGotIt"), view);
            // The click handler keeps a copy of the notice, because the list it came from may have
            // been replaced by the time of the click.
            connect(gotIt, &QPushButton::clicked, this, [notice] {
                fireAndForget(NoticeService::instance().markRead(notice), QStringLiteral("NoticeCenter.markRead "));
            });
            buttons->addWidget(gotIt);
        }
        layout->addLayout(buttons);
    }

    if (dimmed) {
        auto* effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(0.55);
        // The effect covers the whole view, its code and buttons included, and the buttons still
        // work. The view takes ownership of the effect.
        view->setGraphicsEffect(effect);
    }
    return view;
}

KAVARIN_DIALOG(NoticeCenterDialog, {{"GET", "/api/kavarin/c/notices"}})

}  // namespace kavarin
