#pragma once
// The green top bar of the game screen: logo and title, the mode picker, the icon buttons
// of the screen's dialogs and file operations, the notice bell, the sound button, the
// about-and-update menu, the overflow menu of narrow windows and the account button with
// its menu. It keeps no state: it follows the window's width, the controller, the account
// and the unread notices. Menus are made when they open.

#include "ui/game/control_rules.h"
#include "ui/widgets/glyph_icon.h"

#include <QCoroTask>
#include <QFrame>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <functional>

class QLabel;
class QMenu;

namespace kavarin {

class AvatarWidget;
class CoalescedRefresh;
class GamePage;

// A square translucent button with an 18-px white icon; the bell also draws its unread dot.
class HeaderIconButton : public QToolButton {
    Q_OBJECT
public:
    HeaderIconButton(Glyph glyph, const QString& tip, const char* name, QWidget* parent = nullptr);
    void setGlyph(Glyph glyph);
    Glyph glyph() const { return glyph_; }
    void setDot(bool on);
    bool hasDot() const { return dot_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    bool dot_ = false;
};

// The header's menus: icons of 20 px, and an entry's own text colour (the QAction's
// "textColor" property) where it marks the entry.
class HeaderMenu : public QMenu {
    Q_OBJECT
public:
    explicit HeaderMenu(int iconSize, QWidget* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

class HeaderBar : public QFrame {
    Q_OBJECT
public:
    explicit HeaderBar(GamePage& page, QWidget* parent = nullptr);

    void refresh();
    // The menu open now (tests choose its entries), or null.
    QMenu* openMenu() const { return menu_.data(); }
    HeaderLayout layoutNow() const { return layout_; }

    // What the mode picker does on a choice; the leave-study sequence first for the other
    // modes. Exposed so that the call order can be tested.
    void chooseMode(ModeEntry entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> leaveStudyThen(std::function<void()> action);
    void showModeMenu();
    void showMoreMenu();
    void showAboutMenu();
    void showAccountMenu();
    QMenu* startMenu(const char* name, int minWidth, int maxWidth, int iconSize = 18);
    void popMenu(QWidget* under, int below);
    // Menu entries' actions.
    void toggleFocus();
    void openSound();
    void openFeedback();
    void openAbout();
    void checkUpdate();
    void openNotices();
    QCoro::Task<void> signIn();
    QCoro::Task<void> accountEntry(QString value);

    GamePage& page_;
    CoalescedRefresh* refresh_;
    HeaderLayout layout_;
    QWidget* logo_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* shortTitle_;
    QToolButton* picker_;
    GlyphMark* pickerIcon_;
    QLabel* pickerLabel_;
    GlyphMark* pickerArrow_;
    HeaderIconButton* focus_;
    HeaderIconButton* history_;
    HeaderIconButton* bell_;
    HeaderIconButton* open_;
    HeaderIconButton* save_;
    HeaderIconButton* sound_;
    HeaderIconButton* more_;
    HeaderIconButton* feedback_;
    HeaderIconButton* about_;
    HeaderIconButton* login_;
    QToolButton* account_;
    // The account button's face: a picture fills the button; an emoji or no avatar sits in
    // an 18-px disc on the button's translucent square.
    AvatarWidget* accountPicture_;
    AvatarWidget* accountMark_;
    QPointer<QMenu> menu_;
};

}  // namespace kavarin
