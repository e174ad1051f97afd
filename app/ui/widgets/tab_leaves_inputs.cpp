/*
 * Makes multi-line inputs give up the Tab key by filtering the events of the whole application.
 * TabWatch calls leaveOnTab() just before an input handles its polish, focus or key event, and
 * that sets tabChangesFocus from the widget's own mark. setTypesTabs() writes the mark and applies
 * it at once, so an input that already has the focus changes too.
 */
#include "ui/widgets/tab_leaves_inputs.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kavarin {

namespace {

const char* kTypesTabs = "typesTabs";

// The input's own setting, made before it handles its first focus or key: an input made
// later, or a tab setting changed by its maker, is caught all the same.
void leaveOnTab(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return;
    // A widget without the mark gives an invalid variant, which reads as false, so it leaves on
    // Tab.
    const bool leaves = !widget->property(kTypesTabs).toBool();
    if (auto* text = qobject_cast<QTextEdit*>(widget)) {
        if (text->tabChangesFocus() != leaves)
            text->setTabChangesFocus(leaves);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        if (plain->tabChangesFocus() != leaves)
            plain->setTabChangesFocus(leaves);
    }
}

class TabWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::FocusIn:
        case QEvent::KeyPress:
            leaveOnTab(watched);
            break;
        default:
            break;
        }
        // The event is only observed; the input still receives it, with its setting already made.
        return false;
    }
};

}  // namespace

void installTabLeavesInputs()
{
    static TabWatch* watch = nullptr;
    // Without an application nothing is recorded, so a later call can still install the watch.
    if (watch || !qApp)
        return;
    watch = new TabWatch(qApp);
    qApp->installEventFilter(watch);
}

void setTypesTabs(QWidget* input, bool types)
{
    input->setProperty(kTypesTabs, types);
    leaveOnTab(input);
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

}  // namespace kavarin
