#pragma once
// The game screen: the app's one home screen, alive for the whole run. It owns the game
// controller and one each of the sound, file, language-model and speech services, the coach
// conversation and the review session; it starts the process-wide services in their order,
// restores the unfinished game, schedules the notice banner, follows account switches and
// arranges its persistent widgets for the window (wide, narrow with the AI drawer, focus).
//
// Later screens fill the page's slots (setSlotWidget): an empty slot shows nothing.

#include "appshell/file_service.h"
#include "appshell/sound_service.h"
#include "backend/notice_service.h"
#include "coach/chat_session.h"
#include "coach/llm_service.h"
#include "controller/game_controller.h"
#include "ui/game/ai_area.h"
#include "ui/game/game_layout.h"
#include "ui/game/game_slot.h"
#include "ui/widgets/app_toast.h"
#include "voice/tts_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QStackedWidget;
class QToolButton;

namespace kavarin {

namespace platform {
class Microphone;
}

class AnalysisProgressPanel;
class BoardColumn;
class BoardInfoLine;
class CoalescedRefresh;
class StateBarStrip;
class FocusPill;
class GameSettingsDialog;
class LeftRail;
class ReviewSession;
class StatusBanner;

// The screen's flows that its controls start; each is pointed at its implementation with
// GamePage::setFlow (game_controls.cpp gives the defaults).
enum class ScreenFlow { openHistory, openGame, saveGame, runJudge, runReview, showResult, gameSettings };

// What the page needs from outside; the program takes the defaults, tests their own.
struct GamePageOptions {
    EngineFactory engineFactory = createBundledEngine;
    ControllerTimings timings = {};
    platform::MethodMessenger* messenger = platform::appMessenger();
    // Milliseconds of a steady clock (the banner's 120 s deadline); none: the system's.
    std::function<qint64()> clock;
    // Every toast of the game screen; none: showAppToast for 1600 ms.
    std::function<void(const QString&, AppToastKind)> toast;
    // The background update check after the first frame; none: UpdaterService's.
    std::function<void()> updateCheck;
    // The binding prompt for a signed-in user without phone or e-mail; none: no prompt.
    std::function<QCoro::Task<bool>(QWidget*)> bindAccountDialog;
    // The sign-in dialog with a hint line, opened by the coach; none: not available.
    std::function<QCoro::Task<bool>(QWidget*, std::optional<QString>)> signInDialog;
    // The coach's microphone; none: the system's.
    std::function<std::unique_ptr<platform::Microphone>()> microphone;
};

class GamePage : public QWidget, public AiDrawerHost {
    Q_OBJECT
public:
    explicit GamePage(GamePageOptions options = {}, QWidget* parent = nullptr);
    ~GamePage() override;

    GameController& controller() const { return *c_; }
    SoundService& soundService() const { return *sound_; }
    FileService& fileService() const { return *files_; }
    const LlmService& llmService() const { return *llm_; }
    TtsService& ttsService() const { return *tts_; }
    ChatSession& chatSession() const { return *chat_; }
    ReviewSession& reviewSession() const { return *review_; }

    // ---- Slots ----
    // Puts the widget into the slot (the page takes it), replacing what was there.
    void setSlotWidget(GameSlot slot, QWidget* widget);
    // Builds the slot's widget the first time the slot shows (or is asked for): what the
    // first frame does not show costs the start nothing. Replaced by setSlotWidget.
    void setLazySlotWidget(GameSlot slot, std::function<QWidget*()> build);
    // Builds now every widget made on first use (for tests that look at them all at once).
    void buildLazyWidgets();
    QWidget* slotWidget(GameSlot slot) const;

    // ---- Flows started by the screen's controls ----
    void setFlow(ScreenFlow flow, std::function<void()> run) { flows_[flow] = std::move(run); }
    void runFlow(ScreenFlow flow);
    // The open game settings dialog, or null.
    GameSettingsDialog* settingsDialog() const;

    // ---- The screen's own state ----
    bool focusMode() const { return focusMode_; }
    void setFocusMode(bool on);
    bool railCollapsed() const { return columns_.railCollapsed; }
    void setRailCollapsed(bool folded);
    bool rightCollapsed() const { return columns_.rightCollapsed; }
    void setRightCollapsed(bool folded);
    double aiOpenRatio() const override { return aiOpenRatio_; }
    double aiMaxRatio() const { return aiMaxRatio_; }
    double layoutHeight() const { return layoutHeight_; }
    // The cloud record of the game on the board: the game's own (kept with it by the
    // controller, the game put away for the other mode too).
    std::optional<qint64> cloudGameId() const;
    void setCloudGameId(std::optional<qint64> id);
    Arrangement arrangement() const { return arrangement_; }
    // The chat panel is seen: false only in the closed drawer.
    bool aiPanelVisible() const { return arrangement_ != Arrangement::narrow || aiOpenRatio_ > 0; }

    // Closes the portrait drawer (taps on the header, the banner, the narrow status bar,
    // the tap catcher, the drawer's close button, a board tool result).
    void collapseAiPanel();
    // Opens a closed drawer to its default ratio.
    void expandAiPanel();
    // A coach answer is complete / a tool result asks to reveal the text or the board.
    void onAiReply();
    void onToolResult(ToolResultFocus focus);
    // The conversation changed: a new line of it opens a closed drawer.
    void onConversationChange();
    // The drawer's handle: tap, drag and its end (speed in px/s, downward positive).
    void drawerHandleTapped() override;
    void drawerDragged(double startRatio, double downward) override;
    void drawerReleased(double velocity) override;

    // The toast of the game screen (1600 ms).
    void toast(const QString& message, AppToastKind kind = AppToastKind::info);

    // The widgets, for the screens that build on the page and for tests.
    StatusBanner* banner() const { return banner_; }
    BoardColumn* boardColumn() const { return column_; }
    BoardInfoLine* infoLine() const { return info_; }
    StateBarStrip* stateBarStrip() const { return strip_; }
    AiArea* aiArea() const { return aiArea_; }
    AiDrawer* drawer() const { return drawer_; }
    AnalysisProgressPanel* progressPanel() const;
    QWidget* leftBox() const { return leftBox_; }
    QWidget* rightBox() const { return rightBox_; }
    QWidget* rightRail() const { return rightRail_; }
    QWidget* veil() const { return veil_; }
    QWidget* tapCatcher() const { return tapCatcher_; }
    FocusPill* focusPill() const { return pill_; }
    QToolButton* focusExit() const { return focusExit_; }

signals:
    // The game became over: the game flows show the result (after the next frame).
    void showResultRequested();
    // The screen's own state changed (the page refreshes itself too).
    void stateChanged();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void pairFocusCounterparts() const;

private:
    // ---- Start-up ----
    void initState();
    // What the first frame does not need starts once it has been painted (afterFirstFrame),
    // or at the latest a moment after the page was made, shown or not: the sound files, the
    // device and notice services, the account's refresh.
    void startServices();
    void afterFirstFrame();
    // The engine's warm-up and the update check, once: after the shown page's first frame.
    void afterShow();
    QCoro::Task<void> accountContinuation();
    QCoro::Task<void> accountRefresh();
    QCoro::Task<void> deviceContinuation();
    // ---- Controller, account and notices ----
    void onControllerChange();
    void scheduleControllerChange();
    void onAuthChange();
    void handleUserSwitch();
    QCoro::Task<void> switchToUser();
    QCoro::Task<void> restoreUnfinished();
    QCoro::Task<void> beforeReplaceGame();
    // ---- Notice banner scheduling ----
    bool bannerLineFree() const;
    void pushNoticeBannerWhenFree();
    void showBannerThenWatchFirstMove();
    void dismissBannerOnFirstMove();
    void clearBannerWaiter();
    qint64 now() const;
    // ---- Layout ----
    void buildWidgets();
    void refresh();
    void scheduleRefresh();
    void relayout(bool animate);
    void layoutWide(const QRect& area, bool animate);
    void layoutNarrow(const QRect& area, bool animate);
    void layoutStudyNarrow(const QRect& area);
    void layoutFocus(const QRect& area);
    void showWideControls(const WideLayout& w);
    void showStudyForm(bool twoColumn);
    void placeAnimated(QWidget* widget, const QRect& target, int ms, QEasingCurve curve, bool animate);
    void syncPortraitDrawer();
    void setOpenRatio(double ratio);
    bool stateBarActive() const;
    bool boardWantsTaps() const;
    QWidget* slotHolder(GameSlot slot) const;
    // Builds a lazy slot's widget now, if it is still to be built.
    void ensureSlot(GameSlot slot) const;

    GamePageOptions options_;
    // The page's own objects, made in this order.
    std::shared_ptr<SoundService> sound_;
    std::unique_ptr<FileService> files_;
    std::unique_ptr<LlmService> llm_;
    std::shared_ptr<TtsService> tts_;
    std::unique_ptr<ChatSession> chat_;
    std::unique_ptr<ReviewSession> review_;
    std::unique_ptr<GameController> c_;

    // ---- State ----
    std::optional<qint64> lastUserId_;
    bool userSeen_ = false;  // an account notification carried a user id in this run
    std::optional<QString> lastToastText_;
    // The game whose end the result was shown for; none while the game goes on.
    std::weak_ptr<const GoGame> resultShownFor_;
    // The one pending notice-banner listener, run on every controller change.
    std::function<void()> bannerWaiter_;
    int bannerMoves_ = 0;
    bool sessionWasReviewing_ = false;
    bool focusMode_ = false;
    SideColumns columns_;
    double aiOpenRatio_ = 0;
    std::size_t conversationLines_ = 0;
    double aiMaxRatio_ = 0.6;
    double layoutHeight_ = 0;
    drawer::ReviewFlags drawerSeen_;
    // The unfinished game was asked for this user (none: the shared one): a second request
    // for the same user does nothing, however the controller's restore is timed.
    std::optional<std::optional<qint64>> restoreAskedFor_;
    bool firstShown_ = false;
    bool built_ = false;  // the constructor is done: the page lays itself out once shown
    bool painted_ = false;
    bool servicesStarted_ = false;
    bool shownServicesStarted_ = false;
    // The account was read before the services started: its refresh waits for them.
    bool accountRefreshWaits_ = false;
    CoalescedRefresh* changes_ = nullptr;  // the controller's notifications, once a turn
    CoalescedRefresh* repaint_ = nullptr;
    Arrangement arrangement_ = Arrangement::wide;
    QMetaObject::Connection controllerLink_;
    QMetaObject::Connection authLink_;
    QMetaObject::Connection bannerLink_;

    // ---- Widgets (persistent) ----
    QWidget* headerHolder_ = nullptr;
    StatusBanner* banner_ = nullptr;
    QWidget* main_ = nullptr;
    QWidget* leftBox_ = nullptr;
    QWidget* rightBox_ = nullptr;
    QWidget* rightRail_ = nullptr;
    BoardColumn* column_ = nullptr;
    BoardInfoLine* info_ = nullptr;
    StateBarStrip* strip_ = nullptr;
    AiArea* aiArea_ = nullptr;
    AiDrawer* drawer_ = nullptr;
    QWidget* veil_ = nullptr;
    QWidget* tapCatcher_ = nullptr;
    FocusPill* pill_ = nullptr;
    QToolButton* focusExit_ = nullptr;
    std::map<GameSlot, QWidget*> holders_;
    mutable std::map<GameSlot, std::function<QWidget*()>> lazySlots_;
    // The header, cards, bars and study panel (game_controls.cpp).
    void installControls();
    std::map<ScreenFlow, std::function<void()>> flows_;
    QPointer<GameSettingsDialog> settingsDialog_;
    LeftRail* leftRail_ = nullptr;
    QStackedWidget* studyForms_ = nullptr;  // the study panel in one column, then in two
    std::map<QWidget*, QPointer<QPropertyAnimation>> animations_;
};

}  // namespace kavarin
