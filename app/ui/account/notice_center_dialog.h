#pragma once
// The notice centre: the backend's notices, unread ones first and read ones dimmed below
// them. Opening it fetches the complete list; five seconds after it opened every notice
// counts as read. A notice with a link shows the link's QR code, to open it on the phone.

#include "backend/notice_service.h"
#include "ui/widgets/app_dialog.h"

#include <QCoroTask>
#include <QTimer>

#include <optional>
#include <vector>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kavarin {

// The notices as the centre lists them: the live (unread) notices that the complete list
// lacks, in live order, then the complete list; split into unread and read, each keeping
// that order.
struct NoticeSections {
    std::vector<Notice> unread;
    std::vector<Notice> read;
};
NoticeSections mergeNotices(const std::vector<Notice>& live, const std::vector<Notice>& all);

// The tag of a notice's kind: none for "system", "广告", "活动", else "通知".
std::optional<QString> noticeTag(const QString& type);
// The day of a notice, e.g. "3-05" for 5 March.
QString noticeDate(const QDateTime& time);

// Opens the notice centre over the window of `context` (the main window when null) and
// waits until it closes.
QCoro::Task<void> showNoticeCenterDialog(QWidget* context = nullptr);

class NoticeCenterDialog : public AppDialog {
    Q_OBJECT
public:
    explicit NoticeCenterDialog(QWidget* host = nullptr);

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* noticeView(const Notice& notice, bool dimmed);

    QTimer markReadTimer_;
    QPushButton* markAll_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    bool rebuildPending_ = false;
};

}  // namespace kavarin
