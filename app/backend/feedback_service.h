#pragma once
// The client of the backend's feedback: one feedback text, and the upload of one image (a
// picture embedded in a feedback, or the user's avatar). Holds nothing between calls; each
// dialog makes its own. Failures are FeedbackException with the backend's message or the
// client's own text; an HTTP 401 does not sign the user out. UI thread only.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace kavarin {

class BackendAbort;

class FeedbackService {
public:
    // POST "/api/kavarin/feedback": {"type", "content", "contact" (only when not empty),
    // "appVersion", "platform"}. `abort` (may be null) ends the request (as in
    // BackendRequest::abort), here and below.
    QCoro::Task<void> submit(QString content, QString type, QString contact = QString(),
                             std::shared_ptr<BackendAbort> abort = nullptr);
    // POST "/api/kavarin/feedback/image" as one multipart form part named "file"; gives the
    // address at which the backend serves the image.
    QCoro::Task<QString> uploadImage(QByteArray image, QString fileName, std::shared_ptr<BackendAbort> abort = nullptr);

    // The part's media type by the name's ending: png, jpg/jpeg, gif, webp, otherwise
    // "application/octet-stream".
    static QByteArray imageTypeOf(const QString& fileName);
    // The file name as it goes into the part's header between double quotes: UTF-8 with
    // every byte outside printable ASCII, and '"', '\\' and '%', percent-encoded, so that a
    // name can neither end the quoted text nor begin a header of its own.
    static QByteArray headerFileName(const QString& fileName);
};

}  // namespace kavarin
