/*
 * Builds a calendar dialog as a thin layer over BirthdayPickerModel, which holds the dates, the
 * view and the range rules. The widgets are created once; a click changes the model and then calls
 * refresh(), which rewrites texts, looks and enabled states from it. Cells therefore stand for
 * positions rather than fixed dates, and their handlers ask the model at click time what a
 * position means. The dialog ends with the model's selected day when confirmed, so moving between
 * views has no effect outside it until then.
 */
#include "ui/account/birthday_picker.h"
#include "ui/widgets/dialog_registry.h"

#include "ui/widgets/choice_grid.h"
#include "ui/widgets/dialog_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavarin {

namespace {

// One height for all three pages. The day page needs the most rows: six of 34 pixels with five
// gaps of 4 take 224, which leaves 44 for the weekday header and the gap below it.
constexpr int kBodyHeight = 268;

// The look of a cell, set as a dynamic property the style sheet reads.
enum class CellLook { plain, chosen, current, disabled };

// The returned names must match the look selectors in cellStyle(). "plain" has no selector there
// and so falls back to the base rule.
const char* lookName(CellLook look)
{
    switch (look) {
    case CellLook::chosen: return "chosen";
    case CellLook::current: return "current";
    case CellLook::disabled: return "disabled";
    case CellLook::plain: break;
    }
    return "plain";
}

// Changes the enabled state on every call but restyles the cell only when its look differs. On the
// first call the property is not set and reads as empty, which matches no name, so the initial
// look is applied too.
void setLook(QToolButton* cell, CellLook look, bool enabled)
{
    cell->setEnabled(enabled);
    const QByteArray name = lookName(look);
    if (cell->property("look").toByteArray() == name)
        return;
    cell->setProperty("look", name);
    // Qt does not re-evaluate style sheet selectors when a dynamic property changes. Without this
    // unpolish and polish pair the cell would keep its former colours.
    cell->style()->unpolish(cell);
    cell->style()->polish(cell);
}

// Day cells use round and transparent, the year and month panels the 10 pixel corners with a
// filled background. A radius of 17 is half of the 34 pixel day cell and so draws a circle. The
// selectors with a look are more specific than the base rule and override it, except that
// "current" sets no background and keeps the base one.
QString cellStyle(bool round, bool plainFilled)
{
    const QString radius = round ? QStringLiteral("17px") : QStringLiteral("10px");
    return QStringLiteral(
               "QToolButton { border: none; border-radius: %1; background: %2; color: #222; font-size: 14px; }"
               "QToolButton[look=\"chosen\"] { background: #1B6E4F; color: white; font-weight: bold; }"
               "QToolButton[look=\"current\"] { border: 1.5px solid #1B6E4F; color: #1B6E4F; font-weight: bold; }"
               "QToolButton[look=\"disabled\"] { background: white; color: #B8BAB6; }")
        .arg(radius, plainFilled ? QStringLiteral("#F1F0EC") : QStringLiteral("transparent"));
}

QToolButton* makeArrow(const QString& name, Qt::ArrowType arrow, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRaise(true);
    button->setFixedSize(32, 32);
    return button;
}

// The text starts empty; the constructor sets it for the back button, and refresh() sets it for
// the year and month labels.
QPushButton* makeTextButton(const QString& name, QWidget* parent)
{
    QPushButton* button = makeLinkButton(QString(), parent);
    button->setObjectName(name);
    return button;
}

}  // namespace

QCoro::Task<std::optional<QDate>> showBirthdayPicker(QWidget* context, QDate first, QDate initial, QDate last)
{
    co_return co_await showModal<QDate>(new BirthdayPickerDialog(first, initial, last, context));
}

BirthdayPickerDialog::BirthdayPickerDialog(QDate first, QDate initial, QDate last, QWidget* host, QDate today)
    : AppDialog(host), model_(first, initial, last, today)
{
    setObjectName(QStringLiteral("birthdayPicker"));
    setCardMaxWidth(352);
    QVBoxLayout* card = cardLayout();

    title_ = addTitleRow(this, DialogIcon::cake, QStringLiteral("选择生日"));
    back_ = makeTextButton(QStringLiteral("pickerBack"), title_);
    back_->setText(QStringLiteral("返回"));
    // Goes in front of the last item of the title row. If the title has some other layout, the
    // button stays a child of the title without being placed by it.
    if (auto* row = qobject_cast<QHBoxLayout*>(title_->layout()))
        row->insertWidget(row->count() - 1, back_);
    // Goes back to the days without picking a year or month.
    connect(back_, &QPushButton::clicked, this, [this] {
        model_.setView(BirthdayPickerModel::View::day);
        refresh();
    });

    card->addWidget(buildNavBar());

    body_ = new QStackedWidget(this->card());
    body_->setFixedHeight(kBodyHeight);
    // The pages are added in the order day, year, month. refresh() casts the model's View to the
    // page index, so this order must agree with the values of that enum.
    body_->addWidget(buildDayView());
    body_->addWidget(buildPanel(true));
    body_->addWidget(buildPanel(false));
    card->addWidget(body_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this->card());
    cancel->setObjectName(QStringLiteral("pickerCancel"));
    cancel->setFixedHeight(42);
    cancel->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #C9CCC7; border-radius: 10px; background: white;"
                                         " color: #333; font-size: 15px; }"));
    connect(cancel, &QPushButton::clicked, this, &AppDialog::reject);
    confirm_ = new BusyButton(QStringLiteral("确定"), this->card());
    confirm_->setObjectName(QStringLiteral("pickerConfirm"));
    confirm_->setFixedHeight(42);
    // The selected day is checked again here, so an invalid date can't become the result even if
    // the click arrives while the button should not be allowed.
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (model_.selected().isValid())
            finishWith(model_.selected());
    });
    setPrimaryButton(confirm_);
    actions->addWidget(cancel, 1);
    actions->addWidget(confirm_, 1);
    card->addLayout(actions);
    // The first fill of texts, looks and the visible page; it reads nearly every widget member, so
    // all of them must exist by now.
    refresh();
}

// One pair of arrows serves all three views. The handlers look up the view at click time and step
// by a month, by twelve years or by one year, and refresh() enables the arrows by the matching
// limits.
QWidget* BirthdayPickerDialog::buildNavBar()
{
    auto* bar = new QWidget(card());
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    prev_ = makeArrow(QStringLiteral("pickerPrev"), Qt::LeftArrow, bar);
    next_ = makeArrow(QStringLiteral("pickerNext"), Qt::RightArrow, bar);
    yearLabel_ = makeTextButton(QStringLiteral("pickerYearLabel"), bar);
    monthLabel_ = makeTextButton(QStringLiteral("pickerMonthLabel"), bar);
    pageLabel_ = new QLabel(bar);
    pageLabel_->setObjectName(QStringLiteral("pickerPageLabel"));
    pageLabel_->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    row->addWidget(prev_);
    row->addStretch(1);
    row->addWidget(yearLabel_);
    row->addWidget(monthLabel_);
    row->addWidget(pageLabel_);
    row->addStretch(1);
    row->addWidget(next_);

    connect(prev_, &QToolButton::clicked, this, [this] {
        switch (model_.view()) {
        case BirthdayPickerModel::View::day: model_.goPrevMonth(); break;
        case BirthdayPickerModel::View::year: model_.goPrevYearPage(); break;
        case BirthdayPickerModel::View::month: model_.goPrevYear(); break;
        }
        refresh();
    });
    connect(next_, &QToolButton::clicked, this, [this] {
        switch (model_.view()) {
        case BirthdayPickerModel::View::day: model_.goNextMonth(); break;
        case BirthdayPickerModel::View::year: model_.goNextYearPage(); break;
        case BirthdayPickerModel::View::month: model_.goNextYear(); break;
        }
        refresh();
    });
    connect(yearLabel_, &QPushButton::clicked, this, [this] {
        model_.setView(BirthdayPickerModel::View::year);
        refresh();
    });
    connect(monthLabel_, &QPushButton::clicked, this, [this] {
        model_.setView(BirthdayPickerModel::View::month);
        refresh();
    });
    return bar;
}

QWidget* BirthdayPickerDialog::buildDayView()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    // Sunday comes first, as BirthdayPickerModel::leadingBlanks() assumes when it places the first
    // day of a month.
    for (const QString& name : {QStringLiteral("日"), QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六")}) {
        auto* label = new QLabel(name, page);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: #6F746F; font-size: 12px;"));
        header->addWidget(label, 1);
    }
    column->addLayout(header);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    const QString style = cellStyle(true, false);
    // Six weeks are needed: a month of 31 days that starts on a Saturday has 6 blanks before it
    // and fills 37 cells, more than the 35 of five rows. Cell 9, for example, lands in row 1,
    // column 2.
    for (int i = 0; i < 42; ++i) {
        auto* cell = new QToolButton(page);
        cell->setObjectName(QStringLiteral("dayCell%1").arg(i));
        cell->setStyleSheet(style);
        cell->setFixedSize(34, 34);
        // The handler captures the position, not a date, because the same cell shows another day
        // after each change of month. pickDay() refuses blanks and days out of range, and then
        // nothing needs redrawing.
        connect(cell, &QToolButton::clicked, this, [this, i] {
            if (model_.pickDay(model_.dayAtCell(i)))
                refresh();
        });
        grid->addWidget(cell, i / 7, i % 7, Qt::AlignCenter);
        dayCells_.push_back(cell);
    }
    // Made after the loop because the buttons are copied into a new vector; a vector of
    // QToolButton pointers does not convert to one of QAbstractButton pointers. The callback finds
    // the cell of the selected day, or gives -1 when that day is in a month not on display.
    grids_.push_back(new ChoiceGrid(std::vector<QAbstractButton*>(dayCells_.begin(), dayCells_.end()), 7, [this] {
        for (int i = 0; i < 42; ++i)
            if (model_.dayAtCell(i) == model_.selected())
                return i;
        return -1;
    }, this));
    column->addLayout(grid, 1);
    return page;
}

// Builds the year page or the month page, both of twelve cells: years as four rows of three,
// months as three rows of four. Year texts depend on the page on display and are left to
// refresh(), while month texts are fixed here.
QWidget* BirthdayPickerDialog::buildPanel(bool years)
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 8, 0, 8);
    grid->setSpacing(10);
    const int columns = years ? 3 : 4;
    const QString style = cellStyle(false, true);
    for (int i = 0; i < 12; ++i) {
        auto* cell = new QToolButton(page);
        cell->setObjectName(QStringLiteral("%1Cell%2").arg(years ? QStringLiteral("year") : QStringLiteral("month")).arg(i));
        cell->setStyleSheet(style);
        // Years twice as wide as high, months 1.7 times.
        cell->setFixedSize(years ? QSize(96, 48) : QSize(68, 40));
        if (years) {
            // The year is worked out at click time from the current page: with a page starting at
            // 2010, cell 3 picks 2013.
            connect(cell, &QToolButton::clicked, this, [this, i] {
                model_.pickYear(model_.yearPageStart() + i);
                refresh();
            });
            yearCells_.push_back(cell);
        } else {
            cell->setText(QStringLiteral("%1月").arg(i + 1));
            connect(cell, &QToolButton::clicked, this, [this, i] {
                model_.pickMonth(i + 1);
                refresh();
            });
            monthCells_.push_back(cell);
        }
        grid->addWidget(cell, i / columns, i % columns, Qt::AlignCenter);
    }
    std::vector<QToolButton*>& cells = years ? yearCells_ : monthCells_;
    // The callback gives the index of the year or month on display. After paging, the year may lie
    // outside the page: 2015 on a page starting at 2022 gives -7, not a cell index.
    grids_.push_back(new ChoiceGrid(std::vector<QAbstractButton*>(cells.begin(), cells.end()), columns, [this, years] {
        return years ? model_.year() - model_.yearPageStart() : model_.month() - 1;
    }, this));
    return page;
}

// Copies the whole model state to the widgets. Handlers change the model first and call this
// afterwards; nothing here writes back to the model.
void BirthdayPickerDialog::refresh()
{
    using View = BirthdayPickerModel::View;
    const View view = model_.view();
    title_->setTitle(view == View::day    ? QStringLiteral("选择生日")
                     : view == View::year ? QStringLiteral("选择年份")
                                          : QStringLiteral("选择月份"));
    back_->setVisible(view != View::day);
    yearLabel_->setText(QStringLiteral("%1年").arg(model_.year()));
    monthLabel_->setText(QStringLiteral("%1月").arg(model_.month()));
    // The year page shows its span of years in place of both labels, and the month page shows only
    // the year, whose months it offers.
    yearLabel_->setVisible(view != View::year);
    monthLabel_->setVisible(view == View::day);
    pageLabel_->setVisible(view == View::year);
    // The span includes both ends, so a page starting at 2010 reads 2010 to 2021. It may reach
    // past the allowed range; such years appear as disabled cells.
    pageLabel_->setText(QStringLiteral("%1\u2013%2").arg(model_.yearPageStart()).arg(model_.yearPageStart() + 11));
    prev_->setEnabled(view == View::day ? model_.canGoPrevMonth()
                      : view == View::year ? model_.canGoPrevYearPage()
                                           : model_.canGoPrevYear());
    next_->setEnabled(view == View::day ? model_.canGoNextMonth()
                      : view == View::year ? model_.canGoNextYearPage()
                                           : model_.canGoNextYear());
    body_->setCurrentIndex(static_cast<int>(view));

    for (int i = 0; i < 42; ++i) {
        QToolButton* cell = dayCells_[i];
        const QDate day = model_.dayAtCell(i);
        cell->setText(day.isValid() ? QString::number(day.day()) : QString());
        const bool tappable = day.isValid() && model_.inRange(day);
        // The order of the tests decides when several apply: a day out of range looks disabled
        // even if it is today, and today looks chosen once it is selected.
        const CellLook look = !day.isValid() || !tappable  ? CellLook::disabled
                              : day == model_.selected()   ? CellLook::chosen
                              : day == model_.today()      ? CellLook::current
                                                           : CellLook::plain;
        setLook(cell, look, tappable);
    }
    for (int i = 0; i < 12; ++i) {
        const int year = model_.yearPageStart() + i;
        yearCells_[i]->setText(QString::number(year));
        const bool yearOk = model_.canPickYear(year);
        setLook(yearCells_[i],
                !yearOk                                 ? CellLook::disabled
                : year == model_.year()                 ? CellLook::chosen
                : year == model_.today().year()         ? CellLook::current
                                                        : CellLook::plain,
                yearOk);
        const int month = i + 1;
        const bool monthOk = model_.canPickMonth(month);
        // The year must match as well, otherwise today's month would be marked in every year.
        const bool current = model_.year() == model_.today().year() && month == model_.today().month();
        setLook(monthCells_[i],
                !monthOk                  ? CellLook::disabled
                : month == model_.month() ? CellLook::chosen
                : current                 ? CellLook::current
                                          : CellLook::plain,
                monthOk);
    }
    confirm_->setAllowed(model_.selected().isValid());
    // Done last, when the enabled states of the cells and the model values read by the index
    // callbacks are up to date.
    for (ChoiceGrid* grid : grids_)
        grid->sync();
}

// The list is empty because the dialog sends no requests of its own.
KAVARIN_DIALOG(BirthdayPickerDialog, {})

}  // namespace kavarin
