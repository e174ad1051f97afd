#pragma once
// The cards of the coach tools in the conversation: the position evaluation (win-rate bar,
// lead, the streamed reading, the territory button) and the move suggestions (the streamed
// introduction and one row per suggested move with its board buttons). A card stands for
// the number of moves it was made at: once a move is played or taken back it is stale and
// its board buttons only look back. Cards follow the panel's state on every refresh.

#include "ui/coach/message_views.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QToolButton;

namespace kavarin {

class GameController;

// What a card asks of the coach tools that made it (CoachTools): the game and the
// conversation, whether the card still stands for the position, its board actions, the
// explanation of a suggested move, and the reading aloud of the panel.
class ToolCardHost {
public:
    virtual GameController& controller() const = 0;
    virtual ChatSession& session() const = 0;
    virtual int moves() const = 0;
    virtual bool isStale(int moveAt) const = 0;
    virtual bool isLive(int moveAt) const = 0;
    virtual bool showsOnBoard(int moveAt) const = 0;
    virtual void showVariation(const SuggestMessage& card, const SuggestItem& item) = 0;
    virtual void restoreOnBoard(const SuggestMessage& card) = 0;
    virtual void pinOnBoard(const SuggestMessage& card) = 0;
    virtual QCoro::Task<void> explainSuggest(std::shared_ptr<const SuggestMessage> card, SuggestItem item) = 0;
    virtual ReadAloud& reader() const = 0;
    // Stops a reading the panel started, then runs the action.
    virtual void withSpeechStopped(const std::function<void()>& action) const = 0;

protected:
    ~ToolCardHost() = default;
};

// Black's share (dark, left) and white's (light, right), each labelled with its percentage.
class WinrateBar : public QWidget {
    Q_OBJECT
public:
    explicit WinrateBar(QWidget* parent = nullptr);
    void setBlackWinrate(double winrate);
    double blackWinrate() const { return winrate_; }
    QSize sizeHint() const override { return {200, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double winrate_ = 0.5;
};

// The explanation under a card's header: a grey progress line while it streams in, the
// text with its reading controls once there is some, nothing when it failed.
class CardReading : public QWidget {
    Q_OBJECT
public:
    CardReading(ReadAloud& reader, QString progressText, QWidget* parent = nullptr);
    void setReading(const std::optional<QString>& text, bool failed);
    void refreshState();
    QLabel* progress() const { return progress_; }
    QLabel* text() const { return text_; }
    ReadingControls* controls() const { return controls_; }

private:
    QLabel* progress_;
    QLabel* text_;
    ReadingControls* controls_;
};

class EvalCardView : public MessageView {
    Q_OBJECT
public:
    EvalCardView(ToolCardHost& tools, QWidget* parent = nullptr);
    void refreshState() override;
    const EvalMessage& card() const;

    WinrateBar* winrateBar() const { return bar_; }
    QLabel* leadLabel() const { return lead_; }
    CardReading* reading() const { return reading_; }
    QToolButton* territoryButton() const { return territory_; }
    QLabel* shallowNote() const { return note_; }

protected:
    bool apply(const ChatMessagePtr& message) override;

private:
    ToolCardHost& tools_;
    WinrateBar* bar_;
    QLabel* lead_;
    CardReading* reading_;
    QToolButton* territory_;
    QWidget* noteRow_;
    QLabel* note_;
};

// One suggested move: its rank, coordinate and win rate, and its four board buttons.
class SuggestItemRow : public QWidget {
    Q_OBJECT
public:
    SuggestItemRow(ToolCardHost& tools, QWidget* parent = nullptr);
    void setItem(const std::shared_ptr<const SuggestMessage>& card, std::size_t index);
    void refreshState();

    QLabel* rankDisc() const { return disc_; }
    QLabel* coordLabel() const { return coord_; }
    QLabel* rateLabel() const { return rate_; }
    QAbstractButton* variationButton() const { return variation_; }
    QAbstractButton* explainButton() const { return explain_; }
    QAbstractButton* trialButton() const { return trial_; }
    QAbstractButton* playButton() const { return play_; }

private:
    const SuggestItem& item() const { return card_->items[index_]; }

    ToolCardHost& tools_;
    std::shared_ptr<const SuggestMessage> card_;
    std::size_t index_ = 0;
    QLabel* disc_;
    QLabel* coord_;
    QLabel* rate_;
    QAbstractButton* variation_;
    QAbstractButton* explain_;
    QAbstractButton* trial_;
    QAbstractButton* play_;
};

class SuggestCardView : public MessageView {
    Q_OBJECT
public:
    SuggestCardView(ToolCardHost& tools, QWidget* parent = nullptr);
    void refreshState() override;
    const SuggestMessage& card() const;

    QLabel* staleMark() const { return stale_; }
    QAbstractButton* headerButton() const { return header_; }
    CardReading* intro() const { return intro_; }
    const std::vector<SuggestItemRow*>& itemRows() const { return rows_; }
    QLabel* shallowNote() const { return note_; }

protected:
    bool apply(const ChatMessagePtr& message) override;

private:
    ToolCardHost& tools_;
    std::shared_ptr<const SuggestMessage> shown_;
    QLabel* stale_;
    QAbstractButton* header_;
    CardReading* intro_;
    QWidget* rowsBox_;
    std::vector<SuggestItemRow*> rows_;
    QWidget* noteRow_;
    QLabel* note_;
};

}  // namespace kavarin
