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
    static void setStudyMode(GameController& c, bool on) { c.studyMode_ = on; }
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
    static void logEvent(GameController& c, const QString& text) { c.logEvent(text); }

    // A foreground job that brings the engine to the game, as the tools begin.
    static QCoro::Task<bool> sync(GameController& c)
    {
        return c.withEngine([&c](const GameController::EngineGuard& g) { return c.ensureEngineSynced(g); });
    }
    // A foreground job that evaluates the position on the engine.
    static QCoro::Task<void> evaluate(GameController& c)
    {
        return c.withEngine([&c](const GameController::EngineGuard& g) -> QCoro::Task<void> {
            if (co_await c.ensureEngineSynced(g))
                co_await c.engine()->evaluate();
        });
    }
};

}  // namespace kavarin
