// The coach panel in the whole game screen: a typed question gets its streamed answer, the
// panel keeps its input and scroll when it moves between the column and the drawer, and a
// fresh installation is asked once whether answers are read aloud.
#include "ui/game/game_page_fixture.h"

#include "ui/game/ai_area.h"
#include "ui/widgets/app_dialog.h"

#include <QAbstractButton>
#include <QFile>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

class CoachPageTest : public CoachPageFixture {
protected:
    ChatPanel* pagePanel() const { return qobject_cast<ChatPanel*>(page->slotWidget(GameSlot::chatPanel)); }
};

TEST_F(CoachPageTest, TypedQuestionStreamsItsAnswerAndThePanelMovesWithItsInput)
{
    GamePage& g = makePage({1400, 800});
    // An installation that has run before: no first-run question.
    QFile::remove(profile.dataFile("fresh_install"));
    ChatPanel* p = pagePanel();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(g.rightBox()->isAncestorOf(p));

    backend.on("POST", kChatPath, chatReply({{0ms, "现在"}, {30ms, "局面"}, {30ms, "均衡。"}}));
    p->input()->setPlainText("我现在形势怎么样");
    QTest::mouseClick(p->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return g.chatSession().messages.size() == 2 && !g.chatSession().sending; }));
    ASSERT_TRUE(waitFor([&] { return !g.chatSession().aiSpeaking; }));
    const auto* answer = dynamic_cast<const TextMessage*>(g.chatSession().messages.back().get());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->text, "现在局面均衡。");

    // Enough messages to scroll, a half-typed question, then the narrow layout's drawer.
    for (int i = 0; i < 30; ++i)
        g.chatSession().mutate([&] {
            g.chatSession().messages.push_back(
                std::make_shared<const TextMessage>(ChatRole::assistant, QString("第 %1 条讲解。").arg(i)));
        });
    p->flushRefresh();
    drainEvents();
    QScrollBar* bar = p->messageArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(60);
    p->input()->setPlainText("还没问完");
    g.resize(700, 1000);
    drainEvents();
    EXPECT_EQ(g.arrangement(), Arrangement::narrow);
    EXPECT_EQ(pagePanel(), p) << "the same panel, moved";
    EXPECT_TRUE(g.drawer()->isAncestorOf(p));
    EXPECT_EQ(p->input()->toPlainText(), "还没问完");
    EXPECT_EQ(bar->value(), 60);
    g.resize(1400, 800);
    drainEvents();
    EXPECT_TRUE(g.rightBox()->isAncestorOf(p));
    EXPECT_EQ(p->input()->toPlainText(), "还没问完");
}

TEST_F(CoachPageTest, AFreshInstallationIsAskedOnceBeforeTheFirstAnswer)
{
    // The page's start creates the installation's identity and its first-run marker.
    GamePage& g = makePage({1400, 800});
    ASSERT_TRUE(QFile::exists(profile.dataFile("fresh_install")));
    ChatPanel* p = pagePanel();
    backend.on("POST", kChatPath, chatReply({{0ms, "先补一手。"}}));
    p->input()->setPlainText("现在该怎么下");
    QTest::mouseClick(p->sendButton(), Qt::LeftButton);
    auto question = [&]() -> AppDialog* {
        for (AppDialog* d : openDialogs(page.get()))
            if (d->objectName() == "askAutoSpeakDialog")
                return d;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return question() != nullptr; }));
    drainEvents();
    EXPECT_TRUE(chatRequests().empty()) << "asked before the answer is requested";
    QTest::mouseClick(question()->findChild<QAbstractButton*>("askAutoSpeakNo"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return g.chatSession().messages.size() == 2 && !g.chatSession().sending; }));
    EXPECT_EQ(profile.readData("tts_auto"), "0");
    EXPECT_FALSE(QFile::exists(profile.dataFile("fresh_install")));
    EXPECT_TRUE(synthTexts().empty()) << "the answer is not read";

    p->input()->setPlainText("那白棋呢");
    QTest::mouseClick(p->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return g.chatSession().messages.size() == 4 && !g.chatSession().sending; }));
    EXPECT_EQ(question(), nullptr);
    EXPECT_TRUE(synthTexts().empty());
}
