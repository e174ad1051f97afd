#pragma once
// The face of the update check the user asks for ("检查更新"): a small dialog that shows the
// check under way, then what it found: that this version is the newest, the newer version
// with a button to its download page, or why the check failed. The update component
// (appshell/appcast_updater.h) drives it; the header only starts the check.

#include "appshell/appcast_updater.h"
#include "ui/widgets/app_dialog.h"

#include <QString>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kavarin {

class BusyButton;
class Spinner;

class UpdateDialog : public AppDialog {
    Q_OBJECT
public:
    enum class Phase { checking, upToDate, newer, failed };

    explicit UpdateDialog(QWidget* host = nullptr);

    void showUpToDate(const QString& version);
    void showNewer(const platform::UpdateOffer& offer);
    void showFailure(const QString& reason);

    Phase phase() const { return phase_; }
    QString headline() const;
    QString detail() const;

private:
    void setPhase(Phase phase, const QString& headline, const QString& detail);
    void openDownload();

    Phase phase_ = Phase::checking;
    QString downloadUrl_;
    Spinner* spinner_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* later_ = nullptr;    // "以后再说" beside the download, "取消" while checking
    BusyButton* primary_ = nullptr;   // "前往下载" or "知道了"
};

// Makes UpdateDialog the face of every interactive update check (done once at start).
void installUpdateDialogs();

}  // namespace kavarin
