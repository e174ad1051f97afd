#pragma once
// After an update, the first start of the new version shows once what it brings. Which
// notes, and that they show only once, is WhatsNew's bookkeeping.

#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QStringList>

class QScrollArea;

namespace kavarin {

class WhatsNewDialog : public AppDialog {
    Q_OBJECT
public:
    explicit WhatsNewDialog(QStringList notes, QWidget* host = nullptr);
    const QStringList& notes() const { return notes_; }
    QScrollArea* noteList() const { return list_; }

private:
    QStringList notes_;
    QScrollArea* list_;
};

// Asks WhatsNew for the notes and, when there are any and `screen` still exists, shows the
// dialog over it until it is closed.
QCoro::Task<void> maybeShowWhatsNew(QWidget* screen);

}  // namespace kavarin
