#pragma once
// The game controller: the single source of game state for the game screen and the coach
// panel, and every game operation. Views listen to changed() and read the state; every tap,
// button and menu entry calls one operation. The operations are split by topic over
// game_controller_*.cpp: play and the engine's life (_play), modes, new games, records and
// resume (_modes), results, judging and tools (_tools), review (_review), variations and
// trials (_variation), set-up and study (_setup), background analysis and the live review
// (_background), coach briefs (_briefs), what-if trials and candidate facts (_whatif).
//
// Views connected to changed() must only schedule work (a queued connection or a
// zero-delay timer): a controller operation must never run inside another one's notify.

#include "controller/engine_lock.h"
#include "controller/game_controller_types.h"
#include "controller/shared_future.h"
#include "common/shared_task.h"
#include "core/go_game.h"
#include "engine/bundled_engine.h"
#include "engine/go_engine.h"
#include "coach/game_timeline.h"
#include "coach/move_facts.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavarin {

struct SgfGame;
struct ResumableGame;

// The controller's clocks. Tests shorten them; the program uses the defaults.
struct ControllerTimings {
    int startingHintMs = 700;   // the start hint of a visible engine start
    int slowHintMs = 25000;     // the slow-start hint
    int variationStepMs = 750;  // one variation stone per period
    // A move's facts come from a search of the position before it that reached at least
    // this many visits (one search more is asked for when the first stopped short of it; a
    // search that stays short says how rough its figures are). The time limit cut such a
    // search at 433 visits of 1500, and its loss read 5 points where a search of 2,500
    // visits found 1: half the search's limit and more keeps the figure within noise.
    int factsVisitFloor = 800;
    // A candidate's status changes (its own ownership map) are told only from at least
    // this many visits of its own.
    int candidateVisitFloor = 300;
    // An engine that dies by itself this soon after the start that followed its last such
    // death is not started again by itself (it would die over and over).
    int quickDeathMs = 30000;
};

class GameController : public QObject {
    Q_OBJECT

public:
    // Holding one proves the caller holds the engine lock (see engine_lock.h).
    using EngineGuard = EngineLock::Guard;
    using StoneHook = std::function<void()>;
    using ReplaceGameHook = std::function<QCoro::Task<void>()>;
    using NewGameHook = std::function<void()>;
    // Every road by which the game on the board leaves it.
    enum class GameLeaving {
        replaced,    // by a new game, an opened record or a committed set-up: gone for good
        putAway,     // by a switch of mode, which keeps it for that mode (and in the slot)
        handedOver,  // by another account's sign-in: its owner's slot keeps it
    };
    using LeaveGameHook = std::function<void(GameLeaving)>;
    // Games a save of the resume slot took off the disk that no slot and no board holds
    // any more (another game took their place): the hook keeps them elsewhere.
    using DisplacedGamesHook = std::function<void(const std::vector<ResumableGame>&)>;

    // A 19 x 19 game with komi 7.5, play against the AI with the human on black, strength
    // "业余3段". The engine is made by `engineFactory` on first need.
    explicit GameController(EngineFactory engineFactory = createBundledEngine, ControllerTimings timings = {},
                            QObject* parent = nullptr);
    // Disposes.
    ~GameController() override;

    // ---- State (read by views) ----
    int boardSize() const { return boardSize_; }
    double komi() const { return komi_; }
    GameMode mode() const { return mode_; }
    Stone humanColor() const { return humanColor_; }
    const HumanRank& rank() const { return rank_; }
    // The current game; views read it and never change it.
    const GoGame& game() const { return *game_; }
    // The game for a view that remembers which game it has handled: unlike the game's
    // address, it never matches a later game that happens to be placed where this one was.
    std::weak_ptr<const GoGame> gameHandle() const { return game_; }
    const std::shared_ptr<GoEngine>& engine() const { return engine_; }
    bool aiThinking() const { return aiThinking_; }
    bool engineStartingShown() const { return engineStartingShown_; }
    bool engineSlowShown() const { return engineSlowShown_; }
    bool engineRestarting() const { return engineRestarting_; }
    const std::optional<Stone>& resignedSide() const { return resignedSide_; }
    bool aiPassedNotice() const { return aiPassedNotice_; }
    // The screen shows the AI's pass once and then sets this back to false.
    void setAiPassedNotice(bool value) { aiPassedNotice_ = value; }
    // The last engine or tool failure; an engine failure is its text form
    // "GoEngineException: ...", whose prefix the screen strips.
    const std::optional<QString>& errorText() const { return errorText_; }
    const std::optional<Point>& lastMove() const { return lastMove_; }
    int whiteCaptures() const { return whiteCaptures_; }
    int blackCaptures() const { return blackCaptures_; }
    // The refusal text of the last attempted human move, shown once as an error toast.
    const std::optional<QString>& toastText() const { return toastText_; }
    bool confirmMove() const { return confirmMove_; }
    const std::optional<Point>& pendingPoint() const { return pendingPoint_; }
    const std::optional<BoardEval>& positionEval() const { return positionEval_; }
    const std::optional<BoardEval>& judgeEval() const { return judgeEval_; }
    const SharedList<MoveSuggestion>& suggestions() const { return suggestions_; }
    bool suggesting() const { return suggesting_; }
    const SharedList<PinnedSuggestion>& pinnedSuggestions() const { return pinnedSuggestions_; }
    const std::optional<int>& pinnedKey() const { return pinnedKey_; }
    const std::vector<Point>& variationPoints() const { return variationPoints_; }
    Stone variationFirstColor() const { return variationFirstColor_; }
    const QString& variationLabel() const { return variationLabel_; }
    int variationStep() const { return variationStep_; }
    bool trialActive() const { return trialActive_; }
    int trialStart() const { return trialStart_; }
    bool reviewing() const { return reviewing_; }
    int reviewCursor() const { return reviewCursor_; }
    bool reviewBusy() const { return reviewBusy_; }
    const std::vector<Move>& reviewMoves() const { return reviewMoves_; }
    // The board shown in review, or null.
    const GoGame* reviewGame() const { return reviewGame_.get(); }
    bool reviewTrial() const { return reviewTrial_; }
    int reviewTrialStart() const { return reviewTrialStart_; }
    int selectedCandidate() const { return selectedCandidate_; }
    const std::optional<Point>& variationActualPoint() const { return variationActualPoint_; }
    bool variationIsActual() const { return variationIsActual_; }
    int variationOffset() const { return variationOffset_; }
    const std::optional<int>& reviewLoadingMove() const { return reviewLoadingMove_; }
    bool analysing() const { return analysing_; }
    bool showTerritory() const { return showTerritory_; }
    const SharedList<MoveAnalysis>& gameAnalysis() const { return gameAnalysis_; }
    bool analysingGame() const { return analysingGame_; }
    double analysisProgress() const { return analysisProgress_; }
    bool judgeAccepted() const { return judgeAccepted_; }
    bool setupActive() const { return setupActive_; }
    Stone setupBrush() const { return setupBrush_; }
    const std::deque<GoBoard>& setupUndo() const { return setupUndo_; }
    bool studyMode() const { return studyMode_; }
    const std::optional<qint64>& cloudGameId() const { return cloudGameId_; }
    // The screen sets it after an upload and clears it in its beforeReplaceGame hook.
    void setCloudGameId(std::optional<qint64> id) { cloudGameId_ = id; }
    // The account the game on the board belongs to: the one signed in when it began, or the
    // first that held it when it began signed out; it stays its owner's after a sign-out,
    // so that another account's sign-in never takes it over. None: nobody held it yet.
    std::optional<qint64> gameOwner() const;
    // A sign-in that keeps the board: a game nobody held becomes the signed-in user's (and
    // moves into that user's slot).
    void adoptGame();
    bool importedRecord() const { return importedRecord_; }
    // An opened record that carries its result: over from the moment it came, not ended here.
    bool openedFinished() const { return importedRecord_ && recordResult_.has_value(); }
    const std::optional<Stone>& reviewFocus() const { return reviewFocus_; }
    StoneLabelMode stoneLabelMode() const { return stoneLabelMode_; }
    const std::deque<GameEvent>& events() const { return events_; }
    bool backgroundEnabled() const { return backgroundEnabled_; }
    // The screen switches background analysis on right after creating the controller.
    void setBackgroundEnabled(bool enabled) { backgroundEnabled_ = enabled; }

    // ---- Hooks (set by the game screen; each may be absent) ----
    // A stone was placed (human, AI, review trial or set-up); called without waiting.
    void setOnStone(StoneHook hook) { onStone_ = std::move(hook); }
    // Awaited before the current game is replaced (newGame, importSgf, commitSetup over moves).
    void setBeforeReplaceGame(ReplaceGameHook hook) { beforeReplaceGame_ = std::move(hook); }
    // Called after a new game is in place and saved, before listeners are told.
    void setOnNewGame(NewGameHook hook) { onNewGame_ = std::move(hook); }
    // Called on every road by which a game leaves the board, while it is still there (and
    // without a trial's moves), before anything of it is forgotten.
    void setOnGameLeaving(LeaveGameHook hook) { onGameLeaving_ = std::move(hook); }
    void setOnGamesDisplaced(DisplacedGamesHook hook) { onGamesDisplaced_ = std::move(hook); }
    // The identity of the game on the board, from its first move to the cloud.
    const QString& gameId() const { return gameId_; }
    // An opened record that was played on beyond its own moves: the user's game from then on,
    // kept in the slot.
    bool recordPlayedOn() const { return recordPlayedOn_; }

    // ---- Getters ----
    // An engine exists and is ready or thinking.
    bool engineReady() const;
    // Two consecutive passes, a resignation, an accepted judgement, or an imported record
    // that carries a result.
    bool isOver() const;
    bool canUndo() const;
    bool isHumanTurn() const;
    // The board shows the live game and a move there counts: no set-up is being edited on
    // it, no review shows another board, and no whole-game analysis goes through the moves.
    bool boardTakesMoves() const;
    // A pass now could end the game inside a trial, with moves that were only tried (its
    // result, its record): a trial is left before the game is passed to its end.
    bool passMayEndTrial() const;

    // ---- Play and the engine's life (game_controller_play.cpp) ----
    // Starts the engine silently in vsAI (after the screen's first frame).
    QCoro::Task<void> warmUpEngine();
    // A tap on the board outside set-up, review and variations. A tap that comes while the
    // AI's turn is winding down after its stone (the human's turn already shows) waits and
    // is played once the turn is over.
    QCoro::Task<void> tapPoint(Point point);
    // Plays the pending point (the confirm button); waits as a tap does.
    QCoro::Task<void> commitPending();
    // Taps waiting for the end of the AI's turn.
    int heldTaps() const { return int(heldTaps_.size()); }
    // The human's move; true when a stone was played. In vsAI the AI has answered when it
    // completes.
    QCoro::Task<bool> humanPlay(Point point);
    QCoro::Task<void> pass();
    QCoro::Task<void> undo();
    void resign();
    // Ends the controller: timers cancelled, the engine's processes killed, listeners
    // dropped. No coroutine touches the controller afterwards.
    void dispose();

    // Runs an engine action as a foreground job: background work is pre-empted and kept
    // idle, and the action holds the engine lock (its guard is passed to it). The action
    // is a callable taking `const EngineGuard&` and giving a QCoro::Task. When the
    // controller is disposed before the lock is granted, the action does not run; after a
    // dispose the result is a default value and a failure is not passed on.
    template <typename Action>
    auto withEngine(Action action) -> std::invoke_result_t<Action&, const EngineGuard&>;
    // The same inside another foreground job that already holds the lock.
    template <typename Action>
    auto withEngine(const EngineGuard& held, Action action) -> std::invoke_result_t<Action&, const EngineGuard&>;

    // ---- Modes, new games, records and resume (game_controller_modes.cpp) ----
    QCoro::Task<void> newGame(std::optional<int> size = std::nullopt);
    QCoro::Task<void> setMode(GameMode mode);
    QCoro::Task<void> importSgf(QString text, std::optional<Stone> reviewFocus = std::nullopt, bool reviewOnly = false);
    QString exportSgf() const;
    // Saves or clears the unfinished-game snapshot, without waiting.
    void persistResume();
    // False when nothing came back, and when an account switch overtook the restore.
    QCoro::Task<bool> restoreUnfinished();
    // Empties the board for another user; where that user has an unfinished game, the
    // caller's restore brings it back (a restore still running for the previous user is
    // given up).
    QCoro::Task<void> discardForUserSwitch();
    QCoro::Task<void> setHumanColor(Stone color);
    QCoro::Task<void> setRank(HumanRank rank);
    void setConfirmMove(bool value);
    QCoro::Task<void> loadStoneLabelMode();
    QCoro::Task<void> setStoneLabelMode(StoneLabelMode mode);
    std::vector<StoneLabel> stoneLabels(const QSet<Point>& skip = {}) const;

    // ---- Results, judging, hints and coach tools (game_controller_tools.cpp) ----
    QString resultText() const;
    ScoreResult score() const;
    std::optional<QString> reviewResultText() const;
    QCoro::Task<void> requestJudge();
    void acceptJudge();
    void dismissJudge();
    QCoro::Task<void> ensureFinalScore();
    // The coach's two tools. Each tells its caller what this run made (see ToolOutcome);
    // the state (positionEval, suggestions, errorText) is what every view reads.
    QCoro::Task<ToolOutcome<BoardEval>> requestAnalysis();
    QCoro::Task<ToolOutcome<std::vector<MoveSuggestion>>> requestSuggestions();
    QCoro::Task<std::optional<PositionAnalysis>> quietDeepAnalyze();
    QCoro::Task<std::optional<BoardEval>> quietEvaluate();
    std::optional<PositionAnalysis> deepAnalysis() const;
    qint64 boardKey() const;
    void restoreSuggestions(const std::vector<StoredSuggestion>& stored);
    void pinSuggestions(int key, std::vector<PinnedSuggestion> pinned);
    void clearPinnedSuggestions();
    void toggleTerritory();

    // ---- Review and game analysis (game_controller_review.cpp) ----
    QCoro::Task<void> analyzeGame();
    QCoro::Task<void> enterReview();
    QCoro::Task<void> exitReview();
    void reviewSeek(int n);
    void reviewStep(int delta);
    int reviewTotal() const;
    std::optional<Point> reviewLastMove() const;
    QCoro::Task<std::optional<QString>> reviewMoveFacts(int n);
    QCoro::Task<void> reviewShowVariation(int initialStep = 1);
    QCoro::Task<void> reviewShowRecommendedBefore(int n);
    void reviewShowActualFrom(int n);

    // ---- Variations and trials (game_controller_variation.cpp) ----
    void startVariation(std::vector<Point> points, Stone first, QString label, bool autoPlay = true,
                        int initialStep = 1);
    void stopVariation();
    void variationFirst();
    void variationPrev();
    void variationNext();
    void variationLast();
    void variationTogglePlay();
    void selectVariationCandidate(int k);
    bool showingVariation() const;
    bool variationPlaying() const;
    std::vector<ReviewCandidate> variationCandidates() const;
    std::vector<VariationStone> variationStones() const;
    bool engineSupportsVariation() const;
    QCoro::Task<void> startTrial(Point point);
    QCoro::Task<void> trialUndo();
    QCoro::Task<void> exitTrial();
    bool canTrialUndo() const;
    std::vector<NumberedPoint> trialMoves() const;
    QCoro::Task<void> reviewStartTrial();
    QCoro::Task<void> reviewTrialPlay(Point point);
    QCoro::Task<void> reviewTrialUndo();
    QCoro::Task<void> reviewExitTrial();
    bool canReviewTrialUndo() const;
    std::vector<NumberedPoint> reviewTrialMoves() const;
    std::optional<Point> reviewTrialLastMove() const;

    // ---- Set-up and study problems (game_controller_setup.cpp) ----
    void enterSetup();
    void setupStoneAt(int x, int y);
    void setSetupBrush(Stone brush);
    void undoSetup();
    void clearSetupBoard();
    void cancelSetup();
    bool canUndoSetup() const;
    // The points of the stones removed for lack of liberties.
    QCoro::Task<std::vector<Point>> commitSetup(Stone toPlay);
    QCoro::Task<void> enterStudy();
    void studyNextProblem();
    void restartProblem();
    bool isLocalProblem() const;
    std::optional<std::vector<NumberedPoint>> setupMoveNumbers() const;

    // ---- Background analysis and the live review (game_controller_background.cpp) ----
    QCoro::Task<std::optional<std::vector<MoveAnalysis>>> ensureLiveReview(
        std::chrono::milliseconds budget = std::chrono::seconds(4), bool fromAiTurn = false);

    // ---- Coach briefs, fact texts and what-if trials (game_controller_briefs.cpp) ----
    QString situationBrief() const;
    std::optional<QString> variationBrief() const;
    QString eventsBrief() const;
    QString liveReviewFacts(const std::vector<MoveAnalysis>& analysis) const;
    QString recentMoveFacts() const;
    QCoro::Task<std::optional<QString>> worstMoveFacts(std::vector<MoveAnalysis> analysis);
    QString timelineFacts() const;
    GameTimeline::Timeline ownershipTimeline() const;
    std::optional<MoveFactsResult> liveFactsAt(int n) const;
    // Black's win rate and lead in the position after move n of the live game as a search
    // gave them (the search of move n, of the move after it, or a kept deep analysis of that
    // position); none when nobody searched it.
    std::optional<SearchedFigures> searchedFiguresAfter(int n) const;
    QCoro::Task<std::optional<QString>> whatIfFacts(Point asked, std::optional<Point> comparison,
                                                    std::vector<Point> prefix, std::optional<Stone> colour,
                                                    QString positionWords);
    static std::vector<QString> candidateFacts(const PositionAnalysis& analysis, const GoBoard& board, int size,
                                               Stone toPlay, int moveNumber);
    std::optional<QString> evalFacts() const;
    std::vector<QString> suggestionFacts() const;

signals:
    void changed();

private:
    friend class GameControllerTestAccess;

    // Per-mode saved state (the other mode's game while one is shown).
    struct GameSnapshot {
        std::shared_ptr<GoGame> game;
        Stone humanColor = Stone::black;
        std::optional<Point> lastMove;
        std::optional<Stone> resignedSide;
        std::optional<BoardEval> judgeEval;
        bool judgeAccepted = false;
        int whiteCaptures = 0;
        int blackCaptures = 0;
        std::optional<BoardEval> positionEval;
        std::optional<Point> pendingPoint;
        SharedList<MoveSuggestion> suggestions;
        SharedList<PinnedSuggestion> pinnedSuggestions;
        std::optional<int> pinnedKey;
        std::optional<qint64> cloudGameId;
        bool importedRecord = false;
        bool reviewOnly = false;
        std::optional<QString> recordResult;
        // The resume slot still holds this mode's game from before an opened record (see
        // slotKeepsEarlierGame_).
        bool keepsSlot = false;
        std::optional<qint64> owner;
        QString gameId;
        int importedMoves = 0;
        bool recordPlayedOn = false;
    };

    // Tells a coroutine, after each await, whether the controller is still there and not
    // disposed; a coroutine keeps one of these, never trusting `this` after an await.
    struct AliveToken {
        QPointer<GameController> controller;
        bool operator()() const { return controller && !controller->disposed_; }
    };
    AliveToken aliveToken() { return {this}; }

    void notify();

    // ---- Play and the engine's life (game_controller_play.cpp) ----
    QCoro::Task<bool> ensureEngine(bool silent = false);
    // Runs startEngine as the one start that concurrent callers share.
    QCoro::Task<bool> runSharedStart();
    QCoro::Task<bool> startEngine();
    // Starts the engine's lost processes again, outside the engine lock: the living ones
    // work on meanwhile and keep their position. Concurrent callers share one run; a process
    // that dies again soon after its return is not started over and over (quickDeathMs).
    QCoro::Task<bool> reviveEngine();
    QCoro::Task<bool> reviveRun(std::shared_ptr<GoEngine> engine);
    void armHintTimers();
    void clearHints();
    void reportReadiness(qint64 startupMs);
    // Steps that take `const EngineGuard&` run inside a holder of the engine lock and never
    // acquire it; resyncEngine acquires it (so never call it while holding the lock).
    QCoro::Task<bool> ensureEngineSynced(const EngineGuard& held);
    QCoro::Task<void> resyncEngine();
    QCoro::Task<void> resyncEngineRaw(const EngineGuard& held);
    // Sends only the moves the engine lacks when it holds a beginning of the game, else
    // the whole game.
    QCoro::Task<void> catchEngineUp(const EngineGuard& held);
    // The engine holds this game (same object, epoch and moves) up to engineSyncedMoves.
    bool engineHoldsPrefix() const;
    bool engineHoldsGame() const;
    // Forget what the engine holds: the next sync sends the whole game.
    void invalidateEngineSync();
    void noteEngineHolds(std::shared_ptr<const GoGame> game, std::vector<Move> moves, int epoch);
    // A reply the game can no longer take: the engine goes back to the game.
    QCoro::Task<void> dropReply(const EngineGuard& held);
    void recordMove(Stone mover, Point point, int captured);
    QCoro::Task<void> aiTurn();
    QCoro::Task<void> aiTurnOnce(std::shared_ptr<GoGame> game, int turn, const EngineGuard& held);
    QCoro::Task<bool> restartEngineAfterCrash(const EngineGuard& held);
    // After an engine move failed: true when the engine died for the first time in this
    // request and is back (ask again); else the failure is in errorText.
    QCoro::Task<bool> retryAfterFailure(std::exception_ptr failure, bool& restarted, const EngineGuard& held);
    // The turn of this number is the live one (newGame and the like abandon a turn).
    bool turnIsCurrent(int turn, const std::shared_ptr<GoGame>& game) const;
    void abandonAiTurn();
    // Keeps a tap that the screen invites but that may not be played yet: the AI's stone is
    // on the board and the human's turn shows while its turn still finishes.
    bool holdTap(std::optional<Point> point);
    // A tool's engine died under it: a fresh one is started silently for the work that
    // waits for an engine (background analysis).
    QCoro::Task<void> startAgainAfterCrash();
    void playHeldTaps();
    static void reportPerf(const QString& kind, int visits, const QElapsedTimer& watch);
    static bool isEngineDead(const std::exception_ptr& failure);
    static QString failureText(const std::exception_ptr& failure);

    // ---- Modes (game_controller_modes.cpp) ----
    // newGame, with the human's colour changed only after the replaced game went to the
    // hook (which uploads it under the old colour). False when another game took the board
    // while the hook ran, and this one changed nothing.
    QCoro::Task<bool> startNewGame(std::optional<int> size, std::optional<Stone> humanColor);
    // The number of the game on the board (see replacements_), and whether an operation
    // that took `ticket` has been overtaken since.
    quint64 replacementTicket() const { return replacements_; }
    bool overtaken(quint64 ticket) const { return disposed_ || replacements_ != ticket; }
    // Another game takes the board; gives the new game's ticket.
    quint64 gameReplaced() { return ++replacements_; }
    // The game on the board leaves it (the leaving hook is told).
    void gameLeaving(GameLeaving how);
    // A game of its own begins on the board: the signed-in user's, not sent yet.
    void beginOwnGame();
    void blankGame();
    GameSnapshot snapshot() const;
    void restore(const GameSnapshot& saved);
    // Forgets what belonged to the game being replaced: its marks, evaluations and result,
    // the AI's turn on it, and a trial or a set-up on it.
    void forgetReplacedGame();
    void endTrialAndSetup();
    // Review and its caches go with the game they showed.
    void dropReview();
    // The report of the first move the rules refused (the moves before it are played),
    // or none.
    std::optional<QString> rebuildGameFrom(const SgfGame& record);
    // The record's game of that size and komi, and the report of the first move the rules
    // refused.
    static std::pair<std::shared_ptr<GoGame>, std::optional<QString>> gameFromRecord(const SgfGame& record, int size,
                                                                                       double komi);
    // The other mode's game as the resume slot keeps it, put away as a mode switch would;
    // none when it cannot be read or has no moves.
    static std::optional<GameSnapshot> putAwayGameFrom(const ResumableGame& saved);
    // The snapshot of a mode's game for the resume slot.
    // Hands the games a save or clear of the slot took off the disk to the hook, unless a
    // board, a mode's game put away or a road off the board accounts for them.
    void keepDisplaced(const std::vector<ResumableGame>& displaced);
    ResumableGame resumableGame(GameMode mode, const GoGame& game, const std::vector<Move>& moves, Stone humanColor,
                                std::optional<qint64> cloudGameId, const QString& gameId) const;
    // Awaits the hook and winds background work down before a game is replaced; false
    // when the controller went meanwhile.
    QCoro::Task<bool> prepareReplacement();
    // The whole game to the engine; a failure goes to errorText (the next engine user
    // starts afresh).
    QCoro::Task<void> bringEngineToGame();
    // In vsAI: a running engine brought to the game, then the AI's move when it is to move;
    // nothing more once another game has taken the board of `ticket`.
    QCoro::Task<void> continueAgainstAi(quint64 ticket);
    std::pair<QString, QString> playerNames() const;
    std::pair<QString, QString> playerNames(GameMode mode, Stone humanColor) const;
    // The moves of the game that the resume slot keeps: a trial's moves are not the game's.
    std::vector<Move> movesWithoutTrial() const;
    // RE of the current game in SGF notation ("B+R", "W+1.5", "0"), none while it goes on.
    std::optional<QString> sgfResult() const;

    // ---- Tools (game_controller_tools.cpp) ----
    // The position a tool asks the engine about, taken before the engine is awaited: the
    // answer is shown only while the game still stands there.
    struct AskedPosition {
        std::shared_ptr<const GoGame> game;
        int epoch = 0;
        std::vector<Move> moves;
        qint64 key = 0;
        Stone toPlay = Stone::black;
    };
    AskedPosition askedPosition() const;
    bool stillAt(const AskedPosition& asked) const;
    // Brings the engine to the game; false when it did not start or the game left `asked`.
    QCoro::Task<bool> syncedAt(const AskedPosition& asked, const EngineGuard& held);
    // A tool button's engine work on the position it was asked for.
    using ToolAction = std::function<QCoro::Task<void>(const AskedPosition&)>;
    // Runs a tool button's engine action as a foreground job under its busy flag, which the
    // caller raised: the action runs once the engine is brought to the game, a failure
    // leaves the prefix and its text in errorText, and the flag falls on every way out.
    // Gives that failure's text, none when the run did not fail.
    QCoro::Task<std::optional<QString>> runTool(bool& busy, QString failurePrefix, ToolAction action);
    static std::optional<QString> prettyResult(const std::optional<QString>& result);
    void recomputeCaptured();
    // Keeps a deep analysis under the key of the position it was made for.
    void rememberDeep(PositionAnalysis analysis, qint64 key) { rememberDeep(std::move(analysis), key, komi_); }
    void rememberDeep(PositionAnalysis analysis, qint64 key, double komi);
    QCoro::Task<std::optional<BoardEval>> quietEvaluate(const EngineGuard& held);

    // ---- Review (game_controller_review.cpp) ----
    // The review and the review trial that an awaiting review step works for: after each
    // await the step goes on only while both are still open.
    struct ReviewTicket {
        std::shared_ptr<const GoGame> board;
        int trial = 0;
    };
    ReviewTicket reviewTicket() const;
    bool stillIn(const ReviewTicket& ticket) const;
    // False when no engine could be started. The engine holds the review's start position
    // and the first engineReviewPos_ moves of the line shown (the review moves, or the
    // review board's moves during a review trial).
    QCoro::Task<bool> syncEngineToMove(int n, const EngineGuard& held);
    QCoro::Task<bool> syncEngineToCursor(const EngineGuard& held);
    QCoro::Task<bool> syncEngineToLine(std::vector<Move> line, int n, const EngineGuard& held);
    // A position sent whole: the start of `start` (size, komi, set-up stones) and the first
    // n moves of `line`, played from it. False when the controller went meanwhile.
    QCoro::Task<bool> sendFromStart(std::shared_ptr<GoEngine> engine, std::shared_ptr<const GoGame> start,
                                    std::vector<Move> line, int n, const EngineGuard& held);
    void invalidateAnalysis();
    QCoro::Task<void> runGameAnalysis(int generation, const EngineGuard& held);
    std::shared_ptr<GoGame> buildReviewGame() const;
    // Shows the engine's first candidate at the cursor; true when a variation now shows.
    QCoro::Task<bool> showCandidateAtCursor(int initialStep);
    void showReviewCandidate(int k, bool autoPlay, int initialStep);
    // The step a blunder chip's variation starts at: the one showing when the cursor is
    // already before that move.
    int keptStep(int n) const;
    // The engine's answer to the user's move on the review trial's board.
    QCoro::Task<void> answerTrialMove(std::shared_ptr<GoGame> board, ReviewTicket ticket, const EngineGuard& held);
    // Counts the review trials, so that an answer for a trial already left is dropped.
    int reviewTrialNumber_ = 0;

    // ---- Variations (game_controller_variation.cpp) ----
    // Ends a trial with its moves taken back (an AI answer to them abandoned); true when
    // moves went. The caller saves and tells.
    bool takeBackTrial();
    // The board's derived state after trial moves were taken back, saved and told.
    void afterTrialMovesTakenBack();
    // A hand step of the bar: the autoplay stops; nothing happens at an end.
    void showVariationStep(int step);
    void startVariationTimer();
    // Deleted later: the timer may be the one whose tick is running.
    void cancelVariationTimer();

    // ---- Set-up (game_controller_setup.cpp) ----
    int countStones(Stone color) const;
    void pushSetupUndo();

    // ---- Background (game_controller_background.cpp) ----
    // A move waiting for background facts, with the key it had when it was queued: a job
    // runs only while the game still has that very move after those very moves.
    struct BgQueued {
        int n = 0;
        QString key;
        bool fresh = true;  // a move just played; false: an older move that nobody searched
    };
    // Queues move n, and behind every queued move the moves before it that have no search.
    void enqueueBackground(int n);
    void queueUnsearchedBefore(int n);
    // Every move of the game without a search (when background work is on), then a kick.
    void queueEveryUnsearched();
    // The next job: the newest fresh move, except that a fresh job that got through is
    // followed by an older one when both wait, so that old moves are reached however fast
    // new ones come.
    BgQueued takeNextQueued();
    // A fresh engine for background work the user did not ask for: a failed start leaves
    // the banner as it was.
    QCoro::Task<void> startForBackground();
    // An engine process ended that nobody stopped: it is started again at once (an engine
    // that cannot bring back one process alone is made afresh once its current holder is
    // done with it; its answers from the living process are kept).
    QCoro::Task<void> restartAfterDeath(std::weak_ptr<GoEngine> dead);
    void kickBackground();
    // After the current step: a foreground job's caller drops its own busy flag (analysing,
    // analysingGame) only once the job is over.
    void kickBackgroundLater();
    bool bgCanRun() const;
    QCoro::Task<void> bgLoop();
    QCoro::Task<void> bgAnalyzeMove(int n, QString key, const EngineGuard& held);
    // Stops the running background job and waits until it has wound down.
    QCoro::Task<void> preemptBackground();
    // The engine lock's call when a foreground job starts to wait behind a background job.
    void giveWayToForeground();
    QCoro::Task<void> resetBackground();
    // The whole game sent again after a failed sequence of engine commands; a failure of the
    // resend is logged as `logPrefix` and its text, and goes no further.
    QCoro::Task<void> resendLogged(const EngineGuard& held, QString logPrefix);
    void clearEvents();
    // The key of move n of the game: the move with every move before it and the start they
    // were played from (board size, komi and set-up stones).
    QString prefixKey(int n) const;
    static QString prefixKeyOf(const GoGame& game, const std::vector<Move>& moves, int n);
    static QString startKey(const GoGame& game);
    static QString moveSig(const std::vector<Move>& moves);
    // Keeps the live review current during the AI's turn, which holds the lock.
    QCoro::Task<void> warmLiveReview(const EngineGuard& held);
    // The live review's answer when no engine work is needed; none when it is.
    std::optional<std::optional<std::vector<MoveAnalysis>>> readyLiveReview(bool fromAiTurn) const;
    QCoro::Task<std::optional<std::vector<MoveAnalysis>>> extendLiveReview(std::chrono::milliseconds budget,
                                                                           bool fromAiTurn, const EngineGuard& held);
    int alignedPrefix() const;
    // The leading moves of `moves`, played from the start of `game`, that the live review covers.
    int alignedPrefix(const GoGame& game, const std::vector<Move>& moves) const;

    // ---- Briefs (game_controller_briefs.cpp) ----
    void logEvent(const QString& text);
    // The colour of the person the coach talks to; none in free play (both sides).
    std::optional<Stone> focusColour() const;
    // The facts of move n of `moves`, with the engine standing before it. A result: the
    // engine stands after move n; none (a pass, no deep analysis, or `cancelled` answering
    // true after it): the move was not played, the engine stands before it.
    QCoro::Task<std::optional<MoveFactsResult>> moveFactsCoreFull(std::vector<Move> moves, int n,
                                                                  std::function<bool()> cancelled,
                                                                  const EngineGuard& held);
    QCoro::Task<std::optional<QString>> moveFactsCore(std::vector<Move> moves, int n, const EngineGuard& held);

    // ---- One evaluation per position (game_controller_briefs.cpp) ----
    // Every text and figure about a position comes from one evaluation of it: the move
    // into a position and the move out of it are told from the same search, and the
    // current position from the deep analysis the coach's brief and the tools use.
    struct Evaluated {
        SearchedFigures figures;
        std::optional<OwnershipMap> ownership;
    };
    // The list with the figures of every move of the game that the engine searched (whose
    // facts are kept): the quick evaluation stays for the moves nobody searched. Entries
    // past the first one that is not the game's move stay as they are.
    std::vector<MoveAnalysis> withSearchedFigures(std::vector<MoveAnalysis> list) const;
    std::optional<std::vector<MoveAnalysis>> withSearchedFigures(std::optional<std::vector<MoveAnalysis>> list) const;
    // Keeps the facts of move n of `moves` (the game's moves): for the background, the
    // worst move and the review. The facts of the move before it are told again from this
    // search of the position between them.
    void storeFacts(const GoGame& game, const std::vector<Move>& moves, int n, MoveFactsResult facts);
    // The facts of move n told again with `after` as the evaluation after it; false when
    // nothing is kept for the move or nothing changed.
    bool tellAgainAfter(const GoGame& game, const std::vector<Move>& moves, int n, const Evaluated& after);
    // The current position was evaluated (a deep analysis, or the brief's evaluation): the
    // facts of the last move are told from it.
    void adoptCurrentEvaluation(const BoardEval& eval);
    // The position after move n of `moves` as already searched: the search before move
    // n + 1, or the deep analysis kept for that position.
    std::optional<Evaluated> searchedAfter(const std::vector<Move>& moves, int n, const GoBoard& before, Point point,
                                           Stone colour) const;
    // The whole-game analysis with the figures of the moves searched since it was made.
    void refreshSearchedAnalysis();
    // The position before move n of `moves` played from the start of `game`: its set-up
    // stones, then moves 1 to n - 1.
    static GoBoard boardBefore(const GoGame& game, const std::vector<Move>& moves, int n);
    static qint64 boardKeyOf(const GoBoard& board, Stone toPlay);
    // The deep analysis kept for the position of this board key, under the game's komi.
    const PositionAnalysis* deepKeptFor(qint64 key) const;

    template <typename Action>
    auto runForeground(const EngineGuard* held, Action action) -> std::invoke_result_t<Action&, const EngineGuard&>;

    // ---- Fields, in the order of the data model ----
    int boardSize_ = 19;
    double komi_ = 7.5;
    GameMode mode_ = GameMode::vsAI;
    Stone humanColor_ = Stone::black;
    HumanRank rank_ = defaultHumanRank();
    std::shared_ptr<GoGame> game_;
    std::shared_ptr<GoEngine> engine_;
    EngineFactory engineFactory_;
    bool aiThinking_ = false;
    // Taps (none: the confirm button) that came after the AI's stone, before its turn ended.
    struct HeldTap {
        std::shared_ptr<GoGame> game;
        std::optional<Point> point;
    };
    std::vector<HeldTap> heldTaps_;
    bool engineStartingShown_ = false;
    bool engineSlowShown_ = false;
    std::optional<Stone> resignedSide_;
    bool aiPassedNotice_ = false;
    std::optional<QString> errorText_;
    std::optional<Point> lastMove_;
    int whiteCaptures_ = 0;
    int blackCaptures_ = 0;
    std::optional<QString> toastText_;
    StoneHook onStone_;
    bool confirmMove_ = false;
    std::optional<Point> pendingPoint_;
    std::optional<BoardEval> positionEval_;
    std::optional<BoardEval> judgeEval_;
    SharedList<MoveSuggestion> suggestions_ = makeList<MoveSuggestion>();
    bool suggesting_ = false;
    SharedList<PinnedSuggestion> pinnedSuggestions_ = makeList<PinnedSuggestion>();
    std::optional<int> pinnedKey_;
    std::vector<Point> variationPoints_;
    Stone variationFirstColor_ = Stone::black;
    QString variationLabel_;
    int variationStep_ = 0;
    std::unique_ptr<QTimer> variationTimer_;
    bool trialActive_ = false;
    int trialStart_ = 0;
    bool reviewing_ = false;
    int reviewCursor_ = 0;
    bool reviewBusy_ = false;
    std::vector<Move> reviewMoves_;
    std::shared_ptr<GoGame> reviewGame_;
    int engineReviewPos_ = -1;
    int engineSyncedMoves_ = -1;
    int engineSyncedEpoch_ = -1;
    std::map<int, std::vector<ReviewCandidate>> reviewCandidates_;
    bool reviewTrial_ = false;
    int reviewTrialStart_ = 0;
    int selectedCandidate_ = 0;
    std::optional<Point> variationActualPoint_;
    bool variationIsActual_ = false;
    int variationOffset_ = 0;
    std::optional<int> reviewLoadingMove_;
    bool analysing_ = false;
    bool showTerritory_ = true;
    SharedList<MoveAnalysis> gameAnalysis_ = makeList<MoveAnalysis>();
    bool analysingGame_ = false;
    double analysisProgress_ = 0;
    bool judgeAccepted_ = false;
    std::map<GameMode, GameSnapshot> modeSnapshots_;
    bool setupActive_ = false;
    Stone setupBrush_ = Stone::black;
    std::optional<GoBoard> setupBackupBoard_;
    std::optional<Point> setupBackupLastMove_;
    std::deque<GoBoard> setupUndo_;  // at most 60, newest last
    bool studyMode_ = false;
    ReplaceGameHook beforeReplaceGame_;
    NewGameHook onNewGame_;
    LeaveGameHook onGameLeaving_;
    std::optional<qint64> cloudGameId_;
    std::optional<qint64> gameOwner_;
    bool restoringUnfinished_ = false;
    // Moves on with every restore and every account switch: a restore whose number is gone
    // has been overtaken and leaves the game to whoever overtook it.
    quint64 restoreEpoch_ = 0;
    // Moves on whenever another game takes the board (a new game, a record, the other mode's
    // game, a restored game, a committed set-up, an account switch). An operation that puts
    // a game on the board notes it before its first await: finding it moved after an await,
    // the operation has been overtaken and changes nothing more.
    quint64 replacements_ = 0;
    bool importedRecord_ = false;
    // The resume slot may hold the user's unfinished game of this mode from before an opened
    // record: the record, and the empty games that take its place, leave that game in the
    // slot until a game of the user's own is saved there (put away with the mode's game).
    bool slotKeepsEarlierGame_ = false;
    QString gameId_;
    // The moves the opened record had, and whether the game went on beyond them.
    int importedMoves_ = 0;
    bool recordPlayedOn_ = false;
    // Games that left the board by being replaced (the game flows queued them or the user
    // gave them up): a slot entry of theirs is gone with them.
    std::set<QString> leftGames_;
    DisplacedGamesHook onGamesDisplaced_;
    std::optional<Stone> reviewFocus_;
    std::optional<QString> recordResult_;
    bool reviewOnly_ = false;
    StoneLabelMode stoneLabelMode_ = StoneLabelMode::none;
    std::optional<PositionAnalysis> cachedDeepAnalysis_;
    qint64 cachedDeepKey_ = 0;
    // The board key leaves the komi out: an analysis under another komi is another one.
    double cachedDeepKomi_ = 0;
    std::deque<GameEvent> events_;  // at most 15, oldest first
    std::vector<BgQueued> bgQueue_;
    bool bgScheduled_ = false;
    bool bgLastFresh_ = false;  // the last job that got through was of a fresh move
    // Since the last start after a process died by itself (see quickDeathMs).
    QElapsedTimer sinceDeathRestart_;
    bool bgPreempting_ = false;
    std::optional<SharedFuture<bool>> bgJob_;
    int foregroundOps_ = 0;
    std::map<QString, MoveFactsResult> factsCache_;
    bool backgroundEnabled_ = false;
    std::map<int, QString> reviewFactsCache_;
    std::vector<MoveAnalysis> liveReview_;
    std::vector<Move> liveReviewMoves_;
    std::map<QString, QString> worstFactsCache_;
    bool liveReviewBusy_ = false;
    int analysisGeneration_ = 0;
    std::optional<SharedFuture<bool>> analysisJob_;
    bool engineRestarting_ = false;
    std::optional<SharedFuture<bool>> engineStartFuture_;
    SharedTask<bool> engineRevive_;
    QTimer engineStartingTimer_;
    QTimer engineSlowTimer_;

    // ---- Beyond the data model ----
    ControllerTimings timings_;
    bool disposed_ = false;
    // Every sequence of engine commands that must see one position holds it.
    EngineLock engineLock_;
    // What the engine holds besides the count: the game object and its moves, so that an
    // undo followed by other moves, or another game with as many moves, is not mistaken
    // for the synced one.
    std::shared_ptr<const GoGame> engineSyncedGame_;
    std::vector<Move> engineSyncedMoveList_;
    // Numbers the AI's turns; only the turn whose number is current clears aiThinking.
    int aiTurn_ = 0;
    // The game (by its replacement ticket) whose AI's turn ended without a move for a
    // reason the banner gave: the next engine start asks the AI again.
    std::optional<quint64> aiLeftToMove_;
    // The start (startKey) of the game the live review was made for.
    QString liveReviewStart_;
};

// ---- Templates ----

template <typename Action>
auto GameController::withEngine(Action action) -> std::invoke_result_t<Action&, const EngineGuard&>
{
    return runForeground(nullptr, std::move(action));
}

template <typename Action>
auto GameController::withEngine(const EngineGuard& held, Action action)
    -> std::invoke_result_t<Action&, const EngineGuard&>
{
    return runForeground(&held, std::move(action));
}

template <typename Action>
auto GameController::runForeground(const EngineGuard* held, Action action)
    -> std::invoke_result_t<Action&, const EngineGuard&>
{
    using Result = typename std::invoke_result_t<Action&, const EngineGuard&>::value_type;
    const AliveToken alive = aliveToken();
    // Raised before the pre-emption, so that no background job slips in meanwhile.
    ++foregroundOps_;
    co_await preemptBackground();
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    {
        EngineGuard own;
        if (alive() && !held)
            own = co_await engineLock_.acquire();
        // Chosen outside the co_await expression (GCC 12 and ?: inside co_await).
        const EngineGuard& guard = held ? *held : own;
        if (alive()) {
            try {
                if constexpr (std::is_void_v<Result>) {
                    co_await action(guard);
                    result = true;
                } else {
                    result = co_await action(guard);
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    if (alive()) {
        --foregroundOps_;
        kickBackgroundLater();
    }
    if (failure && alive())
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>) {
        if (result)
            co_return std::move(*result);
        co_return Result{};
    }
}

}  // namespace kavarin
