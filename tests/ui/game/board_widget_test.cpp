/*
 * Clicks on a shown home page's nine-line board at an intersection, between intersections and with
 * the right button, and expects a tap signal for the first alone.
 */
#include "ui/game/board_widget.h"
#include "ui/game/home_board_page.h"

#include "support/temp_profile.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavarin;

TEST(BoardWidget, ReportsTheTappedIntersectionOnly)
{
    const kavarin::testing::TempProfile profile;  // the tap is a move, saved for resume
    HomeBoardPage page;
    page.resize(640, 700);
    page.show();
    BoardWidget* board = page.board();
    board->showBoard(GoBoard(9));
    QSignalSpy taps(&page, &HomeBoardPage::pointTapped);
    const BoardGeometry g = BoardPainter::geometry(QSizeF(board->size()), 9);
    auto at = [&](double x, double y) { return (g.origin + QPointF(g.pad + x * g.cell, g.pad + y * g.cell)).toPoint(); };

    // Column 8 of row 0 is a corner, and an asymmetric one: with x and y swapped it would arrive
    // as (0, 8) and fail the comparison below.
    QTest::mouseClick(board, Qt::LeftButton, {}, at(8, 0));
    QTest::mouseClick(board, Qt::LeftButton, {}, at(3.5, 3.5));  // between four intersections
    QTest::mouseClick(board, Qt::RightButton, {}, at(2, 2));
    ASSERT_EQ(taps.size(), 1);
    EXPECT_EQ(taps.at(0).at(0).value<Point>(), (Point{8, 0}));

    page.setStatus(QStringLiteral("轮到黑棋 · 第 1 手"));
    EXPECT_EQ(page.status(), QStringLiteral("轮到黑棋 · 第 1 手"));
}
