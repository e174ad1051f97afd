// Review of a finished game: entered from its result, the win-rate chart, stepping through
// the moves, the blunder list taking the board to its move, and the AI's explanation of that
// move streamed from the backend.
#include "journey.h"

#include <QJsonDocument>

namespace kavarin::e2e {

namespace {

using namespace std::chrono_literals;

class Review : public Journey {};

TEST_F(Review, ChartSteppingABlunderAndAStreamedExplanation)
{
    // The side to move gains 2.5 points: each move gives that away twice, so black's first
    // stone counts as a blunder (4 points and more than 10 %).
    options.engineScript = QStringLiteral("pass-after-pass\ntempo 2.5\n");
    testing::LoopbackReply answer;
    answer.headers.emplace_back("Content-Type", "text/event-stream");
    for (const char* piece : {"这手占星位本身不差，", "但 AI 更想先挂角。"}) {
        answer.stream.push_back({400ms, "data: " + QJsonDocument(QJsonObject{{QStringLiteral("delta"), QString::fromUtf8(piece)}})
                                                    .toJson(QJsonDocument::Compact) + "\n"});
    }
    answer.stream.push_back({0ms, "data: {\"done\":true}\n"});
    backend->on("POST", "/api/kavarin/c/ai/chat/stream", answer);
    ASSERT_NO_FATAL_FAILURE(launch());

    // The game: one stone each, then two passes.
    clickPoint(3, 3);
    ASSERT_TRUE(waitUntil([&] { return stones(u'O') == 1; })) << programErrors().toStdString();
    const QStringList finalBoard = board();
    click(QStringLiteral("cardPass"));
    waitShown(QStringLiteral("resultDialog"));
    click(QStringLiteral("resultReview"));
    waitGone(QStringLiteral("resultDialog"));

    // The review opens on the last move, with the chart of the whole game.
    waitText(QStringLiteral("reviewPosition"), QStringLiteral("第 4 / 4 手"));
    const Shown chart = waitShown(QStringLiteral("winrateChart"));
    EXPECT_GT(chart.rect.width(), 200);
    EXPECT_GT(chart.rect.height(), 60);
    waitText(QStringLiteral("reviewListTab"), QStringLiteral("恶手与失误 · 1"));
    shot(QStringLiteral("review-opened"));

    // Stepping: to the start, one forward, back to the end.
    click(QStringLiteral("reviewFirst"));
    waitText(QStringLiteral("reviewPosition"), QStringLiteral("开局（空盘）"));
    EXPECT_TRUE(waitUntil([&] { return stones(u'X') + stones(u'O') == 0; })) << board().join(u'\n').toStdString();
    click(QStringLiteral("reviewNext"));
    waitText(QStringLiteral("reviewPosition"), QStringLiteral("第 1 / 4 手"));
    EXPECT_TRUE(waitUntil([&] { return stones(u'X') == 1 && stones(u'O') == 0; })) << board().join(u'\n').toStdString();
    shot(QStringLiteral("stepped-to-move-1"));
    click(QStringLiteral("reviewLast"));
    waitText(QStringLiteral("reviewPosition"), QStringLiteral("第 4 / 4 手"));
    EXPECT_TRUE(waitUntil([&] { return board() == finalBoard; }));
    click(QStringLiteral("reviewPrevious"));
    waitText(QStringLiteral("reviewPosition"), QStringLiteral("第 3 / 4 手"));

    // The blunder list: its one entry compares, on the position before it, the move played
    // with the AI's choice.
    click(QStringLiteral("reviewListTab"));
    waitText(QStringLiteral("blunderMove"), QStringLiteral("第 1 手"));
    waitText(QStringLiteral("blunderLoss"), QStringLiteral("亏 4.0 目"));
    click(QStringLiteral("blunderActual"));
    waitText(QStringLiteral("reviewPosition"), QStringLiteral("开局（空盘）"));
    shot(QStringLiteral("blunder-as-played"));
    click(QStringLiteral("blunderRecommended"));
    waitShown(QStringLiteral("variationCounter"));
    shot(QStringLiteral("blunder-ai-choice"));

    // The explanation of that move, streamed piece by piece.
    click(QStringLiteral("reviewNext"));
    waitText(QStringLiteral("reviewPosition"), QStringLiteral("第 1 / 4 手"));
    click(QStringLiteral("reviewMoveTab"));
    waitText(QStringLiteral("reviewMoveTitle"), QStringLiteral("第 1 手"));
    click(QStringLiteral("reviewExplain"));
    // The first explanation asks once whether explanations are read aloud.
    waitShown(QStringLiteral("askAutoSpeakDialog"));
    click(QStringLiteral("askAutoSpeakNo"));
    waitText(QStringLiteral("reviewExplanationText"), QStringLiteral("这手占星位本身不差，"));
    shot(QStringLiteral("explanation-streaming"));
    waitText(QStringLiteral("reviewExplanationText"), QStringLiteral("这手占星位本身不差，但 AI 更想先挂角。"));
    shot(QStringLiteral("explained"));
    const std::vector<testing::LoopbackRequest> asked = backend->requestsTo("/api/kavarin/c/ai/chat/stream");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(QJsonDocument(asked[0].json()).toJson().contains("D16")) << asked[0].body.toStdString();
}

}  // namespace

}  // namespace kavarin::e2e
