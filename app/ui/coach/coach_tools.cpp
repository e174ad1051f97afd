/*
 * Runs the engine evaluation and the move suggestions behind the two chips under the conversation,
 * and has the language model explain their results. A click starts a coroutine that checks the
 * session's busy flags, puts up a loading line, awaits the controller's engine request and then
 * swaps that line for a card. The explanation streams afterwards, with each piece replacing the
 * card by its id. A session can be reset and a panel destroyed during any await, so the coroutines
 * hold QPointers and compare the session's epoch with the one they began in before writing.
 * Conversation entries are immutable shared objects: an update puts a new object in the list
 * inside ChatSession::mutate().
 */
#include "ui/coach/coach_tools.h"

#include "coach/llm_service.h"
#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/coach/question_road.h"
#include "ui/widgets/engine_error_text.h"
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/ui_kit.h"

#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

namespace kavarin {

namespace {

// Used both between the chips on one line and between the two lines when they wrap.
constexpr int kChipGap = 8;

const QString kNoEvaluation = QStringLiteral("形势判断没拿到结果。");
const QString kNoSuggestion = QStringLiteral("暂时没有可推荐的着法。");

QToolButton* makeChip(Glyph glyph, const QString& label, const QString& name, QWidget* parent)
{
    auto* chip = new QToolButton(parent);
    chip->setObjectName(name);
    chip->setText(label);
    chip->setIcon(glyphIcon(glyph, QColor::fromRgba(kPrimaryGreen), QColor(0x9A, 0x9A, 0x9A)));
    chip->setIconSize(QSize(15, 15));
    chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    chip->setCursor(Qt::PointingHandCursor);
    // With TabFocus a click leaves the keyboard where it was, for example in the question input,
    // while Tab still reaches the chip.
    chip->setFocusPolicy(Qt::TabFocus);
    // The last rule gives a chip whose atRest property is true the same grey as a disabled one, so
    // a chip that stays enabled can still look at rest.
    chip->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; border-radius: 14px; padding: 5px 12px; font-size: 13px;"
        " color: #1B6E4F; background: #E3F1E9; }"
        "QToolButton:hover { background: #D3E9DC; }"
        "QToolButton:pressed { background: #C1DFCD; }"
        "QToolButton:disabled, QToolButton[atRest=\"true\"] { color: #9A9A9A; background: #EEEEEC; }"));
    return chip;
}

// Every ToolLoadingMessage out of the conversation.
void dropLoadingLines(std::vector<ChatMessagePtr>& messages)
{
    // This edits the bare vector without announcing it. Call it inside mutate(), together with
    // whatever takes the loading line's place.
    std::erase_if(messages, [](const ChatMessagePtr& m) { return dynamic_cast<const ToolLoadingMessage*>(m.get()); });
}

// Evaluation and suggestion cards draw their ids from the same counter, ChatSession::nextId, so
// one lookup serves both kinds. Other entries give -1, which must therefore not be used as a
// card's id: replaceCard() would overwrite the first plain line.
int cardId(const ChatMessage& message)
{
    if (const auto* eval = dynamic_cast<const EvalMessage*>(&message))
        return eval->id;
    if (const auto* suggest = dynamic_cast<const SuggestMessage*>(&message))
        return suggest->id;
    return -1;
}

// Replaces the evaluation or suggestion card with that id, in one change; nothing when the
// conversation has no such card.
void replaceCard(ChatSession& session, int id, const ChatMessagePtr& card)
{
    // The search goes by id and not by pointer because streaming puts a new object in the list for
    // each piece. It relies on those copies keeping the id of the card they were made from.
    auto it = std::find_if(session.messages.begin(), session.messages.end(),
                           [id](const ChatMessagePtr& m) { return cardId(*m) == id; });
    if (it == session.messages.end())
        return;
    session.mutate([&] { *it = card; });
}

ChatMessagePtr assistantLine(const QString& text) { return std::make_shared<const TextMessage>(ChatRole::assistant, text); }

// A run's entry (its card, or the line saying it made none) in place of the loading line,
// with the busy flag dropped, in one change.
void endRun(ChatSession& session, const ChatMessagePtr& entry)
{
    session.mutate([&] {
        dropLoadingLines(session.messages);
        session.messages.push_back(entry);
        session.toolBusy = false;
    });
}

// runTool() picks the overload by its result type. An evaluation that arrived counts as a result
// whatever its values, while an empty suggestion list ends in the "nothing" line instead of an
// empty card.
bool madeNothing(const BoardEval&) { return false; }
bool madeNothing(const std::vector<MoveSuggestion>& suggestions) { return suggestions.empty(); }

// What the two tools share: the loading line and the busy flag, the engine run, and the
// conversation settled when the run made nothing (its own error, else `nothing`). The
// result comes back only while the conversation is the one the run began in, with the busy
// flag still up for the card; after a reset the flag belongs to the new conversation.
template <typename Result>
QCoro::Task<std::optional<Result>> runTool(QPointer<CoachTools> self, QString loading, QString nothing,
                                           QCoro::Task<ToolOutcome<Result>> (GameController::*request)())
{
    // `self` must be alive on entry, as it is dereferenced here without a check. The session and
    // the controller get their own guarded pointers because the panel may go first while the run
    // is awaited.
    QPointer<ChatSession> s(&self->session());
    QPointer<GameController> c(&self->controller());
    // A QCoro::Task starts running at once, so the flag is up before the caller first suspends,
    // and a second click meets the toolBusy check in runEval() or runSuggest().
    s->mutate([&] {
        s->toolBusy = true;
        s->messages.push_back(std::make_shared<const ToolLoadingMessage>(loading));
    });
    self->panel().scrollToBottom();
    // Compared after the await to tell a reset: if the run began in epoch 3 and the session is now
    // in 4, the result is dropped and the new conversation left alone.
    const int epoch = s->epoch;

    ToolOutcome<Result> outcome;
    try {
        // QPointer has no ->* operator, hence data() to call through the member pointer.
        QCoro::Task<ToolOutcome<Result>> run = (c.data()->*request)();
        outcome = co_await std::move(run);
    } catch (...) {
        // The controller keeps its own error text; this run made nothing.
    }
    if (!s || s->epoch != epoch)
        co_return std::nullopt;
    if (!c) {
        s->mutate([&] { s->toolBusy = false; });
        co_return std::nullopt;
    }
    if (!outcome.result || madeNothing(*outcome.result)) {
        // The engine's own error wins over the general line, and its hint depends on the mode: the
        // banner variant against the AI, the free-play one otherwise. A request that threw has
        // left no error in `outcome`, so it ends in `nothing`.
        endRun(*s, assistantLine(outcome.error ? shortError(*outcome.error, c->mode() == GameMode::vsAI ? EngineHint::banner : EngineHint::freePlay) : nothing));
        if (self)
            self->panel().scrollToBottom();
        co_return std::nullopt;
    }
    // On success the loading line and toolBusy stay up. The caller owes an endRun() with its card;
    // without it both chips' tools would keep refusing to start.
    std::optional<Result> made = std::move(outcome.result);
    co_return made;
}

}  // namespace

// ---- ToolChips ----

ToolChips::ToolChips(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("toolChips"));
    suggest_ = makeChip(Glyph::lightBulb, QStringLiteral("AI 支招"), QStringLiteral("suggestChip"), this);
    eval_ = makeChip(Glyph::insights, QStringLiteral("形势判断"), QStringLiteral("evalChip"), this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Takes the finished decision for each chip and applies it; the rules behind it are in
// suggestChip() and evalChip(). Nothing here depends on the earlier state, so repeated calls do no
// harm.
void ToolChips::setStates(const ChipState& suggest, const ChipState& eval)
{
    for (const auto& [chip, state] : {std::pair{suggest_, &suggest}, std::pair{eval_, &eval}}) {
        // The chip that started its tool keeps the keyboard while the tool works.
        setEnabledKeepingFocus(chip, state->enabled);
        // Refreshes come after every change of the conversation, so an unchanged tooltip is not
        // set again; setting it would send the chip another tooltip change event.
        if (chip->toolTip() != state->tooltip)
            chip->setToolTip(state->tooltip);
    }
}

// heightForWidth() and place() both ask this, so the height requested and the layout drawn agree.
// With chips 90 and 100 wide, one line needs 90 + 8 + 100 = 198 pixels; at 197 the second chip
// wraps.
bool ToolChips::fitsOneLine(int width) const
{
    return suggest_->sizeHint().width() + kChipGap + eval_->sizeHint().width() <= width;
}

// Two chips 28 high need 28 on one line and 2 * 28 + 8 = 64 on two.
int ToolChips::heightForWidth(int width) const
{
    const int line = std::max(suggest_->sizeHint().height(), eval_->sizeHint().height());
    return fitsOneLine(width) ? line : 2 * line + kChipGap;
}

// The preferred size is the one-line form; wrapping is what happens when the panel is narrower.
QSize ToolChips::sizeHint() const
{
    return {suggest_->sizeHint().width() + kChipGap + eval_->sizeHint().width(),
            std::max(suggest_->sizeHint().height(), eval_->sizeHint().height())};
}

// No chip may be cut off, so the wider one sets the minimum width. Width 0 cannot hold both chips,
// so the height is that of the wrapped form: chips of 90x28 and 100x28 give 100x64.
QSize ToolChips::minimumSizeHint() const
{
    return {std::max(suggest_->sizeHint().width(), eval_->sizeHint().width()), heightForWidth(0)};
}

void ToolChips::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Positions the chips by hand, as the widget has no layout. The suggestion chip stays at the top
// left and only the evaluation chip moves, to its right or below it.
void ToolChips::place()
{
    const QSize a = suggest_->sizeHint();
    const QSize b = eval_->sizeHint();
    suggest_->setGeometry(QRect(QPoint(0, 0), a));
    if (fitsOneLine(width()))
        eval_->setGeometry(QRect(QPoint(a.width() + kChipGap, 0), b));
    else
        eval_->setGeometry(QRect(QPoint(0, a.height() + kChipGap), b));
}

// ---- CoachTools ----

CoachTools::CoachTools(CoachToolsHost& panel, QObject* parent) : QObject(parent), panel_(panel)
{
    // Created without a parent because setChipBar() hands it to the panel, which takes it.
    // `panel_` is a plain reference, so the host has to outlive this object.
    chips_ = new ToolChips;
    panel.setChipBar(chips_);
    connect(chips_->suggestChip(), &QAbstractButton::clicked, this,
            [this] { fireAndForget(runSuggest(), QStringLiteral("AI 支招")); });
    connect(chips_->evalChip(), &QAbstractButton::clicked, this,
            [this] { fireAndForget(runEval(), QStringLiteral("形势判断")); });
}

GameController& CoachTools::controller() const { return panel_.controller(); }
ChatSession& CoachTools::session() const { return panel_.session(); }
int CoachTools::moves() const { return int(controller().game().moves().size()); }

// `moveAt` is the move count a card was made at. This is the stricter of the two card checks: the
// position must still be the card's and the human must be able to move in it now.
bool CoachTools::isLive(int moveAt) const
{
    const GameController& c = controller();
    return !isStale(moveAt) && !c.isOver() && !c.aiThinking() && c.isHumanTurn() && c.boardTakesMoves();
}

// Weaker than isLive(): with the position unchanged, a card may still show its points after the
// game has ended, though isLive() is false by then.
bool CoachTools::showsOnBoard(int moveAt) const
{
    return !isStale(moveAt) && controller().boardTakesMoves();
}

// Collects plain values from the controller, the session and the panel, so that suggestChip() and
// evalChip() decide from one snapshot without reaching into live objects.
ChipInputs CoachTools::chipInputs() const
{
    const GameController& c = controller();
    const ChatSession& s = session();
    return {
        .toolBusy = s.toolBusy,
        .aiThinking = c.aiThinking(),
        .isOver = c.isOver(),
        .freePlay = c.mode() == GameMode::freePlay,
        .humansTurn = c.game().toPlay() == c.humanColor(),
        .freshSuggestion = hasFreshResult(s.lastSuggestMoveAt, moves()),
        .freshEvaluation = hasFreshResult(s.lastEvalMoveAt, moves()),
        .panelVisible = panel_.isPanelVisible(),
    };
}

// Brings the chips in line with the state now. It keeps no state of its own, so it has to be
// called again after a change in the game, the session or the panel's visibility.
void CoachTools::refresh()
{
    // In study mode the row is empty.
    chips_->setVisible(!controller().studyMode());
    const ChipInputs in = chipInputs();
    chips_->setStates(suggestChip(in), evalChip(in));
}

// Null means the entry is not a tool card, and the caller has to build its row in another way.
MessageView* CoachTools::makeCard(const ChatMessagePtr& message)
{
    if (dynamic_cast<const EvalMessage*>(message.get()))
        return new EvalCardView(*this);
    if (dynamic_cast<const SuggestMessage*>(message.get()))
        return new SuggestCardView(*this);
    return nullptr;
}

void CoachTools::replaceById(int id, ChatMessagePtr card) { replaceCard(session(), id, card); }

void CoachTools::toolResult(ToolResultFocus focus)
{
    panel_.showToolResult(focus);
}

void CoachTools::speakAuto(const QString& text) { panel_.speakAuto(text); }

void CoachTools::showVariation(const SuggestMessage& card, const SuggestItem& item)
{
    // The first colour comes from the card and not from the game's present turn, so the line
    // starts with the side the suggestions were made for.
    controller().startVariation(item.pv, card.blackToPlay ? Stone::black : Stone::white, variationLabel(item));
}

// Hands back each suggestion with its full line of play, unlike pinOnBoard(), which passes the
// points and their order under the card's id.
void CoachTools::restoreOnBoard(const SuggestMessage& card)
{
    std::vector<StoredSuggestion> stored;
    for (const SuggestItem& item : card.items)
        stored.push_back({.order = item.rank, .point = item.point, .pv = item.pv});
    controller().restoreSuggestions(stored);
}

void CoachTools::pinOnBoard(const SuggestMessage& card)
{
    std::vector<PinnedSuggestion> pinned;
    for (const SuggestItem& item : card.items)
        pinned.push_back({.order = item.rank, .point = item.point});
    controller().pinSuggestions(card.id, std::move(pinned));
}

// ---- The evaluation ----

QCoro::Task<void> CoachTools::runEval()
{
    // The members are reached through these pointers after the await, since `this` may have been
    // destroyed by then.
    QPointer<CoachTools> self(this);
    QPointer<ChatSession> s(&session());
    QPointer<GameController> c(&controller());
    // Unlike runSuggest(), this asks neither for a running game nor for the human's turn: a
    // finished position can be evaluated too.
    if (s->toolBusy || c->aiThinking())
        co_return;
    if (s->aiSpeaking)
        panel_.reader().stopSpeaking();
    // A fresh result saves the engine run: the click only reveals the conversation and scrolls to
    // its end.
    if (hasFreshResult(s->lastEvalMoveAt, moves())) {
        // The card already shown stands for this position.
        toolResult(ToolResultFocus::text);
        panel_.scrollToBottom();
        co_return;
    }
    QCoro::Task<std::optional<BoardEval>> run =
        runTool(self, QStringLiteral("正在做形势判断…（首次稍慢）"), kNoEvaluation, &GameController::requestAnalysis);
    const std::optional<BoardEval> made = co_await std::move(run);
    if (!made)
        co_return;
    // A result: the conversation and the controller are still those the run began with.
    const BoardEval& eval = *made;
    const int epoch = s->epoch;
    const int moveAt = int(c->game().moves().size());
    const int id = s->nextId++;
    // Recorded before endRun() drops toolBusy, so the chip is not free at a moment when the new
    // result does not yet count as fresh.
    s->lastEvalMoveAt = moveAt;
    const auto card = std::make_shared<const EvalMessage>(id, moveAt, eval.winrate, eval.scoreLead, eval.visits);
    endRun(*s, card);
    if (self)
        self->toolResult(ToolResultFocus::text);
    // Fetched once and used twice, for the stored snapshot and for the explanation, so both
    // describe the same position.
    const std::optional<QString> facts = c->evalFacts();
    s->lastEvalSnapshot = evalSnapshot(moveAt, eval.winrate, eval.scoreLead, facts);
    if (self)
        self->panel_.scrollToBottom();
    // Not awaited: the card is complete and toolBusy is down, so the user can go on, even start
    // the other tool, while the text streams in.
    fireAndForget(explainEvalCard(self, s, card, facts, epoch), QStringLiteral("形势解读"));
}

QCoro::Task<void> CoachTools::explainEvalCard(QPointer<CoachTools> self, QPointer<ChatSession> s,
                                              std::shared_ptr<const EvalMessage> card, std::optional<QString> facts,
                                              int epoch)
{
    if (!self || !s)
        co_return;
    // The client belongs to the game screen, like the conversation: it outlives the panel.
    const LlmService* llm = &self->panel_.llm();
    // A tracked request and not beginAnswer(), which explainSuggest() uses: this explanation does
    // not raise `sending`.
    const LlmAbort abort = s->trackRequest();
    const auto request = [llm, card, facts, abort](LlmPieceCallback onPiece) {
        // The card holds the winrate as a fraction and the request takes a percentage: 0.62 is
        // sent as 62.
        return llm->explainEval(facts, card->blackLead, card->blackWinrate * 100, std::move(onPiece), abort);
    };
    QCoro::Task<void> streaming = streamIntoCard<decltype(card)::element_type>(self, s, card, epoch, request);
    co_await std::move(streaming);
}

template <typename Card>
QCoro::Task<void> CoachTools::streamIntoCard(QPointer<CoachTools> self, QPointer<ChatSession> s,
                                             std::shared_ptr<const Card> card, int epoch,
                                             std::function<QCoro::Task<QString>(LlmPieceCallback)> request)
{
    // Shared because the callback is moved into the request while the text has to go on growing
    // from piece to piece.
    auto buffer = std::make_shared<QString>();
    LlmPieceCallback onPiece = [s, card, epoch, buffer](const QString& piece) {
        if (!s || s->epoch != epoch)
            return;
        *buffer += piece;
        // Each copy is made from the first card with the whole text so far: the pieces "ab" and
        // "cd" give cards reading "ab" and then "abcd".
        replaceCard(*s, card->id, card->copyWith(*buffer));
    };
    QString text;
    bool failed = false;
    try {
        // `request` lives in this coroutine's frame, so whatever it captured stays valid until the
        // stream has ended.
        QCoro::Task<QString> streaming = request(std::move(onPiece));
        text = co_await std::move(streaming);
    } catch (...) {
        failed = true;
    }
    // After a reset the ids start again: nothing of this card may touch the new conversation.
    if (!s || s->epoch != epoch)
        co_return;
    if (failed) {
        // What streamed so far goes: the card as first made, marked failed.
        replaceCard(*s, card->id, card->copyWith(std::nullopt, true));
        co_return;
    }
    // The returned text is final and replaces what the pieces built up, which also covers a
    // request that delivered no pieces. Reading aloud waits for this point so that it gets the
    // complete text.
    replaceCard(*s, card->id, card->copyWith(text));
    if (self)
        self->speakAuto(text);
}

// ---- The suggestions ----

QCoro::Task<void> CoachTools::runSuggest()
{
    QPointer<CoachTools> self(this);
    QPointer<ChatSession> s(&session());
    QPointer<GameController> c(&controller());
    // A suggestion needs a move to suggest, so a finished game and the opponent's turn are turned
    // away here even if the click got through.
    if (s->toolBusy || c->aiThinking() || c->isOver() || !c->isHumanTurn())
        co_return;
    if (s->aiSpeaking)
        panel_.reader().stopSpeaking();
    if (hasFreshResult(s->lastSuggestMoveAt, moves())) {
        toolResult(ToolResultFocus::text);
        panel_.scrollToBottom();
        co_return;
    }
    const QString loading = c->isLocalProblem() ? QStringLiteral("正在推演这道题…死活要算得久一些，请稍候")
                                                : QStringLiteral("正在分析推荐着法…（首次稍慢）");
    QCoro::Task<std::optional<std::vector<MoveSuggestion>>> run =
        runTool(self, loading, kNoSuggestion, &GameController::requestSuggestions);
    const std::optional<std::vector<MoveSuggestion>> made = co_await std::move(run);
    if (!made)
        co_return;
    const int epoch = s->epoch;
    const bool blackToPlay = c->game().toPlay() == Stone::black;
    std::vector<SuggestItem> items = suggestItems(*made, blackToPlay, c->boardSize(), c->suggestionFacts());
    int visits = 0;
    // The card shows the work of the whole run: suggestions with 120, 60 and 20 visits make 200.
    for (const MoveSuggestion& m : *made)
        visits += m.visits;
    const int moveAt = int(c->game().moves().size());
    const int id = s->nextId++;
    s->lastSuggestMoveAt = moveAt;
    const auto card = std::make_shared<const SuggestMessage>(id, moveAt, items, blackToPlay, visits);
    endRun(*s, card);
    // The suggested points are marked on the board now.
    if (self)
        self->toolResult(ToolResultFocus::board);
    // Built from the same `items` as the card, so the snapshot and what the user sees list the
    // same moves.
    s->lastSuggestSnapshot = suggestSnapshot(moveAt, blackToPlay, items);
    if (self)
        self->panel_.scrollToBottom();
    fireAndForget(introduceSuggestCard(self, s, card, epoch), QStringLiteral("支招讲解"));
}

QCoro::Task<void> CoachTools::introduceSuggestCard(QPointer<CoachTools> self, QPointer<ChatSession> s,
                                                   std::shared_ptr<const SuggestMessage> card, int epoch)
{
    if (!self || !s)
        co_return;
    const LlmService* llm = &self->panel_.llm();
    std::vector<IntroSuggestion> records;
    // Ranks count from 0 in the items and from 1 in the request: the item with rank 0 is sent as
    // 1. The board calls above pass the rank unchanged.
    for (const SuggestItem& item : card->items)
        records.push_back({.coord = item.coord, .moverWinratePct = item.moverWinratePct, .rank = item.rank + 1});
    const LlmAbort abort = s->trackRequest();
    const auto request = [llm, card, records, abort](LlmPieceCallback onPiece) {
        return llm->explainSuggestionsIntro(joinFacts(card->items), card->blackToPlay, records, std::move(onPiece),
                                            abort);
    };
    QCoro::Task<void> streaming = streamIntoCard<decltype(card)::element_type>(self, s, card, epoch, request);
    co_await std::move(streaming);
}

// ---- One suggested move explained ----

QCoro::Task<void> CoachTools::explainSuggest(std::shared_ptr<const SuggestMessage> card, SuggestItem item)
{
    // `card` and `item` were taken by value and live in the coroutine's frame, so the explanation
    // does not depend on the view that started it.
    QPointer<CoachTools> self(this);
    QPointer<ChatSession> s(&session());
    // This counts as an answer, so it waits for a pending question as well as for a running tool.
    if (s->sending || s->toolBusy)
        co_return;
    const LlmService* llm = &panel_.llm();
    // The stop button ends this explanation as it ends an answer.
    LlmAbort abort;
    s->mutate([&] {
        s->sending = true;
        s->messages.push_back(std::make_shared<const ToolLoadingMessage>(QStringLiteral("讲解 ") + item.coord +
                                                                         QStringLiteral(" …")));
        abort = s->beginAnswer();
    });
    panel_.scrollToBottom();
    const int epoch = s->epoch;

    // The streamed answer so far, and the entry that shows it.
    struct Stream {
        QString buffer;
        ChatMessagePtr shown;
    };
    auto stream = std::make_shared<Stream>();
    // The first piece finds no shown entry, so the loading line goes and a new line is appended.
    // Later pieces overwrite that entry where it stands, even if other messages have followed it.
    // `shown` must be updated each time, as the next search compares pointers.
    const auto putInPlace = [](ChatSession& session, Stream& st, ChatMessagePtr line) {
        auto it = std::find(session.messages.begin(), session.messages.end(), st.shown);
        if (st.shown && it != session.messages.end()) {
            *it = line;
        } else {
            dropLoadingLines(session.messages);
            session.messages.push_back(line);
        }
        st.shown = std::move(line);
    };
    // An aborted request may still deliver a piece; ignoring it keeps the text as it was when the
    // user pressed stop. Pieces also end with the panel, but the completed text is still written
    // below as long as the session lives.
    LlmPieceCallback onPiece = [s, self, epoch, stream, putInPlace, abort](const QString& piece) {
        if (!s || !self || s->epoch != epoch || abort->aborted())
            return;
        stream->buffer += piece;
        s->mutate([&] { putInPlace(*s, *stream, assistantLine(stream->buffer)); });
    };
    // An item without facts is passed as no value, so the request can tell it from a text.
    const std::optional<QString> facts = item.facts.isEmpty() ? std::nullopt : std::optional<QString>(item.facts);
    QString text;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> request = llm->explainSuggestion(item.coord, facts, card->blackToPlay, item.rank + 1,
                                                              item.blackLead, item.moverWinratePct, std::move(onPiece),
                                                              abort);
        text = co_await std::move(request);
    } catch (...) {
        // Kept instead of handled here, because the epoch and the stop have to be looked at first:
        // a failure after either one is not reported.
        failure = std::current_exception();
    }
    // After a reset `sending` is the new conversation's.
    if (!s || s->epoch != epoch)
        co_return;
    s->endAnswer(abort);
    // Stopped by the user: what streamed stays, the waiting line goes (the stop freed `sending`).
    if (abort->aborted()) {
        s->mutate([&] { dropLoadingLines(s->messages); });
        co_return;
    }
    if (!failure) {
        s->mutate([&] {
            dropLoadingLines(s->messages);
            // Overwrites the streamed line with the returned text, or appends it when no piece
            // came.
            putInPlace(*s, *stream, assistantLine(text));
            s->sending = false;
        });
        if (self) {
            self->panel_.scrollToBottom();
            self->speakAuto(text);
        }
        co_return;
    }
    // True means the failure has been dealt with, so no failure line is added and only the waiting
    // state is cleared. With the panel gone, the failure goes into the conversation instead.
    if (self && self->panel_.handleAiError(failure)) {
        s->mutate([&] {
            dropLoadingLines(s->messages);
            s->sending = false;
        });
        co_return;
    }
    // A partly streamed explanation stays.
    s->mutate([&] {
        dropLoadingLines(s->messages);
        s->messages.push_back(assistantLine(QStringLiteral("讲解失败：") + QuestionRoad::failureText(failure)));
        s->sending = false;
    });
    if (self)
        self->panel_.scrollToBottom();
}

}  // namespace kavarin
