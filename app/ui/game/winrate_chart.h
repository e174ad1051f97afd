#pragma once
// The review's win-rate chart: black's win rate after every move as a line over a two-tone
// ground (upper half: black leads), the 50 % line, the review position as a vertical line
// and a dot on every blunder of the side the review is about. A press seeks the review to
// the move under the pointer. Also which moves the review panel lists.

#include "controller/analysis_rules.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace kavarin {

class GameController;

// ---- The review's lists (also the review summary's counts) ----
// Blunders and mistakes are told by the thresholds every view shares (isBlunder and
// isMistake, controller/analysis_rules.h).
// A move of the focus colour, or any move when there is none.
bool inFocus(const MoveAnalysis& entry, std::optional<Stone> focus);
// Listed among the blunders and mistakes: at least 5 % and 2 points lost by a real move
// (a colour and a point) in focus.
bool isListed(const MoveAnalysis& entry, std::optional<Stone> focus);
// The side the review is about: the record's chosen side for an opened record, the
// player's colour against the AI, none in free play.
std::optional<Stone> reviewFocusColour(const GameController& controller);

// What one frame of the chart shows; a value, compared to decide whether to repaint.
struct WinrateChartPainter {
    SharedList<MoveAnalysis> analysis;
    int cursor = 0;
    std::optional<Stone> focus;

    // Same list object (not content), cursor and focus.
    bool sameAs(const WinrateChartPainter& other) const
    {
        return analysis == other.analysis && cursor == other.cursor && focus == other.focus;
    }
    int entries() const { return analysis ? int(analysis->size()) : 0; }
    void paint(QPainter& p, QSizeF size) const;
};

// The review position a press at x lands on in a chart `width` wide over n entries.
int chartSeekTarget(double x, double width, int entries);

class WinrateChart : public QWidget {
    Q_OBJECT
public:
    explicit WinrateChart(QWidget* parent = nullptr);

    // Repaints only when the new inputs differ from the shown ones.
    void setPainter(WinrateChartPainter painter);
    const WinrateChartPainter& painter() const { return painter_; }
    // Fewer than two entries: the chart takes no space.
    bool hasCurve() const { return painter_.entries() >= 2; }
    // Called with the target of every press.
    std::function<void(int)> onSeek;

    // Width : height = 3.2 : 1.
    static int heightFor(int width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return hasCurve() ? heightFor(width) : 0; }
    QSize sizeHint() const override;
    // Repaints asked for since it was made (tests).
    int repaintsAsked() const { return repaints_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    WinrateChartPainter painter_;
    int repaints_ = 0;
};

}  // namespace kavarin
