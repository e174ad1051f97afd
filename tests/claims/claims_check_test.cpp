// A check of what the coach is told against a deeper search of the same real KataGo,
// opt-in: besides the real KataGo of real_katago.h it runs only when KAVARIN_CLAIMS_CHECK
// is set (a few minutes on a CPU). A short 9 x 9 game is played in free play with
// background analysis on; every move's facts (the loss it states, the status changes of
// the move and of the engine's first choice) and every graded move of the game summary are
// claims. Each position is then searched twice more, afresh, at the thorough visit limit;
// a claim is right within 2 points (or its status band), within noise where the two deep
// searches disagree by as much, and wrong otherwise. The figures go to standard output.
#include "engine/engine_sandbox.h"
#include "engine/local_katago_engine.h"
#include "engine/real_katago.h"

#include "coach/move_facts.h"
#include "controller/analysis_rules.h"
#include "controller/controller_test_access.h"
#include "controller/game_controller.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

constexpr int kLimitMs = 600000;
// The facts state whole points ("约 3 目"), and the small network's own deep searches of one
// position differ by a point or two.
constexpr double kPointsRight = 2.0;

// A quiet 9 x 9 opening with some contact, black first.
const char* const kMoves[] = {"E5", "C5", "G4", "D3", "F6", "C7", "G7", "E3", "F3", "D6"};

struct Tally {
    int checked = 0;
    int wrong = 0;
    int noise = 0;
    void add(bool right, bool withinNoise)
    {
        ++checked;
        if (!right && withinNoise)
            ++noise;
        else if (!right)
            ++wrong;
    }
};

struct Deep {
    PositionAnalysis first;
    PositionAnalysis second;
};

std::optional<PositionAnalysis> searchAfresh(GoEngine& engine, const std::vector<Move>& moves, int k)
{
    await(engine.newGame(9, 7), kLimitMs);
    for (int i = 0; i < k; ++i)
        await(engine.playMove(moves[size_t(i)].stone, moves[size_t(i)].point), kLimitMs);
    const Stone toPlay = k % 2 == 0 ? Stone::black : Stone::white;
    return await(engine.analyzeDeep(3, toPlay, {.thorough = true, .everyListed = true}), kLimitMs);
}

GoBoard boardAt(const std::vector<Move>& moves, int k)
{
    GoBoard board(9);
    for (int i = 0; i < k; ++i)
        board.play(moves[size_t(i)].point->x, moves[size_t(i)].point->y, moves[size_t(i)].stone);
    return board;
}

// The status claims of one move from two maps, checked against the two deep maps of the
// same position (the band of each group the claim names).
void checkStatus(Tally& tally, const GoBoard& board, const OwnershipMap& before, const OwnershipMap& after,
                 const OwnershipMap& deepFirst, const OwnershipMap& deepSecond)
{
    const std::vector<GroupChange> changes = MoveFacts::groupChanges(board, 9, before, after);
    for (size_t i = 0; i < changes.size() && i < 3; ++i) {
        const GroupChange& c = changes[i];
        const int claimed = GroupInfo::rankOf(c.group.meanMine(after, 9));
        const int a = GroupInfo::rankOf(c.group.meanMine(deepFirst, 9));
        const int b = GroupInfo::rankOf(c.group.meanMine(deepSecond, 9));
        tally.add(claimed == a || claimed == b, a != b && (std::abs(claimed - a) <= 1 || std::abs(claimed - b) <= 1));
    }
}

int gradeOf(double winrateLoss, double scoreLoss)
{
    const MoveAnalysis e{.winrateLoss = winrateLoss, .scoreLoss = scoreLoss};
    return isBlunder(e) ? 2 : isMistake(e) ? 1 : 0;
}

}  // namespace

TEST(ClaimsCheck, TheCoachsLossAndStatusClaimsHoldInADeeperSearch)
{
    using Access = GameControllerTestAccess;
    const RealKataGo real;
    if (!real.present() || qEnvironmentVariableIsEmpty("KAVARIN_CLAIMS_CHECK"))
        GTEST_SKIP() << kHowToRun << ", and KAVARIN_CLAIMS_CHECK=1 to check the coach's claims";
    EngineSandbox sandbox(false);
    ASSERT_NO_FATAL_FAILURE(real.install(sandbox));

    // The game, on the program's own clocks and floors.
    std::vector<Move> moves;
    std::vector<MoveFactsResult> told;  // the facts of move k at k - 1
    std::vector<MoveAnalysis> review;
    QString summary;
    std::weak_ptr<GoEngine> gameEngine;
    QElapsedTimer watch;
    watch.start();
    {
        GameController c([site = sandbox.site] { return createBundledEngineFor(site, EngineTimings{}); });
        Access::setMode(c, GameMode::freePlay);
        Access::setGame(c, std::make_shared<GoGame>(9, 7));
        c.setBackgroundEnabled(true);
        ASSERT_TRUE(await(Access::sync(c), kLimitMs));
        for (size_t i = 0; i < std::size(kMoves); ++i) {
            await(c.tapPoint(parseVertex(QString::fromLatin1(kMoves[i]), 9)), kLimitMs);
            ASSERT_EQ(c.game().moves().size(), i + 1) << kMoves[i];
        }
        const int played = int(c.game().moves().size());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int k = 1; k <= played; ++k) {
                    if (!c.liveFactsAt(k))
                        return false;
                }
                return true;
            },
            kLimitMs));
        const std::optional<std::vector<MoveAnalysis>> live =
            await(c.ensureLiveReview(std::chrono::seconds(30)), kLimitMs);
        ASSERT_TRUE(live && int(live->size()) == played + 1);
        review = *live;
        summary = c.liveReviewFacts(review);
        moves = c.game().moves();
        for (int k = 1; k <= played; ++k)
            told.push_back(*c.liveFactsAt(k));
        c.setBackgroundEnabled(false);
        await(c.withEngine([](const GameController::EngineGuard&) -> QCoro::Task<void> { co_return; }), kLimitMs);
        gameEngine = c.engine();
    }
    EXPECT_TRUE(QTest::qWaitFor([&gameEngine] { return gameEngine.expired(); }, kLimitMs)) << "the engine ends";
    const int n = int(moves.size());
    const qint64 gameMs = watch.elapsed();

    // Every position searched twice afresh, deeper.
    watch.restart();
    std::shared_ptr<LocalKataGoEngine> deep = sandbox.create(EngineTimings{.thoroughBudgetMs = 6000});
    await(deep->start(), kLimitMs);
    std::vector<Deep> positions;
    for (int k = 0; k <= n; ++k) {
        std::optional<PositionAnalysis> first = searchAfresh(*deep, moves, k);
        std::optional<PositionAnalysis> second = searchAfresh(*deep, moves, k);
        ASSERT_TRUE(first && second && first->eval.ownership && second->eval.ownership) << "position " << k;
        positions.push_back({std::move(*first), std::move(*second)});
    }
    const qint64 deepMs = watch.elapsed();

    Tally losses;
    Tally statuses;
    Tally grades;
    int estimates = 0;
    for (int k = 1; k <= n; ++k) {
        const MoveFactsResult& facts = told[size_t(k) - 1];
        const Move& move = moves[size_t(k) - 1];
        const double sign = move.stone == Stone::black ? 1 : -1;
        const Deep& before = positions[size_t(k) - 1];
        const Deep& after = positions[size_t(k)];
        const double deltaFirst = sign * (after.first.eval.scoreLead - before.first.eval.scoreLead);
        const double deltaSecond = sign * (after.second.eval.scoreLead - before.second.eval.scoreLead);
        if (facts.searchedBefore && facts.searchedAfter) {
            const double claimed = sign * (facts.searchedAfter->scoreLead - facts.searchedBefore->scoreLead);
            const double off = std::abs(claimed - (deltaFirst + deltaSecond) / 2);
            losses.add(off <= kPointsRight, off <= kPointsRight + std::abs(deltaFirst - deltaSecond));
            std::printf("move %2d %s %-3s claimed %+5.1f, deep %+5.1f / %+5.1f, visits before %d\n", k,
                        move.stone == Stone::black ? "B" : "W",
                        qPrintable(toVertex(*move.point, 9)), claimed, deltaFirst, deltaSecond, facts.visitsBefore);
        }
        const GoBoard board = boardAt(moves, k - 1);
        if (facts.ownershipBefore && facts.ownershipAfter)
            checkStatus(statuses, board, *facts.ownershipBefore, *facts.ownershipAfter, *after.first.eval.ownership,
                        *after.second.eval.ownership);
        // The first choice's changes, as the facts state them (only from enough visits).
        if (facts.best && facts.best->point != move.point && facts.best->movesOwnership &&
            facts.best->visits >= ControllerTimings{}.candidateVisitFloor && facts.ownershipBefore) {
            const auto same = [&facts](const PositionAnalysis& a) -> const OwnershipMap* {
                for (const MoveSuggestion& s : a.suggestions) {
                    if (s.point == facts.best->point && s.movesOwnership)
                        return &*s.movesOwnership;
                }
                return nullptr;
            };
            if (const OwnershipMap *a = same(before.first), *b = same(before.second); a && b)
                checkStatus(statuses, board, *facts.ownershipBefore, *facts.best->movesOwnership, *a, *b);
        }
        // The summary's grades: a searched move's, as the summary grades it.
        const MoveAnalysis& entry = review[size_t(k)];
        if (!isSearched(entry)) {
            estimates += isMistake(entry) ? 1 : 0;
            continue;
        }
        const int claimed = gradeOf(entry.winrateLoss, entry.scoreLoss);
        const double rateFirst = std::clamp(sign * (before.first.eval.winrate - after.first.eval.winrate), 0.0, 1.0);
        const double rateSecond = std::clamp(sign * (before.second.eval.winrate - after.second.eval.winrate), 0.0, 1.0);
        const int a = gradeOf(rateFirst, std::max(-deltaFirst, 0.0));
        const int b = gradeOf(rateSecond, std::max(-deltaSecond, 0.0));
        if (claimed > 0 || a > 0 || b > 0)
            grades.add(claimed == a || claimed == b, a != b);
    }
    const int checked = losses.checked + statuses.checked + grades.checked;
    const int wrong = losses.wrong + statuses.wrong + grades.wrong;
    const int noise = losses.noise + statuses.noise + grades.noise;
    std::printf("%s\n", qPrintable(summary));
    std::printf("game %lld s, deep searches %lld s\n", gameMs / 1000, deepMs / 1000);
    std::printf("losses: %d checked, %d wrong, %d within noise\n", losses.checked, losses.wrong, losses.noise);
    std::printf("statuses: %d checked, %d wrong, %d within noise\n", statuses.checked, statuses.wrong, statuses.noise);
    std::printf("grades: %d checked, %d wrong, %d within noise; %d estimates left ungraded\n", grades.checked,
                grades.wrong, grades.noise, estimates);
    std::printf("claims checked %d, wrong %d, within noise %d\n", checked, wrong, noise);
    RecordProperty("claimsChecked", checked);
    RecordProperty("claimsWrong", wrong);
    RecordProperty("claimsWithinNoise", noise);
    EXPECT_GT(checked, n);
    EXPECT_LE(wrong * 4, checked) << "more than one claim in four is wrong";
    await(deep->stop(), kLimitMs);
    drainEvents();
}
