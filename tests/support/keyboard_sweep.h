#pragma once
// Walks a screen or a dialog with Tab: the controls Tab reaches in one round, and what a
// careful desktop program owes at each: a focus ring on every control that is not a text
// input, a text input left without a tab character typed, and Shift+Tab the same round
// backwards.

#include "ui/widgets/focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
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

// Every control inside scope that Tab should reach: shown, enabled, taking Tab (a frame
// that scrolls its content is no control).
inline std::vector<QWidget*> expectedStops(const QWidget* scope)
{
    std::vector<QWidget*> stops;
    for (QWidget* w : scope->findChildren<QWidget*>()) {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !w->isWindow() &&
            !qobject_cast<QScrollArea*>(w))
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
        EXPECT_NE(to, from) << nameOf(from) << ": Tab is trapped";
        if (!to || to == from)
            break;
        EXPECT_TRUE(scope->isAncestorOf(to)) << nameOf(to) << ": Tab left the screen or dialog";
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
