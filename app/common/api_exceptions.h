#pragma once
// The failure types of the service layer. Each carries one Chinese message for the user;
// its text form (what(), text()) is the message alone, without a type name, because
// dialogs and panels show a caught failure exactly as its text.

#include <QString>

#include <exception>
#include <string>

namespace kavarin {

// The common base: a failure whose message the user may read.
class AppException : public std::exception {
public:
    explicit AppException(QString message);
    const QString& message() const { return message_; }
    const QString& text() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

// A failed account or game-record request: the backend's message or the client's own text.
class AuthException : public AppException {
public:
    using AppException::AppException;
};

// The caller must send the user to the sign-in dialog; recognised by its type.
class AuthRequiredException : public AppException {
public:
    AuthRequiredException();
};

// A failed feedback submission or image upload.
class FeedbackException : public AppException {
public:
    using AppException::AppException;
};

// A failed request to the language model: the stream's own error, a time-out, a status
// other than 200, or the network.
class LlmException : public AppException {
public:
    using AppException::AppException;
};

// A failure of speech input: no ticket for the recognition channel, a connection to the
// speech service that does not open, a microphone that does not answer.
class AsrStreamException : public AppException {
public:
    using AppException::AppException;
};

// A failed cloud speech synthesis: a time-out, an HTTP status other than 200, a refused
// reply, no audio, or the network.
class TtsException : public AppException {
public:
    using AppException::AppException;
};

// A reply that cannot be read at all: bytes that are not UTF-8, or broken HTTP. It passes
// every client unchanged, so it too reads as a message.
class BackendReplyException : public AppException {
public:
    using AppException::AppException;
};

// The text form of any failure caught as std::exception, for "…失败：" log lines.
QString errorText(const std::exception& error);

}  // namespace kavarin
