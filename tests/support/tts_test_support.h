#pragma once
// The speech tests' stand-ins: a sound host that answers "speak", "sayText" and
// "stopSpeak" as the host program does (an utterance's answer comes when it has ended, was
// replaced or was stopped), and a fixture with a loopback backend for the cloud voice, a
// private temporary folder for the clips and a record of the speaking flag.

#include "support/backend_test_support.h"
#include "support/drain_events.h"
#include "support/scoped_env.h"

#include "platform/method_channel.h"
#include "backend/auth_service.h"
#include "voice/tts_service.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>
#include <vector>

namespace kavarin::testing {

using namespace std::chrono_literals;

class FakeSoundHost : public platform::MethodMessenger {
public:
    struct Call {
        QString method;
        QVariantMap arguments;
        qint64 atMs = 0;  // since the host was made
    };

    FakeSoundHost()
    {
        clock_.start();
        setHandler(QStringLiteral("kavarin/sound"),
                   [this](const platform::MethodCall& call, platform::MethodReply reply) { handle(call, std::move(reply)); });
    }

    // The answer to "speak": the clip's length in seconds (a null QVariant: no value).
    QVariant clipSeconds = 0.01;
    // "speak" answers with an error.
    bool failSpeak = false;
    // "sayText" is not implemented (no local voice).
    bool noLocalVoice = false;

    std::vector<Call> calls;

    std::vector<Call> callsOf(const QString& method) const
    {
        std::vector<Call> found;
        for (const Call& call : calls) {
            if (call.method == method)
                found.push_back(call);
        }
        return found;
    }
    std::vector<QString> spokenPaths() const
    {
        std::vector<QString> paths;
        for (const Call& call : callsOf(QStringLiteral("speak")))
            paths.push_back(call.arguments.value(QStringLiteral("path")).toString());
        return paths;
    }
    qint64 elapsedMs() const { return clock_.elapsed(); }

    bool utterancePending() const { return utterance_.has_value(); }
    // The utterance has been spoken to its end.
    void endUtterance()
    {
        if (utterance_) {
            platform::MethodReply reply = std::move(*utterance_);
            utterance_.reset();
            reply.success();
        }
    }

private:
    void handle(const platform::MethodCall& call, platform::MethodReply reply)
    {
        calls.push_back({call.method, call.arguments, clock_.elapsed()});
        if (call.method == QStringLiteral("speak")) {
            if (failSpeak)
                reply.error(QStringLiteral("speak"), QStringLiteral("cannot play"));
            else if (clipSeconds.isNull())
                reply.success();
            else
                reply.success(clipSeconds);
        } else if (call.method == QStringLiteral("sayText")) {
            if (noLocalVoice) {
                reply.notImplemented();
                return;
            }
            endUtterance();  // a new utterance purges the one speaking
            utterance_ = std::move(reply);
        } else {
            endUtterance();  // "stopSpeak" silences the voice
            reply.success();
        }
    }

    QElapsedTimer clock_;
    std::optional<platform::MethodReply> utterance_;
};

// Each test sees its own backend session: the account service, made on first use, would
// otherwise install itself over the test's.
class TtsTest : public BackendTest {
protected:
    static constexpr const char* kPath = "/api/kavarin/c/v2/ai/tts";

    void SetUp() override
    {
        AuthService::instance();
        BackendTest::SetUp();
        tts = std::make_unique<TtsService>(&host, timings);
        QObject::connect(&tts->speaking(), &Observable::changed, [this] { speakingChanges.push_back(tts->speaking().value()); });
    }
    void TearDown() override
    {
        tts.reset();
        drainEvents();
        BackendTest::TearDown();
    }

    static QByteArray audioData(const QByteArray& clip) { return "{\"audio\":\"" + clip.toBase64() + "\"}"; }
    // Replies for the next synthesis requests, in order; the last one answers every later one.
    void scriptClips(const std::vector<QByteArray>& clips, milliseconds delay = 0ms)
    {
        for (const QByteArray& clip : clips) {
            LoopbackReply reply = LoopbackReply::ok(audioData(clip));
            reply.delay = delay;
            backend.on("POST", kPath, reply);
        }
    }
    std::vector<LoopbackRequest> synthRequests() const { return backend.requestsTo(kPath); }
    QString sentText(std::size_t index) const
    {
        return synthRequests().at(index).json().value(QStringLiteral("text")).toString();
    }

    // Waits until the task has ended (a safety net, not a timing).
    template <typename T>
    static bool ended(const QCoro::Task<T>& task, int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return task.isReady(); }, timeoutMs);
    }
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000) const
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }

    QTemporaryDir tmp;
    ScopedEnv tmpEnv{"TMPDIR", tmp.path().toUtf8()};
    FakeSoundHost host;
    TtsTimings timings{.synthesis = {2000ms, 2000ms}, .clipMargin = 0ms, .unknownClipLength = 1500ms};
    std::unique_ptr<TtsService> tts;
    std::vector<bool> speakingChanges;
};

}  // namespace kavarin::testing
