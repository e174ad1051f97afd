/*
 * Shows the growth report and moves it between a loading, an error, an empty and a report page.
 * The constructor lays out the pages and starts load(), which awaits the statistics, records the
 * outcome in loading_, error_ and stats_, and has refresh() pick the page from those three. A
 * successful load also has fillReport() rebuild the report page from scratch. loads_ numbers the
 * loads, so that an answer overtaken by a later load is dropped.
 */
#include "ui/records/growth_report_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/records/growth_charts.h"
#include "ui/records/records_sign_in.h"
#include "ui/records/records_widgets.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavarin {

namespace {

const QString kLoginHint = QStringLiteral("登录后即可查看成长报告");

// The values are indices into body_, so their order has to match the order in which the
// constructor adds the pages: addStatePages() adds loading, error and empty, then report_ follows
// as index 3.
enum Page { loadingPage, errorPage, emptyPage, reportPage };

// A figure above its caption. The object name goes to the label with the figure, not to the box
// around it.
QWidget* statBox(const QString& value, const QString& label, const char* name, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto* figure = new QLabel(value, box);
    figure->setObjectName(QString::fromLatin1(name));
    figure->setAlignment(Qt::AlignCenter);
    figure->setStyleSheet(QStringLiteral("color: %1; font-size: 24px; font-weight: 700;").arg(dialogColors::accent.name()));
    column->addWidget(figure);
    auto* caption = new QLabel(label, box);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("color: #8A8F8A; font-size: 12px;"));
    column->addWidget(caption);
    return box;
}

QLabel* chartTitle(const QString& title, const QString& hint, QWidget* parent)
{
    // Both texts are escaped before they enter the markup, so a "<" or "&" in them shows as typed.
    QString html = QStringLiteral("<span style=\"color:#3F4440; font-size:14px; font-weight:600;\">%1</span>")
                       .arg(title.toHtmlEscaped());
    if (!hint.isEmpty())
        html += QStringLiteral("&nbsp;&nbsp;<span style=\"color:#9A9E9A; font-size:11px;\">%1</span>").arg(hint.toHtmlEscaped());
    auto* label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    return label;
}

// The first and the last day under a chart, at its left and right ends.
QWidget* dateRow(QDate first, QDate last, const char* name, QWidget* parent)
{
    const auto [from, to] = dateSpan(first, last);
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(2, 0, 2, 0);
    const auto dateLabel = [row](const QString& text) {
        auto* label = new QLabel(text, row);
        label->setStyleSheet(QStringLiteral("color: #9A9E9A; font-size: 11px;"));
        return label;
    };
    line->addWidget(dateLabel(from));
    line->addStretch(1);
    line->addWidget(dateLabel(to));
    // The row hides when dateSpan() gives no starting text. Charts without points pass two null
    // dates.
    row->setVisible(!from.isEmpty());
    return row;
}

// A null QDate stands for a series without points, since front() and back() are undefined on an
// empty vector.
QDate firstDate(const std::vector<TrendPoint>& points) { return points.empty() ? QDate() : points.front().date; }
QDate lastDate(const std::vector<TrendPoint>& points) { return points.empty() ? QDate() : points.back().date; }

}  // namespace

QCoro::Task<void> showGrowthReportDialog(QWidget* context)
{
    const bool signedIn = co_await signInFirst(context, kLoginHint);
    if (!signedIn)
        co_return;
    // signInFirst() answers false when context was destroyed during the sign-in, so after a true
    // the pointer can still serve as the host.
    co_await runDialog(new GrowthReportDialog(context));
}

ChartBox::ChartBox(Paint paint, QWidget* parent) : QWidget(parent), paint_(std::move(paint))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChartBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint_(painter, QSizeF(size()));
}

void ChartBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Turns the proportion into a hard minimum: a width of 480 gives 480 * 3 / 8 = 180. The
    // comparison skips the call when nothing changes, because a new minimum makes the layout run
    // again and can bring another resizeEvent().
    const int height = heightForWidth(width());
    if (minimumHeight() != height)
        setMinimumHeight(height);
}

GrowthReportDialog::GrowthReportDialog(QWidget* host) : AppDialog(host)
{
    setObjectName(QStringLiteral("growthReportDialog"));
    setCardMaxWidth(560);
    // Caps the card at 85 % of the parent's height and at 900: a parent 800 high gives 680, one
    // 1200 high gives min(900, 1020) = 900.
    if (QWidget* window = parentWidget())
        card()->setMaximumHeight(std::min(900, window->height() * 85 / 100));
    // This local hides the card() method, which is why the widget itself is reached as
    // this->card() below.
    QVBoxLayout* card = cardLayout();

    auto* header = makeRecordsHeader(RecordsIcon::trend, QStringLiteral("成长报告"), QStringLiteral("最近 90 天"), this->card());
    connect(header, &DialogTitleRow::closeClicked, this, &QDialog::reject);
    setPrimaryButton(header->closeButton());
    card->addWidget(header);
    card->addWidget(makeDivider(this->card()));

    body_ = new PageStack;
    body_->setObjectName(QStringLiteral("growthBody"));

    // Adds pages 0 to 2. Retry starts load() anew, which clears the error and goes back to the
    // spinner page first.
    const StatePages states = addStatePages(
        body_, QStringLiteral("growth"), 120,
        QStringLiteral("最近 90 天还没有下完的对局。\n成长报告只统计分出胜负的局；下到一半的半局仍在「对局历史」里，随时可以回看。"), 24,
        [this] { fireAndForget(load(), QStringLiteral("GrowthReportDialog.load ")); });
    errorText_ = states.error;
    states.empty->setWordWrap(true);

    report_ = new QWidget(body_);
    reportLayout_ = new QVBoxLayout(report_);
    reportLayout_->setContentsMargins(0, 4, 0, 4);
    reportLayout_->setSpacing(10);
    body_->addWidget(report_);

    card->addWidget(new ScrollBody(body_, this->card()), 1);
    refresh();
    fireAndForget(load(), QStringLiteral("GrowthReportDialog.load "));
}

void GrowthReportDialog::refresh()
{
    // Loading wins over an error, and an error over the figures, so stats_ counts only when
    // neither applies.
    if (loading_)
        body_->setCurrentIndex(loadingPage);
    else if (error_) {
        errorText_->setText(*error_);
        body_->setCurrentIndex(errorPage);
    } else if (!stats_ || stats_->total == 0)
        body_->setCurrentIndex(emptyPage);
    else
        body_->setCurrentIndex(reportPage);
}

QCoro::Task<void> GrowthReportDialog::load()
{
    // Taken before the first suspension: the dialog can be destroyed while the request runs, and
    // then no member may be touched.
    const auto alive = liveness();
    const int load = ++loads_;
    loading_ = true;
    error_.reset();
    refresh();
    const RecordsLoad<GrowthStats> loaded = co_await awaitRecordsLoad(GameRecordService::instance().stats(requestAbort()));
    // alive is tested first because reading loads_ needs a living dialog. With two loads under way
    // the first holds 1 while loads_ is 2, so it stops here and leaves the state to the second.
    if (!alive || load != loads_)
        co_return;
    if (loaded.signInNeeded) {
        closeForSignIn(this, kLoginHint);
        co_return;
    }
    loading_ = false;
    error_ = loaded.failure;
    // The report is filled before refresh() shows its page. A failure leaves stats_ and the
    // widgets already built as they were.
    if (loaded.value) {
        stats_ = loaded.value;
        fillReport(*loaded.value);
    }
    refresh();
}

void GrowthReportDialog::fillReport(const GrowthStats& stats)
{
    // takeAt() hands the item over to the caller, so both the item and its widget are deleted
    // here; the widget takes its children with it. The loop ends when the layout is empty and
    // takeAt() returns null.
    while (QLayoutItem* item = reportLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (stats.total == 0)
        return;  // the page with the no-games text shows instead
    auto* figures = new QWidget(report_);
    auto* row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    const GrowthFigures shown = growthFigures(stats);
    row->addWidget(statBox(shown.total, QStringLiteral("对局"), "growthTotal", figures), 1);
    row->addWidget(statBox(shown.wins, QStringLiteral("胜局"), "growthWins", figures), 1);
    row->addWidget(statBox(shown.winRate, QStringLiteral("胜率"), "growthWinRate", figures), 1);
    reportLayout_->addWidget(figures);

    const std::vector<TrendPoint> rolling = rollingWinRate(stats.series);
    reportLayout_->addWidget(chartTitle(QStringLiteral("胜率趋势"), QStringLiteral("按最近 10 局滚动计算"), report_));
    // The lambda keeps its own copy of the points, since painting happens after this function has
    // returned and its locals are gone.
    auto* winChart = new ChartBox(
        [rolling](QPainter& p, QSizeF size) { paintTrendChart(p, size, rolling, 1.0, kWinRateColor, percentLabel); }, report_);
    winChart->setObjectName(QStringLiteral("growthWinChart"));
    reportLayout_->addWidget(winChart);
    reportLayout_->addWidget(dateRow(firstDate(rolling), lastDate(rolling), "growthWinDates", report_));

    const std::vector<TrendPoint> blunders = blunderTrend(stats.series);
    reportLayout_->addWidget(chartTitle(QStringLiteral("恶手数趋势（每局平均）"), QString(), report_));
    auto* blunderChart = new ChartBox(
        [blunders](QPainter& p, QSizeF size) {
            paintTrendChart(p, size, blunders, std::nullopt, kBlunderColor, oneDecimalLabel);
        },
        report_);
    blunderChart->setObjectName(QStringLiteral("growthBlunderChart"));
    reportLayout_->addWidget(blunderChart);
    reportLayout_->addWidget(dateRow(firstDate(blunders), lastDate(blunders), "growthBlunderDates", report_));

    // Copied for the lambda below: stats refers to a value that lives in load() and ends with it,
    // while the chart repaints for as long as it exists.
    const std::vector<GrowthDay> series = stats.series;
    reportLayout_->addWidget(chartTitle(QStringLiteral("每周对局量"), QString(), report_));
    auto* weekChart = new ChartBox([series](QPainter& p, QSizeF size) { paintWeeklyBars(p, size, series); }, report_);
    weekChart->setObjectName(QStringLiteral("growthWeekChart"));
    reportLayout_->addWidget(weekChart);
    const std::vector<WeekCount> weeks = weeklyCounts(series);
    // The ends are the Mondays of the first and last counted weeks, not the days of the games
    // themselves.
    reportLayout_->addWidget(dateRow(weeks.empty() ? QDate() : weeks.front().monday,
                                     weeks.empty() ? QDate() : weeks.back().monday, "growthWeekDates", report_));

    reportLayout_->addWidget(makeNote(QStringLiteral("恶手数需要复盘分析后才有数据；坚持每局复盘，曲线才准哦。"), report_));
}

KAVARIN_DIALOG(GrowthReportDialog, {{"GET", "/api/kavarin/c/games/stats"}})

}  // namespace kavarin
