#pragma once
// Keeps the keyboard where the user was while a control of theirs is disabled for a moment
// (a request under way). Qt moves the focus of a widget being disabled on to the next control
// of the window, any button the next Enter or Space would then press; with this, the holder
// (a dialog, a panel) takes it instead, and gives it back once that widget is enabled again,
// unless the user has put the focus somewhere else meanwhile.
//
// The holder calls park() first in its focusNextPrevChild(): Qt asks there when it moves the
// focus on from a descendant being disabled.

#include <QObject>
#include <QPointer>

class QWidget;

namespace kavarin {

class FocusParking : public QObject {
public:
    explicit FocusParking(QWidget* holder);

    // True when the focus widget is a disabled descendant of the holder: the holder has taken
    // the focus, and keeps it until that widget is enabled.
    bool park();
    // For a widget about to be disabled that Qt would leave with no focus at all (a text
    // editor): when it has the focus, the holder takes it now, until the widget is enabled.
    void holdFor(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hold(QWidget* widget);

    QWidget* holder_;
    QPointer<QWidget> parked_;
};

}  // namespace kavarin
