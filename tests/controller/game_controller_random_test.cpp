// Random sequences of every operation the screens can call, gated as the screens gate them,
// against the fake KataGo: some operations are left running while the next one starts, and
// in some sequences one or both of the fake's first processes die at a chosen command (and
// sometimes those started again die too, at their start or in their replay, or come back
// slowly). After every quiet point the controller must agree with itself and with the
// engine: each process holds what the controller records it to hold, every busy flag has
// fallen, the resume slot holds the game without its trial, the captures and the review
// board add up, and the AI is never left to move with nothing asking it.
//
// The sequences of a shard share one engine whose processes stay up from one sequence to
// the next (each sequence has a controller and a user profile of its own, and the engine is
// brought back to a new process's empty board before it is lent again); a sequence in which
// the fake exits gets engines of its own. The fake's searches print a line every few
// milliseconds, and every wait ends on the event that ends it, never after a fixed sleep.
//
// A failure prints the sequence's seed and its operations up to the first check that
// failed. KAVARIN_RANDOM_SEQUENCES sets how many sequences run (160 by default, about two
// minutes on two cores), KAVARIN_RANDOM_SEED the first seed (the others follow it; unset, the
// seeds kept from past failures run too). The long
// run is a local command, outside ctest and its time-outs:
//   KAVARIN_RANDOM_SEQUENCES=10000 build/debug/tests/controller_tests --gtest_filter='Shards/RandomSequences.*'

#include "controller_fixture.h"

#include "core/sgf.h"
#include "records/game_resume_store.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

constexpr int kDefaultSequences = 160;
// The fake's searches print a line this often (milliseconds), and the engine's searches
// last about as long: the sequences check positions, not the search's values.
const QString kFakeScript = QStringLiteral("interval 5\n");
constexpr int kStepsMin = 40;
constexpr int kStepsMax = 50;

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// A task whose result and failure do not matter: the screens run operations without
// waiting and log what fails.
template <typename T>
QCoro::Task<void> quietly(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// The position that these moves give from the start of `start` (size, komi, set-up stones).
GoGame gameOf(const GoGame& start, const std::vector<Move>& moves, size_t n)
{
    GoGame game(start.size(), start.komi());
    if (start.hasSetup()) {
        for (const SetupStone& s : start.setupStones())
            game.setupStone(s.point.x, s.point.y, s.stone);
        game.commitSetup(moves.empty() ? start.toPlay() : moves.front().stone);
    }
    for (size_t i = 0; i < std::min(n, moves.size()); ++i) {
        game.setToPlay(moves[i].stone);
        if (moves[i].point)
            game.playMove(moves[i].point->x, moves[i].point->y);
        else
            game.pass();
    }
    return game;
}

// Runs the event loop until the condition holds, looking again after every event (a fixed
// sleep between looks would cost each of a sequence's hundreds of engine round trips).
// False when the limit passed first.
bool waitUntil(const std::function<bool()>& done, int limitMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(limitMs);
    QTimer wake;  // an event at the limit, so that the last wait ends there
    wake.setSingleShot(true);
    wake.start(limitMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
    }
    return done();
}

GoBoard boardOf(const GoGame& start, const std::vector<Move>& moves, size_t n)
{
    return gameOf(start, moves, n).board();
}

// What the sequences went through, for the closing line.
struct {
    int steps = 0;
    int starts = 0;
    int moves = 0;
    int reviewed = 0;
} stats;

// An engine of the shelf as the controller holds it: everything goes to the shelf's engine,
// but the controller's last stop, when its sequence is over, leaves a healthy engine running
// for the next sequence.
class LentEngine final : public GoEngine {
public:
    LentEngine(std::shared_ptr<GoEngine> inner, const bool* keepOnStop) : inner_(std::move(inner)), keepOnStop_(keepOnStop) {}

    QCoro::Task<void> start() override { return inner_->start(); }
    void setOnProcessExit(std::function<void()> onExit) override { inner_->setOnProcessExit(std::move(onExit)); }
    QCoro::Task<void> stop() override
    {
        if (*keepOnStop_ && inner_->status() == EngineStatus::ready)
            return kept();
        return inner_->stop();
    }
    EngineStatus status() const override { return inner_->status(); }
    QCoro::Task<void> newGame(int size, double komi) override { return inner_->newGame(size, komi); }
    QCoro::Task<void> setPosition(std::vector<SetupStone> stones, Stone toPlay) override
    {
        return inner_->setPosition(std::move(stones), toPlay);
    }
    QCoro::Task<void> playMove(Stone stone, std::optional<Point> point) override { return inner_->playMove(stone, point); }
    QCoro::Task<void> undo(int count) override { return inner_->undo(count); }
    QCoro::Task<EngineMove> genMove(Stone stone) override { return inner_->genMove(stone); }
    QCoro::Task<void> setRank(HumanRank rank) override { return inner_->setRank(std::move(rank)); }
    QCoro::Task<std::optional<BoardEval>> evaluate(EvaluateOptions options) override { return inner_->evaluate(options); }
    QCoro::Task<std::optional<PositionAnalysis>> analyzeDeep(int count, Stone side, AnalyzeOptions options) override
    {
        return inner_->analyzeDeep(count, side, options);
    }
    QCoro::Task<std::vector<MoveSuggestion>> suggestMoves(int count, Stone side, AnalyzeOptions options) override
    {
        return inner_->suggestMoves(count, side, options);
    }
    QCoro::Task<std::optional<double>> finalScore() override { return inner_->finalScore(); }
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
    static QCoro::Task<void> kept() { co_return; }

    std::shared_ptr<GoEngine> inner_;
    const bool* keepOnStop_;
};

// A shard's engine site and the engine its sequences share. A sequence whose fake exits
// mid-command gets engines of its own, made while the script holds the exit; the engine it
// ends with is kept only when it was made from the clean script.
class EngineShelf {
public:
    EngineShelf()
    {
        timings_.analysis.sliceMs = 5;
        timings_.evaluateBudgetMs = 10;
        timings_.analyzeBudgetMs = 10;
        timings_.thoroughBudgetMs = 15;
        sandbox.fake.setScript(kFakeScript);
    }
    ~EngineShelf() { discard(); }

    EngineSandbox sandbox;
    int starts = 0;

    // Before a sequence: the script its first processes read (empty: the clean one), and the
    // shelf's engine, if kept, at a new process's position (or gone, when it would not come
    // back to it), and the logs begun again.
    void prepare(const QString& exitRule, const QString& reviveRule = {})
    {
        keepOnStop_ = false;
        exitRule_ = exitRule;
        reviveRule_ = reviveRule;
        reviving_ = false;
        if (!exitRule.isEmpty())
            discard();
        sandbox.fake.setScript(kFakeScript + exitRule);
        if (kept_) {
            kept_->resumeAnalysis();
            bool reset = false;
            try {
                runTask(kept_->newGame(19, 7.5), 20000);
                reset = kept_->status() == EngineStatus::ready;
            } catch (...) {
            }
            if (!reset)
                discard();
        }
        // The channel logs begin again at what a new process holds: an empty 19 x 19 board.
        for (const QString name : {"gtp_play.log", "gtp_analysis.log"})
            QFile(sandbox.support(name)).resize(0);
        for (const QString name : {"play.log", "analysis.log"})
            QFile(sandbox.fake.path(name)).resize(0);
    }

    // Follows the controller: once the first processes run, the processes started again
    // after a death read the revival rule (if any); once that revival is over, every
    // process reads the clean script.
    void follow(const GameController& c)
    {
        if (!exitRule_.isEmpty()) {
            if (!c.engineReady())
                return;
            exitRule_.clear();
            sandbox.fake.setScript(kFakeScript + reviveRule_);
            return;
        }
        if (reviveRule_.isEmpty())
            return;
        if (c.engineRestarting()) {
            reviving_ = true;
        } else if (reviving_) {
            reviveRule_.clear();
            sandbox.fake.setScript(kFakeScript);
        }
    }

    // The controller's factory: the kept engine, else a new one.
    QCoro::Task<std::shared_ptr<GoEngine>> lend()
    {
        std::shared_ptr<GoEngine> inner = std::exchange(kept_, nullptr);
        if (!inner) {
            ++starts;
            const bool clean = exitRule_.isEmpty() && reviveRule_.isEmpty();
            inner = co_await createBundledEngineFor(sandbox.site, timings_);
            if (clean)
                clean_ = inner;
            made_.push_back(inner);
        }
        last_ = inner;
        co_return std::make_shared<LentEngine>(inner, &keepOnStop_);
    }

    // The controller is about to go: its stop leaves the engine running.
    void closing() { keepOnStop_ = true; }

    // After a sequence: keeps its last engine for the next one when the sequence held and
    // that engine is clean and ready; true when every other engine has ended.
    bool close(bool passed)
    {
        keepOnStop_ = false;
        std::shared_ptr<GoEngine> last = std::exchange(last_, nullptr);
        if (passed && last && last == clean_.lock() && last->status() == EngineStatus::ready)
            kept_ = last;
        else if (last)
            stopNow(last);
        last.reset();
        const bool gone = waitUntil([this] { return othersGone(); }, 60000);
        std::erase_if(made_, [](const auto& e) { return e.expired(); });
        return gone;
    }

private:
    bool othersGone() const
    {
        return std::all_of(made_.begin(), made_.end(), [this](const auto& e) {
            return e.expired() || (kept_ && e.lock() == kept_);
        });
    }

    static void stopNow(const std::shared_ptr<GoEngine>& engine)
    {
        try {
            runTask(engine->stop(), 20000);
        } catch (...) {
        }
    }

    void discard()
    {
        if (std::shared_ptr<GoEngine> engine = std::exchange(kept_, nullptr))
            stopNow(engine);
        waitUntil([this] { return othersGone(); }, 60000);
    }

    EngineTimings timings_ = EngineSandbox::fastTimings();
    QString exitRule_;
    QString reviveRule_;
    bool reviving_ = false;
    bool keepOnStop_ = false;
    std::shared_ptr<GoEngine> kept_;
    std::shared_ptr<GoEngine> last_;  // the engine lent last, held until its sequence is over
    std::weak_ptr<GoEngine> clean_;
    std::vector<std::weak_ptr<GoEngine>> made_;
};

class RandomSequence {
public:
    RandomSequence(unsigned seed, EngineShelf& shelf) : rng_(seed), shelf_(shelf), sandbox(shelf.sandbox)
    {
        AuthService::resetForTesting();
    }
    ~RandomSequence() { AuthService::resetForTesting(); }

    // Ends the controller; false when an engine it left did not end.
    bool finish(bool passed)
    {
        shelf_.closing();
        controller.reset();
        drainEvents();
        const bool ended = shelf_.close(passed);
        drainEvents();
        return ended;
    }

    // The sequence's operations up to the first failed check; empty when all held.
    QStringList run()
    {
        QString exitRule;
        QString reviveRule;
        if (pick(5) == 0) {
            // One process or both (at a command both hear), at once or a little later (a
            // search or a replay under way), and in some sequences the processes started
            // again die too: at their start, in their replay, or come back slowly.
            static const char* const commands[] = {"genmove", "play", "kata-analyze", "kata-raw-nn", "undo"};
            static const char* const roles[] = {"play: ", "analysis: ", ""};
            const auto death = [this] {
                return pick(2) ? QStringLiteral("exit 1") : QStringLiteral("crash-after %1 9").arg(pick(300));
            };
            exitRule = QStringLiteral("%1%2 %3\n").arg(QString::fromLatin1(roles[pick(3)]), death(),
                                                      QString::fromLatin1(commands[pick(5)]));
            log_ << QStringLiteral("(the first processes run: %1)").arg(exitRule.trimmed());
            if (pick(3) == 0) {
                static const char* const revived[] = {"exit 1 name", "DEATH play", "DEATH boardsize", "delay 300 name",
                                                      "DEATH kata-analyze", "DEATH genmove"};
                reviveRule = QString::fromLatin1(roles[pick(3)]) +
                             QString::fromLatin1(revived[pick(6)]).replace(QStringLiteral("DEATH"), death()) + u'\n';
                log_ << QStringLiteral("(the processes started again run: %1)").arg(reviveRule.trimmed());
            }
        }
        shelf_.prepare(exitRule, reviveRule);
        const int startsBefore = shelf_.starts;
        controller = std::make_unique<GameController>([this] { return shelf_.lend(); }, ControllerTimings{});
        GameController& c = *controller;
        // Only the first processes misbehave (they read the script as they start): the
        // restarts run clean.
        QObject::connect(&c, &GameController::changed, &c, [this, &c] {
            shelf_.follow(c);
            followSlot(c);
        });
        ownSlot_ = GameResumeStore::instance().load(std::nullopt);
        step("newGame(9)", [&c] { return c.newGame(9); }, true);
        if (!problems_.isEmpty())
            return log_ << problems_;
        const int steps = kStepsMin + pick(kStepsMax - kStepsMin + 1);
        for (int i = 0; i < steps && problems_.isEmpty(); ++i)
            randomStep();
        settle();
        if (problems_.isEmpty())
            check();
        stats.steps += log_.size();
        stats.starts += shelf_.starts - startsBefore;
        stats.moves += int(c.game().moves().size());
        stats.reviewed += c.reviewing() ? 1 : 0;
        if (problems_.isEmpty())
            return {};
        return log_ << problems_;
    }


private:
    int pick(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }

    Point randomPoint(int size)
    {
        return Point{pick(size), pick(size)};
    }

    QString name(Point p, int size) const { return toVertex(p, size); }

    // Starts one operation; awaited now (then a quiet point is checked) or left running
    // until the next quiet point.
    void step(const QString& what, const std::function<QCoro::Task<void>()>& start, bool wait)
    {
        log_ << what + (wait ? QString() : QStringLiteral("  …"));
        pending_.push_back(quietly(start()));
        if (!wait)
            return;
        settle();
        if (problems_.isEmpty())
            check();
    }

    void settle()
    {
        while (!pending_.empty()) {
            QCoro::Task<void> task = std::move(pending_.front());
            pending_.erase(pending_.begin());
            // On the heap: an operation that outlives its wait still ends some time later.
            const auto finished = std::make_shared<bool>(false);
            QCoro::Task<void> watched = [](QCoro::Task<void> t, std::shared_ptr<bool> done) -> QCoro::Task<void> {
                co_await std::move(t);
                *done = true;
            }(std::move(task), finished);
            if (!waitUntil([finished] { return *finished; }, 40000)) {
                problems_ << "an operation did not end within 40 s";
                abandoned_.push_back(std::move(watched));  // dropped with the sequence
                return;
            }
        }
        // Background steps, queued notifications and timers of zero delay.
        if (!waitUntil([this] { return Access::quiet(*controller); }, 40000))
            problems_ << "the busy flags did not fall within 40 s";
    }

    void randomStep()
    {
        GameController& c = *controller;
        const int size = c.game().size();
        const bool wait = !chance(25);
        const bool ops = !c.reviewing() && !c.analysingGame() && !c.setupActive();
        std::vector<std::function<void()>> choices;
        const auto add = [&choices](int weight, std::function<void()> f) {
            for (int i = 0; i < weight; ++i)
                choices.push_back(f);
        };

        if (!c.reviewing() && !c.setupActive()) {
            add(12, [&, size] {
                const Point p = randomPoint(size);
                step("tap " + name(p, size), [&c, p] { return c.tapPoint(p); }, wait);
            });
        }
        if (ops && !c.isOver())
            add(2, [&] { step("pass", [&c] { return c.pass(); }, wait); });
        if (ops && c.canUndo())
            add(3, [&] { step("undo", [&c] { return c.undo(); }, wait); });
        if (!c.reviewing()) {
            add(1, [&] {
                const int sizes[] = {9, 9, 13};
                const int s = sizes[pick(3)];
                step(QStringLiteral("newGame(%1)").arg(s), [&c, s] { return c.newGame(s); }, wait);
            });
            add(2, [&] {
                const GameMode m = c.mode() == GameMode::vsAI ? GameMode::freePlay : GameMode::vsAI;
                step("setMode(" + toString(m) + ")", [&c, m] { return c.setMode(m); }, wait);
            });
        }
        if (ops && !c.trialActive() && !c.aiThinking())
            add(1, [&] { step("enterSetup", [&c] { c.enterSetup(); return noop(); }, true); });
        if (c.setupActive()) {
            add(6, [&, size] {
                const Point p = randomPoint(size);
                const Stone brush = pick(3) == 0 ? Stone::white : Stone::black;
                step(QStringLiteral("setup %1 %2").arg(name(p, size), brush == Stone::white ? "white" : "black"),
                     [&c, p, brush] {
                         c.setSetupBrush(brush);
                         c.setupStoneAt(p.x, p.y);
                         return noop();
                     },
                     true);
            });
            add(2, [&] {
                const Stone toPlay = pick(2) ? Stone::white : Stone::black;
                step(QStringLiteral("commitSetup(%1)").arg(toPlay == Stone::white ? "white" : "black"),
                     [&c, toPlay] { return quietly(c.commitSetup(toPlay)); }, wait);
            });
            add(1, [&] { step("cancelSetup", [&c] { c.cancelSetup(); return noop(); }, true); });
        }
        if (ops)
            add(1, [&] { step("enterStudy", [&c] { return c.enterStudy(); }, wait); });
        if (c.studyMode() && !c.setupActive()) {
            add(1, [&] { step("restartProblem", [&c] { c.restartProblem(); return noop(); }, true); });
            add(1, [&] { step("studyNextProblem", [&c] { c.studyNextProblem(); return noop(); }, true); });
        }
        if (ops && !c.trialActive() && !c.aiThinking()) {
            add(2, [&, size] {
                const Point p = randomPoint(size);
                step("startTrial " + name(p, size), [&c, p] { return c.startTrial(p); }, wait);
            });
        }
        if (c.trialActive()) {
            if (c.canTrialUndo())
                add(2, [&] { step("trialUndo", [&c] { return c.trialUndo(); }, wait); });
            add(2, [&] { step("exitTrial", [&c] { return c.exitTrial(); }, wait); });
        }
        add(1, [&, size] {
            std::vector<Point> points;
            for (int i = 0, n = 1 + pick(5); i < n; ++i)
                points.push_back(randomPoint(size));
            step("startVariation", [&c, points] {
                c.startVariation(points, Stone::black, QStringLiteral("一条变化"));
                return noop();
            },
                 true);
        });
        if (c.showingVariation())
            add(1, [&] { step("stopVariation", [&c] { c.stopVariation(); return noop(); }, true); });

        if (ops && !c.game().moves().empty())
            add(3, [&] { step("enterReview", [&c] { return c.enterReview(); }, wait); });
        if (c.reviewing()) {
            add(2, [&] { step("exitReview", [&c] { return c.exitReview(); }, wait); });
            if (!c.reviewTrial()) {
                add(3, [&] {
                    const int d = pick(2) ? 1 : -1;
                    step(QStringLiteral("reviewStep(%1)").arg(d), [&c, d] { c.reviewStep(d); return noop(); }, true);
                });
                add(2, [&] {
                    const int n = pick(c.reviewTotal() + 2);
                    step(QStringLiteral("reviewSeek(%1)").arg(n), [&c, n] { c.reviewSeek(n); return noop(); }, true);
                });
                if (!c.reviewBusy()) {
                    add(2, [&] { step("reviewShowVariation", [&c] { return c.reviewShowVariation(); }, wait); });
                    add(1, [&] {
                        const int n = 1 + pick(std::max(c.reviewTotal(), 1));
                        step(QStringLiteral("reviewMoveFacts(%1)").arg(n), [&c, n] { return quietly(c.reviewMoveFacts(n)); },
                             wait);
                    });
                    add(2, [&] { step("reviewStartTrial", [&c] { return c.reviewStartTrial(); }, wait); });
                }
            } else {
                if (!c.reviewBusy()) {
                    add(4, [&, size] {
                        const Point p = randomPoint(size);
                        step("reviewTrialPlay " + name(p, size), [&c, p] { return c.reviewTrialPlay(p); }, wait);
                    });
                }
                if (c.canReviewTrialUndo())
                    add(1, [&] { step("reviewTrialUndo", [&c] { return c.reviewTrialUndo(); }, wait); });
                add(2, [&] { step("reviewExitTrial", [&c] { return c.reviewExitTrial(); }, wait); });
            }
        }
        if (ops && !c.isOver()) {
            add(1, [&] { step("requestJudge", [&c] { return c.requestJudge(); }, wait); });
            add(1, [&] { step("requestSuggestions", [&c] { return withoutResult(c.requestSuggestions()); }, wait); });
            add(1, [&] { step("resign", [&c] { c.resign(); return noop(); }, true); });
        }
        if (c.judgeEval() && !c.judgeAccepted()) {
            add(1, [&] { step("acceptJudge", [&c] { c.acceptJudge(); return noop(); }, true); });
            add(1, [&] { step("dismissJudge", [&c] { c.dismissJudge(); return noop(); }, true); });
        }
        if (!c.reviewing()) {
            add(1, [&] {
                const QString sgf = randomRecord();
                const bool reviewOnly = chance(30);
                step("importSgf " + sgf + (reviewOnly ? " (review only, then enterReview)" : ""),
                     [&c, sgf, reviewOnly] { return importRecord(c, sgf, reviewOnly); }, wait);
            });
            add(1, [&] {
                step("account switch", [&c] { return switchAccount(c); }, wait);
            });
        }
        if (!c.aiThinking() && !c.reviewing()) {
            add(1, [&] {
                const Stone s = c.humanColor() == Stone::black ? Stone::white : Stone::black;
                step(QStringLiteral("setHumanColor(%1)").arg(s == Stone::white ? "white" : "black"),
                     [&c, s] { return c.setHumanColor(s); }, wait);
            });
        }
        choices[size_t(pick(int(choices.size())))]();
    }

    static QCoro::Task<void> noop() { co_return; }
    template <typename T>
    static QCoro::Task<void> withoutResult(QCoro::Task<T> task)
    {
        co_await std::move(task);
    }

    // A record opened for review only goes straight into review, as the records screen does.
    static QCoro::Task<void> importRecord(GameController& c, QString sgf, bool reviewOnly)
    {
        co_await c.importSgf(sgf, std::nullopt, reviewOnly);
        if (reviewOnly)
            co_await c.enterReview();
    }

    // As the screen does when another user signs in (here the same one, signed out).
    static QCoro::Task<void> switchAccount(GameController& c)
    {
        co_await c.discardForUserSwitch();
        co_await c.restoreUnfinished();
    }

    // A short legal record on 9 x 9, now and then with set-up stones or a result.
    QString randomRecord()
    {
        GoGame game(9, 7.5);
        QString sgf = QStringLiteral("(;GM[1]FF[4]SZ[9]KM[7.5]");
        if (chance(20)) {
            sgf += QStringLiteral("AB[cc][gg]AW[cg]PL[%1]").arg(pick(2) ? "W" : "B");
            game.setupStone(2, 2, Stone::black);
            game.setupStone(6, 6, Stone::black);
            game.setupStone(2, 6, Stone::white);
            game.commitSetup(sgf.contains("PL[W]") ? Stone::white : Stone::black);
        }
        if (chance(15))
            sgf += QStringLiteral("RE[B+R]");
        for (int i = 0, n = pick(8); i < n; ++i) {
            const Point p = randomPoint(9);
            const Stone mover = game.toPlay();
            if (!game.playMove(p.x, p.y).ok)
                continue;
            sgf += QStringLiteral(";%1[%2%3]").arg(mover == Stone::black ? "B" : "W").arg(QChar('a' + p.x)).arg(QChar('a' + p.y));
        }
        return sgf + u')';
    }

    void problem(const QString& text)
    {
        problems_ << "  ✗ " + text;
        if (controller->errorText())
            problems_ << "    (the error line says: " + *controller->errorText() + ")";
    }

    void check()
    {
        const GameController& c = *controller;
        if (!Access::quiet(c))
            problem("a busy flag is still up");
        checkEngine(c);
        checkResumeSlot(c);

        int black = 0;
        int white = 0;
        for (const Move& m : c.game().moves())
            (m.stone == Stone::black ? black : white) += int(m.captured.size());
        if (black != c.blackCaptures() || white != c.whiteCaptures())
            problem(QStringLiteral("captures %1/%2, the moves say %3/%4").arg(c.blackCaptures()).arg(c.whiteCaptures()).arg(black).arg(white));

        if (c.reviewing()) {
            if (!c.reviewGame()) {
                problem("review without a board");
            } else {
                const std::vector<Move>& shown = c.reviewGame()->moves();
                const size_t fixed = size_t(c.reviewTrial() ? c.reviewTrialStart() : c.reviewCursor());
                if (!c.reviewTrial() && shown.size() != fixed)
                    problem(QStringLiteral("the review board has %1 moves at cursor %2").arg(shown.size()).arg(fixed));
                if (shown.size() < fixed || !std::equal(shown.begin(), shown.begin() + long(fixed), c.reviewMoves().begin(),
                                                        [](const Move& a, const Move& b) { return a.stone == b.stone && a.point == b.point; }))
                    problem("the review board is not the game up to the cursor");
                else if (!c.reviewTrial() && c.reviewGame()->board() != boardOf(c.game(), c.reviewMoves(), fixed))
                    problem("the review board's stones are not those of the cursor's position");
                if (!analysisCovers(*c.gameAnalysis(), c.reviewMoves()))
                    problem("review shows an analysis of other moves");
            }
        }

        // A record opened for review only is not played on (leaving review starts a new game),
        // and a review of the game asks the AI for its move when it ends.
        if (c.mode() == GameMode::vsAI && !c.isOver() && !c.isHumanTurn() && !c.aiThinking() && !c.setupActive() &&
            !c.errorText() && !Access::reviewOnly(c) && !c.reviewing())
            problem("the AI is to move and nothing asks it (and no error says why)");
    }

    void checkEngine(const GameController& c)
    {
        if (!c.engineReady())
            return;
        const Access::EngineRecord record = Access::engineRecord(c);
        std::optional<GoBoard> expected;
        Stone side = Stone::black;
        size_t history = 0;
        QString what;
        // A record of an earlier position of the same game object (a set-up committed on it
        // since) is one the controller no longer trusts either.
        if (record.known && record.game.get() == &c.game() && record.epoch == c.game().positionEpoch()) {
            const GoGame held = gameOf(c.game(), record.moves, record.moves.size());
            expected = held.board();
            side = held.toPlay();
            history = record.moves.size();
            what = QStringLiteral("the game's first %1 moves").arg(history);
        }
        std::optional<GoBoard> review;
        Stone reviewSide = Stone::black;
        size_t reviewHistory = 0;
        if (c.reviewing() && c.reviewGame() && record.reviewPos >= 0) {
            const std::vector<Move>& line = c.reviewTrial() ? c.reviewGame()->moves() : c.reviewMoves();
            if (size_t(record.reviewPos) > line.size()) {
                problem(QStringLiteral("the review position %1 lies beyond the line's %2 moves").arg(record.reviewPos).arg(line.size()));
                return;
            }
            const GoGame held = gameOf(c.game(), line, size_t(record.reviewPos));
            review = held.board();
            reviewSide = held.toPlay();
            reviewHistory = size_t(record.reviewPos);
        }
        for (const QString log : {"gtp_play.log", "gtp_analysis.log"}) {
            const EnginePosition pos = replayChannelLog(sandbox.support(log));
            if (!pos.problems.isEmpty())
                problem(log + ": the engine refused " + pos.problems.join(' '));
            // A side handed over by a move must be the position's; at a start KataGo has black
            // to move, and the engine names the side wherever that matters.
            if (expected && (pos.board != *expected || pos.history.size() != history || (pos.sideByMove && pos.toPlay != side)))
                problem(log + QStringLiteral(": the engine (%1 moves) does not hold %2").arg(pos.history.size()).arg(what));
            if (review && (pos.board != *review || pos.history.size() != reviewHistory ||
                           (pos.sideByMove && pos.toPlay != reviewSide)))
                problem(log + QStringLiteral(": the engine (%1 moves) is not at review position %2").arg(pos.history.size()).arg(reviewHistory));
        }
    }

    static bool worthSaving(const GameController& c)
    {
        const std::vector<Move> moves = Access::movesWithoutTrial(c);
        const bool over = c.resignedSide() || c.judgeAccepted() ||
                          (moves.size() >= 2 && moves.back().isPass() && moves[moves.size() - 2].isPass());
        // An opened record played on beyond its own moves is kept like the user's own game.
        return (!c.importedRecord() || c.recordPlayedOn()) && !moves.empty() && !over;
    }

    // The slot's game of a mode (the game shown, or the other mode's put away beside it):
    // its SGF text, none when the slot holds no game of that mode.
    static std::optional<QString> entryOf(const std::optional<ResumableGame>& saved, GameMode mode)
    {
        if (saved && saved->mode == toString(mode))
            return saved->sgf;
        if (saved && saved->otherMode && saved->otherMode->mode == toString(mode))
            return saved->otherMode->sgf;
        return std::nullopt;
    }

    // An opened record leaves the unfinished game of its mode in the slot alone, and so do
    // the empty (or finished) games after it until a game of the user's own is saved: that
    // mode's game as the user's own games last left it is the slot's game of the mode then.
    // A mode with no game put away (a study session left) has nothing in the slot.
    void followSlot(const GameController& c)
    {
        const GameMode mode = c.mode();
        const GameMode other = mode == GameMode::vsAI ? GameMode::freePlay : GameMode::vsAI;
        if (!Access::putAway(c, other))
            keeping_[other] = false;
        if (c.importedRecord() && !c.recordPlayedOn()) {
            if (!keeping_[mode])
                keptEntry_[mode] = entryOf(ownSlot_, mode);
            keeping_[mode] = true;
            return;
        }
        if (worthSaving(c))
            keeping_[mode] = false;
        ownSlot_ = GameResumeStore::instance().load(std::nullopt);
    }

    // Whether a slot entry holds exactly these moves.
    static bool holds(const std::optional<QString>& entry, const std::vector<Move>& moves)
    {
        if (!entry)
            return false;
        const SgfGame record = parseSgf(*entry);
        bool same = record.moves.size() == moves.size();
        for (size_t i = 0; same && i < moves.size(); ++i)
            same = record.moves[i].stone == moves[i].stone && record.moves[i].point == moves[i].point;
        return same;
    }

    void checkResumeSlot(const GameController& c)
    {
        const std::optional<ResumableGame> saved = GameResumeStore::instance().load(std::nullopt);
        const std::vector<Move> moves = Access::movesWithoutTrial(c);
        if (c.setupActive())
            return;  // the board is not the game's
        const GameMode mode = c.mode();
        if (worthSaving(c)) {
            if (!saved) {
                problem("the game is not saved for resume");
            } else if (saved->mode != toString(mode) || !holds(saved->sgf, moves)) {
                problem(QStringLiteral("the slot holds %1 moves (%2), the game without its trial %3 (%4)")
                            .arg(parseSgf(saved->sgf).moves.size())
                            .arg(saved->mode)
                            .arg(moves.size())
                            .arg(toString(mode)));
            }
        } else if (keeping_[mode]) {
            if (entryOf(saved, mode) != keptEntry_[mode])
                problem(c.importedRecord() ? QStringLiteral("an opened record changed the unfinished game in the slot")
                                           : QStringLiteral("the game after an opened record changed the slot, with "
                                                            "no move of its own"));
        } else if (entryOf(saved, mode)) {
            problem("the slot still holds a game of this mode that is gone");
        }

        // The other mode's game, as the last switch put it away.
        const GameMode other = mode == GameMode::vsAI ? GameMode::freePlay : GameMode::vsAI;
        const std::optional<Access::PutAway> putAway = Access::putAway(c, other);
        if (putAway && !putAway->record && !putAway->ended && !putAway->game->moves().empty()) {
            if (!holds(entryOf(saved, other), putAway->game->moves()))
                problem("the slot does not hold the other mode's game put away");
        } else if (putAway && keeping_[other]) {
            if (entryOf(saved, other) != keptEntry_[other])
                problem("the other mode's game from before an opened record left the slot");
        } else if (entryOf(saved, other)) {
            problem("the slot holds a game of the other mode that is gone");
        }
    }

    std::mt19937 rng_;
    EngineShelf& shelf_;
    TempProfile profile;
    const EngineSandbox& sandbox;
    std::unique_ptr<GameController> controller;
    QStringList log_;
    QStringList problems_;
    std::vector<QCoro::Task<void>> pending_;
    std::vector<QCoro::Task<void>> abandoned_;
    std::optional<ResumableGame> ownSlot_;
    std::map<GameMode, std::optional<QString>> keptEntry_;
    std::map<GameMode, bool> keeping_;
};

}  // namespace

// The sequences are dealt to shards small enough that each test stays well inside its time
// limit on two busy cores (ten sequences of the default run each), and ctest runs the
// shards side by side.
constexpr int kShards = 16;

// A fresh engine started for a judgement after the AI's turn had failed on a process that
// died twice: the AI was left to move with nothing asking it.
constexpr unsigned kKeptSeeds[] = {13072};

class RandomSequences : public ::testing::TestWithParam<int> {};

TEST_P(RandomSequences, ControllerAgreesWithItselfAndTheEngine)
{
    const int shard = GetParam();
    const int count = envInt("KAVARIN_RANDOM_SEQUENCES", kDefaultSequences);
    const unsigned first = unsigned(envInt("KAVARIN_RANDOM_SEED", 1));
    QElapsedTimer watch;
    watch.start();
    EngineShelf shelf;
    int failed = 0;
    std::vector<unsigned> seeds;
    // Seeds that once failed run first in every default run.
    if (shard == 0 && !qEnvironmentVariableIsSet("KAVARIN_RANDOM_SEED"))
        seeds.assign(std::begin(kKeptSeeds), std::end(kKeptSeeds));
    for (int i = shard; i < count; i += kShards)
        seeds.push_back(first + unsigned(i));
    for (const unsigned seed : seeds) {
        if (failed >= 25)
            break;
        QStringList failure;
        {
            RandomSequence sequence(seed, shelf);
            failure = sequence.run();
            EXPECT_TRUE(sequence.finish(failure.isEmpty())) << "seed " << seed << ": every engine process ends";
        }
        if (!failure.isEmpty()) {
            ++failed;
            ADD_FAILURE() << "seed " << seed << " (KAVARIN_RANDOM_SEED=" << seed
                          << " KAVARIN_RANDOM_SEQUENCES=1), the shortest failing prefix:\n  "
                          << failure.join("\n  ").toStdString();
        }
    }
    std::printf("shard %d of %d random sequences from seed %u in %.1f s: %d steps, %d engine starts, %d moves on the "
                "final boards, %d ended in review\n",
                shard, count, first, double(watch.elapsed()) / 1000, stats.steps, stats.starts, stats.moves, stats.reviewed);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomSequences, ::testing::Range(0, kShards));
