/*
 * Carries a typed question to the language model and its streamed answer back into the
 * conversation, with reading aloud if wanted. sendQuestion is the main path: it posts the
 * question, settles the reading, gathers the board text, the tool summaries and the engine's
 * brief, then streams the reply into one growing entry. The work is suspended many times, and
 * meanwhile the road, the session or the conversation may go; so guarded pointers, the session's
 * epoch and the abort handle are checked again after waits. An epoch that differs from the copied
 * one means that the conversation was reset, and this question must no longer touch it. Failures
 * end as a line in the conversation, or in a sign-in dialog when the backend asks for one.
 */
#include "ui/coach/question_road.h"

#include "backend/auth_service.h"
#include "backend/device_service.h"
#include "coach/board_brief.h"
#include "coach/fact_format.h"
#include "coach/llm_service.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "controller/game_controller.h"
#include "ui/coach/auto_speak_question.h"
#include "ui/coach/question_text.h"
#include "voice/speech_queue.h"
#include "voice/tts_service.h"

#include <QDateTime>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace kavarin {

namespace {

const QString kColumns = QStringLiteral("ABCDEFGHJKLMNOPQRST");
const QString kSignInHint = QStringLiteral("登录后即可使用 AI 功能");
const QString kUnreadAnswer = QStringLiteral("AI 的回答无法读取，请重试");
constexpr qint64 kScrollEveryMs = 150;

// Board rows count from the top while the written numbers count from the bottom, and the letters
// leave out I. On a 19-line board the point x 3, y 3 gives D16, and x 8 gives J.
QString pointName(Point p, int size) { return kColumns.mid(p.x, 1) + QString::number(size - p.y); }

// An exception_ptr can only be inspected by throwing it again, so the failure must not be null
// here.
bool isAuthRequired(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthRequiredException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// What one streaming answer keeps between its pieces.
struct Answer {
    QString buffer;
    SpeechCutter cutter;
    std::shared_ptr<SpeechQueue> queue;
    ChatMessagePtr message;  // none until the first piece
    qint64 lastScrollMs = 0;
};

}  // namespace

// The panel is the QObject parent, so the road is deleted with it, possibly while a question is
// still suspended. The coroutines below therefore take a QPointer to the road before their first
// wait.
QuestionRoad::QuestionRoad(GameController& controller, const LlmService& llm, TtsService& tts, ChatSession& session,
                           CoachHooks hooks, QWidget* panel)
    : QObject(panel), c_(&controller), llm_(llm), tts_(&tts), session_(&session), hooks_(std::move(hooks)),
      panel_(panel)
{
}

void QuestionRoad::reportEvent(const QString& event) const
{
    if (hooks_.reportEvent)
        hooks_.reportEvent(event);
    else
        DeviceService::instance().reportEvent(event);
}

void QuestionRoad::toast(const QString& text, AppToastKind kind) const
{
    if (hooks_.toast)
        hooks_.toast(userErrorText(text), kind);
    else
        showAppToast(text, kind, std::chrono::milliseconds(1600));
}

bool QuestionRoad::signedIn() const
{
    return hooks_.signedIn ? hooks_.signedIn() : AuthService::instance().isLoggedIn();
}

QCoro::Task<bool> QuestionRoad::mayReadAloud()
{
    if (hooks_.autoSpeakGate) {
        QCoro::Task<bool> gate = hooks_.autoSpeakGate(panel_);
        co_return co_await std::move(gate);
    }
    QPointer<TtsService> tts = tts_;
    if (!tts)
        co_return false;
    QCoro::Task<bool> gate = confirmBeforeAutoSpeak(panel_, *tts);
    co_return co_await std::move(gate);
}

QString QuestionRoad::failureText(const std::exception_ptr& failure)
{
    try {
        // The AppException handler comes first so that such a failure gives its own message() and
        // not the generic what().
        std::rethrow_exception(failure);
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

void QuestionRoad::send() { fireAndForget(sendQuestion(), QStringLiteral("AI 对话")); }

// For failures outside a question, such as those of the tools. True means that the failure was an
// authentication refusal and the panel is still there, even when no sign-in hook is set. The
// dialog is not awaited and nothing is repeated after it, unlike in sendQuestion.
bool QuestionRoad::handleAiError(const std::exception_ptr& failure)
{
    if (!panel_ || !isAuthRequired(failure))
        return false;
    reportEvent(QStringLiteral("login_open"));
    if (hooks_.signIn)
        fireAndForget(hooks_.signIn(panel_, kSignInHint), QStringLiteral("登录"));
    return true;
}

void QuestionRoad::setHint(std::optional<QString> hint)
{
    // An unchanged hint causes no mutate, so the session is not told of a change that did not
    // happen.
    if (session_ && session_->hint != hint)
        session_->mutate([&] { session_->hint = std::move(hint); });
}

// Each step that waits is followed by checks before shared state is touched again. afterSignIn is
// true only for the one repeat that follows a sign-in made here, and it stops a second refusal
// from opening the dialog again.
QCoro::Task<void> QuestionRoad::sendQuestion(bool afterSignIn)
{
    QPointer<QuestionRoad> self(this);
    QPointer<ChatSession> s = session_;
    QPointer<TtsService> tts = tts_;
    // The client belongs to the game screen, like the conversation: it outlives this road.
    const LlmService* llm = &llm_;
    if (!s || !c_)
        co_return;
    const QString question = s->input()->toPlainText().trimmed();
    // A question is refused while sending is set. The flag falls with the first piece of the
    // answer, not with its end.
    if (question.isEmpty() || s->sending)
        co_return;
    reportEvent(QStringLiteral("ai_chat"));

    const ChatMessagePtr asked = std::make_shared<const TextMessage>(ChatRole::user, question);
    // The stop button ends this answer; a reset ends its request too.
    LlmAbort abort;
    // One mutate for all four changes, so that the question, the emptied input box, the pending
    // state and the abort handle appear together.
    s->mutate([&] {
        s->messages.push_back(asked);
        s->input()->clear();
        s->sending = true;
        abort = s->beginAnswer();
    });
    // Copied with the question: a reset during the reading question below must not let
    // this question's answer stream into the new conversation.
    const int epoch = s->epoch;
    if (scrollToBottom)
        scrollToBottom();
    // Taken after the question was added and before the first wait, so entries that arrive during
    // the waits are not part of this request.
    std::vector<ChatTurn> turns = chatHistory(s->messages);

    bool readAloud = false;
    {
        QCoro::Task<bool> gate = mayReadAloud();
        readAloud = co_await std::move(gate);
    }
    if (!s)
        co_return;
    if (s->epoch != epoch)
        co_return;  // the conversation was reset meanwhile; it has no such question now
    // Stopped while the reading question was open: the stop left the conversation free.
    if (abort->aborted())
        co_return;
    // The panel is gone but the conversation lives on: without this release sending would stay
    // set, and the session would turn away the next question.
    if (!self) {
        s->endAnswer(abort);
        s->mutate([&] { s->sending = false; });
        co_return;
    }

    auto answer = std::make_shared<Answer>();
    // The queue exists only when the answer is to be read. Each co_return after this point calls
    // done() on it first; a new exit has to do the same.
    if (readAloud && tts)
        answer->queue = tts->startQueue();

    // Both texts are built while the road is known to exist; brief waits for the engine, and the
    // road may be gone afterwards.
    const QString board = boardContext();
    const std::optional<QString> tools = toolContext();
    std::exception_ptr failure;
    std::optional<QString> facts;
    {
        QCoro::Task<std::optional<QString>> briefTask = brief(question);
        facts = co_await std::move(briefTask);
    }
    // A reset while the brief was made: the question has gone with its conversation. A
    // stop: nothing is asked.
    if (!s || s->epoch != epoch || abort->aborted()) {
        if (answer->queue)
            answer->queue->done();
        co_return;
    }

    QPointer<QuestionRoad> road = self;
    // The callback captures no this, only guarded pointers and shared state, because pieces may
    // still come in after the road has been deleted.
    LlmPieceCallback onPiece = [s, road, answer, epoch, readAloud, abort](const QString& piece) {
        if (!s || s->epoch != epoch || abort->aborted())
            return;
        answer->buffer += piece;
        const ChatMessagePtr grown = std::make_shared<const TextMessage>(ChatRole::assistant, answer->buffer);
        s->mutate([&] {
            // The first piece finds no message and appends the entry; later pieces put a longer
            // copy in its place. With the pieces "Play " and "D4", the entry reads "Play " and
            // then "Play D4". The new pointer is stored in answer->message, or the next piece
            // would not find its entry.
            auto it = std::find(s->messages.begin(), s->messages.end(), answer->message);
            if (answer->message && it != s->messages.end()) {
                *it = grown;
            } else {
                s->messages.push_back(grown);
                s->sending = false;
                if (readAloud)
                    s->aiSpeaking = true;
            }
            answer->message = grown;
            // Kept equal to the shown text in the same mutate: the reading controls compare whole
            // texts, and endReading recognises its own reading in this way.
            if (readAloud)
                s->speakingText = answer->buffer;
        });
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // lastScrollMs starts at 0, so the first piece scrolls at once. With pieces 100 ms apart,
        // the first and the third scroll and the second does not.
        if (now - answer->lastScrollMs > kScrollEveryMs) {
            answer->lastScrollMs = now;
            if (road && road->scrollToBottom)
                road->scrollToBottom();
        }
        if (answer->queue) {
            // The cutter is given the whole buffer each time and returns the parts that are ready
            // to be spoken; what it holds back is fetched by rest() after the stream.
            for (QString& p : answer->cutter.take(answer->buffer))
                answer->queue->add(std::move(p));
        }
    };

    try {
        // Called through the local pointer, not through llm_, since the road may have been deleted
        // during the brief.
        QCoro::Task<QString> stream =
            llm->chatStream(board, facts, std::move(turns), std::move(onPiece), tools, abort);
        co_await std::move(stream);
    } catch (...) {
        // Only stored here, because C++ allows no co_await inside a catch handler and the sign-in
        // below has to be awaited.
        failure = std::current_exception();
    }
    if (s && s->epoch == epoch)
        s->endAnswer(abort);
    // Stopped by the user: what streamed stays as it is, and the stop has freed the input
    // (and the reading, when there was one).
    if (abort->aborted()) {
        if (answer->queue)
            answer->queue->done();
        co_return;
    }

    // The reading state is this answer's while it shows this answer: a reading of another
    // text started since keeps its own. After a reset no flag is this question's.
    const auto endReading = [&s, &answer] {
        if (s->speakingText == answer->buffer) {
            s->speakingText.reset();
            s->aiSpeaking = false;
        }
    };

    if (failure) {
        if (answer->queue)
            answer->queue->done();
        if (!s || s->epoch != epoch)
            co_return;
        // Ends the reading state before the sign-in dialog opens, so that it does not stay set for
        // as long as the dialog is up.
        s->mutate(endReading);
        // Refused again right after a sign-in: another dialog would not help (the backend
        // refuses this account), so the question stays with the refusal under it.
        if (self && isAuthRequired(failure) && !afterSignIn) {
            s->mutate([&] {
                // The question leaves the list because a repeat adds it again; otherwise it would
                // stand there twice.
                std::erase(s->messages, asked);
                s->sending = false;
            });
            reportEvent(QStringLiteral("login_open"));
            bool signedInNow = false;
            if (hooks_.signIn) {
                QCoro::Task<bool> dialog = hooks_.signIn(panel_, kSignInHint);
                signedInNow = co_await std::move(dialog);
            }
            // Another user signed in meanwhile: the question went with the old conversation.
            if (!self || !s || s->epoch != epoch)
                co_return;
            // sendQuestion reads its text from the input box, so the question has to be back there
            // before the repeat starts.
            s->input()->setPlainText(question);
            if (caretToEnd)
                caretToEnd();
            // Only a sign-in made here sends it again: closing the dialog leaves the question
            // in the input box.
            if (signedInNow && signedIn())
                fireAndForget(sendQuestion(true), QStringLiteral("AI 对话"));
            co_return;
        }
        // Appended as an entry of its own, so an answer that broke off halfway keeps its text and
        // the failure stands under it.
        const ChatMessagePtr line =
            std::make_shared<const TextMessage>(ChatRole::assistant, QStringLiteral("（出错了）") + failureText(failure));
        s->mutate([&] {
            s->messages.push_back(line);
            s->sending = false;
        });
        if (self && scrollToBottom)
            scrollToBottom();
        co_return;
    }

    if (answer->queue) {
        // The end of the answer may lack the mark the cutter waits for; without this step the last
        // words would be shown but not spoken.
        const QString rest = answer->cutter.rest(answer->buffer);
        if (!rest.isEmpty())
            answer->queue->add(rest);
    }
    const QString whole = answer->buffer.trimmed();
    // Blanks count as no answer. A session that is gone or was reset takes the same exit, but then
    // no notice is written.
    if (!s || s->epoch != epoch || whole.isEmpty()) {
        if (answer->queue)
            answer->queue->done();
        // A reply with no answer in it (no data lines, or none with text) says so under
        // the question.
        const ChatMessagePtr unread =
            std::make_shared<const TextMessage>(ChatRole::assistant, QStringLiteral("（出错了）") + kUnreadAnswer);
        if (s && s->epoch == epoch)
            s->mutate([&] {
                // Pieces of blanks alone made a bubble with nothing in it: the notice takes its place.
                const auto shown = std::find(s->messages.begin(), s->messages.end(), answer->message);
                if (answer->message && shown != s->messages.end())
                    *shown = unread;
                else if (!answer->message)
                    s->messages.push_back(unread);
                s->sending = false;
                endReading();
            });
        if (self && scrollToBottom)
            scrollToBottom();
        co_return;
    }
    // Reported as soon as the text is complete, before the reading is awaited, and without
    // surrounding blanks.
    if (self && onAiReply)
        onAiReply(whole);
    if (answer->queue) {
        // No more parts follow. This comes before the wait for finished(), which is a wait for the
        // end of the reading.
        answer->queue->done();
        try {
            QCoro::Task<void> reading = answer->queue->finished();
            co_await std::move(reading);
        } catch (...) {
            // A failed reading ends quietly; the answer stands.
        }
    }
    if (!s || s->epoch != epoch)
        co_return;
    s->mutate([&] {
        // Clears the flags only now, after the last spoken part, so that the answer counts as
        // being read until its sound has ended.
        endReading();
        s->sending = false;
    });
}

// Builds the description of the game that goes with each question: board and mode, move count,
// captures, result, the latest evaluation, a variation on the board, the last moves and the
// events. It uses what the controller already has and starts no search; the searches belong to
// brief.
QString QuestionRoad::boardContext() const
{
    const GameController& c = *c_;
    const GoGame& game = c.game();
    const int size = c.boardSize();
    QString out;
    const QString mode = c.mode() == GameMode::vsAI ? QStringLiteral("AI 对弈（") + c.rank().label + QStringLiteral("）")
                                                    : QStringLiteral("自由模式");
    out += QStringLiteral("棋盘 ") + QString::number(size) + QStringLiteral(" 路，贴目 ") + fixedDecimals(c.komi(), 1) +
           QStringLiteral("。模式：") + mode + QStringLiteral("，你") +
           (c.humanColor() == Stone::black ? QStringLiteral("执黑（先手）") : QStringLiteral("执白（后手）")) +
           QStringLiteral("。\n");
    const auto& moves = game.moves();
    out += QStringLiteral("已下 ") + QString::number(moves.size()) + QStringLiteral(" 手，当前轮到 ") +
           sideName(game.toPlay()) + QStringLiteral("。\n");
    out += QStringLiteral("黑方提子 ") + QString::number(c.blackCaptures()) + QStringLiteral(" 个，白方提子 ") +
           QString::number(c.whiteCaptures()) + QStringLiteral(" 个。\n");
    if (c.isOver())
        out += QStringLiteral("本局已结束：") + c.resultText() + QStringLiteral("。\n");
    out += c.situationBrief();
    // For a local problem the evaluation is left out even when there is one, and the model is told
    // not to speak of win rate or lead.
    if (c.isLocalProblem()) {
        out += QStringLiteral("这是一道摆出来的局部题（死活/手筋），不是一整盘棋。\n");
        out += QStringLiteral("胜率和目数在这里没有意义，不要提，也不要说谁\"优势\"\"领先\"。\n");
        out += QStringLiteral("该讲的是这块棋的死活、气、要点在哪。\n");
        out += QStringLiteral("另外：引擎推荐的着法是按**全局最大**算出来的，在局部题上它可能去占别处的大场，未必是这道"
                              "题的正解。拿不准时就说\"引擎推荐这里\"，别断言那是标准答案。\n");
    } else if (const auto& eval = c.positionEval()) {
        // Both figures are from Black's side: a scoreLead of -3.5 is told as White leading by 3.5,
        // while the win rate stays Black's. An exact 0 is worded as a lead for Black.
        const bool blackLeads = eval->scoreLead >= 0;
        out += QStringLiteral("最近一次形势判断：黑棋胜率约") + wholeText(eval->winrate * 100) + QStringLiteral("%，") +
               (blackLeads ? QStringLiteral("黑棋") : QStringLiteral("白棋")) + QStringLiteral(" 领先约 ") +
               fixedDecimals(std::abs(eval->scoreLead), 1) + QStringLiteral(" 目。\n");
    }
    if (const std::optional<QString> variation = c.variationBrief())
        out += *variation;
    if (!moves.empty()) {
        QStringList recent;
        // At most six moves, numbered as in the game: of 10 moves, first is 4 and the list runs
        // from move 5 to move 10. The size is compared before subtracting because it is unsigned
        // and would wrap in a short game.
        const std::size_t first = moves.size() > 6 ? moves.size() - 6 : 0;
        for (std::size_t i = first; i < moves.size(); ++i) {
            const Move& m = moves[i];
            QString text = QStringLiteral("第") + QString::number(i + 1) + QStringLiteral("手 ") + colourWord(m.stone) +
                           QStringLiteral(" ");
            if (!m.point) {
                text += QStringLiteral("虚手");
            } else {
                // A column beyond the 19 letters is written as a question mark, so the row number
                // does not stand alone.
                text += m.point->x < kColumns.size() ? kColumns.mid(m.point->x, 1) : QStringLiteral("?");
                text += QString::number(size - m.point->y);
            }
            recent << text;
        }
        out += QStringLiteral("最近几手：") + recent.join(QStringLiteral("，")) + QStringLiteral("。\n");
    }
    out += c.eventsBrief();
    return out;
}

// The summaries of the newest tool results, suggestions before evaluation, one after the other.
// With neither there is no value at all, not an empty text.
std::optional<QString> QuestionRoad::toolContext() const
{
    QStringList parts;
    if (session_->lastSuggestSnapshot)
        parts << *session_->lastSuggestSnapshot;
    if (session_->lastEvalSnapshot)
        parts << *session_->lastEvalSnapshot;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('\n'));
}

// Collects the engine's facts for one question, in stages, with a progress hint for the slow ones.
// It is all or nothing: no ownership map, an exception at any stage, or a road or controller that
// has gone gives no value, even if part of the text was ready. The question is taken by value so
// that the coroutine keeps its own copy across the waits.
QCoro::Task<std::optional<QString>> QuestionRoad::brief(QString question)
{
    QPointer<QuestionRoad> self(this);
    QPointer<GameController> c = c_;
    try {
        setHint(QStringLiteral("正在分析局面…"));
        std::optional<PositionAnalysis> analysis = co_await c->quietDeepAnalyze();
        if (!self || !c)
            co_return std::nullopt;
        if (!analysis || !analysis->eval.ownership) {
            setHint(std::nullopt);
            co_return std::nullopt;
        }
        const int size = c->boardSize();
        // A reference into the game, used only up to the next co_await; after a wait the board may
        // have changed or the controller may be gone.
        const GoBoard& board = c->game().board();
        QString out = BoardBrief::zoneOverview(*analysis->eval.ownership, size) + QLatin1Char('\n');
        out += BoardBrief::build(board, size, *analysis->eval.ownership);
        const Stone toPlay = c->game().toPlay();
        // The last argument is the number of the coming move: after 10 moves the candidates are
        // for move 11.
        const std::vector<QString> candidates = GameController::candidateFacts(
            *analysis, board, size, toPlay, int(c->game().moves().size()) + 1);
        if (!candidates.empty()) {
            out += QStringLiteral("【引擎当前推荐（轮到") +
                   (toPlay == Stone::black ? QStringLiteral("黑") : QStringLiteral("白")) + QStringLiteral("棋）】\n");
            for (const QString& f : candidates)
                out += f;
        }
        QString trials = co_await whatIf(question);
        if (!self || !c)
            co_return std::nullopt;
        out += trials;

        setHint(QStringLiteral("正在回顾整局…"));
        std::optional<std::vector<MoveAnalysis>> review = co_await c->ensureLiveReview();
        if (!self || !c)
            co_return std::nullopt;
        // A review with fewer than two entries is passed over, and the worst move is not searched
        // then either.
        if (review && review->size() > 1) {
            // The worst move is searched first, so that the summary tells it by the same
            // figures as its facts.
            std::optional<QString> worst;
            // The extra search for the worst move is made only when the question is about the game
            // as a whole; other questions do without that wait.
            if (asksAboutGame(question)) {
                setHint(QStringLiteral("正在推演那手棋的得失…"));
                worst = co_await c->worstMoveFacts(*review);
                if (!self || !c)
                    co_return std::nullopt;
            }
            out += c->liveReviewFacts(*review);
            if (worst)
                out += *worst;
        }
        out += c->recentMoveFacts();
        out += c->timelineFacts();
        setHint(std::nullopt);
        co_return out;
    } catch (...) {
        // No brief: the question goes without one.
    }
    // Reached only after an exception, which may have left a progress line standing; a finished
    // brief has already cleared its own.
    if (self)
        setHint(std::nullopt);
    co_return std::nullopt;
}

// Has the engine try each point named in the question and joins the facts it returns. The trials
// run one after another, and a question without coordinates gives an empty text and no hint.
QCoro::Task<QString> QuestionRoad::whatIf(QString question)
{
    QPointer<QuestionRoad> self(this);
    QPointer<GameController> c = c_;
    const int size = c->boardSize();
    const std::vector<Point> points = coordsInQuestion(question, size);
    QString out;
    for (const Point point : points) {
        setHint(QStringLiteral("正在试算 ") + pointName(point, size) + QStringLiteral("…"));
        std::optional<QString> facts;
        // Fetched again for each point, since the variation on the board may have changed during
        // the previous trial.
        const std::vector<Point> variation = c->variationPoints();
        if (!variation.empty()) {
            long long n = c->variationStep();
            // n is the move of the variation that the asked point would replace, counted from 1.
            // It is the current step, unless the question names a move number: with an offset of
            // 10, move 13 gives n = 3. The clamp keeps it within the variation, so with five moves
            // a named move 40 gives 5, and a step of 0 gives 1.
            if (const std::optional<int> nth = nthMoveInQuestion(question))
                n = static_cast<long long>(*nth) - c->variationOffset();
            n = std::clamp<long long>(n, 1, static_cast<long long>(variation.size()));
            Stone colour = c->variationFirstColor();
            // Colours alternate from the first move on, so n = 3 flips twice and returns to the
            // first colour.
            for (long long i = 1; i < n; ++i)
                colour = opposite(colour);
            // The trial starts after the moves before n and is compared with the variation's own
            // move there: for n = 3 the first two points are the prefix and the third is the
            // comparison.
            std::vector<Point> prefix(variation.begin(), variation.begin() + (n - 1));
            const Point comparison = variation[std::size_t(n - 1)];
            const QString label = n == 1 ? QStringLiteral("当前局面（变化的第 1 手处）")
                                         : QStringLiteral("变化前 ") + QString::number(n - 1) +
                                               QStringLiteral(" 手之后的局面");
            QCoro::Task<std::optional<QString>> trial =
                c->whatIfFacts(point, comparison, std::move(prefix), colour, label);
            facts = co_await std::move(trial);
        } else {
            // Without a variation the trial starts from the current position and is compared with
            // the engine's first choice, from the deep analysis if it has suggestions, otherwise
            // from the ordinary ones. With neither, the comparison stays empty.
            std::optional<Point> comparison;
            if (const std::optional<PositionAnalysis> deep = c->deepAnalysis(); deep && !deep->suggestions.empty())
                comparison = deep->suggestions.front().point;
            else if (c->suggestions() && !c->suggestions()->empty())
                comparison = c->suggestions()->front().point;
            QCoro::Task<std::optional<QString>> trial =
                c->whatIfFacts(point, comparison, {}, std::nullopt, QStringLiteral("当前局面"));
            facts = co_await std::move(trial);
        }
        // The empty text is no result here: brief makes the same check right after its wait and
        // gives up as well.
        if (!self || !c)
            co_return QString();
        if (facts && !facts->isEmpty())
            out += *facts;
    }
    co_return out;
}

}  // namespace kavarin
