#pragma once
// Reads a coach answer aloud while it is still streaming in. Made only by
// TtsService::startQueue, one per answer: the question flow hands it each piece of the
// answer as it closes (add), says when the answer is complete or has failed (done), and
// then awaits finished().
//
// With the cloud voice each piece is synthesised and played in turn, the next one
// synthesised while the current one plays when it has already arrived by then; with the
// local voice (as chosen when the queue starts) the whole answer is spoken in one call
// after done().
//
// The reading ends when every piece has been played after done(), when a synthesis fails
// (quietly), when a playback fails, or when the service's generation moves on (any speak,
// startQueue or stop); while the queue waits for more pieces it notices the last only at
// the next add() or done(). Only the current queue touches the service's `speaking`.
//
// The running reading keeps the queue alive; the caller may drop its pointer at any time.
// UI thread only.

#include "engine/completion.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kavarin {

class TtsService;

// What a reading asks of the speech service that started it (TtsService): whether its
// generation is still the current one, the voice chosen, the `speaking` flag, and the
// synthesis, playback and local voice of one piece.
class SpeechQueueHost {
public:
    virtual bool isCurrent(std::uint64_t generation) const = 0;
    virtual bool speaksLocally() const = 0;
    virtual void setSpeaking(bool value) = 0;
    // The clip's path, synthesised in the voice chosen at the call.
    virtual QCoro::Task<QString> synthesizePiece(QString text) = 0;
    virtual QCoro::Task<void> playPath(QString path, std::optional<std::uint64_t> generation) = 0;
    virtual QCoro::Task<void> localSpeak(QString text, std::uint64_t generation) = 0;

protected:
    ~SpeechQueueHost() = default;
};

// The clip's path; none when the synthesis failed in any way.
QCoro::Task<std::optional<QString>> clipOrNone(QCoro::Task<QString> synthesis);

class SpeechQueue {
public:
    SpeechQueue(const SpeechQueue&) = delete;
    SpeechQueue& operator=(const SpeechQueue&) = delete;

    // Appends a piece (trimmed); a blank piece, or one after done(), is ignored.
    void add(QString text);
    // No more pieces will come. Calling it again is harmless.
    void done();
    // Completes when the reading has ended. Throws the failure of a playback (the host
    // answered "speak" with an error); every other end completes normally. One awaiter.
    QCoro::Task<void> finished();

private:
    friend class TtsService;

    // `service` is the host as a QObject: the queue outlives it safely.
    SpeechQueue(QObject* service, SpeechQueueHost* host, std::uint64_t generation);
    // Starts the reading, which holds the queue until it ends.
    static void start(std::shared_ptr<SpeechQueue> queue);
    static QCoro::Task<void> runAndReport(std::shared_ptr<SpeechQueue> queue);

    bool isCurrent() const;
    void wake();
    QCoro::Task<void> waitMore();
    QCoro::Task<void> run();
    QCoro::Task<void> speakRestLocally(std::size_t first);

    QPointer<QObject> service_;
    SpeechQueueHost* host_;
    std::uint64_t generation_;
    std::vector<QString> items_;
    std::optional<detail::Completion<bool>> wake_;
    bool finished_ = false;
    detail::Completion<bool> loop_;
};

}  // namespace kavarin
