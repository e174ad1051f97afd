/*
 * Posts a text and a voice to the backend as JSON and turns the base64 audio in its JSON reply
 * into raw bytes. The whole body is read first and then judged in a fixed order: transport
 * failure, HTTP status, the status inside the envelope, and last the audio itself. Each step
 * relies on the ones before it, so their order decides which exception the caller gets.
 */
#include "voice/tts_synthesis.h"

#include "common/api_exceptions.h"
#include "settings/app_config.h"

#include <QJsonObject>
#include <QJsonValue>

#include <exception>
#include <memory>
#include <utility>

namespace kavarin {

namespace {

const QString kTtsPath = QStringLiteral("/api/kavarin/c/v2/ai/tts");

// The backend's message in a refused reply: "data"."message" when "data" is an object,
// else (or when that is none) the top-level "message"; only a non-empty text counts.
QString messageOf(const QJsonObject& body)
{
    QJsonValue message;
    if (const QJsonValue data = body.value(QStringLiteral("data")); data.isObject())
        message = data.toObject().value(QStringLiteral("message"));
    // Null is the default value left when "data" is no object; undefined means an object without
    // the key. An empty text is neither, so {"data":{"message":""},"message":"x"} ends in the
    // fixed text below, not in "x".
    if (message.isUndefined() || message.isNull())
        message = body.value(QStringLiteral("message"));
    if (message.isString() && !message.toString().isEmpty())
        return message.toString();
    return QStringLiteral("语音合成失败");
}

// Returns the exception instead of throwing it, so that the catch block can keep it and rethrow it
// once the block is left.
std::exception_ptr synthesisFailure(const BackendTransportError& error)
{
    switch (error.kind()) {
    case BackendTransportError::Kind::connection:
        return std::make_exception_ptr(TtsException(QStringLiteral("网络错误：") + error.detail()));
    case BackendTransportError::Kind::replyTimeout:
    case BackendTransportError::Kind::idleTimeout:
    case BackendTransportError::Kind::deadline:
        return std::make_exception_ptr(TtsException(QStringLiteral("语音合成超时，请重试")));
    case BackendTransportError::Kind::tooLarge:
        return std::make_exception_ptr(BackendReplyException(error.detail()));
    case BackendTransportError::Kind::aborted:
        return std::make_exception_ptr(TtsException(QStringLiteral("语音合成已停止")));
    case BackendTransportError::Kind::protocol:
        break;
    }
    return std::make_exception_ptr(BackendReplyException(QStringLiteral("服务器回复无法识别：") + error.detail()));
}

// The audio of a successful reply.
QByteArray audioOf(const Envelope& envelope)
{
    const std::optional<QJsonObject> data = envelope.dataObject();
    QJsonValue audio;
    if (data)
        audio = data->value(QStringLiteral("audio"));
    if (!audio.isString() || audio.toString().isEmpty())
        throw TtsException(QStringLiteral("语音服务返回空音频"));
    // Strict decoding: a character outside the alphabet fails the clip, where Qt's default would
    // skip it and give back damaged sound.
    const auto decoded =
        QByteArray::fromBase64Encoding(audio.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw TtsException(QStringLiteral("语音服务返回的音频无法解码"));
    // A non-empty text can still decode to nothing: one base64 digit holds six bits, less than a
    // byte.
    if (decoded.decoded.isEmpty())
        throw TtsException(QStringLiteral("语音服务返回空音频"));
    return decoded.decoded;
}

}  // namespace

QCoro::Task<QByteArray> synthesizeSpeech(QString text, QString voiceId, BackendTimeouts timeouts,
                                         std::shared_ptr<BackendAbort> abort)
{
    JsonBody body;
    body.add(QStringLiteral("text"), text).add(QStringLiteral("speaker"), voiceId);
    BackendRequest request = BackendRequest::post(kTtsPath, body);
    request.abort = abort;

    int status = 0;
    QByteArray bytes;
    std::exception_ptr failure;
    try {
        const std::unique_ptr<BackendStream> stream = co_await BackendClient::openStream(std::move(request), timeouts);
        status = stream->status();
        // A body that stops coming counts as a reply that did not come.
        bytes = co_await stream->readAll(timeouts.idle);
        // A stopped stream reads as its end: what came so far is no clip.
        if (abort && abort->aborted())
            throw BackendTransportError(BackendTransportError::Kind::aborted, QStringLiteral("请求已取消"));
    } catch (const BackendTransportError& error) {
        failure = synthesisFailure(error);
    }
    // Must come before the status checks: `status` may already be set when the body fails, so a
    // 401 whose body stalls is reported as a time-out.
    if (failure)
        std::rethrow_exception(failure);

    // Tested before decoding, so a 401 asks for a sign-in even when its body is not UTF-8.
    if (status == 401)
        throw AuthRequiredException();
    const QString reply = BackendClient::decodeUtf8(bytes);
    if (status != 200)
        throw TtsException(QStringLiteral("语音服务 HTTP ") + QString::number(status) + QStringLiteral("：") + reply);
    const Envelope envelope = Envelope::parse(status, reply);
    if (!envelope.succeeded()) {
        // HTTP 200 can still carry a refusal. The code counts as a number only; a text "401" ends
        // as a TtsException.
        const QJsonValue code = envelope.object.value(QStringLiteral("status"));
        if (code.isDouble() && code.toDouble() == 401)
            throw AuthRequiredException();
        throw TtsException(messageOf(envelope.object));
    }
    co_return audioOf(envelope);
}

}  // namespace kavarin
