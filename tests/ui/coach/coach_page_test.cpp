// The coach panel in the whole game screen: a typed question gets its streamed answer, the
// panel keeps its input and scroll when it moves between the column and the drawer, and a
// fresh installation is asked once whether answers are read aloud.
#include "ui/game/game_page_fixture.h"

#include "support/test_shots.h"

#include "ui/game/ai_area.h"
#include "ui/widgets/app_dialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QPropertyAnimation>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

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

// At the window sizes users have, a new 形势判断 card under a conversation that fills the
// list ends wholly in view (in the narrow window's drawer, which its text result opens).
TEST_F(CoachPageTest, ANewCardIsWhollyInViewAtTheUsualWindowSizes)
{
    for (const QSize size : {QSize(1366, 768), QSize(800, 1000)}) {
        SCOPED_TRACE(size.width());
        GamePage& g = makePage(size);
        QFile::remove(profile.dataFile("fresh_install"));
        GameController& c = g.controller();
        Access::setMode(c, GameMode::freePlay);
        await(c.tapPoint({3, 3}));
        ChatPanel* p = pagePanel();
        ASSERT_NE(p, nullptr);
        g.chatSession().mutate([&] {
            for (int i = 0; i < 8; ++i)
                g.chatSession().messages.push_back(std::make_shared<const TextMessage>(
                    ChatRole::assistant, QStringLiteral("第 %1 条讲解：这手稳健，守住了角上的实地，接下来可以考虑抢占右边的大场。").arg(i)));
        });
        p->flushRefresh();
        backend.on("POST", kChatPath, chatReply({{0ms, "黑棋"}, {60ms, "稍好，"}, {60ms, "右边还要补。"}}));
        auto* chip = p->findChild<QToolButton*>("evalChip");
        ASSERT_NE(chip, nullptr);
        QTest::mouseClick(chip, Qt::LeftButton);
        QWidget* viewport = p->messageArea()->viewport();
        const auto drawerMoving = [&] {
            for (const auto* a : g.drawer()->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly))
                if (a->state() == QAbstractAnimation::Running)
                    return true;
            return false;
        };
        const auto cardInView = [&] {
            p->flushRefresh();
            const auto* card = g.chatSession().messages.empty()
                                   ? nullptr
                                   : dynamic_cast<const EvalMessage*>(g.chatSession().messages.back().get());
            // Its reading in, the drawer risen: the card as it stays.
            if (!card || card->reading != QStringLiteral("黑棋稍好，右边还要补。") || g.chatSession().answering() || p->rows().empty() ||
                drawerMoving())
                return false;
            QWidget* row = p->rows().back();
            const QRect shown(row->mapTo(viewport, QPoint(0, 0)), row->size());
            return viewport->isVisible() && viewport->height() > 0 && shown.top() >= 0 &&
                   shown.bottom() <= viewport->height();
        };
        EXPECT_TRUE(waitFor(cardInView, 30000)) << "the card is not wholly in view";
        g.grab().save(testShotDir(QStringLiteral("coach")) + QStringLiteral("/eval-card-%1x%2.png").arg(size.width()).arg(size.height()));
        rootNavigatorKey().install(nullptr);
        page.reset();
        drainEvents();
    }
}

// In the narrow window, what the coach is asked and all it says shows where it is said: a
// question sent from the closed drawer opens it, and its answer or its error ends in view.
TEST_F(CoachPageTest, InTheNarrowWindowAQuestionOpensTheDrawerAndItsAnswerOrErrorIsInView)
{
    struct Case {
        const char* what;
        LoopbackReply reply;
        QString last;  // the text of the conversation's last line
    };
    const Case cases[] = {
        {"answered", chatReply({{0ms, "右下"}, {40ms, "还要补一手。"}}), QStringLiteral("右下还要补一手。")},
        {"failed", LoopbackReply::json(500, R"({"message":"服务繁忙"})"), QStringLiteral("（出错了）")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GamePage& g = makePage({800, 1000});
        QFile::remove(profile.dataFile("fresh_install"));
        ChatPanel* p = pagePanel();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(g.arrangement(), Arrangement::narrow);
        ASSERT_EQ(g.aiOpenRatio(), 0);
        backend.replace("POST", kChatPath, k.reply);
        p->input()->setPlainText("右下要不要补");
        p->send();
        EXPECT_GT(g.aiOpenRatio(), 0) << "the question shows as it is sent";
        QWidget* viewport = p->messageArea()->viewport();
        const auto lastInView = [&] {
            p->flushRefresh();
            const auto* line = g.chatSession().messages.empty()
                                   ? nullptr
                                   : dynamic_cast<const TextMessage*>(g.chatSession().messages.back().get());
            if (!line || !line->text.startsWith(k.last) || g.chatSession().sending || p->rows().empty())
                return false;
            QWidget* row = p->rows().back();
            const QRect shown(row->mapTo(viewport, QPoint(0, 0)), row->size());
            return g.aiOpenRatio() > 0 && viewport->height() > 0 && shown.top() >= 0 && shown.bottom() <= viewport->height();
        };
        EXPECT_TRUE(waitFor(lastInView, 30000)) << "the last line is not in view";
        g.grab().save(uiShot(QStringLiteral("coach-narrow-%1.png").arg(QLatin1String(k.what))));
        rootNavigatorKey().install(nullptr);
        page.reset();
        drainEvents();
    }
}
