#pragma once
// The pieces every dialog card is built from, in the program's colours: the title row,
// the inputs on the light fill, the code button with its resend countdown, the red error
// line, the primary button that shows a spinner while busy, notes and link buttons, and a
// scrolling body for windows that are too short.
//
// A dialog builds its card from these (see app_dialog.h) and keeps its own state (busy,
// error, mode); it pushes that state into the pieces: setBusy() on the buttons and the
// title row, setError() on the error line, setEnabled(!busy) on its inputs.

#include "ui/widgets/ui_kit.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QToolButton>

#include <optional>

class QLineEdit;
class QVariantAnimation;

namespace kavarin {

class AppDialog;

// The colour roles of ui_kit.h as the dialogs use them, with two of their own.
namespace dialogColors {
inline const QColor accent{kPrimaryGreen};  // primary buttons, links, a focused input's border
inline const QColor error{kDangerRed};      // error lines, destructive actions
inline const QColor fill{0xFFF1F0EC};       // borderless inputs
inline const QColor muted{0xFF6F746F};      // hints and notes
}  // namespace dialogColors

// The on-screen keyboard an input asks for (a hint only: nothing typed is filtered).
enum class InputKind { text, email, number, phone };

// A borderless input on the light fill with the accent border while focused, the
// placeholder shown while empty; an obscured one masks with "•".
QLineEdit* makeInput(const QString& placeholder, InputKind kind = InputKind::text, bool obscured = false,
                     QWidget* parent = nullptr);

// A note in muted, smaller text that wraps.
QLabel* makeNote(const QString& text, QWidget* parent = nullptr);

// A flat button in the accent colour that reads like a link.
QPushButton* makeLinkButton(const QString& text, QWidget* parent = nullptr);

// A borderless button in the accent colour, lit on hover: a dialog's quieter ways out
// beside its primary button.
QPushButton* makePlainButton(const QString& text, QWidget* parent = nullptr);

// The red error line: hidden while there is no error.
class ErrorLine : public QLabel {
public:
    explicit ErrorLine(QWidget* parent = nullptr);
    void setError(const std::optional<QString>& error);
    std::optional<QString> error() const;
};

// The primary button, filled in the accent colour (or red for a destructive action).
// While busy a small spinner replaces the label and the button is disabled; it is
// enabled when neither busy nor held back by setAllowed(false).
class BusyButton : public QPushButton {
public:
    explicit BusyButton(const QString& label, QWidget* parent = nullptr);
    void setFillColor(const QColor& fill);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    void setAllowed(bool allowed);
    bool isAllowed() const { return allowed_; }
    void setLabel(const QString& label);
    const QString& label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QString label_;
    QColor fill_ = dialogColors::accent;
    bool busy_ = false;
    bool allowed_ = true;
    QVariantAnimation* spin_ = nullptr;
};

// The outlined button beside a code input: "获取验证码", "发送中…" while a code is being
// sent, and the resend countdown after a code went out. Enabled only when no countdown
// runs and neither a code is being sent nor the dialog is busy. The countdown steps once
// per dialogIntervals().codeTick and dies with the button.
class CodeCountdownButton : public QPushButton {
    Q_OBJECT
public:
    // countdownFormat: the label while counting down, "%1" the seconds left
    // (e.g. "%1s 后重发").
    explicit CodeCountdownButton(QString countdownFormat, QWidget* parent = nullptr);

    void setSending(bool sending);
    bool isSending() const { return sending_; }
    void setBusy(bool busy);
    // Restarts the countdown at `seconds`.
    void startCountdown(int seconds = 60);
    int countdown() const { return countdown_; }
    // No countdown, nothing being sent, the dialog not busy.
    bool canSend() const { return countdown_ <= 0 && !sending_ && !busy_; }

signals:
    void countdownChanged(int secondsLeft);

private:
    void tick();
    void refresh();

    QString format_;
    QTimer timer_;
    int countdown_ = 0;
    bool sending_ = false;
    bool busy_ = false;
};

// The code row: the code input and, beside it, its countdown button.
QWidget* makeCodeRow(QLineEdit* input, CodeCountdownButton* button, QWidget* parent = nullptr);

enum class DialogIcon { none, account, lock, warning, tune, cake, crop };

// The title row of a card: an icon, the title, and a close button (object names
// "dialogTitle", "dialogClose") that is disabled while the dialog is busy.
class DialogTitleRow : public QWidget {
    Q_OBJECT
public:
    DialogTitleRow(DialogIcon icon, const QString& title, bool withClose = true, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    // Null without a close button. It stays usable while the dialog works: a wait can
    // always be left (the dialog aborts it).
    QToolButton* closeButton() const { return close_; }

signals:
    void closeClicked();

private:
    QLabel* title_ = nullptr;
    QToolButton* close_ = nullptr;
};

// Puts a title row at the top of the dialog's card; its close button rejects the dialog.
DialogTitleRow* addTitleRow(AppDialog* dialog, DialogIcon icon, const QString& title, bool withClose = true);

// A small icon of the dialogs, drawn in the given colour.
QPixmap dialogIcon(DialogIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// A body that scrolls when the window is too short for it and otherwise takes the whole
// height of its content.
class ScrollBody : public QScrollArea {
public:
    explicit ScrollBody(QWidget* content, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void chooseScrollBar();
    // The content's height at the body's whole width.
    int neededHeight() const;
};

}  // namespace kavarin
