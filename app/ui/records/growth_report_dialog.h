#pragma once
// The growth report: the signed-in player's finished games of the last 90 days as three
// figures and three charts (rolling win rate, blunders per game by day, games per week).

#include "records/game_record_service.h"
#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace kavarin {

class PageStack;

// Asks for a sign-in first when nobody is signed in; opens nothing when that is cancelled.
QCoro::Task<void> showGrowthReportDialog(QWidget* context = nullptr);

// A chart box: width to height 8 : 3, drawn by a painter function.
class ChartBox : public QWidget {
public:
    using Paint = std::function<void(QPainter&, QSizeF)>;
    explicit ChartBox(Paint paint, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 3 / 8; }
    QSize sizeHint() const override { return {480, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A scrolling body may not squeeze the chart below its proportions.
    void resizeEvent(QResizeEvent* event) override;

private:
    Paint paint_;
};

class GrowthReportDialog : public AppDialog {
    Q_OBJECT
public:
    explicit GrowthReportDialog(QWidget* host = nullptr);

    bool isLoading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<GrowthStats>& stats() const { return stats_; }

private:
    QCoro::Task<void> load();
    void refresh();
    void fillReport(const GrowthStats& stats);

    bool loading_ = true;
    std::optional<QString> error_;
    std::optional<GrowthStats> stats_;
    int loads_ = 0;

    PageStack* body_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* report_ = nullptr;
    QVBoxLayout* reportLayout_ = nullptr;
};

}  // namespace kavarin
