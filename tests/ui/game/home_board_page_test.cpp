// The home page wired to a game controller: a tap plays through it and the AI's reply
// appears on the board; without an engine the status line says so and the stone stays.
#include "ui/game/home_board_page.h"

#include "controller/game_controller.h"
#include "engine/engine_sandbox.h"
#include "support/temp_profile.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// Coroutine parameters live in its frame, so the by-value site stays valid across the co_await.
// Only a weak reference goes into made, so watching the engine does not keep it alive; the pointer
// must stay valid until the coroutine has finished.
QCoro::Task<std::shared_ptr<GoEngine>> sandboxEngine(EngineSite site, std::weak_ptr<GoEngine>* made)
{
    std::shared_ptr<GoEngine> engine = co_await createBundledEngineFor(std::move(site), EngineSandbox::fastTimings());
    *made = engine;
    co_return engine;
}

struct Page {
    // The factory captures this and writes to made, so a Page must stay at one address. Because
    // made is declared before page, it is destroyed after it.
    explicit Page(const EngineSandbox& sandbox)
        : page(std::make_unique<HomeBoardPage>(nullptr, [site = sandbox.site, this] { return sandboxEngine(site, &made); }))
    {
        page->resize(640, 700);
        page->show();
    }

    // Turns a board point into a pixel using the geometry for the widget's current size: {2, 2} is
    // clicked at origin + pad + 2 * cell on both axes.
    void tap(Point p) const
    {
        BoardWidget* board = page->board();
        const BoardGeometry g = BoardPainter::geometry(QSizeF(board->size()), 19);
        QTest::mouseClick(board, Qt::LeftButton, {},
                          (g.origin + QPointF(g.pad + p.x * g.cell, g.pad + p.y * g.cell)).toPoint());
    }

    std::weak_ptr<GoEngine> made;
    std::unique_ptr<HomeBoardPage> page;
};

}  // namespace

TEST(HomeBoardPage, TapPlaysAndTheAiReplyAppears)
{
    const TempProfile profile;  // the unfinished game is saved there
    EngineSandbox sandbox;
    // The delayed reply leaves time to see the thinking status and the lone black stone before the
    // second stone lands.
    sandbox.fake.setScript("play: delay 300 genmove\n");
    Page home(sandbox);
    EXPECT_EQ(home.page->status(), "业余3段 · 你执黑 · 先手");
    home.tap({2, 2});
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.page->status() == "AI 思考中…"; }, 20000));
    EXPECT_EQ(home.page->board()->board().stoneAt(2, 2), Stone::black) << "the human's stone shows at once";

    ASSERT_TRUE(QTest::qWaitFor([&] { return home.page->board()->board().stoneCount() == 2; }, 20000));
    const GameController& c = *home.page->controller();
    ASSERT_EQ(c.game().moves().size(), 2u);
    // point is optional, but two moves that left two stones cannot include a pass, so the
    // dereference holds.
    const Point reply = *c.game().moves().back().point;
    EXPECT_EQ(home.page->board()->board().stoneAt(reply), Stone::white);
    EXPECT_EQ(home.page->board()->painter().lastMove, reply) << "the last-move mark is on the AI's stone";
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.page->status() == "业余3段 · 你执黑 · 先手"; }, 5000));

    home.tap({2, 2});
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.page->status() == "该点已有子"; }, 5000)) << "a refused move";

    // Only the page goes; home.made survives and expires once the last owner has released the
    // engine.
    home.page.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.made.expired(); }, 15000)) << "closing the page ends the engine";
    drainEvents();
}

TEST(HomeBoardPage, WithoutAnEngineTheStatusSaysWhereItLookedAndALaterTapTriesAgain)
{
    const TempProfile profile;
    EngineSandbox sandbox(false);
    Page home(sandbox);
    home.tap({2, 2});
    const QString missing = "未找到 AI 引擎程序 katago（已查找：" + sandbox.runtime() + "、" +
                            sandbox.site.userProfileDir + "/.katago）";
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.page->status() == missing; }, 20000))
        << home.page->status().toStdString();
    // Black's stone stays without a reply, so it is still the AI's turn when the next tap comes.
    EXPECT_EQ(home.page->board()->board().stoneCount(), 1);
    EXPECT_FALSE(home.page->controller()->aiThinking());

    // The user installs KataGo; the next tap is not lost: the AI's turn runs again.
    EngineSandbox::install(sandbox.runtime());
    home.tap({3, 3});
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.page->board()->board().stoneCount() == 2; }, 20000))
        << home.page->status().toStdString();
    // The AI may itself choose this point, so the check is for "not black" rather than for an
    // empty point.
    EXPECT_NE(home.page->board()->board().stoneAt(3, 3), Stone::black) << "the tap ran the AI's turn, not a move";
    home.page.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.made.expired(); }, 15000));
    drainEvents();
}
