/*
 * Checks the coach's language model client against a scripted loopback server: which name it uses
 * for the listener, what JSON it posts, how it reads the event stream and how failures come out. A
 * test queues its replies first, then runs a call to its end, and compares the returned text, the
 * pieces handed to the callback and the requests the server recorded. The fixture holds the shared
 * token, the collected pieces and a client with generous limits. Failures are folded into a kind
 * and a message, so that one table can cover them.
 */
#include "support/backend_test_support.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include "common/api_exceptions.h"
#include "backend/auth_service.h"
#include "coach/coach_prompts.h"
#include "coach/llm_service.h"

#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace kavarin;

// A usable nickname wins, and otherwise the birthday decides between the child's name and the
// default. Surrounding blanks are trimmed, six characters pass and seven do not. A nickname equal
// to the default counts as none, which is why 棋友 with a 2015 birthday still gives 小朋友. An
// impossible date such as 2015-02-30 is ignored, not moved to a nearby day, since a nine-year-old
// would otherwise come out as 小朋友.
TEST(LlmService, ListenerNameFollowsNicknameThenAgeThenDefault)
{
    // A fixed day keeps the age limits exact; with the real date the cases around the fifteenth
    // birthday would change their answers over time.
    const QDate today(2024, 6, 15);
    struct Case {
        std::optional<QString> nickname;
        std::optional<QString> birthday;
        QString expected;
    };
    const std::vector<Case> cases = {
        {" 小明 ", std::nullopt, "小明"},
        {"A·B", std::nullopt, "A·B"},
        {"abcdef", std::nullopt, "abcdef"},
        {"abcdefg", std::nullopt, "棋友"},  // 7 characters
        {"棋友", "2015-01-01", "小朋友"},
        {"棋友_1234", std::nullopt, "棋友"},
        {"小明!", std::nullopt, "棋友"},
        {"小 明", std::nullopt, "棋友"},
        {"😀", std::nullopt, "棋友"},
        {std::nullopt, "2009-06-16", "小朋友"},  // 14 until tomorrow
        {std::nullopt, "2009-06-15", "棋友"},    // 15 today
        {std::nullopt, "2009-06-15T08:00:00", "棋友"},
        {std::nullopt, "2024-06-15", "小朋友"},  // born today: 0
        {std::nullopt, "2024-06-16", "棋友"},    // not born yet
        {std::nullopt, "not a date", "棋友"},
        {std::nullopt, "2015-02-30", "棋友"},
        {"", "", "棋友"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LlmService::listenerNameFor(c.nickname, c.birthday, today), c.expected)
            << c.nickname.value_or("(none)").toStdString() << " / " << c.birthday.value_or("(none)").toStdString();
    }
}

TEST(LlmService, ListenerNameWithoutAnAccount)
{
    // The expected default is tied to nobody being signed in, so that is asserted first and ends
    // the test if it does not hold.
    ASSERT_FALSE(AuthService::instance().isLoggedIn());
    EXPECT_EQ(LlmService::listenerName(), "棋友");
}

namespace {

using namespace kavarin::testing;
using namespace std::chrono_literals;

// Each test sees its own backend session: the account service, made on first use, would
// otherwise install itself over the test's.
class LlmTest : public BackendTest {
protected:
    void SetUp() override
    {
        AuthService::instance();
        BackendTest::SetUp();
    }

    static LoopbackReply stream(std::vector<LoopbackChunk> chunks)
    {
        LoopbackReply reply;
        reply.headers.emplace_back("Content-Type", "text/event-stream");
        reply.stream = std::move(chunks);
        return reply;
    }
    // Replies queue up in the order they are scripted, one for each request, and the last one goes
    // on answering later requests. A test with a single script may therefore make several calls.
    void script(LoopbackReply reply) { backend.on("POST", kPath, std::move(reply)); }
    QJsonObject sentBody(std::size_t index = 0) const { return backend.requestsTo(kPath).at(index).json(); }

    static constexpr const char* kPath = "/api/kavarin/c/ai/chat/stream";
    LlmService llm{{.transport = BackendTimeouts::chat(), .idle = 60000ms}};
    // Pieces pile up over all calls of a test, so clear this before checking a later call by
    // itself.
    std::vector<QString> pieces;
    LlmPieceCallback collect = [this](const QString& piece) { pieces.push_back(piece); };
};

// The array keeps the order of the messages, so comparisons notice a swapped one. The order of
// keys inside an object is not noticed, because QJsonObject compares by key and value.
QJsonArray messagesJson(const std::vector<std::pair<QString, QString>>& messages)
{
    QJsonArray array;
    for (const auto& [role, content] : messages)
        array.append(QJsonObject{{"role", role}, {"content", content}});
    return array;
}

// What a call ended with: its answer, or the failure's kind and message.
struct Outcome {
    QString kind;  // "answer", "llm", "required", "reply", "other"
    QString text;
    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o)
    {
        return out << o.kind.toStdString() << ": " << o.text.toStdString();
    }
};

// Handlers are tried from top to bottom, so the general std::exception must stay last or it would
// swallow the specific kinds. An unexpected exception becomes "other" and shows up as a readable
// mismatch.
Outcome outcomeOf(QCoro::Task<QString> task)
{
    try {
        return {"answer", runTask(std::move(task))};
    } catch (const LlmException& e) {
        return {"llm", e.message()};
    } catch (const AuthRequiredException& e) {
        return {"required", e.message()};
    } catch (const BackendReplyException& e) {
        return {"reply", e.message()};
    } catch (const std::exception& e) {
        return {"other", QString::fromUtf8(e.what())};
    }
}

}  // namespace

TEST_F(LlmTest, ChatQuestionSendsPromptsContextsAndTheLastTwelveTurns)
{
    script(stream({{0ms, "data: {\"delta\":\"好\"}\n"}}));
    token = "tok";
    std::vector<ChatTurn> turns;
    // Thirteen turns are one more than is sent: turn 0 is dropped and 1 to 12 remain, so the
    // history opens with an assistant turn.
    for (int i = 0; i < 13; ++i)
        turns.push_back({i % 2 == 0 ? ChatTurnRole::user : ChatTurnRole::assistant, QString::number(i)});

    EXPECT_EQ(runTask(llm.chatStream("棋盘 19 路", "【分区形势】", turns, collect, "最近一次形势判断")), "好");
    const LoopbackRequest& request = backend.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("Accept"), QByteArray("text/event-stream"));
    EXPECT_EQ(request.header("X-Auth-Token"), QByteArray("tok"));
    // The system messages come in a fixed order before the history: prompt, position, brief, tool
    // results. A brief also selects a different prompt, as the second call below, which has none,
    // expects the plain chat one.
    std::vector<std::pair<QString, QString>> expected = {
        {"system", coach::chatSystemWithBrief("棋友")},
        {"system", "【当前局面客观数据】\n棋盘 19 路"},
        {"system", "【局面简报（围棋引擎算出的事实，可据此回答具体问题）】\n【分区形势】"},
        {"system", "【最近的 AI 工具结果（可据此回答追问）】\n最近一次形势判断"},
    };
    for (int i = 1; i < 13; ++i)
        expected.emplace_back(i % 2 == 0 ? "user" : "assistant", QString::number(i));
    EXPECT_EQ(request.json(), (QJsonObject{{"messages", messagesJson(expected)}, {"maxTokens", 400}}));

    // An empty brief and tool context count as none; without a token no header goes.
    token.reset();
    runTask(llm.chatStream("ctx", QString(), {{ChatTurnRole::user, "问"}}, collect, QString()));
    EXPECT_EQ(backend.requests().at(1).header("X-Auth-Token"), std::nullopt);
    EXPECT_EQ(sentBody(1), (QJsonObject{{"messages", messagesJson({{"system", coach::chatSystem("棋友")},
                                                                    {"system", "【当前局面客观数据】\nctx"},
                                                                    {"user", "问"}})},
                                        {"maxTokens", 400}}));
}

TEST_F(LlmTest, OnlyDataLinesWithAnObjectCount)
{
    // Lines split over chunks (a character's UTF-8 bytes too), skipped lines of every kind,
    // values of the wrong type, a lone "\r" ending a line, and no "done" at the end.
    const QByteArray you = "你";
    // The first chunk ends after two of the three bytes of 你, so decoding each chunk separately
    // would break the character. In the last chunk the line with "x" starts with a space and is
    // therefore no data line, while the empty delta before it yields no piece.
    script(stream({
        {0ms, "data: {\"delta\":\" " + you.left(2)},
        {20ms, you.mid(2) + "好\"}\n\nevent: x\n: comment\ndata:\ndata: [1]\ndata: nope\n"},
        {20ms, "data: {\"delta\":5}\ndata: {\"done\":\"yes\"}\ndata: {\"error\":3}\n"},
        {0ms, "data: {\"delta\":\"\"}\r data: {\"delta\":\"x\"}\rdata: {\"delta\":\"呀 \"}\n"},
    }));
    // Only the returned answer is trimmed; the pieces keep their blanks as they arrived.
    EXPECT_EQ(runTask(llm.chatStream("ctx", std::nullopt, {}, collect)), "你好呀");
    EXPECT_EQ(pieces, (std::vector<QString>{" 你好", "呀 "}));
}

TEST_F(LlmTest, DoneEndsTheAnswerWithoutItsDelta)
{
    // X shares its line with the end mark and B follows in the same chunk, so text that has
    // already been received must be dropped too.
    script(stream({{0ms, "data: {\"delta\":\"A\"}\ndata: {\"done\":true,\"delta\":\"X\"}\ndata: {\"delta\":\"B\"}\n"},
                   {20ms, "data: {\"delta\":\"late\"}\n"}}));
    EXPECT_EQ(runTask(llm.chatStream("ctx", std::nullopt, {}, collect)), "A");
    EXPECT_EQ(pieces, (std::vector<QString>{"A"}));
}

TEST_F(LlmTest, ErrorLineFailsWithItsMessageAfterThePiecesSoFar)
{
    // The second line carries an error, an end mark and a delta at once: the error wins, and X is
    // not delivered.
    script(stream({{0ms, "data: {\"delta\":\"前半\"}\n"},
                   {20ms, "data: {\"error\":\"额度已用完\",\"done\":true,\"delta\":\"X\"}\n"}}));
    EXPECT_EQ(outcomeOf(llm.chatStream("ctx", std::nullopt, {}, collect)), (Outcome{"llm", "额度已用完"}));
    EXPECT_EQ(pieces, (std::vector<QString>{"前半"}));
}

TEST_F(LlmTest, FailuresReachTheCallerAsTheirOwnMessages)
{
    // The message keeps 200 characters, here 150 a and 50 错, then an ellipsis. Counting bytes
    // would go wrong, as each 错 takes three: 200 bytes would end in the middle of the seventeenth.
    const QByteArray longBody = QByteArray(150, 'a') + QString(150, u'错').toUtf8();  // 300 characters
    LoopbackReply cut = stream({{0ms, "data: {\"delta\":\"半\"}\n"}});
    cut.cutOff = true;
    // Each case is ended by what the server sends (or does not send), under limits so
    // long that nothing else can come first.
    LoopbackReply stall = stream({{0ms, "data: {\"delta\":\"半\"}\n"}, {std::chrono::hours{1}, "data: {\"delta\":\"晚\"}\n"}});
    // The status is already known here, but the page stalls before its text is complete, so the
    // expected failure is the interruption and not the 502.
    LoopbackReply slowErrorPage = stream({{0ms, "bad"}, {std::chrono::hours{1}, " gateway"}});
    slowErrorPage.status = 502;
    LoopbackReply neverBegins;
    neverBegins.neverAnswer = true;
    // Past the bound of a line, and of the whole stream, in the first write.
    LoopbackReply endlessLine = stream({{0ms, "data: {\"delta\":\"" + QByteArray(2048, 'a')}});
    endlessLine.endless = true;
    // Each line is 20 bytes, far below the line bound of 1024, but 4096 of them make 81920 bytes
    // and pass the stream bound of 65536.
    LoopbackReply endlessAnswer =
        stream({{0ms, QByteArray("data: {\"delta\":\"a\"}\n").repeated(4096)}, {0ms, "data: {\"delta\":\"a\"}\n"}});
    endlessAnswer.endless = true;
    const LlmTimeouts patient{
        .transport = {.connect = 60000ms, .replyBegin = 600000ms, .idle = 600000ms, .maxBody = 64 << 10, .maxLine = 1024},
        .idle = 600000ms,
        .answerTime = 600000ms};
    LlmTimeouts quickReply = patient;
    quickReply.transport.replyBegin = 300ms;
    LlmTimeouts quickIdle = patient;
    // Both idle limits go down together, the transport's and the service's own, so a pause is cut
    // short whichever of them is watching it.
    quickIdle.transport.idle = 300ms;
    quickIdle.idle = 300ms;

    const struct {
        LoopbackReply reply;
        const LlmTimeouts* limits;
        Outcome expected;
    } cases[] = {
        {LoopbackReply::json(401, R"({"message":"expired"})"), &patient, {"required", "未登录或登录已过期，请先登录"}},
        {LoopbackReply::json(502, "bad gateway"), &patient, {"llm", "AI 服务返回 502：bad gateway"}},
        {LoopbackReply::json(500, longBody), &patient,
         {"llm", "AI 服务返回 500：" + QString(150, u'a') + QString(50, u'错') + "…"}},
        {LoopbackReply::json(500, "\xff"), &patient, {"reply", "服务器回复不是有效的 UTF-8 文本"}},
        {stream({{0ms, "data: {\"delta\":\"\xc3\x28\"}\n"}}), &patient, {"reply", "服务器回复不是有效的 UTF-8 文本"}},
        {neverBegins, &quickReply, {"llm", "AI 响应超时，请重试"}},
        {stall, &quickIdle, {"llm", "AI 响应中断，请重试"}},
        {slowErrorPage, &quickIdle, {"llm", "AI 响应中断，请重试"}},
        {endlessLine, &patient, {"reply", "服务器回复过大"}},
        {endlessAnswer, &patient, {"reply", "服务器回复过大"}},
    };
    // Replies are used up in the order of the table, so this loop and the one that makes the calls
    // must walk it alike, and the cut reply has to be queued after all of them.
    for (const auto& c : cases)
        script(c.reply);
    script(cut);
    token = "tok";
    // The service is a temporary, which is enough because outcomeOf runs the task to its end
    // before the full expression is over. Keeping the task for later would outlive the service.
    for (const auto& c : cases)
        EXPECT_EQ(outcomeOf(LlmService(*c.limits).chatStream("ctx", std::nullopt, {}, collect)), c.expected);
    EXPECT_EQ(signOuts, 0) << "a 401 of the language model signs nobody out";
    EXPECT_EQ(token, QStringLiteral("tok"));

    // A body that stops half way keeps the pieces that came; a refused port never connects.
    pieces.clear();
    const Outcome broken = outcomeOf(llm.chatStream("ctx", std::nullopt, {}, collect));
    EXPECT_EQ(broken.kind, "llm");
    EXPECT_TRUE(broken.text.startsWith("网络错误：")) << broken;
    EXPECT_EQ(pieces, (std::vector<QString>{"半"}));

    // Listening on port 0 lets the system pick a free port. Its number must be read before
    // close(), since a server that is not listening reports 0; once closed, connections to it are
    // refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    profile.useBackend(QStringLiteral("http://127.0.0.1:%1").arg(port));
    const Outcome refused = outcomeOf(llm.chatStream("ctx", std::nullopt, {}, collect));
    EXPECT_EQ(refused.kind, "llm");
    EXPECT_TRUE(refused.text.startsWith("网络错误：")) << refused;
}

TEST_F(LlmTest, ExplainersSendTheOneShotPromptAndTheirText)
{
    // One reply serves all four calls, and its blanks show that the explainers trim their answers
    // as the chat does.
    script(stream({{0ms, "data: {\"delta\":\" 不错 \"}\n"}}));
    EXPECT_EQ(runTask(llm.explainEval("【分区形势】", -2.26, 63.4, collect)), "不错");
    EXPECT_EQ(runTask(llm.explainSuggestion("C3", std::nullopt, false, 3, -1.25, 44.5, collect)), "不错");
    EXPECT_EQ(runTask(llm.explainSuggestionsIntro("", true, {{"D4", 55.0, 1}}, collect)), "不错");
    EXPECT_EQ(runTask(llm.commentMove(true, "D4", std::nullopt, true, 12, 1.0, 52.0, 3.0, collect)), "不错");

    // The texts stand in the order of the calls above, because the index also picks the recorded
    // request. Explainers send just one system and one user message, with 300 tokens where the
    // chat asks for 400.
    const QString expectedTexts[] = {
        coach::explainEvalText("【分区形势】", -2.26, 63.4),
        coach::explainSuggestionText("C3", std::nullopt, false, 3, -1.25, 44.5),
        coach::explainSuggestionsIntroText("棋友", "", true, {{"D4", 55.0, 1}}),
        coach::commentMoveText("棋友", true, "D4", std::nullopt, true, 12, 1.0, 52.0, 3.0),
    };
    for (std::size_t i = 0; i < std::size(expectedTexts); ++i) {
        EXPECT_EQ(sentBody(i), (QJsonObject{{"messages", messagesJson({{"system", coach::system("棋友")},
                                                                        {"user", expectedTexts[i]}})},
                                            {"maxTokens", 300}}));
    }
}
