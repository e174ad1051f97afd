// What ends an answer besides its own end: the bounds on its time and length, and a stop by
// whoever asked for it (before the reply begins and while it streams). Also the order of
// the keys of every message the client sends.
#include "support/backend_test_support.h"
#include "support/run_task.h"

#include "backend/auth_service.h"
#include "coach/llm_service.h"
#include "common/api_exceptions.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPath = "/api/kavarin/c/ai/chat/stream";

class LlmLimitsTest : public BackendTest {
protected:
    void SetUp() override
    {
        AuthService::instance();
        BackendTest::SetUp();
    }

    // Pieces of one character each, one every `every`, far more of them than any bound lets
    // through: an answer that, left alone, would go on for minutes.
    static LoopbackReply dribble(milliseconds every, int pieces = 4000)
    {
        LoopbackReply reply;
        reply.headers.emplace_back("Content-Type", "text/event-stream");
        for (int i = 0; i < pieces; ++i)
            reply.stream.push_back({i == 0 ? 0ms : every, "data: {\"delta\":\"好\"}\n"});
        return reply;
    }
    static LoopbackReply endless()
    {
        LoopbackReply reply;
        reply.headers.emplace_back("Content-Type", "text/event-stream");
        reply.stream.push_back({0ms, "data: {\"delta\":\"好好\"}\n"});
        reply.endless = true;
        return reply;
    }

    // The failure's message, or the answer after "answer: ".
    QString outcome(QCoro::Task<QString> task)
    {
        try {
            return "answer: " + runTask(std::move(task), 60000);
        } catch (const LlmException& e) {
            return e.message();
        }
    }

    std::vector<QString> pieces;
    LlmPieceCallback collect = [this](const QString& piece) { pieces.push_back(piece); };
};

}  // namespace

TEST_F(LlmLimitsTest, EveryMessageGoesOutAsRoleThenContent)
{
    backend.on("POST", kPath, LoopbackReply::json(200, "data: {\"done\":true}\n"));
    LlmService llm;
    runTask(llm.chatStream("棋盘", "简报", {{ChatTurnRole::user, "问"}, {ChatTurnRole::assistant, "答"}}, collect, "工具"));
    runTask(llm.explainEval(std::nullopt, 1.5, 60, collect));
    ASSERT_EQ(backend.requestsTo(kPath).size(), 2u);
    for (const LoopbackRequest& request : backend.requestsTo(kPath)) {
        const QString body = QString::fromUtf8(request.body);
        EXPECT_TRUE(body.startsWith(R"({"messages":[{"role":"system","content":")")) << body.left(80).toStdString();
        // Every object of the list opens with its role, and its content follows at once.
        const qsizetype objects = body.count(QRegularExpression(R"re(\{"role":"(system|user|assistant)","content":")re"));
        EXPECT_EQ(objects, request.json().value("messages").toArray().size()) << body.toStdString();
        EXPECT_TRUE(body.endsWith(QStringLiteral("],\"maxTokens\":") + (body.contains("工具") ? "400}" : "300}")));
    }
}

TEST_F(LlmLimitsTest, AnAnswerThatDoesNotEndIsEndedByItsBounds)
{
    // Used in this order: the last one answers every later request.
    backend.on("POST", kPath, endless());
    backend.on("POST", kPath, dribble(40ms));
    backend.on("POST", kPath, endless());

    // Too long: an endless stream stops at the length bound, with what came before it.
    const LlmService shortAnswers({.transport = BackendTimeouts::chat(), .idle = 60000ms, .answerLength = 50});
    EXPECT_EQ(outcome(shortAnswers.chatStream("ctx", std::nullopt, {}, collect)), "AI 回答过长，已停止");
    QString delivered;
    for (const QString& piece : pieces)
        delivered += piece;
    EXPECT_EQ(delivered, QString(50, u'好'));

    // Too slow: pieces that keep coming, each far within the pause allowed, end at the
    // answer's time bound (the whole dribble would take minutes).
    pieces.clear();
    const LlmService quickAnswers({.transport = BackendTimeouts::chat(), .idle = 60000ms, .answerTime = 3000ms});
    EXPECT_EQ(outcome(quickAnswers.chatStream("ctx", std::nullopt, {}, collect)), "AI 回答太久没有结束，已停止");
    EXPECT_FALSE(pieces.empty());
    EXPECT_LT(pieces.size(), 4000u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return backend.requests().back().closedByClient; }, 60000));

    // The one-shot explainers are bound the same way.
    EXPECT_EQ(outcome(shortAnswers.commentMove(true, "D4", std::nullopt, true, 3, 1.0, 50, 1, collect)),
              "AI 回答过长，已停止");
}

TEST_F(LlmLimitsTest, AStoppedAnswerEndsWithTheTextSoFar)
{
    const LlmService llm({.transport = BackendTimeouts::chat(), .idle = 20000ms});

    LoopbackReply silent;
    silent.neverAnswer = true;
    // Used in this order: the last one answers every later request.
    backend.on("POST", kPath, dribble(200ms));
    backend.on("POST", kPath, silent);

    // While it streams: the pending read ends at once, no further piece is taken.
    auto abort = std::make_shared<BackendAbort>();
    LlmPieceCallback stopAtThird = [&](const QString& piece) {
        pieces.push_back(piece);
        if (pieces.size() == 3)
            abort->abort();
    };
    EXPECT_EQ(outcome(llm.chatStream("ctx", std::nullopt, {}, stopAtThird, std::nullopt, abort)), "answer: 好好好");
    EXPECT_EQ(pieces.size(), 3u);
    // The connection goes with it: the server stops sending.
    EXPECT_TRUE(QTest::qWaitFor([&] { return backend.requests().back().closedByClient; }, 60000));

    // Before the reply has begun (a server that never answers): the wait ends at once,
    // where the reply's own limit would have taken two minutes.
    auto early = std::make_shared<BackendAbort>();
    const std::size_t before = backend.requests().size();
    QCoro::Task<QString> waiting = llm.explainEval(std::nullopt, 0, 50, collect, early);
    ASSERT_TRUE(backend.waitForRequests(before + 1, 60000ms));
    early->abort();
    EXPECT_EQ(outcome(std::move(waiting)), "answer: ");
    EXPECT_TRUE(QTest::qWaitFor([&] { return backend.requests().back().closedByClient; }, 60000));

    // Stopped before it was sent: nothing goes out.
    const std::size_t sent = backend.requests().size();
    EXPECT_EQ(outcome(llm.explainEval(std::nullopt, 0, 50, collect, early)), "answer: ");
    EXPECT_EQ(backend.requests().size(), sent);
}
