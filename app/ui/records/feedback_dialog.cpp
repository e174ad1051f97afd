/*
 * Lets the user write formatted feedback with pictures and sends it, keeping an unsent text for
 * the next time the dialog opens. Pictures are uploaded as soon as they are picked or pasted and
 * stand in the text by the URL the server returned; submit later exports the text and sends it
 * with type, contact and optional diagnostics. Two flags, submitting_ and uploading_, keep these
 * jobs from overlapping, and refresh derives the state of the controls from them. Each coroutine
 * takes a liveness token before it waits and checks it before touching the dialog again. On
 * closing, done either stores the draft or drops it.
 */
#include "ui/records/feedback_dialog.h"
#include "ui/widgets/dialog_registry.h"

#include "backend/account_scope.h"
#include "appshell/diagnostics.h"
#include "backend/device_service.h"
#include "common/api_exceptions.h"
#include "common/fire_and_forget.h"
#include "ui/records/feedback_html.h"
#include "ui/records/records_widgets.h"
#include "ui/records/rich_text_editor.h"
#include "ui/widgets/app_toast.h"
#include "ui/widgets/unknown_if_left.h"
#include "ui/widgets/dialog_widgets.h"
#include "ui/widgets/file_dialogs.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/support_contact_line.h"
#include "ui/widgets/ui_kit.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoroSignal>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace kavarin {

namespace {

// What the user typed into the last dialog that was left unsent.
struct FeedbackDraft {
    QString html;
    // The HTML names pictures only by URL, so their pixels are kept beside it, each under its URL.
    std::vector<std::pair<QString, QImage>> images;
    // Index in the type box, not the value that is sent.
    int type = 0;
    QString contact;
    bool diagnostics = true;
};

std::optional<FeedbackDraft>& feedbackDraft()
{
    // Being local statics, the draft and its registration are set up on first call, so the call
    // made during program start does not depend on another variable having been initialised first.
    static std::optional<FeedbackDraft> draft;
    // The text and contact of one account are never offered to the next.
    static const bool held = [] {
        // Registers two actions with the account scope: one that drops the draft and one that
        // tells whether it is gone.
        AccountScope::hold({QStringLiteral("反馈草稿"), [] { draft.reset(); }, [] { return !draft.has_value(); }});
        return true;
    }();
    (void)held;
    return draft;
}

// In the scope from the start, before anything is typed.
[[maybe_unused]] const bool draftHeld = (feedbackDraft(), true);

FeedbackImagePicker& imagePicker()
{
    // Empty until a picker is set; insertImage takes an empty one to mean the ordinary file
    // dialog.
    static FeedbackImagePicker picker;
    return picker;
}

QCoro::Task<std::optional<QString>> pickWithFileDialog(QWidget* parent)
{
    return pickImageFile(parent, QStringLiteral("插入图片"), QStringLiteral("*.png *.jpg *.jpeg *.gif *.webp"));
}

// Why the bytes cannot go as a picture; none when they can.
std::optional<QString> imageRefusal(const QByteArray& bytes)
{
    // Tested before the bytes are looked into; a picture of exactly the limit still passes.
    if (bytes.size() > kFeedbackImageLimit)
        return QStringLiteral("图片不能超过 20 MB");
    QBuffer buffer;
    buffer.setData(bytes);
    // canRead is a quick test of whether the data looks like a supported picture and does not
    // decode it whole.
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return QStringLiteral("这不是一张可用的图片");
    return std::nullopt;
}

// The diagnostics row: a tap anywhere on it flips its box.
class ToggleRow : public QWidget {
public:
    ToggleRow(QCheckBox* box, QWidget* parent) : QWidget(parent), box_(box) { setCursor(Qt::PointingHandCursor); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release has to fall inside the row, so pressing and then dragging away changes
        // nothing. A click on the box itself is taken by the box and does not arrive here, which
        // would flip it twice.
        if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
            box_->toggle();
        QWidget::mouseReleaseEvent(event);
    }

private:
    QCheckBox* box_;
};

// "图片上传失败：" before the failure's text, unless that text says it already (the upload
// client's own "图片上传失败（500）" and "网络错误，图片上传失败：…").
QString uploadFailureText(const QString& failure)
{
    const QString prefix = QStringLiteral("图片上传失败");
    // For example, "超时" becomes "图片上传失败：超时", while a text that has the phrase anywhere in it stays
    // as it is.
    return failure.contains(prefix) ? failure : prefix + u'：' + failure;
}

struct FeedbackType {
    // What is sent to the server; the label is only what the user reads.
    const char* value;
    QString label;
};

}  // namespace

void setFeedbackImagePickerForTesting(FeedbackImagePicker picker)
{
    imagePicker() = std::move(picker);
}

QCoro::Task<void> showFeedbackDialog(QWidget* context)
{
    co_await runDialog(new FeedbackDialog(context));
}

// Remembers the account change count at opening, so that done can tell whether the account changed
// while the dialog was up.
FeedbackDialog::FeedbackDialog(QWidget* host) : AppDialog(host), account_(AccountScope::changes())
{
    setObjectName(QStringLiteral("feedbackDialog"));
    setCardMaxWidth(600);
    card()->setMaximumHeight(520);
    QVBoxLayout* card = cardLayout();
    card->setSpacing(10);

    header_ = makeRecordsHeader(RecordsIcon::feedback, QStringLiteral("意见反馈"), QString(), this->card());
    // As Escape and 取消: leaving aborts what is under way, and the draft keeps what was typed.
    connect(header_, &DialogTitleRow::closeClicked, this, &QDialog::reject);
    card->addWidget(header_);

    auto* typeRow = new QHBoxLayout;
    auto* typeLabel = new QLabel(QStringLiteral("类型"), this->card());
    typeLabel->setStyleSheet(QStringLiteral("font-size: 14px; color: #3F4440;"));
    typeRow->addWidget(typeLabel);
    type_ = new QComboBox;
    type_->setObjectName(QStringLiteral("feedbackType"));
    const FeedbackType types[] = {{"bug", QStringLiteral("Bug 报告")}, {"feature", QStringLiteral("功能建议")}, {"other", QStringLiteral("其他")}};
    // Each value travels as the item's data, so submit can read it without going by the label or
    // the position.
    for (const FeedbackType& type : types)
        type_->addItem(type.label, QString::fromLatin1(type.value));
    type_->setStyleSheet(QStringLiteral("QComboBox { border: none; background: transparent; font-size: 14px; }"));
    typeRow->addWidget(dropdownBox(type_, 168));
    typeRow->addStretch(1);
    auto* caption = new QLabel(QStringLiteral("富文本编辑"), this->card());
    caption->setStyleSheet(QStringLiteral("color: #9A9E9A; font-size: 12px;"));
    typeRow->addWidget(caption);
    card->addLayout(typeRow);

    editor_ = new RichTextEditor(this->card());
    editor_->setObjectName(QStringLiteral("feedbackEditor"));
    editor_->setPlaceholderText(QStringLiteral("请描述你遇到的问题或建议…（可加粗 / 列表，并用上方「插入图片」贴图）"));
    editor_->setStyleSheet(QStringLiteral("QTextEdit { background: %1; border: 1px solid transparent; border-radius: 8px;"
                                          " padding: 4px; font-size: 14px; }"
                                          "QTextEdit:focus { border-color: %2; }")
                               .arg(dialogColors::fill.name(), dialogColors::accent.name()));
    editor_->setMinimumHeight(110);
    // A paste is handled here and not by the editor alone, since a picture has to be uploaded
    // before it can be inserted.
    connect(editor_, &RichTextEditor::pasteRequested, this,
            [this] { fireAndForget(handlePaste(), QStringLiteral("FeedbackDialog.paste ")); });

    auto* toolRow = new QHBoxLayout;
    toolRow->addWidget(new RichTextToolbar(editor_, this->card()));
    toolRow->addStretch(1);
    insertImage_ = new QPushButton(this->card());
    insertImage_->setObjectName(QStringLiteral("feedbackInsertImage"));
    insertImage_->setCursor(Qt::PointingHandCursor);
    insertImage_->setFlat(true);
    insertImage_->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; padding: 4px 8px; }"
                                               "QPushButton:hover { background: #ECEBE6; }"));
    auto* insertRow = new QHBoxLayout(insertImage_);
    insertRow->setContentsMargins(8, 2, 8, 2);
    insertRow->setSpacing(6);
    insertIcon_ = new QLabel(insertImage_);
    insertIcon_->setPixmap(recordsIcon(RecordsIcon::image, 18, dialogColors::accent, devicePixelRatioF()));
    insertRow->addWidget(insertIcon_);
    insertSpinner_ = new Spinner(16, dialogColors::accent, insertImage_);
    insertRow->addWidget(insertSpinner_);
    insertLabel_ = new QLabel(insertImage_);
    insertLabel_->setObjectName(QStringLiteral("feedbackInsertImageLabel"));
    insertLabel_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(dialogColors::accent.name()));
    insertRow->addWidget(insertLabel_);
    // Room for the longer of its two labels.
    insertLabel_->setMinimumWidth(std::max(insertLabel_->fontMetrics().horizontalAdvance(QStringLiteral("插入图片")),
                                           insertLabel_->fontMetrics().horizontalAdvance(QStringLiteral("上传中…")))
                                  + 4);
    // The button has no text or icon of its own and its size hint does not count the layout inside
    // it, so without this minimum the row could be cut off.
    insertImage_->setMinimumSize(insertRow->sizeHint());
    connect(insertImage_, &QPushButton::clicked, this, [this] { fireAndForget(insertImage(), QStringLiteral("FeedbackDialog.insertImage ")); });
    toolRow->addWidget(insertImage_);
    card->addLayout(toolRow);
    card->addWidget(editor_, 1);

    contact_ = makeInput(QStringLiteral("联系方式（选填，方便我们回复你）"), InputKind::text, false, this->card());
    contact_->setObjectName(QStringLiteral("feedbackContact"));
    card->addWidget(contact_);

    diagnostics_ = new QCheckBox;
    diagnostics_->setObjectName(QStringLiteral("feedbackDiagnostics"));
    diagnostics_->setChecked(true);
    // Mirrors the box in attachDiagnostics_, which submit and done read.
    connect(diagnostics_, &QCheckBox::toggled, this, [this](bool on) { attachDiagnostics_ = on; });
    diagnosticsRow_ = new ToggleRow(diagnostics_, this->card());
    diagnosticsRow_->setObjectName(QStringLiteral("feedbackDiagnosticsRow"));
    auto* diagnosticsLine = new QHBoxLayout(diagnosticsRow_);
    diagnosticsLine->setContentsMargins(0, 0, 0, 0);
    // The row needs the box in its constructor, so the box is made first without a parent and is
    // given to the row here.
    diagnostics_->setParent(diagnosticsRow_);
    diagnosticsLine->addWidget(diagnostics_, 0, Qt::AlignTop);
    auto* diagnosticsText = new QLabel(QStringLiteral("附带 AI 引擎运行日志（含最近的落子坐标，不含账号与个人信息）<br/>"
                                                      "<span style=\"color:#8A8F8A; font-size:12px;\">遇到「AI 不应手」「引擎退出」这类问题时，有它我们才查得动</span>"),
                                       diagnosticsRow_);
    diagnosticsText->setTextFormat(Qt::RichText);
    diagnosticsText->setWordWrap(true);
    diagnosticsText->setStyleSheet(QStringLiteral("font-size: 13px; color: #2F3430;"));
    diagnosticsLine->addWidget(diagnosticsText, 1);
    card->addWidget(diagnosticsRow_);

    card->addWidget(new SupportContactLine(96, this->card()));

    error_ = new ErrorLine(this->card());
    card->addWidget(error_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    cancel_ = makeLinkButton(QStringLiteral("取消"), this->card());
    cancel_->setObjectName(QStringLiteral("feedbackCancel"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel_);
    submit_ = new BusyButton(QStringLiteral("提交"), this->card());
    submit_->setObjectName(QStringLiteral("feedbackSubmit"));
    submit_->setMinimumWidth(96);
    connect(submit_, &QPushButton::clicked, this, [this] { fireAndForget(submit(), QStringLiteral("FeedbackDialog.submit ")); });
    setPrimaryButton(submit_);
    actions->addWidget(submit_);
    card->addLayout(actions);
    // Comes after the widgets and connections exist: restoring fills the widgets, and a changed
    // check box has to reach attachDiagnostics_ through its signal. The refresh after it gives the
    // insert button its first label and hides its spinner.
    restoreDraft();
    refresh();
}

void clearFeedbackDraftForTesting()
{
    feedbackDraft().reset();
}

void FeedbackDialog::restoreDraft()
{
    const std::optional<FeedbackDraft>& draft = feedbackDraft();
    if (!draft)
        return;
    editor_->setHtml(draft->html);
    // After setHtml, which clears the document's resources with its content.
    for (const auto& [url, image] : draft->images)
        editor_->document()->addResource(QTextDocument::ImageResource, QUrl(url), image);
    // The text was laid out before its pictures were known, so the whole document is marked for a
    // new layout that takes them in.
    editor_->document()->markContentsDirty(0, editor_->document()->characterCount());
    editor_->moveCursor(QTextCursor::End);
    // Carried over so that leaving again unsent stores these pictures too, along with newly added
    // ones.
    images_ = draft->images;
    type_->setCurrentIndex(draft->type);
    contact_->setText(draft->contact);
    diagnostics_->setChecked(draft->diagnostics);
}

// QDialog's accept and reject both end in done, so the draft is settled here for each way out.
// Sending drops it, and leaving with text stores it. Leaving with an empty editor drops it even if
// a contact was typed, because only the document is tested.
void FeedbackDialog::done(int result)
{
    // Only a call that finds the dialog open settles the draft; a repeated one leaves it as it
    // was.
    if (isOpen()) {
        // Typed before the account changed: it is the account that was left.
        if (result == QDialog::Accepted || isFeedbackEmpty(*editor_->document()) || account_ != AccountScope::changes())
            feedbackDraft().reset();
        else
            feedbackDraft() = FeedbackDraft{editor_->toHtml(), images_, type_->currentIndex(), contact_->text(),
                                            attachDiagnostics_};
    }
    AppDialog::done(result);
}

// Has to be called after each change of submitting_ or uploading_, since the controls do not
// follow the flags by themselves. The editor is left enabled throughout, so typing can go on
// during a request.
void FeedbackDialog::refresh()
{
    const bool busy = submitting_ || uploading_;
    type_->setEnabled(!busy);
    insertImage_->setEnabled(!busy);
    insertIcon_->setVisible(!uploading_);
    insertSpinner_->setVisible(uploading_);
    insertLabel_->setText(uploading_ ? QStringLiteral("上传中…") : QStringLiteral("插入图片"));
    contact_->setEnabled(!busy);
    diagnosticsRow_->setEnabled(!busy);
    diagnostics_->setEnabled(!busy);
    // 取消 stays: leaving aborts what is under way, and the draft keeps what was typed.
    submit_->setBusy(submitting_);
    // An upload blocks sending without the busy look, so a text cannot go out while one of its
    // pictures is still on the way.
    submit_->setAllowed(!uploading_);
}

void FeedbackDialog::setError(std::optional<QString> error)
{
    error_->setError(error);
}

QCoro::Task<void> FeedbackDialog::submit()
{
    // Stops a second press, and also a submit during an upload; the upload side makes the same
    // test.
    if (submitting_ || uploading_)
        co_return;
    // Tested before any flag is set, so there is nothing to undo when returning here.
    if (isFeedbackEmpty(*editor_->document())) {
        setError(QStringLiteral("请填写反馈内容"));
        co_return;
    }
    // The dialog may be destroyed during the wait below, so the token is taken while it surely
    // exists.
    const auto alive = liveness();
    submitting_ = true;
    setError(std::nullopt);
    refresh();
    std::optional<QString> failure;
    try {
        // What is in the editor now is what goes, whatever is typed while it is sent.
        QString html = exportFeedbackHtml(*editor_->document());
        if (attachDiagnostics_) {
            // Has its own try so that a failure to collect diagnostics is only logged and the
            // feedback goes out without them.
            try {
                html += diagnosticsSuffix(Diagnostics::collect());
            } catch (const std::exception& e) {
                qWarning().noquote() << "反馈的诊断信息收集失败：" << errorText(e);
            }
        }
        // Gives "bug", "feature" or "other", not the label on screen.
        const QString type = type_->currentData().toString();
        const QString contact = contact_->text().trimmed();
        // Left meanwhile, what was typed stays as the draft.
        const UnknownIfLeft unknown(this, QStringLiteral("反馈可能已经发出，也可能没有；内容已留作草稿"));
        co_await service_.submit(html, type, contact, requestAbort());
        DeviceService::instance().reportEvent(QStringLiteral("feedback"));
    } catch (const std::exception& e) {
        // Only a local is written here, because the dialog may be gone by now; showing the failure
        // waits for the check below.
        failure = errorText(e);
    }
    if (!alive)
        co_return;
    submitting_ = false;
    if (!failure) {
        // Ends in done with Accepted, which drops the draft, so the next dialog starts empty.
        accept();
        showAppToast(QStringLiteral("反馈已提交，谢谢"), AppToastKind::success);
        co_return;
    }
    // The dialog stays open with its text, and refresh unlocks the controls for another try.
    setError(failure);
    refresh();
}

QCoro::Task<void> FeedbackDialog::insertImage()
{
    if (submitting_ || uploading_)
        co_return;
    const auto alive = liveness();
    std::optional<QString> path;
    std::optional<QString> failure;
    try {
        // The local copy lives through the wait, so replacing the picker meanwhile does not
        // destroy the one that is running.
        FeedbackImagePicker picker = imagePicker() ? imagePicker() : FeedbackImagePicker(pickWithFileDialog);
        path = co_await picker(this);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!alive)
        co_return;
    if (failure) {
        showAppToast(uploadFailureText(*failure), AppToastKind::error);
        co_return;
    }
    // No path and no failure means that nothing was chosen, which needs no message.
    if (!path)
        co_return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        showAppToast(QStringLiteral("图片上传失败：读取文件失败（") + file.errorString() + u'）', AppToastKind::error);
        co_return;
    }
    // Refused before it is read whole.
    if (file.size() > kFeedbackImageLimit) {
        showAppToast(QStringLiteral("图片上传失败：图片不能超过 20 MB"), AppToastKind::error);
        co_return;
    }
    const QByteArray bytes = file.readAll();
    // Passes on the bare file name, without the folders it was in.
    co_await uploadAndInsert(bytes, QFileInfo(*path).fileName());
}

// A picture on the clipboard goes before text. If there is none, or it cannot be turned into PNG,
// png stays empty and the text is inserted instead.
QCoro::Task<void> FeedbackDialog::handlePaste()
{
    if (submitting_ || uploading_)
        co_return;
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    QByteArray png;
    if (clip && clip->hasImage()) {
        // The clipboard gives decoded pixels and no file, so they are encoded as PNG to have bytes
        // to upload.
        const QImage image = qvariant_cast<QImage>(clip->imageData());
        QBuffer buffer(&png);
        if (!image.isNull() && buffer.open(QIODevice::WriteOnly))
            image.save(&buffer, "PNG");
    }
    if (!png.isEmpty()) {
        co_await uploadAndInsert(png, QStringLiteral("paste.png"));
        co_return;
    }
    // Takes only the plain text, so formatting from the source is not brought into the editor.
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        editor_->insertTextAtSelection(text);
}

// The bytes and name are taken by value, so they stay in the coroutine's frame during the upload;
// the bytes are needed again afterwards.
QCoro::Task<void> FeedbackDialog::uploadAndInsert(QByteArray bytes, QString fileName)
{
    // Tested again although the callers did so: insertImage waits for its picker without setting a
    // flag, and a paste or a submit may have begun in that time.
    if (submitting_ || uploading_)
        co_return;
    // Both ways in pass this test; for a pasted picture it is the only one on size, and for a
    // picked file the first on content.
    if (const std::optional<QString> refusal = imageRefusal(bytes)) {
        showAppToast(QStringLiteral("图片上传失败：") + *refusal, AppToastKind::error);
        co_return;
    }
    const auto alive = liveness();
    uploading_ = true;
    setError(std::nullopt);
    refresh();
    std::optional<QString> url;
    std::optional<QString> failure;
    try {
        url = co_await service_.uploadImage(bytes, fileName, requestAbort());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!alive)
        co_return;
    // Cleared before the outcome is looked at, so a failed upload unlocks the controls just as a
    // successful one does.
    uploading_ = false;
    refresh();
    if (failure) {
        showAppToast(uploadFailureText(*failure), AppToastKind::error);
        co_return;
    }
    // Decoded from the very bytes that were uploaded, so the editor can show the picture without
    // downloading it. The URL is set here, since a failure has already returned.
    const QImage image = QImage::fromData(bytes);
    // Remembered under its URL so that a draft can show the picture again; it stays in the list
    // even if the user later deletes it from the text.
    images_.emplace_back(*url, image);
    editor_->insertImageAtSelection(*url, image);
}

KAVARIN_DIALOG(FeedbackDialog, {{"POST", "/api/kavarin/feedback"}, {"POST", "/api/kavarin/feedback/image"}})

}  // namespace kavarin
