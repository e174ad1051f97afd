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
#include <QPointer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kavarin {

class TtsService;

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

    SpeechQueue(TtsService* tts, std::uint64_t generation);
    // Starts the reading, which holds the queue until it ends.
    static void start(std::shared_ptr<SpeechQueue> queue);
    static QCoro::Task<void> runAndReport(std::shared_ptr<SpeechQueue> queue);

    bool isCurrent() const;
    void wake();
    QCoro::Task<void> waitMore();
    QCoro::Task<void> run();
    QCoro::Task<void> speakRestLocally(std::size_t first);

    QPointer<TtsService> tts_;
    std::uint64_t generation_;
    std::vector<QString> items_;
    std::optional<detail::Completion<bool>> wake_;
    bool finished_ = false;
    detail::Completion<bool> loop_;
};

}  // namespace kavarin
