// The controller's review against the fake KataGo: the whole-game analysis to its end,
// stopped half-way, superseded and failed (the engine left at the game each time), the
// review board from a set-up start, the cursor, the engine brought to review positions by
// the difference only, the review variations and blunder chips, the facts of a review move,
// trials inside review, answers for a review or trial that has closed, leaving review, a
// game that changed since its analysis or while review was entered, and background work
// taken up again after an analysis.
#include "controller_fixture.h"

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

Point at(const char* vertex, int size = 9)
{
    return parseVertex(QString::fromLatin1(vertex), size);
}

// A game of these moves ("pass" passes), played in turn from black or from a set-up.
std::shared_ptr<GoGame> playedGame(const std::vector<const char*>& moves, int size = 9)
{
    auto game = std::make_shared<GoGame>(size, 7.5);
    for (const char* m : moves) {
        if (QString::fromLatin1(m) == "pass")
            game->pass();
        else
            EXPECT_TRUE(game->playMove(at(m, size).x, at(m, size).y).ok) << m;
    }
    return game;
}

const std::vector<const char*> kSixMoves = {"C3", "G7", "C7", "G3", "E5", "E3"};

class ReviewTest : public ControllerTest {
protected:
    // A free-play game (no AI turns) of these moves, in review at its end.
    GameController& reviewOf(const std::vector<const char*>& moves, const QString& script = {})
    {
        GameController& c = make(script);
        Access::setMode(c, GameMode::freePlay);
        Access::setGame(c, playedGame(moves));
        await(c.enterReview());
        EXPECT_TRUE(c.reviewing());
        return c;
    }

    // Both processes hold the review board's position, as their logs record it.
    void expectEngineAtReview()
    {
        for (const QString log : {"gtp_play.log", "gtp_analysis.log"}) {
            const EnginePosition pos = replayChannelLog(sandbox.support(log));
            EXPECT_TRUE(pos.problems.isEmpty()) << log.toStdString();
            EXPECT_EQ(pos.board.cells(), controller->reviewGame()->board().cells()) << log.toStdString();
            EXPECT_EQ(pos.history.size(), controller->reviewGame()->moves().size()) << log.toStdString();
        }
    }

    // The engine already holds the game: the closing check sends it nothing.
    void expectEngineLeftAtGame()
    {
        const qsizetype before = positionCommands(sandbox.fake.received("analysis")).size();
        expectEngineAtGame();
        EXPECT_EQ(positionCommands(sandbox.fake.received("analysis")).size(), before) << "nothing had to be resent";
    }

    qsizetype analysisLines(const QString& prefix) const { return receivedStarting("analysis", prefix); }

    bool logged(const QString& text) const
    {
        const auto& events = controller->events();
        return std::any_of(events.begin(), events.end(), [&text](const GameEvent& e) { return e.text == text; });
    }
};

}  // namespace

TEST_F(ReviewTest, WholeGameAnalysedToTheEnd)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    Access::setGame(c, playedGame({"C3", "G7", "pass", "G3"}));
    std::vector<double> progress;
    bool listBeforeTheEnd = false;
    QObject::connect(&c, &GameController::changed, [&] {
        if (!c.analysingGame())
            return;
        if (progress.empty() || progress.back() != c.analysisProgress())
            progress.push_back(c.analysisProgress());
        listBeforeTheEnd |= !c.gameAnalysis()->empty();
    });
    await(c.analyzeGame());

    EXPECT_FALSE(c.analysingGame());
    EXPECT_FALSE(listBeforeTheEnd) << "the list comes complete at once";
    EXPECT_EQ(progress, (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    const std::vector<MoveAnalysis>& entries = *c.gameAnalysis();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], (MoveAnalysis{.winrate = entries[0].winrate, .scoreLead = -0.5}));
    // The fake leads by the stone balance (komi 7.5 counts as half a point): every move
    // gains its mover a point, a pass nothing, so no move costs anything. A loss taken from
    // the wrong side would show a point on every move.
    const std::vector<double> leads = {-0.5, 0.5, -0.5, -0.5, -1.5};
    for (size_t k = 1; k < entries.size(); ++k) {
        SCOPED_TRACE(k);
        const Move& move = c.game().moves()[k - 1];
        EXPECT_EQ(entries[k].moveNumber, int(k));
        EXPECT_EQ(entries[k].stone, move.stone);
        EXPECT_EQ(entries[k].point, move.point);
        EXPECT_DOUBLE_EQ(entries[k].scoreLead, leads[k]);
        EXPECT_EQ(entries[k].winrateLoss, 0);
        EXPECT_EQ(entries[k].scoreLoss, 0);
    }
    EXPECT_LT(entries[2].winrate, entries[1].winrate) << "win rates are black's";
    expectEngineLeftAtGame();
}

TEST_F(ReviewTest, AnalysisSupersededOrDroppedHalfWay)
{
    GameController& c = make("analysis: delay 60 kata-raw-nn\n");
    Access::setMode(c, GameMode::freePlay);
    Access::setGame(c, playedGame(kSixMoves));
    bool flagFell = false;
    QObject::connect(&c, &GameController::changed, [&] { flagFell |= !c.analysingGame(); });

    // A second run while one goes on: the first stops at its next move, the second starts
    // from the beginning, and the flag stands throughout.
    QCoro::Task<void> first = c.analyzeGame();
    ASSERT_TRUE(QTest::qWaitFor([&c] { return c.analysisProgress() >= 0.3; }, 20000));
    QCoro::Task<void> second = c.analyzeGame();
    await(std::move(first));
    EXPECT_TRUE(c.analysingGame());
    EXPECT_FALSE(flagFell);
    await(std::move(second));
    EXPECT_FALSE(c.analysingGame());
    EXPECT_EQ(c.gameAnalysis()->size(), 7u);
    EXPECT_EQ(analysisLines("boardsize"), 2) << "the second run starts from the beginning";
    expectEngineLeftAtGame();

    // Another game opened half-way through a run: nothing waits to take the flag down.
    QCoro::Task<void> third = c.analyzeGame();
    ASSERT_TRUE(QTest::qWaitFor([&c] { return c.analysisProgress() > 0; }, 20000));
    await(c.importSgf("(;GM[1]FF[4]SZ[9]KM[7.5];B[cc];W[gg])"));
    EXPECT_FALSE(c.analysingGame()) << "the board's operations are free again";
    await(std::move(third));
    EXPECT_FALSE(c.analysingGame());
    EXPECT_TRUE(c.gameAnalysis()->empty());
    EXPECT_FALSE(c.errorText());
    ASSERT_EQ(c.game().moves().size(), 2u);
    expectEngineLeftAtGame();
}

TEST_F(ReviewTest, FailedAnalysisEntersNoReview)
{
    GameController& c = make("analysis: refuse kata-raw-nn\n");
    Access::setMode(c, GameMode::freePlay);
    await(c.enterReview());
    EXPECT_EQ(factoryCalls, 0) << "a game without moves is not analysed";

    Access::setGame(c, playedGame(kSixMoves));
    await(c.enterReview());
    EXPECT_FALSE(c.reviewing());
    EXPECT_FALSE(c.analysingGame());
    EXPECT_TRUE(c.gameAnalysis()->empty());
    ASSERT_TRUE(c.errorText());
    EXPECT_TRUE(c.errorText()->startsWith("复盘分析失败：GoEngineException: ")) << c.errorText()->toStdString();
    expectEngineLeftAtGame();
}

TEST_F(ReviewTest, ReviewBoardFromASetUpStartAndTheCursor)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    auto game = std::make_shared<GoGame>(9, 7.5);
    game->setupStone(2, 2, Stone::black);
    game->setupStone(6, 6, Stone::white);
    game->commitSetup(Stone::white);
    for (const char* m : {"E5", "C3", "G7"})
        ASSERT_TRUE(game->playMove(at(m).x, at(m).y).ok);
    Access::setGame(c, game);
    await(c.enterReview());
    ASSERT_TRUE(c.reviewing());
    EXPECT_EQ(c.reviewTotal(), 3);
    EXPECT_EQ(c.reviewCursor(), 3);
    EXPECT_EQ(c.reviewGame()->board(), c.game().board());
    EXPECT_EQ(c.reviewLastMove(), at("G7"));

    c.reviewSeek(-3);
    EXPECT_EQ(c.reviewCursor(), 0);
    EXPECT_EQ(c.reviewGame()->board().stoneCount(), 2) << "the set-up stones";
    EXPECT_EQ(c.reviewGame()->toPlay(), Stone::white);
    EXPECT_FALSE(c.reviewLastMove());
    int before = notifications;
    c.reviewStep(-1);
    EXPECT_EQ(notifications, before) << "nothing before the start";
    c.reviewStep(1);
    EXPECT_EQ(c.reviewGame()->board().stoneAt(at("E5")), Stone::white) << "white moves first";
    c.reviewSeek(999);
    EXPECT_EQ(c.reviewCursor(), 3);
    EXPECT_EQ(c.reviewGame()->board(), c.game().board());

    // The engine's candidate at the start names white.
    c.reviewSeek(0);
    await(c.reviewShowVariation());
    ASSERT_TRUE(c.showingVariation());
    EXPECT_EQ(c.variationFirstColor(), Stone::white);
    EXPECT_TRUE(c.variationLabel().startsWith("复盘第 0 手后 AI 的第 1 个候选 "));
    expectEngineAtReview();

    // A review trial holds the cursor.
    await(c.reviewStartTrial());
    ASSERT_TRUE(c.reviewTrial());
    before = notifications;
    c.reviewSeek(2);
    c.reviewStep(1);
    EXPECT_EQ(c.reviewCursor(), 0);
    EXPECT_EQ(notifications, before);
    await(c.exitReview());
    EXPECT_FALSE(c.reviewing());
    EXPECT_FALSE(c.reviewGame());
    expectEngineAtGame();
}

TEST_F(ReviewTest, EngineFollowsTheCursorByTheDifference)
{
    GameController& c = reviewOf(kSixMoves);
    const qsizetype starts = analysisLines("boardsize");
    // The analysis left the engine at the end of the game, where review starts.
    c.reviewSeek(3);
    qsizetype undos = analysisLines("undo");
    await(c.reviewShowVariation());
    EXPECT_EQ(analysisLines("undo") - undos, 3);
    expectEngineAtReview();
    const std::vector<ReviewCandidate> candidates = c.variationCandidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(c.variationStones().front().point, candidates.front().pv.front());
    EXPECT_EQ(c.selectedCandidate(), 0);

    c.reviewSeek(5);
    const qsizetype plays = analysisLines("play ");
    await(c.reviewShowVariation());
    EXPECT_EQ(analysisLines("play ") - plays, 2);
    expectEngineAtReview();
    EXPECT_EQ(analysisLines("boardsize"), starts) << "never rebuilt from the start";

    // Candidates are kept per position; choosing one needs no engine.
    c.reviewSeek(3);
    const qsizetype lines = sandbox.fake.received("analysis").size();
    await(c.reviewShowVariation());
    EXPECT_EQ(c.variationCandidates(), candidates);
    c.variationNext();
    c.selectVariationCandidate(int(candidates.size()));
    EXPECT_EQ(c.selectedCandidate(), 0) << "no such candidate";
    ASSERT_GT(candidates.size(), 1u);
    c.selectVariationCandidate(1);
    EXPECT_EQ(c.selectedCandidate(), 1);
    EXPECT_TRUE(c.variationLabel().contains(" 手后 AI 的第 2 个候选 "));
    EXPECT_EQ(c.variationStep(), 2) << "at the step that was showing";
    EXPECT_FALSE(c.variationPlaying());
    EXPECT_EQ(sandbox.fake.received("analysis").size(), lines);

    // Left in free play the engine stays where review put it; the next review knows it.
    await(c.exitReview());
    await(c.enterReview());
    ASSERT_TRUE(c.reviewing());
    await(c.reviewShowVariation());
    expectEngineAtReview();
    await(c.exitReview());
    expectEngineAtGame();
}

TEST_F(ReviewTest, BlunderChips)
{
    GameController& c = reviewOf({"C3", "G7", "C7", "G3", "E5", "E3", "D5", "F5", "D4", "F4", "D6", "pass", "F6"});
    c.reviewShowActualFrom(2);
    EXPECT_EQ(c.reviewCursor(), 1);
    ASSERT_EQ(c.variationPoints().size(), 8u) << "at most 8 stones";
    EXPECT_EQ(c.variationPoints().front(), at("G7"));
    EXPECT_EQ(c.variationFirstColor(), Stone::white);
    EXPECT_TRUE(c.variationIsActual());
    EXPECT_EQ(c.variationOffset(), 1);
    EXPECT_EQ(c.variationLabel(), "实战从第 2 手起的实际进程（棋盘上标的是整局手数）");
    EXPECT_TRUE(c.variationPlaying());

    c.reviewShowActualFrom(12);  // a pass
    EXPECT_EQ(c.reviewCursor(), 11);
    EXPECT_FALSE(c.showingVariation());

    await(c.reviewShowRecommendedBefore(5));
    EXPECT_EQ(c.reviewCursor(), 4);
    EXPECT_FALSE(c.reviewLoadingMove());
    ASSERT_TRUE(c.showingVariation());
    EXPECT_EQ(c.variationActualPoint(), at("E5")) << "the actual move crossed out";
    EXPECT_FALSE(c.variationIsActual());
    EXPECT_EQ(c.variationOffset(), 4);
    ASSERT_GT(c.variationPoints().size(), 1u);
    c.variationNext();
    await(c.reviewShowRecommendedBefore(5));
    EXPECT_EQ(c.variationStep(), 2) << "pressed again, the step stays";
    EXPECT_EQ(c.variationActualPoint(), at("E5"));
    await(c.exitReview());
    expectEngineAtGame();
}

TEST_F(ReviewTest, FactsOfAReviewMove)
{
    GameController& c = reviewOf({"C3", "G7", "pass", "G3"});
    EXPECT_FALSE(await(c.reviewMoveFacts(3))) << "a pass";
    EXPECT_FALSE(await(c.reviewMoveFacts(0)));
    EXPECT_FALSE(await(c.reviewMoveFacts(5)));

    // The background's facts of the same moves of the live game serve without the engine.
    Access::cacheFacts(c, 2, MoveFactsResult{"背景算好的第 2 手\n", std::nullopt, std::nullopt});
    const qsizetype lines = sandbox.fake.received("analysis").size();
    EXPECT_EQ(await(c.reviewMoveFacts(2)), "背景算好的第 2 手\n");
    EXPECT_EQ(sandbox.fake.received("analysis").size(), lines);
    EXPECT_TRUE(logged("在复盘里听了第 2 手的讲解"));

    const std::optional<QString> facts = await(c.reviewMoveFacts(1));
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->contains("实际这手：第 1 手 黑 C3")) << facts->toStdString();
    EXPECT_FALSE(c.reviewBusy());
    const qsizetype after = sandbox.fake.received("analysis").size();
    EXPECT_EQ(await(c.reviewMoveFacts(1)), facts) << "kept";
    EXPECT_EQ(sandbox.fake.received("analysis").size(), after);
    await(c.exitReview());
    expectEngineAtGame();
}

TEST_F(ReviewTest, ReviewTrialPlayedUndoneAndLeft)
{
    struct Case {
        const char* name;
        const char* script;
        size_t added;  // moves on the review board after one tap
        bool endsInPass;
    };
    const Case cases[] = {
        {"the engine answers with a stone", "", 2, false},
        {"the engine passes", "play: reply genmove = pass\n", 2, true},
        {"the engine resigns", "play: reply genmove = resign\n", 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = reviewOf(kSixMoves, k.script);
        c.reviewSeek(2);
        await(c.reviewStartTrial());
        ASSERT_TRUE(c.reviewTrial());
        EXPECT_FALSE(c.canReviewTrialUndo());
        expectEngineAtReview();

        const qsizetype lines = sandbox.fake.received("play").size();
        await(c.reviewTrialPlay(at("C3")));  // occupied
        EXPECT_EQ(sandbox.fake.received("play").size(), lines) << "a refused point reaches no engine";
        EXPECT_EQ(c.reviewGame()->moves().size(), 2u);

        await(c.reviewTrialPlay(at("E5")));
        ASSERT_EQ(c.reviewGame()->moves().size(), 2 + k.added);
        EXPECT_EQ(c.reviewGame()->moves().back().isPass(), k.endsInPass);
        const std::vector<NumberedPoint> numbered =
            k.added == 2 ? std::vector<NumberedPoint>{{at("E5"), 1}} : std::vector<NumberedPoint>{};
        EXPECT_EQ(c.reviewTrialMoves(), numbered);
        EXPECT_EQ(c.reviewTrialLastMove(), c.reviewGame()->moves().back().point);
        EXPECT_FALSE(c.reviewBusy());
        expectEngineAtReview();

        await(c.reviewTrialUndo());
        EXPECT_EQ(c.reviewGame()->moves().size(), 2u) << "the answer and the move";
        expectEngineAtReview();
        await(c.reviewTrialPlay(at("E5")));
        await(c.reviewExitTrial());
        EXPECT_FALSE(c.reviewTrial());
        EXPECT_EQ(c.reviewGame()->moves().size(), 2u);
        EXPECT_EQ(c.reviewCursor(), 2);

        // The engine is rebuilt from the start for the next review step.
        const qsizetype starts = receivedStarting("analysis", "boardsize");
        await(c.reviewShowVariation());
        EXPECT_EQ(receivedStarting("analysis", "boardsize"), starts + 1);
        expectEngineAtReview();
        await(c.exitReview());
        expectEngineAtGame();
        TearDown();
    }
}

TEST_F(ReviewTest, AnswersForAClosedReviewOrTrialAreDropped)
{
    // The trial left while the engine thinks about its answer.
    GameController& c = reviewOf(kSixMoves, "play: delay 400 genmove\nanalysis: delay 200 kata-analyze\n");
    c.reviewSeek(4);
    await(c.reviewStartTrial());
    const GoBoard atCursor = c.reviewGame()->board();
    QCoro::Task<void> answer = c.reviewTrialPlay(at("B8"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return receivedStarting("play", "genmove") > 0; }, 20000));
    await(c.reviewExitTrial());
    await(std::move(answer));
    EXPECT_EQ(c.reviewGame()->board(), atCursor) << "the late answer lands on no board";
    EXPECT_EQ(c.reviewGame()->moves().size(), 4u);
    EXPECT_FALSE(c.reviewBusy());
    c.reviewSeek(6);
    EXPECT_EQ(c.reviewGame()->board(), c.game().board()) << "the cursor still counts right";
    await(c.reviewShowVariation());
    expectEngineAtReview();

    // Review left while the engine searches for the candidates.
    c.reviewSeek(3);
    const qsizetype searches = analysisLines("kata-analyze");
    QCoro::Task<void> candidates = c.reviewShowVariation();
    ASSERT_TRUE(c.reviewBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return analysisLines("kata-analyze") > searches; }, 20000));
    await(c.exitReview());
    await(std::move(candidates));
    EXPECT_FALSE(c.showingVariation()) << "nothing of the old review on the live board";
    EXPECT_FALSE(c.reviewBusy());
    EXPECT_FALSE(c.variationCandidates().size());
    await(c.enterReview());
    EXPECT_TRUE(c.variationCandidates().empty());
    QCoro::Task<std::optional<QString>> facts = c.reviewMoveFacts(3);
    await(c.exitReview());
    EXPECT_FALSE(await(std::move(facts)));
    expectEngineAtGame();
}

TEST_F(ReviewTest, LeavingReview)
{
    // Against the AI: the live game goes back to the engine.
    {
        GameController& c = make();
        ASSERT_TRUE(await(c.humanPlay(at("C17", 19))));
        await(c.enterReview());
        ASSERT_TRUE(c.reviewing());
        c.reviewSeek(1);
        await(c.reviewShowVariation());
        await(c.exitReview());
        EXPECT_FALSE(c.reviewing());
        EXPECT_TRUE(c.reviewMoves().empty());
        EXPECT_EQ(c.events().back().text, "退出复盘（最后停在第 1 手）");
        EXPECT_EQ(c.game().moves().size(), 2u);
        expectEngineLeftAtGame();
        TearDown();
    }
    // A record opened for review only, in study mode: a new game and a new set-up.
    GameController& c = make();
    await(c.setMode(GameMode::freePlay));
    await(c.importSgf("(;GM[1]FF[4]SZ[9]KM[7.5];B[cc];W[gg])", std::nullopt, true));
    Access::setStudyMode(c, true);
    await(c.enterReview());
    ASSERT_TRUE(c.reviewing());
    await(c.exitReview());
    EXPECT_FALSE(c.reviewing());
    EXPECT_TRUE(c.game().moves().empty());
    EXPECT_FALSE(c.importedRecord());
    EXPECT_TRUE(c.setupActive());
    expectEngineAtGame();
}

TEST_F(ReviewTest, ReviewOfAGameThatChanged)
{
    GameController& c = make("play: delay 300 genmove\n");
    ASSERT_TRUE(await(c.humanPlay(at("C17", 19))));
    await(c.enterReview());
    ASSERT_EQ(c.gameAnalysis()->size(), 3u);
    await(c.exitReview());

    // The game went on since its analysis: review analyses it again.
    ASSERT_TRUE(await(c.humanPlay(at("Q16", 19))));
    const qsizetype starts = analysisLines("boardsize");
    await(c.enterReview());
    ASSERT_TRUE(c.reviewing());
    EXPECT_EQ(analysisLines("boardsize"), starts + 1);
    EXPECT_EQ(c.gameAnalysis()->size(), 5u);
    EXPECT_EQ(c.reviewTotal(), 4);
    await(c.exitReview());
    expectEngineAtGame();

    // Review entered while the engine thinks about the AI's move: the engine will not stay
    // at the end of the review.
    const qsizetype asked = receivedStarting("play", "genmove");
    QCoro::Task<bool> move = c.humanPlay(at("D4", 19));
    ASSERT_TRUE(QTest::qWaitFor([&] { return receivedStarting("play", "genmove") > asked; }, 20000));
    ASSERT_TRUE(c.aiThinking());
    std::vector<MoveAnalysis> fitting(1);
    for (const Move& m : c.game().moves())
        fitting.push_back(MoveAnalysis{.moveNumber = int(fitting.size()), .stone = m.stone, .point = m.point});
    Access::setGameAnalysis(c, fitting);
    await(c.enterReview());
    ASSERT_TRUE(c.reviewing());
    EXPECT_TRUE(await(std::move(move)));
    ASSERT_EQ(c.game().moves().size(), 6u);
    EXPECT_EQ(c.reviewTotal(), 5);
    await(c.reviewShowVariation());
    expectEngineAtReview();
    await(c.exitReview());
    expectEngineAtGame();

    // A trial taken back during review moves the engine away from the review's end.
    await(c.startTrial(at("B2", 19)));
    ASSERT_EQ(c.game().moves().size(), 8u);
    await(c.enterReview());
    ASSERT_TRUE(c.reviewing());
    await(c.trialUndo());
    ASSERT_EQ(c.game().moves().size(), 6u);
    await(c.reviewShowVariation());
    expectEngineAtReview();
    await(c.exitReview());
    await(c.exitTrial());
    expectEngineAtGame();
}

TEST_F(ReviewTest, BackgroundWorkResumesAfterTheAnalysis)
{
    engineTimings.analyzeBudgetMs = 60000;  // only a cancel ends a background search early
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    c.setBackgroundEnabled(true);
    ASSERT_TRUE(await(Access::sync(c)));
    const auto searches = [this] {
        return sandbox.fake.received("analysis").filter(QRegularExpression("^kata-analyze \\w+ interval 20 maxmoves")).size();
    };
    await(c.tapPoint(at("C17", 19)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches() == 1; }, 20000));
    await(c.analyzeGame());  // calls the job off
    EXPECT_EQ(c.gameAnalysis()->size(), 2u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return searches() == 2; }, 20000)) << "the job called off runs again";
    c.setBackgroundEnabled(false);
    expectEngineAtGame();
}

TEST_F(ReviewTest, TrialLeftWhileItsMoveIsSent)
{
    GameController& c = reviewOf(kSixMoves, "analysis: delay 150 play\nplay: delay 150 play\n");
    c.reviewSeek(4);
    await(c.reviewStartTrial());
    QCoro::Task<void> answer = c.reviewTrialPlay(at("B8"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return analysisLines("play black B8") > 0; }, 20000));
    await(c.reviewExitTrial());
    await(std::move(answer));
    // The engine holds the trial's stone: the next step at the following move must not take
    // it for the game's move there.
    c.reviewStep(1);
    await(c.reviewShowVariation());
    expectEngineAtReview();
}

TEST_F(ReviewTest, MovesStandStillWhileTheWholeGameIsAnalysed)
{
    GameController& c = make("analysis: delay 100 kata-raw-nn\n");
    Access::setMode(c, GameMode::freePlay);
    Access::setGame(c, playedGame({"C3", "G7", "C7"}));
    QCoro::Task<void> entering = c.enterReview();
    ASSERT_TRUE(QTest::qWaitFor([&c] { return c.analysingGame(); }, 20000));
    EXPECT_FALSE(c.canUndo());
    await(c.tapPoint(at("E5")));
    await(c.pass());
    await(c.undo());
    EXPECT_EQ(c.game().moves().size(), 3u) << "neither taps nor undo change the moves being analysed";
    await(std::move(entering));
    ASSERT_TRUE(c.reviewing());
    EXPECT_EQ(c.reviewTotal(), 3);
    EXPECT_EQ(c.gameAnalysis()->size(), 4u);
    await(c.exitReview());

    // A trial ended during the analysis: the analysis of its moves reviews nothing.
    await(c.startTrial(at("E5")));
    ASSERT_EQ(c.game().moves().size(), 4u);
    entering = c.enterReview();
    ASSERT_TRUE(QTest::qWaitFor([&c] { return c.analysingGame(); }, 20000));
    await(c.exitTrial());
    await(std::move(entering));
    EXPECT_FALSE(c.reviewing() && !analysisCovers(*c.gameAnalysis(), c.reviewMoves()))
        << "review shows only an analysis of its own moves";
    EXPECT_FALSE(c.analysingGame());
    expectEngineAtGame();
}

TEST_F(ReviewTest, EngineExitWhileItAnswersAReviewTrial)
{
    struct Case {
        const char* name;
        bool exitsAgain;
        std::optional<QString> error;
        size_t moves;  // on the review board after the tap
    };
    const Case cases[] = {
        {"restarted, it answers", false, std::nullopt, 4},
        {"the retry exits too",
         true,
         "AI 引擎连续两次意外退出。请到「意见反馈」提交一次并附带诊断日志，我们来查。",
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        seen = {};
        GameController& c = reviewOf(kSixMoves, "play: exit 1 genmove\n");
        if (!k.exitsAgain)
            sandbox.fake.setScript({});  // read by the next processes
        c.reviewSeek(2);
        await(c.reviewStartTrial());
        EXPECT_NO_THROW(await(c.reviewTrialPlay(at("E5"))));
        EXPECT_TRUE(seen.restarting);
        EXPECT_FALSE(c.engineRestarting());
        EXPECT_EQ(c.errorText(), k.error);
        ASSERT_EQ(c.reviewGame()->moves().size(), k.moves);
        EXPECT_EQ(c.reviewGame()->toPlay(), Stone::black) << "the user never plays the engine's colour";
        EXPECT_FALSE(c.reviewBusy());
        if (!k.exitsAgain)
            expectEngineAtReview();
        TearDown();
    }
}
