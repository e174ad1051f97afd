// The coach's what-if trials and candidate facts on small positions: the refusals that need
// no engine, trials on the fake KataGo with and without a comparison move, from a variation
// in its own colours and on the review board it is drawn on, a failing trial, and the
// candidate and evaluation facts of a cached deep analysis. Every trial ends with the
// engine holding the game's position.
#include "controller_fixture.h"
#include "coach/board_brief.h"
#include "support/log_capture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Points of a 9-line board.
constexpr Point kA9{0, 0};
// y counts from the top and the printed row from the bottom, so the row is 9 - y: y = 1 is row 8,
// y = 6 is row 3.
constexpr Point kB9{1, 0};
constexpr Point kA8{0, 1};
constexpr Point kC3{2, 6};
constexpr Point kC7{2, 2};
constexpr Point kD3{3, 6};
constexpr Point kE3{4, 6};
constexpr Point kE5{4, 4};
constexpr Point kG3{6, 6};
constexpr Point kG7{6, 2};
// Column letters skip I, so x = 7 is H and x = 8 is J.
constexpr Point kH1{7, 8};
constexpr Point kJ1{8, 8};
constexpr Point kJ2{8, 7};

// Black E5, white B9, black E3, white A8, black H1, white C7, black J2, white G7: black to
// move, and black A9 and white J1 would have no liberty.
const std::vector<Point> kMoves = {kE5, kB9, kE3, kA8, kH1, kC7, kJ2, kG7};

// Colours come from the turn order alone, black first, so an even number of moves leaves black to
// play. EXPECT is used because gtest's ASSERT macros cannot return from a function with a result;
// an illegal move in a list fails the test but still yields a game.
std::shared_ptr<GoGame> gameOf(const std::vector<Point>& moves)
{
    auto game = std::make_shared<GoGame>(9, 7.5);
    for (const Point p : moves)
        EXPECT_TRUE(game->playMove(p.x, p.y).ok);
    return game;
}

// A missing text becomes an empty list: splitting an empty string gives one empty part, which is
// dropped like the part after a final newline. Only that last part is dropped, so blank lines
// inside the text still count.
QStringList linesOf(const std::optional<QString>& text)
{
    QStringList lines = text.value_or(QString()).split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// Black's win rate in percent and black's lead from an evaluation line.
struct Evaluated {
    int percent = 0;
    // In points, negative when white leads.
    double blackLead = 0;
};

// Gives nothing if the line has another form or if the words before the colon are not exactly the
// label, so a caller checks the wording and reads the figures in one step.
std::optional<Evaluated> readEvaluation(const QString& line, const QString& label)
{
    static const QRegularExpression form(QStringLiteral("^(.*)：黑胜率 (\\d+)%，(黑|白)领先约 (\\d+\\.\\d) 目$"));
    const QRegularExpressionMatch m = form.match(line);
    if (!m.hasMatch() || m.captured(1) != label)
        return std::nullopt;
    const double lead = m.captured(4).toDouble();
    // The printed lead has no sign, so the colour word supplies it: "白领先约 3.5 目" becomes -3.5.
    return Evaluated{m.captured(2).toInt(), m.captured(3) == u"黑" ? lead : -lead};
}

OwnershipMap mapOf(double value)
{
    // One value for each of the 9 × 9 points.
    return OwnershipMap(81, value);
}

}  // namespace

class WhatIfTest : public ControllerTest {
protected:
    // The mode and the game are put straight into the controller, so nothing here sends the
    // position to the engine; a test that compares engine commands awaits the sync itself.
    GameController& onBoard(const std::vector<Point>& moves = kMoves, const QString& script = {})
    {
        GameController& c = make(script);
        Access::setMode(c, GameMode::freePlay);
        Access::setGame(c, gameOf(moves));
        return c;
    }
    // Tests note the size of this list before a question and look only at what was added after it.
    QStringList analysisPositions() const { return positionCommands(sandbox.fake.received("analysis")); }
};

TEST_F(WhatIfTest, RefusalsNeedNoEngine)
{
    struct Case {
        const char* name;
        Point asked;
        // Variation moves played before the asked one. Their colours alternate back from the asked
        // colour: with one move before a black question, that move is white's.
        std::vector<Point> prefix;
        // Without a colour the question is about the side to move in the live game, black here.
        std::optional<Stone> colour;
        // The caller's name for the position, which the answer repeats word for word.
        QString words;
        // A point that is taken or forbidden gets a sentence for the coach; a question that makes
        // no sense on the board gets nothing.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"an occupied point", kE5, {}, std::nullopt, "当前局面", "【试算：你问的 E5】在当前局面上 E5 已经有子了，不能走。\n"},
        {"suicide", kA9, {}, std::nullopt, "当前局面", "【试算：你问的 A9】在当前局面上 黑走 A9 不合法（自杀或打劫禁着）。\n"},
        {"suicide for the variation's colour", kJ1, {}, Stone::white, "当前局面（变化的第 1 手处）",
         "【试算：你问的 J1】在当前局面（变化的第 1 手处）上 白走 J1 不合法（自杀或打劫禁着）。\n"},
        {"occupied by the variation's own stone", kC3, {kC3}, Stone::black, "变化前 1 手之后的局面",
         "【试算：你问的 C3】在变化前 1 手之后的局面上 C3 已经有子了，不能走。\n"},
        {"a variation move the board refuses", kC3, {kE5}, Stone::white, "变化前 1 手之后的局面", std::nullopt},
        {"off the board", Point{9, 0}, {}, std::nullopt, "当前局面", std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new controller for each case, so the empty event list below speaks for this case
        // alone.
        GameController& c = onBoard();
        EXPECT_EQ(await(c.whatIfFacts(k.asked, kG3, k.prefix, k.colour, k.words)), k.expected);
        EXPECT_TRUE(c.events().empty()) << "nothing was tried";
    }
    GameController& c = onBoard();
    // The asked move is legal here and would be tried, so the busy flag alone accounts for the
    // refusal.
    Access::setLiveReviewBusy(c, true);
    EXPECT_FALSE(await(c.whatIfFacts(kC3, kG3, {}, std::nullopt, "当前局面"))) << "the engine is busy with the review";
    EXPECT_EQ(factoryCalls, 0);
}

TEST_F(WhatIfTest, NotWhileTheAiThinks)
{
    GameController& c = make("play: delay 700 genmove\n");
    // A QCoro task starts at once and runs to its first suspension, so the move is under way
    // before it is awaited. The delayed genmove keeps the AI's answer pending while the question
    // is put.
    QCoro::Task<bool> move = c.humanPlay(Point{2, 2});
    ASSERT_TRUE(c.aiThinking());
    EXPECT_FALSE(await(c.whatIfFacts(Point{16, 16}, std::nullopt, {}, std::nullopt, "当前局面")));
    // The move has to finish before the engine is compared with the game, and the refused question
    // must not have disturbed it.
    EXPECT_TRUE(await(std::move(move)));
    expectEngineAtGame();
}

TEST_F(WhatIfTest, TrialsOnTheEngine)
{
    struct Case {
        const char* name;
        std::optional<Point> comparison;
        QStringList tried;  // the trial's moves and undos on the engine
        bool compared;
    };
    // Both trials start from the same position, so the first is undone before the second is
    // played. A comparison that equals the asked move, or that the board refuses, is dropped
    // without spoiling the answer for C3.
    const Case cases[] = {
        {"with the recommended move", kG3, {"play black C3", "undo", "play black G3", "undo"}, true},
        {"the recommendation is the asked move", kC3, {"play black C3", "undo"}, false},
        {"a recommendation the board refuses", kE5, {"play black C3", "undo"}, false},
        {"without a recommendation", std::nullopt, {"play black C3", "undo"}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameController& c = onBoard();
        // The position has to reach the engine first; otherwise its own play commands would land
        // in the slice that is compared with the trial's.
        ASSERT_TRUE(await(Access::sync(c)));
        const qsizetype before = analysisPositions().size();
        const std::optional<QString> text = await(c.whatIfFacts(kC3, k.comparison, {}, std::nullopt, "当前局面"));
        ASSERT_TRUE(text);
        EXPECT_EQ(analysisPositions().mid(before), k.tried);
        const QStringList lines = linesOf(text);
        // Two lines are the header and the evaluation of C3; a comparison adds the evaluation of
        // G3, the verdict and the line on where the points are lost.
        ASSERT_EQ(lines.size(), k.compared ? 5 : 2) << text->toStdString();
        EXPECT_EQ(lines[0], "【试算：你问的 C3】");
        const std::optional<Evaluated> asked = readEvaluation(lines[1], "在当前局面上黑走 C3");
        ASSERT_TRUE(asked) << lines[1].toStdString();
        if (k.compared) {
            const std::optional<Evaluated> other = readEvaluation(lines[2], "对比黑走 G3（变化 / 推荐里的那手）");
            ASSERT_TRUE(other) << lines[2].toStdString();
            static const QRegularExpression verdict(QStringLiteral("^C3 比 G3 (好|差)约 (\\d+)% / (\\d+\\.\\d) 目。$"));
            const QRegularExpressionMatch m = verdict.match(lines[3]);
            ASSERT_TRUE(m.hasMatch()) << lines[3].toStdString();
            // The printed figures are rounded; the verdict and the gap agree with them.
            const int rateGap = asked->percent - other->percent;
            const double pointGap = asked->blackLead - other->blackLead;
            // Two rates that print the same percentage leave the verdict's word open, so it is
            // checked only from a printed gap of one percent. Black is to move, so a higher black
            // rate is the better move.
            if (std::abs(rateGap) >= 1) {
                EXPECT_EQ(m.captured(1), rateGap > 0 ? "好" : "差");
            }
            // Rounding can shift the gap by a tenth: leads of 2.04 and 1.06 print as 2.0 and 1.1,
            // a gap of 0.9, while their true gap 0.98 prints as 1.0. The extra 0.01 absorbs
            // floating-point error.
            EXPECT_NEAR(m.captured(3).toDouble(), std::abs(pointGap), 0.11);
            const bool noGap = lines[4] == "实际这手与 AI 首选差别很小，可以算同样的选择。";
            EXPECT_TRUE(noGap || lines[4].startsWith("G3 比 C3 亏在：") || lines[4].startsWith("C3 比 G3 亏在："))
                << lines[4].toStdString();
            // Nearly equal leads such as 1.04 and 1.06 already print 0.1 apart, so the losing side
            // is checked only from 0.2. A positive gap means C3 is better for black, and the
            // sentence then begins with G3 as the move that loses.
            if (!noGap && std::abs(pointGap) >= 0.2) {
                EXPECT_TRUE(lines[4].startsWith(pointGap > 0 ? "G3 比 C3 亏在：" : "C3 比 G3 亏在："))
                    << lines[4].toStdString();
            }
        }
        ASSERT_FALSE(c.events().empty());
        EXPECT_EQ(c.events().back().text, "问了「C3 怎么样」，引擎试算了");
        expectEngineAtGame();
    }
}

TEST_F(WhatIfTest, FromAVariationInItsOwnColours)
{
    // A variation that begins with white while black is to move: its second move is black's.
    GameController& c = onBoard();
    ASSERT_TRUE(await(Access::sync(c)));
    const qsizetype before = analysisPositions().size();
    // The colour belongs to the asked D3, which makes the C3 before it white's, although the live
    // game has black to move.
    const std::optional<QString> text = await(c.whatIfFacts(kD3, kG3, {kC3}, Stone::black, "变化前 1 手之后的局面"));
    ASSERT_TRUE(text);
    // The variation's move is played once and both trials stand on top of it; the last undo takes
    // it back.
    EXPECT_EQ(analysisPositions().mid(before),
              QStringList({"play white C3", "play black D3", "undo", "play black G3", "undo", "undo"}));
    EXPECT_TRUE(text->startsWith("【试算：你问的 D3】\n在变化前 1 手之后的局面上黑走 D3：黑胜率 ")) << text->toStdString();
    EXPECT_TRUE(text->contains("\n对比黑走 G3（变化 / 推荐里的那手）：黑胜率 "));
    expectEngineAtGame();
}

TEST_F(WhatIfTest, OnTheReviewBoardOfAVariation)
{
    // Review stands after move 4; the variation shown there starts with black's H1, which
    // the live game has played since.
    GameController& c = onBoard();
    ASSERT_TRUE(await(Access::sync(c)));
    // After E5, B9, E3 and A8 it is black's turn on the review board and H1 is still free.
    Access::setReview(c, gameOf({kMoves.begin(), kMoves.begin() + 4}));
    Access::setVariation(c, {kH1, kJ2}, Stone::black, "", 1, 4);
    // No colour is passed, so H1 is judged on the live board, where it is black's fifth move.
    EXPECT_EQ(await(c.whatIfFacts(kH1, std::nullopt, {}, std::nullopt, "当前局面")),
              "【试算：你问的 H1】在当前局面上 H1 已经有子了，不能走。\n")
        << "a question about the live position";

    const qsizetype before = analysisPositions().size();
    // The same point with a colour is a question about the variation, so it is judged on the
    // review board and tried there.
    const std::optional<QString> text = await(c.whatIfFacts(kH1, std::nullopt, {}, Stone::black, "当前局面（变化的第 1 手处）"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith("【试算：你问的 H1】\n在当前局面（变化的第 1 手处）上黑走 H1：黑胜率 ")) << text->toStdString();
    // The review position is not the one the engine holds, so it is built from boardsize on, and
    // the live game has to be built again afterwards.
    const QStringList sent = analysisPositions().mid(before);
    const QStringList review = {"boardsize 9", "komi 7.5", "clear_board", "play black E5", "play white B9",
                                "play black E3", "play white A8", "play black H1", "undo"};
    EXPECT_EQ(sent.mid(0, review.size()), review) << "the review board, the trial, then the live game again";
    // One play command for each of the eight live moves, and no more.
    EXPECT_EQ(sent.mid(review.size()).filter(QRegularExpression("^play ")).size(), qsizetype(kMoves.size()));
    expectEngineAtGame();
}

TEST_F(WhatIfTest, AFailingTrialIsLoggedAndTheGameSentAgain)
{
    // The trial's moves are accepted and only taking them back fails, which leaves the engine with
    // a stone the game does not have.
    GameController& c = onBoard(kMoves, "analysis: refuse undo = cannot undo\n");
    LogCapture log;
    EXPECT_FALSE(await(c.whatIfFacts(kC3, kG3, {}, std::nullopt, "当前局面")));
    EXPECT_EQ(log.linesStartingWith("试算失败："), QStringList({"试算失败：GoEngineException: cannot undo"}));
    EXPECT_TRUE(c.events().empty());
    // The failure goes to the log only; the player sees no error and no event.
    EXPECT_FALSE(c.errorText());
    expectEngineAtGame();
}

TEST_F(WhatIfTest, CandidateFactsFromTheMoversSide)
{
    // The candidate scores 3 points less for black than the position: a loss for black, a
    // gain for white.
    const GoBoard board = gameOf(kMoves)->board();
    // Leads are counted for black, so the change is -1 - 2 = -3 for black and is turned round to
    // +3 when white is to play.
    const PositionAnalysis analysis{
        .eval = {.winrate = 0.5, .scoreLead = 2, .ownership = mapOf(0), .size = 9},
        .suggestions = {{.point = kC3, .scoreLead = -1, .order = 0, .pv = {kC3, kG3}, .movesOwnership = mapOf(0)},
                        {.point = kG3, .scoreLead = 2, .order = 1, .pv = {}, .movesOwnership = std::nullopt}},
    };
    struct Case {
        Stone toPlay;
        QString change;
    };
    // The expected sign is the typographic minus (U+2212), not a hyphen.
    for (const Case& k : {Case{Stone::black, "这手之后：整体约 −3 目\n"}, Case{Stone::white, "这手之后：整体约 +3 目\n"}}) {
        const std::vector<QString> facts = GameController::candidateFacts(analysis, board, 9, k.toPlay, 9);
        ASSERT_EQ(facts.size(), 2u);
        // The colours of the continuation alternate from the side to play, which is passed in and
        // not taken from the board.
        const QString pv = k.toPlay == Stone::black ? "黑 C3、白 G3（前 2 手）" : "白 C3、黑 G3（前 2 手）";
        EXPECT_TRUE(facts[0].startsWith("【候选 1：C3】\n落点：左下角三线 C3\n后续变化：" + pv + "\n" + k.change))
            << facts[0].toStdString();
        EXPECT_TRUE(facts[1].startsWith("【候选 2：G3】\n落点：")) << facts[1].toStdString();
        EXPECT_FALSE(facts[1].contains("这手之后：")) << "no map of its own";
    }
}

TEST_F(WhatIfTest, EvaluationAndSuggestionFacts)
{
    GameController& c = onBoard();
    // With no judgement there is no text at all, while the list of candidates is simply empty.
    EXPECT_FALSE(c.evalFacts());
    EXPECT_TRUE(c.suggestionFacts().empty());

    const GoBoard board = c.game().board();
    const OwnershipMap judged = mapOf(0.4);
    // Built from the same helpers as the expected facts, so this checks how the parts are joined,
    // not their wording.
    const QString position = BoardBrief::zoneOverview(judged, 9) + "\n" + BoardBrief::build(board, 9, judged);
    Access::setPositionEval(c, BoardEval{.winrate = 0.6, .scoreLead = 3, .ownership = judged, .size = 9});
    EXPECT_EQ(c.evalFacts(), position);

    // A deep analysis without a map of its own: the judgement's map, and its first candidate.
    const PositionAnalysis deep{
        .eval = {.winrate = 0.6, .scoreLead = 3, .size = 9},
        .suggestions = {{.point = kC3, .scoreLead = 3, .order = 0, .pv = {kC3}},
                        {.point = kG3, .scoreLead = 2, .order = 1, .pv = {kG3}}},
    };
    Access::setDeepAnalysis(c, deep);
    const std::vector<QString> candidates = c.suggestionFacts();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_TRUE(candidates[0].startsWith("【候选 1：C3】\n"));
    EXPECT_TRUE(candidates[1].startsWith("【候选 2：G3】\n"));
    // The position's text must stay as it was under the judgement's map, with only the first
    // candidate added.
    EXPECT_EQ(c.evalFacts(), position + "【眼下最紧要的一手（轮到黑棋）】\n" + candidates[0]);

    // After a move the analysis belongs to another position.
    Access::setGame(c, gameOf({kE5, kB9, kE3, kA8, kH1, kC7, kJ2, kG7, kD3}));
    EXPECT_TRUE(c.suggestionFacts().empty());
    EXPECT_FALSE(c.evalFacts()->contains("【眼下最紧要的一手"));
}

TEST_F(WhatIfTest, SuggestionFactsOfTheEnginesSuggestions)
{
    GameController& c = make();
    await(c.requestSuggestions());
    ASSERT_FALSE(c.suggestions()->empty());
    const std::vector<QString> facts = c.suggestionFacts();
    ASSERT_EQ(facts.size(), c.suggestions()->size());
    for (const MoveSuggestion& s : *c.suggestions()) {
        const QString header = QString("【候选 %1：%2】\n").arg(s.order + 1).arg(BoardBrief::gtpCoord(s.point, 19));
        // An order counts from 0 and the printed number from 1, so the facts must stand in the
        // order of the suggestions: order 0 is facts[0], headed 候选 1.
        EXPECT_TRUE(facts[size_t(s.order)].startsWith(header)) << facts[size_t(s.order)].toStdString();
    }
    ASSERT_TRUE(c.evalFacts());
    EXPECT_TRUE(c.evalFacts()->contains("【眼下最紧要的一手（轮到黑棋）】\n" + facts[0]));
    expectEngineAtGame();
}
