// The review panel over the real controller (the fake KataGo) and the real language-model
// client on the loopback backend: the list of blunders and mistakes with its thresholds and
// focus, the navigation and the slider that seeks only when the user moves it, the review
// actions and trial note, the explanation streaming into the move it was asked at (also when
// the user steps away or review closes), its failures (sign-in needed, a stalled stream), a
// request made stale by a user switch, and the height rules. The panel also stands in the
// whole game screen, moving between the column and the drawer with its state.
#include "board_screen_fixture.h"
#include "game_page_fixture.h"

#include "coach/fact_format.h"
#include "support/keyboard_sweep.h"
#include "support/test_shots.h"
#include "support/text_check.h"
#include "ui/game/ai_area.h"
#include "ui/game/review_panel.h"
#include "ui/game/review_session.h"
#include "ui/game/winrate_chart.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Ten moves on a 9×9 board, black first.
const std::vector<const char*> kTenMoves = {"C3", "G7", "C7", "G3", "E5", "E3", "D4", "F6", "B5", "H5"};

struct Loss {
    int move;
    double winrate;
    double score;
    bool searched = true;  // false: the quick evaluation's figure alone
};

// An analysis of the game's moves: black's win rate falls and rises a little by move, and the
// given moves lose what they are told to.
std::vector<MoveAnalysis> analysisOf(const GoGame& game, const std::vector<Loss>& losses)
{
    std::vector<MoveAnalysis> entries{{.moveNumber = 0, .winrate = 0.5, .scoreLead = 0.5}};
    const std::vector<Move>& moves = game.moves();
    for (size_t i = 0; i < moves.size(); ++i) {
        MoveAnalysis e{.moveNumber = int(i) + 1,
                       .stone = moves[i].stone,
                       .point = moves[i].point,
                       .winrate = 0.5 + (i % 2 ? -0.04 : 0.06),
                       .scoreLead = i % 2 ? -1.5 : 2.3};
        for (const Loss& l : losses) {
            if (l.move == e.moveNumber) {
                e.winrateLoss = l.winrate;
                e.scoreLoss = l.score;
                if (l.searched)
                    e.winrateBefore = entries.back().winrate;
            }
        }
        entries.push_back(e);
    }
    return entries;
}

QString shotDir()
{
    return testShotDir(QStringLiteral("review"));
}

}  // namespace

class ReviewPanelTest : public CoachTest {
protected:
    void TearDown() override
    {
        rootNavigatorKey().install(nullptr);
        panelWindow.reset();
        review.reset();
        CoachTest::TearDown();
    }

    struct Setup {
        std::vector<const char*> moves = kTenMoves;
        std::vector<Loss> losses;
        GameMode mode = GameMode::freePlay;
        Stone human = Stone::black;
        QSize size{340, 760};
        // The client that gives up after 400 ms without a line; else one that waits 30 s.
        bool quickIdle = false;
    };

    // The panel over a game of these moves in review at its end, with that analysis.
    ReviewPanel& reviewPanel(const Setup& setup)
    {
        GameController& c = make();
        Access::setMode(c, setup.mode);
        Access::setHumanColor(c, setup.human);
        auto game = gameOf(setup.moves);
        Access::setGameAnalysis(c, analysisOf(*game, setup.losses));
        Access::setGame(c, game);
        await(c.enterReview());
        EXPECT_TRUE(c.reviewing());

        review = std::make_unique<ReviewSession>();
        ReviewPanelOptions options;
        options.hooks.signIn = [this](QWidget*, std::optional<QString> hint) -> QCoro::Task<bool> {
            signInHints.push_back(hint.value_or(QString()));
            co_return false;
        };
        options.hooks.autoSpeakGate = [this](QWidget*) -> QCoro::Task<bool> {
            ++gateCalls;
            co_return readAloud;
        };
        options.hooks.reportEvent = [this](const QString& event) { events.push_back(event); };
        panelWindow = std::make_unique<QWidget>();
        panelWindow->resize(setup.size);
        auto* layout = new QVBoxLayout(panelWindow.get());
        layout->setContentsMargins(12, 12, 12, 12);
        rp = new ReviewPanel(c, setup.quickIdle ? quickLlm : patientLlm, *tts, *review, std::move(options), panelWindow.get());
        layout->addWidget(rp);
        panelWindow->show();
        rootNavigatorKey().install(panelWindow.get());
        settle();
        return *rp;
    }

    void settle()
    {
        drainEvents();
        if (rp)
            rp->flushRefresh();
    }

    template <typename T = QAbstractButton>
    T* find(const QString& name) const
    {
        T* found = rp->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QString text(const QString& name) const { return find<QLabel>(name)->text(); }
    void click(const QString& name)
    {
        QAbstractButton* b = find(name);
        ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    void seek(int n)
    {
        controller->reviewSeek(n);
        settle();
    }
    std::optional<QString> explanation(int n) const
    {
        const auto it = review->explanations().find(n);
        return it == review->explanations().end() ? std::nullopt : std::optional(it->second);
    }
    bool spinnerShown() const { return rp->findChild<QWidget*>("reviewExplainSpinner")->isVisible(); }
    // The user text of the n-th request to the chat stream.
    QString askedText(std::size_t index = 0) const
    {
        const QJsonArray messages = sentMessages(index);
        return messages.last().toObject().value("content").toString();
    }

    // Patient enough for every pause a test's stream makes, on a loaded machine too.
    LlmService patientLlm{{.transport = {.connect = 5000ms, .replyBegin = 30000ms, .idle = 30000ms, .maxBody = 1 << 20, .maxLine = 1 << 16},
                           .idle = 30000ms}};
    std::unique_ptr<ReviewSession> review;
    std::unique_ptr<QWidget> panelWindow;
    ReviewPanel* rp = nullptr;
};

TEST(ReviewPanelTexts, LossTextsAndMoverChange)
{
    const struct {
        double winrate, score;
        const char* text;
    } cases[] = {
        {0.18, 6.5, "-18% · 亏 6.5 目"},
        {0.31, 12, "-31% · 亏 12 目"},
        {0.06, 9.94, "-6% · 亏 9.9 目"},
        {0.10, 9.95, "-10% · 亏 10 目"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blunderLossText({.winrateLoss = c.winrate, .scoreLoss = c.score, .winrateBefore = 0.5}),
                  QString::fromUtf8(c.text));
    EXPECT_EQ(blunderLossText({.winrateLoss = 0.18, .scoreLoss = 6.5}), "-18% · 亏 6.5 目（粗估）") << "no search";

    // Black's win rate 0.5 → 0.62 → 0.70: black gained 12, then white lost 8 points.
    const std::vector<MoveAnalysis> a = {{.winrate = 0.5},
                                         {.moveNumber = 1, .stone = Stone::black, .winrate = 0.62},
                                         {.moveNumber = 2, .stone = Stone::white, .winrate = 0.70}};
    EXPECT_NEAR(moverWinrateChangePct(a, 1), 12, 1e-9);
    EXPECT_NEAR(moverWinrateChangePct(a, 2), -8, 1e-9);
    EXPECT_EQ(moverWinrateChangePct(a, 0), 0);
    EXPECT_EQ(moverWinrateChangePct(a, 3), 0);
    // A move the engine searched is measured against the search before it, as its losses
    // are: white gained 3 points by its search (0.73 before, 0.70 after), whatever the
    // previous entry says.
    std::vector<MoveAnalysis> searched = a;
    searched[2].winrateBefore = 0.73;
    EXPECT_NEAR(moverWinrateChangePct(searched, 2), 3, 1e-9);
}

TEST_F(ReviewPanelTest, BlunderListFollowsThresholdsAndFocus)
{
    // Against the AI with black: black's (0.12, 3) is a mistake, (0.30, 1.5) is not listed,
    // (0.18, 6.5) and (0.31, 12) are blunders; white's blunder and black's costly pass (in a
    // game that ends with it) are not listed.
    std::vector<const char*> moves = kTenMoves;
    moves.push_back("pass");
    ReviewPanel& p = reviewPanel({.moves = moves,
                                  .losses = {{1, 0.12, 3}, {2, 0.40, 10}, {3, 0.30, 1.5}, {5, 0.18, 6.5}, {7, 0.31, 12},
                                             {11, 0.20, 5}},
                                  .mode = GameMode::vsAI});
    EXPECT_EQ(find("reviewListTab")->text(), "恶手与失误 · 3");
    click("reviewListTab");
    EXPECT_EQ(review->bottomTab(), 1);
    const auto chips = p.blunderChips();
    ASSERT_EQ(chips.size(), 3u);
    const struct {
        int move;
        const char* loss;
        QRgb colour;
    } expected[] = {{1, "-12% · 亏 3.0 目", 0xFFE09112}, {5, "-18% · 亏 6.5 目", 0xFFD84315}, {7, "-31% · 亏 12 目", 0xFFD84315}};
    for (size_t i = 0; i < chips.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chips[i]->moveNumber(), expected[i].move);
        EXPECT_EQ(chips[i]->lossText(), QString::fromUtf8(expected[i].loss));
        EXPECT_EQ(chips[i]->colour().rgba(), expected[i].colour);
    }
    EXPECT_TRUE(find<QLabel>("reviewListHint")->isVisible());

    // White's blunder keeps its loss mark on its own card, marked as the AI's.
    click("reviewMoveTab");
    seek(2);
    EXPECT_EQ(text("reviewMoveTitle"), "第 2 手 · G7");
    EXPECT_EQ(text("reviewMoveMark"), "AI 下的");
    EXPECT_TRUE(find<QLabel>("reviewMoveLoss")->isVisible());
    EXPECT_EQ(text("reviewMoveLoss"), "损失 40%");
    EXPECT_EQ(text("reviewMoveAfter"), "这手之后：黑棋胜率约 46%，白棋 领先约 1.5 目");
    seek(3);
    EXPECT_EQ(text("reviewMoveMark"), "你下的");
    EXPECT_FALSE(find<QLabel>("reviewMoveLoss")->isVisible()) << "0.30 with 1.5 points is no blunder";
    seek(11);
    EXPECT_EQ(text("reviewMoveTitle"), "第 11 手 · 停一手");
}

// A pass has no point whose worth could be weighed: its card's button is greyed and says
// why on hover, so a click on it is not silently dropped; the moves on either side are
// explained as ever, and the keyboard that was on the button is not left on nothing.
TEST_F(ReviewPanelTest, APassSaysItHasNothingToExplain)
{
    std::vector<const char*> moves = kTenMoves;
    moves.push_back("pass");
    moves.push_back("D6");
    reviewPanel({.moves = moves});
    backend.on("POST", kChatPath, chatReply({{0ms, "这手不错。"}}));
    panelWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panelWindow.get()));
    QAbstractButton* explain = find("reviewExplain");
    seek(10);
    explain->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(explain->hasFocus());

    seek(11);
    EXPECT_EQ(text("reviewMoveTitle"), "第 11 手 · 停一手");
    EXPECT_TRUE(explain->isVisible());
    EXPECT_FALSE(explain->isEnabled());
    EXPECT_EQ(explain->text(), "AI 讲解这手");
    EXPECT_EQ(explain->toolTip(), "这手是停一手，没有落子可以讲解");
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && panelWindow->isAncestorOf(focus) && focus->isEnabled()) << "the keyboard moves on";
    QHelpEvent hover(QEvent::ToolTip, explain->rect().center(), explain->mapToGlobal(explain->rect().center()));
    QApplication::sendEvent(explain, &hover);
    EXPECT_EQ(QToolTip::text(), "这手是停一手，没有落子可以讲解") << "the greyed button still says why";
    QToolTip::hideText();
    QTest::mouseClick(explain, Qt::LeftButton);
    settle();
    EXPECT_TRUE(chatRequests().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(review->sending());
    EXPECT_EQ(explanation(11), std::nullopt);
    EXPECT_TRUE(textsFit(panelWindow.get()));
    panelWindow->grab().save(shotDir() + "/review-pass.png");

    for (const int n : {10, 12}) {
        SCOPED_TRACE(n);
        seek(n);
        EXPECT_TRUE(explain->isEnabled());
        EXPECT_EQ(explain->toolTip(), QString());
    }
    click("reviewExplain");
    ASSERT_TRUE(waitFor([&] { return !review->sending() && explanation(12) == "这手不错。"; }));
    EXPECT_EQ(events, std::vector<QString>{"ai_explain"});
}

TEST_F(ReviewPanelTest, FreePlayListsBothSidesAndAGameWithoutMistakesSaysSo)
{
    ReviewPanel& p = reviewPanel({.losses = {{2, 0.40, 10}, {5, 0.18, 6.5}}});
    EXPECT_EQ(find("reviewListTab")->text(), "恶手与失误 · 2");
    EXPECT_EQ(p.blunderChips().size(), 2u);
    seek(2);
    EXPECT_FALSE(find<QLabel>("reviewMoveMark")->isVisible()) << "no side is the player's";

    // An analysis without losses: the list says why, the tab has no count.
    Access::setGameAnalysis(*controller, analysisOf(controller->game(), {}));
    controller->reviewSeek(1);
    settle();
    EXPECT_EQ(find("reviewListTab")->text(), "恶手与失误");
    EXPECT_TRUE(p.blunderChips().empty());
    click("reviewListTab");
    EXPECT_TRUE(find<QLabel>("reviewListEmpty")->isVisible());
    EXPECT_FALSE(find<QLabel>("reviewListHint")->isVisible());
}

TEST_F(ReviewPanelTest, NavigationEndsAndTheSliderSeeksOnlyForTheUser)
{
    ReviewPanel& p = reviewPanel({.losses = {{5, 0.18, 6.5}}});
    EXPECT_EQ(text("reviewPosition"), "第 10 / 10 手");
    EXPECT_FALSE(find("reviewNext")->isEnabled());
    EXPECT_FALSE(find("reviewLast")->isEnabled());
    EXPECT_EQ(p.slider()->value(), 10);
    EXPECT_EQ(p.slider()->maximum(), 10);
    click("reviewFirst");
    EXPECT_EQ(controller->reviewCursor(), 0);
    EXPECT_EQ(text("reviewPosition"), "开局（空盘）");
    EXPECT_FALSE(find("reviewFirst")->isEnabled());
    EXPECT_FALSE(find("reviewPrevious")->isEnabled());
    EXPECT_TRUE(find<QLabel>("reviewPlaceholder")->isVisible());
    EXPECT_FALSE(find<QWidget>("reviewMoveCard")->isVisible());
    click("reviewNext");
    click("reviewNext");
    EXPECT_EQ(controller->reviewCursor(), 2);
    EXPECT_EQ(p.slider()->value(), 2);

    // The actual continuation from move 5 moves the cursor to 4: the slider follows without
    // seeking, which would end the variation.
    click("reviewListTab");
    QPushButton* actual = p.blunderChips().at(0)->actualButton();
    QTest::mouseClick(actual, Qt::LeftButton);
    settle();
    EXPECT_EQ(controller->reviewCursor(), 4);
    EXPECT_EQ(p.slider()->value(), 4);
    EXPECT_FALSE(controller->variationPoints().empty()) << "the variation survives the refresh";
    EXPECT_TRUE(p.blunderChips().at(0)->shown().active);
    EXPECT_TRUE(actual->property("highlighted").toBool());
    EXPECT_FALSE(p.blunderChips().at(0)->recommendedButton()->property("highlighted").toBool());

    // A drag seeks with every move of the thumb, and a page step too.
    p.slider()->setSliderDown(true);
    p.slider()->setSliderPosition(7);
    p.slider()->setSliderDown(false);
    settle();
    EXPECT_EQ(controller->reviewCursor(), 7);
    EXPECT_TRUE(controller->variationPoints().empty());
    p.slider()->triggerAction(QAbstractSlider::SliderToMinimum);
    settle();
    EXPECT_EQ(controller->reviewCursor(), 0);
}

TEST_F(ReviewPanelTest, BusyEngineAndTrialLockTheActionsAndTheList)
{
    ReviewPanel& p = reviewPanel({.losses = {{5, 0.18, 6.5}}});
    auto* actions = find<QStackedWidget>("reviewActions");
    // While the engine works for review, the engine's line shows its busy form. (The facts
    // of move 4: a searched move is listed by its search, which move 5's made-up loss is not.)
    QCoro::Task<std::optional<QString>> facts = controller->reviewMoveFacts(4);
    settle();
    ASSERT_TRUE(controller->reviewBusy());
    EXPECT_FALSE(find("reviewShowVariation")->isEnabled());
    EXPECT_TRUE(find("reviewShowVariation")->findChild<QWidget*>("spinner")->isVisible());
    EXPECT_FALSE(find("reviewStartTrial")->isEnabled());
    click("reviewListTab");
    EXPECT_FALSE(p.blunderChips().at(0)->actualButton()->isEnabled());
    click("reviewMoveTab");
    await(std::move(facts));
    settle();
    EXPECT_TRUE(find("reviewShowVariation")->isEnabled());
    EXPECT_FALSE(find("reviewShowVariation")->findChild<QWidget*>("spinner")->isVisible());
    click("reviewStartTrial");
    ASSERT_TRUE(waitFor([&] { return controller->reviewTrial(); }));
    settle();
    EXPECT_EQ(actions->currentWidget()->objectName(), "reviewTrialNote");
    EXPECT_EQ(text("reviewTrialNoteText"), "试下中：在棋盘上落子推演，用「撤销 / 结束试下」收工");
    click("reviewListTab");
    EXPECT_FALSE(p.blunderChips().at(0)->actualButton()->isEnabled());
    EXPECT_FALSE(p.blunderChips().at(0)->recommendedButton()->isEnabled());
    await(controller->reviewExitTrial());
    settle();
    EXPECT_TRUE(p.blunderChips().at(0)->actualButton()->isEnabled());
    EXPECT_TRUE(find("reviewShowVariation")->isVisible());
}

TEST_F(ReviewPanelTest, ExplanationStreamsIntoTheMoveItWasAskedAt)
{
    readAloud = true;
    ReviewPanel& p = reviewPanel({.losses = {{5, 0.18, 6.5}}});
    backend.on("POST", kChatPath, chatReply({{0ms, "这手"}, {150ms, "偏缓，"}, {150ms, "应该先补。"}}));
    backend.on("POST", kSynthPath, LoopbackReply::json(500, R"({"message":"no voice here"})"));
    seek(5);
    std::vector<QString> seen;
    QObject::connect(review.get(), &ReviewSession::changed, [&] {
        if (const auto t = explanation(5); t && (seen.empty() || seen.back() != *t))
            seen.push_back(*t);
    });
    EXPECT_EQ(find("reviewExplain")->text(), "AI 讲解这手");
    click("reviewExplain");
    EXPECT_TRUE(review->sending());
    EXPECT_TRUE(spinnerShown());
    if (explanation(5) == "正在推演这手棋的得失…") {
        EXPECT_TRUE(p.explanationBox()->isVisible());
        EXPECT_FALSE(p.speakControls()->replayButton()->isEnabled()) << "the working text is not read";
    }
    ASSERT_TRUE(waitFor([&] { return explanation(5) == "这手"; }));

    // Stepping on while it streams: the spinner stands on every move until it ends.
    click("reviewNext");
    EXPECT_EQ(controller->reviewCursor(), 6);
    EXPECT_TRUE(spinnerShown());
    ASSERT_TRUE(waitFor([&] { return !review->sending(); }));
    settle();
    EXPECT_EQ(explanation(5), "这手偏缓，应该先补。");
    EXPECT_EQ(explanation(6), std::nullopt);
    EXPECT_EQ(seen, (std::vector<QString>{"正在推演这手棋的得失…", "这手", "这手偏缓，", "这手偏缓，应该先补。"}));
    EXPECT_EQ(events, std::vector<QString>{"ai_explain"});
    EXPECT_EQ(gateCalls, 1);
    EXPECT_FALSE(p.explanationBox()->isVisible()) << "move 6 has none";
    EXPECT_EQ(find("reviewExplain")->text(), "AI 讲解这手");

    // What was asked: move 5 at E5, black's, and the engine's facts with the figures of the
    // search they were written from (which the review list now shows for the move too).
    const QString asked = askedText();
    EXPECT_TRUE(asked.contains("第 5 手，黑棋 下在 E5")) << asked.toStdString();
    const MoveAnalysis searched = (*controller->gameAnalysis())[5];
    ASSERT_TRUE(searched.winrateBefore) << "the explanation's search is the move's figure now";
    const double change = (searched.winrate - *searched.winrateBefore) * 100;
    EXPECT_TRUE(asked.contains((change >= 0 ? "上升了约 " + wholeText(change) : "下降了约 " + wholeText(-change)) + "%"))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains("当前黑棋胜率约 " + wholeText(searched.winrate * 100) + "%")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("引擎事实")) << asked.toStdString();
    // It was read aloud (the cloud voice failing is the speech service's business).
    ASSERT_TRUE(waitFor([&] { return !backend.requestsTo(kSynthPath).empty(); }));
    EXPECT_EQ(backend.requestsTo(kSynthPath).front().json().value("text").toString(), "这手偏缓，应该先补。");

    seek(5);
    EXPECT_TRUE(p.explanationBox()->isVisible());
    EXPECT_EQ(text("reviewExplanationText"), "这手偏缓，应该先补。");
    EXPECT_EQ(find("reviewExplain")->text(), "重新讲解");
    // Its reading controls read it again.
    ASSERT_TRUE(waitFor([&] { return !tts->speaking().value(); }));
    settle();
    QAbstractButton* replay = p.speakControls()->replayButton();
    ASSERT_TRUE(replay->isVisible() && replay->isEnabled());
    QTest::mouseClick(replay, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return backend.requestsTo(kSynthPath).size() >= 2; }));
    EXPECT_EQ(backend.requestsTo(kSynthPath).back().json().value("text").toString(), "这手偏缓，应该先补。");
}

TEST_F(ReviewPanelTest, ALossNoSearchGaveIsShownAsTheEstimateItIs)
{
    // Move 5's loss is the quick evaluation's alone: listed as an estimate in grey, no
    // blunder mark on its card, its figures marked; move 7's searched blunder is one.
    ReviewPanel& p = reviewPanel({.moves = kTenMoves,
                                  .losses = {{5, 0.18, 6.5, false}, {7, 0.31, 12}},
                                  .mode = GameMode::vsAI});
    const auto chips = p.blunderChips();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0]->lossText(), "-18% · 亏 6.5 目（粗估）");
    EXPECT_EQ(chips[0]->colour().rgba(), 0xFF8A8A84);
    EXPECT_EQ(chips[1]->lossText(), "-31% · 亏 12 目");
    EXPECT_EQ(chips[1]->colour().rgba(), 0xFFD84315);
    seek(5);
    EXPECT_FALSE(find<QLabel>("reviewMoveLoss")->isVisible());
    EXPECT_TRUE(text("reviewMoveAfter").startsWith("这手之后（粗估）：")) << text("reviewMoveAfter").toStdString();
    seek(7);
    EXPECT_TRUE(find<QLabel>("reviewMoveLoss")->isVisible());
    EXPECT_TRUE(text("reviewMoveAfter").startsWith("这手之后：")) << text("reviewMoveAfter").toStdString();

    // On the chart the searched blunder is a filled dot and the estimate a ring.
    QImage chart(400, 125, QImage::Format_ARGB32_Premultiplied);
    chart.fill(Qt::white);
    {
        QPainter painter(&chart);
        WinrateChartPainter{.analysis = controller->gameAnalysis(), .cursor = 0, .focus = Stone::black}.paint(painter,
                                                                                                            chart.size());
    }
    const auto centre = [&](int move) {
        const MoveAnalysis& e = (*controller->gameAnalysis())[size_t(move)];
        return QPoint(int(std::lround(move * 400.0 / 10)), int(std::lround((1 - e.winrate) * 125)));
    };
    const auto orange = [](QRgb rgb) { return qRed(rgb) > qGreen(rgb) + 60 && qRed(rgb) > qBlue(rgb) + 60; };
    const auto orangeAround = [&](QPoint at) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                if (orange(chart.pixel(at + QPoint(dx, dy))))
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(orange(chart.pixel(centre(7)))) << "a filled dot";
    EXPECT_FALSE(orange(chart.pixel(centre(5)))) << "a ring, empty inside";
    EXPECT_TRUE(orangeAround(centre(5))) << "the ring";
}

TEST_F(ReviewPanelTest, TheCardTellsAPositionByItsSearchWhereThereIsOne)
{
    reviewPanel({});
    GameController& c = *controller;
    // The quick evaluation after move 4 (white's): black 46 %, white 1.5 ahead. A search of
    // the position after it came with move 5's facts; the position after move 10 (the last)
    // has the kept deep analysis of a judgement.
    MoveFactsResult fifth;
    fifth.text = "第 5 手的事实\n";
    fifth.searchedBefore = SearchedFigures{0.48, -0.9};
    Access::cacheFacts(c, 5, fifth);
    Access::setDeepAnalysis(c, PositionAnalysis{BoardEval{.winrate = 0.52,
                                                          .scoreLead = 0.7,
                                                          .ownership = std::vector<double>(81, 0.0),
                                                          .size = 9,
                                                          .visits = 600},
                                                {}});
    const struct {
        int move;
        const char* shown;
    } cases[] = {
        {3, "这手之后（粗估）：黑棋胜率约 56%，黑棋 领先约 2.3 目"},  // nobody searched it
        {4, "这手之后：黑棋胜率约 48%，白棋 领先约 0.9 目"},
        {10, "这手之后：黑棋胜率约 52%，黑棋 领先约 0.7 目"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.move);
        seek(k.move);
        EXPECT_EQ(text("reviewMoveAfter"), QString::fromUtf8(k.shown));
    }
}

TEST_F(ReviewPanelTest, SignInNeededLeavesNoPlaceholderAndKeepsAnEarlierText)
{
    reviewPanel({});
    backend.on("POST", kChatPath, LoopbackReply::json(401, R"({"message":"请先登录"})"));
    const struct {
        std::optional<QString> earlier;
    } cases[] = {{std::nullopt}, {QStringLiteral("早先的讲解")}};
    int move = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(move);
        seek(move);
        if (c.earlier)
            review->mutate([&](ReviewSession::State& s) { s.explanations[move] = *c.earlier; });
        settle();
        click("reviewExplain");
        ASSERT_TRUE(waitFor([&] { return !review->sending(); }));
        settle();
        EXPECT_EQ(explanation(move), c.earlier) << "the working text is gone";
        EXPECT_EQ(find("reviewExplain")->text(), c.earlier ? "重新讲解" : "AI 讲解这手");
        move += 2;
    }
    EXPECT_EQ(signInHints, (std::vector<QString>{"登录后即可使用 AI 功能", "登录后即可使用 AI 功能"}));
    EXPECT_EQ(events, (std::vector<QString>{"ai_explain", "login_open", "ai_explain", "login_open"}));
    EXPECT_EQ(chatRequests().size(), 2u) << "not asked again after the dialog";
    EXPECT_EQ(gateCalls, 0);
}

TEST_F(ReviewPanelTest, StalledStreamFailsAndAClosedReviewKeepsOnlyRealText)
{
    reviewPanel({.quickIdle = true});
    // Shown: the failure is told where the explanation would be.
    backend.on("POST", kChatPath, chatReply({{0ms, "先说"}, {3000ms, "太晚"}}));
    backend.on("POST", kChatPath, chatReply({{3000ms, "太晚"}}));
    seek(3);
    click("reviewExplain");
    ASSERT_TRUE(waitFor([&] { return !review->sending(); }));
    ASSERT_TRUE(explanation(3));
    EXPECT_TRUE(explanation(3)->startsWith("讲解失败：")) << explanation(3)->toStdString();

    // Review closed before any text came: nothing is left for the move.
    seek(5);
    click("reviewExplain");
    EXPECT_EQ(explanation(5), "正在推演这手棋的得失…");
    await(controller->exitReview());
    ASSERT_TRUE(waitFor([&] { return !review->sending(); }));
    EXPECT_EQ(explanation(5), std::nullopt);
    EXPECT_EQ(gateCalls, 0);
}

TEST_F(ReviewPanelTest, ClosedReviewStillStoresTheAnswerButReadsNothing)
{
    readAloud = true;
    reviewPanel({});
    backend.on("POST", kChatPath, chatReply({{0ms, "第一句。"}, {300ms, "第二句。"}}));
    seek(4);
    click("reviewExplain");
    ASSERT_TRUE(waitFor([&] { return explanation(4) == "第一句。"; }));
    await(controller->exitReview());
    ASSERT_TRUE(waitFor([&] { return !review->sending(); }));
    EXPECT_EQ(explanation(4), "第一句。第二句。");
    EXPECT_EQ(gateCalls, 0);
    EXPECT_TRUE(backend.requestsTo(kSynthPath).empty());
}

// The review is left and another game's review entered while an explanation streams: the
// request still ends (and frees the button), but its text is not taken for the new game's
// move of that number, nor read aloud there.
TEST_F(ReviewPanelTest, AnExplanationFromAnEarlierReviewStaysOutOfTheNextOne)
{
    readAloud = true;
    reviewPanel({});
    backend.on("POST", kChatPath, chatReply({{0ms, "甲局"}, {600ms, "的讲解。"}}));
    seek(4);
    click("reviewExplain");
    ASSERT_TRUE(waitFor([&] { return explanation(4) == "甲局"; }));
    await(controller->exitReview());
    auto other = gameOf({"D4", "F6", "C6", "G4", "E7"});
    Access::setGameAnalysis(*controller, analysisOf(*other, {}));
    Access::setGame(*controller, other);
    await(controller->enterReview());
    ASSERT_TRUE(controller->reviewing());
    review->clearForReviewEntry();  // as the page does when review begins
    seek(4);
    ASSERT_TRUE(waitFor([&] { return !review->sending(); }));
    EXPECT_EQ(explanation(4), std::nullopt);
    EXPECT_EQ(gateCalls, 0);
    EXPECT_TRUE(find("reviewExplain")->isEnabled()) << "the next explanation may be asked";
}

TEST_F(ReviewPanelTest, UserSwitchMakesARunningRequestStale)
{
    reviewPanel({});
    backend.on("POST", kChatPath, chatReply({{0ms, "旧的"}, {1500ms, "讲解。"}}));
    backend.on("POST", kChatPath, chatReply({{0ms, "新的"}, {8000ms, "讲解。"}}));  // long after the old one
    seek(3);
    click("reviewExplain");
    ASSERT_TRUE(waitFor([&] { return explanation(3) == "旧的"; }));
    review->resetForUserSwitch();
    settle();
    EXPECT_FALSE(review->sending());
    EXPECT_TRUE(review->explanations().empty());

    // The new user's request runs while the old one ends: the old end changes nothing.
    seek(5);
    click("reviewExplain");
    ASSERT_TRUE(waitFor([&] { return explanation(5) == "新的"; }));
    ASSERT_TRUE(waitFor([&] { return chatRequests().size() == 2; }));
    QTest::qWait(1800);  // the old stream (1.5 s) has ended by now, the new one (8 s) has not
    EXPECT_TRUE(review->sending()) << "the stale request left the flag alone";
    EXPECT_EQ(explanation(3), std::nullopt);
    EXPECT_TRUE(spinnerShown());
    ASSERT_TRUE(waitFor([&] { return !review->sending(); }));
    EXPECT_EQ(explanation(5), "新的讲解。");
    EXPECT_EQ(explanation(3), std::nullopt);
}

TEST_F(ReviewPanelTest, AnExplanationThatDoesNotEndCanBeStopped)
{
    reviewPanel({});
    // One character every 150 ms, far more than anyone waits for.
    LoopbackReply dribble;
    dribble.headers.emplace_back("Content-Type", "text/event-stream");
    for (int i = 0; i < 2000; ++i)
        dribble.stream.push_back({i == 0 ? 0ms : 150ms, "data: {\"delta\":\"好\"}\n"});
    LoopbackReply late = dribble;
    late.delay = 20000ms;
    // Used in this order: the last one answers every later request.
    backend.on("POST", kChatPath, dribble);
    backend.on("POST", kChatPath, late);
    backend.on("POST", kChatPath, dribble);
    const auto closed = [&](std::size_t index) { return chatRequests().at(index).closedByClient; };

    seek(3);
    click("reviewExplain");
    ASSERT_TRUE(waitFor([&] { return explanation(3).value_or("").startsWith("好好"); }));
    EXPECT_TRUE(spinnerShown());
    EXPECT_TRUE(find("reviewExplainStop")->isVisible());
    EXPECT_TRUE(textsFit(panelWindow.get()));
    panelWindow->grab().save(shotDir() + "/review-explain-stop.png");

    click("reviewExplainStop");
    EXPECT_FALSE(review->sending());
    const std::optional<QString> kept = explanation(3);
    ASSERT_TRUE(waitFor([&] { return closed(0); }, 10000)) << "the stream is cancelled";
    settle();
    EXPECT_EQ(explanation(3), kept) << "the text so far stays";
    EXPECT_FALSE(spinnerShown());
    EXPECT_EQ(find("reviewExplain")->text(), QStringLiteral("重新讲解"));

    // Stopped while the teacher has said nothing yet: no working text is left behind.
    seek(5);
    click("reviewExplain");
    ASSERT_TRUE(waitFor([&] { return chatRequests().size() == 2; }));
    click("reviewExplainStop");
    ASSERT_TRUE(waitFor([&] { return closed(1); }, 10000));
    settle();
    EXPECT_EQ(explanation(5), std::nullopt);

    // A user switch ends a running explanation's stream too.
    click("reviewExplain");
    ASSERT_TRUE(waitFor([&] { return explanation(5).value_or("").startsWith("好"); }));
    review->resetForUserSwitch();
    ASSERT_TRUE(waitFor([&] { return closed(2); }, 10000));
}

TEST_F(ReviewPanelTest, HeightDecidesChartAndTabGap)
{
    ReviewPanel& p = reviewPanel({.size = {340, 900}});
    panelWindow->layout()->removeWidget(&p);
    const struct {
        int height;
        bool chart;
        int gap;
    } cases[] = {{520, false, 8}, {521, true, 8}, {560, true, 8}, {561, true, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        p.setGeometry(12, 12, 316, c.height);
        settle();
        EXPECT_EQ(p.chartBox()->isVisible(), c.chart);
        EXPECT_EQ(p.tabGapSpacer()->height(), c.gap);
    }
    EXPECT_EQ(p.chart()->height(), WinrateChart::heightFor(316));
}

// ---- The chart ----

namespace {

QColor pixel(const QImage& image, double x, double y)
{
    return image.pixelColor(int(x), int(y));
}

// A grab of the chart alone, on a transparent ground (no window background).
QImage rendered(QWidget& chart)
{
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    chart.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

bool greenish(const QColor& c)
{
    return c.green() > c.red() + 30 && c.green() > c.blue() + 10;
}

}  // namespace

TEST(WinrateChart, PaintsGroundLinesCurveAndBlunderDots)
{
    // Black's win rate 100 % (top), 50 % (middle line), 130 % (clamped to the top), 0 %
    // (bottom); white's blunder at entry 2 gets a dot, black's (0.25, 3) at entry 3 none.
    const SharedList<MoveAnalysis> list = makeList<MoveAnalysis>({
        {.winrate = 1.0},
        {.moveNumber = 1, .stone = Stone::black, .winrate = 0.5},
        {.moveNumber = 2, .stone = Stone::white, .winrate = 1.3, .winrateLoss = 0.4, .scoreLoss = 8},
        {.moveNumber = 3, .stone = Stone::black, .winrate = 0.0, .winrateLoss = 0.25, .scoreLoss = 3},
        {.moveNumber = 4, .stone = Stone::white, .winrate = 0.0},
    });
    WinrateChart chart;
    chart.resize(400, 125);
    chart.setPainter({.analysis = list, .cursor = 99, .focus = std::nullopt});
    const QImage image = rendered(chart);
    const double w = 400, h = 125, step = w / 4;

    // The ground: darker above, beige below, both light; nothing outside the rounded corner.
    const QColor above = pixel(image, step * 0.5, h * 0.12);
    const QColor below = pixel(image, step * 3.6, h * 0.62);
    EXPECT_LT(above.lightness(), below.lightness() + 1) << "upper half is the darker one";
    EXPECT_GT(above.alpha(), 0);
    EXPECT_EQ(pixel(image, 0, 0).alpha(), 0) << "clipped corner";
    // The 50 % line, the curve at the edges and the middle, the cursor line at the right edge.
    EXPECT_GT(pixel(image, step * 1.5, h / 2).alpha(), above.alpha()) << "the middle line";
    EXPECT_TRUE(greenish(pixel(image, 6, 3))) << "100 % at the top-left";
    EXPECT_TRUE(greenish(pixel(image, step, h / 2))) << "50 % on the middle line";
    EXPECT_TRUE(greenish(pixel(image, w - 1, h * 0.3))) << "the cursor line beyond the last entry";
    EXPECT_TRUE(greenish(pixel(image, step * 3.5, h - 1))) << "0 % along the bottom";
    EXPECT_TRUE(greenish(pixel(image, step * 2.8, h * 0.8))) << "the curve falls from entry 2 to 3";
    // The dot: deep orange at entry 2 (at the top edge); none at entry 3.
    const QColor dot = pixel(image, step * 2, 2);
    EXPECT_GT(dot.red(), 180);
    EXPECT_LT(dot.blue(), 80);
    EXPECT_TRUE(greenish(pixel(image, step * 3, h - 2)) || pixel(image, step * 3, h - 2).red() < 150) << "no dot";

    // With a focus colour only its blunders are marked; the start entry never is.
    chart.setPainter({.analysis = list, .cursor = 99, .focus = Stone::black});
    const QImage focused = rendered(chart);
    EXPECT_LT(pixel(focused, step * 2, 2).red(), 150) << "white's blunder, black's review";
}

TEST(WinrateChart, SizeRedrawRuleAndSeekTargets)
{
    WinrateChart chart;
    chart.resize(320, 100);
    const SharedList<MoveAnalysis> one = makeList<MoveAnalysis>({{.winrate = 0.5}});
    chart.setPainter({.analysis = one});
    EXPECT_FALSE(chart.hasCurve());
    EXPECT_EQ(chart.heightForWidth(320), 0);
    const QImage empty = rendered(chart);
    EXPECT_EQ(empty.pixelColor(160, 25).alpha(), 0) << "not even the ground";

    const SharedList<MoveAnalysis> two = makeList<MoveAnalysis>({{.winrate = 0.5}, {.moveNumber = 1, .winrate = 0.6}});
    chart.setPainter({.analysis = two, .cursor = 1});
    EXPECT_EQ(chart.heightForWidth(320), 100);
    const int asked = chart.repaintsAsked();
    chart.setPainter({.analysis = two, .cursor = 1});
    EXPECT_EQ(chart.repaintsAsked(), asked) << "same list object, cursor and focus";
    chart.setPainter({.analysis = two, .cursor = 1, .focus = Stone::white});
    EXPECT_EQ(chart.repaintsAsked(), asked + 1) << "only the focus differs";

    const struct {
        double x;
        int entries;
        int target;
    } cases[] = {{0.4, 2, 0}, {0.6, 2, 1}, {0, 11, 0}, {0.26, 11, 3}, {1, 11, 10}, {1.2, 11, 10}, {-0.1, 11, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(chartSeekTarget(c.x * 320, 320, c.entries), c.target) << c.x << " of " << c.entries;
}

TEST_F(ReviewPanelTest, ChartSeeksOnPress)
{
    ReviewPanel& p = reviewPanel({.losses = {{5, 0.18, 6.5}}, .size = {340, 760}});
    WinrateChart* chart = p.chart();
    ASSERT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->height(), WinrateChart::heightFor(chart->width()));
    const int x = chart->width() * 3 / 10;
    QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(x, chart->height() / 2));
    EXPECT_EQ(controller->reviewCursor(), chartSeekTarget(x, chart->width(), 11)) << "on the press, not the release";
    QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(x, chart->height() / 2));
    settle();
    EXPECT_EQ(chart->painter().cursor, controller->reviewCursor());
    EXPECT_EQ(p.slider()->value(), controller->reviewCursor());
}

// ---- In the game screen ----

class ReviewPageTest : public CoachPageFixture {
protected:
    GamePage& reviewingPage(QSize size, std::vector<Loss> losses = {{1, 0.12, 3}, {5, 0.18, 6.5}, {7, 0.31, 12}, {4, 0.2, 5}})
    {
        makePage(size);
        GameController& c = page->controller();
        Access::setMode(c, GameMode::vsAI);
        auto game = gameOf(kTenMoves);
        Access::setGameAnalysis(c, analysisOf(*game, losses));
        Access::setGame(c, game);
        await(c.enterReview());
        drainEvents();
        return *page;
    }

    ReviewPanel* panel() const { return qobject_cast<ReviewPanel*>(page->slotWidget(GameSlot::reviewPanel)); }

    bool drawerAtRest() const { return page->drawer()->findChildren<QPropertyAnimation*>().isEmpty(); }
    // The narrow drawer, risen on entering the review, closed again by its button.
    void closeDrawer()
    {
        AiDrawer* drawer = page->drawer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return drawer->height() > 300 && drawerAtRest(); }, 30000));
        page->aiArea()->closeButton()->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return page->aiOpenRatio() == 0 && drawer->height() < 200 && drawerAtRest(); }, 30000));
        drainEvents();
    }
};

TEST_F(ReviewPageTest, PanelMovesBetweenColumnAndDrawerWithItsState)
{
    GamePage& g = reviewingPage({1400, 800});
    ReviewPanel* p = panel();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->isVisible());
    EXPECT_TRUE(g.rightBox()->isAncestorOf(p));
    EXPECT_TRUE(p->chart()->isVisible());
    g.controller().reviewSeek(5);
    g.reviewSession().mutate([](ReviewSession::State& s) {
        s.explanations[5] = QStringLiteral("这手拆边稍缓，白棋趁机抢到大场。更好的是先在右下守角，把实地确定下来，"
                                           "再看左边的发展。");
    });
    drainEvents();
    p->flushRefresh();
    EXPECT_TRUE(p->explanationBox()->isVisible());
    QTest::qWait(300);  // the side columns' width animation
    g.grab().save(shotDir() + "/review-wide-1400x800.png");

    // The list tab, then the narrow window: the same panel in the drawer, on the same tab.
    QTest::mouseClick(p->findChild<QAbstractButton*>("reviewListTab"), Qt::LeftButton);
    drainEvents();
    g.resize(800, 1000);
    drainEvents();
    ASSERT_EQ(g.arrangement(), Arrangement::narrow);
    EXPECT_EQ(panel(), p) << "the same panel, moved";
    EXPECT_TRUE(g.drawer()->isAncestorOf(p));
    EXPECT_EQ(g.reviewSession().bottomTab(), 1);
    EXPECT_EQ(p->findChild<QStackedWidget*>("reviewLower")->currentIndex(), 1);
    EXPECT_EQ(p->blunderChips().size(), 3u) << "black's, against the AI";
    g.grab().save(shotDir() + "/review-drawer-800x1000-resting.png");
    g.drawerDragged(g.aiOpenRatio(), -1000);
    g.drawerReleased(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->height() > 520; }, 30000)) << "after the drawer's animation";
    drainEvents();
    EXPECT_GT(p->height(), 520);
    EXPECT_TRUE(p->chart()->isVisible());
    g.grab().save(shotDir() + "/review-drawer-800x1000-open.png");

    // Back to the card: the explanation is still there.
    QTest::mouseClick(p->findChild<QAbstractButton*>("reviewMoveTab"), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(p->explanationBox()->isVisible());
    g.grab().save(shotDir() + "/review-drawer-800x1000-card.png");
}

// The first frame of review, while the side columns still move to their widths: the panel
// stays inside the window; and a game without mistakes says so right under the tabs.
TEST_F(ReviewPageTest, FirstFrameFitsAndAnEmptyListSitsUnderTheTabs)
{
    for (QSize size : {QSize(1366, 768), QSize(1400, 800), QSize(800, 1000)}) {
        SCOPED_TRACE(size.width());
        GamePage& g = reviewingPage(size, {});
        ReviewPanel* p = panel();
        ASSERT_NE(p, nullptr);
        const auto inside = [&](const char* when) {
            for (QWidget* w : p->findChildren<QWidget*>()) {
                if (!w->isVisible() || w->isWindow())
                    continue;
                const QRect r(w->mapTo(&g, QPoint(0, 0)), w->size());
                EXPECT_LE(r.right(), g.width() - 1) << when << ": " << w->objectName().toStdString() << " ends at "
                                                    << r.right() << " of " << g.width();
            }
        };
        inside("the first frame");
        g.grab().save(shotDir() + QStringLiteral("/review-first-frame-%1.png").arg(size.width()));
        QTest::qWait(300);
        inside("settled");
        if (g.arrangement() == Arrangement::narrow) {
            g.drawerDragged(g.aiOpenRatio(), -1000);
            g.drawerReleased(0);
            QTest::qWait(400);
        }
        QTest::mouseClick(p->findChild<QAbstractButton*>("reviewListTab"), Qt::LeftButton);
        drainEvents();
        auto* empty = p->findChild<QLabel*>("reviewListEmpty");
        ASSERT_TRUE(empty->isVisible());
        auto* tabs = p->findChild<QWidget*>("reviewTabs");
        // Where the label draws its lines within its box, as it aligns them.
        const QRect drawn = QStyle::alignedRect(empty->layoutDirection(), empty->alignment(),
                                                QSize(empty->width(), empty->heightForWidth(empty->width())), empty->rect());
        const int below = empty->mapTo(p, drawn.topLeft()).y() - (tabs->mapTo(p, QPoint(0, 0)).y() + tabs->height());
        EXPECT_LE(below, 24) << "the empty list's text floats " << below << " px below the tabs";
        g.grab().save(shotDir() + QStringLiteral("/review-no-mistakes-%1.png").arg(size.width()));
        EXPECT_TRUE(textsFitOnScreen(QStringLiteral("review without mistakes")));
        page.reset();
        drainEvents();
    }
}

// Review on a tall narrow window: the drawer sits at the window's bottom (no strip under
// it), the board stands whole above it with no veil and nothing over it catching its taps,
// and the chart shows in the drawer as it rests.
TEST_F(ReviewPageTest, NarrowReviewKeepsTheBoardWholeBesideTheChart)
{
    GamePage& g = reviewingPage({800, 1000});
    ReviewPanel* p = panel();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(g.arrangement(), Arrangement::narrow);
    QWidget* drawer = g.drawer();
    const auto rectIn = [&](QWidget* w) { return QRect(w->mapTo(&g, QPoint(0, 0)), w->size()); };
    // The drawer's rise animates to the review's height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rectIn(drawer).bottom() == g.height() - 1 && drawer->height() > 300; }, 30000))
        << "the drawer ends at " << rectIn(drawer).bottom() << " of " << g.height();
    drainEvents();
    const QRect board = rectIn(g.boardColumn());
    EXPECT_LE(board.bottom(), rectIn(drawer).top()) << "the drawer covers the board's lower edge";
    EXPECT_GE(board.width(), 400) << "the board keeps a size worth playing on";
    auto* veil = g.findChild<QWidget*>("drawerVeil");
    ASSERT_NE(veil, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !veil->isVisible(); }, 30000)) << "no veil over the board";
    auto* catcher = g.findChild<QWidget*>("drawerTapCatcher");
    EXPECT_TRUE(!catcher || !catcher->isVisible()) << "nothing takes the board's taps";
    EXPECT_TRUE(p->chart()->isVisible()) << "the chart without dragging the drawer up";
    EXPECT_GT(p->chart()->height(), 40);
    g.grab().save(shotDir() + "/review-narrow-800x1000-docked.png");
}

// At 800 x 1000 the docked drawer gives the move card room for its lines and for the
// explanation's failure under it, without dragging the drawer up or scrolling.
TEST_F(ReviewPageTest, TheMoveCardAndItsFailureAreInViewInTheNarrowWindow)
{
    GamePage& g = reviewingPage({800, 1000});
    ReviewPanel* p = panel();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(g.arrangement(), Arrangement::narrow);
    QWidget* drawer = g.drawer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawer->height() > 300 && drawer->findChildren<QPropertyAnimation*>().isEmpty(); },
                                30000));
    backend.replace("POST", kChatPath, LoopbackReply::json(500, R"({"message":"服务繁忙"})"));
    g.controller().reviewSeek(5);
    drainEvents();
    p->flushRefresh();
    QTest::mouseClick(p->findChild<QAbstractButton*>("reviewExplain"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        const auto& e = g.reviewSession().explanations();
        return !g.reviewSession().sending() && e.count(5) && e.at(5).startsWith(QStringLiteral("讲解失败："));
    }));
    p->flushRefresh();
    drainEvents();
    auto* scroll = p->findChild<QScrollArea*>("reviewCardScroll");
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    const auto inView = [&](const char* name) {
        auto* w = p->findChild<QWidget*>(QLatin1String(name));
        if (!w || !w->isVisible())
            return false;
        const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
        return r.top() >= 0 && r.bottom() < viewport->height();
    };
    g.grab().save(uiShot(QStringLiteral("review-card-failure-800x1000.png")));
    EXPECT_TRUE(inView("reviewMoveTitle")) << "the card's first line";
    EXPECT_TRUE(inView("reviewMoveAfter"));
    EXPECT_TRUE(inView("reviewExplain"));
    EXPECT_TRUE(inView("reviewExplanationText")) << "讲解失败：… under the card";
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

// Closed, the docked drawer is shorter than the review panel: the panel is cut at the
// drawer's edge, its rows whole and one under the other, not squeezed over each other (the
// slider under the action buttons, the move count over the tabs).
TEST_F(ReviewPageTest, TheClosedNarrowDrawerCutsTheReviewInsteadOfPilingItsRows)
{
    GamePage& g = reviewingPage({800, 1000});
    ReviewPanel* p = panel();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(g.arrangement(), Arrangement::narrow);
    ASSERT_NO_FATAL_FAILURE(closeDrawer());
    g.grab().save(uiShot(QStringLiteral("review-drawer-closed-800x1000.png")));
    std::vector<QWidget*> rows;
    for (QObject* o : p->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisibleTo(p) && !w->isWindow() && w->height() > 0)
            rows.push_back(w);
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    ASSERT_GE(rows.size(), 3u);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows[i]->y(), rows[i - 1]->geometry().bottom() + 1)
            << rows[i]->objectName().toStdString() << " lies over " << rows[i - 1]->objectName().toStdString();
}

// Tab in the review, walked in every state the AI area takes: in each, round the whole screen
// and back, every stop one can see, and none where one cannot (keyboard_sweep.h). The wide
// windows show and fold the AI column; the narrow one opens its drawer, holds it at seeded
// heights, lets it go and closes it, where the review's lower rows are cut away.
TEST_F(ReviewPageTest, TabReachesWhatShowsOfTheReviewInEveryStateOfTheAiArea)
{
    const char* lower[] = {"reviewShowVariation", "reviewStartTrial", "reviewMoveTab", "reviewListTab", "reviewExplain"};
    std::mt19937 random(64);
    for (const QSize size : {QSize(1366, 768), QSize(1400, 800), QSize(800, 1000)}) {
        GamePage& g = reviewingPage(size);
        QApplication::setActiveWindow(&g);
        ReviewPanel* p = panel();
        ASSERT_NE(p, nullptr);
        const bool narrow = g.arrangement() == Arrangement::narrow;
        AiDrawer* drawer = g.drawer();
        const auto settled = [&] {
            ASSERT_TRUE(QTest::qWaitFor([&] { return drawerAtRest(); }, 30000));
            QTest::qWait(300);  // the columns' width animation
            drainEvents();
        };
        const auto walk = [&](const QString& state) -> std::vector<QWidget*> {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(state).toStdString());
            settled();
            g.grab().save(uiShot(QStringLiteral("review-tab-%1x%2-%3.png").arg(size.width()).arg(size.height()).arg(state)));
            const std::vector<QWidget*> stops = tabStopsInReadingOrder(&g);
            if (stops.empty()) {
                ADD_FAILURE() << "no stop at all";
                return {};
            }
            stops.front()->setFocus(Qt::TabFocusReason);
            const std::vector<QWidget*> round = sweep(&g);
            if (narrow) {
                EXPECT_NE(std::find(round.begin(), round.end(), drawer->handleKey()), round.end()) << "the grip is no stop";
            }
            return round;
        };
        if (!narrow) {
            walk(QStringLiteral("open"));
            p->findChild<QAbstractButton*>(QStringLiteral("reviewListTab"))->click();
            walk(QStringLiteral("list"));
            g.setRightCollapsed(true);
            walk(QStringLiteral("folded"));
            page.reset();
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return drawer->height() > 300 && drawerAtRest(); }, 30000));
        for (const char* tab : {"reviewMoveTab", "reviewListTab"}) {
            p->findChild<QAbstractButton*>(QLatin1String(tab))->click();
            walk(QStringLiteral("%1-open").arg(QLatin1String(tab)));
            // Held by the pointer at seeded heights, one in each sixth of its way, so that its
            // edge cuts the rows anywhere; then let go where it snaps to.
            const double start = g.aiOpenRatio();
            const double step = (g.aiMaxRatio() - 0.18) / 6;
            for (int i = 0; i < 6; ++i) {
                const double ratio = std::uniform_real_distribution<double>(0.18 + i * step, 0.18 + (i + 1) * step)(random);
                g.drawerDragged(start, (start - ratio) * g.height());
                walk(QStringLiteral("%1-held-%2").arg(QLatin1String(tab)).arg(g.aiOpenRatio(), 0, 'f', 2));
            }
            g.drawerReleased(0);
            walk(QStringLiteral("%1-let-go-%2").arg(QLatin1String(tab)).arg(g.aiOpenRatio(), 0, 'f', 2));
            g.collapseAiPanel();
            ASSERT_TRUE(QTest::qWaitFor([&] { return drawer->height() < 200 && drawerAtRest(); }, 30000));
            const std::vector<QWidget*> round = walk(QStringLiteral("%1-closed").arg(QLatin1String(tab)));
            // What the fault was: the review's lower rows, cut away below the closed drawer's
            // edge, were Tab stops.
            for (const char* name : lower) {
                auto* w = p->findChild<QWidget*>(QLatin1String(name));
                ASSERT_NE(w, nullptr) << name;
                EXPECT_FALSE(inSightOnceScrolled(w)) << name << " shows in the closed drawer";
                EXPECT_EQ(std::find(round.begin(), round.end(), w), round.end()) << name << " is a Tab stop out of view";
            }
            drawer->handleKey()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(drawer->handleKey(), Qt::Key_Space);
            ASSERT_TRUE(QTest::qWaitFor([&] { return g.aiOpenRatio() > 0 && drawer->height() > 300 && drawerAtRest(); }, 30000));
        }
    }
}

// The drawer's grip has the keyboard wherever the drawer leaves it on nothing one sees: after
// a tap or a drag on it by the pointer (never the screen behind it), after the drawer was
// dragged down over the control with the keyboard, and after 收起 by the keyboard.
TEST_F(ReviewPageTest, TheDrawerKeepsTheKeyboardOnAControlInSight)
{
    GamePage& g = reviewingPage({800, 1000});
    QApplication::setActiveWindow(&g);
    ReviewPanel* p = panel();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(g.arrangement(), Arrangement::narrow);
    AiDrawer* drawer = g.drawer();
    QWidget* grip = drawer->handleKey();
    const auto focusName = [] { return nameOf(QApplication::focusWidget()); };
    const auto atRest = [&](bool open) {
        return QTest::qWaitFor([&] { return (g.aiOpenRatio() > 0) == open && (drawer->height() > 300) == open && drawerAtRest(); },
                               30000);
    };
    ASSERT_TRUE(atRest(true));

    // Tapped by the pointer, beside the grip's middle: closed, then open again.
    QWidget* variation = p->findChild<QWidget*>(QStringLiteral("reviewShowVariation"));
    variation->setFocus(Qt::TabFocusReason);
    for (const bool open : {false, true}) {
        QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(drawer->width() / 2 - 80, 6));
        ASSERT_TRUE(atRest(open));
        drainEvents();
        EXPECT_EQ(QApplication::focusWidget(), grip) << (open ? "opened: " : "closed: ") << focusName();
    }
    g.grab().save(uiShot(QStringLiteral("review-grip-tapped-800x1000.png")));

    // Dragged down over the control with the keyboard.
    variation->setFocus(Qt::TabFocusReason);
    g.drawerDragged(g.aiOpenRatio(), 1000);
    g.drawerReleased(0);
    ASSERT_TRUE(atRest(false));
    EXPECT_EQ(QApplication::focusWidget(), grip) << focusName();

    // 收起 by the keyboard: the button goes with the drawer's rise, and so does the row below it.
    QTest::keyClick(grip, Qt::Key_Space);
    ASSERT_TRUE(atRest(true));
    QWidget* close = g.aiArea()->closeButton();
    ASSERT_TRUE(close->isVisible());
    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Space);
    ASSERT_TRUE(atRest(false));
    drainEvents();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus != &g && focus->isVisible() && inSight(focus)) << focusName() << " has the keyboard out of sight";
    g.grab().save(uiShot(QStringLiteral("review-closed-by-keys-800x1000.png")));
}

// A window that changes between the wide layout and the narrow one moves the AI area from its
// column into the drawer or back: the control with the keyboard goes with it and keeps the
// keyboard where it shows in the new layout (not its neighbour, not the screen's first
// control), and otherwise the keyboard is on a control one sees. Seeded controls of each
// layout's Tab round, each way between the three window sizes.
TEST_F(ReviewPageTest, TheKeyboardStaysOnItsControlWhenTheWindowChangesItsLayout)
{
    std::mt19937 random(64);
    const QSize sizes[] = {QSize(1366, 768), QSize(1400, 800), QSize(800, 1000)};
    for (const QSize from : sizes) {
        for (const QSize to : sizes) {
            if (from == to)
                continue;
            GamePage& g = reviewingPage(from);
            QApplication::setActiveWindow(&g);
            const auto settled = [&] {
                ASSERT_TRUE(QTest::qWaitFor([&] { return g.findChildren<QPropertyAnimation*>().isEmpty(); }, 30000));
                drainEvents();
            };
            ASSERT_NO_FATAL_FAILURE(settled());
            // The review's controls and the drawer's grip, as Tab reaches them here.
            std::vector<QWidget*> candidates;
            for (QWidget* w : tabStopsInReadingOrder(&g))
                if (g.aiArea()->isAncestorOf(w) || w == g.drawer()->handleKey())
                    candidates.push_back(w);
            ASSERT_FALSE(candidates.empty());
            std::shuffle(candidates.begin(), candidates.end(), random);
            candidates.resize(std::min<std::size_t>(candidates.size(), 3));
            for (QWidget* control : candidates) {
                const std::string name = nameOf(control);
                SCOPED_TRACE(QStringLiteral("%1x%2 to %3x%4, ")
                                 .arg(from.width()).arg(from.height()).arg(to.width()).arg(to.height())
                                 .toStdString() + name);
                control->setFocus(Qt::TabFocusReason);
                ASSERT_EQ(QApplication::focusWidget(), control);
                g.resize(to);
                ASSERT_NO_FATAL_FAILURE(settled());
                const std::vector<QWidget*> stops = tabStopsInReadingOrder(&g);
                QWidget* focus = QApplication::focusWidget();
                if (std::find(stops.begin(), stops.end(), control) != stops.end()) {
                    EXPECT_EQ(nameOf(focus), name) << "the keyboard went to its neighbour";
                } else {
                    EXPECT_NE(std::find(stops.begin(), stops.end(), focus), stops.end()) << nameOf(focus) << " is no stop";
                }
                EXPECT_TRUE(focus && focus->isVisible() && inSight(focus)) << nameOf(focus);
                g.resize(from);
                ASSERT_NO_FATAL_FAILURE(settled());
            }
            page.reset();
        }
    }
}

// The drawer dragged down step by step over the list of mistakes, the keyboard on one of its
// rows: the list scrolls the row into what still shows of it, and once the list shows too
// little for any row the grip has the keyboard; never a row out of sight.
TEST_F(ReviewPageTest, ARowWithTheKeyboardStaysInSightAsTheDrawerIsDraggedDown)
{
    std::vector<Loss> losses;
    for (int m = 1; m <= 10; ++m)
        losses.push_back({m, 0.15 + 0.01 * m, 4.0 + m});
    GamePage& g = reviewingPage({800, 1000}, losses);
    QApplication::setActiveWindow(&g);
    const auto settled = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return g.findChildren<QPropertyAnimation*>().isEmpty(); }, 30000));
        drainEvents();
    };
    ASSERT_NO_FATAL_FAILURE(settled());
    panel()->findChild<QAbstractButton*>(QStringLiteral("reviewListTab"))->click();
    g.drawerDragged(g.aiOpenRatio(), -g.height());
    ASSERT_NO_FATAL_FAILURE(settled());
    const double top = g.aiOpenRatio();
    std::vector<QWidget*> rows;
    for (QWidget* w : tabStopsInReadingOrder(&g))
        if (panel()->findChild<QWidget*>(QStringLiteral("reviewListBody"))->isAncestorOf(w))
            rows.push_back(w);
    ASSERT_GE(rows.size(), 6u);
    for (QWidget* row : {rows.front(), rows[rows.size() / 2], rows.back()}) {
        g.drawerDragged(top, 0);
        ASSERT_NO_FATAL_FAILURE(settled());
        row->setFocus(Qt::TabFocusReason);
        scrollIntoView(&g, row);
        ASSERT_TRUE(inSight(row));
        bool onGrip = false;
        for (double ratio = top; ratio >= 0.18; ratio -= 0.05) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QString::fromStdString(nameOf(row))).arg(ratio).toStdString());
            g.drawerDragged(top, (top - ratio) * g.height());
            drainEvents();
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus == row || focus == g.drawer()->handleKey()) << nameOf(focus);
            EXPECT_TRUE(inSight(focus)) << "the keyboard is on a row out of sight";
            EXPECT_FALSE(onGrip && focus == row);
            onGrip = focus != row;
        }
        EXPECT_TRUE(onGrip) << "the list shows no row at the drawer's lowest";
    }
}
