#pragma once
// The feedback dialog: a bug report, a wish or any remark as rich text with pictures, an
// optional contact and, unless the user says no, the recent engine logs.

#include "backend/feedback_service.h"
#include "ui/widgets/app_dialog.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kavarin {

class BusyButton;
class DialogTitleRow;
class ErrorLine;
class RichTextEditor;
class Spinner;

// Completes when the dialog has closed. Escape, 取消, × and a tap outside close it at any
// time, aborting an image upload or the sending; what was typed (text, pictures, type,
// contact) is kept as a draft for the next opening in this run, until it is sent.
QCoro::Task<void> showFeedbackDialog(QWidget* context = nullptr);
// Forgets the draft (tests).
void clearFeedbackDraftForTesting();

// How "插入图片" asks for a picture file: the path chosen, none when cancelled; throws when
// the selection fails. A file dialog unless a test puts its own.
using FeedbackImagePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)>;
void setFeedbackImagePickerForTesting(FeedbackImagePicker picker);

// The largest picture a feedback takes.
inline constexpr qint64 kFeedbackImageLimit = 20 * 1024 * 1024;

class FeedbackDialog : public AppDialog {
    Q_OBJECT
public:
    explicit FeedbackDialog(QWidget* host = nullptr);

    bool isSubmitting() const { return submitting_; }
    bool isUploading() const { return uploading_; }
    RichTextEditor* editor() const { return editor_; }
    void done(int result) override;

    QCoro::Task<void> submit();
    QCoro::Task<void> insertImage();
    QCoro::Task<void> handlePaste();

private:
    QCoro::Task<void> uploadAndInsert(QByteArray bytes, QString fileName);
    void setError(std::optional<QString> error);
    void refresh();
    void restoreDraft();

    // The pictures inserted, by the address the editor keeps them under.
    std::vector<std::pair<QString, QImage>> images_;

    FeedbackService service_;
    bool submitting_ = false;
    bool uploading_ = false;
    bool attachDiagnostics_ = true;
    // The change of account it opened under (AccountScope::changes()).
    quint64 account_ = 0;

    DialogTitleRow* header_ = nullptr;
    QComboBox* type_ = nullptr;
    QPushButton* insertImage_ = nullptr;
    QLabel* insertIcon_ = nullptr;
    Spinner* insertSpinner_ = nullptr;
    QLabel* insertLabel_ = nullptr;
    RichTextEditor* editor_ = nullptr;
    QLineEdit* contact_ = nullptr;
    QWidget* diagnosticsRow_ = nullptr;
    QCheckBox* diagnostics_ = nullptr;
    ErrorLine* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    BusyButton* submit_ = nullptr;
};

}  // namespace kavarin
