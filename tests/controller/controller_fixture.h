#pragma once
// The controller tests' fixture: the fake KataGo as the engine program (a real child
// process per role, in a sandbox of its own), a temporary user profile for the files the
// controller keeps, a fresh account service, a controller made on demand, what the fake's
// processes received, and the check that closes every scenario: the engine holds the game's
// position, as its own channel logs record it.

#include "controller/game_controller.h"
#include "controller_test_access.h"
#include "engine/engine_sandbox.h"
#include "engine_position.h"
#include "support/temp_profile.h"

#include "backend/auth_service.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace kavarin::testing {

using Access = GameControllerTestAccess;

// The commands that change a position, in the order a process received them.
inline QStringList positionCommands(const QStringList& received)
{
    static const QRegularExpression kinds(QStringLiteral("^(boardsize|komi|clear_board|set_position|play|undo|genmove)\\b"));
    return received.filter(kinds);
}

// What the newest process of a role received since it started.
inline QStringList sinceLastStart(const QStringList& received)
{
    return received.mid(received.lastIndexOf("name"));
}

class ControllerTest : public ::testing::Test {
protected:
    ControllerTest() { AuthService::resetForTesting(); }
    ~ControllerTest() override { AuthService::resetForTesting(); }

    void TearDown() override
    {
        controller.reset();
        EXPECT_TRUE(QTest::qWaitFor([this] { return enginesGone(); }, 60000)) << "every engine process ends";
        drainEvents();
    }

    // The fake's searches, cut by the tests' short time limits, stay far below the program's
    // visit floors; the floors' own tests set them.
    static ControllerTimings fakeTimings()
    {
        ControllerTimings timings;
        timings.factsVisitFloor = 0;
        timings.candidateVisitFloor = 0;
        return timings;
    }

    GameController& make(const QString& script = {}, ControllerTimings timings = fakeTimings())
    {
        sandbox.fake.setScript(script);
        controller = std::make_unique<GameController>([this] { return makeEngine(); }, timings);
        QObject::connect(controller.get(), &GameController::changed, [this] {
            seen.starting |= controller->engineStartingShown();
            seen.slow |= controller->engineSlowShown();
            seen.restarting |= controller->engineRestarting();
            ++notifications;
        });
        return *controller;
    }

    QCoro::Task<std::shared_ptr<GoEngine>> makeEngine()
    {
        ++factoryCalls;
        if (failFactoryFrom && factoryCalls >= *failFactoryFrom)
            throw GoEngineException("未找到 AI 引擎程序");
        if (factoryGate) {
            const SharedFuture<bool> gate = *factoryGate;
            co_await gate;
        }
        std::shared_ptr<GoEngine> engine = co_await createBundledEngineFor(sandbox.site, engineTimings);
        engines.push_back(engine);
        co_return engine;
    }

    bool enginesGone() const
    {
        return std::all_of(engines.begin(), engines.end(), [](const auto& e) { return e.expired(); });
    }

    QStringList play() const { return sandbox.fake.received("play"); }

    bool received(const QString& role, const QString& line) const
    {
        return sandbox.fake.received(role).contains(line);
    }

    // How many processes of a role were started (each is asked its name first).
    qsizetype startsOf(const QString& role) const { return sandbox.fake.received(role).count("name"); }

    // How many lines the process of a role received that begin with the prefix.
    qsizetype receivedStarting(const QString& role, const QString& prefix) const
    {
        const QStringList lines = sandbox.fake.received(role);
        return std::count_if(lines.begin(), lines.end(), [&prefix](const QString& l) { return l.startsWith(prefix); });
    }

    // Where the controller believes the engine holds the game, both processes do: after a
    // sync through the controller (which sends nothing when it believes so), the engine's
    // logs give the game's stones and as many moves.
    void expectEngineAtGame()
    {
        GameController& c = *controller;
        ASSERT_TRUE(await(Access::sync(c)));
        for (const QString log : {"gtp_play.log", "gtp_analysis.log"}) {
            const EnginePosition pos = replayChannelLog(sandbox.support(log));
            EXPECT_TRUE(pos.problems.isEmpty()) << log.toStdString() << ": " << pos.problems.join(' ').toStdString();
            EXPECT_EQ(pos.size, c.game().size()) << log.toStdString();
            EXPECT_EQ(pos.history.size(), c.game().moves().size()) << log.toStdString();
            EXPECT_EQ(pos.board.cells(), c.game().board().cells()) << log.toStdString();
            // The side a move handed over is the game's; at the start KataGo has black to
            // move, and the engine names the game's side where that matters.
            if (pos.sideByMove) {
                EXPECT_EQ(pos.toPlay, c.game().toPlay()) << log.toStdString() << ": the side to move";
            }
        }
    }

    TempProfile profile;
    EngineSandbox sandbox;
    // For the engines made from now on.
    EngineTimings engineTimings = EngineSandbox::fastTimings();
    std::unique_ptr<GameController> controller;
    int factoryCalls = 0;
    std::optional<int> failFactoryFrom;
    // While set, the factory makes its engine only once the test completes it.
    std::optional<SharedFuture<bool>> factoryGate;
    std::vector<std::weak_ptr<GoEngine>> engines;
    struct {
        bool starting = false;
        bool slow = false;
        bool restarting = false;
    } seen;
    int notifications = 0;
};

}  // namespace kavarin::testing
