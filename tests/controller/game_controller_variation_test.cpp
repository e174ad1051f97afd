// The controller's variations and trials on the live game: how many stones a variation
// shows and how its autoplay runs on a short period, the variation bar at its ends, trial
// moves taken back one by one and all at once (the unfinished-game save follows), against
// the AI with the engine kept in step, and a trial left while the AI thinks.
#include "controller_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

Point at(const char* vertex)
{
    return parseVertex(QString::fromLatin1(vertex), 19);
}

std::vector<Point> points(int count)
{
    std::vector<Point> list;
    for (int i = 0; i < count; ++i)
        list.push_back({i, 0});
    return list;
}

class VariationTest : public ControllerTest {
protected:
    QString savedSgf() const
    {
        return QJsonDocument::fromJson(profile.readData("resume_game.json")).object()["sgf"].toString();
    }
};

}  // namespace

TEST_F(VariationTest, HowManyStonesShow)
{
    struct Case {
        int points;
        int initialStep;
        bool autoPlay;
        int shown;
        bool playing;
    };
    const Case cases[] = {
        {12, 1, true, 1, true},  // the first 8 are kept
        {5, 0, true, 1, true},
        {5, 20, true, 5, false},  // everything shows: no timer
        {5, 3, false, 3, false},
    };
    GameController& c = make();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.points * 100 + k.initialStep);
        c.startVariation(points(k.points), Stone::white, "一条变化", k.autoPlay, k.initialStep);
        EXPECT_EQ(c.variationPoints().size(), size_t(std::min(k.points, 8)));
        EXPECT_EQ(c.variationStep(), k.shown);
        EXPECT_EQ(c.variationPlaying(), k.playing);
        const std::vector<VariationStone> stones = c.variationStones();
        ASSERT_EQ(stones.size(), size_t(k.shown));
        EXPECT_EQ(stones.front(), (VariationStone{Stone::white, {0, 0}, 1}));
        if (k.shown > 1) {
            EXPECT_EQ(stones[1].color, Stone::black) << "the colours alternate";
        }
    }
    EXPECT_EQ(c.events().back().text, "在棋盘上看了一条变化");
    c.startVariation({}, Stone::black, {});
    EXPECT_FALSE(c.showingVariation()) << "an empty list removes the one shown";
    c.startVariation(points(2), Stone::black, {});
    EXPECT_EQ(c.events().back().text, "在棋盘上看了一条 AI 变化");
    const int before = notifications;
    c.stopVariation();
    c.stopVariation();
    EXPECT_EQ(notifications, before + 1) << "only a shown variation notifies when it goes";
    EXPECT_EQ(factoryCalls, 0);
}

TEST_F(VariationTest, AutoplayAndTheBar)
{
    GameController& c = make({}, ControllerTimings{.variationStepMs = 30});
    std::vector<std::pair<int, bool>> ticks;
    QObject::connect(&c, &GameController::changed, [&] { ticks.emplace_back(c.variationStep(), c.variationPlaying()); });
    c.startVariation(points(3), Stone::black, {});
    ASSERT_TRUE(QTest::qWaitFor([&c] { return !c.variationPlaying(); }, 60000));
    // One stone a period, and one more period after the last before the timer stops.
    EXPECT_EQ(ticks, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}, {3, true}, {3, false}}));

    c.variationNext();
    c.variationLast();
    EXPECT_EQ(c.variationStep(), 3) << "all shown: nothing to step to";
    c.variationTogglePlay();
    EXPECT_EQ(c.variationStep(), 1) << "played again from the first stone";
    EXPECT_TRUE(c.variationPlaying());
    c.variationPrev();
    c.variationFirst();
    EXPECT_TRUE(c.variationPlaying()) << "at the first stone the bar leaves autoplay running";
    c.variationNext();
    EXPECT_FALSE(c.variationPlaying()) << "a step by hand ends autoplay";
    EXPECT_EQ(c.variationStep(), 2);
    c.variationTogglePlay();
    c.variationTogglePlay();
    EXPECT_FALSE(c.variationPlaying());
    c.variationLast();
    EXPECT_EQ(c.variationStep(), 3);
    c.variationFirst();
    EXPECT_EQ(c.variationStep(), 1);
    c.stopVariation();
    EXPECT_TRUE(c.variationStones().empty());
    EXPECT_TRUE(c.variationCandidates().empty()) << "outside review";
    EXPECT_TRUE(c.engineSupportsVariation()) << "no engine yet";
}

TEST_F(VariationTest, TrialTakenBackInFreePlay)
{
    GameController& c = make();
    Access::setMode(c, GameMode::freePlay);
    ASSERT_TRUE(await(c.humanPlay(at("C17"))));
    ASSERT_TRUE(await(c.humanPlay(at("R3"))));
    c.startVariation(points(3), Stone::black, {});
    await(c.startTrial(at("D4")));
    EXPECT_TRUE(c.trialActive());
    EXPECT_FALSE(c.showingVariation());
    EXPECT_EQ(c.events().back().text, "开始试下，第一手 D4");
    await(c.pass());
    ASSERT_TRUE(await(c.humanPlay(at("Q16"))));
    ASSERT_TRUE(await(c.humanPlay(at("K10"))));
    EXPECT_EQ(c.trialMoves(), (std::vector<NumberedPoint>{{at("D4"), 1}, {at("Q16"), 3}}))
        << "the pass is counted, not drawn; the last move has its own mark";
    EXPECT_FALSE(savedSgf().contains("[jj]") || savedSgf().contains("[dp]")) << "the save holds the game, not the trial";
    EXPECT_TRUE(savedSgf().contains("[cc]"));

    await(c.trialUndo());
    EXPECT_EQ(c.game().moves().size(), 5u) << "one move in free play";
    EXPECT_EQ(c.lastMove(), at("Q16"));
    EXPECT_FALSE(savedSgf().contains("[jj]")) << "the move taken back is gone from the save";

    await(c.exitTrial());
    EXPECT_FALSE(c.trialActive());
    EXPECT_EQ(c.game().moves().size(), 2u);
    EXPECT_FALSE(c.lastMove());
    EXPECT_TRUE(c.trialMoves().empty());
    EXPECT_EQ(c.events().back().text, "退出试下，撤回了试的 黑 D4、黑 Q16");
    const QString saved = savedSgf();
    EXPECT_TRUE(saved.contains("[cc]")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("[dp]") || saved.contains("[pd]")) << "no trial move comes back as a real one";
    await(c.trialUndo());
    EXPECT_EQ(c.game().moves().size(), 2u) << "no trial, nothing to take back";
    expectEngineAtGame();
}

TEST_F(VariationTest, TrialAgainstTheAi)
{
    GameController& c = make("play: delay 300 genmove\n");
    ASSERT_TRUE(await(c.humanPlay(at("C17"))));
    const GoBoard beforeTrial = c.game().board();
    await(c.startTrial(at("D4")));
    ASSERT_EQ(c.game().moves().size(), 4u) << "the AI answered the trial move";
    EXPECT_TRUE(c.canTrialUndo());

    const qsizetype undos = receivedStarting("play", "undo");
    await(c.trialUndo());
    EXPECT_EQ(c.game().moves().size(), 2u) << "the AI's answer and the trial move";
    EXPECT_FALSE(c.canTrialUndo()) << "never before the trial's start";
    EXPECT_EQ(receivedStarting("play", "undo") - undos, 2);
    EXPECT_TRUE(c.isHumanTurn());
    // The engine took them back too and is still in step.
    const qsizetype lines = positionCommands(sandbox.fake.received("play")).size();
    expectEngineAtGame();
    EXPECT_EQ(positionCommands(sandbox.fake.received("play")).size(), lines);

    // Left while the AI thinks about its answer: the answer never lands.
    QCoro::Task<bool> move = c.humanPlay(at("Q16"));
    ASSERT_TRUE(c.aiThinking());
    await(c.exitTrial());
    EXPECT_FALSE(c.aiThinking());
    EXPECT_TRUE(await(std::move(move)));
    EXPECT_EQ(c.game().moves().size(), 2u);
    EXPECT_EQ(c.game().board(), beforeTrial) << "no stone of either colour at the AI's point";
    EXPECT_TRUE(c.isHumanTurn());
    EXPECT_EQ(c.events().back().text, "退出试下，撤回了试的 黑 Q16");
    expectEngineAtGame();
}

TEST_F(VariationTest, NoTrialBeginsOnTheAisTurn)
{
    // The AI is to move and nothing asked it yet (its turn failed, say): a trial tap would
    // take the AI's move as the trial's first, and taking the trial back would leave the AI's
    // turn to nobody.
    GameController& c = make();
    ASSERT_TRUE(await(c.humanPlay(at("C17"))));
    Access::setHumanColor(c, Stone::white);
    ASSERT_FALSE(c.isHumanTurn());
    await(c.startTrial(at("D4")));
    EXPECT_FALSE(c.trialActive());
    ASSERT_EQ(c.game().moves().size(), 3u) << "the AI was asked, and its move is the game's";
    EXPECT_EQ(c.game().moves().back().stone, Stone::black);
    EXPECT_NE(c.game().moves().back().point, at("D4"));
    EXPECT_TRUE(c.isHumanTurn());
    expectEngineAtGame();
}

TEST_F(VariationTest, UndoInATrialTakesBackTrialMovesOnly)
{
    GameController& c = make();
    ASSERT_TRUE(await(c.humanPlay(at("C17"))));
    await(c.startTrial(at("D4")));
    ASSERT_EQ(c.game().moves().size(), 4u);
    EXPECT_TRUE(c.canUndo());
    await(c.undo());
    EXPECT_EQ(c.game().moves().size(), 2u) << "the trial move and the AI's answer";
    EXPECT_TRUE(c.trialActive());
    EXPECT_FALSE(c.canUndo()) << "the moves before the trial are not the trial's";
    await(c.undo());
    EXPECT_EQ(c.game().moves().size(), 2u);
    EXPECT_EQ(c.trialStart(), 2);
    await(c.exitTrial());
    EXPECT_EQ(c.events().back().text, "退出试下，撤回了试的 着法");
    EXPECT_TRUE(c.canUndo());
    expectEngineAtGame();
}

TEST_F(VariationTest, ATrialIsNeitherSavedNorKept)
{
    GameController& c = make();
    std::vector<size_t> handedOn;
    c.setBeforeReplaceGame([&]() -> QCoro::Task<void> {
        handedOn.push_back(c.game().moves().size());
        co_return;
    });
    ASSERT_TRUE(await(c.humanPlay(at("C17"))));
    await(c.startTrial(at("D4")));
    ASSERT_EQ(c.game().moves().size(), 4u);
    EXPECT_FALSE(savedSgf().contains("[dp]")) << "the slot holds the game without the trial";
    EXPECT_TRUE(savedSgf().contains("[cc]"));

    // A mode switch and back: the game kept is the game.
    await(c.setMode(GameMode::freePlay));
    await(c.setMode(GameMode::vsAI));
    EXPECT_EQ(c.game().moves().size(), 2u);
    EXPECT_FALSE(c.trialActive());

    // A new game: the game handed on (to be uploaded) is the game.
    await(c.startTrial(at("D4")));
    ASSERT_EQ(c.game().moves().size(), 4u);
    await(c.newGame());
    EXPECT_EQ(handedOn, std::vector<size_t>{2});
    expectEngineAtGame();
}

// Moves only tried do not end the game: its result and the record handed on would hold them.
TEST_F(VariationTest, ATrialDoesNotEndTheGame)
{
    GameController& c = make();
    ASSERT_TRUE(await(c.humanPlay(at("C17"))));
    await(c.startTrial(at("D4")));
    ASSERT_EQ(c.game().moves().size(), 4u);
    const qsizetype analysed = sandbox.fake.received("analysis").size();
    await(c.pass());
    EXPECT_EQ(c.game().moves().size(), 4u) << "against the AI its answer to a pass may end the game";
    c.resign();
    await(c.requestJudge());
    EXPECT_FALSE(c.judgeEval());
    Access::setJudgeEval(c, BoardEval{.scoreLead = 3.5, .size = c.boardSize()});
    c.acceptJudge();
    EXPECT_FALSE(c.isOver());
    c.dismissJudge();
    Access::setStudyMode(c, true);
    c.studyNextProblem();
    EXPECT_FALSE(c.setupActive()) << "a problem is set up over the game, not over tried moves";
    Access::setStudyMode(c, false);
    EXPECT_EQ(sandbox.fake.received("analysis").size(), analysed) << "nothing judged";
    EXPECT_TRUE(c.trialActive());
    EXPECT_EQ(c.game().moves().size(), 4u);

    // In free play one pass is a trial move like any other; the second would end the game.
    Access::setMode(c, GameMode::freePlay);
    await(c.pass());
    EXPECT_EQ(c.game().moves().size(), 5u);
    await(c.pass());
    EXPECT_EQ(c.game().moves().size(), 5u);
    EXPECT_FALSE(c.isOver());

    await(c.exitTrial());
    await(c.pass());
    await(c.pass());
    EXPECT_TRUE(c.isOver()) << "the game itself still ends by passing";
}
