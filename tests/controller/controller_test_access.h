#pragma once
// What the controller tests set or read directly: states that other operations (mode
// switches, tools, settings) would reach, and the steps run inside a foreground job.

#include "controller/game_controller.h"

namespace kavarin {

class GameControllerTestAccess {
public:
    static void setMode(GameController& c, GameMode mode) { c.mode_ = mode; }
    static void setConfirmMove(GameController& c, bool on) { c.confirmMove_ = on; }
    static void setAnalysing(GameController& c, bool on) { c.analysing_ = on; }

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
