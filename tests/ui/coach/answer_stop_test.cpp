// Answers that do not end by themselves: the user stops them ("停止回答", the text so far
// staying), a reset or another user ends their requests, and an answer past its bound ends
// with a line that says so. Also what the tools say when no engine can start.
#include "coach_fixture.h"

#include "support/run_task.h"
#include "support/test_shots.h"
#include "support/text_check.h"

#include "common/fire_and_forget.h"
#include "ui/coach/coach_tools.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// One character every `every`, far more pieces than anyone waits for: left alone, it would
// hold the coach for minutes.
LoopbackReply dribble(milliseconds every = 150ms)
{
    LoopbackReply reply;
    reply.headers.emplace_back("Content-Type", "text/event-stream");
    for (int i = 0; i < 2000; ++i)
        reply.stream.push_back({i == 0 ? 0ms : every, "data: {\"delta\":\"好\"}\n"});
    return reply;
}

class AnswerStopTest : public CoachTest {
protected:
    QToolButton* stopButton() const { return chat->stopAnswerButton(); }
    bool stopShown()
    {
        chat->flushRefresh();
        return stopButton()->isVisible();
    }
    // The assistant's text of the conversation's last entry, "" when it is none.
    QString lastAnswer() const
    {
        if (session->messages.empty())
            return {};
        const auto* text = dynamic_cast<const TextMessage*>(session->messages.back().get());
        return text && text->role == ChatRole::assistant ? text->text : QString();
    }
    bool requestClosed(std::size_t index) const { return chatRequests().at(index).closedByClient; }
    // The conversation's last row lies wholly inside the list's visible part.
    bool lastRowInView() const
    {
        chat->flushRefresh();
        if (chat->rows().empty())
            return false;
        QWidget* row = chat->rows().back();
        QWidget* viewport = chat->messageArea()->viewport();
        const QRect shown(row->mapTo(viewport, QPoint(0, 0)), row->size());
        return row->isVisible() && shown.top() >= 0 && shown.bottom() <= viewport->height();
    }
    void shoot(const QString& name) const
    {
        chat->flushRefresh();
        drainEvents();
        window->grab().save(testShotDir(QStringLiteral("coach")) + u'/' + name + QStringLiteral(".png"));
    }
};

}  // namespace

TEST_F(AnswerStopTest, TheUserStopsAnAnswerThatDoesNotEndAndKeepsItsText)
{
    ChatPanel& p = panel();
    LoopbackReply late = dribble();
    late.delay = 20000ms;
    // Used in this order: the last one answers every later request.
    backend.on("POST", kChatPath, dribble());
    backend.on("POST", kChatPath, dribble());
    backend.on("POST", kChatPath, late);
    EXPECT_FALSE(stopShown());
    ask("现在形势怎么样");
    // Shown from the question on, before any piece has come.
    EXPECT_TRUE(stopShown());
    ASSERT_TRUE(waitFor([&] { return lastAnswer().size() >= 2; }));
    EXPECT_TRUE(stopShown());
    EXPECT_TRUE(textsFit(window.get()));
    shoot("stop_answer");

    // The keyboard was elsewhere (the board, say): after the stop it is back in the input.
    auto* elsewhere = new QPushButton(QStringLiteral("别处"), window.get());
    window->layout()->addWidget(elsewhere);
    QApplication::setActiveWindow(window.get());
    elsewhere->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == elsewhere; }));
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), p.input());
    const QString kept = lastAnswer();
    EXPECT_FALSE(session->answering());
    EXPECT_FALSE(stopShown());
    EXPECT_FALSE(p.busy());
    ASSERT_TRUE(waitFor([&] { return requestClosed(0); }, 10000)) << "the stream is cancelled";
    drainEvents();
    EXPECT_EQ(lastAnswer(), kept);
    EXPECT_EQ(transcript(), (std::vector<QString>{"user: 现在形势怎么样", "assistant: " + kept}));
    EXPECT_TRUE(replies.empty());

    // Read aloud, the answer holds the input ("AI 正在回答…") as it streams; the stop frees it.
    readAloud = true;
    ask("开局该注意什么");
    ASSERT_TRUE(waitFor([&] { return session->aiSpeaking && lastAnswer().size() >= 2; }));
    chat->flushRefresh();
    EXPECT_TRUE(p.busy());
    EXPECT_EQ(p.input()->placeholderText(), "AI 正在回答…");
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    chat->flushRefresh();
    EXPECT_FALSE(p.busy());
    EXPECT_FALSE(session->aiSpeaking);
    EXPECT_TRUE(p.input()->isEnabled());
    EXPECT_EQ(p.input()->placeholderText(), "按住话筒说话，或打字问 AI 老师…");
    ASSERT_TRUE(waitFor([&] { return requestClosed(1); }, 10000));

    // Stopped before the answer began: nothing is added, the question stays.
    readAloud = false;
    ask("还有吗");
    ASSERT_TRUE(waitFor([&] { return chatRequests().size() == 3; }));
    EXPECT_TRUE(session->sending);
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    EXPECT_FALSE(session->sending);
    ASSERT_TRUE(waitFor([&] { return requestClosed(2); }, 10000));
    drainEvents();
    EXPECT_EQ(transcript().back(), "user: 还有吗");
}

TEST_F(AnswerStopTest, AResetOrAnotherUserEndsTheAnswersRequest)
{
    panel();
    backend.on("POST", kChatPath, dribble());
    ask("第一问");
    ASSERT_TRUE(waitFor([&] { return !lastAnswer().isEmpty(); }));
    session->resetForNewGame();
    EXPECT_FALSE(stopShown());
    ASSERT_TRUE(waitFor([&] { return requestClosed(0); }, 10000));

    ask("第二问");
    ASSERT_TRUE(waitFor([&] { return !lastAnswer().isEmpty(); }));
    session->resetForUserSwitch();
    ASSERT_TRUE(waitFor([&] { return requestClosed(1); }, 10000));
    drainEvents();
    EXPECT_TRUE(session->messages.empty());
}

TEST_F(AnswerStopTest, AnAnswerPastItsBoundEndsWithALineThatSaysSo)
{
    panel();
    // Pieces as fast as they can be read, without end: the answer stops at its length.
    LoopbackReply endless;
    endless.headers.emplace_back("Content-Type", "text/event-stream");
    endless.stream.push_back({0ms, "data: {\"delta\":\"好好好好\"}\n"});
    endless.endless = true;
    backend.on("POST", kChatPath, endless);
    ask("讲讲");
    ASSERT_TRUE(waitFor([&] { return !session->answering() && transcript().size() == 3; }));
    EXPECT_EQ(transcript().back(), "assistant: （出错了）AI 回答过长，已停止");
    // The line is scrolled into view as the answer's text was, not left below the edge.
    EXPECT_TRUE(waitFor([&] { return lastRowInView(); })) << "the line that ends the answer is in view";
    shoot("answer_bound_line");
    chat->flushRefresh();
    drainEvents();
    EXPECT_TRUE(textsFit(window.get()));
    EXPECT_EQ(transcript().at(1), "assistant: " + QString(LlmTimeouts().answerLength, u'好'));
    EXPECT_FALSE(session->sending);
    EXPECT_TRUE(waitFor([&] { return requestClosed(0); }, 10000));
}

TEST_F(AnswerStopTest, TheExplanationOfASuggestedMoveStopsLikeAnAnswer)
{
    panel();
    LoopbackReply late = dribble();
    late.delay = 20000ms;
    backend.on("POST", kChatPath, dribble());
    backend.on("POST", kChatPath, late);
    SuggestItem item{.point = {3, 15}, .rank = 0, .coord = "D4", .moverWinratePct = 55, .blackLead = 1.5};
    auto card = std::make_shared<const SuggestMessage>(0, 0, std::vector<SuggestItem>{item}, true, 100);
    session->mutate([&] { session->messages.push_back(card); });
    fireAndForget(chat->tools().explainSuggest(card, item), "讲解");
    EXPECT_TRUE(stopShown());
    ASSERT_TRUE(waitFor([&] { return lastAnswer().size() >= 2; }));
    EXPECT_TRUE(session->sending) << "an explanation holds the input while it streams";
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    EXPECT_FALSE(session->sending);
    ASSERT_TRUE(waitFor([&] { return requestClosed(0); }, 10000));
    drainEvents();
    EXPECT_EQ(transcript().size(), 2u);
    EXPECT_TRUE(transcript().back().startsWith("assistant: 好")) << transcript().back().toStdString();

    // Stopped while it waits for its first piece: its waiting line goes too.
    fireAndForget(chat->tools().explainSuggest(card, item), "讲解");
    ASSERT_TRUE(waitFor([&] { return chatRequests().size() == 2; }));
    EXPECT_EQ(transcript().back(), "讲解 D4 …");
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return requestClosed(1); }, 10000));
    drainEvents();
    EXPECT_EQ(transcript().size(), 2u);
    EXPECT_FALSE(session->sending);
}

TEST_F(AnswerStopTest, ACardsExplanationEndsWithItsConversation)
{
    panel();
    Access::setMode(*controller, GameMode::freePlay);
    backend.on("POST", kChatPath, dribble());
    chat->flushRefresh();
    QTest::mouseClick(chat->findChild<QToolButton*>("evalChip"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return chatRequests().size() == 1; }, 40000));
    ASSERT_TRUE(waitFor([&] {
        for (const ChatMessagePtr& m : session->messages)
            if (const auto* eval = dynamic_cast<const EvalMessage*>(m.get()); eval && eval->reading)
                return true;
        return false;
    }));
    session->resetForNewGame();
    ASSERT_TRUE(waitFor([&] { return requestClosed(0); }, 10000));
}

TEST_F(AnswerStopTest, WithoutAnEngineTheToolsSayWhy)
{
    failFactoryFrom = 1;
    panel();
    Access::setMode(*controller, GameMode::freePlay);
    chat->flushRefresh();
    QTest::mouseClick(chat->findChild<QToolButton*>("evalChip"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !session->toolBusy && !session->messages.empty(); }));
    ASSERT_TRUE(controller->errorText());
    // The reason in its short form (without the failure's type name): free play, where the
    // banner shows no error, needs no engine.
    ASSERT_EQ(*controller->errorText(), "GoEngineException: 未找到 AI 引擎程序");
    const QString why = QStringLiteral("未找到 AI 引擎程序。自由模式下棋不用它，形势判断、AI 支招和复盘分析要用：放在哪里、去哪里下载见窗口上方的提示。");
    EXPECT_EQ(transcript(), (std::vector<QString>{"assistant: " + why}));

    chat->flushRefresh();
    QTest::mouseClick(chat->findChild<QToolButton*>("suggestChip"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !session->toolBusy && session->messages.size() == 2; }));
    EXPECT_EQ(transcript().back(), "assistant: " + why);
    EXPECT_TRUE(chatRequests().empty());
}
