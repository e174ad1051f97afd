// The controller's modes, new games, records and resume: new games, the switch between
// play against the AI and free play (each keeps its own game), SGF records in and out, the
// unfinished-game snapshot, the account switch, the player settings and stone labels.
#include "controller/game_controller.h"

#include "core/sgf.h"
#include "common/api_exceptions.h"
#include "settings/app_paths.h"
#include "backend/auth_service.h"
#include "common/data_files.h"
#include "coach/fact_format.h"
#include "records/game_resume_store.h"
#include "coach/llm_service.h"
#include "common/fire_and_forget.h"

#include <QDebug>
#include <QFile>
#include <QUuid>

#include <cmath>
#include <unordered_map>

namespace kavarin {

namespace {

const QString kStoneLabelsFile = QStringLiteral("stone_labels");

std::optional<Point> lastPoint(const GoGame& game)
{
    return game.moves().empty() ? std::nullopt : game.moves().back().point;
}

int consecutivePassesAtEnd(const std::vector<Move>& moves)
{
    const auto played = std::find_if(moves.rbegin(), moves.rend(), [](const Move& m) { return !m.isPass(); });
    return int(played - moves.rbegin());
}

// Whether the signed-in user's slot holds a game that a restore would bring back.
bool restorableGameSaved()
{
    const std::optional<ResumableGame> saved = GameResumeStore::instance().load(AuthService::instance().userId());
    if (!saved)
        return false;
    try {
        return !parseSgf(saved->sgf).moves.empty();
    } catch (const SgfException&) {
        return false;
    }
}

QString colourName(Stone stone)
{
    return stone == Stone::white ? QStringLiteral("white") : QStringLiteral("black");
}

// The mode a stored mode text names ("twoPlayer" is free play's earlier name).
GameMode modeNamed(const QString& text)
{
    return text == QStringLiteral("freePlay") || text == QStringLiteral("twoPlayer") ? GameMode::freePlay
                                                                                     : GameMode::vsAI;
}

// Whether the moves (without a trial's) end the game, or it was resigned or counted.
bool gameEnded(const std::vector<Move>& moves, const std::optional<Stone>& resignedSide, bool judgeAccepted)
{
    return resignedSide || judgeAccepted || consecutivePassesAtEnd(moves) >= 2;
}

}  // namespace

// ---- New games and modes ----

QCoro::Task<void> GameController::newGame(std::optional<int> size)
{
    co_await startNewGame(size, std::nullopt);
}

QCoro::Task<bool> GameController::startNewGame(std::optional<int> size, std::optional<Stone> humanColor)
{
    if (disposed_)
        co_return false;
    const quint64 ticket = replacementTicket();
    // The game handed on (to the hook) is the game without the trial.
    takeBackTrial();
    const bool ready = co_await prepareReplacement();
    // Another game came while the hook ran (another user's, say): the hook had this one,
    // and the game now on the board is not this new game's to replace.
    if (!ready || overtaken(ticket))
        co_return false;
    if (size)
        boardSize_ = *size;
    if (humanColor)
        humanColor_ = *humanColor;
    importedRecord_ = false;
    reviewOnly_ = false;
    recordResult_.reset();
    invalidateAnalysis();
    clearEvents();
    komi_ = 7.5;
    game_ = std::make_shared<GoGame>(boardSize_, komi_);
    beginOwnGame();
    const quint64 mine = gameReplaced();
    forgetReplacedGame();
    persistResume();
    if (onNewGame_)
        onNewGame_();
    notify();
    co_await continueAgainstAi(mine);
    co_return true;
}

QCoro::Task<void> GameController::setMode(GameMode target)
{
    if (disposed_)
        co_return;
    const AliveToken alive = aliveToken();
    const bool studyWasOn = std::exchange(studyMode_, false);
    if (setupActive_ || (target == mode_ && !studyWasOn)) {
        if (studyWasOn)
            notify();
        co_return;
    }
    const GameMode from = mode_;
    // An account switch (or a restore) while this waits puts another game on the board,
    // which this switch leaves where it is.
    const quint64 switches = restoreEpoch_;
    if (reviewing_) {
        // Leaving the review of a record opened for review puts a new game in its place,
        // which is then the game this switch keeps for its mode.
        co_await exitReview();
        if (!alive() || restoreEpoch_ != switches)
            co_return;
    }
    const quint64 ticket = replacementTicket();
    if (target == GameMode::vsAI) {
        const bool started = co_await ensureEngine(false);
        if (!alive() || overtaken(ticket))
            co_return;
        if (!started) {
            notify();
            co_return;
        }
    }
    // A set-up begun or another switch made while this one waited: that state stands.
    if (setupActive_ || mode_ != from) {
        notify();
        co_return;
    }

    abandonAiTurn();
    // The game kept for the mode is the game without the trial.
    takeBackTrial();
    endTrialAndSetup();
    gameLeaving(GameLeaving::putAway);
    // A study session's state is not kept.
    if (!studyWasOn)
        modeSnapshots_[mode_] = snapshot();
    if (const auto kept = modeSnapshots_.find(target); kept != modeSnapshots_.end()) {
        restore(kept->second);
        // The game is live again and goes on changing; only a later switch keeps it anew.
        modeSnapshots_.erase(kept);
        boardSize_ = game_->size();
        komi_ = game_->komi();
    } else {
        blankGame();
    }
    const quint64 mine = gameReplaced();
    mode_ = target;
    invalidateEngineSync();
    invalidateAnalysis();
    // Saved before the engine is brought along, so that the slot holds the mode's game
    // also while the AI thinks.
    persistResume();
    notify();
    co_await continueAgainstAi(mine);
}

void GameController::blankGame()
{
    game_ = std::make_shared<GoGame>(boardSize_, komi_);
    humanColor_ = Stone::black;
    forgetReplacedGame();
    beginOwnGame();
    importedRecord_ = false;
    reviewOnly_ = false;
    recordResult_.reset();
    // A mode without a game put away has none in the slot either.
    slotKeepsEarlierGame_ = false;
}

GameController::GameSnapshot GameController::snapshot() const
{
    return GameSnapshot{
        .game = game_,
        .humanColor = humanColor_,
        .lastMove = lastMove_,
        .resignedSide = resignedSide_,
        .judgeEval = judgeEval_,
        .judgeAccepted = judgeAccepted_,
        .whiteCaptures = whiteCaptures_,
        .blackCaptures = blackCaptures_,
        .positionEval = positionEval_,
        .pendingPoint = pendingPoint_,
        .suggestions = suggestions_,
        .pinnedSuggestions = pinnedSuggestions_,
        .pinnedKey = pinnedKey_,
        .cloudGameId = cloudGameId_,
        .importedRecord = importedRecord_,
        .reviewOnly = reviewOnly_,
        .recordResult = recordResult_,
        .keepsSlot = slotKeepsEarlierGame_,
        .owner = gameOwner_,
        .gameId = gameId_,
        .importedMoves = importedMoves_,
        .recordPlayedOn = recordPlayedOn_,
    };
}

void GameController::restore(const GameSnapshot& saved)
{
    game_ = saved.game;
    humanColor_ = saved.humanColor;
    lastMove_ = saved.lastMove;
    resignedSide_ = saved.resignedSide;
    judgeEval_ = saved.judgeEval;
    judgeAccepted_ = saved.judgeAccepted;
    whiteCaptures_ = saved.whiteCaptures;
    blackCaptures_ = saved.blackCaptures;
    positionEval_ = saved.positionEval;
    pendingPoint_ = saved.pendingPoint;
    suggestions_ = saved.suggestions;
    pinnedSuggestions_ = saved.pinnedSuggestions;
    pinnedKey_ = saved.pinnedKey;
    cloudGameId_ = saved.cloudGameId;
    importedRecord_ = saved.importedRecord;
    reviewOnly_ = saved.reviewOnly;
    recordResult_ = saved.recordResult;
    slotKeepsEarlierGame_ = saved.keepsSlot || saved.importedRecord;
    gameOwner_ = saved.owner;
    gameId_ = saved.gameId;
    importedMoves_ = saved.importedMoves;
    recordPlayedOn_ = saved.recordPlayedOn;
}

void GameController::beginOwnGame()
{
    gameOwner_ = AuthService::instance().userId();
    cloudGameId_.reset();
    gameId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    importedMoves_ = 0;
    recordPlayedOn_ = false;
}

std::optional<qint64> GameController::gameOwner() const
{
    return gameOwner_ ? gameOwner_ : AuthService::instance().userId();
}

void GameController::adoptGame()
{
    const std::optional<qint64> user = AuthService::instance().userId();
    if (disposed_ || !user)
        return;
    // Only a game with moves moves into the user's slot: an empty board's save would clear
    // the game the user's restore is about to bring back.
    bool moved = false;
    if (!gameOwner_) {
        gameOwner_ = user;
        moved = !game_->moves().empty();
    }
    for (auto& [mode, kept] : modeSnapshots_) {
        if (!kept.owner) {
            kept.owner = user;
            moved = moved || !kept.game->moves().empty();
        }
    }
    if (moved)
        persistResume();
}

void GameController::gameLeaving(GameLeaving how)
{
    if (how == GameLeaving::replaced)
        leftGames_.insert(gameId_);
    if (onGameLeaving_) {
        // A copy: the hook may be replaced while it runs.
        const LeaveGameHook hook = onGameLeaving_;
        hook(how);
    }
}

void GameController::forgetReplacedGame()
{
    lastMove_.reset();
    resignedSide_.reset();
    judgeEval_.reset();
    positionEval_.reset();
    pendingPoint_.reset();
    pinnedKey_.reset();
    toastText_.reset();  // a refusal on the game left
    judgeAccepted_ = false;
    suggestions_ = makeList<MoveSuggestion>();
    pinnedSuggestions_ = makeList<PinnedSuggestion>();
    whiteCaptures_ = 0;
    blackCaptures_ = 0;
    abandonAiTurn();
    endTrialAndSetup();
}

void GameController::endTrialAndSetup()
{
    // Ended without touching the game: the callers took a trial's moves back before the game
    // was replaced (now they would undo moves of the game shown), and cancelling a set-up
    // would copy the old board over it.
    trialActive_ = false;
    trialStart_ = 0;
    setupActive_ = false;
    setupBackupBoard_.reset();
    setupBackupLastMove_.reset();
    setupUndo_.clear();
}

void GameController::dropReview()
{
    stopVariation();
    reviewTrial_ = false;
    reviewing_ = false;
    reviewGame_.reset();
    reviewMoves_.clear();
    reviewCursor_ = 0;
    invalidateAnalysis();
    reviewCandidates_.clear();
    reviewFactsCache_.clear();
}

QCoro::Task<bool> GameController::prepareReplacement()
{
    const AliveToken alive = aliveToken();
    gameLeaving(GameLeaving::replaced);
    if (beforeReplaceGame_) {
        // A copy: the hook may be replaced while it runs.
        const ReplaceGameHook hook = beforeReplaceGame_;
        co_await hook();
        if (!alive())
            co_return false;
    }
    co_await resetBackground();
    co_return alive();
}

QCoro::Task<void> GameController::continueAgainstAi(quint64 ticket)
{
    if (mode_ != GameMode::vsAI || overtaken(ticket))
        co_return;
    const AliveToken alive = aliveToken();
    if (engineReady()) {
        co_await bringEngineToGame();
        // The game that came meanwhile has its own operation to move the AI there; a move
        // asked here could be saved over the game another user is about to get back.
        if (!alive() || overtaken(ticket))
            co_return;
    }
    if (!isHumanTurn() && !isOver())
        co_await aiTurn();
}

QCoro::Task<void> GameController::bringEngineToGame()
{
    const AliveToken alive = aliveToken();
    std::exception_ptr failure;
    try {
        co_await resyncEngine();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive()) {
        errorText_ = failureText(failure);
        notify();
    }
}

// ---- Records ----

QCoro::Task<void> GameController::importSgf(QString text, std::optional<Stone> reviewFocus, bool reviewOnly)
{
    if (disposed_)
        co_return;
    // Read before anything changes: a record that cannot be read leaves the live game as
    // it was (and still saved for resume).
    const SgfGame record = parseSgf(text);
    const quint64 ticket = replacementTicket();
    takeBackTrial();
    const QString replacedId = gameId_;
    const bool ready = co_await prepareReplacement();
    if (!ready || overtaken(ticket))
        co_return;
    // The slot keeps the game the record replaced (to come back at the next start), unless
    // the record is played on.
    leftGames_.erase(replacedId);
    importedRecord_ = true;
    reviewOnly_ = reviewOnly;
    reviewFocus_ = reviewFocus;
    recordResult_ = record.result;
    dropReview();
    clearEvents();
    boardSize_ = record.size;
    komi_ = record.komi;
    forgetReplacedGame();
    const std::optional<QString> refused = rebuildGameFrom(record);
    beginOwnGame();
    importedMoves_ = int(game_->moves().size());
    const quint64 mine = gameReplaced();
    // The unfinished game stays in the slot, to come back at the next start: a record is
    // looked at without becoming the user's own game (until it is played on).
    slotKeepsEarlierGame_ = true;
    logEvent(QStringLiteral("载入了一份棋谱（%1 手）").arg(game_->moves().size()));
    lastMove_ = lastPoint(*game_);
    recomputeCaptured();
    if (refused)
        toastText_ = refused;
    notify();
    if (reviewOnly_) {
        // Opened to be reviewed: the record is not played on.
        if (mode_ == GameMode::vsAI && engineReady())
            co_await bringEngineToGame();
        co_return;
    }
    // Where the record leaves the AI to move, it moves.
    co_await continueAgainstAi(mine);
}

std::optional<QString> GameController::rebuildGameFrom(const SgfGame& record)
{
    auto [game, refused] = gameFromRecord(record, boardSize_, komi_);
    game_ = std::move(game);
    return refused;
}

std::pair<std::shared_ptr<GoGame>, std::optional<QString>> GameController::gameFromRecord(const SgfGame& record,
                                                                                            int size, double komi)
{
    auto game = std::make_shared<GoGame>(size, komi);
    if (!record.setupStones.empty()) {
        for (const SetupStone& stone : record.setupStones)
            game->setupStone(stone.point.x, stone.point.y, stone.stone);
        const Stone first = record.moves.empty() ? record.playerToMove.value_or(Stone::black) : record.moves.front().stone;
        game->commitSetup(first);
    }
    // Each move in its recorded colour: a record with two moves of one side in a row
    // (handicap stones given as moves, a pass left out) keeps every later colour.
    for (size_t i = 0; i < record.moves.size(); ++i) {
        const SgfMove& move = record.moves[i];
        std::optional<QString> refusal;
        if (game->consecutivePasses() >= 2) {
            refusal = QStringLiteral("对局已结束");
        } else {
            game->setToPlay(move.stone);
            if (!move.point) {
                game->pass();
            } else {
                const MoveResult played = game->playMove(move.point->x, move.point->y);
                if (!played.ok)
                    refusal = played.message.value_or(QString());
            }
        }
        if (refusal)
            return {game, QStringLiteral("棋谱第 %1 手不合规则（%2），只载入了前 %3 手").arg(i + 1).arg(*refusal).arg(i)};
    }
    return {game, std::nullopt};
}

QString GameController::exportSgf() const
{
    const auto [black, white] = playerNames();
    return toSgf(black, white, game_->size(), game_->komi(), game_->setupStones(), game_->moves(),
                 SgfWriteOptions{.date = QDateTime::currentDateTime(),
                                 .result = sgfResult(),
                                 .firstToPlay = setupFirstMover(*game_)});
}

std::pair<QString, QString> GameController::playerNames() const
{
    return playerNames(mode_, humanColor_);
}

std::pair<QString, QString> GameController::playerNames(GameMode mode, Stone humanColor) const
{
    if (mode == GameMode::freePlay)
        return {QStringLiteral("黑方"), QStringLiteral("白方")};
    const QString human = LlmService::listenerName();
    const QString ai = QStringLiteral("青岚围棋 AI（") + rank_.label + QStringLiteral("）");
    if (humanColor == Stone::white)
        return {ai, human};
    return {human, ai};
}

std::vector<Move> GameController::movesWithoutTrial() const
{
    const std::vector<Move>& moves = game_->moves();
    if (!trialActive_)
        return moves;
    return {moves.begin(), moves.begin() + std::clamp(trialStart_, 0, int(moves.size()))};
}

std::optional<QString> GameController::sgfResult() const
{
    // An imported record keeps its own result; the board may not show how it was reached.
    if (importedRecord_ && recordResult_)
        return recordResult_;
    if (!isOver())
        return std::nullopt;
    if (resignedSide_)
        return (*resignedSide_ == Stone::black ? QStringLiteral("W") : QStringLiteral("B")) + QStringLiteral("+R");
    double blackLead = 0;
    if (judgeEval_) {
        blackLead = judgeEval_->scoreLead;
    } else {
        const ScoreResult area = game_->score();
        blackLead = area.black - (area.white + area.komi);
    }
    blackLead = shownLead(blackLead);
    if (blackLead == 0)
        return QStringLiteral("0");
    const QString points = fixedDecimals(std::fabs(blackLead), 1);
    return (blackLead > 0 ? QStringLiteral("B+") : QStringLiteral("W+")) + points;
}

// ---- The unfinished game ----

ResumableGame GameController::resumableGame(GameMode mode, const GoGame& game, const std::vector<Move>& moves,
                                            Stone humanColor, std::optional<qint64> cloudGameId,
                                            const QString& gameId) const
{
    const auto [black, white] = playerNames(mode, humanColor);
    ResumableGame saved;
    saved.sgf = toSgf(black, white, game.size(), game.komi(), game.setupStones(), moves,
                      SgfWriteOptions{.firstToPlay = moves.front().stone});
    saved.boardSize = game.size();
    saved.komi = game.komi();
    saved.mode = toString(mode);
    saved.rankProfile = rank_.humanProfile;
    saved.humanColor = colourName(humanColor);
    saved.cloudGameId = cloudGameId;
    saved.savedAt = QDateTime::currentDateTime();
    saved.gameId = gameId;
    return saved;
}

void GameController::persistResume()
{
    // The slot holds the unfinished game of each mode: the game on the board first, with the
    // other mode's game put away beside it, or the put-away game alone. Each mode's game
    // decides its own entry: a game worth resuming is saved; an opened record (and the empty
    // or finished games that take its place) leaves the entry as it was, the user's game
    // from before the record; any other game gives the entry up.
    // The slot of the account the game belongs to, also when it is played on after a
    // sign-out; a game nobody held is the signed-in user's from its first save on.
    if (!gameOwner_)
        gameOwner_ = AuthService::instance().userId();
    const std::optional<qint64> owner = gameOwner_;
    const GameMode other = mode_ == GameMode::vsAI ? GameMode::freePlay : GameMode::vsAI;
    struct Entry {
        bool keep = false;
        bool save = false;
        std::optional<ResumableGame> game;
    };

    Entry shown;
    const std::vector<Move> moves = movesWithoutTrial();
    // An opened record played on beyond its own moves is a game of the user's from then on:
    // its moves are kept like those of any game.
    if (importedRecord_ && !reviewOnly_ && int(moves.size()) > importedMoves_)
        recordPlayedOn_ = true;
    if (importedRecord_ && !recordPlayedOn_) {
        shown.keep = true;
    } else if (!moves.empty() && !gameEnded(moves, resignedSide_, judgeAccepted_)) {
        shown.save = true;
        shown.game = resumableGame(mode_, *game_, moves, humanColor_, cloudGameId_, gameId_);
    } else {
        shown.keep = slotKeepsEarlierGame_;
    }

    Entry putAway;
    if (const auto held = modeSnapshots_.find(other); held != modeSnapshots_.end()) {
        const GameSnapshot& kept = held->second;
        if (kept.owner && kept.owner != owner) {
            // Another account's game put away (its own slot has it): this slot's entry stays.
            putAway.keep = true;
        } else if (kept.importedRecord && !kept.recordPlayedOn) {
            putAway.keep = true;
        } else if (!kept.game->moves().empty() && !gameEnded(kept.game->moves(), kept.resignedSide, kept.judgeAccepted)) {
            putAway.save = true;
            putAway.game =
                resumableGame(other, *kept.game, kept.game->moves(), kept.humanColor, kept.cloudGameId, kept.gameId);
        } else {
            putAway.keep = kept.keepsSlot;
        }
    }

    if (!shown.save || putAway.keep) {
        // What the slot holds now decides what is kept, and whether anything changes.
        const std::optional<ResumableGame> stored = GameResumeStore::instance().load(owner);
        const auto storedEntry = [&stored](GameMode mode) -> std::optional<ResumableGame> {
            if (!stored)
                return std::nullopt;
            if (modeNamed(stored->mode) == mode) {
                ResumableGame entry = *stored;
                entry.otherMode.reset();
                return entry;
            }
            if (stored->otherMode && modeNamed(stored->otherMode->mode) == mode)
                return *stored->otherMode;
            return std::nullopt;
        };
        bool changes = shown.save || putAway.save;
        for (auto [entry, mode] : {std::pair{&shown, mode_}, std::pair{&putAway, other}}) {
            if (entry->keep)
                entry->game = storedEntry(mode);
            else if (!entry->save && storedEntry(mode))
                changes = true;
        }
        if (!changes)
            return;
    }

    std::optional<ResumableGame> slot = shown.game ? shown.game : putAway.game;
    if (!slot) {
        keepDisplaced(GameResumeStore::instance().clear(owner));
    } else {
        if (shown.game && putAway.game)
            slot->otherMode = std::make_shared<const ResumableGame>(*putAway.game);
        slot->ownerId = owner;
        keepDisplaced(GameResumeStore::instance().save(*slot));
    }
    if (shown.save)
        slotKeepsEarlierGame_ = false;
}

void GameController::keepDisplaced(const std::vector<ResumableGame>& displaced)
{
    std::vector<ResumableGame> kept;
    for (const ResumableGame& game : displaced) {
        bool accounted = game.gameId == gameId_ || leftGames_.contains(game.gameId);
        for (const auto& [mode, held] : modeSnapshots_)
            accounted = accounted || held.gameId == game.gameId;
        if (!accounted)
            kept.push_back(game);
    }
    if (kept.empty())
        return;
    qInfo().noquote() << QStringLiteral("存档槽里有 %1 局别的棋被新存档换下，转入待传队列").arg(kept.size());
    if (onGamesDisplaced_) {
        // A copy: the hook may be replaced while it runs.
        const DisplacedGamesHook hook = onGamesDisplaced_;
        hook(kept);
    }
}

std::optional<GameController::GameSnapshot> GameController::putAwayGameFrom(const ResumableGame& saved)
{
    std::optional<SgfGame> record;
    try {
        record = parseSgf(saved.sgf);
    } catch (const SgfException& e) {
        qDebug().noquote() << QStringLiteral("另一模式未下完的棋局读不出来（已忽略）：") + e.message();
        return std::nullopt;
    }
    if (record->moves.empty())
        return std::nullopt;
    GameSnapshot kept;
    kept.game = gameFromRecord(*record, saved.boardSize, normalizeKomi(saved.komi)).first;
    kept.humanColor = saved.humanColor == QStringLiteral("white") ? Stone::white : Stone::black;
    kept.lastMove = lastPoint(*kept.game);
    for (const Move& move : kept.game->moves())
        (move.stone == Stone::black ? kept.blackCaptures : kept.whiteCaptures) += int(move.captured.size());
    kept.suggestions = makeList<MoveSuggestion>();
    kept.pinnedSuggestions = makeList<PinnedSuggestion>();
    kept.cloudGameId = saved.cloudGameId;
    kept.gameId = saved.gameId;
    return kept;
}

QCoro::Task<bool> GameController::restoreUnfinished()
{
    if (disposed_ || restoringUnfinished_)
        co_return false;
    restoringUnfinished_ = true;
    const quint64 epoch = ++restoreEpoch_;
    // Down again when the restore ends, however it ends, unless an account switch has
    // already let another restore begin.
    struct Guard {
        AliveToken alive;
        quint64 epoch;
        ~Guard()
        {
            if (alive() && alive.controller->restoreEpoch_ == epoch)
                alive.controller->restoringUnfinished_ = false;
        }
    } const guard{aliveToken(), epoch};
    const AliveToken alive = guard.alive;
    const auto current = [this, alive, epoch] { return alive() && restoreEpoch_ == epoch; };

    // Whatever the restore finds, the AI moves where it is to move: an account switch leaves
    // the new user's board to this restore, the AI's opening on it included.
    std::optional<SgfGame> record;
    const std::optional<ResumableGame> saved = GameResumeStore::instance().load(AuthService::instance().userId());
    if (saved) {
        try {
            record = parseSgf(saved->sgf);
        } catch (const SgfException& e) {
            qDebug().noquote() << QStringLiteral("未下完的棋局读不出来（已忽略）：") + e.message();
        }
        if (record && record->moves.empty()) {
            GameResumeStore::instance().clear(saved->ownerId);
            record.reset();
        }
    }
    if (!record) {
        if (mode_ == GameMode::vsAI && !isHumanTurn() && !isOver())
            co_await aiTurn();
        co_return false;
    }

    const HumanRank rankBefore = rank_;
    boardSize_ = saved->boardSize;
    komi_ = normalizeKomi(saved->komi);
    mode_ = modeNamed(saved->mode);
    humanColor_ = saved->humanColor == QStringLiteral("white") ? Stone::white : Stone::black;
    rank_ = humanRankForProfile(saved->rankProfile).value_or(defaultHumanRank());
    cloudGameId_ = saved->cloudGameId;
    gameId_ = saved->gameId;
    importedMoves_ = 0;
    recordPlayedOn_ = false;
    // The slot's owner, or the signed-in user who takes a game nobody held.
    gameOwner_ = saved->ownerId ? saved->ownerId : AuthService::instance().userId();
    importedRecord_ = false;
    reviewOnly_ = false;
    recordResult_.reset();
    reviewFocus_.reset();
    invalidateAnalysis();
    forgetReplacedGame();
    const std::optional<QString> refused = rebuildGameFrom(*record);
    const quint64 mine = gameReplaced();
    // The game on the board is the slot's own again, and so is the other mode's game put
    // away beside it: a switch to that mode brings it back.
    slotKeepsEarlierGame_ = false;
    modeSnapshots_.erase(mode_);
    if (saved->otherMode && modeNamed(saved->otherMode->mode) != mode_) {
        if (std::optional<GameSnapshot> putAway = putAwayGameFrom(*saved->otherMode))
            modeSnapshots_[modeNamed(saved->otherMode->mode)] = std::move(*putAway);
    }
    lastMove_ = lastPoint(*game_);
    recomputeCaptured();
    if (refused)
        toastText_ = refused;
    notify();
    // The searches of the moves went with the program that made them. An engine not ready
    // yet takes them up as it becomes ready; in free play nothing else would start one.
    queueEveryUnsearched();
    if (mode_ == GameMode::freePlay && backgroundEnabled_ && !bgQueue_.empty())
        fireAndForget(startForBackground(), QStringLiteral("后台分析启动引擎 "));
    const auto stillMine = [this, current, mine] { return current() && !overtaken(mine); };

    // A running engine plays at the strength it was given, not the restored one.
    if (rank_ != rankBefore && engineReady()) {
        const std::shared_ptr<GoEngine> engine = engine_;
        co_await engine->setRank(rank_);
        if (!stillMine())
            co_return false;
    }
    co_await continueAgainstAi(mine);
    co_return stillMine();
}

QCoro::Task<void> GameController::discardForUserSwitch()
{
    if (disposed_)
        co_return;
    // A restore still running (its AI move, say) restored the previous user's game: it is
    // given up here, and the next user's restore may begin at once.
    ++restoreEpoch_;
    restoringUnfinished_ = false;
    takeBackTrial();
    // Its owner's slot has the unfinished game; a finished one goes to the queue.
    gameLeaving(GameLeaving::handedOver);
    importedRecord_ = false;
    reviewOnly_ = false;
    recordResult_.reset();
    reviewFocus_.reset();
    dropReview();
    analysingGame_ = false;
    // Nothing of the previous user reaches the next one: not the other mode's game (with
    // its cloud record), not the coach's log of actions, not a study session.
    modeSnapshots_.clear();
    clearEvents();
    studyMode_ = false;
    game_ = std::make_shared<GoGame>(boardSize_, komi_);
    gameReplaced();
    forgetReplacedGame();
    beginOwnGame();
    slotKeepsEarlierGame_ = false;
    notify();
    // The restore that follows brings the new user's unfinished game back, or asks the AI
    // to open where it is to move: an opening move here would be saved over that game.
    if (mode_ == GameMode::vsAI && engineReady() && !restorableGameSaved())
        co_await bringEngineToGame();
}

// ---- Player settings ----

QCoro::Task<void> GameController::setHumanColor(Stone color)
{
    if (disposed_ || color == humanColor_ || aiThinking_)
        co_return;
    co_await startNewGame(std::nullopt, color);
}

QCoro::Task<void> GameController::setRank(HumanRank rank)
{
    if (disposed_)
        co_return;
    const AliveToken alive = aliveToken();
    rank_ = std::move(rank);
    if (engineReady()) {
        const std::shared_ptr<GoEngine> engine = engine_;
        co_await engine->setRank(rank_);
        if (!alive())
            co_return;
    }
    notify();
}

void GameController::setConfirmMove(bool value)
{
    confirmMove_ = value;
    pendingPoint_.reset();
    notify();
}

// ---- Stone labels ----

QCoro::Task<void> GameController::loadStoneLabelMode()
{
    try {
        const QString path = AppPaths::file(kStoneLabelsFile);
        if (!QFile::exists(path))
            co_return;
        const QString text = QString::fromUtf8(readDataFile(path)).trimmed();
        StoneLabelMode mode = StoneLabelMode::none;
        for (const StoneLabelMode m : {StoneLabelMode::moveNumber, StoneLabelMode::coordinate}) {
            if (toString(m) == text)
                mode = m;
        }
        stoneLabelMode_ = mode;
        notify();
    } catch (...) {
        // A preference that cannot be read leaves the labels as they are.
    }
}

QCoro::Task<void> GameController::setStoneLabelMode(StoneLabelMode mode)
{
    if (mode == stoneLabelMode_)
        co_return;
    stoneLabelMode_ = mode;
    notify();
    try {
        // The data folder is created on the way when needed.
        writeDataFile(AppPaths::file(kStoneLabelsFile), toString(mode).toUtf8());
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("棋子标注偏好落盘失败：") + kavarin::errorText(e);
    }
}

std::vector<StoneLabel> GameController::stoneLabels(const QSet<Point>& skip) const
{
    std::vector<StoneLabel> labels;
    if (stoneLabelMode_ == StoneLabelMode::none)
        return labels;
    const GoGame* shown = reviewing_ ? reviewGame_.get() : game_.get();
    if (!shown)
        return labels;
    const GoBoard& board = shown->board();
    const int size = board.size();
    const auto labelled = [&](Point p) { return board.stoneAt(p) != Stone::empty && !skip.contains(p); };

    if (stoneLabelMode_ == StoneLabelMode::coordinate) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                if (labelled(Point{x, y}))
                    labels.push_back({Point{x, y}, toVertex(Point{x, y}, size)});
            }
        }
        return labels;
    }

    // Numbers belong to moves: the stones of a position being set up are none, whatever
    // the game underneath played on those points.
    if (setupActive_ && !reviewing_)
        return labels;
    // The moves before a trial are numbered; the trial's own moves are not.
    const std::vector<Move>& moves = reviewing_ ? reviewMoves_ : game_->moves();
    const int counted = reviewing_ ? (reviewTrial_ ? reviewTrialStart_ : reviewCursor_)
                                   : (trialActive_ ? trialStart_ : int(moves.size()));
    const size_t shownMoves = std::min(moves.size(), size_t(std::max(counted, 0)));
    std::vector<Point> firstPlayed;
    std::unordered_map<int, int> lastNumber;  // by Point::hashCode
    for (size_t i = 0; i < shownMoves; ++i) {
        const std::optional<Point>& p = moves[i].point;
        if (!p)
            continue;  // a pass takes a number and labels nothing
        if (lastNumber.emplace(p->hashCode(), int(i) + 1).second)
            firstPlayed.push_back(*p);
        else
            lastNumber[p->hashCode()] = int(i) + 1;
    }
    for (const Point p : firstPlayed) {
        if (labelled(p))
            labels.push_back({p, QString::number(lastNumber.at(p.hashCode()))});
    }
    return labels;
}

}  // namespace kavarin
