#pragma once
// The one base of every dialog of the program: a card on a dimming barrier over the whole
// main window, modal to that window, opened with open() and awaited as a coroutine.
//
// Why the barrier is inside the window: Qt drops every click on a window that a modal
// window blocks, so a separate dialog window could never learn of a tap outside it. The
// dialog is therefore a child QDialog that covers the window: clicks beside the card land
// on the barrier, focus and shortcuts cannot reach the screen beneath, and a dialog opened
// from a dialog stacks on top of it. Without a main window (before the root view exists)
// it becomes a window-modal window of its own.
//
// How a dialog uses it:
//
//     class BindAccountDialog : public AppDialog {
//         BindAccountDialog(QWidget* host) : AppDialog(host)
//         {
//             setCardMaxWidth(340);
//             addTitleRow(this, DialogIcon::none, title);   // dialog_widgets.h
//             cardLayout()->addWidget(new ScrollBody(form)); // fill the card
//             ...
//         }
//         QCoro::Task<void> submit()
//         {
//             const auto alive = liveness();       // copy before the first co_await
//             busy_ = true;
//             ... co_await AuthService::instance().bindAccount(..., requestAbort());  // catch, keep the text
//             if (!alive) co_return;               // finished or deleted meanwhile
//             accept();                            // or finishWith(value), reject()
//         }
//     };
//
//     QCoro::Task<bool> showBindAccountDialog(QWidget* context, ...)
//     {
//         co_return co_await showModalAccepted(new BindAccountDialog(context));
//     }
//
// Every wait can be left: Escape, the close mark and a tap outside end the dialog while a
// request runs as at any other time, and leaving aborts every request that carried
// requestAbort(). A dialog whose work may have done something by then says so.
//
// Member coroutines started from a click go through fireAndForget(); timers whose
// intervals tests must shorten read dialogIntervals() (dialog_intervals.h).
//
// The awaiting functions take the dialog, open it, and resolve once it has finished or
// has been destroyed (its window closing, say): the caller never waits for ever. They
// delete the dialog (later) when it has finished. A tap on the barrier and Escape reject
// the dialog with no answer when closesOnOutsideTap() allows it (setDismissible(false)
// for a dialog that a tap outside never closes); a dialog that a tap outside may not
// close still closes on Escape through its close mark while that is shown and enabled.
//
// The keyboard, as on any desktop: the dialog opens with the focus in its first input (or
// on its primary button when it has none); Enter presses the focused button, or else the
// primary button (setPrimaryButton: the one a user would press) while it is shown and
// enabled; Tab cycles within the dialog in reading order; once it closes, the focus returns
// to the control that opened it (focus_keeper.h: or what stands in for it); an input or
// button disabled while the dialog works keeps the focus (Enter presses nothing else, Tab
// goes on from it) and is used again once enabled. The card stands centred; once the user has typed or
// clicked in it, it grows and shrinks below its top, so that nothing they work with moves.

#include <QAbstractButton>
#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <any>
#include <memory>
#include <optional>
#include <vector>

class QFrame;
class QVBoxLayout;

namespace kavarin {

class BackendAbort;

namespace detail {

class ModalGuard;

// Tells the awaiting coroutine that the dialog has finished or gone. The coroutine is
// resumed on a later turn of the event loop, never inside the dialog's own done() or
// destructor.
class DialogWatch : public QObject {
    Q_OBJECT
public:
    bool ended() const { return ended_; }
    const std::optional<std::any>& answer() const { return answer_; }

    void finish(std::optional<std::any> answer)
    {
        if (ended_)
            return;
        ended_ = true;
        answer_ = std::move(answer);
        QMetaObject::invokeMethod(this, &DialogWatch::endedLater, Qt::QueuedConnection);
    }

signals:
    void endedLater();

private:
    bool ended_ = false;
    std::optional<std::any> answer_;
};

}  // namespace detail

class AppDialog : public QDialog {
    Q_OBJECT
public:
    // host: any widget of the window the dialog belongs to; null: the main window
    // (rootNavigatorKey), and a window of its own when there is none.
    explicit AppDialog(QWidget* host = nullptr);
    ~AppDialog() override;

    // The card's greatest width in logical pixels (360 unless set); narrower when the
    // window is.
    void setCardMaxWidth(int width);
    // Whether a tap outside the card (and Escape) may close the dialog; true unless set.
    void setDismissible(bool dismissible);
    bool isDismissible() const { return dismissible_; }
    // Asked at each tap outside and each Escape: the dialog rejects itself when true.
    // A request in flight is no reason to refuse: leaving aborts it (requestAbort()).
    virtual bool closesOnOutsideTap() const { return dismissible_; }

    // The button Enter presses when the focus is not on another button of the dialog.
    void setPrimaryButton(QAbstractButton* button);
    QAbstractButton* primaryButton() const { return primary_; }
    // The close mark Escape presses when a tap outside may not close the dialog. The
    // title row's close button ("dialogClose") serves when none is set.
    void setCloseMark(QAbstractButton* button);
    QAbstractButton* closeMark() const;
    // The input that takes the focus when the dialog opens: the first shown and enabled
    // text input of the card, in the order Tab visits them; null when there is none.
    QWidget* firstInput() const;
    // Gives the keyboard to the dialog: back to the widget of it that had the focus, else to
    // its first input, else to the dialog itself.
    void takeKeyboardFocus();
    // Sizes the card to its content at once: a body whose content just grew asks for it
    // before it would show a scroll bar for a moment.
    void fitCard();

    // Ends the dialog with an answer for showModal<T>(): accept() with the value kept.
    template <typename T>
    void finishWith(T value)
    {
        answer_ = std::move(value);
        accept();
    }

    // Open means shown and not yet finished; a dialog that finished is no longer open
    // even before it has been deleted.
    bool isOpen() const { return isVisible() && !finished_; }

    // The liveness guard: copy it before a co_await, test it after. False once the dialog
    // has finished or has been destroyed.
    class Liveness {
    public:
        explicit Liveness(const AppDialog* dialog) : dialog_(const_cast<AppDialog*>(dialog)) {}
        explicit operator bool() const { return dialog_ && !dialog_->finished_; }

    private:
        QPointer<AppDialog> dialog_;
    };
    Liveness liveness() const { return Liveness(this); }

    // Given to every request the dialog waits for (BackendRequest::abort, through the
    // service it calls): the dialog's end, however it comes, aborts them.
    const std::shared_ptr<BackendAbort>& requestAbort() const { return requests_; }

    // The white card and its layout, which the dialog fills.
    QFrame* card() const { return card_; }
    QVBoxLayout* cardLayout() const;

    void done(int result) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class detail::DialogWatch;
    friend class detail::ModalGuard;
    friend QCoro::Task<std::optional<std::any>> runDialog(AppDialog* dialog);

    bool overlaysWindow() const { return !isWindow(); }
    void placeCard();
    void pressEnter();
    void primaryMayTakeFocus();
    void pressEscape();
    // Gives the keyboard back to the control it was on when the dialog opened, when that is
    // still shown and enabled and lies on top (in `below`, or on the screen when null).
    bool returnFocusToOpener(const AppDialog* below);

    QFrame* card_ = nullptr;
    int cardMaxWidth_ = 360;
    bool dismissible_ = true;
    bool finished_ = false;
    std::any answer_;
    QPointer<detail::DialogWatch> watch_;
    QPointer<QAbstractButton> primary_;
    QPointer<QAbstractButton> closeMark_;
    // Once the user typed or clicked in the card, it grows and shrinks below its top, so
    // that what they are working with stays where it is; until then it stays centred.
    bool workedIn_ = false;
    QSize placedIn_;
    // Where the keyboard was when the dialog opened: it goes back there when the dialog closes.
    QPointer<QWidget> opener_;
    // The control the opener stood in for, when it did (one at work that comes back).
    QPointer<QWidget> openerOrigin_;
    // The control disabled while the dialog works that keeps the keyboard meanwhile.
    QPointer<QWidget> resting_;
    std::shared_ptr<BackendAbort> requests_;
};

// The window dialogs go over: the main window, or null before it exists.
QWidget* dialogHost();

// Opens the dialog (open(), modal to its window) and waits until it has finished or has
// been destroyed. Takes the dialog and deletes it later once it has finished. The answer:
// none when the dialog was rejected or destroyed; when accepted, the value given to
// finishWith() (an empty std::any after a plain accept()).
QCoro::Task<std::optional<std::any>> runDialog(AppDialog* dialog);

// True only when the dialog was accepted.
QCoro::Task<bool> showModalAccepted(AppDialog* dialog);

// The value the dialog gave to finishWith<T>(), none otherwise.
template <typename T>
QCoro::Task<std::optional<T>> showModal(AppDialog* dialog)
{
    const std::optional<std::any> answer = co_await runDialog(dialog);
    if (!answer)
        co_return std::nullopt;
    const T* value = std::any_cast<T>(&*answer);
    if (!value)
        co_return std::nullopt;
    std::optional<T> result(*value);
    co_return result;
}

// The dialogs now open in the window of `widget`, bottom to top (tests, and code that
// must know whether a dialog is up).
std::vector<AppDialog*> openDialogs(const QWidget* widget = nullptr);

}  // namespace kavarin
