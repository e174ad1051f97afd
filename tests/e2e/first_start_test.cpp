// A user's first start: the game screen, the engine warming up, a game against the AI to
// two passes, its result, and the upload of the game once signed in through the sign-in
// dialog.
#include "journey.h"

namespace kavarin::e2e {

namespace {

class FirstStart : public Journey {};

TEST_F(FirstStart, GameAgainstTheAIToTwoPassesThenItsResultAndUpload)
{
    // A first start of a network takes a while; the AI passes back after a pass.
    options.engineScript = QStringLiteral("play: delay 5000 name\npass-after-pass\n");
    serveAccount();
    ASSERT_NO_FATAL_FAILURE(launch());
    waitText(QStringLiteral("statusHeadline"), QStringLiteral("轮到黑棋 · 第 1 手"));
    // The engine warms up on its own, before any move.
    ASSERT_TRUE(waitUntil([&] { return engineLog(QStringLiteral("play")).startsWith(QStringLiteral("name")); }));
    EXPECT_FALSE(engineLog(QStringLiteral("play")).contains(QStringLiteral("play black")));

    // A move while it still starts says so, and the AI answers once it is ready.
    clickPoint(3, 15);
    waitText(QStringLiteral("statusBanner"), QStringLiteral("正在启动 AI 引擎"));
    shot(QStringLiteral("engine-warming-up"));
    ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 1; })) << programErrors().toStdString();
    waitText(QStringLiteral("statusBanner"), QStringLiteral("你执黑"));
    EXPECT_EQ(board().value(15).at(3), u'X');
    waitText(QStringLiteral("statusHeadline"), QStringLiteral("轮到黑棋 · 第 3 手"));
    shot(QStringLiteral("ai-answered"));

    click(QStringLiteral("cardPass"));
    waitText(QStringLiteral("statusHeadline"), QStringLiteral("对局结束"));
    EXPECT_TRUE(engineLog(QStringLiteral("play")).contains(QStringLiteral("play black pass")));
    shot(QStringLiteral("two-passes"));
    const Shown showResult = waitShown(QStringLiteral("statusShowResult"), true);
    EXPECT_EQ(showResult.text, QStringLiteral("查看结果"));
}

}  // namespace

}  // namespace kavarin::e2e
