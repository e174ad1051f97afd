// The home page over a controller with the fake KataGo: a tap plays, the AI's reply shows
// on the board with the last-move mark, a refused move shows as an error toast once; without
// an engine the status line says so and the human's stone stays. Its buttons reach set-up,
// hints with their variation, and review.
#include "ui/game/board_page.h"

#include "app_globals.h"
#include "controller/game_controller.h"
#include "engine/engine_sandbox.h"
#include "ui/game/board_column.h"
#include "ui/game/board_view.h"
#include "ui/widgets/app_toast.h"

#include "support/drain_events.h"
#include "support/temp_profile.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

// The site is taken by value because a coroutine can outlive its caller's arguments; the target of
// made must stay valid until the engine has been created.
QCoro::Task<std::shared_ptr<GoEngine>> sandboxEngine(EngineSite site, std::weak_ptr<GoEngine>* made)
{
    std::shared_ptr<GoEngine> engine = co_await createBundledEngineFor(std::move(site), EngineSandbox::fastTimings());
    *made = engine;
    co_return engine;
}

// Owns a shown board page for one test. The engine factory captures this, so the object must stay
// where it was built; made is declared before page and so outlives it.
struct Page {
    explicit Page(const EngineSandbox& sandbox)
        : page(std::make_unique<BoardPage>(nullptr, [site = sandbox.site, this] { return sandboxEngine(site, &made); }))
    {
        page->resize(900, 900);
        page->show();
        rootNavigatorKey().install(page.get());
        drainEvents();
    }
    // Leaves no page installed as the root for the next test.
    ~Page() { rootNavigatorKey().install(nullptr); }

    BoardView* board() const { return page->boardColumn()->boardView(); }
    const GameController& c() const { return page->controller(); }
    void tap(Point p) const
    {
        QTest::mouseClick(board(), Qt::LeftButton, {}, board()->pointPosition(p).toPoint());
        drainEvents();
    }
    void press(const char* name) const
    {
        auto* b = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
        // A failed ASSERT leaves this method only; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
        drainEvents();
    }

    std::weak_ptr<GoEngine> made;
    std::unique_ptr<BoardPage> page;
};

QString toastText()
{
    QWidget* toast = currentAppToast();
    auto* label = toast ? toast->findChild<QLabel*>(QStringLiteral("appToastText")) : nullptr;
    if (!label)
        return {};
    // The label's text is HTML; the document turns it into the plain words the tests compare.
    QTextDocument plain;
    plain.setHtml(label->text());
    return plain.toPlainText();
}

}  // namespace

TEST(BoardPage, TapPlaysTheAiRepliesAndARefusalToastsOnce)
{
    const TempProfile profile;
    EngineSandbox sandbox;
    // The delay holds back the reply, so that the thinking status and the lone human stone can be
    // seen first.
    sandbox.fake.setScript("play: delay 300 genmove\n");
    Page home(sandbox);
    home.tap({3, 3});
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.page->status() == "AI 思考中…"; }, 20000));
    EXPECT_EQ(home.board()->picture().board.stoneAt(3, 3), Stone::black) << "the human's stone shows at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.board()->picture().board.stoneCount() == 2; }, 20000));
    // The second stone proves that the last move was a play and not a pass, so its point has a
    // value.
    const Point reply = *home.c().game().moves().back().point;
    EXPECT_EQ(home.board()->picture().board.stoneAt(reply), Stone::white);
    EXPECT_EQ(home.board()->picture().marks.lastMove, reply);
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.page->status().isEmpty(); }, 5000));

    // This point already holds the first stone, so the move is refused and the toast gives the
    // reason.
    home.tap({3, 3});
    EXPECT_TRUE(QTest::qWaitFor([&] { return toastText() == "该点已有子"; }, 5000)) << toastText().toStdString();

    // Hints, then their line as a variation; a tap ends it.
    home.press("pageHint");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home.c().suggestions()->empty(); }, 20000));
    drainEvents();
    EXPECT_TRUE(home.board()->picture().marks.suggestions);
    home.press("pageVariation");
    EXPECT_TRUE(home.c().showingVariation());
    const QString dir = QDir::tempPath() + QStringLiteral("/kavarin-board-shots");
    QDir().mkpath(dir);
    home.page->grab().save(dir + QStringLiteral("/page-variation.png"));
    home.tap({10, 10});
    EXPECT_FALSE(home.c().showingVariation());
    // Still two moves: the tap that ended the variation did not also play a stone.
    EXPECT_EQ(home.c().game().moves().size(), 2u);

    // Destroying the page must lead to the last strong reference to the engine being dropped; the
    // wait allows for a shutdown that takes time.
    home.page.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.made.expired(); }, 15000)) << "closing the page ends the engine";
    drainEvents();
}

TEST(BoardPage, WithoutAnEngineTheStatusSaysSoAndTheStoneStays)
{
    const TempProfile profile;
    EngineSandbox sandbox(false);
    Page home(sandbox);
    // The move is played before an engine is needed, so the missing one costs the reply and not
    // the stone.
    home.tap({2, 2});
    EXPECT_TRUE(QTest::qWaitFor([&] { return home.page->status() == "未找到 AI 引擎程序"; }, 20000))
        << home.page->status().toStdString();
    EXPECT_EQ(home.c().game().board().stoneCount(), 1);
    home.press("pageSetup");
    EXPECT_TRUE(home.c().setupActive()) << "set-up needs no engine";
    // The button that starts set-up is disabled while set-up is active.
    EXPECT_FALSE(home.page->findChild<QAbstractButton*>("pageSetup")->isEnabled());
    // Closed here so that events the page leaves queued run while the profile and the sandbox
    // still exist.
    home.page.reset();
    drainEvents();
}
