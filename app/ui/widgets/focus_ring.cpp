#include "ui/widgets/focus_ring.h"

#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/tab_leaves_inputs.h"
#include "ui/widgets/ui_kit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace kavarin {

namespace {

const char* kRingName = "focusRing";

// Draws over its control, which it covers whole; takes no input.
class Ring : public QWidget {
public:
    explicit Ring(QWidget* control) : QWidget(control)
    {
        setObjectName(QLatin1String(kRingName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        follow();
    }

    void follow()
    {
        setGeometry(parentWidget()->rect());
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = std::min<qreal>(10, outer.height() / 2);
        p.setPen(QPen(QColor(kPrimaryGreen), 2));
        p.drawRoundedRect(outer, radius, radius);
        p.setPen(QPen(Qt::white, 1.5));
        const QRectF inner = outer.adjusted(1.75, 1.75, -1.75, -1.75);
        p.drawRoundedRect(inner, std::max<qreal>(0, radius - 1.75), std::max<qreal>(0, radius - 1.75));
    }
};

bool wantsRing(const QWidget* w)
{
    // Windows, dialogs, panels and the frames that scroll their content are no controls.
    if (isFocusContainer(w))
        return false;
    // Inputs show the focus themselves (their caret, their border); a text only read (a
    // licence to scroll) has no caret and gets the ring.
    if (isTextInput(w))
        return false;
    return !qobject_cast<const QAbstractSpinBox*>(w);
}

class FocusRingWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            lastInputByKeyboard_ = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            lastInputByKeyboard_ = false;
            break;
        case QEvent::FocusIn:
            focusIn(qobject_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::FocusOut:
            if (watched == target_)
                focusOut(static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::Resize:
            if (watched == target_ && ring_)
                ring_->follow();
            break;
        case QEvent::ChildAdded:
            // A child added later (a leading icon) would cover the ring.
            if (watched == target_ && ring_)
                ring_->raise();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void focusIn(QWidget* w, Qt::FocusReason reason)
    {
        if (!w)
            return;
        // Whatever moved the focus (Tab, a dialog closing, a control going away), the ring
        // shows while the last input was a key; a click's focus shows none.
        const bool byKeyboard = lastInputByKeyboard_ && reason != Qt::MouseFocusReason;
        // Back from a menu the control opened, or from another window: as it was before.
        const bool back = (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) && w == target_ && keyboard_;
        if (w != target_) {
            drop();
            target_ = w;
        }
        keyboard_ = byKeyboard || back;
        showRing();
    }

    void showRing()
    {
        QWidget* w = target_;
        if (w && keyboard_ && wantsRing(w)) {
            if (!ring_) {
                ring_ = new Ring(w);
                // A control that clears its children (a restyled segment) takes the ring
                // along: it comes back while the control keeps the keyboard.
                connect(ring_, &QObject::destroyed, this, [this] {
                    QTimer::singleShot(0, this, [this] {
                        if (target_ && target_->hasFocus() && !ring_)
                            showRing();
                    });
                });
            }
            ring_->follow();
            ring_->show();
        } else if (ring_) {
            ring_->hide();
        }
    }

    void focusOut(Qt::FocusReason reason)
    {
        if (ring_)
            ring_->hide();
        // A menu the control opened, or a switch of windows, gives the focus back to it.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            keyboard_ = false;
    }

    void drop()
    {
        // Not inside the ring's own event: it can go at once.
        delete ring_.data();
        keyboard_ = false;
    }

    QPointer<QWidget> target_;
    QPointer<Ring> ring_;
    bool keyboard_ = false;
    bool lastInputByKeyboard_ = false;
};

}  // namespace

void installFocusRing()
{
    static FocusRingWatch* watch = nullptr;
    if (watch || !qApp)
        return;
    // The ring shows where Tab went; Tab must be able to leave every input for it to go on.
    installTabLeavesInputs();
    // The ring shows where the focus is; the focus must always be on a control for it to.
    installFocusKeeper();
    watch = new FocusRingWatch(qApp);
    qApp->installEventFilter(watch);
}

bool isTextInput(const QWidget* w)
{
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    return false;
}

QWidget* focusRingOf(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWidget* ring = widget->findChild<QWidget*>(QLatin1String(kRingName), Qt::FindDirectChildrenOnly);
    return ring && ring->isVisible() ? ring : nullptr;
}

}  // namespace kavarin
