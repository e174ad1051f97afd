#pragma once
// What the controller tests set or read directly: states that other operations (mode
// switches, tools, settings, trials, set-up, judging) would reach, and the steps run inside
// a foreground job.

#include "controller/game_controller.h"

namespace kavarin {

class GameControllerTestAccess {
public:
    static void setMode(GameController& c, GameMode mode) { c.mode_ = mode; }
    static void setConfirmMove(GameController& c, bool on) { c.confirmMove_ = on; }
    static void setAnalysing(GameController& c, bool on) { c.analysing_ = on; }
    static void setHumanColor(GameController& c, Stone colour) { c.humanColor_ = colour; }
    static void setJudgeEval(GameController& c, BoardEval eval) { c.judgeEval_ = eval; }
    // The game on the board, as a new game, an import or a set-up would leave it.
    static void setGame(GameController& c, std::shared_ptr<GoGame> game)
    {
        c.boardSize_ = game->size();
        c.komi_ = game->komi();
        c.game_ = std::move(game);
    }
    static void setRecord(GameController& c, std::optional<QString> result, std::optional<Stone> focus = std::nullopt)
    {
        c.importedRecord_ = true;
        c.recordResult_ = std::move(result);
        c.reviewFocus_ = focus;
    }
    static void setTrial(GameController& c, int start)
    {
        c.trialActive_ = true;
        c.trialStart_ = start;
    }
    static void setVariation(GameController& c, std::vector<Point> points, Stone first, QString label, int step,
                             int offset)
    {
        c.variationPoints_ = std::move(points);
        c.variationFirstColor_ = first;
        c.variationLabel_ = std::move(label);
        c.variationStep_ = step;
        c.variationOffset_ = offset;
    }
    // As a live review of the game on the board leaves it.
    static void setLiveReview(GameController& c, std::vector<MoveAnalysis> entries, std::vector<Move> moves)
    {
        c.liveReview_ = std::move(entries);
        c.liveReviewMoves_ = std::move(moves);
        c.liveReviewStart_ = GameController::startKey(c.game());
    }
    // As the background analysis keeps the facts of move n of the game now on the board.
    static void cacheFacts(GameController& c, int n, MoveFactsResult facts)
    {
        c.factsCache_[c.prefixKey(n)] = std::move(facts);
    }
    static void cacheWorstFacts(GameController& c, int n, QString text)
    {
        c.worstFactsCache_[c.prefixKey(n)] = std::move(text);
    }
    static void logEvent(GameController& c, const QString& text) { c.logEvent(text); }
    static QString prefixKey(const GameController& c, int n) { return c.prefixKey(n); }
    static QString moveSig(const std::vector<Move>& moves) { return GameController::moveSig(moves); }
    // The facts of move n of the moves, in a foreground job (the engine must stand before it).
    static QCoro::Task<std::optional<MoveFactsResult>> moveFacts(GameController& c, std::vector<Move> moves, int n)
    {
        return c.withEngine([&c, moves = std::move(moves), n](const GameController::EngineGuard& g) {
            return c.moveFactsCoreFull(moves, n, {}, g);
        });
    }
    static void setStudyMode(GameController& c, bool on) { c.studyMode_ = on; }
    // The game a switch put away for that mode, none when there is none.
    struct PutAway {
        std::shared_ptr<const GoGame> game;
        bool record = false;  // an opened record, not played on
        bool ended = false;   // resigned, counted or ended by two passes
    };
    static std::optional<PutAway> putAway(const GameController& c, GameMode mode)
    {
        const auto held = c.modeSnapshots_.find(mode);
        if (held == c.modeSnapshots_.end())
            return std::nullopt;
        const GameController::GameSnapshot& s = held->second;
        const std::vector<Move>& moves = s.game->moves();
        const bool passes = moves.size() >= 2 && moves.back().isPass() && moves[moves.size() - 2].isPass();
        return PutAway{s.game, s.importedRecord && !s.recordPlayedOn, s.resignedSide || s.judgeAccepted || passes};
    }
    // A trial begun now, on the moves so far.
    static void startTrial(GameController& c)
    {
        c.trialActive_ = true;
        c.trialStart_ = int(c.game().moves().size());
    }
    // A set-up begun on the current board, as its first step leaves it.
    static void startSetup(GameController& c)
    {
        c.setupActive_ = true;
        c.setupBackupBoard_ = c.game().board();
        c.setupBackupLastMove_ = c.lastMove_;
    }
    static void acceptJudgement(GameController& c, double blackLead)
    {
        c.judgeEval_ = BoardEval{.scoreLead = blackLead, .size = c.boardSize()};
        c.judgeAccepted_ = true;
    }

    // The background queue's move numbers, the next one last.
    static std::vector<int> backgroundQueue(const GameController& c)
    {
        std::vector<int> numbers;
        for (const auto& queued : c.bgQueue_)
            numbers.push_back(queued.n);
        return numbers;
    }
    static bool backgroundRunning(const GameController& c) { return c.bgScheduled_ || c.bgJob_.has_value(); }
    // A background job is under way (between its start and its end).
    static bool backgroundJobActive(const GameController& c) { return c.bgJob_.has_value(); }
    static std::optional<QString> worstFacts(const GameController& c, int n)
    {
        const auto found = c.worstFactsCache_.find(c.prefixKey(n));
        return found == c.worstFactsCache_.end() ? std::nullopt : std::optional(found->second);
    }
    static void setGameAnalysis(GameController& c, std::vector<MoveAnalysis> entries)
    {
        c.gameAnalysis_ = makeList(std::move(entries));
    }
    static void setPositionEval(GameController& c, std::optional<BoardEval> eval) { c.positionEval_ = std::move(eval); }
    // As a deep analysis of the position on the board leaves it.
    static void setDeepAnalysis(GameController& c, PositionAnalysis analysis)
    {
        c.rememberDeep(std::move(analysis), c.boardKey());
    }
    static void setLiveReviewBusy(GameController& c, bool on) { c.liveReviewBusy_ = on; }
    // Review showing this board, as entering review and moving its cursor leave it.
    static void setReview(GameController& c, std::shared_ptr<GoGame> board)
    {
        c.reviewing_ = true;
        c.reviewMoves_ = board->moves();
        c.reviewCursor_ = int(board->moves().size());
        c.reviewGame_ = std::move(board);
    }

    // What the controller records the engine to hold: the game object, the position epoch
    // it had then, and its first moves (none when unknown), and the review position (-1
    // when unknown).
    struct EngineRecord {
        std::shared_ptr<const GoGame> game;
        int epoch = -1;
        std::vector<Move> moves;
        bool known = false;
        int reviewPos = -1;
    };
    static EngineRecord engineRecord(const GameController& c)
    {
        return {c.engineSyncedGame_, c.engineSyncedEpoch_, c.engineSyncedMoveList_, c.engineSyncedMoves_ >= 0,
                c.engineReviewPos_};
    }
    // Every flag that keeps others waiting has fallen.
    static bool quiet(const GameController& c)
    {
        return !c.aiThinking_ && !c.analysing_ && !c.suggesting_ && !c.reviewBusy_ && !c.analysingGame_ &&
               !c.liveReviewBusy_ && c.foregroundOps_ == 0 && !c.bgPreempting_ && !c.engineRestarting_ &&
               !c.restoringUnfinished_ && !c.engineStartFuture_ && !(c.engine_ && c.engine_->hasLostProcess());
    }
    static std::vector<Move> movesWithoutTrial(const GameController& c) { return c.movesWithoutTrial(); }
    static bool reviewOnly(const GameController& c) { return c.reviewOnly_; }

    // A foreground job that brings the engine to the game, as the tools begin.
    static void dropFacts(GameController& c, int n) { c.factsCache_.erase(c.prefixKey(n)); }
    // The engine stopped and a fresh one started, as after its death.
    static QCoro::Task<bool> startEngineAgain(GameController& c) { return c.runSharedStart(); }
    static QCoro::Task<bool> sync(GameController& c)
    {
        return c.withEngine([&c](const GameController::EngineGuard& g) { return c.ensureEngineSynced(g); });
    }
    // A foreground job that evaluates the position on the engine (with ownership).
    static QCoro::Task<void> evaluate(GameController& c)
    {
        return c.withEngine([&c](const GameController::EngineGuard& g) -> QCoro::Task<void> {
            if (co_await c.ensureEngineSynced(g))
                co_await c.engine()->evaluate({.withOwnership = true});
        });
    }
};

}  // namespace kavarin
