#pragma once
// The home screen until the full game screen exists: the board and one status line.
// The owner feeds it the game to show and acts on the taps it reports.

#include "ui/board_widget.h"

#include <QWidget>

class QLabel;

namespace kavarin {

class HomeBoardPage : public QWidget {
    Q_OBJECT
public:
    explicit HomeBoardPage(QWidget* parent = nullptr);

    BoardWidget* board() const { return board_; }
    void setStatus(const QString& text);
    QString status() const;

signals:
    void pointTapped(Point point);

private:
    BoardWidget* board_;
    QLabel* status_;
};

}  // namespace kavarin
