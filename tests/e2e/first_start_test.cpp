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
    clickPoint(3, 3);
    waitText(QStringLiteral("statusBanner"), QStringLiteral("正在启动 AI 引擎"));
    shot(QStringLiteral("engine-warming-up"));
    ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 1; })) << programErrors().toStdString();
    waitText(QStringLiteral("statusBanner"), QStringLiteral("你执黑"));
    EXPECT_EQ(board().value(3).at(3), u'X');
    waitText(QStringLiteral("statusHeadline"), QStringLiteral("轮到黑棋 · 第 3 手"));
    shot(QStringLiteral("ai-answered"));

    click(QStringLiteral("cardPass"));
    EXPECT_TRUE(waitUntil([&] { return engineLog(QStringLiteral("play")).contains(QStringLiteral("play black pass")); }));

    // Two passes end the game: the AI counts, and the result says who won and by how much.
    waitText(QStringLiteral("resultText"), QStringLiteral("白棋胜 7.5 目"));
    waitText(QStringLiteral("statusHeadline"), QStringLiteral("对局结束"));
    EXPECT_TRUE(engineLog(QStringLiteral("play")).contains(QStringLiteral("final_score")) ||
                engineLog(QStringLiteral("analysis")).contains(QStringLiteral("final_score")));
    waitShown(QStringLiteral("resultSignInHint"));
    shot(QStringLiteral("result"));
    // Not signed in: nothing went to the cloud yet.
    EXPECT_TRUE(backend->requestsTo("/api/kavarin/c/games").empty());

    // Signing in from the result sends the game.
    backend->on("POST", "/api/kavarin/c/games", testing::LoopbackReply::ok(R"({"id":4201})"));
    click(QStringLiteral("resultSignIn"));
    waitGone(QStringLiteral("resultDialog"));
    waitText(QStringLiteral("loginHint"), QStringLiteral("登录后对局自动保存到云端"));
    ASSERT_NO_FATAL_FAILURE(signInThroughDialog());
    ASSERT_TRUE(waitUntil([&] { return !backend->requestsTo("/api/kavarin/c/games").empty(); }));
    const QJsonObject upload = backend->requestsTo("/api/kavarin/c/games").front().json();
    EXPECT_EQ(backend->requestsTo("/api/kavarin/c/games").front().header("X-Auth-Token"), QByteArray("tok-e2e"));
    EXPECT_EQ(upload.value(QStringLiteral("moveCount")).toInt(), 4);
    EXPECT_EQ(upload.value(QStringLiteral("humanWon")).toBool(true), false);
    EXPECT_TRUE(upload.value(QStringLiteral("result")).toString().contains(QStringLiteral("白棋胜 7.5 目")))
        << upload.value(QStringLiteral("result")).toString().toStdString();
    EXPECT_TRUE(upload.value(QStringLiteral("sgf")).toString().contains(QStringLiteral(";B[dd]")))
        << upload.value(QStringLiteral("sgf")).toString().toStdString();
    shot(QStringLiteral("signed-in-and-uploaded"));
}

}  // namespace

}  // namespace kavarin::e2e
