/*
 * Checks the birthday picker in two layers: first the model alone, with plain dates and no window,
 * then the dialog over that model, through clicks on its labels and cells. The model keeps the
 * selected day apart from the year, month and year page being shown. Stepping changes only what is
 * shown, while picking also moves the selection and may change the view. The range and today are
 * passed in, so results do not depend on the clock.
 */
#include "ui/account/birthday_picker.h"
#include "ui/account/birthday_picker_model.h"

#include "support/dialog_test_support.h"

#include <QToolButton>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

using View = BirthdayPickerModel::View;

// Its year anchors the twelve-year pages: the page starts expected below are 1920 plus or minus
// multiples of 12, and another first year would change them.
const QDate kFirst(1920, 1, 1);
// The day of the month matters too: selections that would pass the 14th of December 2026 are held
// there.
const QDate kToday(2026, 12, 14);

std::string iso(QDate day) { return day.toString(Qt::ISODate).toStdString(); }

// The arguments are the first day, the initial day, the last day and today. Here the last day is
// today; tests that need an earlier end call the constructor themselves.
BirthdayPickerModel pickerAt(QDate initial) { return BirthdayPickerModel(kFirst, initial, kToday, kToday); }

TEST(BirthdayPickerModelTest, OpeningHoldsTheInitialDayInsideTheRangeAndAlignsThePage)
{
    struct Case {
        QDate initial;
        QDate selected;
        int pageStart;
    };
    // The first two days lie outside the range and are held at its ends. For the pages, 2015 is 95
    // years after 1920, which makes 7 whole pages, so its page starts at 1920 + 84 = 2004. 2016 is
    // 96 years after and opens the next page, just as 1932 does after 1931.
    const Case cases[] = {
        {QDate(1900, 5, 5), kFirst, 1920},
        {QDate(2030, 1, 1), kToday, 2016},
        {QDate(2015, 1, 1), QDate(2015, 1, 1), 2004},
        {QDate(2016, 2, 29), QDate(2016, 2, 29), 2016},
        {QDate(1931, 12, 31), QDate(1931, 12, 31), 1920},
        {QDate(1932, 1, 1), QDate(1932, 1, 1), 1932},
    };
    for (const Case& c : cases) {
        const BirthdayPickerModel model = pickerAt(c.initial);
        EXPECT_EQ(model.selected(), c.selected) << iso(c.initial);
        EXPECT_EQ(model.year(), c.selected.year()) << iso(c.initial);
        EXPECT_EQ(model.month(), c.selected.month()) << iso(c.initial);
        EXPECT_EQ(model.yearPageStart(), c.pageStart) << iso(c.initial);
        EXPECT_EQ(model.view(), View::day);
    }
    // Pages are aligned on the first day's year, also below it (floor, not truncation).
    EXPECT_EQ(pickerAt(kFirst).pageStartFor(1919), 1908);
    // For 1919 the distance is -1: truncating -1 / 12 would give page 1920, while the floor gives
    // 1908. 1908 lies exactly on a page start and must not slip down to 1896.
    EXPECT_EQ(pickerAt(kFirst).pageStartFor(1908), 1908);
}

TEST(BirthdayPickerModelTest, PickingAYearAndAMonthMovesTheSelectionWithinMonthAndRange)
{
    // 31 January, then February of a common year: the 28th.
    BirthdayPickerModel model = pickerAt(QDate(2015, 1, 31));
    // Starting from the month view lets the check below prove that picking a month returns to the
    // days.
    model.setView(View::month);
    model.pickMonth(2);
    EXPECT_EQ(model.selected(), QDate(2015, 2, 28));
    EXPECT_EQ(model.view(), View::day);
    // A leap year keeps the 29th.
    model = pickerAt(QDate(2016, 1, 31));
    model.pickMonth(2);
    EXPECT_EQ(model.selected(), QDate(2016, 2, 29));

    // The year of the last day: December stays, the day is held at today, month view opens.
    model = pickerAt(QDate(2015, 12, 20));
    model.setView(View::year);
    model.pickYear(2026);
    EXPECT_EQ(model.year(), 2026);
    EXPECT_EQ(model.month(), 12);
    // 20 December 2026 would be six days past the end of the range.
    EXPECT_EQ(model.selected(), kToday);
    EXPECT_EQ(model.view(), View::month);

    // Years outside the range and months after the last day cannot be picked.
    model = pickerAt(QDate(2026, 3, 1));
    model.setView(View::year);
    model.pickYear(2027);
    // A refused year leaves the view alone too, whereas an accepted one opens the months.
    EXPECT_EQ(model.year(), 2026);
    EXPECT_EQ(model.view(), View::year);
    EXPECT_TRUE(model.canPickMonth(12));
    EXPECT_TRUE(model.canPickMonth(1));
    model = BirthdayPickerModel(kFirst, QDate(2026, 3, 1), QDate(2026, 6, 10), kToday);
    // A month can be picked when part of it is in range: June qualifies although the range ends on
    // the 10th, July has no day left.
    EXPECT_TRUE(model.canPickMonth(6));
    EXPECT_FALSE(model.canPickMonth(7));

    // A day outside the range is not selected; one inside is, and the view stays.
    model = BirthdayPickerModel(kFirst, QDate(2026, 6, 1), QDate(2026, 6, 10), kToday);
    // The 11th is the first day past the end. The return value tells whether the day was taken.
    EXPECT_FALSE(model.pickDay(QDate(2026, 6, 11)));
    EXPECT_TRUE(model.pickDay(QDate(2026, 6, 3)));
    EXPECT_EQ(model.selected(), QDate(2026, 6, 3));
    EXPECT_EQ(model.view(), View::day);
}

TEST(BirthdayPickerModelTest, StepsFollowTheirRulesAndNeverMoveTheSelection)
{
    BirthdayPickerModel model = pickerAt(kToday);
    EXPECT_FALSE(model.canGoNextMonth());
    EXPECT_TRUE(model.canGoPrevMonth());
    EXPECT_FALSE(model.canGoNextYear());
    EXPECT_EQ(model.yearPageStart(), 2016);
    EXPECT_FALSE(model.canGoNextYearPage());  // 2016–2027 is the last page
    EXPECT_FALSE(model.canPickYear(2027));
    // The step itself also stops at the end of the range, even when the caller has not asked
    // canGoNextMonth.
    model.goNextMonth();
    EXPECT_EQ(model.month(), 12);

    model = pickerAt(QDate(1920, 1, 15));
    EXPECT_FALSE(model.canGoPrevMonth());
    EXPECT_FALSE(model.canGoPrevYear());
    EXPECT_FALSE(model.canGoPrevYearPage());
    EXPECT_TRUE(model.canGoNextYearPage());

    // Month steps cross years both ways and leave the year page alone.
    model = pickerAt(QDate(2015, 12, 20));
    model.goNextMonth();
    EXPECT_EQ(model.year(), 2016);
    EXPECT_EQ(model.month(), 1);
    // 2016 belongs to the next page, yet the page stays at 2004 until a year step moves it.
    EXPECT_EQ(model.yearPageStart(), 2004);
    // Two steps back go from January 2016 through December to November 2015.
    model.goPrevMonth();
    model.goPrevMonth();
    EXPECT_EQ(model.year(), 2015);
    EXPECT_EQ(model.month(), 11);
    // Year steps move the page with them.
    model.goNextYear();
    EXPECT_EQ(model.year(), 2016);
    EXPECT_EQ(model.yearPageStart(), 2016);
    model.goPrevYearPage();
    EXPECT_EQ(model.yearPageStart(), 2004);
    EXPECT_EQ(model.selected(), QDate(2015, 12, 20));
}

TEST(BirthdayPickerModelTest, DayGridHas42CellsWithBlanksFromSunday)
{
    struct Case {
        int year, month, blanks, days;
    };
    // The blanks equal the weekday of the 1st, with Sunday as 0. August 2026 has 6 blanks and 31
    // days, 37 cells in all, which is more than five rows hold.
    const Case cases[] = {
        {2026, 3, 0, 31},  // begins on a Sunday
        {2026, 2, 0, 28},
        {2026, 8, 6, 31},  // begins on a Saturday: the grid needs all six rows
        {2024, 2, 4, 29},  // begins on a Thursday
    };
    for (const Case& c : cases) {
        const BirthdayPickerModel model = pickerAt(QDate(c.year, c.month, 1));
        EXPECT_EQ(model.leadingBlanks(), c.blanks) << c.year << "-" << c.month;
        EXPECT_EQ(model.daysInMonth(), c.days);
        int filled = 0;
        for (int i = 0; i < 42; ++i)
            filled += model.dayAtCell(i).isValid();
        EXPECT_EQ(filled, c.days);
        EXPECT_EQ(model.dayAtCell(c.blanks), QDate(c.year, c.month, 1));
        // With no blanks this asks for cell -1, so an index below zero must give an invalid date
        // as well.
        EXPECT_FALSE(model.dayAtCell(c.blanks - 1).isValid());
    }
}

class BirthdayPickerViewTest : public DialogTest {};

TEST_F(BirthdayPickerViewTest, ViewsNavigateAndConfirmGivesTheSelectedDay)
{
    auto* dialog = new BirthdayPickerDialog(kFirst, QDate(2015, 12, 20), kToday, root, kToday);
    // The outer optional is filled when the dialog ends, the inner one only when a day was
    // confirmed. This keeps a cancelled dialog apart from one still open.
    std::optional<std::optional<QDate>> answer;
    pending.push_back(storeAnswer(showModal<QDate>(dialog), &answer));
    drainEvents();
    EXPECT_EQ(child<QLabel>(dialog, "dialogTitle")->text(), QStringLiteral("选择生日"));
    EXPECT_EQ(child<QPushButton>(dialog, "pickerYearLabel")->text(), QStringLiteral("2015年"));
    EXPECT_EQ(child<QPushButton>(dialog, "pickerMonthLabel")->text(), QStringLiteral("12月"));
    EXPECT_FALSE(child<QPushButton>(dialog, "pickerBack")->isVisible());
    shoot(QStringLiteral("birthday-days"));

    click(dialog, "pickerYearLabel");
    EXPECT_EQ(child<QLabel>(dialog, "dialogTitle")->text(), QStringLiteral("选择年份"));
    EXPECT_EQ(child<QLabel>(dialog, "pickerPageLabel")->text(), QStringLiteral("2004\u20132015"));
    click(dialog, "pickerNext");
    EXPECT_EQ(child<QLabel>(dialog, "pickerPageLabel")->text(), QStringLiteral("2016\u20132027"));
    // The page runs to 2027 but the range ends in 2026, so there is no later page and the last
    // cell is shown disabled.
    EXPECT_FALSE(child<QToolButton>(dialog, "pickerNext")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(dialog, "yearCell11")->isEnabled());  // 2027
    shoot(QStringLiteral("birthday-years"));
    click(dialog, "yearCell10");  // 2026
    EXPECT_EQ(child<QLabel>(dialog, "dialogTitle")->text(), QStringLiteral("选择月份"));
    shoot(QStringLiteral("birthday-months"));
    click(dialog, "monthCell2");  // March 2026, begins on a Sunday
    // The selection started on 20 December 2015. Picking 2026 held it at 14 December, and March
    // then keeps that 14, not the earlier 20.
    EXPECT_EQ(dialog->model().selected(), QDate(2026, 3, 14));
    EXPECT_EQ(child<QToolButton>(dialog, "dayCell0")->text(), QStringLiteral("1"));
    // March 2026 has no leading blanks, so cell 4 holds the 5th.
    click(dialog, "dayCell4");
    click(dialog, "pickerConfirm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    EXPECT_EQ(*answer, std::optional<QDate>(QDate(2026, 3, 5)));
}

TEST_F(BirthdayPickerViewTest, CancelGivesNothing)
{
    auto* dialog = new BirthdayPickerDialog(kFirst, QDate(2015, 1, 1), kToday, root, kToday);
    std::optional<std::optional<QDate>> answer;
    pending.push_back(storeAnswer(showModal<QDate>(dialog), &answer));
    drainEvents();
    click(dialog, "pickerCancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    // The dialog has answered, and the answer holds no day.
    EXPECT_FALSE(answer->has_value());
}

}  // namespace
