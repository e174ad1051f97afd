// The engine going away while the AI thinks: killed from outside, the program starts it
// again and the game goes on; the window closed, while the AI thinks or while a killed
// process comes back, nothing is left running and the program ends cleanly.
#include "journey.h"

#include <QFile>

namespace kavarin::e2e {

namespace {

class EngineFaults : public Journey {
protected:
    std::optional<qint64> playProcess() const { return engineProcess(true); }
    std::optional<qint64> analysisProcess() const { return engineProcess(false); }

    int genmoves() const { return int(engineLog(QStringLiteral("play")).count(QStringLiteral("genmove white"))); }

    // The program starts with a play process that thinks until it is killed, and the user's
    // first move sets it thinking.
    void launchWithTheAiThinking()
    {
        options.engineScript = QStringLiteral("play: delay 600000 genmove\n");
        ASSERT_NO_FATAL_FAILURE(launch());
        clickPoint(3, 3);
        ASSERT_TRUE(waitUntil([&] { return genmoves() == 1; })) << engineLog(QStringLiteral("play")).toStdString();
    }
};

TEST_F(EngineFaults, EngineKilledDuringTheAIsMoveIsStartedAgainAndTheGameGoesOn)
{
    // The first engine thinks until it is killed; the one started after it answers at once
    // (a fake reads its script when it starts).
    ASSERT_NO_FATAL_FAILURE(launchWithTheAiThinking());
    const std::optional<qint64> first = playProcess();
    const std::optional<qint64> analysis = analysisProcess();
    ASSERT_TRUE(first && analysis);
    waitText(QStringLiteral("statusBanner"), QStringLiteral("AI 思考中"));
    shot(QStringLiteral("ai-thinking"));
    ASSERT_NO_FATAL_FAILURE(setEngineScript(QString()));
    ASSERT_EQ(QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-9"), QString::number(*first)}), 0);

    // A new play process, brought to the game, answers the move; the analysis process lives on.
    EXPECT_TRUE(waitUntil([&] { return playProcess() != first; }));
    ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 1; })) << engineLog(QStringLiteral("play")).toStdString();
    const std::optional<qint64> second = playProcess();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(analysisProcess(), analysis) << "the analysis process was not started again";
    EXPECT_EQ(stones(u'X'), 1);
    EXPECT_EQ(board().value(3).at(3), u'X');
    waitText(QStringLiteral("statusHeadline"), QStringLiteral("第 3 手"));
    shot(QStringLiteral("answered-after-restart"));

    // And the game goes on with it.
    clickPoint(15, 15);
    ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 2; })) << programErrors().toStdString();
    EXPECT_EQ(stones(u'X'), 2);
    waitText(QStringLiteral("statusHeadline"), QStringLiteral("第 5 手"));
    EXPECT_EQ(playProcess(), second);
    EXPECT_EQ(analysisProcess(), analysis);
    shot(QStringLiteral("game-goes-on"));
}

TEST_F(EngineFaults, ClosingDuringTheAIsMoveLeavesNoProcessAndExitsCleanly)
{
    // The AI never finishes its move: the program has to end it.
    options.engineScript = QStringLiteral("play: delay 600000 genmove\n");
    ASSERT_NO_FATAL_FAILURE(launch());
    clickPoint(15, 3);
    ASSERT_TRUE(waitUntil([&] { return genmoves() == 1; })) << engineLog(QStringLiteral("play")).toStdString();
    waitText(QStringLiteral("statusBanner"), QStringLiteral("AI 思考中"));
    ASSERT_EQ(engineProcesses().size(), 2u);
    shot(QStringLiteral("closing-while-ai-thinks"));

    ASSERT_NO_FATAL_FAILURE(closeWindow());
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
    EXPECT_TRUE(engineProcesses().empty()) << "an engine outlived the program";
}

TEST_F(EngineFaults, ClosingWhileAKilledProcessComesBackLeavesNoProcess)
{
    // The play process is killed while the AI thinks, and its successor never gets ready:
    // the banner shows the restart, and the window closed meanwhile ends both the living
    // process and the one on its way back.
    ASSERT_NO_FATAL_FAILURE(launchWithTheAiThinking());
    const std::optional<qint64> first = playProcess();
    ASSERT_TRUE(first);
    ASSERT_NO_FATAL_FAILURE(setEngineScript(QStringLiteral("play: delay 600000 name\n")));
    ASSERT_EQ(QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-9"), QString::number(*first)}), 0);
    EXPECT_TRUE(waitUntil([&] { return playProcess() && playProcess() != first; }));
    waitText(QStringLiteral("statusBanner"), QStringLiteral("AI 引擎意外退出，正在自动重启并恢复棋局…"));
    EXPECT_EQ(engineProcesses().size(), 2u) << "the analysis process lives on";
    shot(QStringLiteral("restarting"));

    ASSERT_NO_FATAL_FAILURE(closeWindow());
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
    EXPECT_TRUE(engineProcesses().empty()) << "an engine outlived the program";
}

}  // namespace

}  // namespace kavarin::e2e
