/*
 * Drives the feedback dialog through clicks and key presses against a loopback backend, and checks
 * both what the dialog shows and what requests arrived. A test first registers the replies it
 * needs, then opens the dialog and fills its editor, and after a click or paste runs the event
 * loop until the awaited state appears. The fixture holds what a test shares with the running
 * dialog: the result that is set once the dialog has closed, and the answer of the file picker.
 * The feedback draft and the picker live outside the fixture, so both are reset around each test.
 */
#include "ui/records/feedback_dialog.h"
#include "ui/records/rich_text_editor.h"
#include "ui/widgets/support_contact_line.h"

#include "records_test_support.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kavarin;
using namespace kavarin::testing;

namespace {

const QByteArray kFeedback = "/api/kavarin/feedback";
const QByteArray kImage = "/api/kavarin/feedback/image";

QByteArray pngBytes(QSize size = {40, 30})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xFF3080C0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The embedded images' addresses, in document order.
QStringList imagesIn(const QTextDocument& document)
{
    QStringList names;
    // A block is walked fragment by fragment because an image is not text of its own kind in a
    // document: it shows up as a fragment whose character format is an image format, and its
    // address is that format's name.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

class FeedbackDialogTest : public RecordsDialogTest {
protected:
    void SetUp() override
    {
        RecordsDialogTest::SetUp();
        // The draft outlives a dialog, so one left by an earlier test would fill the editor that
        // this test expects to find empty.
        clearFeedbackDraftForTesting();
        // Stands in for the system's file dialog, which a test could not answer. The flags are
        // read when the picker is called, so a test may change them between two clicks on the same
        // open dialog.
        setFeedbackImagePickerForTesting([this](QWidget*) -> QCoro::Task<std::optional<QString>> {
            // Thrown inside a coroutine, the exception is kept by the task and rethrown where the
            // dialog awaits it, not at the call itself.
            if (pickerFails)
                throw std::runtime_error("选不了文件");
            co_return picked;
        });
    }
    void TearDown() override
    {
        // The picker captures this fixture, so it has to go before the fixture does.
        setFeedbackImagePickerForTesting({});
        clearFeedbackDraftForTesting();
        RecordsDialogTest::TearDown();
    }

    FeedbackDialog* openFeedback()
    {
        // The awaited result is kept in a member: it is still empty while the dialog is open, and
        // tests wait for it to get a value to know that the dialog closed.
        closed = await(shown());
        auto* dialog = topDialog<FeedbackDialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    // Turns a task without a result into one that yields true, so that its end can be seen as a
    // value in the optional.
    static QCoro::Task<bool> shown()
    {
        co_await showFeedbackDialog();
        co_return true;
    }
    // Must run before the submit that is to attach the log. The file is flushed and closed when
    // the local QFile goes out of scope. A failed open ends only this helper, not the calling
    // test, though the test is still marked as failed.
    void writeEngineLog(const QByteArray& text) const
    {
        QDir().mkpath(profile.path() + QStringLiteral("/.katago"));
        QFile log(profile.path() + QStringLiteral("/.katago/gtp_play.log"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write(text);
    }
    // The first call drops any old selection and sets the anchor; the second moves only the caret.
    // The direction is therefore kept: anchor 3 with position 1 selects the same text as 1 to 3,
    // but with the caret in front. Equal values give a bare caret.
    static void select(RichTextEditor* editor, int anchor, int position)
    {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }
    static void pasteKeys(RichTextEditor* editor) { QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier); }
    // Other events go to the same address, so the requests are filtered by their event name.
    std::size_t feedbackEvents() const
    {
        std::size_t count = 0;
        for (const LoopbackRequest& r : backend.requestsTo("/api/kavarin/stat/event"))
            count += r.json().value("event").toString() == QStringLiteral("feedback") ? 1 : 0;
        return count;
    }

    std::shared_ptr<std::optional<bool>> closed;
    std::optional<QString> picked;
    bool pickerFails = false;
};

TEST_F(FeedbackDialogTest, EmptyFeedbackIsRefusedAndAFailureKeepsTheText)
{
    // The HTTP status is 200 and the failure stands only in the body, so the dialog has to read
    // the body's own status to notice it.
    backend.on("POST", kFeedback, LoopbackReply::json(200, R"({"status":500,"message":"反馈服务维护中"})"));
    FeedbackDialog* dialog = openFeedback();
    EXPECT_EQ(child<QComboBox>(dialog, "feedbackType")->currentText(), QStringLiteral("Bug 报告"));
    EXPECT_TRUE(child<QCheckBox>(dialog, "feedbackDiagnostics")->isChecked());
    // Without a support contact from the backend the line shows the build's own.
    auto* support = child<SupportContactLine>(dialog, "supportContactLine");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo("/api/kavarin/c/support") == 1; }, 30000));
    // The request has arrived, but its reply may not have been handled yet; the pause gives it
    // time to change the line, were it to do so.
    QTest::qWait(50);
    EXPECT_EQ(support->info(), SupportInfo::builtIn());
    EXPECT_EQ(child<QLabel>(support, "supportWechat")->text(), SupportInfo::builtIn().wechat);
    EXPECT_FALSE(child<QWidget>(support, "supportQr")->isVisible());
    shoot(QStringLiteral("feedback-empty"));
    // Spaces and line breaks alone count as empty.
    dialog->editor()->setPlainText(QStringLiteral("  \n \n"));
    click(dialog, "feedbackSubmit");
    EXPECT_EQ(errorLine(dialog), QStringLiteral("请填写反馈内容"));
    // Time for a request to arrive if one had been sent after all; without it the count of zero
    // would prove little.
    QTest::qWait(30);
    EXPECT_EQ(sentTo(kFeedback), 0u);

    dialog->editor()->setPlainText(QStringLiteral("棋盘不响应"));
    click(dialog, "feedbackSubmit");
    // Read before the event loop runs again, so the submitting state has to be set within the
    // click itself.
    EXPECT_TRUE(dialog->isSubmitting());
    EXPECT_TRUE(child<QWidget>(dialog, "feedbackCancel")->isEnabled()) << "the sending can be left";
    EXPECT_FALSE(child<QWidget>(dialog, "feedbackContact")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isSubmitting(); }, 30000));
    EXPECT_EQ(errorLine(dialog), QStringLiteral("反馈服务维护中"));
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_EQ(dialog->editor()->toPlainText(), QStringLiteral("棋盘不响应"));
    EXPECT_TRUE(child<QWidget>(dialog, "feedbackSubmit")->isEnabled());
    shoot(QStringLiteral("feedback-failed"));
}

TEST_F(FeedbackDialogTest, SubmitSendsTheDocumentWithEscapedDiagnostics)
{
    writeEngineLog("GTP play B Q16\nlost & found <stderr> \"x\"\n");
    backend.on("POST", kFeedback, LoopbackReply::ok());
    FeedbackDialog* dialog = openFeedback();
    dialog->editor()->setPlainText(QStringLiteral("AI 不应手 <b>"));
    // A contact of blanks only is left out of the body altogether, not sent as an empty string.
    type(dialog, "feedbackContact", QStringLiteral("   "));
    child<QComboBox>(dialog, "feedbackType")->setCurrentIndex(1);
    click(dialog, "feedbackSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed->has_value(); }, 30000));
    EXPECT_EQ(toastText(), QStringLiteral("反馈已提交，谢谢"));
    ASSERT_EQ(sentTo(kFeedback), 1u);
    const QJsonObject body = backend.requestsTo(kFeedback)[0].json();
    EXPECT_EQ(body.value("type").toString(), QStringLiteral("feature"));
    EXPECT_FALSE(body.contains("contact"));
    const QString content = body.value("content").toString();
    // The typed <b> arrives as &lt;b&gt; while the tags around the diagnostics stay real markup:
    // user text and log text are escaped, the frame is not.
    EXPECT_TRUE(content.startsWith(QStringLiteral("<p>AI 不应手 &lt;b&gt;</p>\n<hr/>\n<p><b>诊断信息（用户已同意附带）</b></p>\n<pre style=")))
        << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("lost &amp; found &lt;stderr&gt; \"x\""))) << content.toStdString();
    EXPECT_TRUE(content.endsWith(QStringLiteral("</pre>")));
    // The event is a separate request and may arrive after the dialog has closed, so it is waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return feedbackEvents() == 1; }, 30000));
}

TEST_F(FeedbackDialogTest, WithoutDiagnosticsTheDocumentGoesAlone)
{
    writeEngineLog("engine log\n");
    backend.on("POST", kFeedback, LoopbackReply::ok());
    FeedbackDialog* dialog = openFeedback();
    dialog->editor()->setPlainText(QStringLiteral("建议"));
    type(dialog, "feedbackContact", QStringLiteral(" wx123 "));
    // A tap on the row's text flips the box.
    auto* row = child<QWidget>(dialog, "feedbackDiagnosticsRow");
    // The click is sent to the row near its right edge, not to the check box, so the box changes
    // only if the row passes it on.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 10, row->height() / 2));
    EXPECT_FALSE(child<QCheckBox>(dialog, "feedbackDiagnostics")->isChecked());
    click(dialog, "feedbackSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed->has_value(); }, 30000));
    const QJsonObject body = backend.requestsTo(kFeedback)[0].json();
    // Compared as a whole, so that no rule, heading or log text can trail behind the paragraph.
    EXPECT_EQ(body.value("content").toString(), QStringLiteral("<p>建议</p>"));
    EXPECT_EQ(body.value("contact").toString(), QStringLiteral("wx123"));
    EXPECT_EQ(body.value("type").toString(), QStringLiteral("bug"));
}

TEST_F(FeedbackDialogTest, PastedTextReplacesTheSelectionEitherWay)
{
    FeedbackDialog* dialog = openFeedback();
    RichTextEditor* editor = dialog->editor();
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    struct Case {
        int anchor, position;
        QString expected;
        int caret;
    };
    // With "12345", selecting 1 to 3 covers "23"; pasting "abc" gives "1abc45" and leaves the
    // caret at 1 + 3 = 4. The reversed selection must end the same. The last two cases have no
    // selection and insert at the end (5 + 3 = 8) and at the start (0 + 3 = 3).
    const std::vector<Case> cases = {{1, 3, "1abc45", 4}, {3, 1, "1abc45", 4}, {5, 5, "12345abc", 8}, {0, 0, "abc12345", 3}};
    for (const Case& c : cases) {
        editor->setPlainText(QStringLiteral("12345"));
        select(editor, c.anchor, c.position);
        pasteKeys(editor);
        QTest::qWait(10);
        EXPECT_EQ(editor->toPlainText(), c.expected) << c.anchor << "→" << c.position;
        EXPECT_EQ(editor->textCursor().position(), c.caret) << c.anchor << "→" << c.position;
    }
    QTest::qWait(20);
    EXPECT_EQ(sentTo(kImage), 0u);
}

TEST_F(FeedbackDialogTest, APastedImageIsUploadedAndEmbeddedAtTheCaret)
{
    LoopbackReply slow = LoopbackReply::ok(R"({"url":"/uploads/fb/1.png"})");
    slow.delay = milliseconds{5000};  // long after the test has looked at the upload
    // The three replies are used up in the order they are registered: a slow success, a failure
    // told in the body of a 200, and an HTTP 500 whose body is no JSON.
    backend.on("POST", kImage, slow);
    backend.on("POST", kImage, LoopbackReply::json(200, R"({"status":500,"message":"坏了"})"));
    backend.on("POST", kImage, LoopbackReply::json(500, "<html>Internal Server Error</html>"));
    FeedbackDialog* dialog = openFeedback();
    RichTextEditor* editor = dialog->editor();
    editor->setPlainText(QStringLiteral("看图："));
    select(editor, 3, 3);
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto* mime = new QMimeData;
    mime->setImageData(QImage::fromData(pngBytes()));
    QGuiApplication::clipboard()->setMimeData(mime);
    pasteKeys(editor);
    ASSERT_TRUE(dialog->isUploading());
    EXPECT_EQ(child<QLabel>(dialog, "feedbackInsertImageLabel")->text(), QStringLiteral("上传中…"));
    EXPECT_FALSE(child<QWidget>(dialog, "feedbackSubmit")->isEnabled());
    EXPECT_FALSE(child<QWidget>(dialog, "feedbackInsertImage")->isEnabled());
    EXPECT_TRUE(dialog->closesOnOutsideTap()) << "an upload can be left";
    shoot(QStringLiteral("feedback-uploading"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isUploading(); }, 30000));

    const auto sent = backend.requestsTo(kImage);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].body.contains("filename=\"paste.png\"")) << sent[0].body.left(300).toStdString();
    EXPECT_TRUE(sent[0].body.contains("Content-Type: image/png"));
    // The reply's path is relative to the API: "/uploads/fb/1.png" is embedded with the backend's
    // origin and "/api" in front.
    const QString url = backend.origin() + QStringLiteral("/api/uploads/fb/1.png");
    EXPECT_EQ(imagesIn(*editor->document()), QStringList{url});
    // An embedded image takes up one character, so the caret moves from 3 to 4.
    EXPECT_EQ(editor->textCursor().position(), 4);
    EXPECT_EQ(child<QLabel>(dialog, "feedbackInsertImageLabel")->text(), QStringLiteral("插入图片"));
    shoot(QStringLiteral("feedback-image"));

    // A failed upload says so and leaves the document as it was.
    const QString before = editor->toHtml();
    // The image is still on the clipboard, so the same keys start the second upload.
    pasteKeys(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("图片上传失败：坏了"); }, 30000));
    EXPECT_EQ(editor->toHtml(), before);
    // The upload's own text already says what failed: it is not said twice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isUploading(); }, 30000));
    pasteKeys(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(kImage) == 3 && !dialog->isUploading(); }, 30000));
    EXPECT_EQ(toastText(), QStringLiteral("图片上传失败（500）"));
    EXPECT_EQ(editor->toHtml(), before);
}

TEST_F(FeedbackDialogTest, PickedFilesThatAreNoPictureOrTooLargeAreRefused)
{
    backend.on("POST", kImage, LoopbackReply::ok(R"({"url":"/uploads/fb/2.jpg"})"));
    FeedbackDialog* dialog = openFeedback();

    pickerFails = true;
    click(dialog, "feedbackInsertImage");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("图片上传失败：选不了文件"); }, 30000));
    pickerFails = false;

    // Named like a picture but holding plain words: the refusal has to come from the content, not
    // the extension.
    const QString text = profile.path() + QStringLiteral("/notes.png");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("just some words");
    notes.close();
    picked = text;
    click(dialog, "feedbackInsertImage");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("图片上传失败：这不是一张可用的图片"); }, 30000));

    const QString huge = profile.path() + QStringLiteral("/huge.png");
    QFile big(huge);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(pngBytes());
    // The file still begins with a valid PNG and is one byte over the limit, so its size is the
    // only ground for refusing it.
    big.resize(kFeedbackImageLimit + 1);
    big.close();
    picked = huge;
    click(dialog, "feedbackInsertImage");
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() == QStringLiteral("图片上传失败：图片不能超过 20 MB"); }, 30000));
    // All three refusals above happen before anything is sent.
    EXPECT_EQ(sentTo(kImage), 0u);

    // The name has a space and non-ASCII letters, which the upload's header must carry in encoded
    // form.
    const QString photo = profile.path() + QStringLiteral("/棋局 1.jpg");
    QImage::fromData(pngBytes({600, 300})).save(photo, "JPG");
    picked = photo;
    click(dialog, "feedbackInsertImage");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !imagesIn(*dialog->editor()->document()).isEmpty(); }, 30000));
    const auto sent = backend.requestsTo(kImage);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].body.contains("Content-Type: image/jpeg"));
    EXPECT_TRUE(sent[0].body.contains(FeedbackService::headerFileName(QStringLiteral("棋局 1.jpg"))));
    // An image alone is content.
    backend.on("POST", kFeedback, LoopbackReply::ok());
    child<QCheckBox>(dialog, "feedbackDiagnostics")->setChecked(false);
    click(dialog, "feedbackSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed->has_value(); }, 30000));
    EXPECT_TRUE(backend.requestsTo(kFeedback)[0].json().value("content").toString().contains(
        QStringLiteral("<img src=\"%1/api/uploads/fb/2.jpg\"").arg(backend.origin())));
}

}  // namespace
