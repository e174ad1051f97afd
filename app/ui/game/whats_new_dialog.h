#pragma once
// After an update, the first start of the new version shows once what it brings. Which
// notes, and that they show only once, is WhatsNew's bookkeeping.

#include <QCoroTask>
#include <QDialog>
#include <QStringList>

class QScrollArea;

namespace kavarin {

class WhatsNewDialog : public QDialog {
    Q_OBJECT
public:
    explicit WhatsNewDialog(QStringList notes, QWidget* parent = nullptr);
    const QStringList& notes() const { return notes_; }
    QScrollArea* noteList() const { return list_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList notes_;
    QScrollArea* list_;
};

// Asks WhatsNew for the notes and, when there are any and `screen` still exists, shows the
// dialog over it until it is closed.
QCoro::Task<void> maybeShowWhatsNew(QWidget* screen);

}  // namespace kavarin
