// The local voice on Linux: Qt TextToSpeech with the Flite engine, which speaks inside this
// process. The speech-dispatcher engine is not used: its client waits on the daemon
// without a time limit, on the UI thread, and a daemon whose output module hangs (no
// sound device, say) would freeze the window. A Chinese voice is taken when one exists.
#include "host_platform.h"

#include <QLocale>
#include <QObject>
#include <QTextToSpeech>
#include <QTimer>

#include <vector>

namespace kavarin::host {

namespace {

// A voice that never reports that it began (no audio, a dropped message) must not keep
// its call waiting for ever.
constexpr int kSpeakingLimitMs = 5000;

class QtLocalVoice : public LocalVoice {
public:
    explicit QtLocalVoice(QTextToSpeech* speech) : speech_(speech)
    {
        speech_->setParent(&context_);
        fallback_.setSingleShot(true);
        fallback_.setInterval(kSpeakingLimitMs);
        QObject::connect(&fallback_, &QTimer::timeout, &context_, [this] { finish(); });
        // The engine reports from its own thread; Qt queues the signal to this one, where
        // the state may already have moved on: follow the signal's state, not state().
        QObject::connect(speech_, &QTextToSpeech::stateChanged, &context_, [this](QTextToSpeech::State state) {
            if (state == QTextToSpeech::Speaking) {
                sawSpeaking_ = true;
                fallback_.stop();
            } else if ((state == QTextToSpeech::Ready || state == QTextToSpeech::Error) && sawSpeaking_) {
                finish();
            }
        });
    }

    void say(const std::string& text, int rate) override
    {
        speech_->stop(QTextToSpeech::BoundaryHint::Immediate);
        speech_->setRate(rate / 10.0);
        // A Ready left over from the utterance just stopped must not end this one.
        sawSpeaking_ = false;
        busy_ = true;
        fallback_.start();
        speech_->say(QString::fromStdString(text));
    }

    void purge() override
    {
        speech_->stop(QTextToSpeech::BoundaryHint::Immediate);
        if (!sawSpeaking_)
            finishSoon();  // nothing had begun, so no state change will come
    }

    void whenIdle(std::function<void()> idle) override
    {
        waiters_.push_back(std::move(idle));
        if (!busy_)
            finishSoon();
    }

private:
    void finishSoon()
    {
        QTimer::singleShot(0, &context_, [this] { finish(); });
    }

    void finish()
    {
        busy_ = false;
        sawSpeaking_ = false;
        fallback_.stop();
        for (auto& idle : std::exchange(waiters_, {}))
            idle();
    }

    QTextToSpeech* speech_;
    QTimer fallback_;
    bool busy_ = false;
    bool sawSpeaking_ = false;
    std::vector<std::function<void()>> waiters_;
    QObject context_;  // declared last: dies first, with the engine and the connections
};

}  // namespace

VoiceFactory makeVoiceFactory()
{
    return []() -> std::unique_ptr<LocalVoice> {
        if (!QTextToSpeech::availableEngines().contains(QStringLiteral("flite")))
            return nullptr;
        auto* speech = new QTextToSpeech(QStringLiteral("flite"));
        if (speech->state() == QTextToSpeech::Error || speech->engine().isEmpty()) {
            delete speech;
            return nullptr;
        }
        for (const QLocale& locale : speech->availableLocales()) {
            if (locale.language() == QLocale::Chinese) {
                speech->setLocale(locale);
                break;
            }
        }
        return std::make_unique<QtLocalVoice>(speech);
    };
}

}  // namespace kavarin::host
