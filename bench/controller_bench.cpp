// From a human move to the AI's stone on the board (the notification that shows it),
// beyond the engine's own time: with the fake KataGo (the time spent inside the engine's
// calls is subtracted), and with an engine in the same process that answers at once. Also
// how long a foreground job waits for a background job that is searching to give way, and
// how long after a hint, a judgement or a review entry is called its first command reaches
// the engine while a background search of the program's own length runs.
#include "controller/controller_test_access.h"
#include "controller/game_controller.h"
#include "engine/engine_sandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include "qt_bench_main.h"

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Runs the event loop until the condition holds; false after the limit.
template <typename Condition>
bool waitFor(Condition condition, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Nanoseconds spent inside engine calls, summed.
struct EngineClock {
    QElapsedTimer clock;
    qint64 insideNs = 0;
    int searching = 0;  // deep analyses under way
    // Called at the start of every engine call.
    std::function<void()> onCall;
};

// Passes every call to the real engine and adds up the time spent in it.
class TimedEngine final : public GoEngine {
public:
    TimedEngine(std::shared_ptr<GoEngine> inner, std::shared_ptr<EngineClock> clock)
        : inner_(std::move(inner)), clock_(std::move(clock))
    {
    }

    QCoro::Task<void> start() override { co_await timed(inner_->start()); }
    QCoro::Task<void> stop() override { co_await timed(inner_->stop()); }
    EngineStatus status() const override { return inner_->status(); }
    QCoro::Task<void> newGame(int size, double komi) override { co_await timed(inner_->newGame(size, komi)); }
    QCoro::Task<void> setPosition(std::vector<SetupStone> stones, Stone toPlay) override
    {
        co_await timed(inner_->setPosition(std::move(stones), toPlay));
    }
    QCoro::Task<void> playMove(Stone stone, std::optional<Point> point) override
    {
        co_await timed(inner_->playMove(stone, point));
    }
    QCoro::Task<void> undo(int count) override { co_await timed(inner_->undo(count)); }
    QCoro::Task<EngineMove> genMove(Stone stone) override { co_return co_await timed(inner_->genMove(stone)); }
    QCoro::Task<void> setRank(HumanRank rank) override { co_await timed(inner_->setRank(std::move(rank))); }
    QCoro::Task<std::optional<BoardEval>> evaluate(EvaluateOptions options) override
    {
        co_return co_await timed(inner_->evaluate(options));
    }
    QCoro::Task<std::optional<PositionAnalysis>> analyzeDeep(int count, Stone side, AnalyzeOptions options) override
    {
        const std::shared_ptr<EngineClock> clock = clock_;
        ++clock->searching;
        std::optional<PositionAnalysis> result = co_await timed(inner_->analyzeDeep(count, side, options));
        --clock->searching;
        co_return result;
    }
    QCoro::Task<std::vector<MoveSuggestion>> suggestMoves(int count, Stone side, AnalyzeOptions options) override
    {
        co_return co_await timed(inner_->suggestMoves(count, side, options));
    }
    QCoro::Task<std::optional<double>> finalScore() override { co_return co_await timed(inner_->finalScore()); }
    void cancelAnalysis() override { inner_->cancelAnalysis(); }
    void resumeAnalysis() override { inner_->resumeAnalysis(); }
    QCoro::Task<bool> lowPowerMode() override { co_return co_await timed(inner_->lowPowerMode(), false); }
    QCoro::Task<void> beginBackgroundJob() override { co_await timed(inner_->beginBackgroundJob(), false); }
    QCoro::Task<void> endBackgroundJob() override { co_await timed(inner_->endBackgroundJob(), false); }
    bool supportsVariation() const override { return inner_->supportsVariation(); }
    std::optional<int> moveVisits() const override { return inner_->moveVisits(); }
    std::optional<EngineBackendInfo> backendInfo() const override { return inner_->backendInfo(); }

private:
    // `sends`: the call talks to the engine (the notifications and the power question do not).
    template <typename T>
    QCoro::Task<T> timed(QCoro::Task<T> call, bool sends = true)
    {
        const std::shared_ptr<EngineClock> clock = clock_;
        if (sends && clock->onCall)
            clock->onCall();
        const qint64 from = clock->clock.nsecsElapsed();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(call);
            clock->insideNs += clock->clock.nsecsElapsed() - from;
        } else {
            T result = co_await std::move(call);
            clock->insideNs += clock->clock.nsecsElapsed() - from;
            co_return result;
        }
    }

    std::shared_ptr<GoEngine> inner_;
    std::shared_ptr<EngineClock> clock_;
};

QCoro::Task<std::shared_ptr<GoEngine>> timedFake(EngineSite site, std::shared_ptr<EngineClock> clock,
                                                 EngineTimings timings = EngineSandbox::fastTimings())
{
    std::shared_ptr<GoEngine> inner = co_await createBundledEngineFor(std::move(site), std::move(timings));
    co_return std::make_shared<TimedEngine>(std::move(inner), std::move(clock));
}

// An engine in this process whose every answer is ready at once: it keeps the board and
// answers a move with the first free point that the rules allow.
class InstantEngine final : public GoEngine {
public:
    QCoro::Task<void> start() override
    {
        status_ = EngineStatus::ready;
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        status_ = EngineStatus::stopped;
        co_return;
    }
    EngineStatus status() const override { return status_; }
    QCoro::Task<void> newGame(int size, double) override
    {
        board_ = GoBoard(size);
        history_.clear();
        co_return;
    }
    QCoro::Task<void> setPosition(std::vector<SetupStone> stones, Stone) override
    {
        board_ = GoBoard(board_.size());
        history_.clear();
        for (const SetupStone& s : stones)
            board_.setStone(s.point.x, s.point.y, s.stone);
        co_return;
    }
    QCoro::Task<void> playMove(Stone stone, std::optional<Point> point) override
    {
        history_.push_back(board_);
        if (point)
            board_.play(point->x, point->y, stone);
        co_return;
    }
    QCoro::Task<void> undo(int count) override
    {
        for (int i = 0; i < count && !history_.empty(); ++i) {
            board_ = history_.back();
            history_.pop_back();
        }
        co_return;
    }
    QCoro::Task<EngineMove> genMove(Stone stone) override
    {
        for (int i = 0; i < board_.size() * board_.size(); ++i) {
            const Point p{i % board_.size(), i / board_.size()};
            GoBoard next = board_;
            if (next.play(p.x, p.y, stone).ok) {
                history_.push_back(board_);
                board_ = std::move(next);
                co_return EngineMove{p};
            }
        }
        co_return EngineMove::pass();
    }
    QCoro::Task<void> setRank(HumanRank) override { co_return; }
    QCoro::Task<std::optional<BoardEval>> evaluate(EvaluateOptions) override { co_return std::nullopt; }
    QCoro::Task<std::optional<PositionAnalysis>> analyzeDeep(int, Stone, AnalyzeOptions) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::vector<MoveSuggestion>> suggestMoves(int, Stone, AnalyzeOptions) override { co_return {}; }
    QCoro::Task<std::optional<double>> finalScore() override { co_return std::nullopt; }
    void cancelAnalysis() override {}
    void resumeAnalysis() override {}
    QCoro::Task<bool> lowPowerMode() override { co_return false; }
    QCoro::Task<void> beginBackgroundJob() override { co_return; }
    QCoro::Task<void> endBackgroundJob() override { co_return; }
    bool supportsVariation() const override { return true; }
    std::optional<int> moveVisits() const override { return 40; }
    std::optional<EngineBackendInfo> backendInfo() const override { return std::nullopt; }

private:
    EngineStatus status_ = EngineStatus::stopped;
    GoBoard board_{19};
    std::vector<GoBoard> history_;
};

// Plays the same human move over and over (an undo between, not timed) and times the
// AI's stone reaching the listeners, less the time inside the engine.
void timeHumanMoveToAiStone(benchmark::State& state, GameController& c, const std::shared_ptr<EngineClock>& engine)
{
    await(c.warmUpEngine());
    if (!c.engineReady()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    size_t target = 0;
    std::optional<qint64> shownAt;
    QElapsedTimer clock;
    QObject::connect(&c, &GameController::changed, [&] {
        if (!shownAt && c.game().moves().size() == target)
            shownAt = clock.nsecsElapsed();
    });
    double totalNs = 0;
    double insideNs = 0;
    for (auto _ : state) {
        target = c.game().moves().size() + 2;
        shownAt.reset();
        engine->insideNs = 0;
        clock.start();
        await(c.humanPlay(Point{2, 2}));
        if (!shownAt) {
            state.SkipWithError("the AI did not answer");
            return;
        }
        totalNs += double(*shownAt);
        insideNs += double(engine->insideNs);
        state.SetIterationTime(double(*shownAt - engine->insideNs) / 1e9);
        await(c.undo());
    }
    state.counters["total_ms"] = benchmark::Counter(totalNs / 1e6 / double(state.iterations()));
    state.counters["engine_ms"] = benchmark::Counter(insideNs / 1e6 / double(state.iterations()));
}

void BM_HumanMoveToAiStoneWithFakeKataGo(benchmark::State& state)
{
    EngineSandbox sandbox;
    const ScopedEnv noFakeLog("FAKE_KATAGO_LOG", "");  // the fake's own bookkeeping is not the engine's time
    const auto engine = std::make_shared<EngineClock>();
    engine->clock.start();
    {
        GameController c([site = sandbox.site, engine] { return timedFake(site, engine); });
        timeHumanMoveToAiStone(state, c, engine);
    }
    drainEvents();
}
BENCHMARK(BM_HumanMoveToAiStoneWithFakeKataGo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_HumanMoveToAiStoneWithInstantEngine(benchmark::State& state)
{
    const auto engine = std::make_shared<EngineClock>();
    engine->clock.start();
    {
        GameController c([engine]() -> QCoro::Task<std::shared_ptr<GoEngine>> {
            co_return std::make_shared<TimedEngine>(std::make_shared<InstantEngine>(), engine);
        });
        timeHumanMoveToAiStone(state, c, engine);
    }
    drainEvents();
}
BENCHMARK(BM_HumanMoveToAiStoneWithInstantEngine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

// A background job searches (with a budget that only a cancel cuts short) when a foreground
// job asks for the engine: the time until the foreground job runs, which covers the search's
// end and the job's wind-down (the move played again).
void BM_ForegroundWaitsForABackgroundSearch(benchmark::State& state)
{
    EngineSandbox sandbox;
    const ScopedEnv noFakeLog("FAKE_KATAGO_LOG", "");
    const auto engine = std::make_shared<EngineClock>();
    engine->clock.start();
    EngineTimings timings = EngineSandbox::fastTimings();
    timings.analysis.sliceMs = 100;  // as the program runs
    timings.analyzeBudgetMs = 600000;
    {
        GameController c([site = sandbox.site, engine, timings] { return timedFake(site, engine, timings); });
        c.setBackgroundEnabled(true);
        await(c.humanPlay(Point{2, 2}));  // the AI's reply is analysed in the background
        for (auto _ : state) {
            if (!waitFor([&engine] { return engine->searching > 0; }, 20000)) {
                state.SkipWithError("no background search");
                break;
            }
            // Well into the search, the fake printing its lines.
            QElapsedTimer searched;
            searched.start();
            waitFor([&searched] { return searched.elapsed() >= 300; }, 1000);
            QElapsedTimer waited;
            waited.start();
            qint64 ranAfter = -1;
            await(c.withEngine([&](const GameController::EngineGuard&) -> QCoro::Task<void> {
                ranAfter = waited.nsecsElapsed();
                co_return;
            }));
            state.SetIterationTime(double(ranAfter) / 1e9);
        }
        // No job left running when the controller goes.
        c.setBackgroundEnabled(false);
        await(c.withEngine([](const GameController::EngineGuard&) -> QCoro::Task<void> { co_return; }));
    }
    drainEvents();
}
BENCHMARK(BM_ForegroundWaitsForABackgroundSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// A background job is deep in a search of the program's own length (4 s, the fake printing
// a line every 200 ms) when the user asks for a hint, a judgement or the review: the time
// from the call to the first command of that job at the engine (the fake's arrival time),
// which covers the background search's end and its job's wind-down. The counter "stop_ms"
// is the time from the call to the background search's stop command.
enum class Asked { hint, judgement, review };

void BM_ForegroundFirstCommandDuringABackgroundSearch(benchmark::State& state)
{
    const auto asked = Asked(state.range(0));
    EngineSandbox sandbox;
    const auto engine = std::make_shared<EngineClock>();
    engine->clock.start();
    // The program's own clocks: 100 ms slices, 4 s deep analyses, 2.5 s evaluations.
    const EngineTimings timings;
    double stopMs = 0;
    int stops = 0;
    {
        GameController c([site = sandbox.site, engine, timings] { return timedFake(site, engine, timings); });
        GameControllerTestAccess::setMode(c, GameMode::freePlay);
        if (!await(GameControllerTestAccess::sync(c))) {
            state.SkipWithError("the engine did not start");
            return;
        }
        for (const Point p : {Point{2, 2}, Point{16, 16}, Point{2, 16}, Point{16, 2}, Point{9, 9}, Point{4, 14}})
            await(c.tapPoint(p));
        c.setBackgroundEnabled(true);
        await(c.tapPoint(Point{14, 4}));  // the background queue starts
        // The moment of the first engine call that no background job made since the call.
        std::optional<qint64> firstCallMs;
        bool watching = false;
        engine->onCall = [&] {
            if (watching && !firstCallMs && !GameControllerTestAccess::backgroundJobActive(c))
                firstCallMs = steadyNowMs();
        };
        for (auto _ : state) {
            const auto deep = [&sandbox] {
                const QStringList lines = sandbox.fake.received("analysis");
                return !lines.isEmpty() && lines.back().contains(QStringLiteral(" maxmoves "));
            };
            if (!waitFor([&] { return GameControllerTestAccess::backgroundJobActive(c) && deep(); }, 30000)) {
                state.SkipWithError("no background search");
                break;
            }
            // Well into the search, the fake printing its lines.
            QElapsedTimer searched;
            searched.start();
            waitFor([&searched] { return searched.elapsed() >= 300; }, 1000);
            if (asked == Asked::review)
                GameControllerTestAccess::setGameAnalysis(c, {});  // the review analyses the game again
            const size_t before = sandbox.fake.receivedAt("analysis").size();
            firstCallMs.reset();
            watching = true;
            const qint64 calledMs = steadyNowMs();
            switch (asked) {
            case Asked::hint:
                (void)await(c.requestSuggestions());
                break;
            case Asked::judgement:
                await(c.requestJudge());
                break;
            case Asked::review:
                await(c.enterReview());
                break;
            }
            watching = false;
            if (!firstCallMs) {
                state.SkipWithError("the job sent nothing");
                break;
            }
            // Its first command: the first line either process received from that call on.
            std::optional<qint64> arrivedMs;
            for (const QString& role : {QStringLiteral("analysis"), QStringLiteral("play")}) {
                for (const TimedLine& line : sandbox.fake.receivedAt(role)) {
                    if (line.ms >= *firstCallMs && (!arrivedMs || line.ms < *arrivedMs))
                        arrivedMs = line.ms;
                }
            }
            const std::vector<TimedLine> analysis = sandbox.fake.receivedAt("analysis");
            for (size_t i = before; i < analysis.size(); ++i) {
                if (analysis[i].line == QLatin1String("protocol_version")) {
                    stopMs += double(analysis[i].ms - calledMs);
                    ++stops;
                    break;
                }
            }
            if (!arrivedMs) {
                state.SkipWithError("no command arrived");
                break;
            }
            state.SetIterationTime(double(*arrivedMs - calledMs) / 1e3);
            if (asked == Asked::review)
                await(c.exitReview());
            if (asked == Asked::judgement)
                c.dismissJudge();
        }
        engine->onCall = nullptr;
        c.setBackgroundEnabled(false);
        await(c.withEngine([](const GameController::EngineGuard&) -> QCoro::Task<void> { co_return; }));
    }
    if (stops > 0)
        state.counters["stop_ms"] = benchmark::Counter(stopMs / stops);
    drainEvents();
}
BENCHMARK(BM_ForegroundFirstCommandDuringABackgroundSearch)
    ->ArgName("hint0_judge1_review2")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

}  // namespace

int main(int argc, char** argv)
{
    return kavarin::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
