#pragma once
// The coach panel beside the board or in the AI drawer: the title, the conversation of a
// ChatSession, the tool chips and the input row, where the user types a question or holds
// the microphone button to speak one. The conversation, its busy flags and the input's
// text belong to the session; the panel holds only what one shown panel needs (the list's
// scroll, push-to-talk and its own speech input, the speaking pulse, the last move count).
//
// For the coach tools (coach_tools.h, made by the panel): setChipBar() fills the row
// between the list and the input, and speakAuto(),
// stopSpeaking(), withSpeechStopped(), isSpeaking() and pulse() read aloud from a card
// (ReadingControls put them together under a text).

#include "coach/chat_session.h"
#include "ui/coach/coach_tools.h"
#include "ui/coach/message_views.h"
#include "ui/coach/question_road.h"
#include "voice/asr_stream_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace kavarin {

class CoalescedRefresh;
class GameController;
class LlmService;
class TtsService;

namespace platform {
class Microphone;
}

// A round icon button: send (a return arrow), microphone or close. Besides clicked() it
// tells a press, a release and a cancel (the window lost the pointer while it was held).
class CircleButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Icon { send, mic, close };
    explicit CircleButton(Icon icon, QWidget* parent = nullptr);
    void setIcon(Icon icon);
    Icon icon() const { return icon_; }
    // The icon when the pointer went down: a release or tap belongs to what was pressed,
    // even when the icon changed on the way (the microphone becomes the close button).
    Icon pressedIcon() const { return pressedIcon_; }
    // The red circle of a recording microphone.
    void setRecording(bool recording);
    bool recording() const { return recording_; }
    QSize sizeHint() const override { return {30, 30}; }

signals:
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Icon icon_;
    Icon pressedIcon_;
    bool recording_ = false;
};

struct ChatPanelOptions {
    CoachHooks hooks;
    // The panel's own microphone; none: the system's.
    std::function<std::unique_ptr<platform::Microphone>()> microphone;
    AsrTimeouts asrTimeouts = {};
};

class ChatPanel : public QWidget, public ReadAloud, public CoachToolsHost {
    Q_OBJECT
public:
    ChatPanel(GameController& controller, const LlmService& llm, TtsService& tts, ChatSession& session,
              ChatPanelOptions options = {}, QWidget* parent = nullptr);
    ~ChatPanel() override;

    // An answer has completed (the game screen opens a closed drawer).
    std::function<void(const QString&)> onAiReply;
    // A tool result asks to reveal the text or the board.
    std::function<void(ToolResultFocus)> onToolResult;
    // False only while the panel sits in a closed drawer; none: always seen.
    std::function<bool()> panelVisible;
    bool isPanelVisible() const override { return !panelVisible || panelVisible(); }
    // Shown at the right end of the title row (the panel takes it).
    void setTitleTrailing(QWidget* widget);

    // ---- For the coach tools ----
    // The row between the list and the input (the panel takes it, replacing what was there).
    void setChipBar(QWidget* bar) override;
    QWidget* chipBar() const;

    // Reads a text aloud, marking it as the text being read while it lasts.
    QCoro::Task<void> speak(QString text);
    // speak() without waiting for it.
    void speakNow(QString text) override;
    // The same after the automatic-reading question said yes; not awaited.
    void speakAuto(QString text) override;
    void stopSpeaking() override;
    // Stops a reading the panel started, then runs the action (the card buttons).
    void withSpeechStopped(const std::function<void()>& action) override;
    // `text` is the one being read aloud.
    bool isSpeaking(const QString& text) const override;
    // 0..1 and back every 900 ms while a text is shown as being read; drives the speaking
    // indicators.
    QVariantAnimation* pulse() const override { return pulse_; }
    ReadAloud& reader() override { return *this; }
    void showToolResult(ToolResultFocus focus) override
    {
        if (onToolResult)
            onToolResult(focus);
    }
    // Brings the end of the list into view after the next layout (220 ms, ease-out); while
    // an answer streams only when the user has not scrolled up to read.
    void scrollToBottom() override;
    void followToBottom();

    QuestionRoad& road() const { return *road_; }
    CoachTools& tools() const { return *tools_; }
    ChatSession& session() const override { return *session_; }
    GameController& controller() const override { return *c_; }
    TtsService& tts() const { return *tts_; }
    const LlmService& llm() const override { return llm_; }
    void send() { road_->send(); }
    bool handleAiError(const std::exception_ptr& failure) override { return road_->handleAiError(failure); }
    void toast(const QString& text, AppToastKind kind = AppToastKind::info) const { road_->toast(text, kind); }

    // ---- Push-to-talk ----
    QCoro::Task<void> startRecording();
    QCoro::Task<void> stopRecordingAndSend();
    QCoro::Task<void> cancelRecording();
    void cancelRecognizing();
    // Leaves a start still waiting for the backend.
    void cancelStarting();
    bool recording() const { return recording_; }
    bool recognizing() const { return recognizing_; }
    AsrStreamService& speechInput() const { return *asr_; }

    // busy: an answer or tool pending, a reading running or a recognition awaited.
    bool busy() const;
    bool canSend() const;

    // Brings every widget in line with the state now (also done once per event-loop turn
    // after each change).
    void refresh();
    void flushRefresh();

    // ---- Widgets, for tests ----
    QPlainTextEdit* input() const { return input_; }
    CircleButton* sendButton() const { return send_; }
    Spinner* sendSpinner() const { return sendSpinner_; }
    CircleButton* micButton() const { return mic_; }
    // "停止回答": shown while an answer streams; ends it, the text so far staying.
    QToolButton* stopAnswerButton() const { return stopAnswer_; }
    QScrollArea* messageArea() const { return scroll_; }
    QWidget* emptyHint() const { return emptyHint_; }
    LoadingRow* loadingRow() const { return loading_; }
    const std::vector<MessageView*>& rows() const { return rows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets();
    void refreshRows();
    void refreshInput();
    MessageView* makeRow(const ChatMessagePtr& message);
    void setInputText(const QString& text);
    void fitInputHeight();
    void pulseRun(bool on);
    void onSpeakingChanged();
    void onController();
    void animateToEnd();
    void stopAnswer();

    QPointer<GameController> c_;
    const LlmService& llm_;
    QPointer<TtsService> tts_;
    QPointer<ChatSession> session_;
    ChatPanelOptions options_;
    QuestionRoad* road_;
    CoachTools* tools_ = nullptr;

    // ---- One shown panel's state ----
    bool recording_ = false;
    bool recognizing_ = false;
    int asrGen_ = 0;
    // The microphone is starting; a release or cancel meanwhile is kept for when it has.
    bool starting_ = false;
    enum class PendingEnd { none, release, cancel };
    PendingEnd pendingEnd_ = PendingEnd::none;
    std::unique_ptr<AsrStreamService> asr_;
    QVariantAnimation* pulse_ = nullptr;
    std::optional<int> lastMoveCount_;
    // The list follows a streaming answer until the user scrolls up.
    bool followEnd_ = true;
    bool scrollingToEnd_ = false;
    bool scrollQueued_ = false;
    CoalescedRefresh* changes_ = nullptr;

    // ---- Widgets ----
    QWidget* titleRow_ = nullptr;
    QWidget* trailing_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QWidget* emptyHint_ = nullptr;
    LoadingRow* loading_ = nullptr;
    QWidget* chipHolder_ = nullptr;
    QWidget* chip_ = nullptr;
    QPlainTextEdit* input_ = nullptr;
    QStackedWidget* sendStack_ = nullptr;
    CircleButton* send_ = nullptr;
    Spinner* sendSpinner_ = nullptr;
    CircleButton* mic_ = nullptr;
    QToolButton* stopAnswer_ = nullptr;
    std::vector<MessageView*> rows_;
};

}  // namespace kavarin
