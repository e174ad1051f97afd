#pragma once
// The coach panel's two tools, "AI 支招" (move suggestions) and "形势判断" (position
// evaluation): the chips under the conversation, the engine run through the controller,
// the card it puts into the conversation with its streamed explanation (read aloud when
// automatic reading is on), the summary of the newest result kept for later questions,
// and the card buttons that act on the board.
//
// A tool shows only what its own run made: the result of this run or this run's failure;
// a run that made neither says so. It belongs to one chat panel (its parent); the
// conversation and the controller belong to the game screen, so a run whose panel has gone
// still finishes its card but reads nothing aloud.

#include "coach/chat_session.h"
#include "coach/llm_service.h"
#include "ui/coach/tool_cards.h"
#include "ui/coach/tool_rules.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>

class QToolButton;

namespace kavarin {

class GameController;
class MessageView;

// What the coach tools ask of the chat panel that holds them (ChatPanel): its game and
// conversation, the language-model client, the row for the chips, whether it is seen, the
// reading aloud, the scroll to the newest entry, the coach's failure lines and the reveal
// that a tool result asks for.
class CoachToolsHost {
public:
    virtual GameController& controller() const = 0;
    virtual ChatSession& session() const = 0;
    virtual const LlmService& llm() const = 0;
    virtual bool isPanelVisible() const = 0;
    // The row between the list and the input (the panel takes it).
    virtual void setChipBar(QWidget* bar) = 0;
    virtual ReadAloud& reader() = 0;
    // Reads the text aloud when automatic reading is on; not awaited.
    virtual void speakAuto(QString text) = 0;
    virtual void withSpeechStopped(const std::function<void()>& action) = 0;
    virtual void scrollToBottom() = 0;
    // True when the failure was shown as the coach's own line.
    virtual bool handleAiError(const std::exception_ptr& failure) = 0;
    virtual void showToolResult(ToolResultFocus focus) = 0;

protected:
    ~CoachToolsHost() = default;
};

// The row of the two chips, side by side 8 px apart, the second under the first when the
// row is too narrow for both.
class ToolChips : public QWidget {
    Q_OBJECT
public:
    explicit ToolChips(QWidget* parent = nullptr);
    QToolButton* suggestChip() const { return suggest_; }
    QToolButton* evalChip() const { return eval_; }
    void setStates(const ChipState& suggest, const ChipState& eval);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool fitsOneLine(int width) const;
    void place();

    QToolButton* suggest_;
    QToolButton* eval_;
};

class CoachTools : public QObject, public ToolCardHost {
    Q_OBJECT
public:
    // Puts its chips into the panel, which is also its parent.
    CoachTools(CoachToolsHost& panel, QObject* parent);

    CoachToolsHost& panel() const { return panel_; }
    GameController& controller() const override;
    ChatSession& session() const override;
    int moves() const override;

    // The two tools, as the chips start them; asynchronous, the result lands in the
    // conversation.
    QCoro::Task<void> runEval();
    QCoro::Task<void> runSuggest();
    // Streams the explanation of one suggested move into the conversation.
    QCoro::Task<void> explainSuggest(std::shared_ptr<const SuggestMessage> card, SuggestItem item) override;

    // The view of a card entry; null for an entry that is no card.
    MessageView* makeCard(const ChatMessagePtr& message);
    // Brings the chips in line with the state.
    void refresh();
    ToolChips* chips() const { return chips_; }

    // ---- What the cards ask for ----
    // A card made at moveAt no longer stands for the position.
    bool isStale(int moveAt) const override { return moveAt != moves(); }
    // Not stale, and the human may move now (game not over, engine idle, their turn, and
    // the board shows the game: no set-up, no review).
    bool isLive(int moveAt) const override;
    // Not stale, and the board shows the game the card was made for (a board being set up
    // or a review board is another position).
    bool showsOnBoard(int moveAt) const override;
    // Replaces the card with that id, when it is still in the conversation.
    void replaceById(int id, ChatMessagePtr card);
    // Plays the item's continuation on the board.
    void showVariation(const SuggestMessage& card, const SuggestItem& item) override;
    void restoreOnBoard(const SuggestMessage& card) override;
    void pinOnBoard(const SuggestMessage& card) override;
    ReadAloud& reader() const override { return panel_.reader(); }
    void withSpeechStopped(const std::function<void()>& action) const override { panel_.withSpeechStopped(action); }

private:
    ChipInputs chipInputs() const;
    // Streams the explanation of a new card into its reading (evaluation) or introduction.
    static QCoro::Task<void> explainEvalCard(QPointer<CoachTools> self, QPointer<ChatSession> session,
                                             std::shared_ptr<const EvalMessage> card, std::optional<QString> facts,
                                             int epoch);
    static QCoro::Task<void> introduceSuggestCard(QPointer<CoachTools> self, QPointer<ChatSession> session,
                                                  std::shared_ptr<const SuggestMessage> card, int epoch);
    // The stream of one card's explanation: each piece and the whole text replace the card
    // by a copy holding the text so far (a failure: the card as first made, marked failed),
    // while the conversation is the one the card was made in; the whole text is read aloud.
    template <typename Card>
    static QCoro::Task<void> streamIntoCard(QPointer<CoachTools> self, QPointer<ChatSession> session,
                                            std::shared_ptr<const Card> card, int epoch,
                                            std::function<QCoro::Task<QString>(LlmPieceCallback)> request);
    void speakAuto(const QString& text);
    void toolResult(ToolResultFocus focus);

    CoachToolsHost& panel_;
    ToolChips* chips_;
};

}  // namespace kavarin
