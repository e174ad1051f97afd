// The coach panel in the whole game screen: a typed question gets its streamed answer, and
// the panel keeps its input and scroll when it moves between the column and the drawer.
#include "coach_fixture.h"

#include "ui/game/ai_area.h"
#include "ui/game/game_page.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

class CoachPageTest : public CoachTest {
protected:
    void TearDown() override
    {
        page.reset();
        CoachTest::TearDown();
    }

    GamePage& makePage(QSize size)
    {
        make();
        GamePageOptions options{
            .engineFactory = [this] { return makeEngine(); },
            .messenger = &host,
            .toast = [this](const QString& text, AppToastKind kind) { toasts.push_back({text, kind}); },
            .updateCheck = [] {},
        };
        page = std::make_unique<GamePage>(std::move(options));
        page->resize(size);
        page->show();
        rootNavigatorKey().install(page.get());
        drainEvents();
        return *page;
    }

    ChatPanel* pagePanel() const { return qobject_cast<ChatPanel*>(page->slotWidget(GameSlot::chatPanel)); }

    std::unique_ptr<GamePage> page;
};

TEST_F(CoachPageTest, TypedQuestionStreamsItsAnswerAndThePanelMovesWithItsInput)
{
    GamePage& g = makePage({1400, 800});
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
