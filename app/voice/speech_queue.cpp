#include "voice/speech_queue.h"

#include <exception>
#include <utility>

namespace kavarin {

QCoro::Task<std::optional<QString>> clipOrNone(QCoro::Task<QString> synthesis)
{
    try {
        co_return co_await std::move(synthesis);
    } catch (...) {
        // Whatever went wrong, the reading just ends: nobody asked for a message.
    }
    co_return std::nullopt;
}

SpeechQueue::SpeechQueue(QObject* service, SpeechQueueHost* host, std::uint64_t generation)
    : service_(service), host_(host), generation_(generation)
{
}

void SpeechQueue::start(std::shared_ptr<SpeechQueue> queue)
{
    // Dropped on purpose: a QCoro task runs on by itself, and runAndReport catches everything.
    (void)runAndReport(std::move(queue));
}

QCoro::Task<void> SpeechQueue::runAndReport(std::shared_ptr<SpeechQueue> queue)
{
    // A local, not the parameter, holds the queue: parameters live as long as the frame,
    // locals only until the end of the body.
    const std::shared_ptr<SpeechQueue> self = std::move(queue);
    std::exception_ptr failure;
    try {
        co_await self->run();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        self->loop_.fail(failure);
    else
        self->loop_.complete(true);
}

QCoro::Task<void> SpeechQueue::finished()
{
    // A copy: the awaiter needs nothing of the queue once it has been woken.
    const detail::Completion<bool> loop = loop_;
    co_await loop;
}

void SpeechQueue::add(QString text)
{
    text = text.trimmed();
    if (text.isEmpty() || finished_)
        return;
    items_.push_back(std::move(text));
    wake();
}

void SpeechQueue::done()
{
    finished_ = true;
    wake();
}

void SpeechQueue::wake()
{
    if (wake_) {
        wake_->complete(true);
        wake_.reset();
    }
}

QCoro::Task<void> SpeechQueue::waitMore()
{
    const detail::Completion<bool> woken;
    wake_ = woken;
    co_await woken;
}

bool SpeechQueue::isCurrent() const
{
    return service_ && host_->isCurrent(generation_);
}

QCoro::Task<void> SpeechQueue::run()
{
    if (!service_)
        co_return;
    if (host_->speaksLocally()) {
        co_await speakRestLocally(0);
        co_return;
    }

    host_->setSpeaking(true);
    std::size_t i = 0;
    std::optional<QCoro::Task<QString>> pending;
    for (;;) {
        if (!isCurrent())
            co_return;
        if (!pending) {
            if (i >= items_.size()) {
                if (finished_) {
                    host_->setSpeaking(false);
                    co_return;
                }
                co_await waitMore();
                continue;
            }
            pending.emplace(host_->synthesizePiece(items_[i]));
        }

        const std::optional<QString> path = co_await clipOrNone(std::move(*pending));
        pending.reset();
        if (!path) {
            if (isCurrent())
                host_->setSpeaking(false);
            co_return;
        }
        if (!isCurrent())
            co_return;

        if (i + 1 < items_.size())
            pending.emplace(host_->synthesizePiece(items_[i + 1]));
        try {
            co_await host_->playPath(*path, generation_);
        } catch (...) {
            if (isCurrent())
                host_->setSpeaking(false);
            throw;
        }
        // A synthesis still pending here is dropped: it runs on, and its result or failure
        // goes nowhere.
        if (!isCurrent())
            co_return;
        ++i;
    }
}

QCoro::Task<void> SpeechQueue::speakRestLocally(std::size_t first)
{
    while (!finished_)
        co_await waitMore();
    if (!isCurrent()) {
        items_.clear();
        co_return;
    }
    QString text;
    for (std::size_t k = first; k < items_.size(); ++k)
        text += items_[k];

    host_->setSpeaking(true);
    if (!text.isEmpty()) {
        try {
            co_await host_->localSpeak(text, generation_);
        } catch (...) {
            if (isCurrent())
                host_->setSpeaking(false);
            throw;
        }
    }
    if (isCurrent())
        host_->setSpeaking(false);
    items_.clear();
}

}  // namespace kavarin
