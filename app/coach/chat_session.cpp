/*
 * Keeps the state of one coach conversation and puts its messages into words for the language
 * model. Evaluation and suggestion messages each write themselves as one sentence, which the
 * history collects; the snapshot functions write longer versions with the facts added. Running
 * requests are tracked by their abort handles, and one of them may be marked as the current
 * answer. Clearing the conversation moves the epoch on, aborts the requests still alive and resets
 * the rest; the two public resets then announce the change.
 */
#include "coach/chat_session.h"

#include "coach/fact_format.h"

#include <QStringList>
#include <QTextDocument>

#include <cmath>
#include <tuple>

namespace kavarin {

namespace {

// "黑" or "白" for black's side or the other.
QString sideWord(bool black)
{
    return colourWord(black ? Stone::black : Stone::white);
}

// A result is carried into every later question whatever its age (in the history and in
// the tool results): the move it was made at tells an old one from the position now.
QString madeAt(int moveAt)
{
    return QStringLiteral("第 ") + QString::number(moveAt) + QStringLiteral(" 手时");
}

}  // namespace

// The win rate is black's whoever leads, while the lead names its side and drops the sign: a
// blackLead of -3.5 reads as white leading by 3.5.
QString EvalMessage::toTurnText() const
{
    return u'（' + madeAt(moveAt) + QStringLiteral("我做了形势判断：黑胜率") + percentText(blackWinrate) +
           QStringLiteral("，") + colourWord(leadingSide(blackLead)) + QStringLiteral("领先") +
           oneDecimal(std::abs(blackLead)) + QStringLiteral("目）");
}

// A new field counts in the comparison only once it stands in both ties.
bool EvalMessage::operator==(const EvalMessage& o) const
{
    return std::tie(id, moveAt, blackWinrate, blackLead, reading, readingFailed, visits) ==
           std::tie(o.id, o.moveAt, o.blackWinrate, o.blackLead, o.reading, o.readingFailed, o.visits);
}

// Messages are handed out as const, so a change means a new object with the same id. An absent
// argument keeps the old value; a reading can thus be replaced but not removed here.
std::shared_ptr<const EvalMessage> EvalMessage::copyWith(std::optional<QString> reading,
                                                         std::optional<bool> readingFailed) const
{
    auto copy = std::make_shared<EvalMessage>(*this);
    if (reading)
        copy->reading = std::move(reading);
    if (readingFailed)
        copy->readingFailed = *readingFailed;
    return copy;
}

// The percentage belongs to the side to play, unlike the evaluation's, which is black's.
QString SuggestMessage::toTurnText() const
{
    QStringList parts;
    for (const SuggestItem& item : items) {
        parts << circled(item.rank) + item.coord + u' ' + sideWord(blackToPlay) + QStringLiteral("胜率") +
                     wholeText(item.moverWinratePct) + u'%';
    }
    return u'（' + madeAt(moveAt) + QStringLiteral("我给出了 AI 支招：") + parts.join(u'，') + QStringLiteral("）");
}

bool SuggestMessage::operator==(const SuggestMessage& o) const
{
    return std::tie(id, moveAt, items, blackToPlay, intro, introFailed, visits) ==
           std::tie(o.id, o.moveAt, o.items, o.blackToPlay, o.intro, o.introFailed, o.visits);
}

std::shared_ptr<const SuggestMessage> SuggestMessage::copyWith(std::optional<QString> intro,
                                                               std::optional<bool> introFailed) const
{
    auto copy = std::make_shared<SuggestMessage>(*this);
    if (intro)
        copy->intro = std::move(intro);
    if (introFailed)
        copy->introFailed = *introFailed;
    return copy;
}

ChatSession::ChatSession(QObject* parent) : QObject(parent), input_(new QTextDocument(this)) {}

ChatSession::~ChatSession() = default;

// Leaves the text in the input document alone; only the user switch empties it.
void ChatSession::resetForNewGame()
{
    clearConversation();
    emit changed();
}

void ChatSession::resetForUserSwitch()
{
    clearConversation();
    input_->setPlainText(QString());
    emit changed();
}

// The list holds weak references, so it does not keep finished requests alive; entries whose
// handle is gone are swept out on each call. The caller must hold the returned handle for
// clearConversation() to reach the request.
LlmAbort ChatSession::trackRequest()
{
    std::erase_if(requests_, [](const std::weak_ptr<BackendAbort>& r) { return r.expired(); });
    auto abort = std::make_shared<BackendAbort>();
    requests_.push_back(abort);
    return abort;
}

LlmAbort ChatSession::beginAnswer()
{
    answer_ = trackRequest();
    return answer_;
}

// The handle identifies the answer: one that finishes after it was stopped, or after a newer one
// began, no longer matches and changes nothing. The null check keeps a null handle from matching
// the state without an answer.
void ChatSession::endAnswer(const LlmAbort& abort)
{
    if (!abort || answer_ != abort)
        return;
    mutate([&] { answer_.reset(); });
}

void ChatSession::stopAnswer()
{
    if (!answer_)
        return;
    // The member is emptied before the abort, so an endAnswer() with this handle that runs inside
    // abort() finds no match.
    const LlmAbort stopped = std::exchange(answer_, nullptr);
    stopped->abort();
    mutate([&] { sending = false; });
}

void ChatSession::clearConversation()
{
    // Goes up before the aborts, so work that noted the old number and resumes during them already
    // sees a different one.
    ++epoch;
    answer_.reset();
    // The list is taken out first, so a request tracked while the aborts run cannot disturb the
    // loop.
    for (const std::weak_ptr<BackendAbort>& request : std::exchange(requests_, {})) {
        if (const std::shared_ptr<BackendAbort> running = request.lock())
            running->abort();
    }
    messages.clear();
    sending = false;
    toolBusy = false;
    aiSpeaking = false;
    nextId = 0;
    speakingText.reset();
    lastSuggestSnapshot.reset();
    lastEvalSnapshot.reset();
    lastSuggestMoveAt.reset();
    lastEvalMoveAt.reset();
}

// Ranks count from 0, and U+2460 is the circled one: rank 0 gives ①, rank 8 gives ⑨, and rank 9
// becomes the plain text "10".
QString circled(int rank)
{
    if (rank >= 0 && rank <= 8)
        return QString(QChar(char16_t(0x2460 + rank)));
    return QString::number(rank + 1);
}

// Items without facts are skipped, which avoids blank lines; an empty result tells
// suggestSnapshot() to append nothing.
QString joinFacts(const std::vector<SuggestItem>& items)
{
    QStringList facts;
    for (const SuggestItem& item : items) {
        if (!item.facts.isEmpty())
            facts << item.facts;
    }
    return facts.join(u'\n');
}

QString suggestSnapshot(int moveAt, bool blackToPlay, const std::vector<SuggestItem>& items)
{
    QStringList parts;
    for (const SuggestItem& item : items) {
        parts << circled(item.rank) + u' ' + item.coord + QStringLiteral("，下后") + sideWord(blackToPlay) +
                     QStringLiteral("棋胜率约") + wholeText(item.moverWinratePct) + u'%';
    }
    QString text = QStringLiteral("最近一次 AI 支招（") + madeAt(moveAt) + QStringLiteral("，轮到") +
                   sideWord(blackToPlay) + QStringLiteral("棋）：") + parts.join(u'；') + u'。';
    const QString facts = joinFacts(items);
    if (!facts.isEmpty())
        text += u'\n' + facts;
    return text;
}

QString evalSnapshot(int moveAt, double blackWinrate, double blackLead, const std::optional<QString>& evalFacts)
{
    QString text = QStringLiteral("最近一次形势判断（") + madeAt(moveAt) + QStringLiteral("）：黑棋胜率约") +
                   percentText(blackWinrate) + QStringLiteral("，") + sideName(leadingSide(blackLead)) +
                   QStringLiteral(" 领先约 ") + oneDecimal(std::abs(blackLead)) + QStringLiteral(" 目。");
    // Absent and empty facts are treated alike, so the text never ends in a bare line break.
    if (evalFacts && !evalFacts->isEmpty())
        text += u'\n' + *evalFacts;
    return text;
}

std::vector<ChatTurn> chatHistory(const std::vector<ChatMessagePtr>& messages)
{
    std::vector<ChatTurn> turns;
    for (const ChatMessagePtr& message : messages) {
        if (dynamic_cast<const ToolLoadingMessage*>(message.get()))
            continue;
        // Only a text message with the user role counts as the user's; everything else,
        // evaluations and suggestions included, goes in as the assistant's. Entries must not be
        // null, since toTurnText() is called on each one that is kept.
        const auto* text = dynamic_cast<const TextMessage*>(message.get());
        const ChatTurnRole role = text && text->role == ChatRole::user ? ChatTurnRole::user : ChatTurnRole::assistant;
        turns.push_back({role, message->toTurnText()});
    }
    return turns;
}

}  // namespace kavarin
