// A question's road over the real controller (fake KataGo) and the real language-model and
// speech services on the loopback backend.
#include "coach_fixture.h"

#include "support/run_task.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

QString contentOf(const QJsonValue& message) { return message.toObject().value("content").toString(); }

}  // namespace

TEST_F(CoachTest, QuestionGoesWithItsBriefAndTheAnswerStreamsInOrder)
{
    ChatPanel& p = panel();
    backend.on("POST", kChatPath, chatReply({{0ms, "好的，"}, {30ms, "D4 是"}, {30ms, "本手。"}}));
    QObject guard;
    std::vector<QString> hints;
    std::vector<QString> answers;  // the answer as each change showed it
    QObject::connect(session.get(), &ChatSession::changed, &guard, [&] {
        if (session->hint && (hints.empty() || hints.back() != *session->hint))
            hints.push_back(*session->hint);
        if (!session->messages.empty())
            if (const auto* t = dynamic_cast<const TextMessage*>(session->messages.back().get()))
                if (t->role == ChatRole::assistant && (answers.empty() || answers.back() != t->text))
                    answers.push_back(t->text);
    });

    ask("  D4 和 Q16 哪个好？ ");
    EXPECT_EQ(transcript(), (std::vector<QString>{"user: D4 和 Q16 哪个好？"}));
    EXPECT_TRUE(session->sending);
    EXPECT_TRUE(p.input()->toPlainText().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !replies.empty(); }));
    ASSERT_TRUE(waitFor([&] { return idle(); }));

    EXPECT_EQ(hints, (std::vector<QString>{"正在分析局面…", "正在试算 D4…", "正在试算 Q16…", "正在回顾整局…"}));
    EXPECT_EQ(session->hint, std::nullopt);
    EXPECT_EQ(answers, (std::vector<QString>{"好的，", "好的，D4 是", "好的，D4 是本手。"}));
    EXPECT_EQ(transcript(), (std::vector<QString>{"user: D4 和 Q16 哪个好？", "assistant: 好的，D4 是本手。"}));
    EXPECT_EQ(replies, (std::vector<QString>{"好的，D4 是本手。"}));
    EXPECT_EQ(events, (std::vector<QString>{"ai_chat"}));

    ASSERT_EQ(chatRequests().size(), 1u);
    const QJsonArray messages = sentMessages();
    QString system;
    for (const QJsonValue& m : messages)
        if (m.toObject().value("role").toString() == "system")
            system += contentOf(m) + "\n";
    EXPECT_TRUE(system.contains("【当前局面客观数据】\n棋盘 19 路，贴目 7.5。模式：AI 对弈（业余3段），你执黑（先手）。\n"
                                "已下 0 手，当前轮到 黑棋。\n黑方提子 0 个，白方提子 0 个。\n"))
        << system.toStdString();
    EXPECT_TRUE(system.contains("【引擎当前推荐（轮到黑棋）】")) << system.toStdString();
    EXPECT_EQ(messages.last().toObject().value("role").toString(), "user");
    EXPECT_EQ(contentOf(messages.last()), "D4 和 Q16 哪个好？");
}

TEST_F(CoachTest, BlankOrSecondQuestionDoesNothing)
{
    ChatPanel& p = panel();
    backend.on("POST", kChatPath, chatReply({{1500ms, "慢"}}));
    ask("   ");
    EXPECT_TRUE(session->messages.empty());
    EXPECT_TRUE(events.empty());

    ask("第一个问题");
    ASSERT_TRUE(session->sending);
    p.input()->setPlainText("第二个问题");
    p.road().send();
    drainEvents();
    EXPECT_EQ(transcript(), (std::vector<QString>{"user: 第一个问题"}));
    EXPECT_EQ(p.input()->toPlainText(), "第二个问题");
    EXPECT_EQ(events, (std::vector<QString>{"ai_chat"}));
    ASSERT_TRUE(waitFor([&] { return idle(); }));
}

TEST_F(CoachTest, ReadAloudPiecesAreCutWhileTheAnswerStreams)
{
    readAloud = true;
    panel();
    backend.on("POST", kSynthPath, LoopbackReply::ok("{\"audio\":\"" + QByteArray("mp3").toBase64() + "\"}"));
    const QString s60 = QString(59, u'甲') + "。";
    const QString s80 = QString(79, u'乙') + "！";
    backend.on("POST", kChatPath,
               chatReply({{0ms, "好的。这步棋很关键！"}, {30ms, s60}, {30ms, s80 + s80}, {30ms, "最后一句"}}));
    QObject guard;
    std::vector<bool> speakingFlag;
    QObject::connect(session.get(), &ChatSession::changed, &guard, [&] { speakingFlag.push_back(session->aiSpeaking); });

    ask("讲讲");
    ASSERT_TRUE(waitFor([&] { return idle() && !replies.empty(); }));
    EXPECT_EQ(synthTexts(), (std::vector<QString>{"好的。这步棋很关键！", s60 + s80, s80, "最后一句"}));
    EXPECT_EQ(host.callsOf("speak").size(), 4u);
    EXPECT_NE(std::find(speakingFlag.begin(), speakingFlag.end(), true), speakingFlag.end());
    EXPECT_EQ(session->speakingText, std::nullopt);
}

TEST_F(CoachTest, SignInRequiredTakesTheQuestionBackAndRetriesAfterASignIn)
{
    // The first question meets a 401 and the dialog is closed; the second meets a 401, the
    // user signs in and the retry is answered.
    backend.on("POST", kChatPath, LoopbackReply::json(401, R"({"message":"expired"})"));
    backend.on("POST", kChatPath, LoopbackReply::json(401, R"({"message":"expired"})"));
    backend.on("POST", kChatPath, chatReply({{0ms, "登录后的回答"}}));
    for (const bool signs : {false, true}) {
        SCOPED_TRACE(signs ? "signed in" : "dialog closed");
        signInSucceeds = signs;
        token.reset();
        events.clear();
        signInHints.clear();
        session->resetForUserSwitch();
        if (!chat)
            panel();
        const std::size_t before = chatRequests().size();

        ask("我该怎么下");
        ASSERT_TRUE(waitFor([&] { return !signInHints.empty(); }));
        EXPECT_EQ(signInHints, (std::vector<QString>{"登录后即可使用 AI 功能"}));
        if (!signs) {
            drainEvents();
            EXPECT_TRUE(session->messages.empty());
            EXPECT_EQ(chat->input()->toPlainText(), "我该怎么下");
            EXPECT_EQ(chat->input()->textCursor().position(), 5);
            EXPECT_EQ(events, (std::vector<QString>{"ai_chat", "login_open"}));
            EXPECT_EQ(chatRequests().size(), before + 1);
        } else {
            ASSERT_TRUE(waitFor([&] { return transcript().size() == 2 && idle(); }));
            EXPECT_EQ(transcript(), (std::vector<QString>{"user: 我该怎么下", "assistant: 登录后的回答"}));
            EXPECT_EQ(events, (std::vector<QString>{"ai_chat", "login_open", "ai_chat"}));
            EXPECT_EQ(chatRequests().back().header("X-Auth-Token"), std::optional<QByteArray>("tok-new"));
        }
    }
}

// The token is good, yet the chat refuses it: closing the sign-in dialog sends nothing
// again, and a refusal right after a sign-in ends with a message under the question, not
// with another dialog.
TEST_F(CoachTest, ARefusalWithAGoodTokenEndsWithAMessage)
{
    backend.on("POST", kChatPath, LoopbackReply::json(401, R"({"message":"refused"})"));
    panel();
    token = QStringLiteral("tok-good");
    signInSucceeds = false;
    const std::size_t before = chatRequests().size();
    ask("我该怎么下");
    ASSERT_TRUE(waitFor([&] { return !signInHints.empty() && idle(); }));
    drainEvents();
    EXPECT_EQ(chatRequests().size(), before + 1) << "closing the dialog sends nothing again";
    EXPECT_EQ(signInHints.size(), 1u);
    EXPECT_EQ(chat->input()->toPlainText(), "我该怎么下");

    // A sign-in that does not help: one more request, then a message, no second dialog.
    signInHints.clear();
    signInSucceeds = true;
    chat->input()->clear();
    ask("我该怎么下");
    ASSERT_TRUE(waitFor([&] { return transcript().size() == 2 && idle(); }));
    EXPECT_EQ(signInHints.size(), 1u);
    EXPECT_EQ(chatRequests().size(), before + 3);
    EXPECT_EQ(transcript()[0], "user: 我该怎么下");
    EXPECT_TRUE(transcript()[1].startsWith("assistant: （出错了）")) << transcript()[1].toStdString();
}

// An HTTP 200 with no data lines in it: the question gets a message that the answer could
// not be read.
TEST_F(CoachTest, AReplyWithNoAnswerInItSaysSo)
{
    LoopbackReply empty;
    empty.headers.emplace_back("Content-Type", "text/event-stream");
    empty.stream = {{0ms, ": keep-alive\n"}, {0ms, "event: ping\n"}};
    // Pieces of blanks alone: a bubble shows while they come, and the notice takes its place.
    const LoopbackReply blanks = chatReply({{0ms, QStringLiteral(" ")}, {20ms, QStringLiteral("\n ")}});
    panel();
    token = QStringLiteral("tok");
    for (const LoopbackReply& reply : {empty, blanks}) {
        backend.replace("POST", kChatPath, reply);
        const std::size_t before = transcript().size();
        ask("讲讲");
        ASSERT_TRUE(waitFor([&] { return transcript().size() == before + 2 && idle() && !session->answering(); }));
        EXPECT_EQ(transcript().back(), "assistant: （出错了）AI 的回答无法读取，请重试");
    }
}

// In the resting drawer the panel is held at 166 px: the message area gives way, and the
// input box keeps its buttons inside it and stays inside the panel.
TEST_F(CoachTest, InAShortPanelTheInputRowStaysWhole)
{
    panel();
    chat->setFixedHeight(166);
    drainEvents();
    ASSERT_EQ(chat->height(), 166);
    auto* box = chat->findChild<QWidget*>(QStringLiteral("inputBox"));
    ASSERT_NE(box, nullptr);
    const QRect inBox(QPoint(0, 0), box->size());
    for (QWidget* button : {static_cast<QWidget*>(chat->micButton()), chat->findChild<QWidget*>(QStringLiteral("sendButton"))}) {
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(inBox.contains(QRect(button->mapTo(box, QPoint(0, 0)), button->size()))) << button->objectName().toStdString();
    }
    EXPECT_LE(box->mapTo(chat, QPoint(0, box->height())).y(), chat->height());
}

// A question asked by Enter keeps the keyboard on a control: while it is answered, the
// disabled input hands the focus on to a control of the panel (never to nothing, nor to the
// panel itself), and the input has it again once the answer is in.
TEST_F(CoachTest, TheKeyboardComesBackToTheInputOnceTheAnswerIsIn)
{
    panel();
    auto* next = new QPushButton(QStringLiteral("下一个"), window.get());
    window->layout()->addWidget(next);
    backend.on("POST", kChatPath, chatReply({{0ms, "这手"}, {300ms, "不错。"}}));
    QApplication::setActiveWindow(window.get());
    chat->input()->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == chat->input(); }));
    ask("怎么样");
    ASSERT_TRUE(waitFor([&] { return !chat->input()->isEnabled(); }));
    drainEvents();
    QWidget* meanwhile = QApplication::focusWidget();
    ASSERT_NE(meanwhile, nullptr);
    EXPECT_NE(meanwhile, chat);
    EXPECT_TRUE(chat->isAncestorOf(meanwhile)) << "the focus went to " << meanwhile->objectName().toStdString();
    EXPECT_TRUE(meanwhile->isVisible() && meanwhile->isEnabled());
    ASSERT_TRUE(waitFor([&] { return idle() && !replies.empty(); }));
    EXPECT_EQ(QApplication::focusWidget(), chat->input());
}

TEST_F(CoachTest, AStalledStreamKeepsThePartialAnswerAndAddsTheErrorLine)
{
    quickIdle = true;
    panel();
    backend.on("POST", kChatPath, chatReply({{0ms, "前半句，"}, {5000ms, "后半句"}}));
    ask("怎么样");
    ASSERT_TRUE(waitFor([&] { return transcript().size() == 3; }));
    EXPECT_EQ(transcript(),
              (std::vector<QString>{"user: 怎么样", "assistant: 前半句，", "assistant: （出错了）AI 响应中断，请重试"}));
    EXPECT_FALSE(session->sending);
    EXPECT_TRUE(replies.empty());
}

TEST_F(CoachTest, AResetEndsTheOldQuestionQuietly)
{
    panel();
    // Mid-stream: later deltas never reach the new conversation.
    backend.on("POST", kChatPath, chatReply({{0ms, "旧的回答"}, {300ms, "还在继续"}}));
    ask("旧问题");
    ASSERT_TRUE(waitFor([&] { return transcript().size() == 2; }));
    session->resetForNewGame();
    // The later delta was due 300 ms after the first: it would have landed by now.
    QTest::qWait(600);
    EXPECT_TRUE(session->messages.empty());
    EXPECT_FALSE(session->sending);
    EXPECT_TRUE(replies.empty());

    // During the reading question: nothing is sent at all.
    beforeGateAnswer = [this] { session->resetForNewGame(); };
    ask("又一个问题");
    drainEvents();
    QTest::qWait(100);
    EXPECT_TRUE(session->messages.empty());
    EXPECT_FALSE(session->sending);
    EXPECT_EQ(chatRequests().size(), 1u);
}

TEST_F(CoachTest, AQuestionEndedByAResetSendsNothingMoreAndLeavesTheNextOneAlone)
{
    panel("analysis: delay 600 kata-analyze\n");
    backend.on("POST", kChatPath, chatReply({{0ms, "旧的回答"}, {250ms, "还在继续"}}));
    backend.on("POST", kChatPath, slowNewAnswer());

    // A reset while the brief is made: the old question is never sent.
    ask("第一个问题");
    ASSERT_TRUE(waitFor([&] { return session->hint == QString("正在分析局面…"); }));
    session->resetForNewGame();
    ASSERT_TRUE(waitFor([&] { return session->hint == std::nullopt; }));
    QTest::qWait(300);
    EXPECT_TRUE(chatRequests().empty());
    EXPECT_TRUE(session->messages.empty());

    // A reset mid-stream, then a new question: the old answer's end leaves its flag.
    ask("旧问题");
    ASSERT_TRUE(waitFor([&] { return transcript().size() == 2; }));
    resetAndAskAgain("the old answer");
    EXPECT_EQ(chatRequests().size(), 2u);
}

TEST_F(CoachTest, AnotherUserSigningInDropsTheQuestion)
{
    panel();
    backend.on("POST", kChatPath, LoopbackReply::json(401, R"({"message":"expired"})"));
    backend.on("POST", kChatPath, chatReply({{0ms, "给别人的回答"}}));
    token.reset();
    signInSucceeds = true;
    duringSignIn = [this] { session->resetForUserSwitch(); };
    ask("上一个人的问题");
    ASSERT_TRUE(waitFor([&] { return !signInHints.empty(); }));
    drainEvents();
    QTest::qWait(300);
    EXPECT_EQ(chatRequests().size(), 1u) << "no retry for the new user";
    EXPECT_TRUE(session->messages.empty());
    EXPECT_TRUE(chat->input()->toPlainText().isEmpty());
    EXPECT_FALSE(session->sending);
}
