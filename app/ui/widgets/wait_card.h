#pragma once
// A wait for the network before a dialog can open (the profile read afresh, say): when it
// takes longer than a moment, a small card over the window says what is awaited, with a
// spinner and "取消", so that a slow server neither leaves the user looking at nothing nor
// holds them. A quick answer shows no card at all.

#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>

class QPushButton;

namespace kavarin {

class BackendAbort;

namespace detail {
// Where a task and its wait meet: the task's runner outlives a wait that was left.
class WaitRelay : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::exception_ptr failure;
    // Wakes the waiter once until it has woken: QCoro resumes a signal's waiter from a queued
    // call, and a second emission before that call runs (the task's end and the card's in
    // one turn) would reach a waiter that is gone.
    void wake()
    {
        if (woken_)
            return;
        woken_ = true;
        emit ended();
    }
    void rearm() { woken_ = false; }

signals:
    void ended();

private:
    bool woken_ = false;
};
}  // namespace detail

// How a wait ended: the task's own end (its failure, when it failed), or the user left it.
struct WaitOutcome {
    bool left = false;
    std::exception_ptr failure;
    // The failure's text for the user ("" without one).
    QString failureText() const;
};

// Awaits `task`, showing the card with `text` once dialogIntervals().waitShown has passed.
// When the user leaves it (取消, Escape, a tap outside), this returns at once with `left`
// and aborts `abort` (the handle the task's requests carry; may be null); the task then
// ends by itself and its result is dropped.
QCoro::Task<WaitOutcome> awaitShowingWait(QWidget* context, QString text, QCoro::Task<void> task,
                                          std::shared_ptr<BackendAbort> abort = nullptr);

class WaitCard : public AppDialog {
    Q_OBJECT
public:
    WaitCard(const QString& text, QWidget* host = nullptr);
    QPushButton* cancelButton() const { return cancel_; }

private:
    QPushButton* cancel_;
};

}  // namespace kavarin
