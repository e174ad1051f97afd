#pragma once
// A calendar dialog for one day between a first and a last day: the days of a month,
// pages of twelve years and the twelve months of a year.

#include "ui/account/birthday_picker_model.h"
#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QDate>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kavarin {

class ChoiceGrid;

class BusyButton;
class DialogTitleRow;

// The selected day after "确定"; none after "取消", the close button or a tap outside.
QCoro::Task<std::optional<QDate>> showBirthdayPicker(QWidget* context, QDate first, QDate initial, QDate last);

class BirthdayPickerDialog : public AppDialog {
    Q_OBJECT
public:
    BirthdayPickerDialog(QDate first, QDate initial, QDate last, QWidget* host = nullptr,
                         QDate today = QDate::currentDate());

    const BirthdayPickerModel& model() const { return model_; }

private:
    QWidget* buildNavBar();
    QWidget* buildDayView();
    QWidget* buildPanel(bool years);
    void refresh();

    BirthdayPickerModel model_;
    DialogTitleRow* title_ = nullptr;
    QPushButton* back_ = nullptr;
    QToolButton* prev_ = nullptr;
    QToolButton* next_ = nullptr;
    QPushButton* yearLabel_ = nullptr;
    QPushButton* monthLabel_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QStackedWidget* body_ = nullptr;
    std::vector<QToolButton*> dayCells_;
    std::vector<ChoiceGrid*> grids_;
    std::vector<QToolButton*> yearCells_;
    std::vector<QToolButton*> monthCells_;
    BusyButton* confirm_ = nullptr;
};

}  // namespace kavarin
