#pragma once
// A grid of choices (the avatar presets, the days of a month) is one Tab stop, as on the
// desktop: Tab reaches the chosen cell (or the first one that can be chosen), the arrow keys
// move within the grid, Home and End to its first and last cell, Space or Enter choose.

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QAbstractButton;
class QWidget;

namespace kavarin {

class ChoiceGrid : public QObject {
public:
    // cells: row by row, `columns` to a row; chosen: the index of the chosen cell, or -1.
    ChoiceGrid(std::vector<QAbstractButton*> cells, int columns, std::function<int()> chosen, QObject* parent);

    // Gives the Tab stop to the chosen cell unless the keyboard is within the grid; call after
    // the cells changed (the view refreshes).
    void sync();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool usable(int index) const;
    void moveTo(int index);
    int step(int from, int by) const;

    // (Widgets, not buttons: a cell's own events come to the filter while it is destroyed.)
    std::vector<QPointer<QWidget>> cells_;
    int columns_;
    std::function<int()> chosen_;
    int current_ = -1;
};

}  // namespace kavarin
