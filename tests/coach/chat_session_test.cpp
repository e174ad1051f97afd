/*
 * Checks how the chat's messages become text for the language model, and how the session forgets a
 * conversation. Cards and plain messages are turned into turns of a history, while separate
 * snapshot texts sum up the last evaluation and the last suggestions. The session tells its
 * listeners of changes through one signal and counts its resets in an epoch. Work that outlives a
 * reset compares its own copy of the epoch with the session's, and the last test runs that path
 * with a streamed answer from a loopback server.
 */
#include "support/backend_test_support.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include "backend/auth_service.h"
#include "coach/chat_session.h"

#include <QSignalSpy>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace kavarin;
using namespace kavarin::testing;
using namespace std::chrono_literals;

namespace {

// The point and the line of play are the same for every item, so the texts under test can differ
// only by rank, coordinate, win rate and facts. Left out, the facts are a null string.
SuggestItem item(int rank, QString coord, double moverWinratePct, QString facts = {})
{
    return {.point = {3, 15}, .rank = rank, .coord = std::move(coord), .moverWinratePct = moverWinratePct,
            .blackLead = 1.5, .pv = {{3, 15}, {15, 3}}, .facts = std::move(facts)};
}

}  // namespace

// Ranks count from 0 and the shown number from 1. The circled form ends at nine, so rank 9 is
// written as a plain 10.
TEST(ChatMessages, CircledNumbersThenDecimals)
{
    const std::pair<int, QString> cases[] = {{0, "①"}, {1, "②"}, {8, "⑨"}, {9, "10"}, {10, "11"}};
    for (const auto& [rank, text] : cases)
        EXPECT_EQ(circled(rank), text) << rank;
}

// The leading side is chosen from the unrounded lead: -0.04 names White although the figure reads
// 0.0. Both zero and negative zero go to Black. Halves round up in size, so 0.625 gives 63% and
// 0.25 gives 0.3.
TEST(ChatMessages, EvaluationTextsRoundAndNameTheLeadingSide)
{
    const struct {
        double winrate;
        double lead;
        const char* turn;
        const char* snapshot;
    } cases[] = {
        {0.634, -2.26, "（第 10 手时我做了形势判断：黑胜率63%，白领先2.3目）", "最近一次形势判断（第 10 手时）：黑棋胜率约63%，白棋 领先约 2.3 目。"},
        {0.5, 0.0, "（第 10 手时我做了形势判断：黑胜率50%，黑领先0.0目）", "最近一次形势判断（第 10 手时）：黑棋胜率约50%，黑棋 领先约 0.0 目。"},
        {0.5, -0.0, "（第 10 手时我做了形势判断：黑胜率50%，黑领先0.0目）", "最近一次形势判断（第 10 手时）：黑棋胜率约50%，黑棋 领先约 0.0 目。"},
        {0.625, 0.25, "（第 10 手时我做了形势判断：黑胜率63%，黑领先0.3目）", "最近一次形势判断（第 10 手时）：黑棋胜率约63%，黑棋 领先约 0.3 目。"},
        {0.01, -0.04, "（第 10 手时我做了形势判断：黑胜率1%，白领先0.0目）", "最近一次形势判断（第 10 手时）：黑棋胜率约1%，白棋 领先约 0.0 目。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EvalMessage(0, 10, c.winrate, c.lead, 400).toTurnText(), QString::fromUtf8(c.turn));
        EXPECT_EQ(evalSnapshot(10, c.winrate, c.lead, std::nullopt), QString::fromUtf8(c.snapshot));
    }
    // The zone text goes on a line of its own; a null string adds nothing, not even the line
    // break.
    EXPECT_EQ(evalSnapshot(10, 0.634, -2.26, "【分区形势】左上：黑"),
              "最近一次形势判断（第 10 手时）：黑棋胜率约63%，白棋 领先约 2.3 目。\n【分区形势】左上：黑");
    EXPECT_EQ(evalSnapshot(10, 0.634, -2.26, QString()), "最近一次形势判断（第 10 手时）：黑棋胜率约63%，白棋 领先约 2.3 目。");
}

TEST(ChatMessages, SuggestionTextsNumberTheMovesForTheSideToPlay)
{
    // The middle item has no facts, to show that joining skips it without leaving an empty line.
    const std::vector<SuggestItem> items = {item(0, "D4", 55.4, "候选 1：D4"), item(1, "Q16", 52.5),
                                            item(2, "C3", 49.6, "候选 3：C3")};
    EXPECT_EQ(SuggestMessage(0, 10, items, true, 900).toTurnText(),
              "（第 10 手时我给出了 AI 支招：①D4 黑胜率55%，②Q16 黑胜率53%，③C3 黑胜率50%）");
    EXPECT_EQ(joinFacts(items), "候选 1：D4\n候选 3：C3");
    // The win rates already belong to the side to move, so with White to play 55.4 stays 55% and
    // is not turned into 45%.
    EXPECT_EQ(suggestSnapshot(16, false, items),
              "最近一次 AI 支招（第 16 手时，轮到白棋）：① D4，下后白棋胜率约55%；② Q16，下后白棋胜率约53%；③ C3，下后白棋胜率约50%。"
              "\n候选 1：D4\n候选 3：C3");
    // A jump from rank 0 to rank 9 shows that the number comes from the item's rank and not from
    // its place in the list. With no facts at all the snapshot ends after the moves.
    const std::vector<SuggestItem> bare = {item(0, "D4", 55.4), item(9, "K10", 40)};
    EXPECT_EQ(joinFacts(bare), "");
    EXPECT_EQ(suggestSnapshot(0, true, bare), "最近一次 AI 支招（第 0 手时，轮到黑棋）：① D4，下后黑棋胜率约55%；10 K10，下后黑棋胜率约40%。");
}

// Six messages give five turns: only the spinner is dropped. The cards speak as the assistant in
// their turn text, and an error shown to the user stays in the history like any other answer. The
// order is kept, so the model sees each question before what followed it.
TEST(ChatMessages, HistoryLeavesOutSpinnersAndCountsCardsAsTheAssistant)
{
    const std::vector<ChatMessagePtr> messages = {
        std::make_shared<TextMessage>(ChatRole::user, "现在怎么样？"),
        std::make_shared<ToolLoadingMessage>("正在判断形势…"),
        std::make_shared<EvalMessage>(0, 4, 0.634, -2.26, 400),
        std::make_shared<SuggestMessage>(1, 4, std::vector<SuggestItem>{item(0, "D4", 55)}, true, 400),
        std::make_shared<TextMessage>(ChatRole::assistant, "（出错了）AI 响应超时，请重试"),
        std::make_shared<TextMessage>(ChatRole::user, "为什么？"),
    };
    EXPECT_EQ(chatHistory(messages), (std::vector<ChatTurn>{
                                         {ChatTurnRole::user, "现在怎么样？"},
                                         {ChatTurnRole::assistant, "（第 4 手时我做了形势判断：黑胜率63%，白领先2.3目）"},
                                         {ChatTurnRole::assistant, "（第 4 手时我给出了 AI 支招：①D4 黑胜率55%）"},
                                         {ChatTurnRole::assistant, "（出错了）AI 响应超时，请重试"},
                                         {ChatTurnRole::user, "为什么？"},
                                     }));
}

TEST(ChatMessages, CopyWithReplacesOnlyWhatIsGiven)
{
    // The messages are const and shared, so a change makes a new object and holders of the old one
    // are not affected. The comparisons dereference the pointers because it is the contents that
    // must match.
    const auto eval = std::make_shared<const EvalMessage>(7, 12, 0.6, 3.5, 800);
    EXPECT_EQ(*eval->copyWith(), *eval);
    const auto read = eval->copyWith("黑棋稍好");
    EXPECT_EQ(read->reading, QStringLiteral("黑棋稍好"));
    EXPECT_EQ(read->id, 7);
    const auto failed = read->copyWith(std::nullopt, true);
    EXPECT_EQ(failed->reading, QStringLiteral("黑棋稍好")) << "none keeps the old value";
    EXPECT_TRUE(failed->readingFailed);

    const auto card = std::make_shared<const SuggestMessage>(3, 12, std::vector<SuggestItem>{item(0, "D4", 55)}, true, 90);
    EXPECT_EQ(*card->copyWith(), *card);
    // Giving the intro must leave the id and the items alone, yet make the card unequal to the old
    // one.
    const auto intro = card->copyWith("先占角", false);
    EXPECT_EQ(intro->intro, QStringLiteral("先占角"));
    EXPECT_EQ(intro->items, card->items);
    EXPECT_NE(*intro, *card);
}

TEST(ChatSessionTest, ResetsEmptyTheConversationAndRaiseTheEpoch)
{
    ChatSession session;
    QSignalSpy changed(&session, &ChatSession::changed);
    // A mutate() with two changes inside sends the signal once.
    session.mutate([&] {
        session.messages.push_back(std::make_shared<TextMessage>(ChatRole::user, "问"));
        session.sending = true;
    });
    EXPECT_EQ(changed.count(), 1);
    // These fields are written directly, which sends no signal; the final count of 3 relies on it.
    // Each gets a value other than its cleared one, so that a field the reset forgets is noticed.
    session.toolBusy = true;
    session.aiSpeaking = true;
    session.nextId = 3;
    session.speakingText = "读";
    session.hint = "正在分析局面…";
    session.lastEvalSnapshot = "e";
    session.lastSuggestSnapshot = "s";
    session.lastEvalMoveAt = 4;
    session.lastSuggestMoveAt = 4;
    session.input()->setPlainText("半句");

    // Starting from -1, the value also shows a reset that sends no signal at all. A listener that
    // saw the old epoch could take stale work for current.
    int epochSeenByListener = -1;
    QObject::connect(&session, &ChatSession::changed, [&] { epochSeenByListener = session.epoch; });
    session.resetForNewGame();
    EXPECT_EQ(epochSeenByListener, 1) << "the epoch moves before anyone is told";
    EXPECT_TRUE(session.messages.empty());
    EXPECT_FALSE(session.sending || session.toolBusy || session.aiSpeaking);
    EXPECT_EQ(session.nextId, 0);
    EXPECT_FALSE(session.speakingText || session.lastEvalSnapshot || session.lastSuggestSnapshot ||
                 session.lastEvalMoveAt || session.lastSuggestMoveAt);
    EXPECT_EQ(session.input()->toPlainText(), "半句") << "a new game keeps the half-typed question";
    EXPECT_EQ(session.hint, QStringLiteral("正在分析局面…"));

    // A change of user does all that a new game does and also empties the input. The hint outlives
    // both resets.
    session.resetForUserSwitch();
    EXPECT_EQ(session.epoch, 2);
    EXPECT_EQ(session.input()->toPlainText(), "") << "another user does not see the question";
    EXPECT_EQ(session.hint, QStringLiteral("正在分析局面…"));
    // One signal from mutate() and one from each of the two resets.
    EXPECT_EQ(changed.count(), 3);
}

namespace {

class ChatSessionStreamTest : public BackendTest {
protected:
    void SetUp() override
    {
        AuthService::instance();  // so that it does not install itself over the test's session
        BackendTest::SetUp();
    }
};

}  // namespace

// The answer's pieces arrive while the stream is open, so a new game can come between
// two of them; the flow's copy of the epoch then keeps the rest out of the new game.
TEST_F(ChatSessionStreamTest, LatePiecesOfAnOldAnswerGoNowhere)
{
    LoopbackReply reply;
    reply.headers.emplace_back("Content-Type", "text/event-stream");
    // The gap between the pieces makes them arrive apart, so the reset in the callback falls
    // between them.
    reply.stream = {{0ms, "data: {\"delta\":\"第一段。\"}\n"}, {100ms, "data: {\"delta\":\"第二段。\"}\n"}};
    backend.on("POST", "/api/kavarin/c/ai/chat/stream", reply);

    ChatSession session;
    session.mutate([&] {
        session.messages.push_back(std::make_shared<TextMessage>(ChatRole::user, "问"));
        session.sending = true;
    });
    // The copy must be taken before the request starts; read later, it could already be the new
    // game's epoch and would let old pieces through.
    const int epoch = session.epoch;
    std::vector<QString> shown;
    // The first piece finds 0 equal to 0, is shown and then resets the session, which raises the
    // epoch to 1. The second finds 1 against its copy of 0 and returns. The check has to stand
    // before anything is written, since the session object is the same one for both games.
    const LlmPieceCallback onPiece = [&](const QString& piece) {
        if (session.epoch != epoch)
            return;
        shown.push_back(piece);
        session.mutate([&] {
            session.messages.push_back(std::make_shared<TextMessage>(ChatRole::assistant, piece));
            session.sending = false;
        });
        session.resetForNewGame();  // the user starts a new game before the next piece
    };
    const LlmService llm;
    // The service still returns the whole answer: the epoch only guards the session and does not
    // end the stream.
    EXPECT_EQ(runTask(llm.chatStream("ctx", std::nullopt, chatHistory(session.messages), onPiece)), "第一段。第二段。");
    EXPECT_EQ(shown, (std::vector<QString>{"第一段。"}));
    // The reset emptied the list after the first piece, so a message here could only come from the
    // late one.
    EXPECT_TRUE(session.messages.empty());
    EXPECT_FALSE(session.sending);
}
