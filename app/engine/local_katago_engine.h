#pragma once
// The engine on two local KataGo processes: the play process (normal and human-imitation
// networks, the engine's moves at the chosen strength) and the analysis process (normal
// network, evaluations and suggestions).

#include "common/shared_task.h"
#include "engine/engine_bootstrap.h"
#include "engine/go_engine.h"
#include "engine/katago_process.h"

#include <functional>
#include <memory>
#include <optional>

namespace kavarin {

// The engine's clocks. Tests shorten them; the program uses the defaults.
struct EngineTimings {
    detail::AnalysisTimings analysis;
    int evaluateBudgetMs = 2500;   // the evaluation with ownership
    int analyzeBudgetMs = 4000;    // analyzeDeep and suggestMoves
    int thoroughBudgetMs = 15000;  // the same, thorough
    // Milliseconds of a steady clock, read before and after each move; none: the system's.
    std::function<qint64()> clock;
};

class LocalKataGoEngine final : public GoEngine {
public:
    LocalKataGoEngine(QString analysisConfig, QString playConfig, QString humanModel, QString executable, QString model,
                      EngineSite site = EngineSite::current(), EngineTimings timings = {});
    ~LocalKataGoEngine() override;

    // The engine of the user's ".katago" folder; fails with GoEngineException when its
    // program or a network is missing.
    static QCoro::Task<std::shared_ptr<LocalKataGoEngine>> createDefault(EngineSite site = EngineSite::current(),
                                                                         EngineTimings timings = {});

    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    EngineStatus status() const override;

    QCoro::Task<void> newGame(int size, double komi) override;
    QCoro::Task<void> setPosition(std::vector<SetupStone> stones, Stone toPlay = Stone::black) override;
    QCoro::Task<void> playMove(Stone stone, std::optional<Point> point) override;
    QCoro::Task<void> undo(int count) override;

    QCoro::Task<EngineMove> genMove(Stone stone) override;
    QCoro::Task<void> setRank(HumanRank rank) override;

    QCoro::Task<std::optional<BoardEval>> evaluate(EvaluateOptions options = {}) override;
    QCoro::Task<std::optional<PositionAnalysis>> analyzeDeep(int count, Stone side, AnalyzeOptions options = {}) override;
    QCoro::Task<std::vector<MoveSuggestion>> suggestMoves(int count, Stone side, AnalyzeOptions options = {}) override;
    QCoro::Task<std::optional<double>> finalScore() override;

    void cancelAnalysis() override;
    void resumeAnalysis() override;
    QCoro::Task<bool> lowPowerMode() override;
    QCoro::Task<void> beginBackgroundJob() override;
    QCoro::Task<void> endBackgroundJob() override;

    bool supportsVariation() const override { return true; }
    std::optional<int> moveVisits() const override { return moveVisits_; }
    std::optional<EngineBackendInfo> backendInfo() const override;
    void setOnProcessExit(std::function<void()> onExit) override { onProcessExit_ = std::move(onExit); }
    bool hasLostProcess() const override { return playLost_ || analysisLost_; }
    QCoro::Task<bool> reviveLost() override;
    bool searchesServed() const override { return !analysisLost_; }

    const HumanRank& rank() const { return rank_; }
    int boardSize() const { return boardSize_; }
    // The side to move of the position the engine was last brought to.
    Stone sideToMove() const { return game_.now(); }
    const detail::KataGoProcess& playProcess() const { return *play_; }
    const detail::KataGoProcess& analysisProcess() const { return *analysis_; }

private:
    // The game's side to move, followed through the moves played since its start position.
    struct GameSide {
        Stone start = Stone::black;
        std::vector<Stone> moves;
        Stone now() const { return moves.empty() ? start : opposite(moves.back()); }
        void played(Stone s) { moves.push_back(s); }
        void undone()
        {
            if (!moves.empty())
                moves.pop_back();
        }
    };

    // KataGo's own side to move, by KataGo's rules: a set-up starts a move list with black
    // to move; each move played joins the list and hands the move over; a search that names
    // a side makes it the side to move and keeps the list; undo drops the last move and
    // plays the rest again from the list's start, where black is to move.
    struct KataGoSide {
        std::vector<Stone> moves;
        Stone now = Stone::black;
        // False after a position command failed on one process or the other: the list may
        // then differ from KataGo's, and only a search that names the side puts it right.
        bool known = true;
        void played(Stone s)
        {
            moves.push_back(s);
            now = opposite(s);
        }
        void undone()
        {
            if (!moves.empty())
                moves.pop_back();
            now = moves.empty() ? Stone::black : opposite(moves.back());
        }
        void named(Stone s)
        {
            now = s;
            known = true;
        }
        bool is(Stone s) const { return known && now == s; }
    };

    QCoro::Task<void> applyRank();
    QCoro::Task<void> adaptMoveVisits();
    bool& lostFlag(const detail::KataGoProcess& process)
    {
        return &process == play_.get() ? playLost_ : analysisLost_;
    }
    bool isLost(const detail::KataGoProcess& process) const
    {
        return &process == play_.get() ? playLost_ : analysisLost_;
    }
    // Keeps a command that moves the position for a process started again later.
    void keepPosition(const QString& command);
    // Sends a command that moves KataGo's position to the process, unless it is lost (its
    // return replays it), or is lost while it runs; after another failure KataGo's side to
    // move is no longer known.
    QCoro::Task<void> sendPosition(detail::KataGoProcess& process, QString command);
    // Keeps the command and sends it to both processes at once.
    QCoro::Task<void> sendToBoth(QString command);
    // Waits for a lost process to be back; fails when it is not on its way back, or when the
    // caller is a background job that must not hold the engine meanwhile.
    QCoro::Task<void> awaitProcess(detail::KataGoProcess& process);
    QCoro::Task<bool> reviveRun();
    QCoro::Task<void> reviveOne(detail::KataGoProcess& process);
    QCoro::Task<void> setAnalysisVisits(int visits);
    // A timed search on the analysis process that names `side` to move.
    QCoro::Task<std::optional<QString>> search(Stone side, QString command, int budgetMs);
    // The same search at a raised visit limit, which is put back afterwards.
    QCoro::Task<std::optional<QString>> searchAtVisits(int visits, Stone side, QString command, int budgetMs);
    // The search of analyzeDeep and suggestMoves, normal or thorough.
    QCoro::Task<std::optional<QString>> searchFor(Stone side, QString command, AnalyzeOptions options);
    QCoro::Task<std::optional<BoardEval>> quickEvaluation();
    QCoro::Task<std::optional<BoardEval>> deepEvaluation();
    qint64 nowMs() const;

    QString executable_;
    QString model_;
    QString humanModel_;
    QString playConfig_;
    QString analysisConfig_;
    EngineSite site_;
    EngineTimings timings_;
    std::unique_ptr<detail::KataGoProcess> play_;
    std::unique_ptr<detail::KataGoProcess> analysis_;

    HumanRank rank_ = defaultHumanRank();
    int boardSize_ = 19;
    bool thinking_ = false;
    std::optional<int> moveVisits_;
    std::optional<qint64> lastMoveMs_;
    bool visitsRetuned_ = false;
    GameSide game_;
    // The analysis process's side to move; the evaluations that take KataGo's side (the
    // network evaluation, the final score) name the game's side first when the two may differ.
    KataGoSide analysisSide_;
    std::function<void()> onProcessExit_;

    QStringList playArguments_;
    QStringList analysisArguments_;
    // Between a successful start and the next stop: only then is a process that ends lost.
    bool running_ = false;
    bool playLost_ = false;
    bool analysisLost_ = false;
    // The commands that brought the processes to their position since their start: the
    // game's size and komi, its set-up, then its moves and undos. Kept short (an undo takes
    // back the move it follows) except while a replay reads it.
    std::vector<QString> positionLog_;
    int replaying_ = 0;
    SharedTask<bool> revive_;
    bool inBackgroundJob_ = false;

    // Coroutines check this after every wait: the engine may be gone by then.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kavarin
