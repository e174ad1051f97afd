/*
 * Turns coach questions into chat messages, posts them to the backend's streaming endpoint and
 * collects the answer from the reply's event lines. The public calls build their prompts and the
 * player's form of address at once, then hand plain values to streamAnswer, a free coroutine that
 * owns what it needs while it waits. There, lines are read one at a time, parsed by readStreamLine
 * and passed on piece by piece, under limits on pause, total time, bytes and length. Transport
 * failures go through failureOf to become the exceptions callers expect.
 */
#include "coach/llm_service.h"

#include "common/api_exceptions.h"
#include "settings/app_config.h"
#include "backend/auth_service.h"
#include "common/json_fields.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <memory>

namespace kavarin {

namespace {

// Serves both as the fallback address and as a nickname that isUsableNickname rejects, so a change
// here alters both.
const QString kDefaultName = QStringLiteral("棋友");
const QString kChatPath = QStringLiteral("/api/kavarin/c/ai/chat/stream");
constexpr std::size_t kMaxTurns = 12;
constexpr int kChatMaxTokens = 400;
constexpr int kExplainMaxTokens = 300;
// An error page is quoted up to this many characters.
constexpr qsizetype kBodyQuoteLength = 200;

// The whole name must consist of the listed characters, so a space or underscore disqualifies it;
// callers trim first for that reason. Length is counted in code points rather than UTF-16 units:
// six pass, seven fail.
bool isUsableNickname(const QString& name)
{
    static const QRegularExpression automatic(QStringLiteral("^棋友_\\d{4}$"));
    static const QRegularExpression allowed(QStringLiteral("^[\\x{4E00}-\\x{9FA5}A-Za-z0-9\\x{00B7}]+$"));
    return !name.isEmpty() && name != kDefaultName && !automatic.match(name).hasMatch() && name.toUcs4().size() < 7 &&
           allowed.match(name).hasMatch();
}

// Whole years from the birthday to today: counted by year, then month, then day.
int ageOn(QDate birthday, QDate today)
{
    int age = today.year() - birthday.year();
    // The year difference assumes this year's birthday has been reached, so one comes off while it
    // is still ahead: born 2010-09-15, the age on 2024-09-14 is 14 - 1 = 13, and a day later 14. A
    // birthday after today gives a negative result, which listenerNameFor rejects.
    if (today.month() < birthday.month() || (today.month() == birthday.month() && today.day() < birthday.day()))
        --age;
    return age;
}

bool isGiven(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Instructions and data come first as system messages, the conversation last. The question is not
// added separately: it must already be the last entry of turns.
std::vector<LlmMessage> chatMessages(const QString& listener, const QString& boardContext,
                                     const std::optional<QString>& brief, const std::vector<ChatTurn>& turns,
                                     const std::optional<QString>& toolContext)
{
    const auto system = [](QString content) { return LlmMessage{QStringLiteral("system"), std::move(content)}; };
    std::vector<LlmMessage> messages;
    // The same test picks the prompt and adds the brief below, so the prompt that speaks of a
    // brief is not sent without one.
    messages.push_back(system(isGiven(brief) ? coach::chatSystemWithBrief(listener) : coach::chatSystem(listener)));
    messages.push_back(system(QStringLiteral("【当前局面客观数据】\n") + boardContext));
    if (isGiven(brief))
        messages.push_back(system(QStringLiteral("【局面简报（围棋引擎算出的事实，可据此回答具体问题）】\n") + *brief));
    if (isGiven(toolContext))
        messages.push_back(system(QStringLiteral("【最近的 AI 工具结果（可据此回答追问）】\n") + *toolContext));
    // Keeps the newest turns: of 15, first is 3 and turns 3 to 14 go out. The comparison guards
    // the subtraction, because the sizes are unsigned and 5 - 12 would wrap to a huge index and
    // drop the whole conversation.
    const std::size_t first = turns.size() > kMaxTurns ? turns.size() - kMaxTurns : 0;
    for (std::size_t i = first; i < turns.size(); ++i) {
        const QString role = turns[i].role == ChatTurnRole::user ? QStringLiteral("user") : QStringLiteral("assistant");
        messages.push_back({role, turns[i].content});
    }
    return messages;
}

// Each message's "role" goes before its "content" (a QJsonObject would sort them).
JsonBody requestBody(const std::vector<LlmMessage>& messages, int maxTokens)
{
    std::vector<JsonBody> list;
    for (const LlmMessage& message : messages)
        list.push_back(JsonBody().add(QStringLiteral("role"), message.role).add(QStringLiteral("content"), message.content));
    return JsonBody().add(QStringLiteral("messages"), list).add(QStringLiteral("maxTokens"), maxTokens);
}

// What one line of the answer stream says.
struct StreamLine {
    // skip is the default, so an empty StreamLine returned by readStreamLine means a line to
    // ignore.
    enum class Kind { skip, error, done, delta } kind = Kind::skip;
    QString text;
};

// Only "data:" lines with a JSON object count; within one, "error" goes before "done",
// and "done" before "delta" (a "delta" beside "done" is not part of the answer).
StreamLine readStreamLine(const QString& line)
{
    using Kind = StreamLine::Kind;
    if (!line.startsWith(QLatin1String("data:")))
        return {};
    // The prefix takes five characters and the trim removes the space that may follow it: data:
    // {"delta":"好"} becomes a delta with the text 好.
    const QString payload = line.mid(5).trimmed();
    if (payload.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    // A malformed payload is ignored rather than treated as a failure, so one odd line does not
    // cost the answer.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject object = doc.object();
    const QJsonValue failure = object.value(QStringLiteral("error"));
    if (failure.isString())
        return {Kind::error, failure.toString()};
    const QJsonValue done = object.value(QStringLiteral("done"));
    if (done.isBool() && done.toBool())
        return {Kind::done, {}};
    const QJsonValue delta = object.value(QStringLiteral("delta"));
    // The text is not trimmed here: a piece that is a lone space may separate two words and must
    // reach the answer.
    if (delta.isString() && !delta.toString().isEmpty())
        return {Kind::delta, delta.toString()};
    return {};
}

// The failure a caller sees for an exchange that failed.
std::exception_ptr failureOf(const BackendTransportError& error)
{
    using Kind = BackendTransportError::Kind;
    switch (error.kind()) {
    case Kind::replyTimeout:
    case Kind::deadline:
        return std::make_exception_ptr(LlmException(QStringLiteral("AI 响应超时，请重试")));
    case Kind::idleTimeout:
        return std::make_exception_ptr(LlmException(QStringLiteral("AI 响应中断，请重试")));
    case Kind::protocol:
        return std::make_exception_ptr(BackendReplyException(QStringLiteral("服务器回复无法识别：") + error.detail()));
    case Kind::tooLarge:
        return std::make_exception_ptr(BackendReplyException(error.detail()));
    // These two fall out of the switch to the general network message. Because an aborted exchange
    // would get that message too, streamAnswer asks about a stop before it raises a failure from
    // opening the stream or reading a line.
    case Kind::connection:
    case Kind::aborted:
        break;
    }
    return std::make_exception_ptr(LlmException(QStringLiteral("网络错误：") + error.detail()));
}

// Awaits a step of the exchange, its transport failures turned into the caller's.
template <typename T>
QCoro::Task<T> mapped(QCoro::Task<T> step)
{
    std::exception_ptr failure;
    try {
        // A successful step returns from here, so the rethrow below runs only once the catch has
        // set failure. Exceptions of other types pass through unchanged.
        co_return co_await std::move(step);
    } catch (const BackendTransportError& e) {
        failure = failureOf(e);
    }
    std::rethrow_exception(failure);
}

// The body of an error page for the message: at most kBodyQuoteLength characters, then "…".
// A cut never splits a character that takes two UTF-16 units.
QString quotedBody(const QString& body)
{
    if (body.size() <= kBodyQuoteLength)
        return body;
    qsizetype length = kBodyQuoteLength;
    // If the 200th unit is the first half of a pair, its second half would be cut off, so the
    // quote ends after 199 units instead.
    if (body.at(length - 1).isHighSurrogate())
        --length;
    return body.left(length) + u'…';
}

const QString kTooLate = QStringLiteral("AI 回答太久没有结束，已停止");
const QString kTooLong = QStringLiteral("AI 回答过长，已停止");

// Parameters are taken by value because the coroutine outlives the call that started it;
// references to a caller's variables could dangle after the first wait.
QCoro::Task<QString> streamAnswer(std::vector<LlmMessage> messages, int maxTokens, LlmPieceCallback onPiece,
                                  LlmTimeouts timeouts, LlmAbort abort)
{
    // Without an abort handle this stays false. The handle is shared with the request, so one
    // abort reaches both the transport and the checks made here.
    const auto stopped = [&abort] { return abort && abort->aborted(); };
    if (stopped())
        co_return QString();
    BackendRequest request = BackendRequest::post(kChatPath, requestBody(messages, maxTokens));
    request.headers.emplace_back("Accept", "text/event-stream");
    request.abort = abort;

    std::unique_ptr<BackendStream> stream;
    std::exception_ptr failure;
    try {
        stream = co_await mapped(BackendClient::openStream(std::move(request), timeouts.transport));
    } catch (...) {
        // Held back so that the stop check comes first: a request aborted while opening ends with
        // an empty text, not with a network error.
        failure = std::current_exception();
    }
    if (stopped())
        co_return QString();
    if (failure)
        std::rethrow_exception(failure);
    // The layer signs out on 401 only where a client asks it to; this one never does.
    if (stream->status() == 401) {
        // This status is handled ahead of the general test below, so callers can tell a missing
        // sign-in from a service error.
        stream->close();
        throw AuthRequiredException();
    }
    if (stream->status() != 200) {
        const QByteArray body = co_await mapped(stream->readAll(timeouts.idle));
        if (stopped())
            co_return QString();
        // Status 503 with the body "busy" gives "AI 服务返回 503：busy".
        throw LlmException(QStringLiteral("AI 服务返回 ") + QString::number(stream->status()) + u'：' +
                           quotedBody(BackendClient::decodeUtf8(body)));
    }

    // An answer that streams without end (or dribbles) must not hold its caller for ever.
    const QDeadlineTimer deadline(timeouts.answerTime);
    QString answer;
    qint64 streamed = 0;
    bool done = false;
    while (!done) {
        // Asked before each read too, since lines that keep arriving cause no timeout and would
        // otherwise carry the answer past its limit.
        if (deadline.hasExpired()) {
            stream->close();
            throw LlmException(kTooLate);
        }
        const auto left = std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
        // With the default limits of 60 s idle and 90 s in all, a read begun at 10 s waits the
        // full 60 s, and a timeout means a pause. One begun at 40 s waits just the 50 s left, and
        // a timeout means the answer is late.
        const std::chrono::milliseconds wait = std::min(timeouts.idle, left);
        std::optional<QByteArray> line;
        bool lateNotIdle = false;
        try {
            line = co_await stream->readLine(wait);
        } catch (const BackendTransportError& e) {
            // A wait cut short by the answer's own bound ended at that bound (a timer may fire
            // a little early, so the deadline itself is not asked).
            if (e.kind() == BackendTransportError::Kind::idleTimeout && wait < timeouts.idle)
                lateNotIdle = true;
            else
                failure = failureOf(e);
        }
        // Comes before the failure checks, so a read broken by the abort still returns the text
        // received so far.
        if (stopped())
            break;
        if (lateNotIdle) {
            stream->close();
            throw LlmException(kTooLate);
        }
        if (failure)
            std::rethrow_exception(failure);
        // No line means the reply has run out; even without a done event, the text so far is
        // returned as the answer.
        if (!line)
            break;
        // The stream's own bound, counted here as well: lines already in are read without a
        // pause, before the layer has had its turn to stop the stream.
        streamed += line->size() + 1;
        // The 1 added for the line break makes empty lines count as well, so a flood of them also
        // reaches the limit.
        if (streamed > timeouts.transport.maxBody) {
            stream->close();
            throw BackendReplyException(QStringLiteral("服务器回复过大"));
        }
        // The layer ends lines at "\n"; a lone "\r" ends one too.
        for (const QByteArray& part : line->split('\r')) {
            // A line that ended in "\r\n" splits into its text and an empty part, which is
            // skipped. Decoding a whole line at a time keeps characters of several bytes intact.
            const StreamLine read = readStreamLine(BackendClient::decodeUtf8(part));
            if (read.kind == StreamLine::Kind::error)
                throw LlmException(read.text);
            if (read.kind == StreamLine::Kind::done) {
                // The flag ends the outer loop, while the break drops the remaining parts of this
                // line.
                done = true;
                break;
            }
            if (read.kind == StreamLine::Kind::delta) {
                // Tested before the piece is stored or shown, so the receiver gets no text beyond
                // the limit: with 7990 of 8000 characters in, a piece of 10 passes and one of 11
                // ends the answer.
                if (answer.size() + read.text.size() > timeouts.answerLength) {
                    stream->close();
                    throw LlmException(kTooLong);
                }
                answer += read.text;
                if (onPiece)
                    onPiece(read.text);
                // A piece's receiver may have stopped the answer.
                if (stopped())
                    break;
            }
        }
        // The break after onPiece leaves just the loop over parts; this one leaves the reading
        // loop before another wait begins.
        if (stopped())
            break;
    }
    // Reached after a done event, the reply's end or a stop. Only the returned text is trimmed, so
    // it can differ at its ends from the joined pieces.
    stream->close();
    co_return answer.trimmed();
}

}  // namespace

LlmService::LlmService(LlmTimeouts timeouts) : timeouts_(timeouts) {}

QCoro::Task<QString> LlmService::chatStream(QString boardContext, std::optional<QString> brief,
                                            std::vector<ChatTurn> turns, LlmPieceCallback onPiece,
                                            std::optional<QString> toolContext, LlmAbort abort) const
{
    // The messages are complete before the exchange starts, so a sign-out or new nickname during
    // the answer does not affect them.
    return chatRawStream(chatMessages(listenerName(), boardContext, brief, turns, toolContext), kChatMaxTokens,
                         std::move(onPiece), std::move(abort));
}

QCoro::Task<QString> LlmService::commentMove(std::optional<bool> humanPlayed, QString coord,
                                             std::optional<QString> facts, bool moverIsBlack, int moveNumber,
                                             double blackLead, double blackWinratePct, double moverWinrateChangePct,
                                             LlmPieceCallback onPiece, LlmAbort abort) const
{
    return chat(coach::commentMoveText(listenerName(), humanPlayed, coord, facts, moverIsBlack, moveNumber, blackLead,
                                       blackWinratePct, moverWinrateChangePct),
                std::move(onPiece), std::move(abort));
}

QCoro::Task<QString> LlmService::explainEval(std::optional<QString> facts, double blackLead, double blackWinratePct,
                                             LlmPieceCallback onPiece, LlmAbort abort) const
{
    // The user text carries no form of address here; the listener's name enters through the system
    // prompt that chat adds.
    return chat(coach::explainEvalText(facts, blackLead, blackWinratePct), std::move(onPiece), std::move(abort));
}

QCoro::Task<QString> LlmService::explainSuggestion(QString coord, std::optional<QString> facts, bool blackToPlay,
                                                   int ordinal, double blackLead, double moverWinratePct,
                                                   LlmPieceCallback onPiece, LlmAbort abort) const
{
    return chat(coach::explainSuggestionText(coord, facts, blackToPlay, ordinal, blackLead, moverWinratePct),
                std::move(onPiece), std::move(abort));
}

QCoro::Task<QString> LlmService::explainSuggestionsIntro(QString joinedFacts, bool blackToPlay,
                                                         std::vector<IntroSuggestion> suggestions,
                                                         LlmPieceCallback onPiece, LlmAbort abort) const
{
    return chat(coach::explainSuggestionsIntroText(listenerName(), joinedFacts, blackToPlay, suggestions),
                std::move(onPiece), std::move(abort));
}

QCoro::Task<QString> LlmService::chatRawStream(std::vector<LlmMessage> messages, int maxTokens,
                                               LlmPieceCallback onPiece, LlmAbort abort) const
{
    // Not a coroutine of the service: the request keeps nothing of it.
    return streamAnswer(std::move(messages), maxTokens, std::move(onPiece), timeouts_, std::move(abort));
}

QCoro::Task<QString> LlmService::chatRaw(std::vector<LlmMessage> messages, LlmPieceCallback onPiece,
                                         LlmAbort abort) const
{
    // The explainers meet here with their smaller token limit; chatStream bypasses this method to
    // use its own.
    return chatRawStream(std::move(messages), kExplainMaxTokens, std::move(onPiece), std::move(abort));
}

QCoro::Task<QString> LlmService::chat(QString userText, LlmPieceCallback onPiece, LlmAbort abort) const
{
    const QString listener = listenerName();
    // No earlier turns are included, so the user text must hold every fact the answer is to draw
    // on.
    return chatRaw({{QStringLiteral("system"), coach::system(listener)}, {QStringLiteral("user"), std::move(userText)}},
                   std::move(onPiece), std::move(abort));
}

QString LlmService::listenerName()
{
    const AuthService& auth = AuthService::instance();
    // Account and date are read at each call, so a changed nickname or a birthday reached while
    // the program runs shows in the next request.
    return listenerNameFor(auth.nickname(), auth.birthday(), QDate::currentDate());
}

QString LlmService::listenerNameFor(const std::optional<QString>& nickname, const std::optional<QString>& birthday,
                                    QDate today)
{
    // A missing nickname becomes an empty one, which isUsableNickname rejects.
    const QString name = nickname.value_or(QString()).trimmed();
    if (isUsableNickname(name))
        return name;
    if (birthday) {
        // A birthday that does not parse is treated like a missing one and leads to the default.
        if (const auto born = parseDateTimeText(*birthday)) {
            const int age = ageOn(born->date(), today);
            // With the nickname 棋友_1234, an age of 9 gives 小朋友 and an age of 15 gives 棋友. The
            // lower bound keeps out birthdays after today.
            if (age >= 0 && age <= 14)
                return QStringLiteral("小朋友");
        }
    }
    return kDefaultName;
}

}  // namespace kavarin
