#pragma once
// The client of the backend's language-model service: a conversation goes to the streaming
// chat endpoint and every piece of the answer reaches the caller as it arrives. Also the
// coach's one-shot explainers (a reviewed move, an evaluation, suggested moves) and how the
// program addresses the player.
//
// Each call has its own HTTP exchange, so calls may overlap. A call builds everything it
// sends when it is made and keeps nothing of the service afterwards: the service may go
// before its calls end. UI thread only.

#include "backend/backend_client.h"
#include "coach/coach_prompts.h"

#include <QCoroTask>
#include <QDate>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kavarin {

enum class ChatTurnRole { user, assistant };

// One earlier turn of the conversation, oldest first; the newest is the question.
struct ChatTurn {
    ChatTurnRole role = ChatTurnRole::user;
    QString content;
    friend bool operator==(const ChatTurn&, const ChatTurn&) = default;
};

// One message of a request: role "system", "user" or "assistant".
struct LlmMessage {
    QString role;
    QString content;
    friend bool operator==(const LlmMessage&, const LlmMessage&) = default;
};

// Receives each non-empty piece of the answer unchanged (not trimmed), in order, before the
// next line of the reply is read; never called for the end. The caller checks in here that
// what it writes to still exists and still wants the answer.
using LlmPieceCallback = std::function<void(const QString& piece)>;

struct LlmTimeouts {
    // 15 s to connect, 120 s for the reply to begin.
    BackendTimeouts transport = BackendTimeouts::chat();
    // The longest pause between two lines of the answer (or before the first).
    std::chrono::milliseconds idle{60000};
    // The whole answer, from the reply's beginning to its end: an answer still streaming
    // then ends with LlmException "AI 回答太久没有结束，已停止". A normal answer of 300 or
    // 400 tokens streams in well under half of it.
    std::chrono::milliseconds answerTime{90000};
    // The most characters of one answer: more ends it with LlmException "AI 回答过长，已停止".
    // Some ten times what 400 tokens give.
    qsizetype answerLength = 8000;
};

// Ends a request early when aborted (the user stopped the answer, its conversation was
// reset): the call then returns the answer so far, trimmed, without a failure.
using LlmAbort = std::shared_ptr<BackendAbort>;

class LlmService {
public:
    explicit LlmService(LlmTimeouts timeouts = {});

    // A chat question: the system prompts, the board context, the engine brief (none or
    // empty: no brief, and the prompt without one), the tool results (none or empty: not
    // sent) and the last 12 turns; maxTokens 400. Returns the whole answer trimmed.
    // Throws LlmException, AuthRequiredException (HTTP 401; nobody is signed out) or
    // BackendReplyException (a reply that is not UTF-8 or not HTTP).
    QCoro::Task<QString> chatStream(QString boardContext, std::optional<QString> brief, std::vector<ChatTurn> turns,
                                    LlmPieceCallback onPiece, std::optional<QString> toolContext = std::nullopt,
                                    LlmAbort abort = {}) const;

    // The one-shot explainers: the one-shot system prompt and one user text with the engine
    // facts attached (facts that are none or blank count as none); maxTokens 300. Results
    // and failures as chatStream.
    //
    // One move of a reviewed game. humanPlayed: true for the player's move, false for the
    // AI's, none when no side is the player's. Win rates and their change in percent.
    QCoro::Task<QString> commentMove(std::optional<bool> humanPlayed, QString coord, std::optional<QString> facts,
                                     bool moverIsBlack, int moveNumber, double blackLead, double blackWinratePct,
                                     double moverWinrateChangePct, LlmPieceCallback onPiece, LlmAbort abort = {}) const;
    // The position evaluation; black's win rate in percent.
    QCoro::Task<QString> explainEval(std::optional<QString> facts, double blackLead, double blackWinratePct,
                                     LlmPieceCallback onPiece, LlmAbort abort = {}) const;
    // One suggested move; ordinal = its rank + 1.
    QCoro::Task<QString> explainSuggestion(QString coord, std::optional<QString> facts, bool blackToPlay, int ordinal,
                                           double blackLead, double moverWinratePct, LlmPieceCallback onPiece,
                                           LlmAbort abort = {}) const;
    // All suggested moves at once; joinedFacts may be empty.
    QCoro::Task<QString> explainSuggestionsIntro(QString joinedFacts, bool blackToPlay,
                                                 std::vector<IntroSuggestion> suggestions,
                                                 LlmPieceCallback onPiece, LlmAbort abort = {}) const;

    // The form of address for the signed-in account (AuthService) today; "棋友" when
    // nobody is signed in. Never fails.
    static QString listenerName();

    // The rule itself: the trimmed nickname when it is a real name (not "棋友" nor an
    // automatic "棋友_dddd", fewer than 7 characters, only common Chinese characters,
    // Latin letters, digits and "·"); else "小朋友" when the birthday reads as a date and
    // the age on `today` is 0 to 14; else "棋友".
    static QString listenerNameFor(const std::optional<QString>& nickname, const std::optional<QString>& birthday,
                                   QDate today);

private:
    // The one network operation: POST the messages to the chat stream and read the answer.
    QCoro::Task<QString> chatRawStream(std::vector<LlmMessage> messages, int maxTokens, LlmPieceCallback onPiece,
                                       LlmAbort abort) const;
    // A one-shot request: maxTokens 300.
    QCoro::Task<QString> chatRaw(std::vector<LlmMessage> messages, LlmPieceCallback onPiece, LlmAbort abort) const;
    // The one-shot system prompt, then the user text.
    QCoro::Task<QString> chat(QString userText, LlmPieceCallback onPiece, LlmAbort abort) const;

    LlmTimeouts timeouts_;
};

}  // namespace kavarin
