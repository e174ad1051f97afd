#pragma once
// One coach conversation and the coach panel's shared busy state. The game screen owns it
// for its whole life and hands it to every coach panel it builds, so the conversation and
// the half-typed question survive the panel being rebuilt or moved. Nothing is stored.
//
// Messages never change once made: a growing answer or an updated card replaces its entry
// in `messages` by a new one, so an entry is recognised by its pointer.
//
// Every flow that outlives a reset (a streaming answer, a tool, an explanation) copies
// `epoch` before its request and, after each await, touches nothing when it has moved.
// UI thread only.

#include "core/go_board.h"
#include "coach/llm_service.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextDocument;

namespace kavarin {

enum class ChatRole { user, assistant };

// What a tool result asks the game screen to reveal: the panel, to read the answer, or the
// board, where the result is drawn.
enum class ToolResultFocus { text, board };

// One entry of the conversation and the text under which it enters the model's history.
class ChatMessage {
public:
    virtual ~ChatMessage() = default;
    virtual QString toTurnText() const = 0;

protected:
    ChatMessage() = default;
    ChatMessage(const ChatMessage&) = default;
};

using ChatMessagePtr = std::shared_ptr<const ChatMessage>;

// A question, an answer, or one of the assistant's error lines.
class TextMessage : public ChatMessage {
public:
    TextMessage(ChatRole role, QString text) : role(role), text(std::move(text)) {}
    QString toTurnText() const override { return text; }

    ChatRole role;
    QString text;
};

// The spinner row of a running tool; it never enters the history (chatHistory skips it).
class ToolLoadingMessage : public ChatMessage {
public:
    explicit ToolLoadingMessage(QString text) : text(std::move(text)) {}
    QString toTurnText() const override { return text; }

    QString text;
};

// A position-evaluation card.
class EvalMessage : public ChatMessage {
public:
    EvalMessage(int id, int moveAt, double blackWinrate, double blackLead, int visits)
        : id(id), moveAt(moveAt), blackWinrate(blackWinrate), blackLead(blackLead), visits(visits)
    {
    }
    // "（第 16 手时我做了形势判断：黑胜率63%，白领先2.3目）".
    QString toTurnText() const override;
    // A copy with the given fields replaced; none keeps the old value (a failed card is
    // made again from the card as first made, never by clearing a field).
    std::shared_ptr<const EvalMessage> copyWith(std::optional<QString> reading = std::nullopt,
                                                std::optional<bool> readingFailed = std::nullopt) const;
    // Field by field.
    bool operator==(const EvalMessage& other) const;

    int id;
    int moveAt;           // moves played when it was made
    double blackWinrate;  // 0..1
    double blackLead;     // points; negative when white leads
    std::optional<QString> reading;  // the model's explanation, none until it streams
    bool readingFailed = false;
    int visits;
};

// One suggested move of a suggestion card.
struct SuggestItem {
    Point point;
    int rank = 0;  // the engine's order, 0 = first choice
    QString coord;  // "D4"
    double moverWinratePct = 0;  // the side to move's win rate after it, 0..100
    double blackLead = 0;
    std::vector<Point> pv;
    QString facts;  // empty when there are none
    friend bool operator==(const SuggestItem&, const SuggestItem&) = default;
};

// A move-suggestion card.
class SuggestMessage : public ChatMessage {
public:
    SuggestMessage(int id, int moveAt, std::vector<SuggestItem> items, bool blackToPlay, int visits)
        : id(id), moveAt(moveAt), items(std::move(items)), blackToPlay(blackToPlay), visits(visits)
    {
    }
    // "（第 16 手时我给出了 AI 支招：①D4 黑胜率55%，②Q16 黑胜率53%）".
    QString toTurnText() const override;
    // A copy with the given fields replaced; none keeps the old value.
    std::shared_ptr<const SuggestMessage> copyWith(std::optional<QString> intro = std::nullopt,
                                                   std::optional<bool> introFailed = std::nullopt) const;
    // Field by field.
    bool operator==(const SuggestMessage& other) const;

    int id;
    int moveAt;
    std::vector<SuggestItem> items;  // by rank, lowest first
    bool blackToPlay;
    std::optional<QString> intro;  // the model's introduction, none until it streams
    bool introFailed = false;
    int visits;  // all suggestions together
};

class ChatSession : public QObject {
    Q_OBJECT
public:
    explicit ChatSession(QObject* parent = nullptr);
    ~ChatSession() override;

    // The question being typed. Every panel shows this document in its input box (give it a
    // QPlainTextDocumentLayout before QPlainTextEdit::setDocument), so the text outlives
    // the panels; it belongs to the session.
    QTextDocument* input() const { return input_; }

    // Runs the change, then notifies. Every change a panel must show goes through here;
    // bookkeeping without a redraw (taking nextId, a snapshot beside a later mutate) may be
    // written directly.
    template <typename Change>
    void mutate(Change&& change)
    {
        std::forward<Change>(change)();
        emit changed();
    }

    // Empties the conversation for a new game: epoch + 1, no messages, no busy flags, ids
    // from 0, no reading, snapshots and their move counts forgotten; then notifies. The
    // input and hint stay.
    void resetForNewGame();
    // The same for another user, and the input is cleared too (hint stays).
    void resetForUserSwitch();
    // Both resets also end every request of the conversation still under way (an answer,
    // a card's explanation): nothing more of it is read from the network.

    // A request of this conversation begins: the handle to give it, aborted by a reset.
    LlmAbort trackRequest();
    // The answer of a question, or the explanation of one suggested move, begins: a
    // tracked handle that stopAnswer() aborts too (the stop button). Set it under the
    // mutate that shows the question.
    LlmAbort beginAnswer();
    // That answer has ended: the stop button goes (nothing when a newer answer began).
    void endAnswer(const LlmAbort& abort);
    // An answer is streaming (or being prepared): the stop button shows.
    bool answering() const { return answer_ != nullptr; }
    // The user stops the answer: its request ends, the text so far stays, the input is free
    // again at once; the flow that asked sees its handle aborted and touches nothing more.
    void stopAnswer();

    std::vector<ChatMessagePtr> messages;  // oldest first
    // From the question being appended until the first piece of its answer (or the end).
    bool sending = false;
    // The progress line beside the pending answer's spinner while the brief is computed.
    std::optional<QString> hint;
    bool toolBusy = false;
    // The id of the next card; take it, then add one.
    int nextId = 0;
    std::optional<QString> speakingText;
    bool aiSpeaking = false;
    std::optional<QString> lastSuggestSnapshot;
    std::optional<QString> lastEvalSnapshot;
    std::optional<int> lastSuggestMoveAt;
    std::optional<int> lastEvalMoveAt;
    int epoch = 0;

signals:
    void changed();

private:
    void clearConversation();

    QTextDocument* input_;
    LlmAbort answer_;
    std::vector<std::weak_ptr<BackendAbort>> requests_;
};

// "①" … "⑨" for ranks 0 to 8, then rank + 1 in decimal ("10", "11", …).
QString circled(int rank);
// The facts of the items that have any, in order, joined by line breaks; "" when none has.
QString joinFacts(const std::vector<SuggestItem>& items);
// The results of the tools as later questions carry them, whatever their age, each with the
// number of moves played when it was made, so that an old result never reads as the
// position now.
// "最近一次 AI 支招（第 16 手时，轮到黑棋）：① D4，下后黑棋胜率约55%；…。", then a line break
// and the joined facts when there are any.
QString suggestSnapshot(int moveAt, bool blackToPlay, const std::vector<SuggestItem>& items);
// "最近一次形势判断（第 16 手时）：黑棋胜率约63%，白棋 领先约 2.3 目。", then a line break and
// the controller's evaluation facts when they are given and not empty.
QString evalSnapshot(int moveAt, double blackWinrate, double blackLead, const std::optional<QString>& evalFacts);

// The conversation as the model's history, in order: ToolLoadingMessages are left out, a
// user's TextMessage is a user turn and every other message (answers, error lines, cards)
// an assistant turn with its toTurnText().
std::vector<ChatTurn> chatHistory(const std::vector<ChatMessagePtr>& messages);

}  // namespace kavarin
