/*
 * Draws the bar at the top of the game page and turns its buttons, shortcuts and menus into page
 * flows, controller calls and dialogs. The widgets are built once; refresh() then reads the
 * controller, the account, the unread notices, the sound state and the window's width and writes
 * them onto those widgets. Change signals reach it through a coalesced refresh, a page resize
 * calls it directly. Menus are built anew for each opening: startMenu() creates the menu, the
 * caller adds the entries and popMenu() places it. Slow actions run as coroutines that watch the
 * bar or the controller through a QPointer, since either may be gone after a wait.
 */
#include "ui/game/header_bar.h"

#include "appshell/updater_service.h"
#include "backend/auth_service.h"
#include "backend/backend_client.h"
#include "backend/device_service.h"
#include "backend/notice_service.h"
#include "common/fire_and_forget.h"
#include "ui/account/change_password_dialog.h"
#include "ui/account/delete_account_dialog.h"
#include "ui/account/login_dialog.h"
#include "ui/game/game_page.h"
#include "ui/game/pending_dialogs.h"
#include "ui/widgets/avatar_image.h"
#include "ui/widgets/avatar_widget.h"
#include "ui/widgets/coalesced_refresh.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/ui_kit.h"
#include "ui/widgets/wait_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleOptionMenuItem>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

namespace kavarin {

namespace {

// Study leaves the switch for the last return, so each path yields a glyph. Without a default
// case, a compiler that checks enum switches can point out an entry added later.
Glyph glyphOf(ModeEntry entry)
{
    switch (entry) {
    case ModeEntry::vsAI:
        return Glyph::robot;
    case ModeEntry::freePlay:
        return Glyph::people;
    case ModeEntry::study:
        break;
    }
    return Glyph::schoolCap;
}

// fromRgba() takes the alpha from the top byte, which the QColor constructor for a packed number
// ignores. The two constants must therefore carry their alpha, while a colour such as
// QColor(0x1F2A24) further down is opaque without one.
const QColor kAccent = QColor::fromRgba(kPrimaryGreen);
const QColor kDanger = QColor::fromRgba(kDangerRed);
const QColor kMenuGrey(0x75, 0x75, 0x75);
const QColor kMenuInk(0x1F, 0x2A, 0x24);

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
        // The centres come to (14.5, 14.5) and (23.5, 23.5), mirrored about the middle of the
        // 38-px square. They lie about 12.7 px apart with a diameter of 15, so the stones overlap,
        // and the white one, drawn second, is on top.
        stone(QPointF(7 + 7.5, 11 + 7.5 - 4), QColor(0x1A, 0x1A, 0x1A));
        stone(QPointF(38 - 7 - 7.5, 38 - 11 - 7.5 + 4), QColor(0xFA, 0xFA, 0xFA));
    }
};

// The stand-in of a picture avatar on the button while it loads or when it fails: the
// button's own translucent square with the account icon.
QWidget* accountIconBox()
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("accountIconBox"));
    box->setFixedSize(34, 34);
    // The selector names the object, so the background and radius stay off the frames inside the
    // box.
    box->setStyleSheet(QStringLiteral("QFrame#accountIconBox { background: rgba(255,255,255,40); border-radius: 8px; }"));
    auto* mark = new GlyphMark(Glyph::account, 18, Qt::white, box);
    // (34 - 18) / 2 = 8 centres the mark in the box.
    mark->move(8, 8);
    return box;
}

// The menus' icon size, under the style sheet (which has no say over it).
class MenuIconStyle : public QProxyStyle {
public:
    explicit MenuIconStyle(int size) : size_(size) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Only the small-icon metric is answered here; the other metrics go on to the base style,
        // so the menu otherwise keeps its usual measures.
        if (metric == PM_SmallIconSize)
            return size_;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int size_;
};

// The profile entry of the account menu: the avatar as a 40-px circle and the nickname,
// 60 px high. A widget of its own, so it highlights and answers the pointer itself; the
// menu's keys reach it as any entry.
class ProfileEntry : public QWidget {
public:
    ProfileEntry(QAction* action, const std::optional<QString>& avatar, const QString& name, QWidget* parent)
        : QWidget(parent), action_(action)
    {
        setObjectName(QStringLiteral("accountProfileEntry"));
        setFixedHeight(60);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 16, 10);
        row->setSpacing(10);
        auto* fallback = new GlyphMark(Glyph::account, 40, QColor(0x1B, 0x6E, 0x4F, 110));
        row->addWidget(avatarWidget(avatar, fallback, 40, QColor(0xFFF1F0EC), std::nullopt, this));
        auto* label = new ElidedLabel(this);
        label->setObjectName(QStringLiteral("accountProfileName"));
        label->setFullText(name);
        // The name's own width is left out of the layout's reckoning: a long nickname is shortened
        // in the space that is left instead of widening the menu.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextLook(label, {.pixelSize = 15, .weight = QFont::Bold, .color = QColor(0x1F2A24)});
        row->addWidget(label, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Highlighted when the menu's active action is this one (reached by keys) or when the
        // pointer is over it. Otherwise nothing is painted and the menu's white ground shows. The
        // colour is the one kMenuStyle gives a selected item, so this entry looks like its
        // neighbours.
        auto* menu = qobject_cast<QMenu*>(parentWidget());
        if (!(menu && menu->activeAction() == action_) && !underMouse())
            return;
        QPainter p(this);
        p.fillRect(rect(), QColor(0xEE, 0xF6, 0xF1));
    }
    void enterEvent(QEnterEvent*) override
    {
        // Making this the active action takes the highlight from the entry that had it; otherwise
        // two entries could look selected at once.
        if (auto* menu = qobject_cast<QMenu*>(parentWidget()))
            menu->setActiveAction(action_);
        update();
    }
    void leaveEvent(QEvent*) override { update(); }
    // Moving through the menu by keys changes the active action that paintEvent() reads, so a
    // change of focus asks for a repaint.
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release outside the entry, after the pointer was dragged off it, counts as a change of
        // mind and leaves the menu open.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        // The menu closes first, so it does not stay up over the dialog the action opens. It is
        // set to delete itself on close and the action is its child, hence the watched pointer
        // across close().
        QPointer<QAction> action(action_);
        if (auto* menu = qobject_cast<QMenu*>(parentWidget()))
            menu->close();
        if (action)
            action->trigger();
    }

private:
    QAction* action_;
};

// For an icon of size s both reckonings give the same text position: 16 + s + 12 and 24 + s + 4
// are each 28 + s, or 48 px for the 20-px icons of the 更多 menu. Changing one padding alone breaks
// that.
const char* kMenuStyle =
    "QMenu { background: white; border: 1px solid #E0E0E0; border-radius: 10px; padding: 4px 0; }"
    // The icon 16 px in, the text 12 px after it: the style puts the text the icon's size and
    // 4 px beyond the item's left padding.
    "QMenu::item { padding: 0 16px 0 24px; }"
    "QMenu::icon { left: 16px; }"
    "QMenu::item:selected { background: #EEF6F1; }"
    "QMenu::separator { height: 1px; background: #ECECEC; margin: 4px 0; }";

}  // namespace

// ---- Icon buttons ----

HeaderIconButton::HeaderIconButton(Glyph glyph, const QString& tip, const char* name, QWidget* parent)
    : QToolButton(parent), glyph_(glyph)
{
    setObjectName(QLatin1String(name));
    setIcon(glyphIcon(glyph, Qt::white));
    setIconSize(QSize(18, 18));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setToolTip(tip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(34, 34);
    setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 9px; background: rgba(255,255,255,40); }"
                                 "QToolButton:hover { background: rgba(255,255,255,70); }"));
}

void HeaderIconButton::setGlyph(Glyph glyph)
{
    // refresh() calls this on each of its runs; an unchanged glyph returns before a new icon is
    // made.
    if (glyph_ == glyph)
        return;
    glyph_ = glyph;
    setIcon(glyphIcon(glyph, Qt::white));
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
    // The button paints itself first so that the dot lies over its icon and ground.
    QToolButton::paintEvent(event);
    if (!dot_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    // On the 34-px button the dot starts at x = 34 - 2 - 9 = 23 and y = 2, which leaves 2 px to
    // the top and right edges.
    p.drawEllipse(QRectF(width() - 2 - 9, 2, 9, 9));
}

// ---- Menus ----

HeaderMenu::HeaderMenu(int iconSize, QWidget* parent) : QMenu(parent)
{
    auto* style = new MenuIconStyle(iconSize);
    // setStyle() does not take the style over. As a child of the menu it goes when the menu goes,
    // instead of one being left behind for each menu opened.
    style->setParent(this);
    setStyle(style);
    QPalette ink = palette();
    ink.setColor(QPalette::Text, kMenuInk);
    ink.setColor(QPalette::WindowText, kMenuInk);
    ink.setColor(QPalette::ButtonText, kMenuInk);
    setPalette(ink);
}

void HeaderMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    // The base call fills the palette from the menu, so an entry's own colour has to be written
    // after it.
    QMenu::initStyleOption(option, action);
    const QVariant color = action->property("textColor");
    if (!color.isValid())
        return;
    const QColor c = color.value<QColor>();
    // HighlightedText is among the roles so that the colour also holds while the entry is
    // selected: 注销账号 stays red under the pointer.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
        option->palette.setColor(role, c);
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
    // Both forms of the title live in the same column. refresh() shows either the title with its
    // subtitle or the short title, and the hidden ones take no room.
    title_ = new QLabel(QStringLiteral("青岚围棋 · Kavarin"), titles);
    title_->setObjectName(QStringLiteral("headerTitle"));
    setTextLook(title_, {.pixelSize = 18, .weight = QFont::DemiBold, .color = QColor(Qt::white)});
    subtitle_ = new QLabel(QStringLiteral("AI 围棋私教"), titles);
    subtitle_->setObjectName(QStringLiteral("headerSubtitle"));
    setTextLook(subtitle_, {.pixelSize = 12, .color = QColor(255, 255, 255, 180)});
    shortTitle_ = new QLabel(QStringLiteral("青岚围棋"), titles);
    shortTitle_->setObjectName(QStringLiteral("headerShortTitle"));
    shortTitle_->setMaximumWidth(88);
    setTextLook(shortTitle_, {.pixelSize = 17, .weight = QFont::DemiBold, .color = QColor(Qt::white)});
    titleColumn->addWidget(title_);
    titleColumn->addWidget(subtitle_);
    titleColumn->addWidget(shortTitle_);

    picker_ = new QToolButton(this);
    picker_->setObjectName(QStringLiteral("mode-picker"));
    picker_->setCursor(Qt::PointingHandCursor);
    picker_->setFixedHeight(34);
    {
        auto* face = new QHBoxLayout(picker_);
        face->setContentsMargins(8, 0, 8, 0);
        face->setSpacing(0);
        pickerIcon_ = new GlyphMark(Glyph::robot, 16, Qt::white, picker_);
        pickerLabel_ = new QLabel(picker_);
        pickerLabel_->setObjectName(QStringLiteral("modePickerLabel"));
        // The label lets the pointer through, so presses and hovering over the text count for the
        // button beneath it.
        pickerLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
        pickerArrow_ = new GlyphMark(Glyph::dropDown, 16, Qt::white, picker_);
        // Equal stretches at both ends keep icon, label and arrow together in the middle of a
        // picker whose width is fixed and does not follow the text.
        face->addStretch(1);
        face->addWidget(pickerIcon_);
        face->addSpacing(6);
        face->addWidget(pickerLabel_);
        face->addSpacing(2);
        face->addWidget(pickerArrow_);
        face->addStretch(1);
    }
    connect(picker_, &QToolButton::clicked, this, &HeaderBar::showModeMenu);

    focus_ = new HeaderIconButton(Glyph::fullscreen, QStringLiteral("专注模式（只看棋盘）"), "headerFocus", this);
    connect(focus_, &QToolButton::clicked, this, &HeaderBar::toggleFocus);
    history_ = new HeaderIconButton(Glyph::history, QStringLiteral("对局历史"), "headerHistory", this);
    connect(history_, &QToolButton::clicked, this, [this] { page_.runFlow(ScreenFlow::openHistory); });
    bell_ = new HeaderIconButton(Glyph::bell, QStringLiteral("消息"), "headerBell", this);
    connect(bell_, &QToolButton::clicked, this, &HeaderBar::openNotices);
    open_ = new HeaderIconButton(Glyph::folderOpen, QStringLiteral("打开棋谱"), "headerOpen", this);
    connect(open_, &QToolButton::clicked, this, [this] { page_.runFlow(ScreenFlow::openGame); });
    save_ = new HeaderIconButton(Glyph::save, QStringLiteral("保存棋谱"), "headerSave", this);
    connect(save_, &QToolButton::clicked, this, [this] { page_.runFlow(ScreenFlow::saveGame); });
    // The platform's keys for them, while the bar offers them (as a button or in 更多).
    const auto flowKey = [this](QKeySequence::StandardKey key, HeaderIconButton* button, ScreenFlow flow) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, button, flow] {
            // A visible button answers by its own enabled state; a hidden one is stood in for by
            // the 更多 button, whose menu holds the same flow. With the whole bar hidden neither
            // counts as visible and the key does nothing.
            if (button->isVisible() ? button->isEnabled() : more_->isVisible() && more_->isEnabled())
                page_.runFlow(flow);
        });
    };
    flowKey(QKeySequence::Open, open_, ScreenFlow::openGame);
    flowKey(QKeySequence::Save, save_, ScreenFlow::saveGame);
    sound_ = new HeaderIconButton(Glyph::musicNote, QString(), "headerSound", this);
    connect(sound_, &QToolButton::clicked, this, &HeaderBar::openSound);
    more_ = new HeaderIconButton(Glyph::moreHoriz, QStringLiteral("更多"), "headerMore", this);
    connect(more_, &QToolButton::clicked, this, &HeaderBar::showMoreMenu);
    feedback_ = new HeaderIconButton(Glyph::feedback, QStringLiteral("意见反馈"), "headerFeedback", this);
    connect(feedback_, &QToolButton::clicked, this, &HeaderBar::openFeedback);
    about_ = new HeaderIconButton(Glyph::info, QStringLiteral("关于与更新"), "headerAbout", this);
    connect(about_, &QToolButton::clicked, this, &HeaderBar::showAboutMenu);
    login_ = new HeaderIconButton(Glyph::login, QStringLiteral("登录"), "headerLogin", this);
    connect(login_, &QToolButton::clicked, this, [this] { fireAndForget(signIn(), QStringLiteral("登录")); });
    account_ = new QToolButton(this);
    account_->setObjectName(QStringLiteral("headerAccount"));
    account_->setCursor(Qt::PointingHandCursor);
    account_->setFixedSize(34, 34);
    // Two faces share the account button and refresh() shows one of them: a picture over the full
    // 34 px, or an 18-px disc for an emoji or no avatar. The disc sits at (34 - 18) / 2 = 8 on
    // both axes.
    accountPicture_ = avatarWidget(std::nullopt, accountIconBox(), 34, Qt::transparent, 8.0, account_);
    accountPicture_->setObjectName(QStringLiteral("headerAccountPicture"));
    accountMark_ = avatarWidget(std::nullopt, new GlyphMark(Glyph::account, 18, Qt::white), 18, QColor(255, 255, 255, 60),
                                std::nullopt, account_);
    accountMark_->setObjectName(QStringLiteral("headerAccountMark"));
    accountMark_->move(8, 8);
    connect(account_, &QToolButton::clicked, this, &HeaderBar::showAccountMenu);

    // refresh() finds the gap after the logo by its place, item 1 of this row. Nothing may be
    // added before it or between it and the logo without changing the index there.
    row->addWidget(logo_);
    row->addSpacing(12);
    row->addWidget(titles);
    // The stretches on both sides of the picker share the free width equally, so it stands midway
    // between the titles and the buttons, not necessarily in the middle of the bar.
    row->addStretch(1);
    row->addWidget(picker_);
    row->addStretch(1);
    for (QWidget* w : std::initializer_list<QWidget*>{focus_, history_, bell_, open_, save_, sound_, more_, feedback_,
                                                       about_, login_, account_})
        row->addWidget(w);

    // Four sources lead to the same scheduled refresh, so several changes in a row cost one run.
    // The sound state has no link here, which is why openSound() refreshes by itself.
    connect(&page_.controller(), &GameController::changed, refresh_, &CoalescedRefresh::schedule);
    connect(&AuthService::instance(), &AuthService::changed, refresh_, &CoalescedRefresh::schedule);
    connect(&NoticeService::instance().unreadNotices(), &Observable::changed, refresh_, &CoalescedRefresh::schedule);
    connect(&page_, &GamePage::stateChanged, refresh_, &CoalescedRefresh::schedule);
    page_.installEventFilter(this);
    refresh();
}

bool HeaderBar::eventFilter(QObject* watched, QEvent* event)
{
    // A resize refreshes at once, not through the scheduler, so the choice of titles and buttons
    // does not lag behind the new width. The event itself goes on to the page.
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
    // The width of the window, not of the bar, chooses the layout. The menus use the stored result
    // later, so it must be set before the first of them opens.
    layout_ = headerLayout(page_.window()->width());
    const HeaderLayout& h = layout_;
    // Laid out again only when the spacing changes: this runs on every change of the game.
    if (auto* row = static_cast<QHBoxLayout*>(layout())) {
        QSpacerItem* afterLogo = row->itemAt(1)->spacerItem();
        // The row's spacing already puts h.gap between logo and titles, and the spacer adds the
        // rest up to 8 px in the compact layout or 12 otherwise. With a gap of 4, say, the spacer
        // is 4 or 8.
        const int logoGap = h.compact ? 8 - h.gap : 12 - h.gap;
        // addSpacing() makes a spacer of fixed policy and changeSize() turns it to Minimum by
        // default. The policy test therefore holds on the first run, and later runs pass over the
        // block until a width changes.
        if (row->spacing() != h.gap || afterLogo->sizeHint().width() != logoGap ||
            afterLogo->sizePolicy().horizontalPolicy() != QSizePolicy::Minimum) {
            row->setSpacing(h.gap);
            afterLogo->changeSize(logoGap, 0);
            // A spacer does not tell its layout of a new size; without this the row would go on
            // using the measures it has cached.
            row->invalidate();
        }
    }
    title_->setVisible(h.fullTitle);
    subtitle_->setVisible(h.fullTitle);
    shortTitle_->setVisible(!h.fullTitle);

    const ModeEntry current = currentModeEntry(s.vsAI, s.studyMode);
    const bool pickable = modePickerEnabled(s);
    const QString label = h.compact ? modeCompactLabel(current) : modeFullLabel(current);
    pickerIcon_->setGlyph(glyphOf(current));
    pickerLabel_->setText(label);
    // Screen readers get the full name even where the compact layout shows the short one.
    picker_->setAccessibleName(modeFullLabel(current));
    // Two fixed widths, one for each layout: changing the mode changes the label but does not push
    // the neighbouring widgets about.
    picker_->setFixedWidth(h.compact ? 104 : 140);
    picker_->setEnabled(pickable);
    picker_->setToolTip(pickable ? QStringLiteral("切换模式") : QString());
    // Disabled, the picker dims: its ground, its icon and label, its arrow each their own way.
    // (A style sheet is set only when it changes: this runs on every change of the game.)
    const auto restyle = [](QWidget* w, const QString& sheet) {
        if (w->styleSheet() != sheet)
            w->setStyleSheet(sheet);
    };
    restyle(picker_, pickable ? QStringLiteral("QToolButton { border: none; border-radius: 17px; background: rgba(255,255,255,46); }")
                              : QStringLiteral("QToolButton { border: none; border-radius: 17px; background: rgba(255,255,255,20); }"));
    restyle(pickerLabel_, pickable ? QStringLiteral("color: white; font-size: 14px; font-weight: 600;")
                                   : QStringLiteral("color: rgba(255,255,255,115); font-size: 14px; font-weight: 600;"));
    pickerIcon_->setColor(pickable ? Qt::white : QColor(255, 255, 255, 115));
    pickerArrow_->setColor(pickable ? QColor(255, 255, 255, 217) : QColor(255, 255, 255, 89));

    focus_->setVisible(h.focus);
    focus_->setGlyph(page_.focusMode() ? Glyph::fullscreenExit : Glyph::fullscreen);
    focus_->setToolTip(page_.focusMode() ? QStringLiteral("退出专注模式") : QStringLiteral("专注模式（只看棋盘）"));
    history_->setVisible(h.history);
    bell_->setDot(!NoticeService::instance().unreadNotices().value().empty());
    open_->setVisible(h.open);
    save_->setVisible(h.save);
    sound_->setVisible(h.sound);
    sound_->setGlyph(page_.soundService().bgmOn ? Glyph::musicNote : Glyph::musicOff);
    sound_->setProperty("musicOn", page_.soundService().bgmOn);
    more_->setVisible(h.more);
    feedback_->setVisible(h.feedback);
    about_->setVisible(h.about);

    const AuthService& auth = AuthService::instance();
    const bool signedIn = auth.isLoggedIn();
    // Exactly one of the two is offered. When signed out, the account button is merely hidden and
    // its face is set again at the next refresh with a login.
    login_->setVisible(!signedIn);
    account_->setVisible(signedIn);
    if (signedIn) {
        const QString nickname = auth.nickname().value_or(QString());
        account_->setToolTip(nickname.isEmpty() ? QStringLiteral("账号") : nickname);
        const std::optional<QString> avatar = auth.avatar();
        // A picture fills the button (its own stand-in while it loads); an emoji or no
        // avatar stands in a small disc on the button's translucent square.
        const bool picture = isImageAvatar(avatar);
        accountPicture_->setVisible(picture);
        accountMark_->setVisible(!picture);
        // Set only on a difference, because most refreshes have nothing to do with the account.
        // Without a picture avatar the value is cleared, so the former picture does not stay
        // behind in the hidden widget.
        if (accountPicture_->avatar() != (picture ? avatar : std::nullopt))
            accountPicture_->setAvatar(picture ? avatar : std::nullopt);
        // An emoji avatar is passed on as the mark. A picture, an empty text or no avatar gives
        // none, which leaves the disc with its account icon.
        const std::optional<QString> mark = !picture && avatar && !avatar->isEmpty() ? avatar : std::nullopt;
        if (accountMark_->avatar() != mark)
            accountMark_->setAvatar(mark);
        // Under a picture the button has no ground and no hover colour, as the picture covers it
        // all.
        const QString face = picture ? QStringLiteral("QToolButton { border: none; border-radius: 8px; background: transparent; }")
                                     : QStringLiteral("QToolButton { border: none; border-radius: 8px; background: rgba(255,255,255,40); }"
                                                      "QToolButton:hover { background: rgba(255,255,255,70); }");
        restyle(account_, face);
    }
}

// ---- Mode picker ----

void HeaderBar::showModeMenu()
{
    // A disabled button sends no click; the check holds for a call that comes another way.
    if (!picker_->isEnabled())
        return;
    const GameController& c = page_.controller();
    const ModeEntry current = currentModeEntry(c.mode() == GameMode::vsAI, c.studyMode());
    // The menu is at least as wide as the picker above it. In the compact layout it may grow from
    // 104 to 168 px, because the entries carry the full names while the picker shows the short
    // one.
    QMenu* menu = startMenu("modeMenu", layout_.compact ? 104 : 140, layout_.compact ? 168 : 140);
    for (ModeEntry entry : {ModeEntry::vsAI, ModeEntry::freePlay, ModeEntry::study}) {
        const bool isCurrent = entry == current;
        QAction* action = menu->addAction(glyphIcon(glyphOf(entry), isCurrent ? kAccent : kMenuGrey), modeFullLabel(entry));
        action->setData(modeFullLabel(entry));
        if (isCurrent) {
            QFont semiBold = action->font();
            semiBold.setWeight(QFont::DemiBold);
            action->setFont(semiBold);
            // HeaderMenu::initStyleOption() reads this property; the font alone would leave the
            // current entry in the ordinary ink.
            action->setProperty("textColor", kAccent);
        }
        connect(action, &QAction::triggered, this, [this, entry] { chooseMode(entry); });
    }
    popMenu(picker_, 0);
}

void HeaderBar::chooseMode(ModeEntry entry)
{
    GameController& c = page_.controller();
    // Picking the current mode does nothing. In particular it does not start a new game, which
    // leaving study would do.
    if (entry == currentModeEntry(c.mode() == GameMode::vsAI, c.studyMode()))
        return;
    if (entry == ModeEntry::study) {
        // The right column is unfolded before study begins, whatever state the user left it in.
        page_.setRightCollapsed(false);
        fireAndForget(c.enterStudy(), QStringLiteral("enterStudy "));
        return;
    }
    const GameMode mode = entry == ModeEntry::vsAI ? GameMode::vsAI : GameMode::freePlay;
    // leaveStudyThen() may wait for a new game before it runs the lambda, so the controller is
    // watched instead of held by reference.
    QPointer<GameController> controller(&c);
    fireAndForget(leaveStudyThen([controller, mode] {
                      if (controller)
                          fireAndForget(controller->setMode(mode), QStringLiteral("setMode "));
                  }),
                  QStringLiteral("切换模式"));
}

QCoro::Task<void> HeaderBar::leaveStudyThen(std::function<void()> action)
{
    // Leaves study by cancelling a position setup still in progress and then starting a new game,
    // and runs the action after that. Outside study nothing is awaited and the action runs within
    // the call. After the wait only the pointer and the action are used, both kept in the
    // coroutine's frame, so the bar itself need not exist any more.
    QPointer<GameController> c(&page_.controller());
    if (c->studyMode()) {
        if (c->setupActive())
            c->cancelSetup();
        co_await c->newGame();
        // Without a controller there is no mode to switch, and the action is dropped.
        if (!c)
            co_return;
    }
    // The mode switch is started, not awaited.
    action();
}

// ---- Menus ----

QMenu* HeaderBar::startMenu(const char* name, int minWidth, int maxWidth, int iconSize)
{
    // The former menu is deleted later, not on the spot, since it may still be in the middle of
    // handling an event.
    if (menu_)
        menu_->deleteLater();
    auto* menu = new HeaderMenu(iconSize, this);
    menu->setObjectName(QLatin1String(name));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(minWidth);
    menu->setMaximumWidth(maxWidth);
    // The row height comes last in the sheet. Callers that need another append one more item rule,
    // and of two equal rules the later wins: 46 px in the 更多 menu, 48 in the about and account
    // menus.
    menu->setStyleSheet(QLatin1String(kMenuStyle) + QStringLiteral("QMenu::item { min-height: 44px; font-size: 14px; }"));
    menu_ = menu;
    return menu;
}

void HeaderBar::popMenu(QWidget* under, int below)
{
    // Only a laid-out button has a place to open under.
    if (!under->isVisible() || under->geometry().isEmpty()) {
        // A menu that never opens never closes either, so delete-on-close would not remove it; it
        // has to be discarded here.
        menu_->deleteLater();
        menu_ = nullptr;
        return;
    }
    // A positive distance is measured from the button's top edge, zero means directly under it.
    // For the 34-px buttons, 44 leaves 10 px between button and menu.
    const int offset = below > 0 ? below : under->height();
    QPoint at = under->mapToGlobal(QPoint(0, offset));
    // Within the window: a menu under a button near its right edge ends where the button
    // ends instead of running past the window (the screen may go on beyond it).
    const QWidget* window = this->window();
    const int windowRight = window->mapToGlobal(QPoint(window->width(), 0)).x();
    // The menu has not been shown yet, so its width is taken from the size hint.
    const int width = menu_->sizeHint().width();
    // Example with the window from 0 to 400, a button from 350 to 384 and a 208-px menu: 350 + 208
    // passes 400, so the menu starts at 384 - 208 = 176 and ends with the button. A button
    // reaching past the window counts only up to its edge, and a menu wider than the room to the
    // left starts at the window's left edge.
    if (at.x() + width > windowRight)
        at.setX(std::max(window->mapToGlobal(QPoint(0, 0)).x(),
                         std::min(under->mapToGlobal(QPoint(under->width(), 0)).x(), windowRight) - width));
    menu_->popup(at);
}

void HeaderBar::showMoreMenu()
{
    // Both states are read as the menu is built, which happens for each opening, so the entries
    // need no updating while it is up.
    const bool focus = page_.focusMode();
    const bool music = page_.soundService().bgmOn;
    QMenu* menu = startMenu("moreMenu", 208, 260, 20);
    const auto add = [this, menu](Glyph glyph, const QString& text, std::function<void()> run) {
        QAction* action = menu->addAction(glyphIcon(glyph, kAccent), text);
        action->setData(text);
        QFont medium = action->font();
        medium.setWeight(QFont::Medium);
        action->setFont(medium);
        connect(action, &QAction::triggered, this, std::move(run));
    };
    if (layout_.compact) {
        add(focus ? Glyph::fullscreenExit : Glyph::fullscreen,
            focus ? QStringLiteral("退出专注模式") : QStringLiteral("专注模式（只看棋盘）"), [this] { toggleFocus(); });
        add(music ? Glyph::musicNote : Glyph::musicOff, QStringLiteral("声音与朗读"), [this] { openSound(); });
    }
    add(Glyph::history, QStringLiteral("对局历史"), [this] { page_.runFlow(ScreenFlow::openHistory); });
    add(Glyph::folderOpen, QStringLiteral("打开棋谱"), [this] { page_.runFlow(ScreenFlow::openGame); });
    add(Glyph::save, QStringLiteral("保存棋谱"), [this] { page_.runFlow(ScreenFlow::saveGame); });
    add(Glyph::feedback, QStringLiteral("意见反馈"), [this] { openFeedback(); });
    add(Glyph::info, QStringLiteral("关于青岚围棋"), [this] { openAbout(); });
    add(Glyph::systemUpdate, QStringLiteral("检查更新"), [this] { checkUpdate(); });
    menu->setStyleSheet(menu->styleSheet() + QStringLiteral("QMenu::item { min-height: 46px; font-size: 15px; }"));
    popMenu(more_, more_->height() + 6);
}

void HeaderBar::showAboutMenu()
{
    QMenu* menu = startMenu("aboutMenu", 168, 220);
    QAction* about = menu->addAction(glyphIcon(Glyph::info, kAccent), QStringLiteral("关于青岚围棋"));
    about->setData(QStringLiteral("about"));
    connect(about, &QAction::triggered, this, &HeaderBar::openAbout);
    QAction* update = menu->addAction(glyphIcon(Glyph::systemUpdate, kAccent), QStringLiteral("检查更新"));
    update->setData(QStringLiteral("update"));
    connect(update, &QAction::triggered, this, &HeaderBar::checkUpdate);
    menu->setStyleSheet(menu->styleSheet() + QStringLiteral("QMenu::item { min-height: 48px; }"));
    popMenu(about_, 44);
}

void HeaderBar::showAccountMenu()
{
    const AuthService& auth = AuthService::instance();
    QMenu* menu = startMenu("accountMenu", 190, 240);
    // The value is both the entry's data and the key accountEntry() branches on, so the two must
    // agree; a key unknown there would only refresh the bar. The inner lambda copies it because it
    // runs long after this function has returned.
    const auto connectEntry = [this](QAction* action, const QString& value) {
        action->setData(value);
        connect(action, &QAction::triggered, this,
                [this, value] { fireAndForget(accountEntry(value), QStringLiteral("账号菜单")); });
    };
    const auto add = [&](Glyph glyph, QColor iconColor, const QString& text, const QString& value) {
        QAction* action = menu->addAction(glyphIcon(glyph, iconColor), text);
        connectEntry(action, value);
        return action;
    };
    const QString nickname = auth.nickname().value_or(QString());
    const QString name = nickname.isEmpty() ? QStringLiteral("棋友") : nickname;
    auto* profile = new QWidgetAction(menu);
    profile->setText(name);
    // The action takes over its default widget and is itself a child of the menu, so the entry can
    // keep a plain pointer to it. A click on the entry reaches accountEntry() through the action's
    // trigger, as the other entries do.
    profile->setDefaultWidget(new ProfileEntry(profile, auth.avatar(), name, menu));
    menu->addAction(profile);
    connectEntry(profile, QStringLiteral("profile"));
    menu->addSeparator();
    add(Glyph::trendingUp, kAccent, QStringLiteral("成长报告"), QStringLiteral("growth"));
    menu->addSeparator();
    // With or without a password the entry has the same key; the wording alone tells changing from
    // setting.
    add(Glyph::lock, kAccent, auth.hasPassword() ? QStringLiteral("修改密码") : QStringLiteral("设置密码"),
        QStringLiteral("password"));
    add(Glyph::logout, kDanger, QStringLiteral("退出登录"), QStringLiteral("logout"));
    menu->addSeparator();
    add(Glyph::personRemove, kDanger, QStringLiteral("注销账号"), QStringLiteral("delete_account"))
        ->setProperty("textColor", kDanger);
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
    // The bar is handed over as a parameter and so stays in the coroutine's frame; a capture would
    // go with the temporary lambda. Once the dialog has closed, the refresh brings the note icon
    // in line with the music setting, provided the bar still exists.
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
    // No refresh follows: the dot hangs on the unread notices, whose changes already schedule one.
    fireAndForget(pending::showNoticeCenterDialog(this), QStringLiteral("消息中心"));
}

QCoro::Task<void> HeaderBar::signIn()
{
    // The window may close while the dialog is open, so the bar is checked before it is touched
    // again. A cancelled login changes nothing here.
    QPointer<HeaderBar> self(this);
    const bool signedIn = co_await showLoginDialog(this);
    if (signedIn && self)
        self->refresh();
}

// The key is taken by value because it is compared again after a wait, when the caller's string
// may be gone. Each branch waits for its dialog or for the sign-out, and the common end then
// refreshes the bar.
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
        // A slow server shows the wait (and lets the user leave it, which ends the read); a
        // failed refresh opens the dialog with the profile as it was.
        const auto abort = std::make_shared<BackendAbort>();
        // The same abort object goes to the request and to the wait card, which is how leaving the
        // card can end the read.
        const WaitOutcome refreshed =
            co_await awaitShowingWait(this, QStringLiteral("正在读取账号资料…"), auth.refreshMe(abort), abort);
        // The bar is tested first, as the dialogs below take it as their parent. A user who left
        // the wait gets no dialog at all.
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
    // Reached after each branch except an abandoned wait; the dialogs may have changed the
    // nickname, the avatar or the login the bar shows.
    if (self)
        self->refresh();
}

}  // namespace kavarin
