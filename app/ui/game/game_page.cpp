#include "ui/game/game_page.h"

#include "ui/account/notice_center_dialog.h"

#include "platform/microphone.h"
#include "ui/coach/chat_panel.h"

#include "appshell/updater_service.h"
#include "backend/auth_service.h"
#include "backend/device_service.h"
#include "common/fire_and_forget.h"
#include "records/game_record_service.h"
#include "ui/game/ai_area.h"
#include "ui/game/analysis_progress_panel.h"
#include "ui/game/board_column.h"
#include "ui/game/board_view.h"
#include "ui/game/state_bars.h"
#include "ui/game/review_panel.h"
#include "ui/game/review_session.h"
#include "ui/game/screen_keys.h"
#include "ui/game/status_banner.h"
#include "ui/game/whats_new_dialog.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/glyph_icon.h"
#include "ui/widgets/reading_order.h"

#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace kavarin {

namespace {

constexpr qint64 kBannerDeadlineMs = 120000;
constexpr int kSideAnimationMs = 180;
constexpr int kDrawerAnimationMs = 220;
// The smallest board a docked review keeps above its drawer, however far it is pulled up.
constexpr int kMinDockedBoard = 220;
// The latest the start-up services wait for the first frame: a page that is never shown,
// or shown where nothing is painted (a minimised window), still starts them.
constexpr int kServicesLatestMs = 1000;

bool holderEmpty(const QWidget* holder)
{
    return !holder || !holder->layout() || holder->layout()->count() == 0;
}

// The veil over the board while the drawer is open: it shows, it takes no taps.
class Veil : public QWidget {
public:
    explicit Veil(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("drawerVeil"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::black);
        setPalette(palette);
        effect_ = new QGraphicsOpacityEffect(this);
        effect_->setOpacity(0);
        setGraphicsEffect(effect_);
    }
    void fadeTo(double opacity, bool animate)
    {
        if (animation_)
            animation_->stop();
        // A hidden veil has nothing to fade out: shown for the fade it would stand over
        // the board, clear, until the fade's end.
        if (!animate || (opacity <= 0 && isHidden())) {
            effect_->setOpacity(opacity);
            setVisible(opacity > 0);
            return;
        }
        show();
        animation_ = new QPropertyAnimation(effect_, "opacity", this);
        animation_->setDuration(kDrawerAnimationMs);
        animation_->setEndValue(opacity);
        if (opacity <= 0)
            connect(animation_, &QPropertyAnimation::finished, this, [this] { hide(); });
        animation_->start(QAbstractAnimation::DeleteWhenStopped);
    }
    double target() const { return effect_->opacity(); }

private:
    QGraphicsOpacityEffect* effect_;
    QPointer<QPropertyAnimation> animation_;
};

// Takes every tap on it that nothing above it took.
class TapCatcher : public QWidget {
public:
    TapCatcher(QWidget* parent, std::function<void()> onTap) : QWidget(parent), onTap_(std::move(onTap))
    {
        setObjectName(QStringLiteral("drawerTapCatcher"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The coach panel of the AI area; it moves with the area between the column and the drawer.
ChatPanel* makeChatPanel(GamePage& page, const GamePageOptions& options)
{
    ChatPanelOptions coach;
    coach.hooks.signIn = options.signInDialog;
    coach.hooks.toast = [&page](const QString& text, AppToastKind kind) { page.toast(text, kind); };
    coach.microphone = options.microphone;
    auto* panel = new ChatPanel(page.controller(), page.llmService(), page.ttsService(), page.chatSession(), coach);
    panel->onAiReply = [&page](const QString&) { page.onAiReply(); };
    panel->onToolResult = [&page](ToolResultFocus focus) { page.onToolResult(focus); };
    panel->panelVisible = [&page] { return page.aiPanelVisible(); };
    return panel;
}

// The review panel of the AI area; its lasting state is the page's review session.
ReviewPanel* makeReviewPanel(GamePage& page, const GamePageOptions& options)
{
    ReviewPanelOptions review;
    review.hooks.signIn = options.signInDialog;
    review.headerOverlay = page.aiArea()->closeButton();
    return new ReviewPanel(page.controller(), page.llmService(), page.ttsService(), page.reviewSession(), review);
}

}  // namespace

// ---- Construction and start-up ----

GamePage::GamePage(GamePageOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      sound_(std::make_shared<SoundService>(options_.messenger)),
      files_(std::make_unique<FileService>(options_.messenger)),
      llm_(std::make_unique<LlmService>()),
      tts_(std::make_shared<TtsService>(options_.messenger)),
      chat_(std::make_unique<ChatSession>()),
      review_(std::make_unique<ReviewSession>())
{
    setObjectName(QStringLiteral("gamePage"));
    setFocusPolicy(Qt::StrongFocus);
    setFocusContainer(this);
    installFocusRing();
    changes_ = new CoalescedRefresh(this, [this] { onControllerChange(); });
    repaint_ = new CoalescedRefresh(this, [this] { refresh(); });
    initState();
    // The views read the controller, which exists from the start on.
    buildWidgets();
    setAppToastBand(banner_);
    installControls();
    setSlotWidget(GameSlot::chatPanel, makeChatPanel(*this, options_));
    // What the coach is asked, and all it says, shows where it is said: a closed drawer opens
    // for each new line of the conversation (a question, a tool at work, an answer, an error).
    connect(chat_.get(), &ChatSession::changed, this, &GamePage::onConversationChange);
    setLazySlotWidget(GameSlot::reviewPanel, [this] { return makeReviewPanel(*this, options_); });
    // One layout pass, now that everything stands.
    built_ = true;
    refresh();
}

void GamePage::initState()
{
    c_ = std::make_unique<GameController>(options_.engineFactory, options_.timings);
    c_->setBackgroundEnabled(true);
    fireAndForget(c_->loadStoneLabelMode(), QStringLiteral("loadStoneLabelMode "));
    controllerLink_ = connect(c_.get(), &GameController::changed, this, &GamePage::scheduleControllerChange);
    AuthService& auth = AuthService::instance();
    authLink_ = connect(&auth, &AuthService::changed, this, &GamePage::onAuthChange);
    GameRecordService::instance();

    const std::weak_ptr<SoundService> sound = sound_;
    c_->setOnStone([sound] {
        if (const auto s = sound.lock())
            fireAndForget([](std::shared_ptr<SoundService> held) -> QCoro::Task<void> { co_await held->playStone(); }(s),
                          QStringLiteral("playStone "));
    });
    c_->setBeforeReplaceGame([this]() -> QCoro::Task<void> { return beforeReplaceGame(); });
    c_->setOnNewGame([this] {
        fireAndForget(tts_->stop(), QStringLiteral("TtsService.stop "));
        chat_->resetForNewGame();
    });

    tts_->init();
    fireAndForget(accountContinuation(), QStringLiteral("账号恢复"));
    bannerLink_ = connect(&NoticeService::instance().bannerNotice(), &Observable::changed, this,
                          &GamePage::scheduleRefresh);
    QTimer::singleShot(kServicesLatestMs, this, &GamePage::startServices);
}

void GamePage::startServices()
{
    if (servicesStarted_)
        return;
    servicesStarted_ = true;
    fireAndForget(sound_->init(), QStringLiteral("SoundService.init "));
    fireAndForget(deviceContinuation(), QStringLiteral("设备初始化"));
    if (std::exchange(accountRefreshWaits_, false))
        fireAndForget(accountRefresh(), QStringLiteral("账号恢复"));
}

bool GamePage::event(QEvent* event)
{
    // Told once the paint itself is done, so that the frame reaches the screen first.
    if (event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        QTimer::singleShot(0, this, &GamePage::afterFirstFrame);
    }
    return QWidget::event(event);
}

void GamePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    relayout(false);
    if (firstShown_)
        return;
    firstShown_ = true;
    pairFocusCounterparts();
    setFocus();
    // The engine's warm-up and the update check start a process and the network: after
    // the first frame, or a moment after the show where nothing is painted.
    QTimer::singleShot(kServicesLatestMs, this, &GamePage::afterShow);
}

void GamePage::afterFirstFrame()
{
    startServices();
    if (firstShown_)
        afterShow();
}

void GamePage::afterShow()
{
    if (std::exchange(shownServicesStarted_, true))
        return;
    fireAndForget(c_->warmUpEngine(), QStringLiteral("warmUpEngine "));
    if (options_.updateCheck)
        options_.updateCheck();
    else
        fireAndForget(UpdaterService::checkInBackground(), QStringLiteral("UpdaterService.checkInBackground "));
}

QCoro::Task<void> GamePage::accountContinuation()
{
    QPointer<GamePage> self(this);
    co_await AuthService::instance().init();
    if (!self)
        co_return;
    fireAndForget(restoreUnfinished(), QStringLiteral("恢复未下完的对局"));
    if (!servicesStarted_) {
        accountRefreshWaits_ = true;
        co_return;
    }
    co_await accountRefresh();
}

QCoro::Task<void> GamePage::accountRefresh()
{
    QPointer<GamePage> self(this);
    bool refreshed = true;
    try {
        co_await AuthService::instance().refreshMe();
    } catch (...) {
        // Offline or signed out by the backend: the stored login goes on as it is.
        refreshed = false;
    }
    if (!self)
        co_return;
    const AuthService& auth = AuthService::instance();
    scheduleRefresh();
    auto blank = [](const std::optional<QString>& v) { return !v || v->isEmpty(); };
    // Only a fresh profile tells that nothing is bound: after a failed refresh phone and
    // e-mail are unknown, not empty.
    if (refreshed && auth.isLoggedIn() && blank(auth.phone()) && blank(auth.email()) && options_.bindAccountDialog) {
        QTimer::singleShot(0, this, [this] {
            fireAndForget(
                [](QPointer<GamePage> page) -> QCoro::Task<void> {
                    if (!page)
                        co_return;
                    co_await page->options_.bindAccountDialog(page);
                    if (page)
                        page->scheduleRefresh();
                }(this),
                QStringLiteral("绑定手机或邮箱"));
        });
    }
}

QCoro::Task<void> GamePage::deviceContinuation()
{
    QPointer<GamePage> self(this);
    DeviceService& device = DeviceService::instance();
    device.init();
    fireAndForget(device.reportOpen(), QStringLiteral("DeviceService.reportOpen "));
    if (self)
        fireAndForget(maybeShowWhatsNew(this), QStringLiteral("更新说明"));
    co_await NoticeService::instance().refresh();
    if (self)
        pushNoticeBannerWhenFree();
    NoticeService::instance().startAutoRefresh();
}

GamePage::~GamePage()
{
    clearBannerWaiter();
    disconnect(bannerLink_);
    disconnect(controllerLink_);
    disconnect(chat_.get(), nullptr, this, nullptr);
    // The views go before what they show: the panels hold references to the sessions and
    // the board to the controller.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    chat_.reset();
    review_->dispose();
    disconnect(authLink_);
    c_->dispose();
    // The music stops and the voice falls silent even though the page goes now.
    fireAndForget([](std::shared_ptr<SoundService> s) -> QCoro::Task<void> { co_await s->dispose(); }(sound_),
                  QStringLiteral("SoundService.dispose "));
    fireAndForget([](std::shared_ptr<TtsService> t) -> QCoro::Task<void> { co_await t->stop(); }(tts_),
                  QStringLiteral("TtsService.stop "));
}

void GamePage::toast(const QString& message, AppToastKind kind)
{
    if (options_.toast)
        options_.toast(userErrorText(message), kind);
    else
        showAppToast(message, kind, std::chrono::milliseconds(1600));
}

qint64 GamePage::now() const
{
    if (options_.clock)
        return options_.clock();
    return QDateTime::currentMSecsSinceEpoch();
}

// ---- The controller's hooks ----

QCoro::Task<void> GamePage::beforeReplaceGame()
{
    // The game that leaves went to the record queue on its way out (the game flows' leaving
    // hook, a local write): nothing here waits.
    c_->setCloudGameId(std::nullopt);
    co_return;
}

std::optional<qint64> GamePage::cloudGameId() const
{
    return c_->cloudGameId();
}

void GamePage::setCloudGameId(std::optional<qint64> id)
{
    c_->setCloudGameId(id);
}

// ---- Controller changes ----

void GamePage::scheduleControllerChange()
{
    changes_->schedule();
}

void GamePage::onControllerChange()
{
    GameController& c = *c_;
    // 1. The side columns follow review and the state bars.
    columns_ = syncReviewLayout(columns_, stateBarActive(), c.reviewing());
    // 2. Each review starts with no explanations, on the first tab.
    if (c.reviewing() != sessionWasReviewing_) {
        sessionWasReviewing_ = c.reviewing();
        if (sessionWasReviewing_)
            review_->clearForReviewEntry();
    }
    // 3. The portrait drawer follows review.
    syncPortraitDrawer();
    // 4. A refusal shows once until the controller clears it.
    if (c.toastText()) {
        if (c.toastText() != lastToastText_) {
            lastToastText_ = c.toastText();
            toast(*lastToastText_, AppToastKind::error);
        }
    } else {
        lastToastText_.reset();
    }
    // 5. The AI's pass.
    if (c.aiPassedNotice()) {
        c.setAiPassedNotice(false);
        toast(QStringLiteral("AI 停了一手：如果你也觉得下完了，点「停一手」即可自动数子分胜负；还有棋可下也可以继续落子"));
    }
    // 6. The result, once per end of game, also when a game that ended takes the place of
    // another that had, with no moment in between where nothing is over. A record opened
    // with its result did not end here: the opening takes it to its review instead.
    if (c.isOver()) {
        if (resultShownFor_.lock().get() != &c.game()) {
            resultShownFor_ = c.gameHandle();
            if (!c.openedFinished())
                QTimer::singleShot(0, this, [this] { emit showResultRequested(); });
        }
    } else {
        resultShownFor_.reset();
    }
    if (bannerWaiter_) {
        // Copied: the waiter may clear itself.
        const std::function<void()> waiter = bannerWaiter_;
        waiter();
    }
    refresh();
}

// ---- Account ----

void GamePage::onAuthChange()
{
    handleUserSwitch();
    scheduleRefresh();
}

void GamePage::handleUserSwitch()
{
    const std::optional<qint64> id = AuthService::instance().userId();
    if (!id)
        return;
    if (userSeen_ && id == lastUserId_) {
        c_->adoptGame();
        return;
    }
    const std::optional<qint64> old = lastUserId_;
    const bool first = !userSeen_;
    lastUserId_ = id;
    userSeen_ = true;
    if (first) {
        // The board's game, if nobody held it yet, is the signed-in user's from now on.
        c_->adoptGame();
        if (c_->game().moves().empty() && !c_->game().hasSetup())
            fireAndForget(restoreUnfinished(), QStringLiteral("恢复未下完的对局"));
        return;
    }
    qInfo().noquote() << QStringLiteral("换用户：") + QString::number(*old) + QStringLiteral(" → ") +
                             QString::number(*id) + QStringLiteral("，清掉上一个人的棋局、复盘、对话与朗读偏好");
    fireAndForget(tts_->resetUserPrefs(), QStringLiteral("TtsService.resetUserPrefs "));
    review_->resetForUserSwitch();
    chat_->resetForUserSwitch();
    // The game leaves the board with its cloud id and its sent mark (the controller's).
    fireAndForget(switchToUser(), QStringLiteral("换用户"));
}

QCoro::Task<void> GamePage::switchToUser()
{
    QPointer<GamePage> self(this);
    co_await c_->discardForUserSwitch();
    if (!self)
        co_return;
    // The discard leaves the new user's saved game (and the AI's move in it) to this restore.
    restoreAskedFor_.reset();
    co_await restoreUnfinished();
}

QCoro::Task<void> GamePage::restoreUnfinished()
{
    QPointer<GamePage> self(this);
    const std::optional<qint64> user = AuthService::instance().userId();
    if (restoreAskedFor_ && *restoreAskedFor_ == user)
        co_return;
    restoreAskedFor_ = user;
    const bool restored = co_await c_->restoreUnfinished();
    if (!restored || !self)
        co_return;
    toast(c_->mode() == GameMode::freePlay ? QStringLiteral("已恢复上次未下完的对局（自由模式，AI 不应手）")
                                           : QStringLiteral("已恢复上次未下完的对局"));
}

// ---- The notice banner ----

bool GamePage::bannerLineFree() const
{
    const GameController& c = *c_;
    return !c.setupActive() && !c.game().hasSetup() && c.mode() == GameMode::vsAI && !c.errorText() &&
           !c.engineStartingShown() && !c.aiThinking();
}

void GamePage::pushNoticeBannerWhenFree()
{
    clearBannerWaiter();
    if (bannerLineFree()) {
        showBannerThenWatchFirstMove();
        return;
    }
    const qint64 deadline = now() + kBannerDeadlineMs;
    bannerWaiter_ = [this, deadline] {
        if (now() > deadline) {
            clearBannerWaiter();
            return;
        }
        if (bannerLineFree()) {
            clearBannerWaiter();
            showBannerThenWatchFirstMove();
        }
    };
}

void GamePage::showBannerThenWatchFirstMove()
{
    NoticeService::instance().maybeShowOnBanner();
    dismissBannerOnFirstMove();
}

void GamePage::dismissBannerOnFirstMove()
{
    if (!NoticeService::instance().bannerNotice().value())
        return;
    bannerMoves_ = int(c_->game().moves().size());
    bannerWaiter_ = [this] {
        if (!NoticeService::instance().bannerNotice().value()) {
            clearBannerWaiter();
            return;
        }
        const int moves = int(c_->game().moves().size());
        if (moves > bannerMoves_) {
            clearBannerWaiter();
            NoticeService::instance().dismissBanner();
            return;
        }
        // An undo or a new game lowers the mark: the first move after it counts.
        bannerMoves_ = std::min(bannerMoves_, moves);
    };
}

void GamePage::clearBannerWaiter()
{
    bannerWaiter_ = nullptr;
}

// ---- Slots ----

QWidget* GamePage::slotHolder(GameSlot slot) const
{
    if (QWidget* inArea = aiArea_->holder(slot))
        return inArea;
    const auto it = holders_.find(slot);
    return it == holders_.end() ? nullptr : it->second;
}

void GamePage::setSlotWidget(GameSlot slot, QWidget* widget)
{
    lazySlots_.erase(slot);
    QWidget* holder = slotHolder(slot);
    QLayout* layout = holder->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    if (widget)
        layout->addWidget(widget);
    relayout(false);
}

void GamePage::setLazySlotWidget(GameSlot slot, std::function<QWidget*()> build)
{
    setSlotWidget(slot, nullptr);
    lazySlots_[slot] = std::move(build);
}

void GamePage::ensureSlot(GameSlot slot) const
{
    const auto it = lazySlots_.find(slot);
    if (it == lazySlots_.end())
        return;
    const std::function<QWidget*()> build = std::move(it->second);
    lazySlots_.erase(it);
    // Straight into the holder: this runs inside the layout pass that shows the slot.
    QWidget* widget = build();
    slotHolder(slot)->layout()->addWidget(widget);
    // Shown with its holder at once, not a turn later as a layout's new child would be.
    widget->show();
    pairFocusCounterparts();
}

void GamePage::pairFocusCounterparts() const
{
    // Each of these shows as the other goes: the keyboard on the one goes to the other.
    for (const auto& [a, b] : {std::pair{"railFold", "railUnfold"}, std::pair{"aiFold", "aiUnfold"},
                               std::pair{"headerFocus", "focusExit"}}) {
        auto* one = findChild<QWidget*>(QLatin1String(a));
        auto* other = findChild<QWidget*>(QLatin1String(b));
        if (one && other)
            setFocusCounterparts(one, other);
    }
}

void GamePage::buildLazyWidgets()
{
    for (const GameSlot slot : {GameSlot::leftColumn, GameSlot::leftRail, GameSlot::studyPanel, GameSlot::reviewPanel,
                                GameSlot::narrowStatus, GameSlot::actionBar})
        ensureSlot(slot);
    column_->setupBar();
    column_->variationBar();
    column_->trialBar();
    column_->reviewTrialBar();
    strip_->buildBars();
}

QWidget* GamePage::slotWidget(GameSlot slot) const
{
    ensureSlot(slot);
    QWidget* holder = slotHolder(slot);
    if (holderEmpty(holder))
        return nullptr;
    return holder->layout()->itemAt(0)->widget();
}

AnalysisProgressPanel* GamePage::progressPanel() const
{
    return aiArea_->progress();
}

// ---- The screen's own state ----

void GamePage::setFocusMode(bool on)
{
    if (focusMode_ == on)
        return;
    focusMode_ = on;
    refresh();
    emit stateChanged();
}

void GamePage::setRailCollapsed(bool folded)
{
    if (columns_.railCollapsed == folded)
        return;
    columns_.railCollapsed = folded;
    refresh();
    emit stateChanged();
}

void GamePage::setRightCollapsed(bool folded)
{
    if (columns_.rightCollapsed == folded)
        return;
    columns_.rightCollapsed = folded;
    refresh();
    emit stateChanged();
}

void GamePage::setOpenRatio(double ratio)
{
    if (ratio == aiOpenRatio_)
        return;
    aiOpenRatio_ = ratio;
    relayout(true);
    emit stateChanged();
}

void GamePage::collapseAiPanel()
{
    // The keyboard stays where it is: a control the drawer hides hands it on in reading
    // order (focus_keeper.h), one that stays in sight (a chip at work) keeps it.
    setOpenRatio(0);
}

void GamePage::expandAiPanel()
{
    if (aiOpenRatio_ > 0)
        return;
    setOpenRatio(drawer::defaultOpenRatio(aiMaxRatio_, layoutHeight_));
}

void GamePage::onAiReply()
{
    expandAiPanel();
}

void GamePage::onConversationChange()
{
    const std::size_t lines = chat_->messages.size();
    const bool grew = lines > conversationLines_;
    conversationLines_ = lines;
    // Only where the drawer holds the conversation (not the narrow study layout, nor a
    // wide window, where the column shows it).
    if (!grew || !drawer_->isVisible() || aiOpenRatio_ > 0)
        return;
    expandAiPanel();
    if (auto* panel = qobject_cast<ChatPanel*>(slotWidget(GameSlot::chatPanel)))
        panel->scrollToBottom();
}

void GamePage::onToolResult(ToolResultFocus focus)
{
    if (focus == ToolResultFocus::board)
        collapseAiPanel();
    else
        expandAiPanel();
}

void GamePage::drawerHandleTapped()
{
    if (aiOpenRatio_ > 0)
        setOpenRatio(0);
    else
        setOpenRatio(drawer::defaultOpenRatio(aiMaxRatio_, layoutHeight_));
}

void GamePage::drawerDragged(double startRatio, double downward)
{
    const double ratio = drawer::dragRatio(startRatio, downward, height(), aiMaxRatio_);
    if (ratio == aiOpenRatio_)
        return;
    aiOpenRatio_ = ratio;
    relayout(false);
}

void GamePage::drawerReleased(double velocity)
{
    setOpenRatio(drawer::releaseRatio(aiOpenRatio_, velocity, aiMaxRatio_));
}

void GamePage::syncPortraitDrawer()
{
    const drawer::ReviewFlags now{.reviewing = c_->reviewing(), .reviewTrial = c_->reviewTrial()};
    const std::optional<double> target =
        drawer::followReview(drawerSeen_, now, aiOpenRatio_, drawer::reviewRatio(aiMaxRatio_, layoutHeight_));
    drawerSeen_ = now;
    if (target)
        setOpenRatio(*target);
}

bool GamePage::stateBarActive() const
{
    const GameController& c = *c_;
    return c.setupActive() || c.reviewTrial() || c.trialActive() || c.showingVariation();
}

bool GamePage::boardWantsTaps() const
{
    return c_->setupActive() || c_->reviewTrial();
}

// ---- Widgets ----

void GamePage::buildWidgets()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    headerHolder_ = makeSlotHolder(QStringLiteral("headerSlot"), this);
    holders_[GameSlot::header] = headerHolder_;
    headerHolder_->installEventFilter(this);
    banner_ = new StatusBanner(this);
    connect(banner_, &StatusBanner::tapped, this, &GamePage::collapseAiPanel);
    connect(banner_, &StatusBanner::closeRequested, this,
            [](const Notice& notice) { NoticeService::instance().handleBanner(notice); });
    connect(banner_, &StatusBanner::noticeTapped, this, [this](const Notice& notice) {
        NoticeService::instance().handleBanner(notice);
        fireAndForget(showNoticeCenterDialog(this), QStringLiteral("showNoticeCenterDialog "));
    });
    main_ = new QWidget(this);
    main_->setObjectName(QStringLiteral("gameMain"));
    main_->installEventFilter(this);
    column->addWidget(headerHolder_);
    column->addWidget(banner_);
    column->addWidget(main_, 1);

    leftBox_ = new QWidget(main_);
    leftBox_->setObjectName(QStringLiteral("leftBox"));
    auto* leftLayout = new QVBoxLayout(leftBox_);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    holders_[GameSlot::leftColumn] = makeSlotHolder(QStringLiteral("leftColumnSlot"), leftBox_);
    holders_[GameSlot::leftRail] = makeSlotHolder(QStringLiteral("leftRailSlot"), leftBox_);
    leftLayout->addWidget(holders_[GameSlot::leftColumn]);
    leftLayout->addWidget(holders_[GameSlot::leftRail]);

    column_ = new BoardColumn(*c_, main_);
    column_->setObjectName(QStringLiteral("boardColumn"));
    info_ = new BoardInfoLine(*c_, main_);
    info_->setObjectName(QStringLiteral("boardInfoLine"));
    holders_[GameSlot::narrowStatus] = makeSlotHolder(QStringLiteral("narrowStatusSlot"), main_);
    holders_[GameSlot::narrowStatus]->installEventFilter(this);
    holders_[GameSlot::actionBar] = makeSlotHolder(QStringLiteral("actionBarSlot"), main_);

    rightBox_ = new QWidget(main_);
    rightBox_->setObjectName(QStringLiteral("rightBox"));
    rightBox_->installEventFilter(this);
    auto* rail = new RightRail(rightBox_);
    rightRail_ = rail;
    connect(rail, &RightRail::unfoldRequested, this, [this] { setRightCollapsed(false); });
    aiArea_ = new AiArea(rightBox_);
    strip_ = new StateBarStrip(*c_, int(kStateBarStrip));
    strip_->setObjectName(QStringLiteral("stateBarStrip"));
    aiArea_->stateBarHolder()->layout()->addWidget(strip_);
    connect(aiArea_, &AiArea::foldRequested, this, [this] { setRightCollapsed(true); });
    connect(aiArea_, &AiArea::closeRequested, this, &GamePage::collapseAiPanel);

    veil_ = new Veil(main_);
    veil_->hide();
    tapCatcher_ = new TapCatcher(main_, [this] {
        if (c_->showingVariation())
            c_->stopVariation();
        else
            collapseAiPanel();
    });
    tapCatcher_->hide();
    drawer_ = new AiDrawer(this, main_);
    drawer_->hide();

    pill_ = new FocusPill(main_);
    focusExit_ = new QToolButton(main_);
    focusExit_->setObjectName(QStringLiteral("focusExit"));
    focusExit_->setIcon(glyphIcon(Glyph::fullscreenExit, QColor(0x3D, 0x4A, 0x42)));
    focusExit_->setIconSize(QSize(18, 18));
    focusExit_->setToolTip(QStringLiteral("退出专注模式（Esc）"));
    focusExit_->setCursor(Qt::PointingHandCursor);
    focusExit_->setFixedSize(36, 36);
    focusExit_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 18px; background: white;"
                                             " color: #3D4A42; font-size: 15px; }"));
    connect(focusExit_, &QToolButton::clicked, this, [this] { setFocusMode(false); });
    pill_->hide();
    focusExit_->hide();

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (focusMode_)
            setFocusMode(false);
    });    installScreenKeys(this, *c_);
}

bool GamePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == main_ && event->type() == QEvent::Resize)
        relayout(false);
    // The right column's content is as wide as its box at every frame of the box's width
    // animation: laid out at the final width at once, it would stand out of the window.
    if (watched == rightBox_ && event->type() == QEvent::Resize) {
        rightRail_->setGeometry(rightBox_->rect());
        if (aiArea_->parentWidget() == rightBox_)
            aiArea_->setGeometry(rightBox_->rect());
    }
    // A tap on the header or the narrow status bar outside their own buttons (which take
    // their clicks themselves) closes the drawer.
    if ((watched == headerHolder_ || watched == holders_[GameSlot::narrowStatus]) &&
        event->type() == QEvent::MouseButtonRelease)
        collapseAiPanel();
    return QWidget::eventFilter(watched, event);
}

bool GamePage::focusNextPrevChild(bool next)
{
    // The screen's controls move between columns and appear as the game goes on: Tab
    // follows where they stand, not the order they were made in.
    return focusInReadingOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void GamePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    banner_->setNarrowWindow(width() < 700);
}

void GamePage::scheduleRefresh()
{
    repaint_->schedule();
}

void GamePage::refresh()
{
    const GameController& c = *c_;
    const std::optional<Notice>& notice = NoticeService::instance().bannerNotice().value();
    headerHolder_->setVisible(!focusMode_ && !holderEmpty(headerHolder_));
    if (focusMode_)
        banner_->hide();
    else
        banner_->showState(bannerState(BannerInputs::of(c, notice)), notice);

    aiArea_->progress()->showProgress(c.analysisProgress());
    pill_->showState(focusPillText({.reviewing = c.reviewing(),
                                    .reviewResultText = c.reviewResultText(),
                                    .isOver = c.isOver(),
                                    .aiThinking = c.aiThinking(),
                                    .blackToPlay = c.game().toPlay() == Stone::black,
                                    .moveCount = int(c.game().moves().size())}),
                     c.game().toPlay() == Stone::black, c.aiThinking());
    relayout(true);
}

void GamePage::placeAnimated(QWidget* widget, const QRect& target, int ms, QEasingCurve curve, bool animate)
{
    QPointer<QPropertyAnimation>& running = animations_[widget];
    if (running) {
        if (running->endValue().toRect() == target)
            return;
        running->stop();
    }
    if (!animate || !widget->isVisible() || widget->geometry() == target || widget->geometry().isEmpty()) {
        widget->setGeometry(target);
        return;
    }
    auto* animation = new QPropertyAnimation(widget, "geometry", widget);
    animation->setDuration(ms);
    animation->setEasingCurve(curve);
    animation->setEndValue(target);
    running = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void GamePage::relayout(bool animate)
{
    // A hidden page is laid out when it shows, at the size it shows with: laid out at a
    // size of the moment it would make what that size shows (a narrow page's bars).
    if (!built_ || !isVisible())
        return;
    const QRect area = main_->rect();
    arrangement_ = arrangementFor(area.width(), area.height(), focusMode_);
    const bool narrow = arrangement_ == Arrangement::narrow;
    const bool wide = arrangement_ == Arrangement::wide;
    const bool focus = arrangement_ == Arrangement::focus;
    leftBox_->setVisible(wide);
    rightBox_->setVisible(wide);
    drawer_->setVisible(narrow);
    if (!narrow)
        column_->setEnabled(true);
    holders_[GameSlot::narrowStatus]->setVisible(narrow);
    holders_[GameSlot::actionBar]->setVisible(narrow);
    info_->setVisible(false);
    pill_->setVisible(focus);
    focusExit_->setVisible(focus);
    if (!narrow) {
        static_cast<Veil*>(veil_)->fadeTo(0, false);
        tapCatcher_->hide();
    }
    if (focus)
        layoutFocus(area);
    else if (narrow)
        layoutNarrow(area, animate);
    else
        layoutWide(area, animate);
}

void GamePage::layoutWide(const QRect& area, bool animate)
{
    const GameController& c = *c_;
    const AiContent content = aiContentFor(c.studyMode(), c.reviewing(), c.analysingGame(), false);
    if (content == AiContent::study)
        ensureSlot(GameSlot::studyPanel);
    if (content == AiContent::review)
        ensureSlot(GameSlot::reviewPanel);
    if (auto* review = qobject_cast<ReviewPanel*>(slotWidget(GameSlot::reviewPanel)))
        review->setCompactChart(false);
    const WideLayout w = wideLayout(area.width(), area.height(),
                                    {.studyMode = c.studyMode(),
                                     .reviewing = c.reviewing(),
                                     .railCollapsed = columns_.railCollapsed,
                                     .rightCollapsed = columns_.rightCollapsed});
    const int left = int(std::lround(w.left));
    const int right = int(std::lround(w.right));
    if (left > 0)
        ensureSlot(w.leftRail ? GameSlot::leftRail : GameSlot::leftColumn);
    holders_[GameSlot::leftColumn]->setVisible(!w.leftRail);
    holders_[GameSlot::leftRail]->setVisible(w.leftRail);
    showWideControls(w);
    leftBox_->setVisible(left > 0);
    placeAnimated(leftBox_, QRect(0, 0, left, area.height()), kSideAnimationMs, QEasingCurve::OutCubic, animate);
    placeAnimated(rightBox_, QRect(area.width() - right, 0, right, area.height()), kSideAnimationMs,
                  QEasingCurve::OutCubic, animate);

    // The AI area comes back from the drawer into the right column.
    if (aiArea_->parentWidget() != rightBox_) {
        aiArea_->setParent(rightBox_);
        aiArea_->show();
    }
    rightRail_->setVisible(w.rightRail);
    aiArea_->setVisible(!w.rightRail);
    rightRail_->setGeometry(rightBox_->rect());
    aiArea_->setGeometry(rightBox_->rect());
    aiArea_->configure({.content = content,
                        .collapsible = w.collapsible,
                        .closable = false,
                        .stateBar = !(c.studyMode() && !c.reviewing()) && stateBarActive(),
                        .barLift = w.barLift,
                        .padding = QMargins(8, 8, 16, 12)});
    // In the wide layout the state bar stands under the AI column; the strip's holder is
    // shown only when a bar is active.

    // The centre column: the board at the top centre (its bars stand under the AI column),
    // the info line under it when there is room.
    const int cw = area.width() - left - right;
    const int ch = area.height();
    const int side = int(std::floor(std::max(0.0, w.board)));
    column_->setToolbarsAbove(false);
    column_->setBoardAlignment(Qt::AlignTop | Qt::AlignHCenter);
    column_->setGeometry(left, 10, cw, side);
    const bool info = centreShowsInfoLine(cw, ch);
    info_->setVisible(info);
    if (info)
        info_->setGeometry(left, 10 + side, cw, 38);
}

void GamePage::layoutStudyNarrow(const QRect& area)
{
    // The board over the study panel, which scrolls; no drawer and no bars.
    ensureSlot(GameSlot::studyPanel);
    drawer_->hide();
    holders_[GameSlot::narrowStatus]->hide();
    holders_[GameSlot::actionBar]->hide();
    static_cast<Veil*>(veil_)->fadeTo(0, false);
    tapCatcher_->hide();
    column_->setEnabled(true);
    const int box = std::max(0, std::min(area.width() - 8, area.height() - 300));
    column_->setToolbarsAbove(false);
    column_->setBoardAlignment(Qt::AlignCenter);
    column_->setGeometry((area.width() - box) / 2, 0, box, box);
    if (aiArea_->parentWidget() != main_) {
        aiArea_->setParent(main_);
        aiArea_->show();
    }
    aiArea_->setGeometry(0, box, area.width(), std::max(0, area.height() - box));
    aiArea_->configure({.content = AiContent::study, .padding = QMargins(16, 8, 16, 12)});
    showStudyForm(true);
}

void GamePage::layoutNarrow(const QRect& area, bool animate)
{
    const GameController& c = *c_;
    if (c.studyMode() && !c.reviewing())
        return layoutStudyNarrow(area);
    const double h = area.height();
    const NarrowLayout n = narrowLayout(area.width(), h);
    aiMaxRatio_ = n.maxRatio;
    layoutHeight_ = h;
    const double rise = drawerRise(h, aiOpenRatio_, n.maxRise);
    const bool open = aiOpenRatio_ > 0;
    const bool actionBar = !(c.reviewing() && !stateBarActive());
    // Review without a state bar has no action bar: the drawer sits at the bottom, and the
    // board stands whole above it, taking its taps, instead of under it behind a veil.
    const bool docked = !actionBar;
    const int bar = docked ? 0 : int(n.actionBar);
    const AiContent content = aiContentFor(c.studyMode(), c.reviewing(), c.analysingGame(), true);
    ensureSlot(GameSlot::narrowStatus);
    ensureSlot(GameSlot::actionBar);
    if (content == AiContent::review)
        ensureSlot(GameSlot::reviewPanel);

    QWidget* status = holders_[GameSlot::narrowStatus];
    const int statusWidth = int(std::min(area.width() - 8.0, n.boardBox - 20));
    status->setGeometry((area.width() - statusWidth) / 2, 0, statusWidth, int(kNarrowStatusBar));
    const int drawerHeight = int(std::lround(kDrawerRest + rise));
    const int drawerTop = area.height() - bar - drawerHeight;
    // The board area: between the status bar and the resting drawer (the drawer as it
    // stands, when docked).
    const int boardTop = int(kNarrowStatusBar);
    const int boardBottom = docked ? drawerTop : area.height() - bar - int(kDrawerRest);
    const int areaHeight = std::max(0, boardBottom - boardTop);
    int side = int(std::min(n.boardBox, double(area.width())));
    if (docked)
        side = std::min(side, std::max(kMinDockedBoard, areaHeight));
    // The board keeps the box's size and is clipped by what lies over it when the area is
    // smaller.
    column_->setToolbarsAbove(false);
    column_->setBoardAlignment(Qt::AlignCenter);
    const int boardY = boardTop + std::max(0, (areaHeight - side) / 2);
    column_->setGeometry((area.width() - side) / 2, boardY, side, side);
    // Docked, the drawer covers the board only when it was pulled up past its room.
    const bool covers = open && (!docked || boardY + side > drawerTop);

    QWidget* actions = holders_[GameSlot::actionBar];
    actions->setVisible(actionBar);
    actions->setGeometry(0, area.height() - bar, area.width(), bar);

    veil_->setGeometry(0, 0, area.width(), area.height());
    static_cast<Veil*>(veil_)->fadeTo(covers ? 0.28 : 0, animate);

    const bool catcher = covers && !boardWantsTaps();
    tapCatcher_->setVisible(catcher);
    // What the catcher takes no tap for is no Tab stop either: a key would play a stone (the
    // confirm button) the drawer hides.
    column_->setEnabled(!catcher);
    if (catcher) {
        const int bottom = int(bar + kDrawerRest + rise);
        tapCatcher_->setGeometry(0, int(kNarrowStatusBar), area.width(),
                                 std::max(0, area.height() - int(kNarrowStatusBar) - bottom));
    }

    if (aiArea_->parentWidget() != drawer_)
        drawer_->adopt(aiArea_);
    aiArea_->configure({.content = content,
                        .collapsible = false,
                        .closable = open,
                        .stateBar = false,
                        .barLift = 0,
                        .padding = QMargins(12, 0, 12, 2)});
    if (auto* review = qobject_cast<ReviewPanel*>(slotWidget(GameSlot::reviewPanel)))
        review->setCompactChart(true);
    drawer_->setRaised(open);
    placeAnimated(drawer_, QRect(0, drawerTop, area.width(), drawerHeight),
                  kDrawerAnimationMs, QEasingCurve::OutCubic, animate);
    veil_->raise();
    tapCatcher_->raise();
    drawer_->raise();
    actions->raise();
    status->raise();
}

void GamePage::layoutFocus(const QRect& area)
{
    const int top = 8;
    const QSize pill = pill_->sizeHint();
    pill_->setGeometry(12, top, pill.width(), pill.height());
    focusExit_->move(area.width() - 12 - focusExit_->width(), top);
    const int boardTop = top + 36 + 8;
    // The board with its bars above it, at the top centre of the rest.
    column_->setToolbarsAbove(true);
    column_->setBoardAlignment(Qt::AlignTop | Qt::AlignHCenter);
    column_->setGeometry(8, boardTop, std::max(0, area.width() - 16), std::max(0, area.height() - boardTop - 8));
    pill_->raise();
    focusExit_->raise();
}

}  // namespace kavarin
