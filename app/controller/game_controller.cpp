#include "controller/game_controller.h"

#include <QUuid>

namespace kavarin {

QString toString(GameMode mode)
{
    return mode == GameMode::vsAI ? QStringLiteral("vsAI") : QStringLiteral("freePlay");
}

QString toString(StoneLabelMode mode)
{
    switch (mode) {
    case StoneLabelMode::moveNumber: return QStringLiteral("moveNumber");
    case StoneLabelMode::coordinate: return QStringLiteral("coordinate");
    default: return QStringLiteral("none");
    }
}

GameController::GameController(EngineFactory engineFactory, ControllerTimings timings, QObject* parent)
    : QObject(parent),
      game_(std::make_shared<GoGame>(boardSize_, komi_)),
      engineFactory_(std::move(engineFactory)),
      timings_(timings)
{
    gameId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    engineLock_.setOnYield([this] { giveWayToForeground(); });
    engineStartingTimer_.setSingleShot(true);
    engineSlowTimer_.setSingleShot(true);
    connect(&engineStartingTimer_, &QTimer::timeout, this, [this] {
        if (!engineReady()) {
            engineStartingShown_ = true;
            notify();
        }
    });
    connect(&engineSlowTimer_, &QTimer::timeout, this, [this] {
        if (!engineReady()) {
            engineSlowShown_ = true;
            notify();
        }
    });
}

GameController::~GameController()
{
    dispose();
}

void GameController::notify()
{
    if (!disposed_)
        emit changed();
}

bool GameController::engineReady() const
{
    if (!engine_)
        return false;
    const EngineStatus status = engine_->status();
    return status == EngineStatus::ready || status == EngineStatus::thinking;
}

bool GameController::isOver() const
{
    return game_->consecutivePasses() >= 2 || resignedSide_ || judgeAccepted_ || (importedRecord_ && recordResult_);
}

bool GameController::canUndo() const
{
    // A finished game keeps its moves: its result stands. A trial takes back its own moves
    // only, and nothing takes back a move the board does not show (set-up, review) or that
    // a whole-game analysis is going through.
    if (resignedSide_ || judgeAccepted_ || !boardTakesMoves())
        return false;
    if (trialActive_)
        return canTrialUndo();
    return game_->canUndo() && !aiThinking_ && !(importedRecord_ && recordResult_);
}

bool GameController::isHumanTurn() const
{
    return mode_ == GameMode::freePlay || game_->toPlay() == humanColor_;
}

bool GameController::passMayEndTrial() const
{
    // The second pass in a row ends the game, and against the AI its answer may be that pass.
    return trialActive_ && (mode_ == GameMode::vsAI || game_->consecutivePasses() > 0);
}

bool GameController::boardTakesMoves() const
{
    return !setupActive_ && !reviewing_ && !analysingGame_;
}

}  // namespace kavarin
