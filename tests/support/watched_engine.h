/*
 * Wraps one engine in another with the same interface, so that code under test can be handed the
 * wrapper unawares. The overrides that set up a position, play, search or score first go through
 * one private helper, which runs the test's callback, and then call the shared inner engine. The
 * remaining overrides, such as lifecycle, cancelling and state queries, are forwarded without a
 * notice. No game state is kept here, so results and failures are the inner engine's own.
 */
#pragma once
// An engine that passes every call on to another one and tells a test about each call that
// talks to the engine's processes, before it is made: who made it and when can then be read
// off beside what the processes received.

#include "engine/go_engine.h"

#include <functional>
#include <memory>

namespace kavarin::testing {

class WatchedEngine final : public GoEngine {
public:
    // `onCall` gets the operation's name.
    WatchedEngine(std::shared_ptr<GoEngine> inner, std::function<void(const char*)> onCall)
        : inner_(std::move(inner)), onCall_(std::move(onCall))
    {
    }

    QCoro::Task<void> start() override { return inner_->start(); }
    // The inner engine holds the exit handler itself, so a process exit reaches it without passing
    // through the callback.
    void setOnProcessExit(std::function<void()> onExit) override { inner_->setOnProcessExit(std::move(onExit)); }
    QCoro::Task<void> stop() override { return inner_->stop(); }
    EngineStatus status() const override { return inner_->status(); }
    QCoro::Task<void> newGame(int size, double komi) override
    {
        // The override is a plain function handing back the inner task, not a coroutine, so the
        // name is reported at the call, even if the caller awaits the task later.
        heard("newGame");
        return inner_->newGame(size, komi);
    }
    QCoro::Task<void> setPosition(std::vector<SetupStone> stones, Stone toPlay) override
    {
        heard("setPosition");
        return inner_->setPosition(std::move(stones), toPlay);
    }
    QCoro::Task<void> playMove(Stone stone, std::optional<Point> point) override
    {
        heard("playMove");
        return inner_->playMove(stone, point);
    }
    QCoro::Task<void> undo(int count) override
    {
        heard("undo");
        return inner_->undo(count);
    }
    QCoro::Task<EngineMove> genMove(Stone stone) override
    {
        heard("genMove");
        return inner_->genMove(stone);
    }
    QCoro::Task<void> setRank(HumanRank rank) override
    {
        heard("setRank");
        return inner_->setRank(std::move(rank));
    }
    QCoro::Task<std::optional<BoardEval>> evaluate(EvaluateOptions options) override
    {
        heard("evaluate");
        return inner_->evaluate(options);
    }
    QCoro::Task<std::optional<PositionAnalysis>> analyzeDeep(int count, Stone side, AnalyzeOptions options) override
    {
        heard("analyzeDeep");
        return inner_->analyzeDeep(count, side, options);
    }
    QCoro::Task<std::vector<MoveSuggestion>> suggestMoves(int count, Stone side, AnalyzeOptions options) override
    {
        heard("suggestMoves");
        return inner_->suggestMoves(count, side, options);
    }
    QCoro::Task<std::optional<double>> finalScore() override
    {
        heard("finalScore");
        return inner_->finalScore();
    }
    // Forwarded silently: a test's record shows the searches asked for, not their cancelling or
    // resuming.
    void cancelAnalysis() override { inner_->cancelAnalysis(); }
    void resumeAnalysis() override { inner_->resumeAnalysis(); }
    QCoro::Task<bool> lowPowerMode() override { return inner_->lowPowerMode(); }
    QCoro::Task<void> beginBackgroundJob() override { return inner_->beginBackgroundJob(); }
    QCoro::Task<void> endBackgroundJob() override { return inner_->endBackgroundJob(); }
    bool supportsVariation() const override { return inner_->supportsVariation(); }
    bool hasLostProcess() const override { return inner_->hasLostProcess(); }
    QCoro::Task<bool> reviveLost() override { return inner_->reviveLost(); }
    bool searchesServed() const override { return inner_->searchesServed(); }
    std::optional<int> moveVisits() const override { return inner_->moveVisits(); }
    std::optional<EngineBackendInfo> backendInfo() const override { return inner_->backendInfo(); }

private:
    // Before the inner call, whose first command may be written at once.
    void heard(const char* name) const
    {
        // An empty callback is allowed; calling it unchecked would throw std::bad_function_call.
        // The names passed are string literals, so a test may keep the pointers.
        if (onCall_)
            onCall_(name);
    }

    // Must not be null, since the overrides dereference it unchecked. Shared ownership lets a test
    // keep its own handle to the inner engine.
    std::shared_ptr<GoEngine> inner_;
    std::function<void(const char*)> onCall_;
};

}  // namespace kavarin::testing
