#pragma once
// The engine as the game controller sees it: status, failure type, result values,
// strength presets, the GTP vertex form of points, and the abstract GoEngine interface.

#include "core/go_board.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavarin {

enum class EngineStatus { stopped, starting, ready, thinking, error };

// "EngineStatus.ready" and so on.
QString toString(EngineStatus status);

// Every engine failure. message() is the Chinese text for the user (or the engine's own
// reply to a refused command); text() is "GoEngineException: " + message.
class GoEngineException : public std::exception {
public:
    explicit GoEngineException(QString message);
    const QString& message() const { return message_; }
    QString text() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

struct EngineMove {
    std::optional<Point> point;  // none for a pass or a resignation
    bool resign = false;

    static EngineMove pass() { return {}; }
    static EngineMove resignation() { return {std::nullopt, true}; }
    bool isPass() const { return !point && !resign; }
    friend bool operator==(const EngineMove&, const EngineMove&) = default;
};

// Always from black's side: winrate is black's chance, scoreLead black's lead, ownership
// +1 for black and -1 for white, laid out like the board's cells (x + y * size).
struct BoardEval {
    double winrate = 0.5;
    double scoreLead = 0;
    std::optional<std::vector<double>> ownership;
    int size = 19;
    int visits = 0;
};

struct MoveSuggestion {
    Point point;
    double winrate = 0.5;  // black's, after the candidate
    double scoreLead = 0;  // black's, after the candidate
    int order = 0;         // 0 for the engine's first choice
    int visits = 0;
    std::vector<Point> pv;  // starts with the candidate; cut at the first pass or unreadable move
    std::optional<std::vector<double>> movesOwnership;
};

struct PositionAnalysis {
    BoardEval eval;
    std::vector<MoveSuggestion> suggestions;  // ascending by order
};

struct HumanRank {
    QString label;         // shown to the user
    QString humanProfile;  // the engine's human-imitation profile, e.g. "rank_3d"
    friend bool operator==(const HumanRank&, const HumanRank&) = default;
};

// The eight presets, weakest first.
const std::vector<HumanRank>& humanRankPresets();
// "业余3段" / "rank_3d".
const HumanRank& defaultHumanRank();
// The preset with this profile name, or none.
std::optional<HumanRank> humanRankForProfile(const QString& profile);

// GTP vertices: column letters "ABCDEFGHJKLMNOPQRST" (no I), row size - y.
QString toVertex(Point point, int size);
// Throws GoEngineException "无法解析 GTP 坐标：" + text for anything that is not a point
// of this board (an unreadable row included).
Point parseVertex(QStringView text, int size);
// The same reading, giving none instead of throwing.
std::optional<Point> tryParseVertex(QStringView text, int size);
inline Point parseVertex(const QString& text, int size) { return parseVertex(QStringView(text), size); }
inline std::optional<Point> tryParseVertex(const QString& text, int size) { return tryParseVertex(QStringView(text), size); }

struct EvaluateOptions {
    bool withOwnership = false;
};

struct AnalyzeOptions {
    bool thorough = false;
    // Every candidate the search lists (a deep analysis lists count + 2), not only the first
    // `count` by the engine's order: the caller weighs them first and keeps `count` itself.
    bool everyListed = false;
};

// The compute backend ("Metal", "OpenCL") and device that the engine reported at start.
struct EngineBackendInfo {
    QString backend;
    QString device;
    friend bool operator==(const EngineBackendInfo&, const EngineBackendInfo&) = default;
};

// The engine interface. Every operation that talks to the engine is a coroutine and
// reports failure by throwing GoEngineException.
class GoEngine {
public:
    virtual ~GoEngine() = default;

    // Life.
    virtual QCoro::Task<void> start() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual EngineStatus status() const = 0;

    // Position: each brings every engine process to the same position. The engine keeps
    // track of the side to move from these calls: black after newGame, `toPlay` after
    // setPosition (the set-up's first mover), the other colour after each move, and after
    // undo the side of the position undone to (`toPlay` again at the set-up itself).
    virtual QCoro::Task<void> newGame(int size, double komi) = 0;
    virtual QCoro::Task<void> setPosition(std::vector<SetupStone> stones, Stone toPlay = Stone::black) = 0;
    virtual QCoro::Task<void> playMove(Stone stone, std::optional<Point> point) = 0;
    virtual QCoro::Task<void> undo(int count) = 0;

    // Play.
    virtual QCoro::Task<EngineMove> genMove(Stone stone) = 0;
    virtual QCoro::Task<void> setRank(HumanRank rank) = 0;

    // Judgement, from black's side; none or empty when the engine is not ready. evaluate
    // and finalScore judge the position with its side to move (as tracked above, whatever
    // side KataGo itself holds); analyzeDeep and suggestMoves search with `side` to move.
    // Naming a side keeps the engine's move list, so undo still works afterwards. A process
    // that ends during their search fails them (what it had printed is no answer); the final
    // count answers none instead.
    virtual QCoro::Task<std::optional<BoardEval>> evaluate(EvaluateOptions options = {}) = 0;
    virtual QCoro::Task<std::optional<PositionAnalysis>> analyzeDeep(int count, Stone side,
                                                                     AnalyzeOptions options = {}) = 0;
    virtual QCoro::Task<std::vector<MoveSuggestion>> suggestMoves(int count, Stone side,
                                                                  AnalyzeOptions options = {}) = 0;
    virtual QCoro::Task<std::optional<double>> finalScore() = 0;

    // Background work. cancelAnalysis stops a search in progress at once and keeps every
    // later search (and its visit settings) from being sent, until resumeAnalysis.
    virtual void cancelAnalysis() = 0;
    virtual void resumeAnalysis() = 0;
    virtual QCoro::Task<bool> lowPowerMode() = 0;
    virtual QCoro::Task<void> beginBackgroundJob() = 0;
    virtual QCoro::Task<void> endBackgroundJob() = 0;

    // Capabilities and reports.
    virtual bool supportsVariation() const = 0;
    // The visit limit per move now in use, or none (before a start, or when it could not be set).
    virtual std::optional<int> moveVisits() const = 0;
    // From the play process's start-up banner; none when it named no known backend.
    virtual std::optional<EngineBackendInfo> backendInfo() const = 0;
    // Called (on the UI thread, after the commands waiting on it have failed) whenever one
    // of the engine's processes ends without having been asked to. An engine without
    // processes of its own never calls it.
    virtual void setOnProcessExit(std::function<void()> onExit) { (void)onExit; }

    // A process that ended unasked is lost until it is started again; the others go on
    // working meanwhile, and the engine counts as ready: position calls reach the living
    // processes (and are kept for the lost one), and work for the lost process waits for its
    // return (a search of a background job fails at once instead).
    virtual bool hasLostProcess() const { return false; }
    // Starts the lost processes again and brings each to the engine's position and settings;
    // the living ones are not touched. Callers during a restart share it. False when a
    // process could not be brought back: the engine is then stopped.
    virtual QCoro::Task<bool> reviveLost() { co_return status() == EngineStatus::ready; }
    // Whether searches can be served now (false while the searching process is lost).
    virtual bool searchesServed() const { return true; }
};

// Makes a new engine; the controller calls it whenever it needs one.
using EngineFactory = std::function<QCoro::Task<std::shared_ptr<GoEngine>>()>;

}  // namespace kavarin
