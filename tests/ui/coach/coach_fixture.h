#pragma once
// The coach panel's tests: a shown chat panel over the real controller (the fake KataGo),
// the real conversation, language-model client and speech service on the loopback backend,
// and the panel's own speech input with a fake microphone. The sign-in dialog, the
// automatic-reading question, usage events and toasts are recorded stand-ins.

#include "app_globals.h"
#include "controller/controller_fixture.h"
#include "support/drain_events.h"
#include "support/fake_microphone.h"
#include "support/tts_test_support.h"
#include "support/wait.h"

#include "backend/backend_client.h"
#include "coach/chat_session.h"
#include "coach/llm_service.h"
#include "ui/coach/chat_panel.h"

#include <QJsonArray>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include "loopback_backend.h"

namespace kavarin::testing {

using namespace std::chrono_literals;

inline constexpr const char* kChatPath = "/api/kavarin/c/ai/chat/stream";
inline constexpr const char* kSynthPath = "/api/kavarin/c/v2/ai/tts";
inline constexpr const char* kTicketPath = "/api/kavarin/c/ai/asr/ticket";
inline constexpr const char* kAsrSocketPath = "/api/websocket/asr";

// A streamed chat reply: one SSE line per delta, each after its pause.
inline LoopbackReply chatReply(std::vector<std::pair<milliseconds, QString>> deltas)
{
    LoopbackReply reply;
    reply.headers.emplace_back("Content-Type", "text/event-stream");
    for (const auto& [after, delta] : deltas) {
        const QByteArray json = QJsonDocument(QJsonObject{{"delta", delta}}).toJson(QJsonDocument::Compact);
        reply.stream.push_back({after, "data: " + json + "\n"});
    }
    reply.stream.push_back({0ms, "data: {\"done\":true}\n"});
    return reply;
}

class CoachTest : public ControllerTest {
protected:
    struct Toast {
        QString text;
        AppToastKind kind;
    };

    void SetUp() override
    {
        AuthService::instance();
        profile.useBackend(backend.origin());
        BackendClient::setSession({
            .token = [this] { return token; },
            .signOut = [this]() -> QCoro::Task<void> {
                token.reset();
                co_return;
            },
        });
        tts = std::make_unique<TtsService>(&host, TtsTimings{.synthesis = {2000ms, 2000ms}, .clipMargin = 0ms});
        session = std::make_unique<ChatSession>();
    }

    void TearDown() override
    {
        rootNavigatorKey().install(nullptr);
        window.reset();
        tts.reset();
        drainEvents();
        BackendClient::setSession({});
        ControllerTest::TearDown();
    }

    ChatPanel& panel(const QString& script = {}, QSize size = {380, 640})
    {
        GameController& c = make(script);
        ChatPanelOptions options;
        options.hooks.signIn = [this](QWidget*, std::optional<QString> hint) -> QCoro::Task<bool> {
            signInHints.push_back(hint.value_or(QString()));
            if (signInSucceeds)
                token = QStringLiteral("tok-new");
            if (duringSignIn)
                duringSignIn();
            co_return signInSucceeds;
        };
        options.hooks.autoSpeakGate = [this](QWidget*) -> QCoro::Task<bool> {
            ++gateCalls;
            if (beforeGateAnswer)
                beforeGateAnswer();
            co_return readAloud;
        };
        options.hooks.reportEvent = [this](const QString& event) { events.push_back(event); };
        options.hooks.toast = [this](const QString& text, AppToastKind kind) { toasts.push_back({text, kind}); };
        options.hooks.signedIn = [this] { return token.has_value() && !token->isEmpty(); };
        options.microphone = [this] {
            auto made = std::make_unique<FakeMicrophone>();
            mic = made.get();
            return made;
        };
        options.asrTimeouts.finalText = 2000ms;
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(12, 12, 12, 12);
        chat = new ChatPanel(c, quickIdle ? quickLlm : llm, *tts, *session, std::move(options), window.get());
        chat->onAiReply = [this](const QString& answer) { replies.push_back(answer); };
        layout->addWidget(chat);
        window->show();
        rootNavigatorKey().install(window.get());
        drainEvents();
        return *chat;
    }

    // Types the question and presses Enter in the input.
    void ask(const QString& question)
    {
        chat->input()->setPlainText(question);
        QTest::keyClick(chat->input(), Qt::Key_Return);
    }
    // Generous: a question runs the engine's whole brief, slow on a loaded two-core machine.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000) const
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }
    bool idle() const { return !session->sending && !session->aiSpeaking; }

    // The answer of the question resetAndAskAgain() asks, slow to begin.
    static LoopbackReply slowNewAnswer()
    {
        LoopbackReply reply = chatReply({{0ms, "新的回答"}});
        // Well past resetAndAskAgain()'s look at the flag, well inside the reply's 5 s to begin.
        reply.delay = 3500ms;
        return reply;
    }
    // A reset and a new question (answered by slowNewAnswer()): the flow that ran before
    // the reset ends meanwhile and leaves the new question's flag alone.
    void resetAndAskAgain(const char* oldFlow)
    {
        session->resetForNewGame();
        ask("新问题");
        ASSERT_TRUE(session->sending);
        // The old flow's end comes within this second (its own replies are short); the new
        // answer only after three and a half.
        QTest::qWait(1000);
        EXPECT_TRUE(session->sending) << oldFlow << "'s end";
        ASSERT_TRUE(waitFor([&] { return idle() && !replies.empty(); }));
        EXPECT_EQ(transcript(), (std::vector<QString>{"user: 新问题", "assistant: 新的回答"}));
    }

    std::vector<LoopbackRequest> chatRequests() const { return backend.requestsTo(kChatPath); }
    QJsonArray sentMessages(std::size_t index = 0) const
    {
        return chatRequests().at(index).json().value(QStringLiteral("messages")).toArray();
    }
    std::vector<QString> synthTexts() const
    {
        std::vector<QString> texts;
        for (const LoopbackRequest& r : backend.requestsTo(kSynthPath))
            texts.push_back(r.json().value(QStringLiteral("text")).toString());
        return texts;
    }
    // What the conversation holds, as "user: …" / "assistant: …" / the history text.
    std::vector<QString> transcript() const
    {
        std::vector<QString> lines;
        for (const ChatMessagePtr& m : session->messages) {
            if (const auto* t = dynamic_cast<const TextMessage*>(m.get()))
                lines.push_back((t->role == ChatRole::user ? "user: " : "assistant: ") + t->text);
            else
                lines.push_back(m->toTurnText());
        }
        return lines;
    }

    LoopbackBackend backend;
    std::optional<QString> token = QStringLiteral("tok-1");
    FakeSoundHost host;
    // Limits no busy machine reaches by accident: a test's answer ends by what its server sends.
    LlmService llm{{.transport = {.connect = 30000ms, .replyBegin = 30000ms, .idle = 30000ms, .maxBody = 1 << 20, .maxLine = 1 << 16},
                    .idle = 30000ms}};
    // For a test whose server stops sending mid-answer: the stall is told soon (panel() uses
    // it when quickIdle is set).
    LlmService quickLlm{{.transport = {.connect = 30000ms, .replyBegin = 30000ms, .idle = 400ms, .maxBody = 1 << 20, .maxLine = 1 << 16},
                         .idle = 400ms}};
    bool quickIdle = false;
    std::unique_ptr<TtsService> tts;
    std::unique_ptr<ChatSession> session;
    std::unique_ptr<QWidget> window;
    ChatPanel* chat = nullptr;
    FakeMicrophone* mic = nullptr;

    bool readAloud = false;
    int gateCalls = 0;
    std::function<void()> beforeGateAnswer;
    bool signInSucceeds = false;
    // What else happens while the sign-in dialog is open (another user signing in).
    std::function<void()> duringSignIn;
    std::vector<QString> signInHints;
    std::vector<QString> events;
    std::vector<Toast> toasts;
    std::vector<QString> replies;
};

}  // namespace kavarin::testing
