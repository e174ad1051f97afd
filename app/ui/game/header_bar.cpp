#include "ui/game/header_bar.h"

#include "appshell/updater_service.h"
#include "backend/auth_service.h"
#include "backend/device_service.h"
#include "backend/notice_service.h"
#include "common/fire_and_forget.h"
#include "ui/account/change_password_dialog.h"
#include "ui/account/delete_account_dialog.h"
#include "ui/account/login_dialog.h"
#include "ui/game/game_page.h"
#include "ui/game/pending_dialogs.h"
#include "ui/widgets/wait_card.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/ui_kit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace kavarin {

namespace {

QString symbolOf(ModeEntry entry)
{
    switch (entry) {
    case ModeEntry::vsAI:
        return QStringLiteral("⚙");
    case ModeEntry::freePlay:
        return QStringLiteral("⚇");
    case ModeEntry::study:
        break;
    }
    return QStringLiteral("✍");
}

bool isImageAvatar(const QString& avatar)
{
    return avatar.startsWith(QLatin1Char('/')) || avatar.startsWith(QStringLiteral("http"));
}

// The logo: a translucent rounded square with a black and a white stone.
class LogoMark : public QWidget {
public:
    explicit LogoMark(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("headerLogo"));
        setFixedSize(38, 38);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 46));
        p.drawRoundedRect(rect(), 9, 9);
        const auto stone = [&p](QPointF centre, QColor fill) {
            p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 0.8));
            p.setBrush(fill);
            p.drawEllipse(centre, 7.5, 7.5);
        };
        stone(QPointF(7 + 7.5, 11 + 7.5 - 4), QColor(0x1A, 0x1A, 0x1A));
        stone(QPointF(38 - 7 - 7.5, 38 - 11 - 7.5 + 4), QColor(0xFA, 0xFA, 0xFA));
    }
};

const char* kMenuStyle =
    "QMenu { background: white; border: 1px solid #E0E0E0; border-radius: 10px; padding: 4px 0; }"
    "QMenu::item { padding: 0 16px; color: #1F2A24; }"
    "QMenu::item:selected { background: #EEF6F1; }"
    "QMenu::separator { height: 1px; background: #ECECEC; margin: 4px 0; }";

}  // namespace

// ---- Icon buttons ----

HeaderIconButton::HeaderIconButton(const QString& symbol, const QString& tip, const char* name, QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QLatin1String(name));
    setText(symbol);
    setToolTip(tip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(34, 34);
    setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 9px; background: rgba(255,255,255,40);"
                                 " color: white; font-size: 17px; }"
                                 "QToolButton:hover { background: rgba(255,255,255,70); }"));
}

void HeaderIconButton::setDot(bool on)
{
    if (dot_ == on)
        return;
    dot_ = on;
    update();
}

void HeaderIconButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (!dot_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    p.drawEllipse(QRectF(width() - 2 - 9, 2, 9, 9));
}

// ---- The bar ----

HeaderBar::HeaderBar(GamePage& page, QWidget* parent) : QFrame(parent), page_(page)
{
    setObjectName(QStringLiteral("headerBar"));
    // The bar follows the window's width; its buttons never hold the window wide.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    refresh_ = new CoalescedRefresh(this, [this] { refresh(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);

    logo_ = new LogoMark(this);
    auto* titles = new QWidget(this);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    title_ = new QLabel(QStringLiteral("青岚围棋 · Kavarin"), titles);
    title_->setObjectName(QStringLiteral("headerTitle"));
    title_->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
    subtitle_ = new QLabel(QStringLiteral("AI 围棋私教"), titles);
    subtitle_->setObjectName(QStringLiteral("headerSubtitle"));
    subtitle_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,180); font-size: 12px;"));
    shortTitle_ = new QLabel(QStringLiteral("青岚围棋"), titles);
    shortTitle_->setObjectName(QStringLiteral("headerShortTitle"));
    shortTitle_->setMaximumWidth(88);
    shortTitle_->setStyleSheet(QStringLiteral("color: white; font-size: 17px; font-weight: 600;"));
    titleColumn->addWidget(title_);
    titleColumn->addWidget(subtitle_);
    titleColumn->addWidget(shortTitle_);

    picker_ = new QToolButton(this);
    picker_->setObjectName(QStringLiteral("mode-picker"));
    picker_->setCursor(Qt::PointingHandCursor);
    picker_->setFixedHeight(34);
    connect(picker_, &QToolButton::clicked, this, &HeaderBar::showModeMenu);

    focus_ = new HeaderIconButton(QStringLiteral("⤢"), QStringLiteral("专注模式（只看棋盘）"), "headerFocus", this);
    connect(focus_, &QToolButton::clicked, this, &HeaderBar::toggleFocus);
    history_ = new HeaderIconButton(QStringLiteral("◷"), QStringLiteral("对局历史"), "headerHistory", this);
    connect(history_, &QToolButton::clicked, this, [this] { page_.runFlow(ScreenFlow::openHistory); });
    bell_ = new HeaderIconButton(QStringLiteral("✉"), QStringLiteral("消息"), "headerBell", this);
    connect(bell_, &QToolButton::clicked, this, &HeaderBar::openNotices);
    open_ = new HeaderIconButton(QStringLiteral("⇱"), QStringLiteral("打开棋谱"), "headerOpen", this);
    connect(open_, &QToolButton::clicked, this, [this] { page_.runFlow(ScreenFlow::openGame); });
    save_ = new HeaderIconButton(QStringLiteral("⇲"), QStringLiteral("保存棋谱"), "headerSave", this);
    connect(save_, &QToolButton::clicked, this, [this] { page_.runFlow(ScreenFlow::saveGame); });
    sound_ = new HeaderIconButton(QStringLiteral("♫"), QString(), "headerSound", this);
    connect(sound_, &QToolButton::clicked, this, &HeaderBar::openSound);
    more_ = new HeaderIconButton(QStringLiteral("⋯"), QStringLiteral("更多"), "headerMore", this);
    connect(more_, &QToolButton::clicked, this, &HeaderBar::showMoreMenu);
    feedback_ = new HeaderIconButton(QStringLiteral("✎"), QStringLiteral("意见反馈"), "headerFeedback", this);
    connect(feedback_, &QToolButton::clicked, this, &HeaderBar::openFeedback);
    about_ = new HeaderIconButton(QStringLiteral("ⓘ"), QStringLiteral("关于与更新"), "headerAbout", this);
    connect(about_, &QToolButton::clicked, this, &HeaderBar::showAboutMenu);
    login_ = new HeaderIconButton(QStringLiteral("☺"), QStringLiteral("登录"), "headerLogin", this);
    connect(login_, &QToolButton::clicked, this, [this] { fireAndForget(signIn(), QStringLiteral("登录")); });
    account_ = new QToolButton(this);
    account_->setObjectName(QStringLiteral("headerAccount"));
    account_->setCursor(Qt::PointingHandCursor);
    account_->setFixedSize(34, 34);
    account_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; background: rgba(255,255,255,40);"
                                           " color: white; font-size: 17px; }"));
    connect(account_, &QToolButton::clicked, this, &HeaderBar::showAccountMenu);

    row->addWidget(logo_);
    row->addSpacing(12);
    row->addWidget(titles);
    row->addStretch(1);
    row->addWidget(picker_);
    row->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{focus_, history_, bell_, open_, save_, sound_, more_, feedback_,
                                                       about_, login_, account_})
        row->addWidget(w);

    connect(&page_.controller(), &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    connect(&AuthService::instance(), &AuthService::changed, refresh_, &CoalescedRefresh::schedule);
    connect(&NoticeService::instance().unreadNotices(), &Observable::changed, refresh_, &CoalescedRefresh::schedule);
    connect(&page_, &GamePage::stateChanged, refresh_, &CoalescedRefresh::schedule);
    page_.installEventFilter(this);
    refresh();
}

bool HeaderBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &page_ && event->type() == QEvent::Resize)
        refresh();
    return QFrame::eventFilter(watched, event);
}

void HeaderBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, QColor(0x14, 0x5A, 0x40));
    gradient.setColorAt(1, QColor(0x1F, 0x7A, 0x57));
    p.fillRect(rect(), gradient);
}

void HeaderBar::refresh()
{
    const GameController& c = page_.controller();
    const ControlState s = ControlState::of(c);
    layout_ = headerLayout(page_.window()->width());
    const HeaderLayout& h = layout_;
    if (auto* row = static_cast<QHBoxLayout*>(layout())) {
        row->setSpacing(h.gap);
        row->itemAt(1)->spacerItem()->changeSize(h.compact ? 8 - h.gap : 12 - h.gap, 0);
        row->invalidate();
    }
    title_->setVisible(h.fullTitle);
    subtitle_->setVisible(h.fullTitle);
    shortTitle_->setVisible(!h.fullTitle);

    const ModeEntry current = currentModeEntry(s.vsAI, s.studyMode);
    const bool pickable = modePickerEnabled(s);
    picker_->setText(symbolOf(current) + QStringLiteral("  ") +
                     (h.compact ? modeCompactLabel(current) : modeFullLabel(current)) + QStringLiteral("  ▾"));
    picker_->setFixedWidth(h.compact ? 104 : 140);
    picker_->setEnabled(pickable);
    picker_->setToolTip(pickable ? QStringLiteral("切换模式") : QString());
    picker_->setStyleSheet(pickable ? QStringLiteral("QToolButton { border: none; border-radius: 17px; background: rgba(255,255,255,46);"
                                                     " color: white; font-size: 14px; font-weight: 600; }")
                                    : QStringLiteral("QToolButton { border: none; border-radius: 17px; background: rgba(255,255,255,20);"
                                                     " color: rgba(255,255,255,115); font-size: 14px; font-weight: 600; }"));

    focus_->setVisible(h.focus);
    focus_->setText(page_.focusMode() ? QStringLiteral("⤡") : QStringLiteral("⤢"));
    focus_->setToolTip(page_.focusMode() ? QStringLiteral("退出专注模式") : QStringLiteral("专注模式（只看棋盘）"));
    history_->setVisible(h.history);
    bell_->setDot(!NoticeService::instance().unreadNotices().value().empty());
    open_->setVisible(h.open);
    save_->setVisible(h.save);
    sound_->setVisible(h.sound);
    sound_->setText(page_.soundService().bgmOn ? QStringLiteral("♫") : QStringLiteral("♪"));
    sound_->setProperty("musicOn", page_.soundService().bgmOn);
    more_->setVisible(h.more);
    feedback_->setVisible(h.feedback);
    about_->setVisible(h.about);

    const AuthService& auth = AuthService::instance();
    const bool signedIn = auth.isLoggedIn();
    login_->setVisible(!signedIn);
    account_->setVisible(signedIn);
    if (signedIn) {
        const QString nickname = auth.nickname().value_or(QString());
        account_->setToolTip(nickname.isEmpty() ? QStringLiteral("账号") : nickname);
        const QString avatar = auth.avatar().value_or(QString());
        // An emoji avatar is drawn as text; a picture shows the account mark.
        account_->setText(!avatar.isEmpty() && !isImageAvatar(avatar) ? avatar : QStringLiteral("☺"));
    }
}

// ---- Mode picker ----

void HeaderBar::showModeMenu()
{
    if (!picker_->isEnabled())
        return;
    const GameController& c = page_.controller();
    const ModeEntry current = currentModeEntry(c.mode() == GameMode::vsAI, c.studyMode());
    QMenu* menu = startMenu("modeMenu", layout_.compact ? 104 : 140, layout_.compact ? 168 : 140);
    for (ModeEntry entry : {ModeEntry::vsAI, ModeEntry::freePlay, ModeEntry::study}) {
        QAction* action = menu->addAction(symbolOf(entry) + QStringLiteral("  ") + modeFullLabel(entry));
        action->setData(modeFullLabel(entry));
        if (entry == current) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
        }
        connect(action, &QAction::triggered, this, [this, entry] { chooseMode(entry); });
    }
    popMenu(picker_, 0);
}

void HeaderBar::chooseMode(ModeEntry entry)
{
    GameController& c = page_.controller();
    if (entry == currentModeEntry(c.mode() == GameMode::vsAI, c.studyMode()))
        return;
    if (entry == ModeEntry::study) {
        page_.setRightCollapsed(false);
        fireAndForget(c.enterStudy(), QStringLiteral("enterStudy "));
        return;
    }
    const GameMode mode = entry == ModeEntry::vsAI ? GameMode::vsAI : GameMode::freePlay;
    QPointer<GameController> controller(&c);
    fireAndForget(leaveStudyThen([controller, mode] {
                      if (controller)
                          fireAndForget(controller->setMode(mode), QStringLiteral("setMode "));
                  }),
                  QStringLiteral("切换模式"));
}

QCoro::Task<void> HeaderBar::leaveStudyThen(std::function<void()> action)
{
    QPointer<GameController> c(&page_.controller());
    if (c->studyMode()) {
        if (c->setupActive())
            c->cancelSetup();
        co_await c->newGame();
        if (!c)
            co_return;
    }
    // The mode switch is started, not awaited.
    action();
}

// ---- Menus ----

QMenu* HeaderBar::startMenu(const char* name, int minWidth, int maxWidth)
{
    if (menu_)
        menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setObjectName(QLatin1String(name));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(minWidth);
    menu->setMaximumWidth(maxWidth);
    menu->setStyleSheet(QLatin1String(kMenuStyle) + QStringLiteral("QMenu::item { min-height: 44px; font-size: 14px; }"));
    menu_ = menu;
    return menu;
}

void HeaderBar::popMenu(QWidget* under, int below)
{
    // Only a laid-out button has a place to open under.
    if (!under->isVisible() || under->geometry().isEmpty()) {
        menu_->deleteLater();
        menu_ = nullptr;
        return;
    }
    const int offset = below > 0 ? below : under->height();
    menu_->popup(under->mapToGlobal(QPoint(0, offset)));
}

void HeaderBar::showMoreMenu()
{
    const bool focus = page_.focusMode();
    const bool music = page_.soundService().bgmOn;
    QMenu* menu = startMenu("moreMenu", 208, 260);
    const auto add = [this, menu](const QString& symbol, const QString& text, std::function<void()> run) {
        QAction* action = menu->addAction(symbol + QStringLiteral("   ") + text);
        action->setData(text);
        connect(action, &QAction::triggered, this, std::move(run));
    };
    if (layout_.compact) {
        add(focus ? QStringLiteral("⤡") : QStringLiteral("⤢"),
            focus ? QStringLiteral("退出专注模式") : QStringLiteral("专注模式（只看棋盘）"), [this] { toggleFocus(); });
        add(music ? QStringLiteral("♫") : QStringLiteral("♪"), QStringLiteral("声音与朗读"), [this] { openSound(); });
    }
    add(QStringLiteral("◷"), QStringLiteral("对局历史"), [this] { page_.runFlow(ScreenFlow::openHistory); });
    add(QStringLiteral("⇱"), QStringLiteral("打开棋谱"), [this] { page_.runFlow(ScreenFlow::openGame); });
    add(QStringLiteral("⇲"), QStringLiteral("保存棋谱"), [this] { page_.runFlow(ScreenFlow::saveGame); });
    add(QStringLiteral("✎"), QStringLiteral("意见反馈"), [this] { openFeedback(); });
    add(QStringLiteral("ⓘ"), QStringLiteral("关于青岚围棋"), [this] { openAbout(); });
    add(QStringLiteral("⟳"), QStringLiteral("检查更新"), [this] { checkUpdate(); });
    menu->setStyleSheet(menu->styleSheet() + QStringLiteral("QMenu::item { min-height: 46px; font-size: 15px; }"));
    popMenu(more_, more_->height() + 6);
}

void HeaderBar::showAboutMenu()
{
    QMenu* menu = startMenu("aboutMenu", 168, 220);
    QAction* about = menu->addAction(QStringLiteral("ⓘ   关于青岚围棋"));
    about->setData(QStringLiteral("about"));
    connect(about, &QAction::triggered, this, &HeaderBar::openAbout);
    QAction* update = menu->addAction(QStringLiteral("⟳   检查更新"));
    update->setData(QStringLiteral("update"));
    connect(update, &QAction::triggered, this, &HeaderBar::checkUpdate);
    menu->setStyleSheet(menu->styleSheet() + QStringLiteral("QMenu::item { min-height: 48px; }"));
    popMenu(about_, 44);
}

void HeaderBar::showAccountMenu()
{
    const AuthService& auth = AuthService::instance();
    QMenu* menu = startMenu("accountMenu", 190, 240);
    const auto add = [this, menu](const QString& text, const QString& value) {
        QAction* action = menu->addAction(text);
        action->setData(value);
        connect(action, &QAction::triggered, this,
                [this, value] { fireAndForget(accountEntry(value), QStringLiteral("账号菜单")); });
    };
    const QString nickname = auth.nickname().value_or(QString());
    add(QStringLiteral("☺   ") + (nickname.isEmpty() ? QStringLiteral("棋友") : nickname), QStringLiteral("profile"));
    menu->addSeparator();
    add(QStringLiteral("↗   成长报告"), QStringLiteral("growth"));
    menu->addSeparator();
    add(QStringLiteral("⚿   ") + (auth.hasPassword() ? QStringLiteral("修改密码") : QStringLiteral("设置密码")),
        QStringLiteral("password"));
    add(QStringLiteral("⏻   退出登录"), QStringLiteral("logout"));
    menu->addSeparator();
    add(QStringLiteral("✖   注销账号"), QStringLiteral("delete_account"));
    menu->setStyleSheet(menu->styleSheet() + QStringLiteral("QMenu::item { min-height: 48px; }"));
    popMenu(account_, 44);
}

// ---- Entries ----

void HeaderBar::toggleFocus()
{
    page_.setFocusMode(!page_.focusMode());
}

void HeaderBar::openSound()
{
    QPointer<HeaderBar> self(this);
    fireAndForget([](QPointer<HeaderBar> bar) -> QCoro::Task<void> {
        co_await pending::showSoundSettingsDialog(bar, bar->page_.soundService(), bar->page_.ttsService());
        if (bar)
            bar->refresh();
    }(self),
                  QStringLiteral("声音设置"));
}

void HeaderBar::openFeedback()
{
    DeviceService::instance().reportEvent(QStringLiteral("feedback_open"));
    fireAndForget(pending::showFeedbackDialog(this), QStringLiteral("意见反馈"));
}

void HeaderBar::openAbout()
{
    fireAndForget(pending::showAboutKavarin(this), QStringLiteral("关于"));
}

void HeaderBar::checkUpdate()
{
    // The update component shows every outcome itself.
    fireAndForget(UpdaterService::checkManually(), QStringLiteral("检查更新"));
}

void HeaderBar::openNotices()
{
    fireAndForget(pending::showNoticeCenterDialog(this), QStringLiteral("消息中心"));
}

QCoro::Task<void> HeaderBar::signIn()
{
    QPointer<HeaderBar> self(this);
    const bool signedIn = co_await showLoginDialog(this);
    if (signedIn && self)
        self->refresh();
}

QCoro::Task<void> HeaderBar::accountEntry(QString value)
{
    QPointer<HeaderBar> self(this);
    AuthService& auth = AuthService::instance();
    if (value == QStringLiteral("profile")) {
        co_await pending::showProfileDialog(this);
    } else if (value == QStringLiteral("growth")) {
        co_await pending::showGrowthReportDialog(this);
    } else if (value == QStringLiteral("logout")) {
        co_await auth.logout();
    } else if (value == QStringLiteral("password") || value == QStringLiteral("delete_account")) {
        // A slow server shows the wait (and lets the user leave it); a failed refresh opens
        // the dialog with the profile as it was.
        const WaitOutcome refreshed =
            co_await awaitShowingWait(this, QStringLiteral("正在读取账号资料…"), auth.refreshMe());
        if (!self || refreshed.left)
            co_return;
        // A refresh that found the login expired signed the user out: sign in instead.
        if (!auth.isLoggedIn()) {
            co_await showLoginDialog(this);
        } else if (value == QStringLiteral("password")) {
            co_await showChangePasswordDialog(this);
        } else {
            co_await showDeleteAccountDialog(this);
        }
    }
    if (self)
        self->refresh();
}

}  // namespace kavarin
