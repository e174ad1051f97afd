#pragma once
// The backend's cloud speech synthesis ("/api/kavarin/c/v2/ai/tts"): one text in one voice
// becomes the bytes of an MP3 clip.

#include "backend/backend_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

namespace kavarin {

// The clip of `text` spoken by `voiceId`, within the overall deadline of `timeouts`;
// `abort` (may be null) ends it at once. Throws TtsException (a time-out, a stop, an HTTP status
// other than 200, a refused reply with the backend's message, no audio, the network),
// AuthRequiredException (HTTP 401 or "status" 401; nobody is signed out) or
// BackendReplyException (a reply that is not UTF-8 or not HTTP).
QCoro::Task<QByteArray> synthesizeSpeech(QString text, QString voiceId, BackendTimeouts timeouts,
                                         std::shared_ptr<BackendAbort> abort = nullptr);

}  // namespace kavarin
