#pragma once
// The backend's cloud speech synthesis ("/api/kavarin/c/v2/ai/tts"): one text in one voice
// becomes the bytes of an MP3 clip.

#include "backend/backend_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace kavarin {

// The clip of `text` spoken by `voiceId`. Throws TtsException (a time-out, an HTTP status
// other than 200, a refused reply with the backend's message, no audio, the network),
// AuthRequiredException (HTTP 401 or "status" 401; nobody is signed out) or
// BackendReplyException (a reply that is not UTF-8 or not HTTP).
QCoro::Task<QByteArray> synthesizeSpeech(QString text, QString voiceId, BackendTimeouts timeouts);

}  // namespace kavarin
