/*
 * Keeps the month on display, the selected day and the page of years consistent with a first and a
 * last day. Navigation steps do nothing when they would leave the range, and picking a year leads
 * on to the months, picking a month back to the days. Both picks also pull the month and the
 * selected day back into the range.
 */
#include "ui/account/birthday_picker_model.h"

#include <algorithm>

namespace kavarin {

namespace {

QDate clampDay(QDate day, QDate first, QDate last)
{
    if (day < first)
        day = first;
    if (day > last)
        day = last;
    return day;
}

// Expects the first of a month: 1 February 2024 becomes 1 March, then 29 February.
QDate lastOfMonth(QDate firstOfMonth) { return firstOfMonth.addMonths(1).addDays(-1); }

}  // namespace

BirthdayPickerModel::BirthdayPickerModel(QDate first, QDate initial, QDate last, QDate today)
    : first_(first), last_(last), today_(today)
{
    selected_ = clampDay(initial.isValid() ? initial : first_, first_, last_);
    year_ = selected_.year();
    month_ = selected_.month();
    yearPageStart_ = pageStartFor(year_);
}

// Pages are counted from the first day's year. With 2010 as that year, 2025 has offset 15 and page
// 1, which starts at 2022; 2005 has offset -5 and page -1, which starts at 1998.
int BirthdayPickerModel::pageStartFor(int year) const
{
    const int offset = year - first_.year();
    // Floor division: a year before the first day's lies on an earlier page.
    const int page = offset >= 0 ? offset / 12 : -((-offset + 11) / 12);
    return first_.year() + 12 * page;
}

int BirthdayPickerModel::daysInMonth() const { return firstOfShown().daysInMonth(); }

// Qt numbers Monday 1 to Sunday 7, so the remainder makes Sunday 0, the first column.
int BirthdayPickerModel::leadingBlanks() const { return firstOfShown().dayOfWeek() % 7; }

// May 2024 starts on a Wednesday and has 3 blanks: cell 3 is day 1, cell 33 day 31, and cell 34
// gives an invalid date.
QDate BirthdayPickerModel::dayAtCell(int cell) const
{
    const int day = cell - leadingBlanks() + 1;
    if (cell < 0 || cell >= 42 || day < 1 || day > daysInMonth())
        return {};
    return QDate(year_, month_, day);
}

// One day of overlap with the range is enough: if the range starts on 20 May, May can be picked
// but April can't.
bool BirthdayPickerModel::canPickMonth(int month) const
{
    const QDate start(year_, month, 1);
    return !(lastOfMonth(start) < first_) && !(start > last_);
}

bool BirthdayPickerModel::canGoPrevMonth() const { return !(firstOfShown().addDays(-1) < first_); }

bool BirthdayPickerModel::canGoNextMonth() const { return !(firstOfShown().addMonths(1) > last_); }

void BirthdayPickerModel::goPrevMonth()
{
    if (!canGoPrevMonth())
        return;
    const QDate prev = firstOfShown().addMonths(-1);
    year_ = prev.year();
    month_ = prev.month();
}

void BirthdayPickerModel::goNextMonth()
{
    if (!canGoNextMonth())
        return;
    const QDate next = firstOfShown().addMonths(1);
    year_ = next.year();
    month_ = next.month();
}

void BirthdayPickerModel::goPrevYear()
{
    if (!canGoPrevYear())
        return;
    --year_;
    yearPageStart_ = pageStartFor(year_);
}

void BirthdayPickerModel::goNextYear()
{
    if (!canGoNextYear())
        return;
    ++year_;
    yearPageStart_ = pageStartFor(year_);
}

void BirthdayPickerModel::goPrevYearPage()
{
    if (canGoPrevYearPage())
        yearPageStart_ -= 12;
}

void BirthdayPickerModel::goNextYearPage()
{
    if (canGoNextYearPage())
        yearPageStart_ += 12;
}

bool BirthdayPickerModel::pickDay(QDate day)
{
    if (!day.isValid() || !inRange(day))
        return false;
    selected_ = day;
    return true;
}

void BirthdayPickerModel::pickYear(int year)
{
    if (!canPickYear(year))
        return;
    year_ = year;
    clampMonthDayToRange();
    view_ = View::month;
}

void BirthdayPickerModel::pickMonth(int month)
{
    if (month < 1 || month > 12 || !canPickMonth(month))
        return;
    month_ = month;
    clampMonthDayToRange();
    view_ = View::day;
}

// Moves the month first, since the length of the month on display limits the day. A selected 31
// January becomes 28 February in 2023; without std::min the date would be invalid. The final clamp
// handles months only partly in range.
void BirthdayPickerModel::clampMonthDayToRange()
{
    if (lastOfMonth(firstOfShown()) < first_) {
        year_ = first_.year();
        month_ = first_.month();
    } else if (firstOfShown() > last_) {
        year_ = last_.year();
        month_ = last_.month();
    }
    if (selected_.isValid()) {
        const int day = std::min(selected_.day(), daysInMonth());
        selected_ = clampDay(QDate(year_, month_, day), first_, last_);
    }
}

}  // namespace kavarin
