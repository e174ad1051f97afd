#pragma once
// One row of the cloud history: the colour the player had, board size, opponent and
// result, the time and counts beneath, and the share and delete buttons.

#include "records/game_record_service.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QToolButton;

namespace kavarin {

// What a row shows, worked out from the record alone.
struct GameHistoryTileTexts {
    struct Item {
        QString text;
        QColor color;
        friend bool operator==(const Item&, const Item&) = default;
    };
    bool whiteStone = false;              // the leading dot is white (else dark)
    QString title;                        // "19 路"
    std::optional<QString> opponent;      // "vs 3段"
    std::optional<QString> result;        // "胜" or "负"
    QColor resultColor;
    std::vector<Item> subtitle;           // the time first ("" when missing), then the counts
    bool sharedLink = false;              // a link icon in green (else the share icon in grey)
    QString shareTooltip;
};

GameHistoryTileTexts gameHistoryTileTexts(const GameRecordSummary& record);

class GameHistoryTile : public QWidget {
    Q_OBJECT
public:
    // onOpen empty: the row cannot be tapped.
    GameHistoryTile(const GameRecordSummary& record, std::function<void()> onOpen, std::function<void()> onShare,
                    std::function<void()> onDelete, QWidget* parent = nullptr);

    const GameRecordSummary& record() const { return record_; }
    void setTappable(bool tappable);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    GameRecordSummary record_;
    std::function<void()> onOpen_;
    bool tappable_ = true;
    bool hovered_ = false;
};

}  // namespace kavarin
