#pragma once
// Walks a screen or a dialog with Tab: the controls Tab reaches in one round, and what a
// careful desktop program owes at each: a focus ring on every control that is not a text
// input, a text input left without a tab character typed, and Shift+Tab the same round
// backwards.

#include "support/drain_events.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/tab_leaves_inputs.h"
#include "ui/widgets/reading_order.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kavarin::testing {

inline std::string nameOf(const QWidget* w)
{
    if (!w)
        return "(none)";
    return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName()).toStdString();
}

inline bool isTypedInto(const QWidget* w)
{
    return isTextInput(w);
}

inline QString typedText(const QWidget* w)
{
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return line->text();
    if (auto* text = qobject_cast<const QTextEdit*>(w))
        return text->toPlainText();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return plain->toPlainText();
    return {};
}

// Whether a user sees enough of a control to know it: at least half its width and half its
// height are left in view by its window and every parent (a closed drawer cuts away the
// panel it holds).
inline bool inSight(const QWidget* w)
{
    const auto inWindow = [](const QWidget* x) { return QRect(x->mapTo(x->window(), QPoint(0, 0)), x->size()); };
    QRect part = inWindow(w);
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        part &= p->isWindow() ? p->rect() : inWindow(p);
    return !w->size().isEmpty() && part.width() * 2 >= w->width() && part.height() * 2 >= w->height();
}

// Whether some position of the frame that scrolls it shows it in sight (Tab may scroll it
// there): every position tried, then the frame put back.
inline bool inSightOnceScrolled(const QWidget* w)
{
    QScrollArea* frame = nullptr;
    for (QWidget* p = w->parentWidget(); p && !p->isWindow() && !frame; p = p->parentWidget())
        frame = qobject_cast<QScrollArea*>(p);
    if (!frame)
        return inSight(w);
    QScrollBar* bars[] = {frame->horizontalScrollBar(), frame->verticalScrollBar()};
    const int was[] = {bars[0]->value(), bars[1]->value()};
    const auto stepOf = [](const QScrollBar* bar) { return std::max(1, (bar->maximum() - bar->minimum()) / 200); };
    bool seen = false;
    for (int h = bars[0]->minimum(); h <= bars[0]->maximum() && !seen; h += stepOf(bars[0])) {
        bars[0]->setValue(h);
        for (int v = bars[1]->minimum(); v <= bars[1]->maximum() && !seen; v += stepOf(bars[1])) {
            bars[1]->setValue(v);
            seen = inSight(w);
        }
    }
    bars[0]->setValue(was[0]);
    bars[1]->setValue(was[1]);
    return seen;
}

// Every control inside scope that Tab should reach: shown where one sees it, enabled, taking
// Tab (a frame that scrolls its content is no control).
inline std::vector<QWidget*> expectedStops(const QWidget* scope)
{
    std::vector<QWidget*> stops;
    for (QWidget* w : scope->findChildren<QWidget*>()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !w->isWindow() &&
            !qobject_cast<QScrollArea*>(w) && inSightOnceScrolled(w))
            stops.push_back(w);
    }
    return stops;
}

// One key on the widget with the focus (or on `fallback` when none has it).
inline void pressOnFocus(QWidget* fallback, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : fallback, key, modifiers);
}

// Presses Tab until the focus comes back to a control reached before (at most `limit`
// times) and checks each step; returns the round in the order reached.
inline std::vector<QWidget*> tabRound(QWidget* scope, int limit = 200)
{
    std::vector<QWidget*> round;
    for (int i = 0; i < limit; ++i) {
        QWidget* from = QApplication::focusWidget();
        const bool typed = isTypedInto(from);
        const QString before = typedText(from);
        pressOnFocus(scope, Qt::Key_Tab);
        QWidget* to = QApplication::focusWidget();
        if (typed) {
            EXPECT_EQ(typedText(from), before) << nameOf(from) << ": Tab typed into it";
        }
        if (to && std::find(round.begin(), round.end(), to) != round.end()) {
            EXPECT_EQ(to, round.front()) << "the round comes back to its start";
            return round;
        }
        // (The one control of a dialog keeps the focus.)
        if (to && to == from && tabStopsInReadingOrder(scope) == std::vector<QWidget*>{to}) {
            round.push_back(to);
            return round;
        }
        EXPECT_NE(to, from) << nameOf(from) << ": Tab is trapped";
        if (!to || to == from)
            break;
        EXPECT_TRUE(scope->isAncestorOf(to)) << nameOf(to) << ": Tab left the screen or dialog";
        EXPECT_TRUE(to != scope && (to->focusPolicy() & Qt::TabFocus)) << nameOf(to) << ": Tab put the keyboard on no control";
        EXPECT_TRUE(to->isVisible() && inSight(to)) << nameOf(to) << ": Tab put the keyboard where one cannot see it";
        if (!isTypedInto(to)) {
            EXPECT_NE(focusRingOf(to), nullptr) << nameOf(to) << ": no focus ring";
        }
        round.push_back(to);
    }
    ADD_FAILURE() << "Tab never came round";
    return round;
}

// The round checked whole: every control reached once, and Shift+Tab the same round back.
inline std::vector<QWidget*> sweep(QWidget* scope)
{
    std::vector<QWidget*> round = tabRound(scope);
    for (QWidget* w : expectedStops(scope))
        EXPECT_NE(std::find(round.begin(), round.end(), w), round.end()) << nameOf(w) << " is never reached by Tab";
    if (round.empty())
        return round;
    // From the start (where the round came back to), the other way round.
    std::vector<QWidget*> back;
    for (std::size_t i = 0; i < round.size(); ++i) {
        pressOnFocus(scope, Qt::Key_Backtab, Qt::ShiftModifier);
        back.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> expected(round.rbegin(), round.rend());
    std::vector<std::string> got, want;
    for (QWidget* w : back)
        got.push_back(nameOf(w));
    for (QWidget* w : expected)
        want.push_back(nameOf(w));
    EXPECT_EQ(got, want) << "Shift+Tab goes the same round back";
    return round;
}

// Space on every button of the round presses it (without letting it go, so nothing acts).
inline void spacePressesEachButton(const std::vector<QWidget*>& round)
{
    for (QWidget* w : round) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!button)
            continue;
        button->setFocus(Qt::TabFocusReason);
        QSignalSpy pressed(button, &QAbstractButton::pressed);
        QTest::keyPress(button, Qt::Key_Space);
        EXPECT_EQ(pressed.count(), 1) << nameOf(button) << ": Space does not press it";
        button->setDown(false);
    }
}

}  // namespace kavarin::testing

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace kavarin::testing {

// A shown line of text the user can select with the mouse and copy with Ctrl+C, without a
// Tab stop of its own.
inline void expectCopyable(QLabel* label)
{
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->isVisible()) << nameOf(label);
    ASSERT_FALSE(label->text().isEmpty()) << nameOf(label);
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse) << nameOf(label) << ": the mouse cannot select it";
    EXPECT_FALSE(label->focusPolicy() & Qt::TabFocus) << nameOf(label) << " takes a Tab stop";
    QGuiApplication::clipboard()->clear();
    label->setFocus(Qt::MouseFocusReason);
    label->setSelection(0, int(label->text().size()));
    QTest::keySequence(label, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), label->text()) << nameOf(label) << ": Ctrl+C copies nothing";
}

}  // namespace kavarin::testing

#include "ui/widgets/app_dialog.h"
#include "ui/widgets/reading_order.h"

#include <QComboBox>
#include <QFileDialog>
#include <QMenu>

#include <functional>

namespace kavarin::testing {

// A key the widget takes no notice of, as the keyboard user's last input.
inline void pressNothing(QWidget* w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// What Tab goes round now: the top dialog over the screen, else the screen.
inline QWidget* keyboardScope(QWidget* screen)
{
    const std::vector<AppDialog*> dialogs = openDialogs(screen);
    return dialogs.empty() ? screen : dialogs.back();
}

// Empty when the keyboard is where a careful desktop program keeps it: on a shown, enabled
// control that Tab reaches in the scope on top, with its ring unless it is typed into.
inline std::string focusFault(QWidget* screen)
{
    QWidget* scope = keyboardScope(screen);
    QWidget* f = QApplication::focusWidget();
    if (!f)
        return "the focus is on nothing";
    if (!scope->isAncestorOf(f))
        return "the focus is on " + nameOf(f) + ", outside " + nameOf(scope);
    const std::vector<QWidget*> stops = tabStopsInReadingOrder(scope);
    if (std::find(stops.begin(), stops.end(), f) == stops.end())
        return "the focus is on " + nameOf(f) + ", which is no control Tab reaches";
    if (!isTypedInto(f) && !focusRingOf(f)) {
        QWidget* ring = f->findChild<QWidget*>(QStringLiteral("focusRing"));
        return "no ring on " + nameOf(f) + (ring ? (ring->isHidden() ? " (hidden)" : " (not visible)") : " (none)");
    }
    return {};
}

struct SweepHooks {
    // A mode the screen is in that Escape leaves (focus mode), if any.
    std::function<bool()> inMode = {};
    // Waits for work a control started to end (a hint, an answer), if any.
    std::function<void()> quiet = {};
    // Typed into a text input before Enter sends it; an input is passed over without.
    QString typed = {};
    // Brings the screen back to where the sweep walks it (a column unfolded again), after
    // each control.
    std::function<void()> reset = {};
};

// One control activated by the keyboard and what followed it, each checked: the focus after
// the key (on the control itself while it is there, else on what follows it in reading order
// or what came to show its work), in every menu, window, dialog and mode it opened (each left
// by Escape, or by a choice in a menu), and back on it once they closed.
class ActivationSweep {
public:
    ActivationSweep(QWidget* screen, SweepHooks hooks) : screen_(screen), hooks_(std::move(hooks)) {}

    // The faults found, each named by the control it was found at (a row of the sweep).
    std::vector<std::string> faults;

    void activate(QWidget* control, const std::string& row)
    {
        QWidget* scope = keyboardScope(screen_);
        const std::vector<QWidget*> before = tabStopsInReadingOrder(scope);
        const std::size_t dialogsBefore = openDialogs(screen_).size();
        QPointer<QWidget> c(control);
        // From the keyboard, as Tab would have brought it there.
        pressNothing(control);
        control->setFocus(Qt::TabFocusReason);
        if (QApplication::focusWidget() != control)
            return;
        if (isTypedInto(control)) {
            if (hooks_.typed.isEmpty())
                return;
            QTest::keyClicks(control, hooks_.typed);
            QTest::keyClick(control, Qt::Key_Return);
        } else {
            QTest::keyClick(control, Qt::Key_Space);
        }
        drainEvents();
        QTest::qWait(20);
        drainEvents();
        const bool followed = follow(c, row, dialogsBefore, 0);
        if (qEnvironmentVariableIsSet("KAVARIN_SWEEP_TRACE"))
            std::fprintf(stderr, "sweep %s: followed %d, focus %s\n", row.c_str(), int(followed), nameOf(QApplication::focusWidget()).c_str());
        if (!followed)
            checkAfterKey(c, before, scope, row);
        if (hooks_.quiet) {
            hooks_.quiet();
            drainEvents();
            // What its work opened once done (the judgement's dialog), or where it left the focus.
            if (!follow(c, row, dialogsBefore, 0) && openDialogs(screen_).size() == dialogsBefore)
                note(row, "once its work ended", focusFault(screen_));
        }
        if (hooks_.reset) {
            hooks_.reset();
            drainEvents();
        }
    }

private:
    void note(const std::string& row, const std::string& when, const std::string& fault)
    {
        if (!fault.empty())
            faults.push_back(row + " — " + when + ": " + fault);
    }

    // The focus after the key, nothing else having opened.
    void checkAfterKey(const QPointer<QWidget>& c, const std::vector<QWidget*>& before, QWidget* scope, const std::string& row)
    {
        if (keyboardScope(screen_) != scope)
            return;  // (a dialog closed by it: checked by the caller)
        QWidget* f = QApplication::focusWidget();
        // A control that started work keeps the keyboard while it works, disabled meanwhile.
        if (f && f == c && f->isVisible() && !f->isEnabled())
            return;
        const std::string fault = focusFault(screen_);
        if (!fault.empty()) {
            note(row, "after Space", fault);
            return;
        }
        const std::vector<QWidget*> now = tabStopsInReadingOrder(scope);
        const auto stop = [&](QWidget* w) { return std::find(now.begin(), now.end(), w) != now.end(); };
        if (c && stop(c)) {
            if (f != c)
                note(row, "after Space", "the focus left it, for " + nameOf(f));
            return;
        }
        // It went: on to what now follows it, or to something new that shows its work.
        if (std::find(before.begin(), before.end(), f) == before.end())
            return;
        // (Never round to the top: after the last one, the one before it.)
        const auto at = std::find(before.begin(), before.end(), c.data());
        QWidget* follows = nullptr;
        for (auto it = at; at != before.end() && ++it != before.end() && !follows;)
            if (stop(*it))
                follows = *it;
        for (auto it = at; at != before.end() && it != before.begin() && !follows;)
            if (stop(*--it))
                follows = *it;
        if (follows && f != follows)
            note(row, "after Space, it went", "the focus is on " + nameOf(f) + ", not on " + nameOf(follows) + " after it");
    }

    // Menus, windows, dialogs and modes the key opened, each left and checked.
    bool follow(const QPointer<QWidget>& opener, const std::string& row, std::size_t dialogsBefore, int depth)
    {
        bool any = false;
        for (int round = 0; round < 6; ++round) {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                any = true;
                // A menu or a list: the next entry, chosen by Enter.
                const auto inPopup = [popup] {
                    QWidget* f = QApplication::focusWidget();
                    return f && (f == popup || popup->isAncestorOf(f)) ? f : popup;
                };
                QTest::keyClick(inPopup(), Qt::Key_Down);
                QTest::keyClick(inPopup(), Qt::Key_Return);
                if (QApplication::activePopupWidget() == popup)
                    QTest::keyClick(inPopup(), Qt::Key_Escape);
                if (QApplication::activePopupWidget() == popup)
                    popup->close();
                settle();
                if (!QApplication::activePopupWidget() && !QApplication::activeModalWidget() &&
                    openDialogs(screen_).size() == dialogsBefore)
                    checkBack(opener, row, "after a choice in its menu");
                continue;
            }
            if (QWidget* modal = QApplication::activeModalWidget(); modal && qobject_cast<QFileDialog*>(modal)) {
                any = true;
                static_cast<QDialog*>(modal)->reject();
                // (The window manager gives the window beneath its activation back.)
                settle();
                if (QApplication::activeWindow() != screen_->window())
                    QApplication::setActiveWindow(screen_->window());
                settle();
                checkBack(opener, row, "after its file dialog closed");
                continue;
            }
            const std::vector<AppDialog*> dialogs = openDialogs(screen_);
            if (dialogs.size() > dialogsBefore) {
                any = true;
                QPointer<AppDialog> dialog = dialogs.back();
                note(row, "in " + nameOf(dialog) + " it opened", focusFault(screen_));
                pressOnFocus(dialog, Qt::Key_Escape);
                settle();
                if (dialog && dialog->isOpen()) {
                    dialog->reject();
                    settle();
                }
                if (openDialogs(screen_).size() == dialogsBefore)
                    checkBack(opener, row, "after Escape on " + std::string(dialog ? nameOf(dialog) : "its dialog"));
                continue;
            }
            if (hooks_.inMode && hooks_.inMode()) {
                any = true;
                note(row, "in the mode it opened", focusFault(screen_));
                pressOnFocus(screen_, Qt::Key_Escape);
                settle();
                if (hooks_.inMode())
                    break;
                checkBack(opener, row, "after Escape left the mode");
                continue;
            }
            break;
        }
        (void)depth;
        return any;
    }

    // Back from what it opened: on the control again while it is there.
    void checkBack(const QPointer<QWidget>& opener, const std::string& row, const std::string& when)
    {
        const std::string fault = focusFault(screen_);
        if (!fault.empty()) {
            note(row, when, fault);
            return;
        }
        QWidget* scope = keyboardScope(screen_);
        const std::vector<QWidget*> now = tabStopsInReadingOrder(scope);
        if (opener && std::find(now.begin(), now.end(), opener.data()) != now.end() && QApplication::focusWidget() != opener)
            note(row, when, "the focus did not come back to it but went to " + nameOf(QApplication::focusWidget()));
    }

    void settle()
    {
        drainEvents();
        QTest::qWait(20);
        drainEvents();
    }

    QWidget* screen_;
    SweepHooks hooks_;
};

}  // namespace kavarin::testing
