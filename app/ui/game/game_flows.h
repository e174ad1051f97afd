#pragma once
// The game screen's flows: the result dialog with the final count and the upload of the
// game as a cloud record, the review summary, the AI's judgement with its dialogs, the
// entry into review, the cloud history, and saving and opening SGF files.
//
// A hidden widget of the page, so that the page's end takes it before the controller it
// drives; every flow checks after each co_await that it still exists.

#include "controller/game_controller.h"
#include "ui/game/game_flow_rules.h"

#include <QByteArray>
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
struct GameUpload;

class GameFlows : public QWidget {
    Q_OBJECT
public:
    explicit GameFlows(GamePage& page);

    // Points the page's controls, its end-of-game signal and its replace-game upload here.
    void install();

    // The local time a saved file is named after (tests set their own).
    void setClock(std::function<QDateTime()> now) { clock_ = std::move(now); }

    QCoro::Task<void> showResult();
    // The game on the board as a cloud record (finished, or unfinished as the replace-game
    // hook sends it): a new record goes into the record queue, a local write, and is sent
    // from there in the background; nothing here waits on the network. The cloud id reaches
    // the game only while it is still the one on the board.
    void uploadGameRecord(bool finished = true);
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
    // The one road off the board: a game being counted goes with the result it has, a
    // finished one not sent yet is sent, a replaced unfinished one is queued as unfinished.
    void gameLeaves(GameController::GameLeaving how);
    QCoro::Task<void> leaveDeletedRecord();
    // Reads and imports one file; the error text when it could not be opened.
    QCoro::Task<std::optional<QString>> importFile(QString path);
    // Counts the games the page replaced: an answer for a game that left the board is not
    // given to the game that took its place.
    bool sameGame(int epoch, const std::weak_ptr<const GoGame>& game) const;
    // The cloud id of the game on the board, when the cloud has a version of it.
    std::optional<qint64> cloudId() const;
    UploadGate gateOf(bool finished) const;
    // The id a stored record got, for the game on the board when the record is its own.
    void recordStored(const QString& gameId, std::optional<qint64> id);

    GamePage& page_;
    GameController& c_;
    std::function<QDateTime()> clock_;
    int replaced_ = 0;
    // The game whose queued line is held back while the engine counts it.
    struct CountedRecord {
        QString gameId;
    };
    std::optional<CountedRecord> counting_;
};

}  // namespace kavarin
