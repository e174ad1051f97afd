#pragma once
// The signed-in user's cloud game records, page by page: a tap opens a record for review,
// and each row shares or deletes its record.

#include "records/game_record_service.h"
#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kavarin {

class PageStack;

class GameHistoryTile;

// What the history gives the game screen to open.
struct GameHistoryPick {
    QString sgf;  // never empty
    qint64 id = 0;
    std::optional<QString> humanColor;  // "black", "white" or none, as the record lists it
};

// Asks for a sign-in first when nobody is signed in. The record picked for review; none
// when the dialog closed otherwise. onDeleted hears the id of every record deleted.
QCoro::Task<std::optional<GameHistoryPick>> showGameHistoryDialog(QWidget* context = nullptr,
                                                                  std::function<void(qint64)> onDeleted = {});

class GameHistoryDialog : public AppDialog {
    Q_OBJECT
public:
    explicit GameHistoryDialog(std::function<void(qint64)> onDeleted, QWidget* host = nullptr);

    const std::vector<GameRecordSummary>& records() const { return records_; }
    bool isLoading() const { return loading_; }
    bool isLoadingMore() const { return loadingMore_; }
    bool isOpening() const { return opening_; }

private:
    QCoro::Task<void> loadFirstPage();
    QCoro::Task<void> loadMore();
    QCoro::Task<void> open(GameRecordSummary record);
    QCoro::Task<void> removeRecord(GameRecordSummary record);
    QCoro::Task<void> share(GameRecordSummary record);

    void refresh();
    void addTiles(std::size_t from);
    void clearTiles();

    std::function<void(qint64)> onDeleted_;
    std::vector<GameRecordSummary> records_;
    bool loading_ = true;
    bool loadingMore_ = false;
    bool opening_ = false;
    std::optional<QString> error_;
    int pageNumber_ = 0;
    int totalPages_ = 1;
    // Moves on at every first-page load: a page that arrives for an older list is dropped.
    int generation_ = 0;

    PageStack* body_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<GameHistoryTile*> tiles_;
    QPushButton* more_ = nullptr;
};

}  // namespace kavarin
