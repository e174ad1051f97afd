#pragma once
// The green top bar of the game screen: logo and title, the mode picker, the icon buttons
// of the screen's dialogs and file operations, the notice bell, the sound button, the
// about-and-update menu, the overflow menu of narrow windows and the account button with
// its menu. It keeps no state: it follows the window's width, the controller, the account
// and the unread notices. Menus are made when they open.

#include "ui/game/control_rules.h"

#include <QCoroTask>
#include <QFrame>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <functional>

class QLabel;
class QMenu;

namespace kavarin {

class CoalescedRefresh;
class GamePage;

// A square translucent button with a white symbol; the bell also draws its unread dot.
class HeaderIconButton : public QToolButton {
    Q_OBJECT
public:
    HeaderIconButton(const QString& symbol, const QString& tip, const char* name, QWidget* parent = nullptr);
    void setDot(bool on);
    bool hasDot() const { return dot_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool dot_ = false;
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
    QMenu* startMenu(const char* name, int minWidth, int maxWidth);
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
    QPointer<QMenu> menu_;
};

}  // namespace kavarin
