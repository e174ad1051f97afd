/*
 * A static pointer leads each message from Qt's plain handler function to the living capture,
 * which keeps the text alone and passes nothing to the earlier handler.
 */
#pragma once
// Records the program's log lines (qDebug and friends) while it lives.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kavarin::testing {

class LogCapture {
public:
    LogCapture() : previous_(qInstallMessageHandler(&LogCapture::handle)) { current() = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        // Cleared, not handed back to an outer capture, so keep one alive at a time.
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return lines_; }
    // The lines that begin with the prefix.
    QStringList linesStartingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& line : lines_) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        // Null until the constructor's body runs: a message arriving earlier, before lines_
        // exists, is dropped.
        if (current())
            current()->lines_ << message;
    }

    QtMessageHandler previous_;
    QStringList lines_;
};

}  // namespace kavarin::testing
