// The coach tools over the real controller (fake KataGo) and the real language-model client
// on the loopback backend: each chip's run, its card and the explanation it asks for, the
// card buttons on the board, what a run shows when it fails or makes nothing, resets, and
// pictures of the cards.
#include "coach_fixture.h"

#include "support/run_task.h"
#include "support/test_shots.h"

#include "coach/coach_prompts.h"
#include "coach/fact_format.h"
#include "ui/coach/coach_tools.h"
#include "ui/coach/tool_cards.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <QDir>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

constexpr Point kD16{3, 3};
constexpr Point kQ4{15, 15};

class CoachToolsTest : public CoachTest {
protected:
    // A shown panel over a free-play game with one stone on the board.
    ChatPanel& toolPanel(const QString& script = {}, QSize size = {380, 720})
    {
        ChatPanel& p = panel(script, size);
        Access::setMode(*controller, GameMode::freePlay);
        await(controller->tapPoint(kD16));
        p.onToolResult = [this](ToolResultFocus f) { focus.push_back(f); };
        p.flushRefresh();
        return p;
    }
    // A safety net, not a timing: the engine's runs are slow on a loaded machine.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 40000) const
    {
        return CoachTest::waitFor(condition, timeoutMs);
    }
    QToolButton* chip(const char* name) const { return chat->findChild<QToolButton*>(name); }
    void tap(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    template <typename View>
    View* card(int nth = 0) const
    {
        chat->flushRefresh();
        for (MessageView* row : chat->rows())
            if (auto* view = dynamic_cast<View*>(row); view && nth-- == 0)
                return view;
        return nullptr;
    }
    template <typename Message>
    std::shared_ptr<const Message> lastCard() const
    {
        for (auto it = session->messages.rbegin(); it != session->messages.rend(); ++it)
            if (auto m = std::dynamic_pointer_cast<const Message>(*it))
                return m;
        return nullptr;
    }
    // The user text of a one-shot request.
    QString askedText(std::size_t index) const
    {
        const QJsonArray messages = sentMessages(index);
        return messages.last().toObject().value("content").toString();
    }
    void shoot(const QString& name) const
    {
        chat->flushRefresh();
        drainEvents();
        window->grab().save(testShotDir(QStringLiteral("coach")) + u'/' + name + QStringLiteral(".png"));
    }

    std::vector<ToolResultFocus> focus;
};

}  // namespace

TEST_F(CoachToolsTest, EvaluationPutsItsCardStreamsItsReadingAndWorksTheTerritory)
{
    ChatPanel& p = toolPanel();
    GameController& c = *controller;
    readAloud = true;
    backend.on("POST", kChatPath, chatReply({{0ms, "黑棋"}, {60ms, "稍好，"}, {60ms, "右边还要补。"}}));
    EXPECT_TRUE(chip("suggestChip")->isEnabled());
    EXPECT_TRUE(chip("evalChip")->toolTip().isEmpty());

    tap(chip("evalChip"));
    EXPECT_TRUE(session->toolBusy);
    EXPECT_EQ(transcript(), (std::vector<QString>{"正在做形势判断…（首次稍慢）"}));
    ASSERT_TRUE(waitFor([&] { return lastCard<EvalMessage>() && lastCard<EvalMessage>()->reading == "黑棋稍好，右边还要补。"; }));
    const auto made = lastCard<EvalMessage>();
    ASSERT_TRUE(c.positionEval());
    EXPECT_EQ(made->id, 0);
    EXPECT_EQ(made->moveAt, 1);
    EXPECT_DOUBLE_EQ(made->blackWinrate, c.positionEval()->winrate);
    EXPECT_DOUBLE_EQ(made->blackLead, c.positionEval()->scoreLead);
    EXPECT_EQ(made->visits, c.positionEval()->visits);
    EXPECT_EQ(session->messages.size(), 1u) << "the loading line is gone";
    EXPECT_FALSE(session->toolBusy);
    EXPECT_EQ(focus, (std::vector<ToolResultFocus>{ToolResultFocus::text}));
    EXPECT_EQ(session->lastEvalMoveAt, 1);
    EXPECT_EQ(session->lastEvalSnapshot, evalSnapshot(made->moveAt, made->blackWinrate, made->blackLead, c.evalFacts()));
    ASSERT_EQ(chatRequests().size(), 1u);
    EXPECT_EQ(askedText(0), coach::explainEvalText(c.evalFacts(), made->blackLead, made->blackWinrate * 100));
    // The whole reading goes through the gate and is read aloud.
    ASSERT_TRUE(waitFor([&] { return !synthTexts().empty(); }));
    EXPECT_EQ(gateCalls, 1);
    EXPECT_EQ(synthTexts().front(), "黑棋稍好，右边还要补。");

    EvalCardView* view = card<EvalCardView>();
    ASSERT_NE(view, nullptr);
    EXPECT_DOUBLE_EQ(view->winrateBar()->blackWinrate(), made->blackWinrate);
    EXPECT_EQ(view->leadLabel()->text(), leadLine(made->blackLead));
    EXPECT_EQ(view->reading()->text()->text(), "黑棋稍好，右边还要补。");
    EXPECT_FALSE(view->reading()->progress()->isVisible());
    EXPECT_EQ(view->shallowNote()->isVisibleTo(view), made->visits > 0 && made->visits < 80);
    EXPECT_TRUE(c.showTerritory());
    EXPECT_EQ(view->territoryButton()->text(), "隐藏形势图");
    EXPECT_FALSE(chip("evalChip")->isEnabled());
    EXPECT_EQ(chip("evalChip")->toolTip(), "这一手的形势已在上面");
    shoot("eval_card");

    tap(view->territoryButton());
    EXPECT_FALSE(c.showTerritory());
    chat->flushRefresh();
    EXPECT_EQ(view->territoryButton()->text(), "显示形势图");

    // A move makes the card stale: its map is out of date and the chip runs again.
    await(c.tapPoint(kQ4));
    chat->flushRefresh();
    EXPECT_EQ(view->territoryButton()->text(), "形势图已过期");
    EXPECT_FALSE(view->territoryButton()->isEnabled());
    EXPECT_TRUE(chip("evalChip")->isEnabled());
    // Taken back: the old card stands for the position again.
    await(c.undo());
    chat->flushRefresh();
    EXPECT_FALSE(chip("evalChip")->isEnabled());
    EXPECT_TRUE(view->territoryButton()->isEnabled());

    // In a closed drawer the chip stays on; a tap only shows the card that is there.
    bool drawerOpen = false;
    p.panelVisible = [&] { return drawerOpen; };
    p.refresh();
    ASSERT_TRUE(chip("evalChip")->isEnabled());
    tap(chip("evalChip"));
    drainEvents();
    EXPECT_EQ(focus, (std::vector<ToolResultFocus>{ToolResultFocus::text, ToolResultFocus::text}));
    EXPECT_EQ(session->messages.size(), 1u);
    EXPECT_EQ(chatRequests().size(), 1u);
}

// Under an earlier conversation that fills the list, a new card and its reading end in
// view, whole, not below the panel's edge.
TEST_F(CoachToolsTest, ANewCardScrollsIntoViewWithItsReading)
{
    ChatPanel& p = toolPanel({}, QSize(380, 460));
    session->mutate([&] {
        for (int i = 0; i < 6; ++i) {
            session->messages.push_back(std::make_shared<const TextMessage>(ChatRole::user, QStringLiteral("这手怎么样？")));
            session->messages.push_back(std::make_shared<const TextMessage>(
                ChatRole::assistant, QStringLiteral("这手稳健，守住了角上的实地，接下来可以考虑抢占右边的大场。")));
        }
    });
    p.flushRefresh();
    backend.on("POST", kChatPath, chatReply({{0ms, "黑棋"}, {60ms, "稍好，"}, {60ms, "右边还要补，左上的白棋也还有余味，要留意。"}}));
    tap(chip("evalChip"));
    ASSERT_TRUE(waitFor([&] { return lastCard<EvalMessage>() && lastCard<EvalMessage>()->reading && !session->answering(); }));
    EvalCardView* view = card<EvalCardView>();
    ASSERT_NE(view, nullptr);
    QWidget* viewport = p.messageArea()->viewport();
    const auto inView = [&] {
        p.flushRefresh();
        const QRect shown(view->mapTo(viewport, QPoint(0, 0)), view->size());
        return shown.bottom() <= viewport->height() && shown.top() >= 0;
    };
    EXPECT_TRUE(waitFor(inView)) << "the card's bottom at " << view->mapTo(viewport, QPoint(0, view->height())).y()
                                 << " of " << viewport->height();
    shoot("eval_card_after_a_conversation");
}

TEST_F(CoachToolsTest, SuggestionsPutTheirCardAndTheRowButtonsActOnTheBoard)
{
    ChatPanel& p = toolPanel();
    GameController& c = *controller;
    // The chat replies in the order of the requests: the introduction, an evaluation's
    // reading, one move's explanation.
    backend.on("POST", kChatPath, chatReply({{0ms, "三个点都是大场，"}, {40ms, "先占左上。"}}));
    backend.on("POST", kChatPath, chatReply({{0ms, "均势。"}}));
    backend.on("POST", kChatPath, chatReply({{200ms, "这手"}, {40ms, "占角。"}}));
    tap(chip("suggestChip"));
    EXPECT_EQ(transcript(), (std::vector<QString>{"正在分析推荐着法…（首次稍慢）"}));
    ASSERT_TRUE(waitFor([&] { return lastCard<SuggestMessage>() && lastCard<SuggestMessage>()->intro; }));
    ASSERT_TRUE(waitFor([&] { return lastCard<SuggestMessage>()->intro == "三个点都是大场，先占左上。"; }));
    const auto made = lastCard<SuggestMessage>();
    ASSERT_TRUE(c.suggestions());
    ASSERT_EQ(made->items.size(), c.suggestions()->size());
    ASSERT_GE(made->items.size(), 2u);
    EXPECT_FALSE(made->blackToPlay);
    EXPECT_EQ(made->items, suggestItems(*c.suggestions(), false, 19, c.suggestionFacts()));
    int visits = 0;
    for (const MoveSuggestion& s : *c.suggestions())
        visits += s.visits;
    EXPECT_EQ(made->visits, visits);
    EXPECT_EQ(focus, (std::vector<ToolResultFocus>{ToolResultFocus::board}));
    EXPECT_EQ(session->lastSuggestSnapshot, suggestSnapshot(made->moveAt, false, made->items));
    std::vector<IntroSuggestion> records;
    for (const SuggestItem& item : made->items)
        records.push_back({item.coord, item.moverWinratePct, item.rank + 1});
    EXPECT_EQ(askedText(0), coach::explainSuggestionsIntroText(LlmService::listenerName(), joinFacts(made->items), false, records));

    SuggestCardView* view = card<SuggestCardView>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->staleMark()->isVisible());
    EXPECT_EQ(view->headerButton()->text(), "标到棋盘");
    EXPECT_FALSE(view->headerButton()->isEnabled()) << "the points are on the board already";
    ASSERT_EQ(view->itemRows().size(), made->items.size());
    SuggestItemRow* first = view->itemRows()[0];
    EXPECT_EQ(first->rankDisc()->text(), "1");
    EXPECT_EQ(first->coordLabel()->text(), made->items[0].coord);
    EXPECT_EQ(first->rateLabel()->text(), wholeText(made->items[0].moverWinratePct) + "%");
    EXPECT_FALSE(chip("suggestChip")->isEnabled());
    EXPECT_EQ(chip("suggestChip")->toolTip(), "这一手的推荐已在上面");
    shoot("suggest_card");

    // "变化" stops the reading first, then plays the continuation.
    tts->init();
    runTask(tts->setSource(VoiceSource::local));
    chat->speakNow("一段讲解");
    ASSERT_TRUE(waitFor([&] { return host.utterancePending(); }));
    tap(first->variationButton());
    EXPECT_FALSE(session->aiSpeaking);
    EXPECT_EQ(c.variationLabel(), "AI 支招候选 ① " + made->items[0].coord + " 的后续变化");
    const std::vector<Point>& pv = made->items[0].pv;
    EXPECT_EQ(c.variationPoints(), std::vector<Point>(pv.begin(), pv.begin() + std::min<std::size_t>(pv.size(), 8)));
    EXPECT_EQ(c.variationFirstColor(), Stone::white);
    c.stopVariation();

    // An evaluation at the same move clears the marks: the card may put them back.
    tap(chip("evalChip"));
    ASSERT_TRUE(waitFor([&] { return lastCard<EvalMessage>() && lastCard<EvalMessage>()->reading; }));
    chat->flushRefresh();
    EXPECT_TRUE(c.suggestions()->empty());
    ASSERT_TRUE(view->headerButton()->isEnabled());
    tap(view->headerButton());
    ASSERT_EQ(c.suggestions()->size(), made->items.size());
    EXPECT_EQ(c.suggestions()->front().point, made->items[0].point);

    // "讲解": one move explained as its own answer, after a loading line.
    const std::size_t asked = chatRequests().size();
    tap(first->explainButton());
    EXPECT_TRUE(session->sending);
    EXPECT_EQ(transcript().back(), "讲解 " + made->items[0].coord + " …");
    chat->flushRefresh();
    EXPECT_FALSE(first->explainButton()->isEnabled()) << "one explanation at a time";
    ASSERT_TRUE(waitFor([&] { return !session->sending; }));
    EXPECT_EQ(transcript().back(), "assistant: 这手占角。");
    const SuggestItem& item = made->items[0];
    EXPECT_EQ(askedText(asked),
              coach::explainSuggestionText(item.coord, item.facts.isEmpty() ? std::nullopt : std::optional<QString>(item.facts),
                                           false, 1, item.blackLead, item.moverWinratePct));

    // "试下" starts a trial at the point; "下这手" plays it.
    chat->flushRefresh();
    ASSERT_TRUE(first->trialButton()->isEnabled());
    tap(first->trialButton());
    ASSERT_TRUE(waitFor([&] { return c.trialActive(); }));
    await(c.exitTrial());
    chat->flushRefresh();
    SuggestItemRow* second = view->itemRows()[1];
    ASSERT_TRUE(second->playButton()->isEnabled());
    tap(second->playButton());
    ASSERT_TRUE(waitFor([&] { return c.game().moves().size() == 2; }));
    EXPECT_EQ(c.game().moves().back().point, made->items[1].point);

    // Stale now: it only looks back, and its pin moves between cards and comes off.
    chat->flushRefresh();
    EXPECT_TRUE(view->staleMark()->isVisible());
    for (QAbstractButton* b : {first->variationButton(), first->explainButton(), first->trialButton(), first->playButton()})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_EQ(view->headerButton()->text(), "回看位置");
    tap(view->headerButton());
    EXPECT_EQ(c.pinnedKey(), made->id);
    chat->flushRefresh();
    EXPECT_EQ(view->headerButton()->text(), "取消回看");
    shoot("suggest_card_stale");
    tap(view->headerButton());
    EXPECT_EQ(c.pinnedKey(), std::nullopt);
    chat->flushRefresh();
    EXPECT_EQ(view->headerButton()->text(), "回看位置");
    EXPECT_EQ(&p, chat);
}

TEST_F(CoachToolsTest, AHintWhoseEngineDiedMidSearchSaysItFailed)
{
    // The analysis process is killed a third of a second into the hint's search, whose
    // budget only its end can cut short: the lines it had printed are no suggestions.
    engineTimings.analyzeBudgetMs = 60000;
    toolPanel("analysis: crash-after 300 9 kata-analyze\n");
    tap(chip("suggestChip"));
    ASSERT_TRUE(waitFor([&] { return !session->toolBusy && !session->messages.empty(); }));
    EXPECT_EQ(transcript(), (std::vector<QString>{"assistant: 支招失败：AI 引擎进程已退出（信号 9）"}));
    EXPECT_FALSE(lastCard<SuggestMessage>());
    EXPECT_TRUE(controller->suggestions()->empty()) << "nothing marked on the board";
}

TEST_F(CoachToolsTest, ARunShowsItsOwnOutcomeNeverAnOlderError)
{
    // The engine that prints nothing (below) is given up soon after its budget.
    engineTimings.analysis.graceMs = EngineSandbox::kNoLineGraceMs;
    // This run fails (the engine quits as it starts): its own error is the line.
    ChatPanel& p = toolPanel("analysis: exit 1 clear_board\n");
    GameController& c = *controller;
    tap(chip("evalChip"));
    ASSERT_TRUE(waitFor([&] { return !session->toolBusy && !session->messages.empty(); }));
    ASSERT_TRUE(c.errorText());
    const QString failed = *c.errorText();
    EXPECT_TRUE(failed.startsWith("形势判断失败：")) << failed.toStdString();
    // Shown as the banner shows it, without the engine failure's type name.
    EXPECT_EQ(transcript(), (std::vector<QString>{"assistant: " + QString(failed).remove("GoEngineException: ")}));

    // Another analysis (a judgement) holds the tool while that error stands: this run makes
    // nothing, and says so rather than repeat the old error.
    Access::setAnalysing(c, true);
    p.flushRefresh();
    tap(chip("evalChip"));
    ASSERT_TRUE(waitFor([&] { return !session->toolBusy && session->messages.size() == 2; }));
    EXPECT_EQ(transcript().back(), "assistant: 形势判断没拿到结果。");
    EXPECT_EQ(c.errorText(), failed);
    Access::setAnalysing(c, false);

    // The engine answers with nothing at all: each tool says so in its own words, no card.
    sandbox.fake.setScript("analysis: no-info\n");
    p.flushRefresh();
    tap(chip("evalChip"));
    ASSERT_TRUE(waitFor([&] { return !session->toolBusy && session->messages.size() == 3; }));
    EXPECT_EQ(transcript().back(), "assistant: 形势判断没拿到结果。");
    p.flushRefresh();
    tap(chip("suggestChip"));
    ASSERT_TRUE(waitFor([&] { return !session->toolBusy && session->messages.size() == 4; }));
    EXPECT_EQ(transcript().back(), "assistant: 暂时没有可推荐的着法。");
    EXPECT_EQ(lastCard<EvalMessage>(), nullptr);
    EXPECT_EQ(lastCard<SuggestMessage>(), nullptr);
    EXPECT_TRUE(chatRequests().empty());
    shoot("tool_failures");
}

TEST_F(CoachToolsTest, FailedExplanationsLeaveTheCardBareOrSayWhy)
{
    toolPanel();
    // The introduction fails, then one move's explanation needs a sign-in, then it fails.
    const LoopbackReply broken = LoopbackReply::json(500, "{}");
    backend.on("POST", kChatPath, broken);
    backend.on("POST", kChatPath, LoopbackReply::json(401, "{}"));
    backend.on("POST", kChatPath, broken);
    tap(chip("suggestChip"));
    ASSERT_TRUE(waitFor([&] { return lastCard<SuggestMessage>() && lastCard<SuggestMessage>()->introFailed; }));
    SuggestCardView* view = card<SuggestCardView>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->intro()->isVisibleTo(view)) << "no text and no progress line";
    EXPECT_EQ(session->messages.size(), 1u) << "no line, no dialog";
    EXPECT_TRUE(signInHints.empty());

    // Sign-in required: the sign-in dialog, no line.
    tap(view->itemRows()[0]->explainButton());
    ASSERT_TRUE(waitFor([&] { return !session->sending; }));
    EXPECT_EQ(signInHints, (std::vector<QString>{"登录后即可使用 AI 功能"}));
    EXPECT_EQ(session->messages.size(), 1u);

    // Any other failure: the line says so.
    chat->flushRefresh();
    tap(view->itemRows()[0]->explainButton());
    ASSERT_TRUE(waitFor([&] { return !session->sending; }));
    ASSERT_EQ(session->messages.size(), 2u);
    EXPECT_TRUE(transcript().back().startsWith("assistant: 讲解失败：")) << transcript().back().toStdString();
    shoot("suggest_card_failed_intro");
}

TEST_F(CoachToolsTest, AResetDuringARunDropsItsResult)
{
    toolPanel("analysis: delay 600 kata-analyze\n");
    tap(chip("evalChip"));
    ASSERT_TRUE(session->toolBusy);
    session->resetForNewGame();
    ASSERT_TRUE(waitFor([&] { return !session->toolBusy && !controller->analysing(); }));
    drainEvents();
    EXPECT_TRUE(session->messages.empty());
    EXPECT_EQ(session->nextId, 0);
    EXPECT_EQ(session->lastEvalMoveAt, std::nullopt);
    EXPECT_TRUE(chatRequests().empty());
}

// The new conversation's run or question holds its own busy flag: what ends after a reset
// belongs to the old conversation and leaves the flags alone.
TEST_F(CoachToolsTest, AFlowEndedByAResetLeavesTheNewConversationsBusyFlags)
{
    // The engine's late start is given up soon after the budget: the suggestion finds nothing.
    engineTimings.analysis.graceMs = EngineSandbox::kNoLineGraceMs;
    toolPanel("analysis: delay 600 kata-analyze\n");
    // In the order of the requests: the old explanation, the new question (slow to answer).
    backend.on("POST", kChatPath, chatReply({{0ms, "这手"}, {250ms, "占角。"}}));
    backend.on("POST", kChatPath, slowNewAnswer());

    // An evaluation, then a reset and a suggestion waiting for the engine behind it (it
    // finds nothing in time under this script).
    tap(chip("evalChip"));
    ASSERT_TRUE(session->toolBusy);
    session->resetForNewGame();
    chat->flushRefresh();
    tap(chip("suggestChip"));
    ASSERT_TRUE(session->toolBusy);
    ASSERT_TRUE(waitFor([&] { return !controller->analysing(); }));
    drainEvents();
    EXPECT_TRUE(session->toolBusy) << "the old evaluation's end";
    chat->flushRefresh();
    EXPECT_FALSE(chip("evalChip")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !session->toolBusy; }));
    EXPECT_EQ(lastCard<EvalMessage>(), nullptr);

    // One move explained, then a reset and a question: the explanation's end.
    const std::vector<SuggestItem> items = {{.point = {3, 15}, .rank = 0, .coord = "D4", .moverWinratePct = 55}};
    session->mutate([&] { session->messages = {std::make_shared<const SuggestMessage>(0, 1, items, false, 400)}; });
    SuggestCardView* view = card<SuggestCardView>();
    ASSERT_NE(view, nullptr);
    tap(view->itemRows()[0]->explainButton());
    ASSERT_TRUE(waitFor([&] { return transcript().back() == "assistant: 这手"; }));
    resetAndAskAgain("the old explanation");
}

TEST_F(CoachToolsTest, StudyModeHasNoChipsAndLowVisitsCardsSaySo)
{
    ChatPanel& p = toolPanel();
    Access::setStudyMode(*controller, true);
    emit controller->changed();
    p.flushRefresh();
    EXPECT_FALSE(p.chipBar()->isVisible());
    Access::setStudyMode(*controller, false);
    emit controller->changed();
    p.flushRefresh();
    EXPECT_TRUE(p.chipBar()->isVisible());

    // Cards as a slow machine makes them, a reading being read, and a narrow panel.
    std::vector<SuggestItem> items = {
        {.point = {3, 15}, .rank = 0, .coord = "D4", .moverWinratePct = 56.4, .blackLead = 1.2, .pv = {{3, 15}}},
        {.point = {15, 3}, .rank = 1, .coord = "Q16", .moverWinratePct = 52.0, .blackLead = 0.4, .pv = {}},
    };
    const QString reading = "白棋实地领先，黑棋要在中腹找机会。";
    session->mutate([&] {
        session->messages = {
            EvalMessage(0, 1, 0.9996, -3.46, 40).copyWith(reading),
            std::make_shared<const SuggestMessage>(1, 1, items, true, 79),
        };
        session->lastEvalMoveAt = 1;
        session->speakingText = reading;
    });
    p.flushRefresh();
    EvalCardView* eval = card<EvalCardView>();
    SuggestCardView* suggest = card<SuggestCardView>();
    ASSERT_TRUE(eval && suggest);
    EXPECT_EQ(eval->leadLabel()->text(), "白棋 领先约 3.5 目");
    EXPECT_TRUE(eval->shallowNote()->isVisible());
    EXPECT_EQ(eval->shallowNote()->text(), *evalShallowNote(40));
    EXPECT_EQ(suggest->shallowNote()->text(), *suggestShallowNote(79));
    EXPECT_TRUE(eval->reading()->controls()->speaking());
    EXPECT_EQ(suggest->intro()->progress()->text(), "讲解生成中…");
    EXPECT_TRUE(suggest->intro()->progress()->isVisible());
    EXPECT_FALSE(suggest->itemRows()[1]->variationButton()->isEnabled()) << "no continuation to play";
    shoot("cards_slow_machine");

    // Too narrow for both chips side by side: the second goes under the first.
    ToolChips chips;
    chips.show();
    const int oneLine = chips.heightForWidth(1000);
    EXPECT_GT(chips.heightForWidth(chips.suggestChip()->sizeHint().width() + 4), oneLine);
    chips.resize(chips.suggestChip()->sizeHint().width() + 4, chips.heightForWidth(10));
    EXPECT_GT(chips.evalChip()->y(), chips.suggestChip()->y());
    chips.resize(1000, oneLine);
    EXPECT_EQ(chips.evalChip()->y(), chips.suggestChip()->y());
    EXPECT_EQ(chips.evalChip()->x(), chips.suggestChip()->geometry().right() + 1 + 8);
}

// A card made in free play, then study mode: the board being set up is not the position the
// card is about, so nothing of the card acts on it until the set-up is left.
TEST_F(CoachToolsTest, ACardsBoardButtonsRestWhileTheBoardIsSetUp)
{
    ChatPanel& p = toolPanel();
    GameController& c = *controller;
    const std::vector<SuggestItem> items = {
        {.point = {15, 15}, .rank = 0, .coord = "Q4", .moverWinratePct = 51.0, .blackLead = 0.5, .pv = {{15, 15}, {15, 3}}},
    };
    session->mutate([&] { session->messages = {std::make_shared<const SuggestMessage>(0, 1, items, false, 200)}; });
    p.flushRefresh();
    SuggestCardView* view = card<SuggestCardView>();
    ASSERT_NE(view, nullptr);
    SuggestItemRow* row = view->itemRows()[0];
    const auto boardButtons = [&] {
        return std::vector<QAbstractButton*>{row->variationButton(), row->trialButton(), row->playButton(),
                                             view->headerButton()};
    };
    for (QAbstractButton* b : boardButtons())
        EXPECT_TRUE(b->isEnabled()) << "on the game: " << b->text().toStdString();

    await(c.enterStudy());
    ASSERT_TRUE(c.setupActive());
    p.flushRefresh();
    for (QAbstractButton* b : boardButtons())
        EXPECT_FALSE(b->isEnabled()) << "on the board being set up: " << b->text().toStdString();
    EXPECT_TRUE(row->explainButton()->isEnabled()) << "an explanation leaves the board alone";
    shoot("suggest_card_during_setup");
    tap(row->playButton());
    tap(row->trialButton());
    tap(row->variationButton());
    drainEvents();
    EXPECT_EQ(c.game().moves().size(), 1u);
    EXPECT_EQ(c.game().board().stoneCount(), 0) << "the set-up board stays empty";
    EXPECT_FALSE(c.trialActive());
    EXPECT_FALSE(c.showingVariation());

    c.cancelSetup();
    p.flushRefresh();
    for (QAbstractButton* b : boardButtons())
        EXPECT_TRUE(b->isEnabled()) << "on the game again: " << b->text().toStdString();
}

TEST_F(CoachToolsTest, AnOldResultGoesWithLaterQuestionsSayingWhenItWasMade)
{
    toolPanel();
    GameController& c = *controller;
    backend.on("POST", kChatPath, chatReply({{0ms, "先占左上。"}}));
    backend.on("POST", kChatPath, chatReply({{0ms, "均势。"}}));
    backend.on("POST", kChatPath, chatReply({{0ms, "还是均势。"}}));
    tap(chip("suggestChip"));
    ASSERT_TRUE(waitFor([&] { return lastCard<SuggestMessage>() && lastCard<SuggestMessage>()->intro; }));
    const auto suggested = lastCard<SuggestMessage>();
    ASSERT_EQ(suggested->moveAt, 1);
    // Two moves later the suggestion is old: white's stone stands on its first choice.
    await(c.tapPoint(suggested->items[0].point));
    await(c.tapPoint(kQ4));
    ASSERT_EQ(c.game().moves().size(), 3u);
    tap(chip("evalChip"));
    ASSERT_TRUE(waitFor([&] { return lastCard<EvalMessage>() && lastCard<EvalMessage>()->reading; }));
    ASSERT_TRUE(waitFor([&] { return !session->toolBusy; }));

    ask("现在怎么走？");
    ASSERT_TRUE(waitFor([&] { return chatRequests().size() == 3u && idle(); }));
    QString tools;
    QStringList history;
    for (const QJsonValue& m : sentMessages(2)) {
        const QString content = m.toObject().value("content").toString();
        if (content.startsWith("【最近的 AI 工具结果"))
            tools = content;
        if (m.toObject().value("role").toString() == "assistant")
            history << content;
    }
    // The cards as turns of the conversation, each with its move too.
    ASSERT_EQ(history.size(), 2);
    EXPECT_TRUE(history[0].startsWith("（第 1 手时我给出了 AI 支招：①" + suggested->items[0].coord)) << history[0].toStdString();
    EXPECT_TRUE(history[1].startsWith("（第 3 手时我做了形势判断：黑胜率")) << history[1].toStdString();
    EXPECT_TRUE(tools.contains("\n最近一次 AI 支招（第 1 手时，轮到白棋）：" + circled(0) + ' ' + suggested->items[0].coord))
        << tools.toStdString();
    EXPECT_TRUE(tools.contains("\n最近一次形势判断（第 3 手时）：黑棋胜率约")) << tools.toStdString();
}
