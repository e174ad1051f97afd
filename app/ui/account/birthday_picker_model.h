#pragma once
// The birthday picker's state without any widget: the selected day, the shown month and
// year, the page of twelve years and the view, with every step and its rule. Days are
// local calendar dates (QDate), so no time zone or daylight saving reaches them.

#include <QDate>

namespace kavarin {

class BirthdayPickerModel {
public:
    enum class View { day, year, month };

    // The selection starts at `initial` held inside [first, last]; `today` marks the
    // current day and month in the grids.
    BirthdayPickerModel(QDate first, QDate initial, QDate last, QDate today = QDate::currentDate());

    QDate first() const { return first_; }
    QDate last() const { return last_; }
    QDate today() const { return today_; }
    QDate selected() const { return selected_; }
    int year() const { return year_; }
    int month() const { return month_; }
    int yearPageStart() const { return yearPageStart_; }
    View view() const { return view_; }
    void setView(View view) { view_ = view; }

    // Days of the shown month, and the blank cells before its first day (Sunday first).
    int daysInMonth() const;
    int leadingBlanks() const;
    // The day in cell 0..41 of the day grid; invalid for an empty cell.
    QDate dayAtCell(int cell) const;
    bool inRange(QDate day) const { return day >= first_ && day <= last_; }
    // Whether the year (year view) or the month of the shown year (month view) can be
    // picked.
    bool canPickYear(int year) const { return year >= first_.year() && year <= last_.year(); }
    bool canPickMonth(int month) const;

    bool canGoPrevMonth() const;
    bool canGoNextMonth() const;
    bool canGoPrevYear() const { return first_.year() < year_; }
    bool canGoNextYear() const { return year_ < last_.year(); }
    bool canGoPrevYearPage() const { return first_.year() < yearPageStart_; }
    bool canGoNextYearPage() const { return yearPageStart_ + 12 <= last_.year(); }

    // Each step does nothing when it is not allowed.
    void goPrevMonth();
    void goNextMonth();
    void goPrevYear();
    void goNextYear();
    void goPrevYearPage();
    void goNextYearPage();

    // Picking a day in range selects it; picking a year opens the month view, picking a
    // month the day view, both moving the selection into the shown month.
    bool pickDay(QDate day);
    void pickYear(int year);
    void pickMonth(int month);

    // The first year of the page of twelve that holds `year`, pages aligned on the first
    // day's year.
    int pageStartFor(int year) const;

private:
    void clampMonthDayToRange();
    QDate firstOfShown() const { return QDate(year_, month_, 1); }

    QDate first_;
    QDate last_;
    QDate today_;
    QDate selected_;
    int year_ = 0;
    int month_ = 1;
    int yearPageStart_ = 0;
    View view_ = View::day;
};

}  // namespace kavarin
