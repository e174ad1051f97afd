// Random sequences of every operation the screens can call, gated as the screens gate them,
// against the fake KataGo: some operations are left running while the next one starts, and
// in some sequences the fake's first processes exit at a chosen command. After every quiet
// point the controller must agree with itself and with the engine: each process holds what
// the controller records it to hold, every busy flag has fallen, the resume slot holds the
// game without its trial, the captures and the review board add up, and the AI is never
// left to move with nothing asking it.
//
// A failure prints the sequence's seed and its operations up to the first check that
// failed. KAVARIN_RANDOM_SEQUENCES sets how many sequences run (12 by default, a couple of
// minutes), KAVARIN_RANDOM_SEED the first seed (the others follow it).
#include "controller_fixture.h"

#include "core/sgf.h"
#include "records/game_resume_store.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

constexpr int kDefaultSequences = 12;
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

class RandomSequence : public ControllerTest {
public:
    explicit RandomSequence(unsigned seed) : rng_(seed) {}
    void TestBody() override {}
    void finish() { TearDown(); }

    // The sequence's operations up to the first failed check; empty when all held.
    QStringList run()
    {
        if (pick(5) == 0) {
            static const char* const commands[] = {"genmove", "play", "kata-analyze", "kata-raw-nn", "undo"};
            const QString role = pick(2) ? QStringLiteral("play") : QStringLiteral("analysis");
            crashScript_ = QStringLiteral("%1: exit 1 %2\n").arg(role, QString::fromLatin1(commands[pick(5)]));
            log_ << QStringLiteral("(the first processes run: %1)").arg(crashScript_.trimmed());
        }
        sandbox.fake.setScript(crashScript_);
        controller = std::make_unique<GameController>([this] { return engine(); }, ControllerTimings{});
        GameController& c = *controller;
        // Only the first processes misbehave (they read the script as they start): the
        // restarts run clean.
        QObject::connect(&c, &GameController::changed, &c, [this, &c] {
            if (c.engineReady() && !crashScript_.isEmpty()) {
                sandbox.fake.setScript({});
                crashScript_.clear();
            }
        });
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
        stats.starts += factoryCalls;
        stats.moves += int(c.game().moves().size());
        stats.reviewed += c.reviewing() ? 1 : 0;
        if (problems_.isEmpty())
            return {};
        return log_ << problems_;
    }


private:
    QCoro::Task<std::shared_ptr<GoEngine>> engine()
    {
        ++factoryCalls;
        std::shared_ptr<GoEngine> made = co_await createBundledEngineFor(sandbox.site, engineTimings);
        engines.push_back(made);
        co_return made;
    }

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
            bool finished = false;
            QCoro::Task<void> watched = [](QCoro::Task<void> t, bool* done) -> QCoro::Task<void> {
                co_await std::move(t);
                *done = true;
            }(std::move(task), &finished);
            if (!QTest::qWaitFor([&finished] { return finished; }, 40000)) {
                problems_ << "an operation did not end within 40 s";
                pending_.push_back(std::move(watched));  // dropped with the controller
                return;
            }
        }
        // Background steps, queued notifications and timers of zero delay.
        if (!QTest::qWaitFor([this] { return Access::quiet(*controller); }, 40000))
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

        // A record opened for review only is not played on (leaving review starts a new game).
        if (c.mode() == GameMode::vsAI && !c.isOver() && !c.isHumanTurn() && !c.aiThinking() && !c.setupActive() &&
            !c.errorText() && !Access::reviewOnly(c))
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
        if (record.known && record.game.get() == &c.game()) {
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

    void checkResumeSlot(const GameController& c)
    {
        const std::optional<ResumableGame> saved = GameResumeStore::instance().load(std::nullopt);
        const std::vector<Move> moves = Access::movesWithoutTrial(c);
        const bool over = c.resignedSide() || c.judgeAccepted() ||
                          (moves.size() >= 2 && moves.back().isPass() && moves[moves.size() - 2].isPass());
        if (c.setupActive())
            return;  // the board is not the game's
        const bool worth = !c.importedRecord() && !moves.empty() && !over;
        if (!worth) {
            if (saved && saved->mode == toString(c.mode()))
                problem("the slot still holds a game of this mode that is gone");
            return;
        }
        if (!saved) {
            problem("the game is not saved for resume");
            return;
        }
        const SgfGame record = parseSgf(saved->sgf);
        bool same = saved->mode == toString(c.mode()) && record.moves.size() == moves.size();
        for (size_t i = 0; same && i < moves.size(); ++i)
            same = record.moves[i].stone == moves[i].stone && record.moves[i].point == moves[i].point;
        if (!same)
            problem(QStringLiteral("the slot holds %1 moves (%2), the game without its trial %3 (%4)")
                        .arg(record.moves.size())
                        .arg(saved->mode)
                        .arg(moves.size())
                        .arg(toString(c.mode())));
    }

    std::mt19937 rng_;
    QString crashScript_;
    QStringList log_;
    QStringList problems_;
    std::vector<QCoro::Task<void>> pending_;
};

}  // namespace

// The sequences are dealt to a few shards, so that each test stays well inside its time
// limit and ctest runs the shards side by side.
constexpr int kShards = 4;

class RandomSequences : public ::testing::TestWithParam<int> {};

TEST_P(RandomSequences, ControllerAgreesWithItselfAndTheEngine)
{
    const int shard = GetParam();
    const int count = envInt("KAVARIN_RANDOM_SEQUENCES", kDefaultSequences);
    const unsigned first = unsigned(envInt("KAVARIN_RANDOM_SEED", 1));
    QElapsedTimer watch;
    watch.start();
    int failed = 0;
    for (int i = shard; i < count && failed < 3; i += kShards) {
        const unsigned seed = first + unsigned(i);
        QStringList failure;
        {
            RandomSequence sequence(seed);
            failure = sequence.run();
            sequence.finish();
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
