// The coach's briefs as the controller writes them: golden texts of where the user stands,
// of the variation on the board, of the action log and of the game summary on small
// positions; the facts of the last moves and the ownership timeline from the background
// cache; and the worst move's facts computed on the fake engine, which ends every such
// scenario holding the game again.
#include "controller_fixture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Points of a 9-line board and their names there.
constexpr Point kC7{2, 2};
constexpr Point kG3{6, 6};
constexpr Point kG7{6, 2};
constexpr Point kC3{2, 6};

// A 19-line board: points away from the star points, where the fake engine plays first,
// and its first choice for black once C17 and R3 are taken.
constexpr Point kC17{2, 2};
constexpr Point kR3{16, 16};
// The same name as kC3 but another point: on 19 lines the third line from the bottom is y 16, on 9
// lines it is y 6. Mixing the two up still compiles.
constexpr Point kC3on19{2, 16};
constexpr Point kD16{3, 3};

// The fixed closing paragraph of the variation brief. The tests compare it word for word, so a
// change of wording in the controller has to be made here as well.
const QString kVariationInstruction =
    "用户这时说「第 N 手」「N 号」「标着 N 的那颗」，指的是**这个变化里**标着数字 N 的那颗子，不是整局棋的第 N "
    "手；回答要先复述清楚那颗子是谁在哪。用户问「为什么不走别处」时，简报里没有那个点的推演，就如实说引擎只推演了"
    "这条变化、别处没算，可以建议点「试下」自己摆一下看形势。";

// The moves in turn from black; none is a pass.
std::shared_ptr<GoGame> gameOf(int size, const std::vector<std::optional<Point>>& moves)
{
    // Colours come from the game's own turn order, an empty optional being a pass. A refused move
    // only records a failure and the building goes on, so later failures in the same test may
    // merely follow from it.
    auto game = std::make_shared<GoGame>(size, 7.5);
    for (const std::optional<Point>& m : moves) {
        if (m)
            EXPECT_TRUE(game->playMove(m->x, m->y).ok);
        else
            game->pass();
    }
    return game;
}

// count moves (at most 45) on 9 lines, every other row filled from the left, so that
// nothing is captured.
std::shared_ptr<GoGame> longGame(int count)
{
    std::vector<std::optional<Point>> moves;
    // Move 1 lands on A9, move 10 on A7. The empty rows between leave each stone a liberty; a 46th
    // move would ask for row 10, which is off the board.
    for (int i = 0; i < count; ++i)
        moves.push_back(Point{i % 9, 2 * (i / 9)});
    return gameOf(9, moves);
}

// One review entry for move k, odd numbers being black's. The winrate is always black's, while the
// losses are those of the side that moved: white's move 2 taking black from 30% to 42% is a loss
// of 0.12. Without a point the entry stands for a pass.
MoveAnalysis entry(int k, double winrate, double winrateLoss = 0, double scoreLoss = 0, std::optional<Point> point = {})
{
    MoveAnalysis e;
    e.moveNumber = k;
    if (k > 0)
        e.stone = k % 2 == 1 ? Stone::black : Stone::white;
    e.point = point;
    e.winrate = winrate;
    e.winrateLoss = winrateLoss;
    e.scoreLoss = scoreLoss;
    return e;
}

// The same entries as the engine's searches gave them.
std::vector<MoveAnalysis> searchedAll(std::vector<MoveAnalysis> list)
{
    // A filled winrateBefore is what tells a searched move from a quickly estimated one. Entry 0
    // has no move before it and stays as it is.
    for (size_t k = 1; k < list.size(); ++k)
        list[k].winrateBefore = list[k - 1].winrate;
    return list;
}

// Entries 0..count at an even game, the listed ones changed.
std::vector<MoveAnalysis> evenReview(int count, const std::vector<MoveAnalysis>& changed = {})
{
    // The index of an entry equals its move number, which is why there are count + 1 of them. The
    // summary tests rely on this.
    std::vector<MoveAnalysis> list;
    for (int k = 0; k <= count; ++k)
        list.push_back(entry(k, 0.5));
    // The whole entry is replaced, not merged. Its number must lie within 0..count, as the index
    // is not checked.
    for (const MoveAnalysis& e : changed)
        list[size_t(e.moveNumber)] = e;
    return list;
}

}  // namespace

// Each case arranges a fresh controller and compares the entire brief, so punctuation and line
// breaks count too. The cases built on twoMoves share the opening sentence and differ in what
// follows it.
TEST_F(ControllerTest, SituationBrief)
{
    struct Case {
        const char* name;
        std::function<void(GameController&)> arrange;
        QString expected;
    };
    const auto twoMoves = [](GameController& c) { Access::setGame(c, gameOf(9, {kC7, kG3})); };
    const auto freePlay = [twoMoves](GameController& c) {
        twoMoves(c);
        Access::setMode(c, GameMode::freePlay);
    };
    const QString vsAi = "【你现在在哪】和 AI 陪练对局（业余3段），听讲的人执黑，第 2 手已下完，轮黑。";
    const QString free = "【你现在在哪】自由模式（两边都是人下 / 自己摆研究），第 2 手已下完，轮黑。";
    const Case cases[] = {
        {"against the AI", twoMoves, vsAi + "\n"},
        {"the human on white", [twoMoves](GameController& c) { twoMoves(c); Access::setHumanColor(c, Stone::white); },
         "【你现在在哪】和 AI 陪练对局（业余3段），听讲的人执白，第 2 手已下完，轮黑。\n"},
        {"free play", freePlay, free + "\n"},
        {"a set-up position",
         [](GameController& c) {
             // Three black and two white stones are placed without playing a move, hence "已走 0 手".
             // The side to move comes from commitSetup, not from a count of stones.
             auto game = std::make_shared<GoGame>(9, 7.5);
             for (const Point p : {kC7, kG7, Point{4, 4}})
                 game->setupStone(p.x, p.y, Stone::black);
             for (const Point p : {kG3, kC3})
                 game->setupStone(p.x, p.y, Stone::white);
             game->commitSetup(Stone::white);
             Access::setGame(c, game);
         },
         "【你现在在哪】摆棋态（局部题 / 自己摆的局面），盘上黑 3 子、白 2 子，已走 0 手，轮白。\n"},
        {"resigned",
         [twoMoves](GameController& c) {
             twoMoves(c);
             c.resign();
         },
         vsAi + "对局已结束：黑认输。\n"},
        {"two passes",
         [freePlay](GameController& c) {
             // Free play is set before the passes, so both are made by the user. They become moves
             // 3 and 4, which is why the brief speaks of move 4; each is awaited before the next
             // begins.
             freePlay(c);
             await(c.pass());
             await(c.pass());
         },
         "【你现在在哪】自由模式（两边都是人下 / 自己摆研究），第 4 手已下完，轮黑。对局已结束（双方停一手）。\n"},
        {"an accepted judgement",
         [twoMoves](GameController& c) {
             twoMoves(c);
             // The evaluation has to be in place before it is accepted, and its size matches the
             // 9-line board.
             Access::setJudgeEval(c, BoardEval{.winrate = 0.9, .scoreLead = 12.5, .size = 9});
             c.acceptJudge();
         },
         vsAi + "对局已结束（接受了 AI 判定的结果）。\n"},
        {"a record's result",
         [twoMoves](GameController& c) {
             twoMoves(c);
             Access::setRecord(c, "W+R");
         },
         vsAi + "对局已结束（棋谱记载的结果：白棋中盘胜）。\n"},
        {"a trial",
         [](GameController& c) {
             const std::vector<std::optional<Point>> moves = {kC7, kG3, kG7, kC3, std::nullopt};
             Access::setGame(c, gameOf(9, moves));
             Access::setMode(c, GameMode::freePlay);
             // The trial starts from the position after move 1, so game moves 2 to 5 are told as
             // trial moves 1 to 4.
             Access::setTrial(c, 1);
             // The review saw a stone where the game now has a pass: its last entry is not
             // this move's.
             std::vector<Move> reviewed = c.game().moves();
             // Index 4 is move 5, the pass. With a stone there in the reviewed sequence, the 52%
             // of the last entry must not be told for the pass.
             reviewed[4].point = Point{4, 4};
             // The changes are differences between neighbouring entries: 50% to 46% gives -4% for
             // the first trial move, 46% to 50% gives +4% for the second, and the third, staying
             // at 50%, shows no change at all.
             Access::setLiveReview(
                 c, {entry(0, 0.5), entry(1, 0.5), entry(2, 0.46), entry(3, 0.5), entry(4, 0.5), entry(5, 0.52)},
                 reviewed);
         },
         "【你现在在哪】自由模式（两边都是人下 / 自己摆研究），第 5 手已下完，轮白。\n"
         "⚠️ 正在试下：从第 1 手的局面起试了 4 手（退出试下会全部撤回、不算正式对局）："
         // Nobody searched these moves: the quick evaluation's figures, marked as such.
         "试下第 1 手 白 G3（黑胜率 46%，-4%）（粗估）、试下第 2 手 黑 G7（黑胜率 50%，+4%）（粗估）、"
         "试下第 3 手 白 C3（黑胜率 50%）（粗估）、"
         "试下第 4 手 黑 停一手。「我试的那手」「刚才那手」指的就是这里的手。\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = make();
        k.arrange(c);
        EXPECT_EQ(c.situationBrief(), k.expected);
    }
    // Writing these briefs must not start an engine, whatever state the game is in.
    EXPECT_EQ(factoryCalls, 0);
}

TEST_F(ControllerTest, VariationBrief)
{
    GameController& c = make();
    Access::setGame(c, gameOf(9, {}));
    EXPECT_FALSE(c.variationBrief());

    // The last two arguments are the step shown and the number of the move the variation starts
    // from. At step 0 every move is still listed, each marked as not shown yet.
    Access::setVariation(c, {kC7, kG3, kG7}, Stone::white, "", 0, 0);
    EXPECT_EQ(c.variationBrief(), "【棋盘上正在播放的变化】这是一条 AI 推荐的变化，共 3 手，棋子上标着数字，当前显示到第 0 号。\n"
                                  "变化着法：1 白 C7（还没显示）、2 黑 G3（还没显示）、3 白 G7（还没显示）。\n" +
                                      kVariationInstruction + "\n");

    // Numbers continue from the base move: base 10 makes the three moves 11, 12 and 13, and step 2
    // is told as number 10 + 2 = 12, leaving only 13 marked as not shown.
    Access::setVariation(c, {kC7, kG3, kG7}, Stone::black, "复盘第 10 手后 AI 的第 1 个候选 C7 的后续变化", 2, 10);
    EXPECT_EQ(c.variationBrief(),
              "【棋盘上正在播放的变化】这是复盘第 10 手后 AI 的第 1 个候选 C7 的后续变化，共 3 手，棋子上标着数字，当前显示到第 12 号。\n"
              "变化着法：11 黑 C7、12 白 G3、13 黑 G7（还没显示）。\n" +
                  kVariationInstruction + "\n");

    Access::setVariation(c, {kC7}, Stone::black, "", 5, 0);
    EXPECT_TRUE(c.variationBrief()->startsWith("【棋盘上正在播放的变化】这是一条 AI 推荐的变化，共 1 手，棋子上标着数字，当前显示到第 1 号。\n"
                                               "变化着法：1 黑 C7。\n"))
        << "a step past the end shows the whole variation";
}

TEST_F(ControllerTest, ActionLogKeepsTheNewestFifteen)
{
    GameController& c = make();
    Access::setGame(c, gameOf(9, {kC7, kG3, kG7}));
    // Putting a game on the board logs nothing by itself, so the count below starts from zero.
    EXPECT_EQ(c.eventsBrief(), "");
    for (int i = 1; i <= 16; ++i)
        Access::logEvent(c, QString("动作 %1").arg(i));
    // Sixteen actions go in and the first is dropped. This and the count of lines are fatal checks
    // because the code after them indexes into the lists.
    ASSERT_EQ(c.events().size(), 15u);
    EXPECT_EQ(c.events().front().text, "动作 2");
    const QStringList lines = c.eventsBrief().split('\n');
    ASSERT_EQ(lines.size(), 17) << "the heading, 15 actions and the final line break";
    EXPECT_EQ(lines[0], "【最近做过的事（按时间先后）】");
    // Each action carries the move number at which it was done; here the game stands at move 3
    // throughout.
    EXPECT_EQ(lines[1], "  第 3 手时：动作 2");
    EXPECT_EQ(lines[15], "  第 3 手时：动作 16");
    EXPECT_EQ(lines[16], "");
}

TEST_F(ControllerTest, GameSummary)
{
    // The grade follows the points, not the winrate: move 1 loses 20% but 1.5 points and is a
    // slight loss (小亏), 2 points make a mistake (失误), 5 a blunder (恶手). Half a point is not
    // printed. Moves 3 and 4 tie at 5%, and move 3 takes the third place. Move 5 is told with its
    // given loss of 4% although the winrate rises.
    const std::vector<MoveAnalysis> losses = {
        entry(1, 0.3, 0.2, 1.5, kC7),   entry(2, 0.42, 0.12, 5, kG3), entry(3, 0.37, 0.05, 2, kG7),
        entry(4, 0.42, 0.05, 0.5, kC3), entry(5, 0.52, 0.04, 0.5),
    };
    struct Case {
        const char* name;
        std::function<void(GameController&)> arrange;
        std::vector<MoveAnalysis> analysis;
        QString expected;
    };
    // The game supplies only the number of moves and whose turn it is. Its stones lie elsewhere
    // than the entries say (move 1 is on A9), and the expected names, such as C7, come from the
    // entries.
    const auto game = [](int moves, std::optional<GameMode> mode = std::nullopt) {
        return [moves, mode](GameController& c) {
            Access::setGame(c, longGame(moves));
            if (mode)
                Access::setMode(c, *mode);
        };
    };
    // A loss of 2% is too small to be listed, while one of 4% is listed even at half a point. The
    // winrate line takes the start, each tenth move and the last one; a last move that is itself a
    // tenth appears once, as the present.
    const Case cases[] = {
        {"one move against the AI", game(1), {entry(0, 0.5), entry(1, 0.55, 0, 0, kC7)},
         "【整局回顾】共 1 手，听讲的人执黑。\n黑棋胜率走势：开局 50% → 现在 55%。\n"
         "听讲的人没有明显失误，目前的差距是细微的累计，不是某一手的问题。\n"},
        {"free play, the three largest losses", game(5, GameMode::freePlay), evenReview(5, losses),
         "【整局回顾】共 5 手。\n黑棋胜率走势：开局 50% → 现在 52%。\n"
         "损失最大的几手：第 1 手 黑 C7：胜率 −20%、约 −2 目（小亏）；第 2 手 白 G3：胜率 −12%、约 −5 目（恶手）；"
         "第 3 手 黑 G7：胜率 −5%、约 −2 目（失误）。\n"},
        {"the listener's losses and the opponent's worst", game(5), evenReview(5, losses),
         "【整局回顾】共 5 手，听讲的人执黑。\n黑棋胜率走势：开局 50% → 现在 52%。\n"
         "听讲的人损失最大的几手：第 1 手 黑 C7：胜率 −20%、约 −2 目（小亏）；第 3 手 黑 G7：胜率 −5%、约 −2 目（失误）；"
         "第 5 手 黑 停一手：胜率 −4%（小亏）。\n"
         "对手损失最大的一手：第 2 手 白 G3：胜率 −12%、约 −5 目（恶手）。\n"},
        {"free play without mistakes", game(2, GameMode::freePlay), evenReview(2, {entry(2, 0.52, 0.02, 1, kG3)}),
         "【整局回顾】共 2 手。\n黑棋胜率走势：开局 50% → 现在 52%。\n双方都没有明显失误。\n"},
        {"every tenth move up to the last",
         game(25),
         evenReview(25, {entry(10, 0.6), entry(20, 0.7), entry(25, 0.8)}),
         "【整局回顾】共 25 手，听讲的人执黑。\n黑棋胜率走势：开局 50% → 第 10 手 60% → 第 20 手 70% → 现在 80%。\n"
         "听讲的人没有明显失误，目前的差距是细微的累计，不是某一手的问题。\n"},
        {"the last move on a tenth", game(20), evenReview(20, {entry(10, 0.6), entry(20, 0.7)}),
         "【整局回顾】共 20 手，听讲的人执黑。\n黑棋胜率走势：开局 50% → 第 10 手 60% → 现在 70%。\n"
         "听讲的人没有明显失误，目前的差距是细微的累计，不是某一手的问题。\n"},
        {"a record reviewed in part",
         [](GameController& c) {
             // Thirty moves with entries only up to 12: the summary must warn from move 13 on, and
             // its last figure is named "第 12 手" because it is not the present position.
             Access::setGame(c, longGame(30));
             Access::setRecord(c, std::nullopt, Stone::white);
         },
         evenReview(12, {entry(12, 0.45)}),
         "【整局回顾】共 30 手，听讲的人执白。⚠️ 这次只回顾到第 12 手，第 13 手起还没分析，不要对那之后的着法下结论。\n"
         "黑棋胜率走势：开局 50% → 第 10 手 50% → 第 12 手 45%。\n"
         "听讲的人没有明显失误，目前的差距是细微的累计，不是某一手的问题。\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = make();
        k.arrange(c);
        EXPECT_EQ(c.liveReviewFacts(searchedAll(k.analysis)), k.expected);
        EXPECT_EQ(c.liveReviewFacts({entry(0, 0.5)}), "") << "nothing to tell before a move";
    }
}

TEST_F(ControllerTest, GameSummaryOverSearchedAndEstimatedMoves)
{
    // Moves 2 and 3 were searched; 1, 4 and 5 have only the quick evaluation, whose large
    // losses are no blunders, no mistakes and not among the largest.
    std::vector<MoveAnalysis> mixed = evenReview(
        12, {entry(1, 0.3, 0.2, 6, kC7), entry(2, 0.42, 0.12, 5, kG3), entry(3, 0.37, 0.06, 2, kG7),
             entry(4, 0.5, 0.3, 9, kC3), entry(5, 0.45, 0.08, 3, kG3), entry(10, 0.4)});
    // Only the presence of winrateBefore matters for this text; the printed losses come from
    // winrateLoss.
    for (const int searched : {2, 3})
        mixed[size_t(searched)].winrateBefore = 0.5;
    GameController& c = make();
    Access::setGame(c, longGame(12));
    // The listener is black, so the rough list holds moves 1 and 5, without points or grades.
    // White's move 4 has the largest loss of all, 30%, but being an estimate it neither replaces
    // move 2 as the opponent's worst nor gets a mention.
    EXPECT_EQ(c.liveReviewFacts(mixed),
              "【整局回顾】共 12 手，听讲的人执黑。\n黑棋胜率走势：开局 50% → 第 10 手 40%（粗估） → 现在 50%（粗估）。\n"
              "听讲的人损失最大的几手：第 3 手 黑 G7：胜率 −6%、约 −2 目（失误）。\n"
              "还没算透的几手（粗估）：只是引擎的第一感，常差出好几目，不能说成恶手或失误，也不能说是损失最大的："
              "第 1 手 黑 C7：胜率约 −20%（粗估）；第 5 手 黑 G3：胜率约 −8%（粗估）。\n"
              "对手损失最大的一手：第 2 手 白 G3：胜率 −12%、约 −5 目（恶手）。\n");

    // Nothing searched: no grade at all, and no claim that there was no mistake either.
    Access::setMode(c, GameMode::freePlay);
    // In free play neither side is the listener, so white's estimated loss is told as well.
    const std::vector<MoveAnalysis> raw = evenReview(2, {entry(2, 0.3, 0.2, 7, kG3)});
    // Drops the heading and the winrate line, the first two lines of the summary.
    EXPECT_EQ(c.liveReviewFacts(raw).section('\n', 2),
              "已算透的着法里没有明显失误。\n"
              "还没算透的几手（粗估）：只是引擎的第一感，常差出好几目，不能说成恶手或失误，也不能说是损失最大的："
              "第 2 手 白 G3：胜率约 −20%（粗估）。\n");
}

TEST_F(ControllerTest, FactsOfTheLastMovesFromTheBackgroundCache)
{
    GameController& c = make();
    Access::setGame(c, gameOf(9, {}));
    EXPECT_EQ(c.recentMoveFacts(), "");

    Access::setGame(c, gameOf(9, {kC7}));
    EXPECT_EQ(c.recentMoveFacts(), "");
    // The second field is the ownership map before the move, the third the map after it; 81 values
    // are one for each point of the 9-line board.
    Access::cacheFacts(c, 1, {"第一手的事实\n", {}, std::vector<double>(81, 0.1)});
    EXPECT_EQ(c.recentMoveFacts(), "【刚下的这几手（已算透）】\n第一手的事实\n");

    // Three moves: only the last two are told, and a move's facts belong to its sequence.
    Access::setGame(c, gameOf(9, {kC7, kG3, kG7}));
    Access::cacheFacts(c, 1, {"第一手\n", {}, std::vector<double>(81, 0.1)});
    Access::cacheFacts(c, 2, {"第二手\n", {}, std::nullopt});
    // An empty text leaves move 3 out of the brief, yet its map before the move still serves as
    // the state after move 2. It has no map after it, so the timeline has no entry for move 3.
    Access::cacheFacts(c, 3, {"", std::vector<double>(81, 0.3), std::nullopt});
    EXPECT_EQ(c.recentMoveFacts(), "【刚下的这几手（已算透）】\n第二手\n");
    // Moves count from 1, so with three played both 0 and 4 are out of range and give nothing.
    EXPECT_FALSE(c.liveFactsAt(0));
    EXPECT_FALSE(c.liveFactsAt(4));
    const GameTimeline::Timeline timeline = c.ownershipTimeline();
    ASSERT_EQ(timeline.size(), 2u) << "move 1 from its own map, move 2 from the map before move 3";
    EXPECT_EQ(timeline.at(1), std::vector<double>(81, 0.1));
    EXPECT_EQ(timeline.at(2), std::vector<double>(81, 0.3));

    // Moves 2 and 3 are on the same points as before; only the first differs, and that alone must
    // make their cached facts unreachable.
    Access::setGame(c, gameOf(9, {kC3, kG3, kG7}));
    EXPECT_FALSE(c.liveFactsAt(2)) << "another first move, other keys";
    EXPECT_EQ(c.recentMoveFacts(), "");
    EXPECT_EQ(c.timelineFacts(), "");
}

TEST_F(ControllerTest, LocalProblems)
{
    struct Case {
        const char* name;
        std::vector<Point> stones;
        bool commit;
        bool clearedAfter;
        bool local;
    };
    std::vector<Point> square;
    // Eight columns by three rows, the last stone at (7, 2): the largest count and the full width
    // of a local problem at once.
    for (int i = 0; i < 24; ++i)
        square.push_back({i % 8, i / 8});
    std::vector<Point> tooMany = square;
    // This stone is still within the 8 lines, so only the count of 25 can turn the case down.
    tooMany.push_back({0, 3});
    const Case cases[] = {
        {"24 stones within 8 lines", square, true, false, true},
        {"25 stones", tooMany, true, false, false},
        {"9 columns apart", {{0, 0}, {8, 0}}, true, false, false},
        {"stones but no set-up", {{0, 0}}, false, false, false},
        {"a set-up board emptied again", {{0, 0}}, true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto game = std::make_shared<GoGame>(19, 7.5);
        for (const Point p : k.stones)
            game->setupStone(p.x, p.y, Stone::black);
        if (k.commit)
            game->commitSetup(Stone::black);
        // Clearing comes after the commit, so the case has a set-up behind it but no stones left.
        if (k.clearedAfter)
            game->clearBoardForSetup();
        GameController& c = make();
        Access::setGame(c, game);
        EXPECT_EQ(c.isLocalProblem(), k.local);
    }
}

TEST_F(ControllerTest, WorstMoveFactsOnTheEngine)
{
    struct Case {
        const char* name;
        Point third;
        QString choiceLine;
        bool gap;
    };
    const Case cases[] = {
        {"another first choice", kC3on19, "【AI 首选：D16】\n", true},
        {"the first choice itself", kD16, "【AI 首选】就是这一手，选点与 AI 一致。\n", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Having the move is worth 4 points to the fake: by its search, move 3 costs black
        // some 9 points, a mistake still once searched.
        GameController& c = make("tempo 4\n");
        Access::setMode(c, GameMode::freePlay);
        // Each tap is awaited, so the stones alternate and the third is black's move 3, the one
        // the entries below blame.
        for (const Point p : {kC17, kR3, k.third})
            await(c.tapPoint(p));
        // Move 1 lost more but only 1.5 points: not a mistake worth the engine's time.
        const std::vector<MoveAnalysis> analysis = {entry(0, 0.5), entry(1, 0.3, 0.2, 1.5, kC17),
                                                    entry(2, 0.32), entry(3, 0.22, 0.1, 3, k.third)};
        // The entries have no winrateBefore, so quick estimates are enough to choose the move; the
        // facts themselves come from the engine.
        const std::optional<QString> facts = await(c.worstMoveFacts(analysis));
        ASSERT_TRUE(facts);
        const QString where = BoardBrief::gtpCoord(k.third, 19);
        EXPECT_TRUE(facts->startsWith("【失误详情】\n【实际这手：第 3 手 黑 " + where + "】\n落点：")) << facts->toStdString();
        EXPECT_TRUE(facts->contains(k.choiceLine)) << facts->toStdString();
        // When the move played is the engine's own first choice there is nothing to compare, and
        // the paragraph on the gap must be missing.
        EXPECT_EQ(facts->contains("\n【差距】实际这手"), k.gap) << facts->toStdString();
        expectEngineAtGame();

        // The count is taken after the first answer. An unchanged count together with an equal
        // text shows that the second answer cost no search.
        const qsizetype asked = receivedStarting("analysis", "kata-analyze");
        EXPECT_EQ(await(c.worstMoveFacts(analysis)), facts);
        EXPECT_EQ(receivedStarting("analysis", "kata-analyze"), asked) << "the second time from the cache";
    }
}

TEST_F(ControllerTest, WorstMoveFactsWithoutTheEngine)
{
    GameController& c = make();
    Access::setGame(c, gameOf(9, {kC7, kG3, kG7}));
    EXPECT_FALSE(await(c.worstMoveFacts({entry(0, 0.5), entry(1, 0.3, 0.2, 1.5, kC7), entry(2, 0.5, 0.4, 9)})))
        << "a small loss and a pass are no worst move";
    // The loss of 5 points would qualify by its size; only its colour rules it out.
    EXPECT_FALSE(await(c.worstMoveFacts({entry(0, 0.5), entry(1, 0.4), entry(2, 0.5, 0.2, 5, kG3)})))
        << "the listener plays black: white's mistake is not the listener's";
    // Stored under move 3 of the present game, so asking about that move finds it before an engine
    // is needed.
    Access::cacheWorstFacts(c, 3, "【失误详情】\n早已算好\n");
    for (int ask = 1; ask <= 2; ++ask) {
        EXPECT_EQ(await(c.worstMoveFacts({entry(0, 0.5), entry(1, 0.5), entry(2, 0.5), entry(3, 0.3, 0.2, 5, kG7)})),
                  "【失误详情】\n早已算好\n")
            << "ask " << ask << ": the cache keeps its text";
    }
    // Moves 3 and 5 both lose 5 points, and move 5 loses more winrate, 30% against 20%. It is
    // chosen but the game has only three moves, and the cached facts of move 3 must not be given
    // in its place.
    EXPECT_FALSE(await(c.worstMoveFacts({entry(0, 0.5), entry(1, 0.5), entry(2, 0.5), entry(3, 0.3, 0.2, 5, kG7),
                                         entry(5, 0.2, 0.3, 5, kC3)})))
        << "the worst move is beyond the game";
    EXPECT_FALSE(await(Access::moveFacts(c, {Move{Stone::black, std::nullopt, {}}}, 1))) << "a pass has no facts";
    EXPECT_EQ(factoryCalls, 0) << "none of this needs the engine";
}

TEST_F(ControllerTest, FactsOfASearchCutBelowTheFloor)
{
    // The fake's short searches stay below a high floor: the position is searched once
    // more, the facts say how far the search got, and the first choice's status changes are
    // left out (its visits do not tell them).
    struct Case {
        const char* name;
        int floor;
        qsizetype searches;
        bool rough;
    };
    for (const Case& k : {Case{"deep enough", 0, 1, false}, Case{"cut below the floor", 1000000, 2, true}}) {
        SCOPED_TRACE(k.name);
        // A copy of the fixture's timings with both floors changed: at 0 any search is deep
        // enough, at 1000000 none of the fake's is.
        ControllerTimings floors = fakeTimings();
        floors.factsVisitFloor = k.floor;
        floors.candidateVisitFloor = k.floor;
        GameController& c = make({}, floors);
        Access::setMode(c, GameMode::freePlay);
        Access::setGame(c, std::make_shared<GoGame>(9, 7.5));
        // The engine is started and given the position first, so whatever that sends is already in
        // the count taken below.
        ASSERT_TRUE(await(Access::sync(c)));
        // The prefix names black as the side to move, so it counts searches of the position before
        // black's move and not of the one after it.
        const auto searches = [this] { return receivedStarting("analysis", "kata-analyze black interval 20 maxmoves"); };
        const qsizetype before = searches();
        const std::optional<MoveFactsResult> facts = await(Access::moveFacts(c, {Move{Stone::black, Point{1, 4}, {}}}, 1));
        ASSERT_TRUE(facts);
        EXPECT_EQ(searches() - before, k.searches);
        EXPECT_GT(facts->visitsBefore, 0);
        const QString rough = QStringLiteral("⚠️ 这手之前的局面只算了 ") + QString::number(facts->visitsBefore) + " 次，没算透";
        EXPECT_EQ(facts->text.contains(rough), k.rough) << facts->text.toStdString();
        // Takes only the text after the heading of the first choice, since the part on the move
        // played may hold the same words. The check for an empty rest matters: without it the
        // rough case, which expects the words to be missing, would pass on no text at all.
        const QString best = facts->text.section(QStringLiteral("【AI 首选："), 1);
        ASSERT_FALSE(best.isEmpty()) << facts->text.toStdString();
        EXPECT_EQ(best.contains(QStringLiteral("这手之后：")), !k.rough) << best.toStdString();
    }
}

TEST_F(ControllerTest, WorstMoveFactsWhenTheEngineFails)
{
    // Only undo is refused, so the three taps still go through and the failure comes when the
    // facts are computed.
    GameController& c = make("analysis: refuse undo = cannot undo\n");
    Access::setMode(c, GameMode::freePlay);
    for (const Point p : {kC17, kR3, kC3on19})
        await(c.tapPoint(p));
    // Capturing starts after the moves are played, so the log holds only what the request for
    // facts writes.
    LogCapture log;
    const std::vector<MoveAnalysis> analysis = {entry(0, 0.5), entry(1, 0.5), entry(2, 0.5),
                                                entry(3, 0.3, 0.2, 5, kC3on19)};
    EXPECT_FALSE(await(c.worstMoveFacts(analysis)));
    // The failure is logged exactly once, and the caller gets an empty result instead of an
    // exception.
    EXPECT_EQ(log.linesStartingWith("失误详情分析失败："), QStringList({"失误详情分析失败：GoEngineException: cannot undo"}));
    // A failed background computation must not show up as an error to the user.
    EXPECT_FALSE(c.errorText());
    // Even with undo refused the engine has to end at the game's position, so the way back cannot
    // depend on undo succeeding.
    expectEngineAtGame();
}
