// The controller's set-up and study problems against the fake KataGo: the brush, undo to
// its limit and cancel, committing a set-up against the AI (dead stones removed, the human
// to move, the engine given the position), a new set-up over a game with moves, restarting
// a problem with its first mover (the AI's move again when that is the AI), and what is read
// of a set-up position.
#include "controller_fixture.h"
#include "support/board_diagram.h"

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Vertices are read for a 19 by 19 board, with row 0 at the top: "D4" becomes the point (3, 15)
// and "C17" becomes (2, 2). Not for the 5 by 5 boards further down, which use plain coordinates.
Point at(const char* vertex)
{
    return parseVertex(QString::fromLatin1(vertex), 19);
}

// A game whose set-up position holds these stones (without dead ones), black to move.
std::shared_ptr<GoGame> setupOf(const std::vector<std::string>& rows)
{
    // The number of rows sets the board size, so five strings of five characters make a 5 by 5
    // game.
    const GoBoard board = boardFromRows(rows);
    auto game = std::make_shared<GoGame>(board.size(), 7.5);
    for (const SetupStone& s : board.allStones())
        game->setupStone(s.point.x, s.point.y, s.stone);
    // Committing with black leaves black to move; a test that needs white to open has to call
    // setToPlay afterwards.
    game->commitSetup(Stone::black);
    return game;
}

}  // namespace

TEST_F(ControllerTest, SetupBrushUndoAndCancel)
{
    GameController& c = make();
    // In free play no AI answers, so the single humanPlay below leaves exactly one move in the
    // game.
    Access::setMode(c, GameMode::freePlay);
    int stones = 0;
    c.setOnStone([&stones] { ++stones; });
    ASSERT_TRUE(await(c.humanPlay(at("C17"))));
    // A copy, not a reference, so that it still holds the game's position once the set-up board is
    // shown in its place.
    const GoBoard before = c.game().board();
    // Counting starts again here so that the move just played cannot add to the sounds of the
    // set-up taps.
    stones = 0;

    c.enterSetup();
    ASSERT_TRUE(c.setupActive());
    EXPECT_EQ(c.game().board().stoneCount(), 0) << "set-up starts from an empty board";
    EXPECT_FALSE(c.lastMove());
    EXPECT_EQ(c.setupBrush(), Stone::black);

    struct Tap {
        Stone brush;
        Stone there;  // before the tap
        Stone after;
    };
    // Each row starts from what the row before left on D4. A brush on an empty point places, the
    // same colour again removes, the other colour replaces, and the empty brush erases or, on an
    // empty point, changes nothing.
    const Tap taps[] = {
        {Stone::black, Stone::empty, Stone::black}, {Stone::black, Stone::black, Stone::empty},
        {Stone::white, Stone::empty, Stone::white}, {Stone::black, Stone::white, Stone::black},
        {Stone::empty, Stone::black, Stone::empty}, {Stone::empty, Stone::empty, Stone::empty},
    };
    for (const Tap& t : taps) {
        c.setSetupBrush(t.brush);
        // Stops the test if the chain of taps is broken, since the later rows would then be
        // checked from the wrong starting stone.
        ASSERT_EQ(c.game().board().stoneAt(at("D4")), t.there);
        const size_t undos = c.setupUndo().size();
        c.setupStoneAt(3, 15);
        EXPECT_EQ(c.game().board().stoneAt(at("D4")), t.after);
        // The undo stack grows only when the tap changed the point; the last row, empty on empty,
        // must leave it alone.
        EXPECT_EQ(c.setupUndo().size(), undos + (t.after != t.there ? 1 : 0)) << "no change, no undo copy";
    }
    // Rows one, three and four put a stone down; the two removals and the tap without effect are
    // silent.
    EXPECT_EQ(stones, 3) << "a sound for each stone placed";
    // Columns run from 0 to 18, so 19 is the first one outside. The five undo copies are those of
    // the five taps that changed D4.
    c.setupStoneAt(19, 3);
    EXPECT_EQ(c.setupUndo().size(), 5u) << "off the board";

    // The undo stack keeps the newest 60 changes.
    c.setSetupBrush(Stone::black);
    // The points run from (0, 5) to (3, 8) without repeating, and D4 was left empty, so each tap
    // adds a stone and none toggles one off. With the 5 earlier changes that makes 66, of which
    // the 6 oldest fall off the stack: the D4 taps and the first stone here.
    for (int i = 0; i < 61; ++i)
        c.setupStoneAt(i % 19, 5 + i / 19);
    EXPECT_EQ(c.setupUndo().size(), 60u);
    int undone = 0;
    while (c.canUndoSetup()) {
        c.undoSetup();
        ++undone;
    }
    EXPECT_EQ(undone, 60);
    // The stone at (0, 5) remains, because the copy from before it was placed is no longer held.
    EXPECT_EQ(c.game().board().stoneCount(), 1) << "the oldest change stays";
    c.clearSetupBoard();
    EXPECT_EQ(c.game().board().stoneCount(), 0);
    // The loop above emptied the stack, so this undo can only come from the copy made by clearing.
    c.undoSetup();
    EXPECT_EQ(c.game().board().stoneCount(), 1) << "clearing is a step of its own";

    c.cancelSetup();
    EXPECT_FALSE(c.setupActive());
    EXPECT_EQ(c.game().board(), before);
    // The last move was hidden during set-up and must come back along with the board.
    EXPECT_EQ(c.lastMove(), at("C17"));
    EXPECT_EQ(c.game().moves().size(), 1u);
    c.setupStoneAt(3, 15);
    EXPECT_EQ(c.game().board(), before) << "taps outside set-up do nothing";
    expectEngineAtGame();
}

TEST_F(ControllerTest, CommitSetupAgainstTheAi)
{
    GameController& c = make();
    int hooks = 0;
    // The hook is a coroutine; the counter shows whether a commit ran it before replacing the
    // game.
    c.setBeforeReplaceGame([&hooks]() -> QCoro::Task<void> {
        ++hooks;
        co_return;
    });
    await(c.warmUpEngine());
    c.enterSetup();
    // A white stone in the corner without liberties, and a black group beside it.
    c.setupStoneAt(1, 0);
    c.setupStoneAt(0, 1);
    c.setupStoneAt(3, 3);
    c.setSetupBrush(Stone::white);
    // B19 and A18 are the only neighbours of A19 and both are black, so this white stone has no
    // liberty. Set-up still lets it stand; it is the commit that takes it off and returns its
    // point.
    c.setupStoneAt(0, 0);
    c.setupStoneAt(15, 15);
    // The colour given moves first, and against the AI it also becomes the human's colour.
    const std::vector<Point> removed = await(c.commitSetup(Stone::white));
    EXPECT_EQ(removed, (std::vector<Point>{{0, 0}}));
    EXPECT_EQ(hooks, 0) << "no game with moves was replaced";
    EXPECT_FALSE(c.setupActive());
    EXPECT_EQ(c.humanColor(), Stone::white);
    EXPECT_EQ(c.game().toPlay(), Stone::white);
    // Five stones were placed and one was removed as dead.
    EXPECT_EQ(c.game().setupStones().size(), 4u);
    EXPECT_EQ(receivedStarting("play", "genmove"), 0) << "the human has the move";
    // The whole position goes out in one command, black stones before white ones, and the dead
    // stone at A19 is not in it.
    EXPECT_TRUE(received("play", "set_position black B19 black A18 black D16 white Q4"));
    expectEngineAtGame();

    // A new set-up over a game with moves: the hook first, then a new game from it.
    ASSERT_TRUE(await(c.humanPlay(at("K10"))));
    // The human's move and the AI's answer are both in the game once humanPlay has finished.
    ASSERT_EQ(c.game().moves().size(), 2u);
    // Gives the game an identifier that the new game from the set-up must not inherit.
    c.setCloudGameId(7);
    c.enterSetup();
    // This is K10, played in the game underneath. The set-up board began empty, so the tap places
    // a stone rather than meeting the old one.
    c.setupStoneAt(9, 9);
    EXPECT_TRUE(await(c.commitSetup(Stone::black)).empty());
    EXPECT_EQ(hooks, 1);
    EXPECT_TRUE(c.game().moves().empty());
    EXPECT_EQ(c.game().setupStones().size(), 1u);
    EXPECT_EQ(c.humanColor(), Stone::black);
    EXPECT_FALSE(c.cloudGameId());
    EXPECT_EQ(c.blackCaptures() + c.whiteCaptures(), 0);
    // With no set-up active the commit returns an empty list, and the engine check after it
    // confirms that the position still matches.
    EXPECT_TRUE(await(c.commitSetup(Stone::white)).empty()) << "outside set-up";
    expectEngineAtGame();
}

TEST_F(ControllerTest, StudyProblemRestartedWithItsFirstMover)
{
    GameController& c = make();
    // Entering study switches to free play and opens a set-up board at once, so stones can be
    // placed without calling enterSetup.
    await(c.enterStudy());
    EXPECT_EQ(c.mode(), GameMode::freePlay);
    EXPECT_TRUE(c.studyMode());
    ASSERT_TRUE(c.setupActive());
    c.setupStoneAt(3, 3);
    c.setSetupBrush(Stone::white);
    c.setupStoneAt(4, 3);
    await(c.commitSetup(Stone::black));
    for (const char* m : {"E17", "Q4", "F16"})
        ASSERT_TRUE(await(c.humanPlay(at(m))));
    // Three moves leave white to play, so black to move after the restart cannot be a mere
    // leftover of the current turn.
    ASSERT_EQ(c.game().toPlay(), Stone::white);
    await(c.analyzeGame());
    EXPECT_FALSE(c.gameAnalysis()->empty());
    const std::optional<std::vector<NumberedPoint>> numbers = c.setupMoveNumbers();
    ASSERT_TRUE(numbers);
    // F16, the third and latest move, is left out of the numbers.
    EXPECT_EQ(*numbers, (std::vector<NumberedPoint>{{at("E17"), 1}, {at("Q4"), 2}}));

    c.restartProblem();
    EXPECT_TRUE(c.game().moves().empty());
    // The restart drops the moves and keeps the two set-up stones.
    EXPECT_EQ(c.game().board().stoneCount(), 2);
    EXPECT_EQ(c.game().toPlay(), Stone::black) << "the problem's first mover, as it was set up";
    EXPECT_FALSE(c.lastMove());
    EXPECT_TRUE(c.gameAnalysis()->empty());
    // The list is present but empty: a set-up position without moves, as distinct from a game with
    // no set-up, which gives no list.
    EXPECT_TRUE(c.setupMoveNumbers()->empty());
    expectEngineAtGame();

    c.studyNextProblem();
    EXPECT_TRUE(c.setupActive());
    EXPECT_EQ(c.game().board().stoneCount(), 0);
    c.setupStoneAt(9, 9);
    // During set-up a restart is ignored; otherwise the stone just placed would be lost.
    c.restartProblem();
    EXPECT_EQ(c.game().board().stoneCount(), 1) << "the board being set up stays";
    EXPECT_TRUE(c.setupActive());
    await(c.enterStudy());
    EXPECT_TRUE(c.setupActive()) << "already studying";
}

TEST_F(ControllerTest, ProblemRestartedWhereTheAiMovesFirst)
{
    // A record of a problem that white, the AI's side, opens; the AI has played it once.
    GameController& c = make();
    auto game = setupOf({"X....", ".....", ".....", ".....", "....."});
    // White has to be named as the side to move, since setupOf committed with black. After white's
    // move it is the human's turn as black.
    game->setToPlay(Stone::white);
    ASSERT_TRUE(game->playMove(2, 2).ok);
    Access::setGame(c, game);
    ASSERT_TRUE(c.isHumanTurn());
    c.restartProblem();
    EXPECT_TRUE(c.game().moves().empty());
    EXPECT_TRUE(c.aiThinking());
    // restartProblem returns while the AI is still thinking, so the event loop must run for the
    // move to arrive. Both conditions are needed: the move present and the thinking finished.
    ASSERT_TRUE(QTest::qWaitFor([&c] { return c.game().moves().size() == 1 && !c.aiThinking(); }, 20000))
        << "the AI opens the problem again rather than leave it waiting";
    EXPECT_EQ(c.game().moves().front().stone, Stone::white);
    EXPECT_TRUE(c.isHumanTurn());
    expectEngineAtGame();
}

TEST_F(ControllerTest, WhatIsReadOfASetUpPosition)
{
    // A black group spanning 8 x 8 points with one stone more or less, and two lone stones
    // 9 lines apart.
    std::vector<std::string> square(19, std::string(19, '.'));
    int placed = 0;
    for (int y = 0; y < 8 && placed < 25; ++y) {
        for (int x = 0; x < 8 && placed < 25; ++x) {
            // A full top row takes 8 stones and each row below takes 4 on alternate points, so
            // rows 0 to 4 hold 24 and the 25th lands at column 1 of row 5. The gaps leave
            // liberties, so the commit in setupOf removes nothing.
            if ((x + y) % 2 == 0 || y == 0) {
                square[size_t(y)][size_t(x)] = 'X';
                ++placed;
            }
        }
    }
    ASSERT_EQ(placed, 25);
    std::vector<std::string> fewer = square;
    // Takes away that 25th stone, which leaves 24 within the same 8 columns.
    fewer[5][1] = '.';
    std::vector<std::string> wide(19, std::string(19, '.'));
    // Only two stones, but columns 0 to 8 span nine lines, so the width alone must rule this
    // position out.
    wide[5][0] = 'X';
    wide[5][8] = 'O';
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool local;
    };
    const Case cases[] = {
        {"24 stones within 8 x 8", fewer, true},
        {"25 stones", square, false},
        {"columns 0 and 8", wide, false},
    };
    GameController& c = make();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Access::setGame(c, setupOf(k.rows));
        EXPECT_EQ(c.isLocalProblem(), k.local);
    }
    auto emptied = setupOf(wide);
    // Setting a point to empty erases its stone. An empty board is below both the stone and the
    // width limits, so it needs its own answer.
    emptied->setupStone(0, 5, Stone::empty);
    emptied->setupStone(8, 5, Stone::empty);
    Access::setGame(c, emptied);
    EXPECT_FALSE(c.isLocalProblem()) << "an empty board";
    Access::setGame(c, std::make_shared<GoGame>(19, 7.5));
    EXPECT_FALSE(c.setupMoveNumbers()) << "no set-up";

    // A, B, A (after A was captured) and C: A keeps its last number, in first-played order.
    auto game = setupOf({".X...", ".....", ".....", ".....", "....."});
    // Black at (1, 0) leaves the first white stone one liberty, which black's (0, 1) takes. Black
    // then plays the freed corner as move 3, and white's move 4 at (3, 3) is the latest, so it
    // gets no number.
    const std::pair<Stone, Point> moves[] = {
        {Stone::white, {0, 0}}, {Stone::black, {0, 1}}, {Stone::black, {0, 0}}, {Stone::white, {3, 3}}};
    for (const auto& [colour, p] : moves) {
        // Black moves twice in a row here, so the side to move is set by hand before each move.
        game->setToPlay(colour);
        ASSERT_TRUE(game->playMove(p.x, p.y).ok);
    }
    ASSERT_EQ(game->moves()[1].captured, (std::vector<Point>{{0, 0}}));
    Access::setGame(c, game);
    EXPECT_EQ(*c.setupMoveNumbers(), (std::vector<NumberedPoint>{{{0, 0}, 3}, {{0, 1}, 2}}));
    expectEngineAtGame();
}

TEST_F(ControllerTest, NoSetUpOrRestartWhileTheGamesMovesAreAnalysedOrReviewed)
{
    // A study problem with moves played on it.
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    // The state is set directly because enterStudy would open a set-up board, and this test needs
    // a problem with moves already on it.
    Access::setStudyMode(c, true);
    auto game = setupOf({"X....", ".....", ".....", ".....", "....."});
    ASSERT_TRUE(game->playMove(2, 2).ok);
    ASSERT_TRUE(game->playMove(3, 3).ok);
    Access::setGame(c, game);
    const auto unchanged = [&c, game](const char* when) {
        EXPECT_FALSE(c.setupActive()) << when;
        // Comparing addresses catches a replacement by an equal-looking game; the captured shared
        // pointer keeps the original alive so that its address cannot be reused.
        EXPECT_EQ(&c.game(), game.get()) << when;
        EXPECT_EQ(c.game().moves().size(), 2u) << when;
        EXPECT_EQ(c.game().board().stoneCount(), 3) << when;
    };

    // The task is held, not awaited: a QCoro task runs up to its first suspension when called,
    // which leaves the analysis under way for the checks below.
    QCoro::Task<void> entry = c.enterReview();
    ASSERT_TRUE(c.analysingGame());
    c.studyNextProblem();
    unchanged("while the moves are analysed, the next problem waits");
    c.restartProblem();
    unchanged("while the moves are analysed, the restart waits");
    await(std::move(entry));
    ASSERT_TRUE(c.reviewing());
    c.studyNextProblem();
    unchanged("review shows these moves");
    c.restartProblem();
    unchanged("review shows these moves");
    // Two moves make three positions, counting the one before the first move.
    EXPECT_EQ(c.gameAnalysis()->size(), 3u);

    await(c.exitReview());
    c.restartProblem();
    EXPECT_TRUE(c.game().moves().empty()) << "after review the problem restarts";
    c.studyNextProblem();
    EXPECT_TRUE(c.setupActive());
}

TEST_F(ControllerTest, NoReviewOfABoardBeingSetUp)
{
    // A set-up begun while a record opened for review was still on its way: the board shows
    // the set-up, and its commit will replace the moves a review would go through.
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    for (const char* m : {"C17", "Q4"})
        ASSERT_TRUE(await(c.humanPlay(at(m))));
    c.enterSetup();
    ASSERT_TRUE(c.setupActive());
    // The call finishes without starting a review or an analysis, although the game underneath has
    // two moves.
    await(c.enterReview());
    EXPECT_FALSE(c.reviewing());
    EXPECT_FALSE(c.analysingGame());
    EXPECT_TRUE(c.gameAnalysis()->empty()) << "no analysis of moves whose board is being edited";
    c.cancelSetup();
    await(c.enterReview());
    EXPECT_TRUE(c.reviewing()) << "the game comes back, and review with it";
}

// Suggestions asked in free play, then study mode: the set-up board is not the game's, so
// nothing that would change the game, end it, or show the game's position acts on it, and
// cancelling the set-up brings back the board of the game's moves.
TEST_F(ControllerTest, ABoardBeingSetUpTakesNothingOfTheGames)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    ASSERT_TRUE(await(c.humanPlay(at("C17"))));
    await(c.requestSuggestions());
    ASSERT_FALSE(c.suggestions()->empty());
    const Point suggested = c.suggestions()->front().point;
    // Kept for the step that restores the marks, which must not bring them back onto the set-up
    // board.
    const std::vector<StoredSuggestion> stored{{0, suggested, {suggested}}};
    const GoBoard gameBoard = c.game().board();
    const QByteArray slot = profile.readData("resume_game.json");

    await(c.enterStudy());
    ASSERT_TRUE(c.setupActive());
    c.setupStoneAt(5, 5);
    const GoBoard setUp = c.game().board();
    // The requests sent so far; the list being equal after a step proves that the step sent no new
    // one.
    const QStringList analysed = sandbox.fake.received("analysis");

    struct Step {
        const char* name;
        std::function<QCoro::Task<void>()> run;
    };
    // A coroutine lambda reads its captures from the lambda object, so that object must outlive
    // the task. This array does, as each task is awaited inside the loop.
    const Step steps[] = {
        {"a move (the card's 下这手)", [&c, suggested]() -> QCoro::Task<void> { co_await c.humanPlay(suggested); }},
        {"a tap with move confirmation",
         [&c]() -> QCoro::Task<void> {
             // With confirmation on, a tap would normally leave a pending point instead of
             // playing; it is switched off again so that the later steps run as before.
             c.setConfirmMove(true);
             co_await c.tapPoint(at("D4"));
             c.setConfirmMove(false);
         }},
        {"a pass", [&c] { return c.pass(); }},
        {"an undo", [&c] { return c.undo(); }},
        {"a resignation", [&c]() -> QCoro::Task<void> { c.resign(); co_return; }},
        {"a judgement", [&c] { return c.requestJudge(); }},
        {"a position judgement", [&c]() -> QCoro::Task<void> { co_await c.requestAnalysis(); }},
        {"suggestions", [&c]() -> QCoro::Task<void> { co_await c.requestSuggestions(); }},
        {"the coach's silent analyses",
         [&c]() -> QCoro::Task<void> {
             EXPECT_FALSE(co_await c.quietEvaluate());
             EXPECT_FALSE(co_await c.quietDeepAnalyze());
         }},
        {"a variation", [&c, suggested]() -> QCoro::Task<void> { c.startVariation({suggested}, Stone::white, {}); co_return; }},
        {"the card's marks",
         [&c, stored]() -> QCoro::Task<void> {
             c.restoreSuggestions(stored);
             c.pinSuggestions(3, {{0, stored.front().point}});
             co_return;
         }},
        {"a trial", [&c, suggested] { return c.startTrial(suggested); }},
    };
    // The steps share one controller without a reset, so each must leave everything unchanged for
    // the next to start from the same state.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        await(step.run());
        EXPECT_TRUE(c.setupActive());
        EXPECT_EQ(c.game().moves().size(), 1u) << "no move joins the game";
        EXPECT_EQ(c.game().board(), setUp) << "the board being set up stays as it is";
        EXPECT_FALSE(c.isOver());
        // The game underneath does have a move, but undoing it is not offered while its board is
        // hidden.
        EXPECT_FALSE(c.canUndo());
        EXPECT_FALSE(c.pendingPoint());
        EXPECT_FALSE(c.judgeEval());
        EXPECT_FALSE(c.positionEval());
        EXPECT_TRUE(c.suggestions()->empty()) << "no marks of the game's position";
        EXPECT_FALSE(c.pinnedKey());
        EXPECT_FALSE(c.showingVariation());
        EXPECT_FALSE(c.trialActive());
        EXPECT_EQ(sandbox.fake.received("analysis"), analysed) << "the engine is asked about no position";
        EXPECT_EQ(profile.readData("resume_game.json"), slot) << "the saved game stays as it was";
    }

    c.cancelSetup();
    EXPECT_EQ(c.game().board(), gameBoard) << "the board is the game's moves again";
    ASSERT_TRUE(await(c.humanPlay(at("D4"))));
    EXPECT_EQ(c.game().moves().size(), 2u);
}

TEST_F(ControllerTest, NumbersBelongToMovesNotToTheStonesOfAPositionBeingSetUp)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    await(c.setStoneLabelMode(StoneLabelMode::moveNumber));
    for (const char* m : {"Q16", "K10"})
        ASSERT_TRUE(await(c.humanPlay(at(m))));
    await(c.enterStudy());
    ASSERT_TRUE(c.setupActive());
    // Two stones on the points the game underneath played, two elsewhere.
    for (const char* m : {"Q16", "K10", "D4", "C3"})
        c.setupStoneAt(at(m).x, at(m).y);
    ASSERT_EQ(c.game().board().stoneCount(), 4);
    EXPECT_TRUE(c.stoneLabels().empty()) << "the moves underneath are not on the board";
    EXPECT_FALSE(c.setupMoveNumbers());

    await(c.commitSetup(Stone::black));
    for (const char* m : {"R4", "D16"})
        ASSERT_TRUE(await(c.humanPlay(at(m))));
    // Labels include the latest move, unlike setupMoveNumbers, and numbering starts at 1 after the
    // commit; the set-up stones carry none.
    EXPECT_EQ(c.stoneLabels(), (std::vector<StoneLabel>{{at("R4"), "1"}, {at("D16"), "2"}}))
        << "the game's own moves only";

    // The next problem, set up where the last one's move stood.
    c.studyNextProblem();
    ASSERT_TRUE(c.setupActive());
    c.setupStoneAt(at("R4").x, at("R4").y);
    EXPECT_TRUE(c.stoneLabels().empty());
    // The game underneath has both a set-up and moves, yet no list is given while another board is
    // being edited.
    EXPECT_FALSE(c.setupMoveNumbers()) << "no number from the game it replaces";
}
