#pragma once
// The road of one question to the coach: the question enters the conversation, the engine
// computes a brief of facts for it through the controller (each step shown as the pending
// answer's progress line), the board context and the last tool results are added, the
// conversation goes to the language-model service, and the answer streams into the
// conversation piece by piece, cut into speech pieces when it is read aloud. Also the
// coach's shared handling of sign-in-required failures.
//
// It belongs to one chat panel (its parent widget). The conversation, the controller and
// the speech service belong to the game screen: a flow whose panel has gone keeps writing
// the answer into the conversation, and stops only where it would need the panel.

#include "coach/chat_session.h"
#include "controller/game_controller.h"
#include "voice/tts_service.h"
#include "ui/widgets/app_toast.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace kavarin {

class LlmService;

// What the coach needs from its surroundings; the game screen fills it, tests their own.
struct CoachHooks {
    // The sign-in dialog over `context` with a hint line; true after a sign-in. None: the
    // dialog is not available and counts as closed.
    std::function<QCoro::Task<bool>(QWidget* context, std::optional<QString> hint)> signIn;
    // Whether an answer is read aloud. None: confirmBeforeAutoSpeak, which asks the first-run
    // question when it is due.
    std::function<QCoro::Task<bool>(QWidget* context)> autoSpeakGate;
    // A usage event. None: DeviceService's.
    std::function<void(const QString&)> reportEvent;
    // A toast. None: showAppToast for 1600 ms.
    std::function<void(const QString&, AppToastKind)> toast;
    // Whether somebody is signed in. None: the account service's.
    std::function<bool()> signedIn;
};

class QuestionRoad : public QObject {
    Q_OBJECT
public:
    QuestionRoad(GameController& controller, const LlmService& llm, TtsService& tts, ChatSession& session,
                 CoachHooks hooks, QWidget* panel);

    // Sends the input box's text, trimmed, as a question; nothing when it is blank or an
    // answer is pending. Returns at once; the flow runs on.
    void send();
    // The flow itself, for tests that await it.
    // afterSignIn: the question is sent again after the sign-in its refusal asked for.
    QCoro::Task<void> sendQuestion(bool afterSignIn = false);

    // A sign-in-required failure opens the sign-in dialog (not awaited) and is handled;
    // false for every other failure.
    bool handleAiError(const std::exception_ptr& failure);
    // The text a failure shows in the conversation ("未知错误" for one of no known kind).
    static QString failureText(const std::exception_ptr& failure);

    // The objective summary of the game for the model.
    QString boardContext() const;
    // The last suggestion and evaluation snapshots, or none.
    std::optional<QString> toolContext() const;
    // The engine's facts for the question, or none when no brief could be made.
    QCoro::Task<std::optional<QString>> brief(QString question);
    // The trials of up to two points named in the question ("" when none is named).
    QCoro::Task<QString> whatIf(QString question);

    // The panel's own parts of the flow.
    std::function<void()> scrollToBottom;
    std::function<void(const QString&)> onAiReply;
    // Puts the caret after the input's last character.
    std::function<void()> caretToEnd;

    // Whether an automatic reading may happen now (the gate above).
    QCoro::Task<bool> mayReadAloud();

    const CoachHooks& hooks() const { return hooks_; }
    void reportEvent(const QString& event) const;
    void toast(const QString& text, AppToastKind kind) const;
    bool signedIn() const;

private:
    void setHint(std::optional<QString> hint);

    QPointer<GameController> c_;
    const LlmService& llm_;
    QPointer<TtsService> tts_;
    QPointer<ChatSession> session_;
    CoachHooks hooks_;
    QPointer<QWidget> panel_;
};

}  // namespace kavarin
