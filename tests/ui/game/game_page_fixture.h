#pragma once
// The whole game screen's tests, in two kinds. GamePageFixture: the page over the fake KataGo
// from an engine sandbox and the real services (account, records, notices) on the loopback
// backend, its toasts and update checks recorded. CoachPageFixture: the page beside the coach
// panel's stand-ins (coach_fixture.h), its engines the controller fixture's.

#include "ui/coach/coach_fixture.h"
#include "ui/game/game_page.h"

#include "backend/auth_service.h"
#include "backend/notice_service.h"
#include "engine/engine_sandbox.h"
#include "records/game_record_service.h"
#include "support/auth_test_support.h"
#include "support/drain_events.h"
#include "support/recording_messenger.h"
#include "support/wait.h"
#include "ui/game/board_column.h"
#include "ui/game/board_view.h"
#include "ui/game/header_bar.h"
#include "ui/widgets/app_dialog.h"

#include <QDir>
#include <QMenu>
#include <QTest>

#include <memory>
#include <vector>

namespace kavarin::testing {

// Where a screen's picture goes, for a person to look at (in the build tree).
inline QString uiShot(const QString& name)
{
    QDir().mkpath(QStringLiteral(UI_SHOT_DIR));
    return QStringLiteral(UI_SHOT_DIR "/") + name;
}

// The page made with these options, at this size and shown.
inline std::unique_ptr<GamePage> shownGamePage(GamePageOptions options, QSize size)
{
    auto page = std::make_unique<GamePage>(std::move(options));
    page->resize(size);
    page->show();
    return page;
}

// A suite's waits: the default pause for the page's refreshes, and the most the AI's reply
// to a move may take.
struct GamePagePauses {
    int settleMs = 30;
    int aiReplyMs = 30000;
};

class GamePageFixture : public AccountTest {
protected:
    struct Toast {
        QString text;
        AppToastKind kind;
    };

    explicit GamePageFixture(GamePagePauses pauses = {}) : pauses_(pauses) {}

    void SetUp() override
    {
        AccountTest::SetUp();
        AuthService::resetForTesting(std::make_unique<FakeTokenVault>(vault));
        GameRecordService::resetForTesting();
        // The notice service lives for the process: no notice of an earlier test.
        NoticeService::instance().dismissBanner();
        NoticeService::instance().unreadNotices().publish({});
    }
    void TearDown() override
    {
        for (AppDialog* d : openDialogs())
            d->reject();
        if (page && header() && header()->openMenu())
            header()->openMenu()->close();
        drainEvents();
        closePage();
        NoticeService::instance().dismissBanner();
        NoticeService::instance().unreadNotices().publish({});
        drainEvents();
    }

    // The sandbox's engine (its site as it is now), the recording messenger, toasts and
    // update checks counted.
    GamePageOptions pageOptions()
    {
        return {
            .engineFactory = [site = sandbox.site, this] { return sandboxEngine(site, &made); },
            .messenger = &messenger,
            .toast = [this](const QString& text, AppToastKind kind) { toasts.push_back({text, kind}); },
            .updateCheck = [this] { ++updateChecks; },
        };
    }
    GamePage& showPage(GamePageOptions options, QSize size)
    {
        page = shownGamePage(std::move(options), size);
        return *page;
    }
    void closePage()
    {
        page.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return made.expired(); }, 30000)) << "the engine's processes end after the page";
    }

    // The page's refreshes are posted events and zero-time timers a few rounds deep: after
    // the pause those rounds run whatever the clock did meanwhile, so that what a refresh
    // tells (or does not tell) has been told when the test looks.
    void settle(int ms)
    {
        QTest::qWait(ms);
        drainEvents();
    }
    void settle() { settle(pauses_.settleMs); }

    GameController& c() const { return page->controller(); }
    HeaderBar* header() const { return page->findChild<HeaderBar*>(QStringLiteral("headerBar")); }

    void tapBoard(Point p)
    {
        BoardView* board = page->boardColumn()->boardView();
        QTest::mouseClick(board, Qt::LeftButton, {}, board->pointPosition(p).toPoint());
    }
    // Plays a black stone and waits for the AI's reply.
    void playAndWait(Point p)
    {
        const std::size_t before = c().game().moves().size();
        tapBoard(p);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c().game().moves().size() == before + 2 && !c().aiThinking(); },
                                    pauses_.aiReplyMs));
        settle();
    }
    // The usage events of this name sent so far.
    int eventsNamed(const QString& name) const
    {
        int n = 0;
        for (const LoopbackRequest& r : backend.requestsTo("/api/kavarin/stat/event"))
            n += r.json().value("event").toString() == name;
        return n;
    }

    EngineSandbox sandbox;
    RecordingMessenger messenger;
    std::weak_ptr<GoEngine> made;  // the page's engine, to see it end
    std::unique_ptr<GamePage> page;
    std::vector<Toast> toasts;
    int updateChecks = 0;

private:
    static QCoro::Task<std::shared_ptr<GoEngine>> sandboxEngine(EngineSite site, std::weak_ptr<GoEngine>* made)
    {
        std::shared_ptr<GoEngine> engine = co_await createBundledEngineFor(std::move(site), EngineSandbox::fastTimings());
        *made = engine;
        co_return engine;
    }

    GamePagePauses pauses_;
};

class CoachPageFixture : public CoachTest {
protected:
    void TearDown() override
    {
        rootNavigatorKey().install(nullptr);
        page.reset();
        CoachTest::TearDown();
    }

    // The page as the root view, its toasts recorded.
    GamePage& makePage(QSize size)
    {
        GamePageOptions options{
            .engineFactory = [this] { return makeEngine(); },
            .messenger = &host,
            .toast = [this](const QString& text, AppToastKind kind) { toasts.push_back({text, kind}); },
            .updateCheck = [] {},
        };
        page = shownGamePage(std::move(options), size);
        rootNavigatorKey().install(page.get());
        drainEvents();
        return *page;
    }

    std::unique_ptr<GamePage> page;
};

}  // namespace kavarin::testing
