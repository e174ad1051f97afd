#include "ui/game/game_flows.h"

#include "backend/auth_service.h"
#include "backend/device_service.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "core/sgf.h"
#include "records/game_record_service.h"
#include "records/game_resume_store.h"
#include "ui/account/login_dialog.h"
#include "ui/game/game_flow_rules.h"
#include "ui/game/game_page.h"
#include "ui/game/judge_dialog.h"
#include "ui/game/result_dialog.h"
#include "ui/game/winrate_chart.h"
#include "ui/records/game_history_dialog.h"
#include "ui/widgets/engine_error_text.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace kavarin {

namespace {

bool sameMoves(const std::vector<Move>& a, const std::vector<Move>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Move& x, const Move& y) { return x.stone == y.stone && x.point == y.point; });
}

void report(const char* event)
{
    DeviceService::instance().reportEvent(QString::fromLatin1(event));
}

// Writes the file whole or not at all: the old file stays as it was when anything fails.
std::optional<QString> writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered: a write that the disk cuts short shows in write()'s count, where a buffered
    // one would be flushed short at commit and the short file would replace the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("无法写入文件（%1）").arg(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // A short write without an error is what a full disk gives.
        const QString reason =
            file.error() == QFileDevice::NoError ? QStringLiteral("磁盘空间不足") : file.errorString();
        file.cancelWriting();
        return QStringLiteral("写入文件没有完成（%1）").arg(reason);
    }
    if (!file.commit())
        return QStringLiteral("写入文件没有完成（%1）").arg(file.errorString());
    return std::nullopt;
}

}  // namespace

GameFlows::GameFlows(GamePage& page) : QWidget(&page), page_(page), c_(page.controller())
{
    setObjectName(QStringLiteral("gameFlows"));
    hide();
}

void GameFlows::install()
{
    const QPointer<GameFlows> self(this);
    // Every road off the board comes here while the game is still on it; the next game
    // starts at once (nothing here waits on the network).
    c_.setOnGameLeaving([self](GameController::GameLeaving how) {
        if (!self)
            return;
        if (how == GameController::GameLeaving::replaced)
            ++self->replaced_;
        self->gameLeaves(how);
    });
    // A game another took the place of in the slot goes into the queue unfinished, under
    // its owner: nothing a user played is only in memory.
    c_.setOnGamesDisplaced([](const std::vector<ResumableGame>& games) {
        for (const ResumableGame& game : games) {
            if (const std::optional<GameUpload> record = unfinishedUploadOf(game))
                (void)GameRecordService::instance().queueRecord(*record);
        }
    });
    connect(&GameRecordService::instance(), &GameRecordService::recordStored, this, &GameFlows::recordStored);
    page_.setFlow(ScreenFlow::runJudge, [this] { fireAndForget(runJudge(), QStringLiteral("判胜负")); });
    page_.setFlow(ScreenFlow::runReview, [this] { fireAndForget(runReview(), QStringLiteral("复盘")); });
    page_.setFlow(ScreenFlow::openHistory, [this] { fireAndForget(openHistory(), QStringLiteral("对局历史")); });
    page_.setFlow(ScreenFlow::openGame, [this] { fireAndForget(openGame(), QStringLiteral("打开棋谱")); });
    page_.setFlow(ScreenFlow::saveGame, [this] { fireAndForget(saveGame(), QStringLiteral("保存棋谱")); });
    connect(&page_, &GamePage::showResultRequested, this,
            [this] { fireAndForget(showResult(), QStringLiteral("终局")); });
}

bool GameFlows::sameGame(int epoch, const std::weak_ptr<const GoGame>& game) const
{
    return replaced_ == epoch && game.lock().get() == &c_.game();
}

std::optional<qint64> GameFlows::cloudId() const
{
    if (c_.cloudGameId())
        return c_.cloudGameId();
    return GameRecordService::instance().cloudIdOf(c_.gameId());
}

// ---- The game that leaves the board ----

void GameFlows::gameLeaves(GameController::GameLeaving how)
{
    if (counting_ && counting_->gameId == c_.gameId()) {
        const QString counted = std::exchange(counting_, std::nullopt)->gameId;
        // Its count has not come: the game goes as the finished game it is, with the result
        // it had before the count (the area count).
        if (c_.isOver()) {
            GameRecordService::instance().releaseRecord(counted, std::nullopt);
            return;
        }
        // Taken back by an undo meanwhile: the ending is no version of the game.
        GameRecordService::instance().dropHeldRecord(counted);
    }
    // A finished game goes as it ended (nothing when the cloud has this version already).
    if (c_.isOver()) {
        uploadGameRecord(true);
        return;
    }
    // An unfinished game put away for its mode, or handed over to its owner's slot, is
    // there to come back; one that is replaced goes into the queue unfinished.
    if (how == GameController::GameLeaving::replaced)
        uploadGameRecord(false);
}

// ---- The result ----

QCoro::Task<void> GameFlows::showResult()
{
    const QPointer<GameFlows> self(this);
    // Asked for a game that has left the board meanwhile: the game shown now is not over.
    if (!c_.isOver())
        co_return;
    report("game_over");
    // Only a game that ended with two passes is counted; the count may fail (the engine
    // gone), and the result then stands on the area count.
    if (!c_.resignedSide() && !c_.judgeEval() && c_.game().consecutivePasses() >= 2) {
        const int epoch = replaced_;
        const std::weak_ptr<const GoGame> game = c_.gameHandle();
        const std::vector<Move> counted = c_.game().moves();
        // On disk while it is counted, with the result it has now, and held back until the
        // count has ended: a program closed meanwhile loses no game.
        std::optional<QString> held;
        if (shouldUpload(gateOf(true)))
            held = GameRecordService::instance().queueRecord(gameUploadOf(c_, cloudId(), true), true);
        if (held)
            counting_ = CountedRecord{.gameId = *held};
        page_.toast(QStringLiteral("正在用 AI 数子…"));
        try {
            co_await c_.ensureFinalScore();
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("AI 数子失败，按盘面数子：") + errorText(error);
        }
        if (!self) {
            // The screen is closing: the game goes as it stood.
            if (held)
                GameRecordService::instance().releaseRecord(*held, std::nullopt);
            co_return;
        }
        // Still held unless the game left the board meanwhile (which let it go).
        const bool stillHeld = held && counting_ && counting_->gameId == *held;
        if (stillHeld)
            counting_.reset();
        // A game that left the board while it was counted takes its result along (the page
        // asks again when it is shown again): the game shown now is not told it, nor sent
        // as finished.
        if (!sameGame(epoch, game)) {
            if (stillHeld)
                GameRecordService::instance().releaseRecord(*held, std::nullopt);
            co_return;
        }
        // Taken back while it was counted (an undo): the game is open again, and the count
        // is the result of no game. Its next ending is counted anew.
        if (!c_.isOver() || !sameMoves(c_.game().moves(), counted)) {
            if (stillHeld)
                GameRecordService::instance().dropHeldRecord(*held);
            co_return;
        }
        if (stillHeld)
            GameRecordService::instance().releaseRecord(*held, gameUploadOf(c_, cloudId(), true));
        else
            uploadGameRecord(true);
    } else {
        uploadGameRecord(true);
    }

    const ResultDialogTexts texts{.result = resultHeadline(c_),
                                  .detail = resultDetailLine(c_),
                                  .signInHint = !AuthService::instance().isLoggedIn()};
    const ResultChoice choice = co_await showResultDialog(&page_, texts);
    if (!self)
        co_return;
    switch (choice) {
    case ResultChoice::close:
        break;
    case ResultChoice::review:
        co_await runReview();
        break;
    case ResultChoice::newGame:
        report("game_start");
        co_await c_.newGame();
        break;
    case ResultChoice::signIn:
        (void)co_await showLoginDialog(&page_, QStringLiteral("登录后对局自动保存到云端，换设备也能找回"));
        break;
    }
}

UploadGate GameFlows::gateOf(bool finished) const
{
    return UploadGate{.moveCount = int(c_.game().moves().size()),
                      .finished = finished,
                      .importedRecord = c_.importedRecord() && !c_.recordPlayedOn(),
                      .inCloud = cloudId().has_value() || GameRecordService::instance().knowsGame(c_.gameId())};
}

void GameFlows::uploadGameRecord(bool finished)
{
    if (!finished && counting_ && counting_->gameId == c_.gameId()) {
        gameLeaves(GameController::GameLeaving::replaced);
        return;
    }
    if (!shouldUpload(gateOf(finished)))
        return;
    // The game's line takes the place of an unsent older version of it; a game the cloud
    // has goes as an update of its record.
    (void)GameRecordService::instance().queueRecord(gameUploadOf(c_, cloudId(), finished));
}

void GameFlows::recordStored(const QString& gameId, std::optional<qint64> id)
{
    if (id && gameId == c_.gameId())
        c_.setCloudGameId(id);
}

void GameFlows::uploadReviewSummary()
{
    const std::optional<qint64> id = page_.cloudGameId();
    const std::optional<Stone> colour = reviewFocusColour(c_);
    if (!id || !colour)
        return;
    const std::optional<ReviewSummary> summary = reviewSummaryOf(*c_.gameAnalysis(), *colour);
    if (!summary)
        return;
    GameUpload record;
    record.id = id;
    record.boardSize = c_.boardSize();
    record.humanColor = *colour == Stone::white ? QStringLiteral("white") : QStringLiteral("black");
    record.moveCount = int(c_.game().moves().size());
    record.komi = c_.komi();
    record.blunderCount = summary->blunders;
    record.mistakeCount = summary->mistakes;
    record.avgLoss = summary->avgLoss;
    fireAndForget(GameRecordService::instance().upload(std::move(record)), QStringLiteral("上传复盘摘要"));
}

// ---- Judging and review ----

namespace {

// A missing engine's whole text is in the banner only against the AI (free play shows its own line).
EngineHint hintFor(const GameController& c)
{
    return c.mode() == GameMode::vsAI ? EngineHint::banner : EngineHint::freePlay;
}

}  // namespace

QCoro::Task<void> GameFlows::runJudge()
{
    const QPointer<GameFlows> self(this);
    co_await c_.requestJudge();
    if (!self)
        co_return;
    const std::optional<BoardEval> eval = c_.judgeEval();
    if (!eval) {
        if (const std::optional<QString>& error = c_.errorText())
            page_.toast(shortError(*error, hintFor(c_)), AppToastKind::error);
        co_return;
    }
    const JudgeVerdict verdict = judgeVerdict(eval->winrate, eval->scoreLead);
    if (verdict.decisive) {
        const bool accepted = co_await showJudgeDecisionDialog(&page_, verdict);
        if (!self)
            co_return;
        if (accepted)
            c_.acceptJudge();
        else
            c_.dismissJudge();
        co_return;
    }
    c_.dismissJudge();
    co_await showJudgeUndecidedDialog(&page_, verdict);
}

QCoro::Task<void> GameFlows::runReview()
{
    const QPointer<GameFlows> self(this);
    report("review_enter");
    co_await c_.enterReview();
    if (!self)
        co_return;
    if (!c_.reviewing() && c_.errorText()) {
        page_.toast(shortError(*c_.errorText(), hintFor(c_)), AppToastKind::error);
        co_return;
    }
    // Without an analysis the summary sends nothing.
    uploadReviewSummary();
}

// ---- The cloud history ----

QCoro::Task<void> GameFlows::openHistory()
{
    const QPointer<GameFlows> self(this);
    // A game whose upload failed is tried again when its history is looked at.
    fireAndForget(GameRecordService::instance().flushPending(), QStringLiteral("GameRecordService._flushPending "));
    const std::function<void(qint64)> onDeleted = [self](qint64 id) {
        if (self)
            self->recordDeleted(id);
    };
    const std::optional<GameHistoryPick> pick = co_await showGameHistoryDialog(&page_, onDeleted);
    if (!pick || !self)
        co_return;
    std::optional<Stone> colour;
    if (pick->humanColor == QLatin1String("black"))
        colour = Stone::black;
    else if (pick->humanColor == QLatin1String("white"))
        colour = Stone::white;
    const int epoch = replaced_;
    std::optional<QString> failure;
    try {
        co_await c_.importSgf(pick->sgf, colour, true);
    } catch (const SgfException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        page_.toast(QStringLiteral("打开失败：") + *failure, AppToastKind::error);
        co_return;
    }
    // The import replaced the game once; another game that took the record's place while
    // the engine was brought to it (or another mode's game) is no record of the cloud's.
    if (replaced_ != epoch + 1 || !c_.importedRecord())
        co_return;
    // The record is the cloud's already: it is never uploaded again as a game of its own.
    page_.setCloudGameId(pick->id);
    co_await runReview();
}

void GameFlows::recordDeleted(qint64 id)
{
    if (page_.cloudGameId() != id || !c_.importedRecord())
        return;
    page_.setCloudGameId(std::nullopt);
    fireAndForget(leaveDeletedRecord(), QStringLiteral("删除后换新局"));
}

QCoro::Task<void> GameFlows::leaveDeletedRecord()
{
    const QPointer<GameFlows> self(this);
    const int epoch = replaced_;
    const std::weak_ptr<const GoGame> game = c_.gameHandle();
    if (c_.reviewing()) {
        co_await c_.exitReview();
        // Leaving the review of a record opened to be reviewed takes it off the board
        // already; a second new game would replace the one that came (and a study's set-up).
        if (!self || !sameGame(epoch, game))
            co_return;
    }
    co_await c_.newGame();
}

// ---- Files ----

QCoro::Task<void> GameFlows::saveGame()
{
    const QPointer<GameFlows> self(this);
    // The board shows a position being set up, the record the game underneath: neither is
    // what the user would get back. Once set, the position is a game of its own to save.
    if (c_.setupActive()) {
        page_.toast(QStringLiteral("摆棋中，先点「摆好了」再保存"));
        co_return;
    }
    if (c_.game().moves().empty()) {
        page_.toast(QStringLiteral("还没有落子，无需保存"));
        co_return;
    }
    const QString sgf = c_.exportSgf();
    const QString name = suggestedSgfName(clock_ ? clock_() : QDateTime::currentDateTime());
    const std::optional<QString> path = co_await page_.fileService().saveDialog(name);
    if (!path || !self)
        co_return;
    const std::optional<QString> failure = writeWhole(*path, sgf.toUtf8());
    if (failure)
        page_.toast(QStringLiteral("保存失败：") + *failure, AppToastKind::error);
    else
        page_.toast(QStringLiteral("已保存棋谱"), AppToastKind::success);
}

QCoro::Task<void> GameFlows::openGame()
{
    const QPointer<GameFlows> self(this);
    const std::optional<QString> path = co_await page_.fileService().openDialog();
    if (!path || !self)
        co_return;
    const std::optional<QString> failure = co_await importFile(*path);
    if (!self)
        co_return;
    if (failure) {
        page_.toast(QStringLiteral("打开失败：") + *failure, AppToastKind::error);
        co_return;
    }
    page_.toast(QStringLiteral("已载入棋谱"), AppToastKind::success);
    // A finished game is there to be looked through: it goes straight to its review.
    if (c_.openedFinished())
        co_await runReview();
}

QCoro::Task<std::optional<QString>> GameFlows::importFile(QString path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() > kMaxSgfFileBytes)
        co_return QStringLiteral("文件超过 10 MB，不是一份棋谱");
    if (info.isDir())
        co_return QStringLiteral("无法读取文件（这是一个文件夹）");
    if (!file.open(QIODevice::ReadOnly))
        co_return QStringLiteral("无法读取文件（%1）").arg(file.errorString());
    // Read at most one byte past the limit: a file that grew since it was measured is still refused.
    const QByteArray bytes = file.read(kMaxSgfFileBytes + 1);
    if (bytes.size() > kMaxSgfFileBytes)
        co_return QStringLiteral("文件超过 10 MB，不是一份棋谱");
    if (file.error() != QFileDevice::NoError)
        co_return QStringLiteral("无法读取文件（%1）").arg(file.errorString());
    file.close();
    std::optional<QString> failure;
    try {
        co_await c_.importSgf(decodeSgfBytes(bytes));
    } catch (const SgfException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    co_return failure;
}

}  // namespace kavarin
