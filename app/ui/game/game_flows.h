#pragma once
// The game screen's flows: the result dialog with the final count and the upload of the
// game as a cloud record, the review summary, the AI's judgement with its dialogs, the
// entry into review, the cloud history, and saving and opening SGF files.
//
// A hidden widget of the page, so that the page's end takes it before the controller it
// drives; every flow checks after each co_await that it still exists.

#include <QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kavarin {

class GameController;
class GamePage;
class GoGame;

class GameFlows : public QWidget {
    Q_OBJECT
public:
    explicit GameFlows(GamePage& page);

    // Points the page's controls, its end-of-game signal and its replace-game upload here.
    void install();

    // The local time a saved file is named after (tests set their own).
    void setClock(std::function<QDateTime()> now) { clock_ = std::move(now); }

    QCoro::Task<void> showResult();
    QCoro::Task<void> uploadGameRecord(bool finished = true);
    void uploadReviewSummary();
    QCoro::Task<void> runJudge();
    QCoro::Task<void> runReview();
    QCoro::Task<void> openHistory();
    QCoro::Task<void> saveGame();
    QCoro::Task<void> openGame();
    // The history's deletion callback: the record on the board, when it is the one deleted,
    // leaves the board.
    void recordDeleted(qint64 id);

private:
    QCoro::Task<void> leaveDeletedRecord();
    // Reads and imports one file; the error text when it could not be opened.
    QCoro::Task<std::optional<QString>> importFile(QString path);
    // Counts the games the page replaced: an answer for a game that left the board is not
    // given to the game that took its place.
    bool sameGame(int epoch, const std::weak_ptr<const GoGame>& game) const;

    GamePage& page_;
    GameController& c_;
    std::function<QDateTime()> clock_;
    int replaced_ = 0;
};

}  // namespace kavarin
