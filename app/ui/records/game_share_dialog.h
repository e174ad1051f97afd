#pragma once
// Sharing one cloud record: the switch that makes a share link or takes it back, the note
// that viewers of the shared record see, and the link with a copy button.

#include "records/game_record_service.h"
#include "ui/widgets/app_dialog.h"
#include "ui/widgets/toggle_switch.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QString>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace kavarin {

class ErrorLine;
class Spinner;

// True when the record's sharing or note changed, however the dialog was closed (also when
// it was left while a change was on its way, which may have been done), so that the list
// never shows what is no longer so.
QCoro::Task<bool> showGameShareDialog(QWidget* context, GameRecordSummary record);

// The sharing's on/off switch.
using ShareSwitch = ToggleSwitch;

class GameShareDialog : public AppDialog {
    Q_OBJECT
public:
    explicit GameShareDialog(GameRecordSummary record, QWidget* host = nullptr);

    bool isShared() const { return visibility_ != QLatin1String("private"); }
    // The link while the record is shared and has a token.
    std::optional<QString> shareUrl() const;
    bool isBusy() const { return busy_; }
    // Every way of closing comes here: a note edited while shared is sent first. Closed
    // while a change is on its way, the dialog leaves at once, aborts it, and says that the
    // change (the note with it) may or may not have been made.
    void done(int result) override;

private:
    QCoro::Task<void> apply(QString visibility);
    // Sends the sharing with the note; true once the backend has taken both. A failure's
    // text goes to *failureOut when given, else it is shown as a toast; false also when the
    // dialog has gone meanwhile.
    QCoro::Task<bool> sendSharing(QString visibility, std::optional<QString>* failureOut);
    QCoro::Task<void> finish();
    QString noteText() const;
    bool noteUnsent() const { return isShared() && noteText() != sentNote_; }
    void refresh();

    GameRecordSummary record_;
    QString visibility_;
    std::optional<QString> token_;
    QString sentNote_;  // the note as the backend has it
    bool busy_ = false;
    bool changed_ = false;
    bool closing_ = false;

    ShareSwitch* switch_ = nullptr;
    Spinner* switchSpinner_ = nullptr;
    QStackedWidget* switchSlot_ = nullptr;
    QLabel* switchNote_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    // Says once that an edited note was not saved; while it shows, closing leaves the note.
    ErrorLine* noteError_ = nullptr;
    QWidget* linkBox_ = nullptr;
    QLabel* link_ = nullptr;
    QPushButton* done_ = nullptr;
};

}  // namespace kavarin
